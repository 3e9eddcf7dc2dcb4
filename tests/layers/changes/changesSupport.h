#ifndef TESTS_LAYERS_CHANGES_CHANGESSUPPORT_H
#define TESTS_LAYERS_CHANGES_CHANGESSUPPORT_H
// A skinned 3 x 1 plane (8 vertices, three joints) with a layer manager bound to it and a small tree of
// layers of every kind, and a bit-exact picture of the model and the scene to compare before and after
// changes.

#include "../road/roadSupport.h"
#include "layerNodes.h"
#include "skinnedMesh.h"

#include "layers/SkinLayerChanges.h"
#include "layers/SkinLayerData.h"
#include "layers/flattener.h"
#include "layers/qvLayerColorDisplayNode.h"
#include "layers/qvSkinLayerDataNode.h"
#include "layers/SkinLayerPaintGlobals.h"

#include <maya/MDGModifier.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MIntArray.h>
#include <maya/MObjectHandle.h>
#include <maya/MPlug.h>

#include <maya/MGlobal.h>
#include <maya/MStringArray.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace changestest {

using testsupport::SkinnedMesh;
using testsupport::SkinSpec;
using testsupport::WeightRows;

inline MStatus run(const std::string& script) { return standin::runScript(MString(script.c_str())); }

inline std::vector<std::string> query(const std::string& command) {
    MStringArray result;
    MGlobal::executeCommand(MString(command.c_str()), result);
    std::vector<std::string> out;
    for (unsigned i = 0; i < result.length(); i++) out.push_back(result[i].asChar());
    return out;
}

// Exact text of a double: different bits give different text (signed zeros included).
inline std::string bits(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

inline std::string listText(const SkinLayerWeightList& list) {
    if (!list.isInitialized()) return "absent";
    std::string text;
    for (unsigned v = 0; v < list.getSize(); v++) text += bits(list.getWeight(v)) + " ";
    return text;
}

// One line per fact of the model and the scene: the tree (pre-order, with every layer's settings, mask,
// blend weights and the non-zero columns of its weights by logical influence), the manager's settings and
// current layer, the skinCluster's weights and blend weights, and the data nodes with their links.
inline std::vector<std::string> picture(SkinLayerManager& manager, const SkinnedMesh& mesh) {
    std::vector<std::string> lines;
    std::vector<const SkinLayer*> stack(1, manager.rootLayer);
    while (!stack.empty()) {
        const SkinLayer& layer = *stack.back();
        stack.pop_back();
        std::ostringstream head;
        head << "layer " << layer.getID() << " '" << layer.getName().asChar() << "' parent "
             << (layer.getParent() ? layer.getParent()->getID() : -1) << " index " << layer.getIndex()
             << " opacity " << bits(layer.getOpacity()) << " enabled " << layer.isEnabled() << " target "
             << layer.getCurrPaintTarget() << " children " << layer.children.size();
        lines.push_back(head.str());
        lines.push_back("  mask " + listText(layer.maskWeights));
        lines.push_back("  dq " + listText(layer.dqWeights));
        const InfluenceWeightsMap& map = layer.influenceWeights;
        std::vector<unsigned> logicals = map.physicalToLogical;
        std::sort(logicals.begin(), logicals.end());
        for (unsigned logical : logicals) {
            std::string column;
            bool used = false;
            for (unsigned v = 0; v < map.getNumVerts(); v++) {
                const double value = *map.getLogicalInfluence(logical, v);
                used = used || std::signbit(value) || value != 0.0;
                column += bits(value) + " ";
            }
            if (used) lines.push_back("  influence " + std::to_string(logical) + ": " + column);
        }
        for (const SkinLayer* child : layer.children) stack.push_back(child);
    }
    lines.push_back("current " + std::to_string(manager.currentLayer ? manager.currentLayer->getID() : -1));
    lines.push_back("limit " + std::to_string(manager.getInfluenceLimitPerVert()) + " prune " +
                    bits(manager.getPruneWeightsFilterThreshold()));
    const WeightRows skin = testsupport::allSkinWeights(mesh);
    for (size_t v = 0; v < skin.size(); v++) {
        std::string row = "skin " + std::to_string(v) + ":";
        for (double w : skin[v]) row += " " + bits(w);
        lines.push_back(row);
    }
    std::string blend = "skin blend:";
    for (double w : testsupport::blendWeights(mesh)) blend += " " + bits(w);
    lines.push_back(blend);
    // Which blendWeights elements exist: an element of 0 and none at all read the same.
    MIntArray elements;
    MFnDependencyNode(mesh.skinCluster).findPlug("blendWeights").getExistingArrayAttributeIndices(elements);
    std::string present = "skin blend elements:";
    for (unsigned e = 0; e < elements.length(); e++) present += " " + std::to_string(elements[e]);
    lines.push_back(present);
    for (const std::string& node : query("ls -type \"qvSkinLayerData\"")) {
        std::string links;
        for (const std::string& source : query("listConnections -s 1 -d 0 -p 1 " + node + ".skinCluster"))
            links += " " + source;
        lines.push_back("data node " + node + " <-" + links);
    }
    for (const std::string& node : query("ls -type \"qvSkinLayerDisplay\"")) {
        std::string links;
        for (const std::string& source : query("listConnections -s 1 -d 0 -p 1 " + node + ".inMesh")) links += " " + source;
        links += " ->";
        for (const std::string& target : query("listConnections -s 0 -d 1 -p 1 " + node + ".outMesh")) links += " " + target;
        lines.push_back("display node " + node + " <-" + links);
    }
    std::string meshSource = "mesh input:";
    const std::string shapeName = MFnDependencyNode(mesh.shape).name().asChar();
    for (const std::string& source : query("listConnections -s 1 -d 0 -p 1 " + shapeName + ".inMesh"))
        meshSource += " " + source;
    lines.push_back(meshSource);
    MFnDependencyNode shape(mesh.shape);
    lines.push_back(std::string("mesh colours ") + (shape.findPlug("displayColors").asBool() ? "on " : "off ") +
                    shape.findPlug("displayColorChannel").asString().asChar());
    unsigned alive = 0;
    for (const MObjectHandle& handle : SkinLayerManager::autoDisplayNodes) alive += handle.isAlive() ? 1 : 0;
    lines.push_back("inserted display nodes " + std::to_string(alive));
    return lines;
}

// Names the first line that differs, so that a failure shows a place, not two pages.
inline ::testing::AssertionResult samePicture(const std::vector<std::string>& expected,
                                              const std::vector<std::string>& actual) {
    for (size_t i = 0; i < std::min(expected.size(), actual.size()); i++) {
        if (expected[i] != actual[i])
            return ::testing::AssertionFailure() << "line " << i << "\n  expected: " << expected[i]
                                                 << "\n  actual:   " << actual[i];
    }
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << expected.size() << " lines expected, " << actual.size() << " found";
    return ::testing::AssertionSuccess();
}

// Takes every blendWeights element of the mesh's skinCluster out: a skinCluster that never had
// blend weights.
inline void removeBlendElements(const SkinnedMesh& skinned) {
    MPlug plug = MFnDependencyNode(skinned.skinCluster).findPlug("blendWeights");
    MIntArray elements;
    plug.getExistingArrayAttributeIndices(elements);
    MDGModifier modifier;
    for (unsigned e = 0; e < elements.length(); e++) {
        ASSERT_TRUE(modifier.removeMultiInstance(plug.elementByLogicalIndex(elements[e]), true));
    }
    ASSERT_TRUE(modifier.doIt());
    ASSERT_EQ(0u, plug.numElements());
}

// The model every change test starts from, on a manager bound to the plane's skinCluster:
//   root
//     group (opacity 0.5)       child: influence 1 only
//     top                       influences 0 and 2, a mask, no blend weights
//     base (current)            the skinCluster's weights and blend weights
class ChangesFixture : public UnboundManagerTest {
protected:
    ChangesFixture() : UnboundManagerTest(8) {}

    static void SetUpTestSuite() {
        ASSERT_TRUE(standin::loadLinkedPlugin("quillmarrowChangesTests", testsupport::registerLayerNodes,
                                              testsupport::deregisterLayerNodes));
    }
    static void TearDownTestSuite() { run("file -f -new; unloadPlugin \"quillmarrowChangesTests\";"); }

    void SetUp() override {
        standin::testing::reset();
        SkinLayerManager::autoDisplayNodes.clear();
        SkinLayerPaintGlobals::currentPaintMode = SkinLayerPaintGlobals::PAINT_MODE_REPLACE;
        SkinLayerPaintGlobals::brushIntensity = 1.0;
        UnboundManagerTest::SetUp();
        SkinSpec spec;
        for (unsigned v = 0; v < 8; v++) spec.weights.push_back({1.0 - v / 10.0, v / 10.0, 0.0});
        ASSERT_TRUE(testsupport::buildSkinnedMesh(spec, mesh));
        std::vector<double> blend;
        for (unsigned v = 0; v < 8; v++) blend.push_back(v / 8.0);
        testsupport::setBlendWeights(mesh, blend);
        manager->setTargetMesh(mesh.shape);
        manager->setSkinCluster(mesh.skinCluster);
        {
            Flattener::FlattenerSuspendScope scope(manager->flattener);
            base = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
            base->initializeFromSkinCluster();
            base->setName("base");
            base->setParent(manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
            top = addLayer("top");
            for (unsigned v = 0; v < verts; v++) setRow(*top, v, {{0, 0.1}, {2, 0.25 + 0.05 * v}});
            top->maskWeights.resize(verts, 0.0);
            for (unsigned v = 0; v < verts; v++) top->maskWeights.setWeight(v, 0.5 + v / 16.0);
            top->setCurrPaintTarget(2);
            group = addLayer("group");
            group->setOpacity(0.5);
            child = addLayer("child", group);
            for (unsigned v = 0; v < verts; v++) setRow(*child, v, {{1, 0.3 + 0.02 * v}});
            manager->setCurrentLayer(base);
        }
        standin::testing::resetCounters();
        standin::testing::clearMessages();
    }

    void TearDown() override {
        modifiers.clear();
        other.reset();
        UnboundManagerTest::TearDown();
        SkinLayerManager::autoDisplayNodes.clear();
        standin::testing::clearFailures();
        standin::testing::reset();
    }

    // A display node inserted outside the change system (its modifier lives as long as the test).
    void insertDisplayNode() {
        modifiers.emplace_back(new MDGModifier);
        manager->insertDisplayNode(*modifiers.back());
    }

    // Gives the change its manager as the layer command does.
    template <class Change>
    std::unique_ptr<SkinLayerChanges::SkinLayerChange> issued(Change* change) {
        change->manager = manager.get();
        return std::unique_ptr<SkinLayerChanges::SkinLayerChange>(change);
    }

    std::vector<std::string> now() {
        std::vector<std::string> lines = picture(*manager, mesh);
        if (other) {
            for (const std::string& line : picture(*other, otherMesh)) lines.push_back("target " + line);
        }
        return lines;
    }

    // A second skinned plane at the same place, with a bound manager and one layer of its own.
    void buildOther() {
        SkinSpec spec;
        spec.name = "targetPlane";
        for (unsigned v = 0; v < 8; v++) spec.weights.push_back({0.0, 0.0, 1.0});
        ASSERT_TRUE(testsupport::buildSkinnedMesh(spec, otherMesh));
        other.reset(new SkinLayerManager());
        other->setTargetMesh(otherMesh.shape);
        other->setSkinCluster(otherMesh.skinCluster);
        Flattener::FlattenerSuspendScope scope(other->flattener);
        SkinLayer* own = other->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        own->initializeFromSkinCluster();
        own->setName("own");
        own->setParent(other->rootLayer, SkinLayer::LAYER_POSITION_LAST);
    }
    long setWeightsCalls() const { return standin::testing::counter("setWeights"); }

    std::vector<std::unique_ptr<MDGModifier>> modifiers;
    std::unique_ptr<SkinLayerManager> other;
    SkinnedMesh otherMesh;
    SkinnedMesh mesh;
    SkinLayer* base = nullptr;
    SkinLayer* top = nullptr;
    SkinLayer* group = nullptr;
    SkinLayer* child = nullptr;
};

}  // namespace changestest

#endif
