// The colour display node in the host: inserted between a skinCluster and its mesh it shows the current
// layer as vertex colours, refreshed by the display updater's signal while painting; the mesh always
// keeps its geometry, also without a manager, with a lookup that fails, or after the data node is gone;
// a failed hook-up gives the mesh its source back; removal gives the mesh back its input.
#include "layers/SkinLayer.h"
#include "layers/SkinLayerData.h"
#include "layers/SkinLayerManager.h"
#include "layers/SkinLayerPaintGlobals.h"
#include "layers/SkinLayerUndoRedo.h"
#include "layers/errors.h"
#include "layers/qvLayerColorDisplayNode.h"
#include "layers/qvSkinLayerDataNode.h"

#include "layerNodes.h"
#include "skinnedMesh.h"

#include <maya/MColorArray.h>
#include <maya/MDGModifier.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnMesh.h>
#include <maya/MFnPlugin.h>
#include <maya/MGlobal.h>
#include <maya/MObjectHandle.h>
#include <maya/MPlugArray.h>
#include <maya/MPointArray.h>
#include <maya/MStringArray.h>
#include <maya/MThreadPool.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using testsupport::SkinnedMesh;
using testsupport::SkinnedMeshOptions;
using testsupport::WeightRows;

void run(const std::string& script) { ASSERT_TRUE(standin::runScript(MString(script.c_str()))) << script; }

std::string query(const std::string& script) {
    MString result;
    EXPECT_TRUE(MGlobal::executeCommand(MString(script.c_str()), result)) << script;
    return result.asChar();
}

std::vector<std::string> queryArray(const std::string& script) {
    MStringArray result;
    EXPECT_TRUE(MGlobal::executeCommand(MString(script.c_str()), result)) << script;
    std::vector<std::string> out;
    for (unsigned i = 0; i < result.length(); i++) out.push_back(result[i].asChar());
    return out;
}

// The source plug of the mesh's inMesh, as "node.attr[i]".
std::string sourceOf(const std::string& plug) {
    const std::vector<std::string> sources = queryArray("listConnections -s 1 -d 0 -p 1 " + plug);
    return sources.empty() ? "" : sources[0];
}

void expectColor(const MColor& expected, const MColor& actual, const std::string& what) {
    for (unsigned i = 0; i < 4; i++) EXPECT_NEAR(expected[i], actual[i], 1e-6) << what << " component " << i;
}

const MColor UNSET(-1, -1, -1, -1);
const MColor WHITE(1, 1, 1, 2);  // the opaque black start plus one full tint
const MColor RED(1, 0, 0, 2);

class DisplayNodeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(standin::loadLinkedPlugin("quillmarrowDisplayTests", testsupport::registerLayerNodes, testsupport::deregisterLayerNodes));
    }
    static void TearDownTestSuite() {
        standin::runScript("file -f -new; unloadPlugin \"quillmarrowDisplayTests\";");
    }

    void SetUp() override {
        standin::testing::reset();
        SkinLayerManager::autoDisplayNodes.clear();
        SkinLayerPaintGlobals::influencesColorPallete.clear();
        ASSERT_TRUE(build("skinnedPlane", mesh));
        ASSERT_TRUE(MFnMesh(mesh.shape).getPoints(deformed));
    }
    void TearDown() override {
        modifiers.clear();
        SkinLayerManager::autoDisplayNodes.clear();
        SkinLayerPaintGlobals::influencesColorPallete.clear();
        standin::testing::clearFailures();
        standin::testing::reset();
    }

    // A 3 x 1 plane of 8 vertices, all weight on joint 0, with a linked data node.
    static bool build(const std::string& name, SkinnedMesh& out) {
        SkinnedMeshOptions options;
        options.name = name;
        options.weights = WeightRows(8, {1.0, 0.0, 0.0});
        if (!testsupport::buildSkinnedMesh(options, out)) return false;
        const std::string data = "QuillmarrowData_" + out.skinClusterName;
        return standin::runScript(MString(("createNode qvSkinLayerData -n \"" + data + "\"; connectAttr " +
                                           out.skinClusterName + ".message " + data + ".skinCluster;")
                                              .c_str()));
    }

    // Binds the manager and makes a layer from the skinCluster current, painting influence `target`.
    static SkinLayerManager* bindWithLayer(const SkinnedMesh& m, int target) {
        MDagPath path = m.shapePath;
        SkinLayerManager* manager = SkinLayerManager::findManager(path);
        EXPECT_NE(manager, nullptr);
        if (manager == NULL) return NULL;
        SkinLayer* layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        layer->initializeFromSkinCluster();
        layer->setParent(manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
        layer->currPaintTarget = target;
        manager->setCurrentLayer(layer);
        return manager;
    }

    MObject insert(SkinLayerManager& manager) {
        modifiers.emplace_back(new MDGModifier);
        return manager.insertDisplayNode(*modifiers.back());
    }

    static MColorArray colorsOf(const SkinnedMesh& m) {
        MColorArray colors;
        EXPECT_TRUE(MFnMesh(m.shape).getVertexColors(colors));
        return colors;
    }

    // The mesh has its deformed geometry (the points the skinCluster gives).
    void expectGeometry() {
        MPointArray points;
        ASSERT_TRUE(MFnMesh(mesh.shape).getPoints(points));
        ASSERT_EQ(points.length(), deformed.length());
        for (unsigned v = 0; v < points.length(); v++) EXPECT_TRUE(points[v] == deformed[v]) << "vertex " << v;
    }

    std::string displayNodes() {
        const std::vector<std::string> nodes = queryArray("ls -type qvSkinLayerDisplay");
        std::string out;
        for (const std::string& n : nodes) out += n + " ";
        return out;
    }

    SkinnedMesh mesh;
    MPointArray deformed;
    std::vector<std::unique_ptr<MDGModifier>> modifiers;
};

TEST_F(DisplayNodeTest, InsertedNodeShowsTheLayerAndRemovalGivesTheMeshBack) {
    SkinLayerManager* manager = bindWithLayer(mesh, 0);
    ASSERT_NE(manager, nullptr);
    const std::string skinOutput = sourceOf("skinnedPlaneShape.inMesh");
    MObject node = insert(*manager);
    ASSERT_FALSE(node.isNull());
    const std::string name = MFnDependencyNode(node).name().asChar();
    EXPECT_EQ(sourceOf(name + ".inMesh"), skinOutput);
    EXPECT_EQ(sourceOf("skinnedPlaneShape.inMesh"), name + ".outMesh");
    ASSERT_EQ(SkinLayerManager::autoDisplayNodes.size(), 1u);

    MColorArray colors = colorsOf(mesh);
    ASSERT_EQ(colors.length(), 8u);
    for (unsigned v = 0; v < 8; v++) expectColor(WHITE, colors[v], "current influence " + std::to_string(v));
    expectGeometry();

    // Another paint target: the whole mesh is recoloured at the next evaluation.
    manager->currentLayer->setCurrPaintTarget(2);
    run("setAttr " + name + ".inEvalTrigger 1");
    colors = colorsOf(mesh);
    for (unsigned v = 0; v < 8; v++) expectColor(RED, colors[v], "tinted " + std::to_string(v));

    // A second insertion finds the node and changes nothing.
    EXPECT_TRUE(insert(*manager) == node);
    EXPECT_EQ(displayNodes(), name + " ");

    MDGModifier removal;
    SkinLayerManager::deleteDisplayNodes(removal);
    EXPECT_TRUE(SkinLayerManager::autoDisplayNodes.empty());
    EXPECT_EQ(displayNodes(), "");
    EXPECT_EQ(sourceOf("skinnedPlaneShape.inMesh"), skinOutput);
    EXPECT_EQ(query("getAttr skinnedPlaneShape.displayColors"), "0");
    expectGeometry();
}

// Eleven signals, each followed by a recolouring, take the trigger from 0 round to 1; updates while a
// signal waits, and updates outside paint mode, do not change it.
TEST_F(DisplayNodeTest, TheUpdaterSignalsOncePerRecolouringWhilePainting) {
    SkinLayerManager* manager = bindWithLayer(mesh, 1);
    ASSERT_NE(manager, nullptr);
    MObject node = insert(*manager);
    const std::string trigger = std::string(MFnDependencyNode(node).name().asChar()) + ".inEvalTrigger";
    colorsOf(mesh);
    DisplayUpdater& updater = manager->displayUpdater;

    updater.updateVertex(3);
    EXPECT_EQ(query("getAttr " + trigger), "0") << "not painting";
    updater.setPaintMode(true);
    EXPECT_TRUE(updater.range.empty()) << "paint mode starts with an empty range";
    for (int i = 0; i < 11; i++) {
        updater.updateVertex(static_cast<unsigned>(i % 8));
        updater.updateVertex(7);
        EXPECT_TRUE(updater.isSignalPending());
        colorsOf(mesh);
        EXPECT_FALSE(updater.isSignalPending()) << "the node's compute resets the updater";
    }
    EXPECT_EQ(query("getAttr " + trigger), "1");

    // A painted sample goes through the flattener to the display: only that vertex changes colour.
    manager->startPaintStroke();
    LayerWeightsChange change;
    manager->currentLayer->setPaintValue(SkinLayerPaintGlobals::PAINT_MODE_REPLACE, false, 1.0, 1.0, 5, change);
    EXPECT_EQ(query("getAttr " + trigger), "2");
    const MColorArray colors = colorsOf(mesh);
    expectColor(WHITE, colors[5], "painted vertex");
    expectColor(RED, colors[4], "untouched vertex");

    // A recolouring whose input mesh did not change writes only the changed vertex into the output;
    // every other vertex keeps its colour and the mesh its geometry.
    *manager->currentLayer->influenceWeights.getLogicalInfluence(0, 6) = 0.0;
    *manager->currentLayer->influenceWeights.getLogicalInfluence(1, 6) = 1.0;
    updater.updateVertex(6);
    const MColorArray after = colorsOf(mesh);
    expectColor(WHITE, after[6], "recoloured vertex");
    for (unsigned v : {0u, 4u, 7u}) expectColor(RED, after[v], "kept " + std::to_string(v));
    expectColor(WHITE, after[5], "kept painted vertex");
    expectGeometry();
    updater.setPaintMode(false);
}

// Without a manager (no data node, or one whose manager is not bound yet) and with a lookup that fails,
// the node passes the mesh through without colours; binding stays with the commands.
TEST_F(DisplayNodeTest, TheMeshPassesThroughWithoutAManager) {
    run("createNode qvSkinLayerDisplay -n display; disconnectAttr " + mesh.skinClusterName +
        ".outputGeometry[0] skinnedPlaneShape.inMesh; connectAttr " + mesh.skinClusterName +
        ".outputGeometry[0] display.inMesh; connectAttr display.outMesh skinnedPlaneShape.inMesh;");
    standin::testing::resetCounters();
    expectGeometry();
    expectColor(UNSET, colorsOf(mesh)[0], "unbound manager");
    EXPECT_EQ(standin::testing::counter("setWeights"), 0);
    EXPECT_EQ(standin::testing::counter("writeDuringCompute"), 0);
    MObject dataNode;
    qvSkinLayerDataNode* data = SkinLayerManager::findRelatedDataNode(mesh.skinCluster, &dataNode);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->getBoundManager(), nullptr) << "the display does not bind";

    standin::testing::failCall("MItDependencyGraph::MItDependencyGraph", 1, MStatus::kFailure, true);
    run("setAttr display.inEvalTrigger 1");
    expectGeometry();
    standin::testing::clearFailures();

    ASSERT_NE(bindWithLayer(mesh, 0), nullptr);
    run("setAttr display.inEvalTrigger 2");
    expectColor(WHITE, colorsOf(mesh)[0], "bound");
    expectGeometry();
}

// Once the data node is deleted and its manager destroyed, the node forgets the manager.
TEST_F(DisplayNodeTest, ADeletedDataNodeIsNotUsed) {
    SkinLayerManager* manager = bindWithLayer(mesh, 0);
    ASSERT_NE(manager, nullptr);
    MObject node = insert(*manager);
    expectColor(WHITE, colorsOf(mesh)[0], "shown");
    run("delete QuillmarrowData_" + mesh.skinClusterName + "; flushUndo;");
    run("setAttr " + std::string(MFnDependencyNode(node).name().asChar()) + ".inEvalTrigger 3");
    expectGeometry();
    expectColor(UNSET, colorsOf(mesh)[0], "no manager, no colours");
}

// A node's first evaluation colours every vertex, not only the range collected before it existed.
TEST_F(DisplayNodeTest, TheFirstEvaluationColoursEveryVertex) {
    SkinLayerManager* manager = bindWithLayer(mesh, 1);
    ASSERT_NE(manager, nullptr);
    manager->displayUpdater.reset();
    manager->startPaintStroke();
    LayerWeightsChange change;
    manager->currentLayer->setPaintValue(SkinLayerPaintGlobals::PAINT_MODE_REPLACE, false, 1.0, 1.0, 0, change);
    EXPECT_EQ(manager->displayUpdater.range.length, 1u);
    insert(*manager);
    const MColorArray colors = colorsOf(mesh);
    expectColor(WHITE, colors[0], "painted vertex");
    for (unsigned v = 1; v < 8; v++) expectColor(RED, colors[v], "vertex " + std::to_string(v));
}

// Any failure after the mesh was cut from its source reconnects it and leaves no node behind.
TEST_F(DisplayNodeTest, AFailedHookUpGivesTheMeshItsSourceBack) {
    SkinLayerManager* manager = bindWithLayer(mesh, 0);
    ASSERT_NE(manager, nullptr);
    const std::string skinOutput = sourceOf("skinnedPlaneShape.inMesh");
    struct Case {
        const char* fn;
        unsigned nth;
        const char* message;
    };
    const Case cases[] = {
        {"MDGModifier::createNode", 1, "node not created"},
        {"MDGModifier::connect", 1, "color display in mesh plug not connected"},
        {"MDGModifier::connect", 2, "color display out mesh plug not connected"},
        {"MDGModifier::doIt", 3, "color display node not connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        standin::testing::failCall(c.fn, c.nth);
        MDGModifier modifier;
        try {
            manager->insertDisplayNode(modifier);
            ADD_FAILURE() << "no error";
        } catch (StatusException& e) {
            EXPECT_STREQ(e.message.asChar(), c.message);
            EXPECT_EQ(e.getStatus(), MStatus::kFailure);
        }
        standin::testing::clearFailures();
        EXPECT_EQ(sourceOf("skinnedPlaneShape.inMesh"), skinOutput);
        EXPECT_EQ(displayNodes(), "");
        EXPECT_TRUE(SkinLayerManager::autoDisplayNodes.empty());
        expectGeometry();
    }

    // A mesh without a source gets no node, and the modifier holds nothing.
    run("disconnectAttr " + skinOutput + " skinnedPlaneShape.inMesh");
    MDGModifier modifier;
    EXPECT_TRUE(manager->insertDisplayNode(modifier).isNull());
    EXPECT_TRUE(modifier.doIt());
    EXPECT_EQ(displayNodes(), "");
}

// Influences that use their object colour give the node the palette colour stored under it plus 24.
TEST_F(DisplayNodeTest, ObjectColoursOfInfluencesBecomeTints) {
    SkinLayerPaintGlobals::influencesColorPallete[27] = MColor(0.25f, 0.5f, 0.75f, 1);
    run("setAttr skinnedPlane_joint1.useObjectColor 1; setAttr skinnedPlane_joint1.objectColor 3;"
        "setAttr skinnedPlane_joint2.objectColor 3;");
    SkinLayerManager* manager = bindWithLayer(mesh, 9);
    ASSERT_NE(manager, nullptr);
    MObject node = insert(*manager);
    const std::string name = MFnDependencyNode(node).name().asChar();
    EXPECT_EQ(queryArray("getAttr -mi " + name + ".influenceColors"), std::vector<std::string>{"1"});
    EXPECT_EQ(queryArray("getAttr " + name + ".influenceColors[1]"), (std::vector<std::string>{"0.25", "0.5", "0.75"}));
}

// With display nodes on two meshes, one removal deletes both; a handle whose node is gone is dropped.
TEST_F(DisplayNodeTest, RemovalDeletesTheNodesOfEveryManager) {
    SkinnedMesh other;
    ASSERT_TRUE(build("otherPlane", other));
    SkinLayerManager* first = bindWithLayer(mesh, 0);
    SkinLayerManager* second = bindWithLayer(other, 0);
    ASSERT_TRUE(first != NULL && second != NULL);
    insert(*first);
    {
        MDGModifier gone;
        MObject dead = gone.createNode(qvLayerColorDisplayNode::NODEID);
        SkinLayerManager::autoDisplayNodes.push_back(MObjectHandle(dead));
    }
    insert(*second);
    EXPECT_FALSE(SkinLayerManager::autoDisplayNodes[1].isAlive());
    MDGModifier removal;
    SkinLayerManager::deleteDisplayNodes(removal);
    EXPECT_EQ(displayNodes(), "");
    EXPECT_TRUE(SkinLayerManager::autoDisplayNodes.empty());
    EXPECT_EQ(sourceOf("otherPlaneShape.inMesh"), other.skinClusterName + ".outputGeometry[0]");
}

// Mesh B deformed through a blendShape that takes mesh A (which has a display node) as an input: B is
// not taken for having A's node, gets its own, and B's signals change only B's trigger.
TEST_F(DisplayNodeTest, ADisplayNodeOfAnotherMeshUpstreamIsNotThisMeshs) {
    SkinnedMesh other;
    ASSERT_TRUE(build("otherPlane", other));
    SkinLayerManager* a = bindWithLayer(mesh, 0);
    ASSERT_NE(a, nullptr);
    MObject nodeA = insert(*a);
    const std::string skinB = other.skinClusterName;
    run("createNode blendShape -n shapes; disconnectAttr " + skinB + ".outputGeometry[0] otherPlaneShape.inMesh;"
        "connectAttr " + skinB + ".outputGeometry[0] shapes.input[0].inputGeometry;"
        "connectAttr shapes.outputGeometry[0] otherPlaneShape.inMesh;"
        "connectAttr skinnedPlaneShape.outMesh shapes.input[1].inputGeometry;");
    SkinLayerManager* b = bindWithLayer(other, 0);
    ASSERT_NE(b, nullptr);
    MObject found;
    EXPECT_FALSE(b->detectDisplayNode(found));
    MObject nodeB = insert(*b);
    ASSERT_FALSE(nodeB.isNull());
    EXPECT_FALSE(nodeB == nodeA);
    EXPECT_TRUE(a->detectDisplayNode(found) && found == nodeA);

    const std::string triggerA = std::string(MFnDependencyNode(nodeA).name().asChar()) + ".inEvalTrigger";
    const std::string triggerB = std::string(MFnDependencyNode(nodeB).name().asChar()) + ".inEvalTrigger";
    b->displayUpdater.setPaintMode(true);
    b->displayUpdater.updateVertex(0);
    EXPECT_EQ(query("getAttr " + triggerA), "0");
    EXPECT_EQ(query("getAttr " + triggerB), "1");
    b->displayUpdater.setPaintMode(false);
}

}  // namespace
