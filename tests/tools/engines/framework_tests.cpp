// The framework on skinned strips in the host: which vertices a run edits, the soft-selection spread,
// global influence indices across meshes, reading and writing in skinCluster and layer mode, and undo.

#include "engineSupport.h"
#include "layers/WeightsChange.h"
#include "layers/errors.h"

#include <maya/MFnSkinCluster.h>
#include <maya/MGlobal.h>

#include <cmath>
#include <limits>

namespace {

using namespace enginetest;

// A 3 x 1 strip of 8 vertices (rows 0-3 and 4-7, neighbours one unit apart) on two joints.
SkinnedMeshOptions strip(const std::string& name = "strip", int joints = 2) {
    // Only the name and joint count are set here; tests that depend on the starting weights fill
    // in options.weights themselves.
    SkinnedMeshOptions options;
    options.name = name;
    options.joints = joints;
    return options;
}

// A second 1 x 1 plane named `name`, bound to existing joints, with the given weights.
SkinnedMesh bindPlane(const std::string& name, const std::vector<std::string>& joints, const WeightRows& weights,
                      double x = 10.0) {
    // The plane is moved along x (ten units by default) so it stays clear of the strip, and the
    // selection is cleared so that only the joints and mesh named in the bind command are used.
    std::string script = "polyPlane -w 1 -h 1 -sx 1 -sy 1 -n " + name + "; move " + std::to_string(x) + " 0 0 " + name +
                         "; select -cl;";
    EXPECT_TRUE(run(script));
    std::string bind = "skinCluster -tsb";
    for (const std::string& j : joints) bind += " " + j;
    bind += " " + name + ";";
    // The bind names no node, so the name the command returns is kept and used to look the
    // skinCluster up.
    MString skinName;
    EXPECT_TRUE(MGlobal::executeCommand(MString(bind.c_str()), skinName));
    SkinnedMesh mesh;
    mesh.skinClusterName = skinName.asChar();
    mesh.skinCluster = testsupport::nodeNamed(mesh.skinClusterName);
    mesh.shape = testsupport::nodeNamed(name + "Shape");
    mesh.shapePath = testsupport::pathNamed(name + "Shape");
    for (const std::string& j : joints) {
        mesh.joints.push_back(testsupport::nodeNamed(j));
        mesh.jointPaths.push_back(testsupport::pathNamed(j));
    }
    // A 1 x 1 plane with one subdivision each way has 2 x 2 vertices, so `weights` must hold four
    // rows.
    mesh.vertexCount = 4;
    EXPECT_TRUE(testsupport::setSkinWeights(mesh, weights));
    return mesh;
}

// Each row sums to 1. Joint 0 falls from 1.0 to 0.1 along vertices 0-3 and from 0.9 to 0.0 along
// 4-7, so every vertex has a different row and a mix-up shows.
WeightRows gradient() {
    return {{1.0, 0.0}, {0.7, 0.3}, {0.4, 0.6}, {0.1, 0.9}, {0.9, 0.1}, {0.6, 0.4}, {0.3, 0.7}, {0.0, 1.0}};
}

TEST(Framework, EditableVerticesFollowTheSelection) {
    SkinnedMeshOptions options = strip();
    options.weights = gradient();
    buildStrip(options);
    ASSERT_TRUE(run("polyCube -n loose; select -cl;"));

    // `editable` is the expected list order, not a sorted set. `meshes` counts the geometry
    // records: faces alone still record the strip, but a mesh with no skinCluster is not recorded.
    struct Case {
        const char* what;
        std::vector<std::string> items;
        std::vector<unsigned long> editable;
        size_t meshes;
    } cases[] = {
        {"a transform selected whole", {"strip"}, {0, 1, 2, 3, 4, 5, 6, 7}, 1},
        {"the mesh and three of its vertices", {"stripShape", "strip.vtx[5]", "strip.vtx[1]", "strip.vtx[2]"}, {5, 1, 2}, 1},
        {"a vertex given twice keeps its first place", {"strip.vtx[2]", "strip.vtx[1]", "strip.vtx[2]"}, {2, 1}, 1},
        {"faces only", {"strip.f[0]"}, {}, 1},
        {"a mesh without a skinCluster", {"loose"}, {}, 0},
    };
    for (const Case& c : cases) {
        FrameworkEngine engine;
        // Items are added one by one so that their order, including the repeated vertex, reaches
        // the engine as written.
        for (const std::string& item : c.items) ASSERT_TRUE(engine.objects.add(MString(item.c_str()))) << item;
        engine.execute();
        EXPECT_EQ(c.editable, editableIndices(engine)) << c.what;
        EXPECT_EQ(c.meshes, engine.geometryInfos.size()) << c.what;
        // Every case, including those that edit no vertex, is expected to be undoable.
        EXPECT_TRUE(engine.canUndo()) << c.what;
    }

    // A run that edits nothing writes nothing.
    FrameworkEngine faces;
    // The face range has no vertex indices, so `selection` adds the string as one item.
    faces.objects = selection("strip.f[0:2]");
    faces.execute();
    // The counters are cleared after `execute` so that only the two writes below are counted.
    standin::testing::resetCounters();
    faces.writeSkinWeights();
    faces.writeOldSkinWeights();
    EXPECT_EQ(0, standin::testing::counter("setWeights"));
}

TEST(Framework, OwnSoftSelectionSpreadsAlongNeighbours) {
    SkinnedMeshOptions options = strip();
    options.weights = gradient();
    buildStrip(options);

    FrameworkEngine engine;
    engine.objects = selection("strip", {0, 4});
    engine.softSelectionRadius = 2.0;
    engine.execute();
    // One unit outside: 1 - 1/2 = 0.5, which the falloff keeps; two units out is at the radius.
    EXPECT_EQ((std::vector<unsigned long>{0, 4, 1, 5}), [&] {
        // Only the first four entries are compared here; the map below checks that the list holds
        // exactly four vertices.
        std::vector<unsigned long> v = editableIndices(engine);
        return std::vector<unsigned long>(v.begin(), v.begin() + std::min<size_t>(4, v.size()));
    }()) << "the selection keeps its places";
    std::map<unsigned long, double> weights;
    for (const WeightedVertex* v : engine.getVertList()) weights[v->vertIndex] = v->selectionWeight;
    EXPECT_EQ(4u, weights.size());
    EXPECT_NEAR(1.0, weights[0], 1e-6);
    EXPECT_LT(weights[0], 1.0) << "the falloff's literals leave a hair below 1";
    EXPECT_NEAR(0.5, weights[1], 1e-6);
    EXPECT_NEAR(0.5, weights[5], 1e-6);

    // A zero, a negative and a NaN radius each turn the spread off. Only vertices 0 and 4 remain,
    // each with a selection weight of exactly 1.0.
    for (double radius : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        FrameworkEngine off;
        off.objects = selection("strip", {0, 4});
        off.softSelectionRadius = radius;
        off.execute();
        EXPECT_EQ((std::vector<unsigned long>{0, 4}), editableIndices(off)) << "radius " << radius;
        for (const WeightedVertex* v : off.getVertList()) EXPECT_EQ(1.0, v->selectionWeight);
    }
}

TEST(Framework, NativeSoftSelectionGivesTheHostsWeights) {
    SkinnedMeshOptions options = strip();
    options.weights = gradient();
    buildStrip(options);
    // The host's own soft selection is on with a falloff distance of 1.5 around vertex 0. Vertices
    // 2 and 6 are two units or more away, so they fall outside it.
    ASSERT_TRUE(run("softSelect -sse on -ssd 1.5; select strip.vtx[0];"));

    FrameworkEngine engine;
    engine.objects = selection("strip", {7});  // replaced by the host's selection
    engine.useNativeSoftSelection = true;
    engine.execute();
    std::map<unsigned long, double> weights;
    for (const WeightedVertex* v : engine.getVertList()) weights[v->vertIndex] = v->selectionWeight;
    // Widened from the host's single-precision weights: 1 - d / 1.5.
    const std::map<unsigned long, double> expected = {{0, 1.0}, {1, 1.0 / 3}, {4, 1.0 / 3}, {5, 1.0 - std::sqrt(2.0) / 1.5}};
    ASSERT_EQ(expected.size(), weights.size());
    for (const auto& e : expected) {
        EXPECT_NEAR(e.second, weights[e.first], 1e-7) << "vertex " << e.first;
        // A weight that survives a round trip through float unchanged must have come from a
        // single-precision value.
        EXPECT_EQ(static_cast<double>(static_cast<float>(weights[e.first])), weights[e.first]) << "vertex " << e.first;
    }
}

TEST(Framework, MeshesShareTheGlobalIndicesOfTheirJoints) {
    SkinnedMeshOptions options = strip();
    options.weights = WeightRows(8, {1.0, 0.0});  // joint 1 carries no weight on the strip
    SkinnedMesh a = buildStrip(options);
    // The second plane is bound to the same two joints with an even split, so joint 1 carries
    // weight on this mesh.
    SkinnedMesh b = bindPlane("other", {"strip_joint0", "strip_joint1"}, WeightRows(4, {0.5, 0.5}));

    FrameworkEngine engine;
    engine.objects = selection("strip", {1});
    engine.objects.merge(selection("other", {0}));
    engine.execute();
    ASSERT_EQ(2u, engine.geometryInfos.size());
    // The two meshes share one index per joint path, so the map holds two entries and not four.
    EXPECT_EQ(2u, engine.influenceGlobalIndices.size());
    EXPECT_EQ(0u, engine.influenceGlobalIndices[a.jointPaths[0]]);
    EXPECT_EQ(1u, engine.influenceGlobalIndices[a.jointPaths[1]]);
    for (GeometryInfo* g : engine.geometryInfos) {
        EXPECT_EQ(2u, g->numVertWeights());
        EXPECT_EQ((std::vector<bool>{true, true}), g->usedInfluences);
    }
    const std::vector<WeightedVertex*>& list = engine.getVertList();
    ASSERT_EQ(2u, list.size());
    // `engineRow` looks up columns by joint path. The strip's vertex therefore shows joint 1 at
    // zero, in a column that exists only because the other mesh uses that joint.
    expectRow({1.0, 0.0}, engineRow(engine, *list[0], a.jointPaths), 0.0, "joint 1 came in through the other mesh");
    expectRow({0.5, 0.5}, engineRow(engine, *list[1], a.jointPaths), 0.0, "other mesh");

    // Alone, the strip leaves out the joint without weight; the smallest weight counts.
    FrameworkEngine alone;
    alone.objects = selection("strip");
    alone.execute();
    EXPECT_EQ(1u, alone.influenceGlobalIndices.size());
    EXPECT_EQ(1u, alone.geometryInfos[0]->numVertWeights());
    // This rewrites the strip so that joint 1 holds 1e-12 on every vertex. A fresh engine then
    // reads the new rows.
    testsupport::setSkinWeights(a, WeightRows(8, {1.0, 1e-12}));
    FrameworkEngine tiny;
    tiny.objects = selection("strip");
    tiny.execute();
    EXPECT_EQ(2u, tiny.geometryInfos[0]->numVertWeights());
}

TEST(Framework, SkinClusterWriteAndUndo) {
    SkinnedMeshOptions options = strip("strip", 3);
    // Three joints are bound, but joint 2 has zero weight on every vertex, so the engine gives it
    // no column.
    options.weights = {{1.0, 0.0, 0.0}, {0.7, 0.3, 0.0}, {0.4, 0.6, 0.0}, {0.1, 0.9, 0.0},
                    {0.9, 0.1, 0.0}, {0.6, 0.4, 0.0}, {0.3, 0.7, 0.0}, {0.0, 1.0, 0.0}};
    SkinnedMesh mesh = buildStrip(options);
    const WeightRows before = testsupport::allSkinWeights(mesh);

    FrameworkEngine engine;
    engine.objects = selection("strip", {1, 2});
    engine.execute();
    ASSERT_EQ(2u, engine.getVertList().size());
    // The engine's working rows are edited directly, as a tool would edit them, and then written.
    // Vertices outside the selection keep their rows.
    for (WeightedVertex* v : engine.getVertList()) {
        v->weights[0] = 0.25;
        v->weights[1] = 0.75;
    }
    engine.writeSkinWeights();
    WeightRows expected = before;
    expected[1] = expected[2] = {0.25, 0.75, 0.0};
    expectSameRows(expected, testsupport::allSkinWeights(mesh), "written");
    // Vertex 1's weight list is expected to hold logical indices 0 and 1 only, so the write added
    // no zero entry for joint 2.
    EXPECT_EQ((std::vector<unsigned>{0, 1}), testsupport::weightElements(mesh, 1)) << "joint 2 takes no part";

    // Two rounds check that the stored old and new rows still apply after they have already been
    // written once.
    for (int i = 0; i < 2; i++) {
        engine.writeOldSkinWeights();
        expectSameRows(before, testsupport::allSkinWeights(mesh), "undone");
        engine.writeSkinWeights();
        expectSameRows(expected, testsupport::allSkinWeights(mesh), "redone");
    }
}

TEST(Framework, FailedWriteOfOneMeshLeavesEveryMeshAsItWas) {
    SkinnedMeshOptions options = strip();
    options.weights = gradient();
    SkinnedMesh a = buildStrip(options);
    SkinnedMesh b = bindPlane("other", {"strip_joint0", "strip_joint1"}, WeightRows(4, {0.5, 0.5}));
    const WeightRows beforeA = testsupport::allSkinWeights(a);
    const WeightRows beforeB = testsupport::allSkinWeights(b);

    FrameworkEngine engine;
    engine.objects = selection("strip");
    engine.objects.merge(selection("other"));
    engine.execute();
    for (WeightedVertex* v : engine.getVertList()) {
        v->weights[0] = 0.0;
        v->weights[1] = 1.0;
    }
    // The second setWeights call fails with the default status, which the catch expects to be
    // kFailure. By then the first mesh has already been written, and the checks below expect it to
    // be restored.
    standin::testing::failCall("MFnSkinCluster::setWeights", 2);
    try {
        engine.writeSkinWeights();
        ADD_FAILURE() << "the refused write was not reported";
    } catch (const StatusException& e) {
        EXPECT_EQ(MStatus::kFailure, e.getStatus().statusCode());
        EXPECT_STREQ("skinfn set weights in writeSkinWeights()", e.message.asChar());
    }
    expectSameRows(beforeA, testsupport::allSkinWeights(a), "first mesh put back");
    expectSameRows(beforeB, testsupport::allSkinWeights(b), "second mesh refused");
}

TEST(Framework, LayerModeReadsTransparencyAndWritesCappedRows) {
    SkinnedMeshOptions options = strip();
    options.weights = gradient();
    SkinnedMesh mesh = buildStrip(options, true);
    SkinLayer* layer = addCurrentLayer(mesh, WeightRows(8, {0.3, 0.2}));
    ASSERT_NE(layer, nullptr);
    // This adds a column for logical index 7, which matches no influence of this skinCluster. Only
    // vertex 2 gets a value in it (0.1), while the engine selects vertex 2 alone.
    layer->influenceWeights.addInfluenceMapping(7);  // no influence 7 on this skinCluster
    *layer->influenceWeights.getLogicalInfluence(7, 2) = 0.1;
    // The snapshot spans logical indices 0-7, so the undo checks also cover the extra column.
    const WeightRows layerBefore = [&] {
        WeightRows rows;
        for (unsigned v = 0; v < 8; v++) rows.push_back(layerRow(*layer, v, 8));
        return rows;
    }();

    FrameworkEngine engine;
    engine.objects = selection("strip", {2});
    engine.execute();
    GeometryInfo& g = *engine.geometryInfos[0];
    ASSERT_TRUE(g.isLayerMode());
    EXPECT_EQ(3u, g.numVertWeights()) << "transparency and two joints, not the column of logical 7";
    EXPECT_EQ(0u, g.logicalToGlobal[GeometryInfo::TRANSPARENCY_INFLUENCE]);
    WeightedVertex& v = *engine.getVertList()[0];
    // The layer row holds 0.3 + 0.2 = 0.5, and the transparency entry is what remains up to 1.
    expectRow({0.5, 0.3, 0.2}, std::vector<double>(v.weights, v.weights + 3), 1e-15, "transparency 1 - 0.5");

    // With the untouched 0.1 in column 7, the new row sums to 0.9 + 0.6 + 0.1 = 1.6, which is
    // above 1.
    v.weights[1] = 0.9;
    v.weights[2] = 0.6;
    engine.writeSkinWeights();
    // The untouched column of 7 counts towards the cap: (0.9, 0.6, 0.1) scaled to 1.
    expectRow({0.9 / 1.6, 0.6 / 1.6, 0, 0, 0, 0, 0, 0.1 / 1.6}, layerRow(*layer, 2, 8), 1e-15, "capped row");
    // Transparency is kept only in the engine's rows; the write does not add a column for it to
    // the layer.
    EXPECT_FALSE(layer->influenceWeights.hasLogicalInfluence(GeometryInfo::TRANSPARENCY_INFLUENCE));
    expectRow({0.9 / 1.6, 0.6 / 1.6}, testsupport::skinWeights(mesh, 2), 1e-12, "flattened into the skinCluster");

    // The record's address is kept so that the redo below can be shown to replace it.
    const WeightsChange* first = g.layerChange;
    engine.writeOldSkinWeights();
    for (unsigned r = 0; r < 8; r++) EXPECT_EQ(layerBefore[r], layerRow(*layer, r, 8)) << "undone, vertex " << r;
    engine.writeSkinWeights();
    EXPECT_NE(first, g.layerChange) << "a redo keeps a fresh record";
    engine.writeOldSkinWeights();
    for (unsigned r = 0; r < 8; r++) EXPECT_EQ(layerBefore[r], layerRow(*layer, r, 8)) << "undone again, vertex " << r;
}

TEST(Framework, EachLayerMeshHasItsOwnTransparency) {
    SkinnedMeshOptions options = strip();
    options.weights = gradient();
    SkinnedMesh a = buildStrip(options, true);
    SkinnedMeshOptions second = strip("second");
    second.weights = gradient();
    SkinnedMesh b = buildStrip(second, true);
    // Mesh a's layer holds 1.0 in logical index 0, so its transparency is 0. Mesh b's layer puts
    // 1.0 in index 1 instead, so the two meshes' rows differ.
    ASSERT_NE(addCurrentLayer(a, WeightRows(8, {1.0})), nullptr);
    ASSERT_NE(addCurrentLayer(b, WeightRows(8, {0.0, 1.0})), nullptr);

    FrameworkEngine engine;
    engine.objects = selection("strip", {0});
    engine.objects.merge(selection("second", {0}));
    engine.execute();
    ASSERT_EQ(2u, engine.geometryInfos.size());
    // Each layer mode mesh maps the transparency slot to its own global index, so each mesh's
    // transparency column is separate.
    const unsigned long ta = engine.geometryInfos[0]->logicalToGlobal[GeometryInfo::TRANSPARENCY_INFLUENCE];
    const unsigned long tb = engine.geometryInfos[1]->logicalToGlobal[GeometryInfo::TRANSPARENCY_INFLUENCE];
    EXPECT_NE(ta, tb);
    // The first mesh must not mark the second mesh's transparency index as used, whether its list
    // is too short to reach that index or holds false there.
    EXPECT_FALSE(engine.geometryInfos[0]->usedInfluences.size() > tb && engine.geometryInfos[0]->usedInfluences[tb]);
}

}  // namespace
