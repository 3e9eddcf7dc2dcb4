// The layer manager bound to a skinCluster of the stand-in host: binding, filling the first layer from
// the skinCluster, and the flattened result read back from the skinCluster (skinPercent, getWeights).

#include "roadSupport.h"
#include "skinnedMesh.h"

#include "layers/SkinClusterWeightsRecord.h"
#include "layers/SkinLayerData.h"
#include "layers/SkinLayerStorage.h"
#include "layers/SkinLayerUndoRedo.h"
#include "layers/WeightsChange.h"
#include "layers/errors.h"
#include "layers/flattener.h"
#include "layers/skinClusterWriter.h"

#include <maya/MDagPathArray.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <maya/MPlug.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::SkinnedMesh;
using testsupport::SkinnedMeshOptions;
using testsupport::WeightRows;

// The warnings the script editor showed, without the editor's "// Warning: " decoration.
std::vector<std::string> warnings() {
    std::vector<std::string> texts;
    const std::string prefix = "// Warning: ";
    const std::string suffix = " //";
    for (const standin::testing::Message& m : standin::testing::messages()) {
        if (m.kind == standin::testing::MessageKind::warning) {
            std::string text = m.text;
            if (text.compare(0, prefix.size(), prefix) == 0) {
                text = text.substr(prefix.size());
            }
            if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
                text = text.substr(0, text.size() - suffix.size());
            }
            texts.push_back(text);
        }
    }
    return texts;
}

MStatus run(const std::string& script) { return standin::runScript(MString(script.c_str())); }

// Names the vertex and influence of the first mismatch; weights read back from the host are compared
// to 1e-12 (the skinCluster stores doubles written by setWeights or plugs).
void expectRow(const std::vector<double>& actual, const std::vector<double>& expected, unsigned vertex,
               double tolerance = 1e-12) {
    ASSERT_EQ(expected.size(), actual.size()) << "vertex " << vertex;
    for (size_t k = 0; k < expected.size(); k++) {
        EXPECT_NEAR(expected[k], actual[k], tolerance) << "vertex " << vertex << ", influence " << k;
    }
}

// A 3 x 1 plane (8 vertices) with three joints, every vertex fully on joint 0, and a manager bound to
// it whose first layer was filled from the skinCluster.
class BoundManager : public UnboundManagerTest {
protected:
    void SetUp() override {
        standin::testing::reset();
        UnboundManagerTest::SetUp();
        SkinnedMeshOptions options;
        options.weights = WeightRows(8, {1.0, 0.0, 0.0});
        ASSERT_TRUE(testsupport::buildSkinnedMesh(options, mesh));
        manager->setTargetMesh(mesh.shape);
        manager->setSkinCluster(mesh.skinCluster);
        verts = manager->getMeshVertCount();
        {
            // As a new first layer is added: filled from the skinCluster, then attached, flattened once.
            Flattener::FlattenerSuspendScope scope(manager->flattener);
            base = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
            base->initializeFromSkinCluster();
            base->setName("base");
            base->setParent(manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
        }
        standin::testing::resetCounters();
        standin::testing::clearMessages();
    }

    void TearDown() override {
        UnboundManagerTest::TearDown();
        standin::testing::reset();
    }

    long setWeightsCalls() const { return standin::testing::counter("setWeights"); }



    SkinnedMesh mesh;
    SkinLayer* base = nullptr;
};


TEST_F(BoundManager, BindsTheSkinClusterAndItsInputMesh) {
    EXPECT_TRUE(manager->hasSkinCluster());
    EXPECT_EQ(8u, manager->getMeshVertCount());
    EXPECT_FALSE(manager->inputMesh.isNull());
    MDagPath output;
    manager->getOutputMeshPath(output);
    EXPECT_TRUE(output == mesh.shapePath);

    MDagPath influence;
    manager->getInfluencePath(1, influence);
    EXPECT_TRUE(influence == mesh.jointPaths[1]);
    MDagPath unchanged = mesh.jointPaths[2];
    manager->getInfluencePath(7, unchanged);
    EXPECT_TRUE(unchanged == mesh.jointPaths[2]) << "no influence 7: the path stays";

    EXPECT_FALSE(manager->isDqBlendMode());
    ASSERT_TRUE(run("setAttr " + mesh.skinClusterName + ".skinningMethod 2;"));
    EXPECT_TRUE(manager->isDqBlendMode());
}

TEST_F(BoundManager, FirstLayerTakesTheSkinClustersWeightsInItsInfluenceOrder) {
    WeightRows rows(8, {0.0, 0.0, 0.0});
    rows[3] = {0.25, 0.5, 0.25};
    rows[5] = {0.0, 0.0, 1.0};
    ASSERT_TRUE(testsupport::setSkinWeights(mesh, rows));
    SkinLayer* layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    layer->initializeFromSkinCluster();
    EXPECT_EQ(std::vector<unsigned>({0, 1, 2}), layer->influenceWeights.physicalToLogical);
    expectWeights(*layer, 3, {{0, 0.25}, {1, 0.5}, {2, 0.25}});
    expectWeights(*layer, 5, {{2, 1.0}});
    expectWeights(*layer, 0, {});
    EXPECT_FALSE(base->dqWeights.isInitialized()) << "no blendWeights elements when it was filled";
    EXPECT_TRUE(warnings().empty());

    testsupport::setBlendWeights(mesh, {0.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.25});
    SkinLayer* blended = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    blended->initializeFromSkinCluster();
    ASSERT_TRUE(blended->dqWeights.isInitialized());
    EXPECT_EQ(8u, blended->dqWeights.getSize());
    EXPECT_EQ(0.5, blended->dqWeights.getWeight(1));
    EXPECT_EQ(0.25, blended->dqWeights.getWeight(7));
}

// A first layer is filled from one read of every vertex's weights; the elements are looked at only for
// the warnings. Bit for bit what the import element by element gives (a read without its elements makes
// the layer take that road), on weights single precision cannot hold, a moved influence, weights of
// logical indices that are no influence, a vertex the mesh lacks and blend weights on a few vertices.
TEST_F(BoundManager, TheImportInOneReadIsTheImportElementByElement) {
    // An empty stack, so that neither import's report writes into the skinCluster.
    base->setParent(nullptr, SkinLayer::LAYER_POSITION_UNDEFINED);
    const std::string skin = mesh.skinClusterName;
    ASSERT_TRUE(run("disconnectAttr skinnedPlane_joint1.worldMatrix[0] " + skin + ".matrix[1];\n"
                    "connectAttr skinnedPlane_joint1.worldMatrix[0] " + skin + ".matrix[5];\n"
                    "setAttr " + skin + ".weightList[2].weights[5] 0.1;\n"
                    "setAttr " + skin + ".weightList[3].weights[0] 0.3333333333333333;\n"
                    "setAttr " + skin + ".weightList[4].weights[1] 0.5;\n"
                    "setAttr " + skin + ".weightList[6].weights[9] 0.5;\n"
                    "setAttr " + skin + ".weightList[6].weights[2] 0.7;\n"
                    "setAttr " + skin + ".weightList[12].weights[0] 1;\n"
                    "setAttr " + skin + ".weightList[13].weights[4] 1;\n"
                    "setAttr " + skin + ".blendWeights[1] 0.3;\n"
                    "setAttr " + skin + ".blendWeights[6] 0.7;\n"));
    standin::testing::clearMessages();
    SkinLayer* fast = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    fast->initializeFromSkinCluster();
    const std::vector<std::string> fastWarnings = warnings();
    standin::testing::clearMessages();
    SkinLayer* slow = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    slow->initializeFromSkinCluster(SkinClusterWeightsRead());

    EXPECT_EQ(warnings(), fastWarnings);
    EXPECT_EQ(4u, fastWarnings.size()) << "two vertices past the mesh, logical indices 1 and 9";
    const InfluenceWeightsMap& a = fast->influenceWeights;
    const InfluenceWeightsMap& b = slow->influenceWeights;
    ASSERT_EQ(b.physicalToLogical, a.physicalToLogical);
    ASSERT_EQ(b.getNumInfluences(), a.getNumInfluences());
    ASSERT_EQ(b.getNumVerts(), a.getNumVerts());
    const size_t cells = InfluenceWeightsMap::cellCount(a.getNumVerts(), a.getNumInfluences());
    EXPECT_EQ(0, std::memcmp(a.getVertWeights(), b.getVertWeights(), cells * sizeof(double)));
    EXPECT_NE(0.1, *a.getLogicalInfluence(5, 2)) << "single precision, as the plugs give it";
    ASSERT_TRUE(fast->dqWeights.isInitialized());
    ASSERT_EQ(slow->dqWeights.getSize(), fast->dqWeights.getSize());
    for (unsigned v = 0; v < fast->dqWeights.getSize(); v++) {
        const double x = fast->dqWeights.getWeight(v);
        const double y = slow->dqWeights.getWeight(v);
        EXPECT_EQ(0, std::memcmp(&x, &y, sizeof x)) << "blend weight " << v;
    }
}

TEST_F(BoundManager, SparseInfluenceIndicesMapToColumnsInOrder) {
    // Joint 1 moves from "matrix" element 1 to element 5: the influences are 0, 2 and 5.
    const std::string skin = mesh.skinClusterName;
    ASSERT_TRUE(run("disconnectAttr skinnedPlane_joint1.worldMatrix[0] " + skin + ".matrix[1];\n"
                    "connectAttr skinnedPlane_joint1.worldMatrix[0] " + skin + ".matrix[5];\n"
                    "setAttr " + skin + ".weightList[2].weights[5] 0.5;\n"
                    "setAttr " + skin + ".weightList[4].weights[1] 0.5;\n"
                    "setAttr " + skin + ".weightList[6].weights[1] 0.5;\n"
                    "setAttr " + skin + ".weightList[6].weights[7] 0.5;\n"
                    "setAttr " + skin + ".weightList[12].weights[0] 1;\n"));
    standin::testing::clearMessages();
    SkinLayer* layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    layer->initializeFromSkinCluster();
    EXPECT_EQ(std::vector<unsigned>({0, 2, 5}), layer->influenceWeights.physicalToLogical);
    expectWeights(*layer, 2, {{0, 1.0}, {5, 0.5}}, 1e-7);
    EXPECT_EQ(std::vector<std::string>({
                  "Quillmarrow: weight values were found for vertex 12 but mesh only has 8 vertices",
                  "Quillmarrow: weight values were found for invalid influence index 1",
                  "Quillmarrow: weight values were found for invalid influence index 7",
              }),
              warnings());

    MDagPathArray paths;
    MIntArray logical;
    layer->listInfluences(paths, logical, false);
    ASSERT_EQ(3u, logical.length());
    EXPECT_EQ(5, logical[2]);
    EXPECT_TRUE(paths[2] == mesh.jointPaths[1]);

    // Only used influences: a layer whose only weight is on logical 5.
    SkinLayer* sparse = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    setRow(*sparse, 3, {{0, 0.0}, {5, 0.5}});
    MDagPathArray usedPaths;
    MIntArray used;
    used.append(99);
    sparse->listInfluences(usedPaths, used, true);
    ASSERT_EQ(2u, used.length()) << "appended after what the array held";
    EXPECT_EQ(5, used[1]);
    EXPECT_TRUE(usedPaths[0] == mesh.jointPaths[1]);
}

TEST_F(BoundManager, OneVertexIsWrittenThroughItsPlugsAndKeepsItsElements) {
    SkinLayer* top = addLayer("top");
    WeightRows rows(8, {1.0, 0.0, 0.0});
    rows[2] = {0.5, 0.3, 0.2};
    ASSERT_TRUE(testsupport::setSkinWeights(mesh, rows));
    standin::testing::resetCounters();
    setRow(*top, 2, {{0, 0.6}, {2, 0.4}});
    EXPECT_EQ(0, setWeightsCalls());
    EXPECT_LT(0, standin::testing::counter("plugWrite"));
    EXPECT_EQ(std::vector<unsigned>({0, 1, 2}), testsupport::weightElements(mesh, 2));
    expectRow(testsupport::skinWeights(mesh, 2), {0.6, 0.0, 0.4}, 2);
    expectRow(testsupport::skinWeights(mesh, 3), {1.0, 0.0, 0.0}, 3);
}

TEST_F(BoundManager, PaintedVertexAndItsFarPartnerAreTheOnlyVerticesWritten) {
    SkinLayer* top = addLayer("top");
    // An unreported change in between: the skinCluster must not see it.
    top->influenceWeights.addInfluenceMapping(1);
    *top->influenceWeights.getLogicalInfluence(1, 4) = 1.0;
    standin::testing::resetCounters();
    {
        Flattener::FlattenerSuspendScope scope(manager->flattener);
        setRow(*top, 0, {{1, 1.0}});
        setRow(*top, 7, {{2, 1.0}});
    }
    EXPECT_EQ(1, setWeightsCalls());
    expectRow(testsupport::skinWeights(mesh, 0), {0.0, 1.0, 0.0}, 0);
    expectRow(testsupport::skinWeights(mesh, 7), {0.0, 0.0, 1.0}, 7);
    expectRow(testsupport::skinWeights(mesh, 4), {1.0, 0.0, 0.0}, 4);
}

// The host takes an empty vertex component for the whole mesh: a write with an empty vertex list must
// not reach it, whatever the range says.
TEST_F(BoundManager, AnEmptyVertexListWritesNothingWhateverTheRange) {
    SkinLayer& root = *manager->rootLayer;
    // Changed behind the flattener's back: any write would show it.
    ASSERT_TRUE(root.influenceWeights.hasLogicalInfluence(2));
    *root.influenceWeights.getLogicalInfluence(0, 3) = 0.0;
    *root.influenceWeights.getLogicalInfluence(2, 3) = 1.0;
    root.dqWeights.resize(verts, 0.5);
    VertexRange range;
    range.setToAllVerts(verts);
    const std::vector<unsigned> none;
    standin::testing::resetCounters();
    EXPECT_TRUE(Flattener::writeWeightsToSkinCluster(*manager, range, root.influenceWeights, &none));
    EXPECT_TRUE(Flattener::writeWeightsViaSkinFn(*manager, range, root.influenceWeights, &none));
    EXPECT_TRUE(Flattener::writeDqWeightsToSkinCluster(*manager, 0, static_cast<int>(verts) - 1, root.dqWeights, &none));
    EXPECT_EQ(0, setWeightsCalls());
    EXPECT_TRUE(warnings().empty());
    expectRow(testsupport::skinWeights(mesh, 3), {1.0, 0.0, 0.0}, 3);
}

// The range writer keeps its arrays between writes: a write of two vertices after a whole-mesh one, and a
// whole-mesh one after that, each send exactly the root's rows.
TEST_F(BoundManager, RangeWritesOfEverySizeSendTheRootsRows) {
    SkinLayer* top = addLayer("top");
    fillLayer(*top, {{1, 1.0}});
    {
        Flattener::FlattenerSuspendScope scope(manager->flattener);
        setRow(*top, 2, {{2, 1.0}});
        setRow(*top, 6, {{0, 0.25}, {2, 0.75}});
    }
    expectRow(testsupport::skinWeights(mesh, 2), {0.0, 0.0, 1.0}, 2);
    expectRow(testsupport::skinWeights(mesh, 6), {0.25, 0.0, 0.75}, 6);
    expectRow(testsupport::skinWeights(mesh, 4), {0.0, 1.0, 0.0}, 4);
    top->setOpacity(0.5);
    for (unsigned v = 0; v < verts; v++) {
        const std::vector<double> expected = v == 2   ? std::vector<double>{0.5, 0.0, 0.5}
                                             : v == 6 ? std::vector<double>{0.625, 0.0, 0.375}
                                                      : std::vector<double>{0.5, 0.5, 0.0};
        expectRow(testsupport::skinWeights(mesh, v), expected, v);
    }
}

TEST_F(BoundManager, ColumnsOfLogicalIndicesThatAreNoInfluenceAreNotWritten) {
    SkinLayer* top = addLayer("top");
    setRow(*top, 1, {{1, 0.5}, {7, 0.5}});
    expectWeights(*manager->rootLayer, 1, {{1, 0.5}, {7, 0.5}});
    std::vector<unsigned> onePath = testsupport::weightElements(mesh, 1);
    EXPECT_EQ(std::vector<unsigned>({0, 1}), onePath) << "element 0 kept at 0, no element 7";
    expectRow(testsupport::skinWeights(mesh, 1), {0.0, 0.5, 0.0}, 1);

    top->wholeLayerChanged(1);
    EXPECT_EQ(std::vector<unsigned>({1}), testsupport::weightElements(mesh, 1)) << "zeros removed, no 7";
    expectRow(testsupport::skinWeights(mesh, 1), {0.0, 0.5, 0.0}, 1);
}

TEST_F(BoundManager, RangeWritesGoToTheInfluencesByTheirOwnOrder) {
    // "matrix" element 1 keeps existing without an influence.
    const std::string skin = mesh.skinClusterName;
    ASSERT_TRUE(run("disconnectAttr skinnedPlane_joint1.worldMatrix[0] " + skin + ".matrix[1];\n"
                    "setAttr " + skin + ".matrix[1] -type matrix 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1;"));
    SkinLayer* top = addLayer("top");
    fillLayer(*top, {{0, 0.25}, {1, 0.5}, {2, 0.75}});
    // The cap scales the top row (sum 1.5) to 1/6, 1/3, 1/2; logical 1 is no influence any more.
    const std::vector<double> row = testsupport::skinWeights(mesh, 3);
    expectRow(row, {0.25 / 1.5, 0.75 / 1.5}, 3);
}

TEST_F(BoundManager, FailedWriteIsReportedOnceAndTheLayerKeepsItsWeights) {
    SkinLayer* top = addLayer("top");
    standin::testing::failCall("MFnSkinCluster::setWeights", 1);
    fillLayer(*top, {{2, 1.0}});
    EXPECT_EQ(std::vector<std::string>({"Quillmarrow: could not write weights to the skinCluster"}), warnings());
    expectWeights(*top, 5, {{2, 1.0}});
    expectRow(testsupport::skinWeights(mesh, 5), {1.0, 0.0, 0.0}, 5);
    // The next write carries the layers' state.
    top->wholeLayerChanged(1);
    expectRow(testsupport::skinWeights(mesh, 5), {0.0, 0.0, 1.0}, 5);
}

TEST_F(BoundManager, UndoRecordsRestoreTheSkinClusterExactly) {
    SkinLayer* top = addLayer("top");
    fillLayer(*top, {{1, 0.5}});
    const WeightRows before = testsupport::allSkinWeights(mesh);

    LayerWeightsChange stroke;
    for (unsigned v : {2u, 5u, 2u}) {
        stroke.influenceRecord.saveUndoInfo(top->influenceWeights, v);
        setRow(*top, v, {{2, 0.9}});
    }
    const WeightRows painted = testsupport::allSkinWeights(mesh);
    EXPECT_NE(before, painted);
    stroke.undo(*top);
    EXPECT_EQ(before, testsupport::allSkinWeights(mesh));
    stroke.redo(*top);
    EXPECT_EQ(painted, testsupport::allSkinWeights(mesh));

    WeightsChange merge;
    top->mergeDown(merge);
    top->setParent(NULL, 0);
    expectRow(testsupport::skinWeights(mesh, 2), {0.1, 0.0, 0.9}, 2);
    top->setParent(manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
    base->restoreWeights(merge, NULL);
    EXPECT_EQ(painted, testsupport::allSkinWeights(mesh));
}

// Influences are decided once for both writers: a vertex written through its plugs ends up as the same
// vertex written in a range, on a skinCluster whose "matrix" array has an element without an influence
// (1) and a root column for a logical index that is no influence (7). Neither writer creates elements.
TEST_F(BoundManager, OneVertexAndRangeWritesDecideInfluencesAlike) {
    const std::string skin = mesh.skinClusterName;
    ASSERT_TRUE(run("disconnectAttr skinnedPlane_joint1.worldMatrix[0] " + skin + ".matrix[1];\n"
                    "setAttr " + skin + ".matrix[1] -type matrix 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1;"));
    MPlug matrix = MFnDependencyNode(mesh.skinCluster).findPlug("matrix");
    MIntArray matrixBefore;
    matrix.getExistingArrayAttributeIndices(matrixBefore);

    SkinLayer* top = addLayer("top");
    standin::testing::resetCounters();
    const std::vector<Weights> rows = {{{0, 0.2}, {1, 0.3}, {2, 0.5}}, {{7, 0.5}, {2, 0.25}}, {{1, 1.0}}, {{2, 1.0}}};
    WeightRows onePath;
    for (unsigned v = 0; v < rows.size(); v++) {
        setRow(*top, v, rows[v]);
        onePath.push_back(testsupport::skinWeights(mesh, v));
    }
    EXPECT_EQ(0, setWeightsCalls()) << "each vertex through its plugs";

    for (unsigned v = 0; v < rows.size(); v++) {
        ASSERT_TRUE(run("setAttr " + skin + ".weightList[" + std::to_string(v) + "].weights[0] 0.9;"));
    }
    standin::testing::resetCounters();
    top->wholeLayerChanged(1);
    EXPECT_EQ(1, setWeightsCalls());
    for (unsigned v = 0; v < rows.size(); v++) {
        expectRow(testsupport::skinWeights(mesh, v), onePath[v], v);
        for (unsigned element : testsupport::weightElements(mesh, v)) {
            EXPECT_NE(element, 7u) << "vertex " << v;
        }
    }
    MIntArray matrixAfter;
    matrix.getExistingArrayAttributeIndices(matrixAfter);
    EXPECT_EQ(matrixBefore.length(), matrixAfter.length()) << "no \"matrix\" element was created";
}

// A child row a hair over 1 still counts as normalised; the room it leaves is floored at 0, so the
// layer below gets exactly 0, never a negative weight, through either writer.
TEST_F(BoundManager, ARowJustOverOneLeavesNothingBelowOnBothWriters) {
    SkinLayer* top = addLayer("top");
    {
        Flattener::FlattenerSuspendScope scope(manager->flattener);
        for (unsigned v = 0; v < verts; v++) {
            setRow(*top, v, {{1, 0.5000004}, {2, 0.5000004}});
        }
    }
    setRow(*top, 3, {{1, 0.5000004}, {2, 0.5000004}});
    for (unsigned v : {0u, 3u}) {
        const std::vector<double> row = testsupport::skinWeights(mesh, v);
        EXPECT_EQ(0.0, row[0]) << "vertex " << v;
        EXPECT_NEAR(0.5000004, row[1], 1e-15) << "vertex " << v;
    }
    EXPECT_EQ(0.0, weightOf(*manager->rootLayer, 0, 3));
}

// With an influence limit every flattened row is limited and normalised, however few influences the root
// has collected: painting a new influence on one vertex changes that vertex alone, and the layers saved
// and loaded again give the same weights.
TEST_F(BoundManager, TheInfluenceLimitActsOnEveryRowWhateverTheRootsColumns) {
    // A manager whose only layer has two influences: the root has two columns, below the limit.
    SkinLayerManager fresh;
    fresh.setTargetMesh(mesh.shape);
    fresh.setSkinCluster(mesh.skinCluster);
    SkinLayer* top = fresh.createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    top->setParent(fresh.rootLayer, SkinLayer::LAYER_POSITION_LAST);
    fresh.setInfluenceLimitPerVert(3);
    {
        Flattener::FlattenerSuspendScope scope(fresh.flattener);
        for (unsigned v = 0; v < verts; v++) {
            setRow(*top, v, {{1, 0.2}, {2, 0.1}});
        }
    }
    for (unsigned v = 0; v < verts; v++) {
        expectRow(testsupport::skinWeights(mesh, v), {0.0, 2.0 / 3.0, 1.0 / 3.0}, v);
    }
    WeightRows expected = testsupport::allSkinWeights(mesh);
    setRow(*top, 0, {{0, 0.1}, {1, 0.2}, {2, 0.1}});
    expected[0] = {0.25, 0.5, 0.25};
    const WeightRows painted = testsupport::allSkinWeights(mesh);
    for (unsigned v = 0; v < verts; v++) {
        expectRow(painted[v], expected[v], v);
    }

    std::stringstream segment;
    SkinLayerData::saveManager(fresh, segment);
    ASSERT_TRUE(testsupport::setSkinWeights(mesh, WeightRows(8, {1.0, 0.0, 0.0})));
    SkinLayerManager reopened;
    reopened.setTargetMesh(mesh.shape);
    reopened.setSkinCluster(mesh.skinCluster);
    SkinLayerData::loadManager(reopened, segment, LAYER_DATA_VERSION);
    const WeightRows again = testsupport::allSkinWeights(mesh);
    for (unsigned v = 0; v < verts; v++) {
        expectRow(again[v], painted[v], v);
    }
}

// Binding failures leave the manager unbound.
class Binding : public UnboundManagerTest {
protected:
    void SetUp() override {
        standin::testing::reset();
        UnboundManagerTest::SetUp();
    }
};

TEST_F(Binding, SkinClusterWithoutInputGeometryIsRefused) {
    ASSERT_TRUE(run("createNode skinCluster -n lonelySkin;"));
    MObject skin = testsupport::nodeNamed("lonelySkin");
    try {
        manager->setSkinCluster(skin);
        ADD_FAILURE() << "no error";
    } catch (const StatusException& e) {
        EXPECT_EQ(MStatus::kFailure, e.getStatus().statusCode());
        EXPECT_STREQ("skinCluster has no input geometry", e.what());
    }
    EXPECT_FALSE(manager->hasSkinCluster());
    EXPECT_EQ(verts, manager->getMeshVertCount());
}

TEST_F(Binding, UnreadableInputMeshLeavesTheManagerUnbound) {
    ASSERT_TRUE(run("createNode skinCluster -n bareSkin;\ncreateNode mesh -n bareMesh;\n"
                    "connectAttr bareMesh.outMesh bareSkin.input[0].inputGeometry;"));
    MObject skin = testsupport::nodeNamed("bareSkin");
    try {
        manager->setSkinCluster(skin);
        ADD_FAILURE() << "no error";
    } catch (const StatusException& e) {
        EXPECT_STREQ("could not read mesh for SkinLayerManager::setInputMesh", e.what());
    }
    EXPECT_FALSE(manager->hasSkinCluster());
    EXPECT_EQ(verts, manager->getMeshVertCount());
    EXPECT_TRUE(manager->inputMesh.isNull());
}

// The one-vertex writer on a skinCluster whose weightList has no element for vertex 2.
TEST_F(Binding, OneVertexWriteFindsTheVertexOnASparseWeightList) {
    ASSERT_TRUE(run("createNode skinCluster -n sparseSkin;\nselect -cl;\njoint -n j0;\nselect -cl;\njoint -n j1;\n"
                    "connectAttr j0.worldMatrix[0] sparseSkin.matrix[0];\n"
                    "connectAttr j1.worldMatrix[0] sparseSkin.matrix[1];\n"
                    "setAttr sparseSkin.weightList[0].weights[0] 1;\n"
                    "setAttr sparseSkin.weightList[1].weights[0] 1;\n"
                    "setAttr sparseSkin.weightList[3].weights[0] 1;\n"
                    "setAttr sparseSkin.weightList[4].weights[0] 1;\n"
                    "setAttr sparseSkin.weightList[5].weights[0] 1;\n"
                    "setAttr sparseSkin.weightList[6].weights[0] 1;\n"));
    MObject skin = testsupport::nodeNamed("sparseSkin");
    InfluenceWeightsMap weights;
    weights.resize(7, 2, false);
    weights.addInfluenceMapping(0);
    weights.addInfluenceMapping(1);
    *weights.getLogicalInfluence(1, 5) = 1.0;
    EXPECT_TRUE(Flattener::writeWeightsViaPlugs(skin, 5, weights));
    MPlug weightList = MFnDependencyNode(skin).findPlug("weightList");
    EXPECT_EQ(0.0, weightList.elementByLogicalIndex(5).child(0).elementByLogicalIndex(0).asDouble());
    EXPECT_EQ(1.0, weightList.elementByLogicalIndex(5).child(0).elementByLogicalIndex(1).asDouble());
    EXPECT_EQ(1.0, weightList.elementByLogicalIndex(6).child(0).elementByLogicalIndex(0).asDouble());
    MIntArray existing;
    weightList.elementByLogicalIndex(6).child(0).getExistingArrayAttributeIndices(existing);
    EXPECT_EQ(1u, existing.length()) << "vertex 6 untouched";
}

}  // namespace

namespace {

// The one-vertex writer with the flattener's influence cache: an influence connected after the first
// write is written by the next one, and so is a joint moved to another "matrix" element (the list of
// influence paths stays the same); the element it left keeps following the weights of its index, as
// every element of a logical index without influence does.
TEST_F(Binding, OneVertexWritesFollowTheInfluencesBetweenThem) {
    ASSERT_TRUE(run("createNode skinCluster -n growingSkin;\nselect -cl;\njoint -n g0;\nselect -cl;\njoint -n g1;\n"
                    "select -cl;\njoint -n g2;\n"
                    "connectAttr g0.worldMatrix[0] growingSkin.matrix[0];\n"
                    "connectAttr g1.worldMatrix[0] growingSkin.matrix[1];\n"));
    MObject skin = testsupport::nodeNamed("growingSkin");
    InfluenceWeightsMap weights;
    weights.resize(2, 4, false);
    for (unsigned logical = 0; logical < 4; logical++) {
        weights.addInfluenceMapping(logical);
        *weights.getLogicalInfluence(logical, 1) = 0.25 * (logical + 1);
    }
    Flattener::InfluenceIndices cache;
    MPlug weightList = MFnDependencyNode(skin).findPlug("weightList");
    MIntArray existing;
    ASSERT_TRUE(Flattener::writeWeightsViaPlugs(skin, 1, weights, &cache));
    weightList.elementByLogicalIndex(1).child(0).getExistingArrayAttributeIndices(existing);
    EXPECT_EQ(2u, existing.length()) << "logical 2 is no influence yet";

    ASSERT_TRUE(run("connectAttr g2.worldMatrix[0] growingSkin.matrix[2];"));
    ASSERT_TRUE(Flattener::writeWeightsViaPlugs(skin, 1, weights, &cache));
    EXPECT_EQ(0.75, weightList.elementByLogicalIndex(1).child(0).elementByLogicalIndex(2).asDouble());
    EXPECT_EQ(3u, cache.localOrder().size());

    ASSERT_TRUE(run("disconnectAttr g2.worldMatrix[0] growingSkin.matrix[2];\n"
                    "connectAttr g2.worldMatrix[0] growingSkin.matrix[3];\n"));
    ASSERT_TRUE(Flattener::writeWeightsViaPlugs(skin, 1, weights, &cache));
    MPlug vertexWeights = weightList.elementByLogicalIndex(1).child(0);
    EXPECT_EQ(0.5, vertexWeights.elementByLogicalIndex(1).asDouble());
    EXPECT_EQ(0.75, vertexWeights.elementByLogicalIndex(2).asDouble()) << "no influence at 2 any more";
    EXPECT_EQ(1.0, vertexWeights.elementByLogicalIndex(3).asDouble());
    EXPECT_EQ(std::vector<unsigned>({0, 1, 3}), cache.localOrder());
}

}  // namespace
