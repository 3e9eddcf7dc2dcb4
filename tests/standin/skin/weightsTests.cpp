// MFnSkinCluster and MFnGeometryFilter: influences, the weight layout of getWeights and setWeights,
// old values, zeros, normalisation, refusals that change nothing, blend weights, skinPercent, and
// the meshes a deformer finds around it.

#include "skinFixture.h"

#include <maya/MDGModifier.h>
#include <maya/MDagPathArray.h>
#include <maya/MFnGeometryFilter.h>
#include <maya/MFnMatrixData.h>
#include <maya/MObjectArray.h>

#include <cmath>
#include <algorithm>
#include <map>
#include <random>
#include <utility>

using namespace skin_tests;

namespace {

// Every stored weight: (vertex, logical) -> value, and the vertices with a weightList element.
struct WeightDump {
    // Keys are (vertex logical index, influence logical index). rows holds the weightList logical
    // indices in physical order.
    std::map<std::pair<int, int>, double> values;
    std::vector<int> rows;
    // Comparing rows too catches an added or removed row even when no stored value changed.
    bool operator==(const WeightDump& o) const { return values == o.values && rows == o.rows; }
};

// Walks physical elements only, so logical indices never written do not appear, and a removed
// weight shows up as a missing key.
WeightDump dump(const MObject& skin) {
    WeightDump d;
    MPlug wl = plugNamed(skin, "weightList");
    for (unsigned i = 0; i < wl.numElements(); ++i) {
        MPlug row = wl.elementByPhysicalIndex(i);
        d.rows.push_back(static_cast<int>(row.logicalIndex()));
        MPlug w = row.child(0);
        for (unsigned k = 0; k < w.numElements(); ++k) {
            MPlug e = w.elementByPhysicalIndex(k);
            d.values[std::make_pair(static_cast<int>(row.logicalIndex()), static_cast<int>(e.logicalIndex()))] = e.asDouble();
        }
    }
    return d;
}

std::vector<int> existing(MPlug array) {
    MIntArray indices;
    array.getExistingArrayAttributeIndices(indices);
    std::vector<int> out;
    for (unsigned i = 0; i < indices.length(); ++i) out.push_back(indices[i]);
    return out;
}

// Binds the function set to the skinCluster once the base fixture has created it; each test reuses
// that set.
class Weights : public SkinnedCylinder {
protected:
    void SetUp() override {
        SkinnedCylinder::SetUp();
        fn.setObject(skin);
    }
    MFnSkinCluster fn;
};

}  // namespace

TEST_F(Weights, InfluencesAreTheConnectedMatrixElements) {
    // An unconnected "matrix" element is no influence; a joint at logical 5 comes after 0..2.
    ASSERT_TRUE(plugNamed(skin, "matrix").elementByLogicalIndex(3).setMObject(MFnMatrixData().create(MMatrix())));
    MFnDagNode dagFn;
    MObject extra = dagFn.create("joint", "joint4");
    MDGModifier mod;
    ASSERT_TRUE(mod.connect(plugNamed(extra, "worldMatrix").elementByLogicalIndex(0),
                            plugNamed(skin, "matrix").elementByLogicalIndex(5)));
    ASSERT_TRUE(mod.doIt());

    MDagPathArray paths;
    MStatus s;
    // The count is 4: joints 1 to 3 at logical 0 to 2 and joint4 at 5, listed in ascending logical
    // order.
    ASSERT_EQ(4u, fn.influenceObjects(paths, &s));
    ASSERT_TRUE(s);
    const char* expected[4] = {"|joint1", "|joint1|joint2", "|joint1|joint2|joint3", "|joint4"};
    const unsigned logical[4] = {0, 1, 2, 5};
    for (unsigned j = 0; j < 4; ++j) {
        EXPECT_EQ(std::string(expected[j]), paths[j].fullPathName().asChar());
        EXPECT_EQ(logical[j], fn.indexForInfluenceObject(paths[j], &s));
        EXPECT_TRUE(s);
    }
    // Not an influence: 0 and a failure.
    EXPECT_EQ(0u, fn.indexForInfluenceObject(pathNamed("pCylinder1"), &s));
    EXPECT_EQ(MStatus::kInvalidParameter, s.statusCode());

    // A weight at the unconnected index is stored but belongs to no influence.
    ASSERT_TRUE(weightPlug(skin, 0, 3).setDouble(0.5));
    ASSERT_TRUE(weightPlug(skin, 0, 5).setDouble(0.25));
    MDoubleArray w;
    unsigned n = 0;
    ASSERT_TRUE(fn.getWeights(shapePath, vertexComponent({0}), w, n));
    ASSERT_EQ(4u, n);
    EXPECT_EQ(0.25, w[3]);
}

TEST_F(Weights, GetWeightsIsVertexMajorInComponentOrder) {
    // Vertex 5 appears twice, so 4 rows of 3 come back, each matching its position in the
    // component.
    std::vector<int> order = {5, 2, 5, 40};
    MDoubleArray w(7, 9.0);  // replaced, whatever it held
    unsigned n = 0;
    ASSERT_TRUE(fn.getWeights(shapePath, vertexComponent(order), w, n));
    ASSERT_EQ(3u, n);
    ASSERT_EQ(order.size() * 3, w.length());
    for (size_t k = 0; k < order.size(); ++k)
        for (unsigned j = 0; j < 3; ++j)
            EXPECT_EQ(weightPlug(skin, order[k], j).asDouble(), w[static_cast<unsigned>(k * 3 + j)]) << k << "," << j;

    // The transform names the shape too; an empty component names every vertex, as in the real host.
    n = 0;
    ASSERT_TRUE(fn.getWeights(pathNamed("pCylinder1"), vertexComponent({}), w, n));
    EXPECT_EQ(3u, n);
    MDoubleArray all;
    ASSERT_TRUE(fn.getWeights(shapePath, allVertices(kVertices), all, n));
    // The result read through the transform must hold all 56 * 3 = 168 values, matching the full
    // read.
    ASSERT_EQ(static_cast<unsigned>(kVertices * 3), w.length());
    for (unsigned i = 0; i < w.length(); ++i) EXPECT_EQ(all[i], w[i]) << i;
}

TEST_F(Weights, SetWeightsLayoutAndOldValues) {
    WeightDump before = dump(skin);
    // With two influences, values[k * 2 + j] is used. Vertex 4 gets 0.25 for influence 2 and 0.5
    // for influence 0; vertex 1 gets 0.125 and 0.75.
    std::vector<int> vertices = {4, 1};
    MIntArray influences;
    influences.append(2);
    influences.append(0);
    MDoubleArray values;
    for (double v : {0.25, 0.5, 0.125, 0.75}) values.append(v);
    // Pre-sized to 3 and filled with -1; setWeights replaces it with 2 vertices * 3 influences = 6
    // values.
    MDoubleArray old(3, -1.0);
    ASSERT_TRUE(fn.setWeights(shapePath, vertexComponent(vertices), influences, values, false, &old));

    // Old values: every influence, local order, vertex-major.
    ASSERT_EQ(6u, old.length());
    for (size_t k = 0; k < vertices.size(); ++k)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(before.values[std::make_pair(vertices[k], j)], old[static_cast<unsigned>(k * 3 + j)]);
    // values[k * m + j] goes to vertex k, influence influences[j]; the unlisted one is untouched.
    EXPECT_EQ(0.25, weightPlug(skin, 4, 2).asDouble());
    EXPECT_EQ(0.5, weightPlug(skin, 4, 0).asDouble());
    EXPECT_EQ(0.125, weightPlug(skin, 1, 2).asDouble());
    EXPECT_EQ(0.75, weightPlug(skin, 1, 0).asDouble());
    EXPECT_EQ(before.values[std::make_pair(4, 1)], weightPlug(skin, 4, 1).asDouble());

    // Writing the old values back restores the weights exactly (how a caller undoes).
    MIntArray all;
    for (int j = 0; j < 3; ++j) all.append(j);
    MDoubleArray redoValues;
    // redoValues captures the weights being overwritten, which are the new ones. Writing them back
    // re-applies the edit, so vertex 1 influence 2 returns to 0.125.
    ASSERT_TRUE(fn.setWeights(shapePath, vertexComponent(vertices), all, old, false, &redoValues));
    EXPECT_TRUE(dump(skin) == before);
    ASSERT_TRUE(fn.setWeights(shapePath, vertexComponent(vertices), all, redoValues, false));
    EXPECT_EQ(0.125, weightPlug(skin, 1, 2).asDouble());
}

TEST_F(Weights, ZerosRemoveElementsButRowsStay) {
    MIntArray all;
    for (int j = 0; j < 3; ++j) all.append(j);
    MDoubleArray values;
    for (double v : {0.0, 1.0, 0.0}) values.append(v);
    // Writing {0, 1, 0} leaves only element 1 in vertex 7's weights array.
    ASSERT_TRUE(fn.setWeights(shapePath, vertexComponent({7}), all, values, false));
    EXPECT_EQ(std::vector<int>({1}), existing(weightsPlug(skin, 7)));
    MDoubleArray zeros(3, 0.0);
    ASSERT_TRUE(fn.setWeights(shapePath, vertexComponent({7}), all, zeros, false));
    EXPECT_TRUE(existing(weightsPlug(skin, 7)).empty());
    // Even with every weight of vertex 7 removed, weightList keeps all 56 rows.
    EXPECT_EQ(static_cast<size_t>(kVertices), existing(plugNamed(skin, "weightList")).size());

    // A row written for a vertex without one is created (here after removing it by a plug edit
    // would be impossible: rows are never removed), and plug writes keep their zeros.
    ASSERT_TRUE(weightPlug(skin, 8, 2).setDouble(0.0));
    EXPECT_EQ(std::vector<int>({0, 1, 2}), existing(weightsPlug(skin, 8)));
}

TEST_F(Weights, SparseElementsAscendWhateverTheWriteOrder) {
    MDoubleArray zeros(3, 0.0);
    MIntArray all;
    for (int j = 0; j < 3; ++j) all.append(j);
    // Clears vertex 9's influence elements, so only the plug writes below remain.
    ASSERT_TRUE(fn.setWeights(shapePath, vertexComponent({9}), all, zeros, false));
    // Logical indices are written out of order as 6, 1, 4, 2, each with value l / 10.
    for (unsigned l : {6u, 1u, 4u, 2u}) ASSERT_TRUE(weightPlug(skin, 9, l).setDouble(l / 10.0));
    MPlug w = weightsPlug(skin, 9);
    EXPECT_EQ(std::vector<int>({1, 2, 4, 6}), existing(w));
    ASSERT_EQ(4u, w.numElements());
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(w.elementByPhysicalIndex(i).logicalIndex() / 10.0, w.elementByPhysicalIndex(i).asDouble());
    MStatus s;
    // Physical index 4 lies past the four elements, so the lookup fails.
    w.elementByPhysicalIndex(4, &s);
    EXPECT_FALSE(s);
    // Writing influences leaves the stored index 6 (no influence) alone.
    MDoubleArray values;
    for (double v : {0.0, 0.5, 0.5}) values.append(v);
    ASSERT_TRUE(fn.setWeights(shapePath, vertexComponent({9}), all, values, false));
    EXPECT_EQ(std::vector<int>({1, 2, 4, 6}), existing(w));
    // Index 6 is no influence, so setWeights leaves its 0.6 in place.
    EXPECT_EQ(0.6, weightPlug(skin, 9, 6).asDouble());
}

// Unlisted influences are multiplied by max(0, 1 - listed) / unlistedSum. In the first case that
// is 0.5 / 0.4 = 1.25, turning each 0.2 into 0.25. In the second the factor is 0, so they become
// 0. In the third the unlisted sum is 0, nothing is scaled, and the row stays below 1.
TEST_F(Weights, NormalizeScalesTheUnlistedInfluences) {
    struct Case {
        const char* name;
        std::vector<double> start;  // the row before, influences 0..2
        double listed;              // new value of influence 1
        std::vector<double> expected;
    } cases[] = {
        {"others scaled to fill up", {0.2, 0.4, 0.2}, 0.5, {0.25, 0.5, 0.25}},
        {"listed above 1 leaves nothing", {0.5, 0.0, 0.5}, 1.5, {0.0, 1.5, 0.0}},
        {"no others to scale", {0.0, 0.3, 0.0}, 0.4, {0.0, 0.4, 0.0}},
    };
    MIntArray all;
    for (int j = 0; j < 3; ++j) all.append(j);
    MIntArray one;
    one.append(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MDoubleArray start(c.start.data(), 3);
        // Each case rewrites the whole row first, so the cases do not build on one another.
        ASSERT_TRUE(fn.setWeights(shapePath, vertexComponent({12}), all, start, false));
        MDoubleArray value(1, c.listed);
        ASSERT_TRUE(fn.setWeights(shapePath, vertexComponent({12}), one, value, true));
        for (unsigned j = 0; j < 3; ++j) EXPECT_NEAR(c.expected[j], weightPlug(skin, 12, j).asDouble(), 1e-15) << j;
    }
}

TEST_F(Weights, EveryBreachIsRefusedBeforeAnythingChanges) {
    ASSERT_TRUE(run("polyCube;"));
    // A polygon component on the cylinder, used to break the vertex-only rule.
    MObject faces;
    {
        MFnSingleIndexedComponent cf;
        faces = cf.create(MFn::kMeshPolygonComponent);
        cf.addElement(0);
    }
    MIntArray good;
    good.append(0);
    MIntArray twice;
    twice.append(1);
    twice.append(1);
    MIntArray tooHigh;
    tooHigh.append(3);
    MIntArray negative;
    negative.append(-1);
    struct Case {
        const char* name;
        MDagPath path;
        MObject component;
        MIntArray* influences;
        unsigned values;
        bool blendBreach;  // also a breach for setBlendWeights (one value per vertex)
    } cases[] = {
        {"another mesh", pathNamed("pCubeShape1"), vertexComponent({0}), &good, 1, true},
        {"invalid path", MDagPath(), vertexComponent({0}), &good, 1, true},
        {"null component", shapePath, MObject(), &good, 1, true},
        {"face component", shapePath, faces, &good, 1, true},
        {"vertex past the mesh, after valid ones", shapePath, vertexComponent({0, 1, kVertices}), &good, 3, true},
        {"influence given twice", shapePath, vertexComponent({0}), &twice, 2, false},
        {"influence past the count", shapePath, vertexComponent({0}), &tooHigh, 1, false},
        {"negative influence", shapePath, vertexComponent({0}), &negative, 1, false},
        {"too few values", shapePath, vertexComponent({0, 1}), &good, 1, true},
        {"too many values", shapePath, vertexComponent({0}), &good, 2, true},
    };
    // Snapshot the weights, evaluate once so the output is clean, and zero the counters. Any later
    // change, write or dirtying would then show up.
    WeightDump before = dump(skin);
    (void)deformedPoints();
    standin::testing::resetCounters();
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // old starts at length 2 with 7.0, and must keep length 2 after a refused call.
        MDoubleArray values(c.values, 0.5);
        MDoubleArray old(2, 7.0);
        MStatus s = fn.setWeights(c.path, c.component, *c.influences, values, true, &old);
        EXPECT_EQ(MStatus::kInvalidParameter, s.statusCode());
        EXPECT_EQ(2u, old.length());
        // Influence breaches are skipped for setBlendWeights, which takes no influence list.
        if (!c.blendBreach) continue;
        MDoubleArray blend(c.values, 0.5);
        EXPECT_EQ(MStatus::kInvalidParameter, fn.setBlendWeights(c.path, c.component, blend).statusCode());
    }
    EXPECT_TRUE(dump(skin) == before);
    EXPECT_EQ(0, standin::testing::counter("setWeights"));
    EXPECT_EQ(0, standin::testing::counter("setBlendWeights"));
    EXPECT_FALSE(standin::testing::isDirty(outputGeometryPlug(skin)));
}

TEST_F(Weights, AnEmptyComponentAddressesTheWholeMesh) {
    WeightDump before = dump(skin);
    MIntArray all;
    for (int j = 0; j < 3; ++j) all.append(j);
    // Values sized for the component as given are refused: the component means every vertex.
    MDoubleArray none, old(4, 1.0);
    // The empty component means all 56 vertices, so 56 * 3 = 168 values are needed, and zero
    // values are refused.
    EXPECT_EQ(MStatus::kInvalidParameter, fn.setWeights(shapePath, vertexComponent({}), all, none, true, &old).statusCode());
    EXPECT_TRUE(dump(skin) == before);
    MDoubleArray noBlend;
    EXPECT_EQ(MStatus::kInvalidParameter, fn.setBlendWeights(shapePath, vertexComponent({}), noBlend).statusCode());

    MDoubleArray values(static_cast<unsigned>(kVertices * 3), 0.0);
    // Index v * 3 + 2 - v % 3 gives vertex 0 influence 2, vertex 1 influence 1 and vertex 2
    // influence 0, and the pattern repeats.
    for (int v = 0; v < kVertices; ++v) values[static_cast<unsigned>(v * 3 + 2 - v % 3)] = 1.0;
    MDoubleArray expectedOld;
    unsigned n = 0;
    ASSERT_TRUE(fn.getWeights(shapePath, allVertices(kVertices), expectedOld, n));
    ASSERT_TRUE(fn.setWeights(shapePath, vertexComponent({}), all, values, false, &old));
    ASSERT_EQ(expectedOld.length(), old.length());
    for (unsigned i = 0; i < old.length(); ++i) EXPECT_EQ(expectedOld[i], old[i]) << i;
    MDoubleArray w;
    ASSERT_TRUE(fn.getWeights(shapePath, allVertices(kVertices), w, n));
    for (unsigned i = 0; i < w.length(); ++i) EXPECT_EQ(values[i], w[i]) << i;

    // One blend value per vertex, addressed again through the empty component.
    MDoubleArray blend(static_cast<unsigned>(kVertices), 0.5), readBack;
    ASSERT_TRUE(fn.setBlendWeights(shapePath, vertexComponent({}), blend));
    ASSERT_TRUE(fn.getBlendWeights(shapePath, vertexComponent({}), readBack));
    ASSERT_EQ(blend.length(), readBack.length());
    for (unsigned i = 0; i < readBack.length(); ++i) EXPECT_EQ(0.5, readBack[i]) << i;
}

TEST_F(Weights, OneCallDirtiesTheOutputOnceAndCounts) {
    (void)deformedPoints();
    standin::testing::resetCounters();
    MIntArray all;
    for (int j = 0; j < 3; ++j) all.append(j);
    MDoubleArray values(static_cast<unsigned>(kVertices * 3), 0.0);
    // Index v * 3 + v % 3 gives vertex 0 influence 0, vertex 1 influence 1 and so on, changing
    // every row.
    for (int v = 0; v < kVertices; ++v) values[static_cast<unsigned>(v * 3 + v % 3)] = 1.0;
    ASSERT_TRUE(fn.setWeights(shapePath, allVertices(kVertices), all, values, false));
    EXPECT_EQ(1, standin::testing::counter("setWeights"));
    // The write goes through setWeights alone and makes no separate counted plug writes.
    EXPECT_EQ(0, standin::testing::counter("plugWrite"));
    EXPECT_TRUE(standin::testing::isDirty(outputGeometryPlug(skin)));
    (void)deformedPoints();
    (void)deformedPoints();
    // Two reads after a single dirtying trigger just one compute.
    EXPECT_EQ(1, standin::testing::counter("compute.skinCluster1"));
    MDoubleArray w;
    unsigned n;
    ASSERT_TRUE(fn.getWeights(shapePath, allVertices(kVertices), w, n));
    for (unsigned i = 0; i < w.length(); ++i) EXPECT_EQ(values[i], w[i]) << i;
}

TEST_F(Weights, BlendWeightsAreStoredAsGiven) {
    MDoubleArray blend;
    for (double v : {0.0, 0.25, 1.5}) blend.append(v);
    standin::testing::resetCounters();
    ASSERT_TRUE(fn.setBlendWeights(shapePath, vertexComponent({3, 0, 9}), blend));
    EXPECT_EQ(1, standin::testing::counter("setBlendWeights"));
    // Stored in ascending logical order whatever the write order. The 0.0 is kept as an element
    // and 1.5 is not clamped.
    EXPECT_EQ(std::vector<int>({0, 3, 9}), existing(plugNamed(skin, "blendWeights")));
    MDoubleArray read;
    // Vertex 1 was never written and reads 0.
    ASSERT_TRUE(fn.getBlendWeights(shapePath, vertexComponent({9, 3, 1}), read));
    ASSERT_EQ(3u, read.length());
    EXPECT_EQ(1.5, read[0]);
    EXPECT_EQ(0.0, read[1]);
    EXPECT_EQ(0.0, read[2]);
}

TEST_F(Weights, InjectedFailuresChangeNothing) {
    const char* calls[] = {"MFnSkinCluster::setWeights", "MFnSkinCluster::getWeights",
                           "MFnSkinCluster::setBlendWeights", "MFnSkinCluster::influenceObjects",
                           "MFnSkinCluster::indexForInfluenceObject", "MFnGeometryFilter::getInputGeometry",
                           "MFnGeometryFilter::getOutputGeometry"};
    WeightDump before = dump(skin);
    MIntArray all;
    for (int j = 0; j < 3; ++j) all.append(j);
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        // Makes the named call fail with the given status. The check at the end of the loop shows
        // one failing call uses up the injection.
        standin::testing::failCall(call, 1, MStatus::kInsufficientMemory);
        MDoubleArray values(3, 0.0), w, old(1, 2.0), blend(1, 1.0);
        unsigned n = 99;
        MDagPathArray paths;
        MObjectArray objects(1, skin);
        MStatus s;
        std::string name(call);
        if (name == "MFnSkinCluster::setWeights") s = fn.setWeights(shapePath, vertexComponent({0}), all, values, false, &old);
        if (name == "MFnSkinCluster::getWeights") s = fn.getWeights(shapePath, vertexComponent({0}), w, n);
        if (name == "MFnSkinCluster::setBlendWeights") s = fn.setBlendWeights(shapePath, vertexComponent({0}), blend);
        if (name == "MFnSkinCluster::influenceObjects") EXPECT_EQ(0u, fn.influenceObjects(paths, &s));
        if (name == "MFnSkinCluster::indexForInfluenceObject") EXPECT_EQ(0u, fn.indexForInfluenceObject(pathNamed("joint2"), &s));
        if (name == "MFnGeometryFilter::getInputGeometry") s = fn.getInputGeometry(objects);
        if (name == "MFnGeometryFilter::getOutputGeometry") s = fn.getOutputGeometry(objects);
        EXPECT_EQ(MStatus::kInsufficientMemory, s.statusCode());
        // A failed call leaves its outputs untouched: old keeps length 1, n stays 99, and objects
        // still holds the skin.
        EXPECT_EQ(1u, old.length());
        EXPECT_EQ(99u, n);
        EXPECT_EQ(1u, objects.length());
        // The next call works again.
        EXPECT_EQ(3u, fn.influenceObjects(paths));
    }
    EXPECT_TRUE(dump(skin) == before);
    // The failed setBlendWeights stored no 1.0.
    EXPECT_EQ(0.0, plugNamed(skin, "blendWeights").elementByLogicalIndex(0).asDouble());
}

TEST_F(Weights, FunctionSetsOnOtherObjects) {
    MFnDependencyNode nodeFn;
    MObject blend = nodeFn.create("blendShape");
    MStatus s;
    // A skinCluster set refuses a blendShape, while the geometry-filter set accepts it and reports
    // no outputs.
    MFnSkinCluster onBlend(blend, &s);
    EXPECT_FALSE(s);
    MDagPathArray paths;
    EXPECT_EQ(0u, onBlend.influenceObjects(paths, &s));
    EXPECT_FALSE(s);
    MFnGeometryFilter filter(blend, &s);
    EXPECT_TRUE(s);
    MObjectArray objects;
    EXPECT_TRUE(filter.getOutputGeometry(objects));
    EXPECT_EQ(0u, objects.length());
    // A function set with no object attached fails.
    MFnSkinCluster none;
    MDoubleArray w;
    unsigned n;
    EXPECT_FALSE(none.getWeights(shapePath, vertexComponent({0}), w, n));
    // Base members work through the derived set.
    EXPECT_EQ(std::string("skinCluster1"), fn.name().asChar());
    EXPECT_FALSE(fn.findPlug("weightList", true).isNull());
    EXPECT_TRUE(skin.hasFn(MFn::kGeometryFilt));
    EXPECT_EQ(MFn::kSkinClusterFilter, skin.apiType());
    EXPECT_TRUE(blend.hasFn(MFn::kBlend));
    EXPECT_FALSE(blend.hasFn(MFn::kSkinClusterFilter));
}

TEST_F(Weights, SkinPercentReadsWhatTheFunctionSetStores) {
    MDoubleArray all = doubles("skinPercent -q -v skinCluster1 pCylinder1.vtx[10:12] pCylinder1.vtx[3]");
    MDoubleArray w;
    unsigned n;
    ASSERT_TRUE(fn.getWeights(shapePath, vertexComponent({10, 11, 12, 3}), w, n));
    ASSERT_EQ(w.length(), all.length());
    for (unsigned i = 0; i < w.length(); ++i) EXPECT_EQ(w[i], all[i]) << i;

    MIntArray one;
    one.append(1);
    MDoubleArray values(1, 0.625);
    ASSERT_TRUE(fn.setWeights(shapePath, vertexComponent({11}), one, values, false));
    // -t restricts the query to one influence, giving one value per vertex. Vertices 10 and 12
    // keep their joint2 weights, w[1] and w[7] from the earlier 3-wide rows.
    MDoubleArray column = doubles("skinPercent -q -v -t joint2 skinCluster1 pCylinderShape1.vtx[10:12]");
    ASSERT_EQ(3u, column.length());
    EXPECT_EQ(w[1], column[0]);
    EXPECT_EQ(0.625, column[1]);
    EXPECT_EQ(w[7], column[2]);

    // Each must fail: a non-influence given to -t, no skinCluster named, and -v without -q.
    EXPECT_FALSE(run("skinPercent -q -v -t pCylinder1 skinCluster1 pCylinder1.vtx[0];"));
    EXPECT_FALSE(run("skinPercent -q -v joint1 pCylinder1.vtx[0];"));
    EXPECT_FALSE(run("skinPercent -v skinCluster1 pCylinder1.vtx[0];"));
}

TEST_F(Weights, DeformersFindTheMeshesAroundThem) {
    // A blendShape after the skinCluster: the output is still found, and weights still go through
    // the final shape.
    MFnDependencyNode nodeFn;
    MObject blend = nodeFn.create("blendShape");
    MObject shape = nodeNamed("pCylinderShape1");
    MDGModifier mod;
    ASSERT_TRUE(mod.disconnect(outputGeometryPlug(skin), plugNamed(shape, "inMesh")));
    ASSERT_TRUE(mod.connect(outputGeometryPlug(skin), inputGeometryPlug(blend)));
    ASSERT_TRUE(mod.connect(outputGeometryPlug(blend), plugNamed(shape, "inMesh")));
    ASSERT_TRUE(mod.doIt());
    MObjectArray out;
    // The output is followed through the blendShape to the shape downstream.
    ASSERT_TRUE(fn.getOutputGeometry(out));
    ASSERT_EQ(1u, out.length());
    EXPECT_EQ(shape, out[0]);
    MDoubleArray w;
    unsigned n;
    EXPECT_TRUE(fn.getWeights(shapePath, vertexComponent({0}), w, n));
    // The blendShape passes the deformed mesh on unchanged.
    ASSERT_TRUE(plugNamed(joints[1], "rz").setDouble(40));
    MPointArray p = deformedPoints();
    // Rotating joint2 by 40 moves top-ring vertex 48; its x must end up more than 0.5 from 1.
    EXPECT_GT(std::fabs(p[48].x - 1.0), 0.5);

    // An output with nothing downstream is left out; inputs give their upstream mesh, else their
    // data, else null.
    ASSERT_TRUE(outputGeometryPlug(skin, 3).asMObject().isNull());
    MFnGeometryFilter blendFn(blend);
    ASSERT_TRUE(fn.getOutputGeometry(out));
    EXPECT_EQ(1u, out.length());
    MObject data = plugNamed(nodeNamed("pCylinderShape1Orig"), "outMesh").asMObject();
    // Input element 1 gets mesh data without a connection.
    ASSERT_TRUE(inputGeometryPlug(skin, 1).setMObject(data));
    // An input element left behind by a source without data holds neither.
    MFnDagNode dagFn;
    MObject bare = dagFn.create("mesh", "bareShape", nodeNamed("pCylinder1"));
    MDGModifier link;
    // Connecting and then disconnecting a mesh with no data leaves input element 2 in place,
    // holding neither.
    ASSERT_TRUE(link.connect(plugNamed(bare, "outMesh"), inputGeometryPlug(skin, 2)));
    ASSERT_TRUE(link.doIt());
    MDGModifier unlink;
    ASSERT_TRUE(unlink.disconnect(plugNamed(bare, "outMesh"), inputGeometryPlug(skin, 2)));
    ASSERT_TRUE(unlink.doIt());
    MObjectArray in;
    ASSERT_TRUE(fn.getInputGeometry(in));
    // Inputs come back in logical order: the Orig node upstream of 0, the data of 1, and null for
    // 2.
    ASSERT_EQ(3u, in.length());
    EXPECT_EQ(nodeNamed("pCylinderShape1Orig"), in[0]);
    EXPECT_TRUE(in[1].hasFn(MFn::kMeshData));
    EXPECT_TRUE(in[2].isNull());
    // The blendShape's single input is traced back past the skinCluster to the Orig shape.
    ASSERT_TRUE(blendFn.getInputGeometry(in));
    ASSERT_EQ(1u, in.length());
    EXPECT_EQ(nodeNamed("pCylinderShape1Orig"), in[0]);
}

TEST_F(Weights, RandomWritesMatchAModel) {
    // A stored index without influence (7) must survive every write.
    for (int v = 0; v < kVertices; v += 3) ASSERT_TRUE(weightPlug(skin, v, 7).setDouble(0.125));
    WeightDump model = dump(skin);
    // The fixed seed makes any failing round reproducible.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> vertex(0, kVertices - 1), coin(0, 3);
    std::uniform_real_distribution<double> value(0.0, 1.0);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<int> vertices;
        // One to four vertices, which may repeat; the model applies them in the same sequence.
        for (int k = coin(rng) + 1; k > 0; --k) vertices.push_back(vertex(rng));
        std::vector<int> order = {0, 1, 2};
        std::shuffle(order.begin(), order.end(), rng);
        // One to three distinct influences in random order.
        order.resize(static_cast<size_t>(1 + coin(rng) % 3));
        MIntArray influences;
        for (int j : order) influences.append(j);
        bool normalize = coin(rng) == 0;
        MDoubleArray values;
        // About a quarter of the values are zero, to exercise element removal.
        for (size_t k = 0; k < vertices.size() * order.size(); ++k) values.append(coin(rng) == 0 ? 0.0 : value(rng));
        ASSERT_TRUE(fn.setWeights(shapePath, vertexComponent(vertices), influences, values, normalize));

        for (size_t k = 0; k < vertices.size(); ++k) {
            int v = vertices[k];
            std::vector<char> listed(3, 0);
            double listedSum = 0, unlistedSum = 0;
            for (size_t j = 0; j < order.size(); ++j) {
                double x = values[static_cast<unsigned>(k * order.size() + j)];
                listed[order[j]] = 1;
                listedSum += x;
                // A zero removes the element, as setWeights does.
                if (x == 0) model.values.erase(std::make_pair(v, order[j]));
                else model.values[std::make_pair(v, order[j])] = x;
            }
            for (int j = 0; j < 3; ++j)
                if (!listed[j] && model.values.count(std::make_pair(v, j))) unlistedSum += model.values[std::make_pair(v, j)];
            // Normalising is modelled only when there is unlisted weight to scale.
            if (!normalize || unlistedSum <= 0) continue;
            double scale = std::max(0.0, 1.0 - listedSum) / unlistedSum;
            // A factor of exactly 1 leaves the values untouched, which keeps the exact comparison
            // valid.
            if (scale == 1.0) continue;
            for (int j = 0; j < 3; ++j) {
                auto it = model.values.find(std::make_pair(v, j));
                if (listed[j] || it == model.values.end()) continue;
                it->second *= scale;
                // A factor of 0, reached when the listed sum is at least 1, removes the scaled
                // elements.
                if (it->second == 0) model.values.erase(it);
            }
        }
        WeightDump now = dump(skin);
        // Rows never change. Values are compared exactly, so the model must match the stored
        // results bit for bit.
        ASSERT_EQ(model.rows, now.rows);
        ASSERT_EQ(model.values.size(), now.values.size());
        for (const auto& kv : model.values)
            ASSERT_EQ(kv.second, now.values[kv.first]) << "vertex " << kv.first.first << " index " << kv.first.second;
    }
}
