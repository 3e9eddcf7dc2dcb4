// The data node in the stand-in host: binding its manager on the first request, finding the manager of a
// mesh, and layers that go through a scene file in either form and come back bit for bit, fitted to the
// mesh they deform.
#include "layers/SkinLayer.h"
#include "layers/SkinLayerData.h"
#include "layers/SkinLayerManager.h"
#include "layers/errors.h"
#include "layers/flattener.h"
#include "layers/qvSkinLayerDataNode.h"
#include "layers/base64.h"

#include "layerNodes.h"
#include "skinnedMesh.h"
#include "storageSupport.h"

#include <maya/MDagPath.h>
#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnPlugin.h>
#include <maya/MFnPluginData.h>
#include <maya/MGlobal.h>
#include <maya/MThreadPool.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace {

using testsupport::SkinnedMesh;
using testsupport::SkinnedMeshOptions;
using testsupport::WeightRows;

MStatus run(const std::string& script) { return standin::runScript(MString(script.c_str())); }

std::vector<std::string> messagesOf(standin::testing::MessageKind kind) {
    std::vector<std::string> out;
    for (const auto& m : standin::testing::messages())
        if (m.kind == kind) out.push_back(m.text);
    return out;
}

// A file name of this process's own in the temporary folder: test programs of other builds may run at
// the same time.
std::string scratchPath(const std::string& name) {
    return ::testing::TempDir() + name + "_" + std::to_string(static_cast<long>(getpid()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Where two files first differ (npos when they are the same), so that a failure names a place, not
// megabytes of text.
size_t firstDifference(const std::string& a, const std::string& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; i++)
        if (a[i] != b[i]) return i;
    return a.size() == b.size() ? std::string::npos : common;
}

// One layer's stored state, for comparisons that name what differs.
struct LayerState {
    std::string name;
    bool enabled;
    double opacity;
    std::vector<double> mask;
    std::vector<double> blend;
    std::vector<unsigned> influences;
    std::vector<double> cells;  // rows of the mapped columns, in physical order
    size_t children;
};

LayerState stateOf(const SkinLayer& layer) {
    LayerState s;
    s.name = layer.getName().asChar();
    s.enabled = layer.isEnabled();
    s.opacity = layer.getOpacity();
    for (unsigned v = 0; v < layer.maskWeights.getSize(); v++) s.mask.push_back(layer.maskWeights.getWeight(v));
    for (unsigned v = 0; v < layer.dqWeights.getSize(); v++) s.blend.push_back(layer.dqWeights.getWeight(v));
    const InfluenceWeightsMap& map = layer.influenceWeights;
    // A group's columns and cells are the mix of its children, not stored data.
    if (layer.children.empty()) s.influences = map.physicalToLogical;
    if (layer.children.empty())
        for (unsigned v = 0; v < map.getNumVerts(); v++)
            for (unsigned c = 0; c < map.physicalToLogical.size(); c++) s.cells.push_back(*map.getVertWeights(v, c));
    s.children = layer.children.size();
    return s;
}

void expectSameBits(const std::vector<double>& expected, const std::vector<double>& actual, const std::string& what) {
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_TRUE(sameBits(expected[i], actual[i])) << what << " " << i << ": " << std::hexfloat << expected[i] << " vs " << actual[i];
}

void expectSameTree(const SkinLayer& expected, const SkinLayer& actual) {
    ASSERT_EQ(expected.children.size(), actual.children.size()) << expected.getName().asChar();
    for (size_t i = 0; i < expected.children.size(); i++) {
        const LayerState e = stateOf(*expected.children[i]);
        const LayerState a = stateOf(*actual.children[i]);
        SCOPED_TRACE("layer " + e.name);
        EXPECT_EQ(e.name, a.name);
        EXPECT_EQ(e.enabled, a.enabled);
        EXPECT_TRUE(sameBits(e.opacity, a.opacity));
        expectSameBits(e.mask, a.mask, "mask");
        expectSameBits(e.blend, a.blend, "blend weight");
        EXPECT_EQ(e.influences, a.influences);
        expectSameBits(e.cells, a.cells, "weight");
        ASSERT_NO_FATAL_FAILURE(expectSameTree(*expected.children[i], *actual.children[i]));
    }
}

// Values a test holds on to; released after each test, so that the plug-in can be unloaded.
std::deque<MObject> keptValues;

// A skinned 3 x 1 plane (8 vertices, three joints) with a data node linked to its skinCluster.
class DataNodeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(standin::loadLinkedPlugin("quillmarrowStorageTests", testsupport::registerLayerNodes,
                                              testsupport::deregisterLayerNodes));
    }
    static void TearDownTestSuite() { run("file -f -new; unloadPlugin \"quillmarrowStorageTests\";"); }

    void SetUp() override {
        standin::testing::reset();
        SkinnedMeshOptions options;
        options.weights = WeightRows(8, {1.0, 0.0, 0.0});
        ASSERT_TRUE(testsupport::buildSkinnedMesh(options, mesh));
        dataName = "QuillmarrowData_" + mesh.skinClusterName;
        ASSERT_TRUE(run("createNode qvSkinLayerData -n \"" + dataName + "\"; connectAttr " + mesh.skinClusterName +
                        ".message " + dataName + ".skinCluster;"));
        standin::testing::clearMessages();
    }
    void TearDown() override {
        keptValues.clear();
        for (const std::string& path : files) std::remove(path.c_str());
    }

    qvSkinLayerDataNode* dataNode() { return SkinLayerManager::findRelatedDataNode(mesh.skinCluster, NULL); }
    SkinLayerManager* manager() {
        MDagPath path = testsupport::pathNamed(std::string("skinnedPlane"));
        return SkinLayerManager::findManager(path);
    }

    // Layers of every kind: a base from the skinCluster, a disabled half-opaque group with a mask and a
    // child with blend weights, and settings.
    void addLayers(SkinLayerManager& m) {
        Flattener::FlattenerSuspendScope scope(m.flattener);
        SkinLayer* base = m.createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        base->initializeFromSkinCluster();
        base->setName("base");
        base->setParent(m.rootLayer, SkinLayer::LAYER_POSITION_LAST);
        SkinLayer* group = m.createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        group->setName("arm group");
        group->setParent(m.rootLayer, SkinLayer::LAYER_POSITION_LAST);
        group->setOpacity(0.625);
        group->maskWeights.resize(m.getMeshVertCount(), 0.0);
        for (unsigned v = 0; v < m.getMeshVertCount(); v++) group->maskWeights.setWeight(v, v / 7.0);
        SkinLayer* arm = m.createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        arm->setName("");
        arm->setParent(group, SkinLayer::LAYER_POSITION_LAST);
        InfluenceWeightsMap& map = arm->influenceWeights;
        map.addInfluenceMapping(2);
        map.addInfluenceMapping(1);
        // No two influences tie anywhere: the influence limit breaks ties by column order, which a
        // reload does not keep (unused columns are not stored).
        for (unsigned v = 0; v < m.getMeshVertCount(); v++) {
            *map.getLogicalInfluence(2, v) = (v + 0.5) / 10.0;
            *map.getLogicalInfluence(1, v) = 1.0 - (v + 0.5) / 10.0;
        }
        arm->dqWeights.resize(m.getMeshVertCount(), 0.0);
        for (unsigned v = 0; v < m.getMeshVertCount(); v++) arm->dqWeights.setWeight(v, 1.0 / (v + 3));
        arm->wholeLayerChanged(3);
        SkinLayer* off = m.createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        off->setName("off");
        off->setParent(m.rootLayer, SkinLayer::LAYER_POSITION_LAST);
        off->setEnabled(false);
        m.influenceMirrorMap[0] = 2;
        m.influenceMirrorMap[2] = 0;
        m.setInfluenceLimitPerVert(2);
        m.setPruneWeightsFilterThreshold(0.01);
    }

    std::string save(const char* type) {
        const std::string path = scratchPath("qv_storage_" + std::to_string(files.size())) +
                                 (std::string(type) == "mayaAscii" ? ".ma" : ".mb");
        files.push_back(path);
        EXPECT_TRUE(run("file -rename \"" + path + "\"; file -save -type \"" + type + "\";"));
        return path;
    }
    // Opens the file and finds the test scene's nodes in it again.
    bool open(const std::string& path) {
        if (!run("file -f -open \"" + path + "\";")) return false;
        mesh.transform = testsupport::nodeNamed("skinnedPlane");
        mesh.shape = testsupport::nodeNamed("skinnedPlaneShape");
        mesh.shapePath = testsupport::pathNamed("skinnedPlaneShape");
        mesh.skinCluster = testsupport::nodeNamed(mesh.skinClusterName);
        return true;
    }

    SkinnedMesh mesh;
    std::string dataName;
    std::vector<std::string> files;
};

TEST_F(DataNodeTest, TheManagerIsBoundOnTheFirstRequestOnly) {
    qvSkinLayerDataNode* node = dataNode();
    ASSERT_NE(node, nullptr);
    standin::testing::resetCounters();
    SkinLayerManager* first = node->getManager();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->hasSkinCluster());
    EXPECT_EQ(first->getMeshVertCount(), mesh.vertexCount);
    EXPECT_TRUE(first->skinCluster == mesh.skinCluster);
    EXPECT_TRUE(first->targetMesh == mesh.shape);
    const long writes = standin::testing::counter("plugWrite");
    EXPECT_EQ(node->getManager(), first);
    EXPECT_EQ(standin::testing::counter("plugWrite"), writes) << "the second request does not touch the scene";
    EXPECT_EQ(manager(), first) << "found from the mesh's transform";
}

TEST_F(DataNodeTest, WithoutALinkThereIsNoManager) {
    ASSERT_TRUE(run("disconnectAttr " + mesh.skinClusterName + ".message " + dataName + ".skinCluster;"));
    ASSERT_TRUE(run("createNode qvSkinLayerData -n \"loose\";"));
    MObject loose = testsupport::nodeNamed("loose");
    MFnDependencyNode fn(loose);
    qvSkinLayerDataNode* node = static_cast<qvSkinLayerDataNode*>(fn.userNode());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getManager(), nullptr);
    EXPECT_EQ(manager(), nullptr) << "no data node on the skinCluster";
    ASSERT_TRUE(run("polyCube -n lonely;"));
    MDagPath cube = testsupport::pathNamed("lonely");
    EXPECT_EQ(SkinLayerManager::findManager(cube), nullptr) << "a mesh without a skinCluster";
}

// A failed binding leaves the manager unbound and its layer data pending; the next request binds.
TEST_F(DataNodeTest, BindingIsAllOrNothing) {
    ASSERT_NE(manager(), nullptr);
    addLayers(*manager());
    const std::string path = save("mayaAscii");
    ASSERT_TRUE(open(path));
    qvSkinLayerDataNode* node = dataNode();
    ASSERT_NE(node, nullptr);
    standin::testing::failCall("MFnGeometryFilter::getInputGeometry", 1);
    EXPECT_THROW(node->getManager(), StatusException);
    SkinLayerManager* retry = node->getManager();
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->getMeshVertCount(), 8u);
    EXPECT_EQ(retry->rootLayer->children.size(), 3u) << "the stored layers were still pending";
}

class SceneFormTest : public DataNodeTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SceneFormTest, LayersAndWeightsComeBackFromTheFile) {
    SkinLayerManager* before = manager();
    ASSERT_NE(before, nullptr);
    addLayers(*before);
    std::unique_ptr<SkinLayerManager> expected(new SkinLayerManager());
    {
        std::stringstream copy;
        SkinLayerData::saveManager(*before, copy);
        SkinLayerData::loadManager(*expected, copy, 7);
    }
    const WeightRows weights = testsupport::allSkinWeights(mesh);
    const std::vector<double> blend = testsupport::blendWeights(mesh);

    const std::string path = save(GetParam());
    ASSERT_TRUE(standin::newScene());
    ASSERT_TRUE(open(path));
    standin::testing::resetCounters();
    SkinLayerManager* after = manager();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(standin::testing::counter("setWeights"), 1) << "flattened once, after the whole parse";

    ASSERT_NO_FATAL_FAILURE(expectSameTree(*expected->rootLayer, *after->rootLayer));
    EXPECT_EQ(after->influenceMirrorMap, (std::map<unsigned, unsigned>{{0, 2}, {2, 0}}));
    EXPECT_EQ(after->getInfluenceLimitPerVert(), 2u);
    EXPECT_EQ(after->getPruneWeightsFilterThreshold(), 0.01);
    EXPECT_EQ(after->getMeshVertCount(), mesh.vertexCount);
    ASSERT_FALSE(after->rootLayer->children.empty());
    EXPECT_EQ(after->currentLayer, after->rootLayer->children[0]);
    const WeightRows reread = testsupport::allSkinWeights(mesh);
    ASSERT_EQ(reread.size(), weights.size());
    for (size_t v = 0; v < weights.size(); v++)
        ASSERT_NO_FATAL_FAILURE(expectSameBits(weights[v], reread[v], "vertex " + std::to_string(v)));
    ASSERT_NO_FATAL_FAILURE(expectSameBits(blend, testsupport::blendWeights(mesh), "blend weights"));
}

// Opened and saved again before anything asks for the manager: the pending bytes are written as they
// came, in both forms.
TEST_P(SceneFormTest, ASceneSavedAgainUnopenedIsTheSameFile) {
    ASSERT_NE(manager(), nullptr);
    addLayers(*manager());
    const std::string first = save(GetParam());
    ASSERT_TRUE(open(first));
    const std::string second = save(GetParam());
    EXPECT_EQ(firstDifference(readFile(first), readFile(second)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BothForms, SceneFormTest, ::testing::Values("mayaAscii", "mayaBinary"));

// The text form in a scene file is the format's own, byte for byte.
TEST_F(DataNodeTest, TheAsciiSceneHoldsTheCountedChunks) {
    const std::string path = save("mayaAscii");
    const std::string text = readFile(path);
    EXPECT_NE(text.find("\tsetAttr \".ld\" -type \"qvSkinLayerDataStorage\" 7 20 {\n\"AAAAAAAAAAAAAAAAAAAAAAAAAAA=\"};\n"),
              std::string::npos);
}

// A data node saved without layers, opened again: new layers still get one row per mesh vertex.
TEST_F(DataNodeTest, AManagerBoundToAMeshKeepsTheMeshVertexCount) {
    const std::string path = save("mayaBinary");
    ASSERT_TRUE(open(path));
    SkinLayerManager* m = manager();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getMeshVertCount(), 8u);
    SkinLayer* layer = m->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
    layer->initializeFromSkinCluster();
    EXPECT_EQ(layer->influenceWeights.getNumVerts(), 8u);
    EXPECT_EQ(*layer->influenceWeights.getLogicalInfluence(0, 7), 1.0);
}

// Data saved for fewer vertices than the mesh has: the layers are fitted to the mesh, with a warning.
TEST_F(DataNodeTest, LayersSavedForAnotherVertexCountAreFittedToTheMesh) {
    // Below a group, whose own (empty) map tells nothing about the count.
    Bytes segment;
    segment.u32(1).layer(7, "group", true, 1.0, {}, {}, 0, {}).u32(1);
    segment.layer(7, "old", true, 1.0, {0.5, 0.5, 0.5, 0.5, 0.5}, {}, 5, {{1, {1.0, 1.0, 1.0, 1.0, 1.0}}}).u32(0);
    segment.settings(7, {}, 0, 0.0);
    const std::string text =
        base64_encode(reinterpret_cast<const unsigned char*>(segment.data.data()), segment.data.size());
    ASSERT_TRUE(run("setAttr \"" + dataName + ".ld\" -type \"qvSkinLayerDataStorage\" 7 " +
                    std::to_string(segment.data.size()) + " {\"" + text + "\"};"));
    const std::string path = save("mayaAscii");
    ASSERT_TRUE(open(path));
    standin::testing::clearMessages();
    SkinLayerManager* m = manager();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->rootLayer->children.size(), 1u);
    ASSERT_EQ(m->rootLayer->children[0]->children.size(), 1u);
    const SkinLayer& old = *m->rootLayer->children[0]->children[0];
    EXPECT_EQ(old.influenceWeights.getNumVerts(), 8u);
    EXPECT_EQ(*old.influenceWeights.getLogicalInfluence(1, 4), 1.0);
    for (unsigned v = 5; v < 8; v++) EXPECT_EQ(*old.influenceWeights.getLogicalInfluence(1, v), 0.0) << v;
    ASSERT_EQ(old.maskWeights.getSize(), 8u);
    EXPECT_EQ(old.maskWeights.getWeight(7), 0.0);
    EXPECT_EQ(messagesOf(standin::testing::MessageKind::warning),
              std::vector<std::string>{
                  "// Warning: Quillmarrow: layer data was saved for 5 vertices but the mesh has 8 vertices //"});
}

// Data the reader refuses leaves the node's value as it was: the scene saves the same layers.
TEST_F(DataNodeTest, RefusedDataLeavesTheValue) {
    ASSERT_NE(manager(), nullptr);
    addLayers(*manager());
    const std::string before = readFile(save("mayaAscii"));
    standin::testing::clearMessages();
    EXPECT_FALSE(run("setAttr \"" + dataName + ".ld\" -type \"qvSkinLayerDataStorage\" 8 20 {\"AAAAAAAAAAAAAAAAAAAAAAAAAAA=\"};"));
    EXPECT_EQ(messagesOf(standin::testing::MessageKind::error).at(0),
              "// Error: failed reading skin layer data: newer Quillmarrow plugin version required //");
    EXPECT_FALSE(run("setAttr \"" + dataName + ".ld\" -type \"qvSkinLayerDataStorage\" 7 20 {\"AAAA#AAAAAAAAAAAAAAAAAAAAAA=\"};"));
    EXPECT_EQ(firstDifference(readFile(save("mayaAscii")), before), std::string::npos);
}

}  // namespace

namespace {

qvSkinLayerDataNode* nodeNamed(const std::string& name) {
    MFnDependencyNode fn(testsupport::nodeNamed(name));
    return static_cast<qvSkinLayerDataNode*>(fn.userNode());
}

// The value stored in the node's "layerData" (not a copy, which a plug getter would make); `keep`
// holds it alive.
SkinLayerData* storedValue(qvSkinLayerDataNode* node, MObject& keep) {
    if (node == nullptr) return nullptr;
    MDataBlock block = node->forceCache();
    MDataHandle handle = block.inputValue(qvSkinLayerDataNode::attrData);
    keep = handle.data();
    MFnPluginData data(keep);
    return static_cast<SkinLayerData*>(data.data());
}

SkinLayerData* valueOf(const std::string& name) {
    keptValues.push_back(MObject());
    return storedValue(nodeNamed(name), keptValues.back());
}

std::string binaryOf(SkinLayerData& value) {
    std::ostringstream out;
    EXPECT_TRUE(value.writeBinary(out));
    return out.str();
}

// A duplicate of a data node (its value copied by the host, then copyInternalData) goes on with a
// manager of its own: the original keeps its layers, and layers still pending go with the duplicate
// until its manager is bound.
TEST_F(DataNodeTest, ADuplicatedDataNodeKeepsItsOwnLayers) {
    ASSERT_NE(manager(), nullptr);
    addLayers(*manager());
    SkinLayerData* source = valueOf(dataName);
    ASSERT_NE(source, nullptr);
    const std::string original = binaryOf(*source);

    ASSERT_TRUE(run("createNode qvSkinLayerData -n \"duplicate1\";"));
    SkinLayerData* copy = valueOf("duplicate1");
    ASSERT_NE(copy, nullptr);
    copy->copy(*source);
    nodeNamed("duplicate1")->copyInternalData(dataNode());
    ASSERT_NE(copy->getValue(), nullptr);
    EXPECT_NE(copy->getValue(), source->getValue());
    EXPECT_TRUE(copy->getValue()->rootLayer->children.empty());
    EXPECT_EQ(source->getValue()->rootLayer->children.size(), 3u);
    EXPECT_EQ(binaryOf(*source), original);
    EXPECT_EQ(manager()->rootLayer->children.size(), 3u);

    // Opened again, duplicated before anything asked for a manager: the bytes go with the duplicate.
    const std::string path = save("mayaBinary");
    ASSERT_TRUE(open(path));
    source = valueOf(dataName);
    ASSERT_TRUE(source->isPending());
    ASSERT_TRUE(run("createNode qvSkinLayerData -n \"duplicate2\";"));
    copy = valueOf("duplicate2");
    copy->copy(*source);
    nodeNamed("duplicate2")->copyInternalData(dataNode());
    EXPECT_TRUE(copy->isPending());
    EXPECT_TRUE(copy->getValue()->rootLayer->children.empty()) << "not parsed into an unbound manager";
    EXPECT_EQ(binaryOf(*copy), binaryOf(*source));
    ASSERT_TRUE(run("disconnectAttr " + mesh.skinClusterName + ".message " + dataName + ".skinCluster; connectAttr " +
                    mesh.skinClusterName + ".message duplicate2.skinCluster;"));
    SkinLayerManager* m = manager();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m, copy->getValue().get());
    ASSERT_EQ(m->rootLayer->children.size(), 3u);
    EXPECT_EQ(m->rootLayer->children[0]->influenceWeights.getNumVerts(), mesh.vertexCount);
    EXPECT_TRUE(source->isPending()) << "the original's value is untouched";
}

// A scene file whose layer data is damaged does not open, and the scene open before stays as it was.
TEST_F(DataNodeTest, ASceneWithDamagedLayerDataDoesNotOpen) {
    ASSERT_NE(manager(), nullptr);
    addLayers(*manager());
    const std::string good = save("mayaAscii");
    std::string text = readFile(good);
    const size_t chunk = text.find("{\n\"");
    ASSERT_NE(chunk, std::string::npos);
    text[chunk + 10] = '#';
    const std::string damaged = scratchPath("qv_storage_damaged") + ".ma";
    files.push_back(damaged);
    std::ofstream(damaged, std::ios::binary) << text;

    ASSERT_TRUE(standin::newScene());
    ASSERT_TRUE(run("createNode transform -n \"keep\";"));
    standin::testing::clearMessages();
    EXPECT_FALSE(run("file -f -open \"" + damaged + "\";"));
    EXPECT_FALSE(testsupport::nodeNamed("keep").isNull()) << "the scene open before is kept";
    EXPECT_TRUE(testsupport::nodeNamed(dataName).isNull());
    // The reader's own line, then the host's.
    const std::vector<std::string> errors = messagesOf(standin::testing::MessageKind::error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "// Error: qvSkinLayerDataStorage: Error decoding binary data //");
}

// A copy of a value with pending bytes of version 3 parses them as version 3 once it has a bound manager.
TEST_F(DataNodeTest, ACopyParsesPendingBytesInTheirVersion) {
    Bytes segment;
    segment.u32(1).layer(3, "v3", false, 0.5, {}, {}, 8, {{1, std::vector<double>(8, 1.0)}}).u32(0);
    segment.settings(3, {{1, 2}}, 0, 0.0);
    SkinLayerData source;
    std::istringstream in(Bytes().u32(3).data + segment.data);
    ASSERT_TRUE(source.readBinary(in, static_cast<unsigned>(segment.data.size() + 4)));

    SkinLayerData copy;
    copy.copy(source);
    EXPECT_TRUE(copy.isPending());
    boost::shared_ptr<SkinLayerManager> bound(new SkinLayerManager());
    bound->setTargetMesh(mesh.shape);
    bound->setSkinCluster(mesh.skinCluster);
    copy.setValue(bound);
    EXPECT_FALSE(copy.isPending());
    ASSERT_EQ(bound->rootLayer->children.size(), 1u);
    const SkinLayer& layer = *bound->rootLayer->children[0];
    EXPECT_EQ(layer.getName(), "v3");
    EXPECT_FALSE(layer.isEnabled()) << "version 3 stores the enabled flag";
    EXPECT_EQ(bound->influenceMirrorMap, (std::map<unsigned, unsigned>{{1, 2}}));
    EXPECT_TRUE(source.isPending()) << "the source keeps its bytes";
}

}  // namespace

namespace {

const char* const DAMAGED_LINE = "// Error: Quillmarrow: layer data is damaged; only part of it was loaded //";
// The layer that keeps the skinCluster's weights as a damaged scene opened with them.
const char* const OPENED_WEIGHTS = "weights as opened, layer data damaged";

size_t damagedLines() {
    size_t n = 0;
    for (const auto& m : standin::testing::messages()) n += m.text == DAMAGED_LINE;
    return n;
}

// Errors shown whose text holds `part`.
size_t errorLines(const std::string& part) {
    size_t n = 0;
    for (const auto& m : standin::testing::messages())
        n += m.kind == standin::testing::MessageKind::error && m.text.find(part) != std::string::npos;
    return n;
}

// Names of the layers below layer, pre-order.
void namesOf(const SkinLayer& layer, std::vector<std::string>& out) {
    for (const SkinLayer* child : layer.children) {
        out.push_back(child->getName().asChar());
        namesOf(*child, out);
    }
}

// Reads a version-7 segment field by field, independently of the reader under test: each layer's name
// and the offset where its own fields end (before its child count), pre-order.
struct SegmentLayout {
    std::vector<std::string> names;
    std::vector<size_t> fieldsEnd;
    std::vector<size_t> columnCountAt;
    size_t at = 0;
    const std::string& bytes;
    explicit SegmentLayout(const std::string& b) : bytes(b) { layer(false); }
    uint32_t u32() {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        at += 4;
        return v;
    }
    void layer(bool hasParent) {
        if (hasParent) {
            const uint32_t n = u32();
            names.push_back(bytes.substr(at, n));
            at += n + 4 + 8;
            at += 8 * u32();
            at += 8 * u32();
            const uint32_t nv = u32();
            columnCountAt.push_back(at);
            const uint32_t k = u32();
            if (nv != 0 && k != 0) at += k * (4 + 8 * size_t(nv));
            fieldsEnd.push_back(at);
        }
        const uint32_t children = u32();
        for (uint32_t i = 0; i < children; i++) layer(true);
    }
};

void putU32(std::string& bytes, size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }

// The scene file with the layer data value replaced by `segment` (a whole container holding it): the
// ASCII form in counted chunks, the binary form with the value's length and its chunks' lengths fixed.
std::string withSegment(const std::string& file, bool ascii, const std::string& stored, const std::string& segment) {
    if (ascii) {
        const std::string head = "setAttr \".ld\" -type \"qvSkinLayerDataStorage\" ";
        const size_t begin = file.find(head) + head.size();
        const size_t end = file.find("};", begin) + 1;
        std::string text = "7 " + std::to_string(segment.size()) + " {";
        for (size_t at = 0; at < segment.size(); at += 1024) {
            const size_t n = std::min<size_t>(1024, segment.size() - at);
            text += std::string(at == 0 ? "\n\"" : ",\n\"") +
                    base64_encode(reinterpret_cast<const unsigned char*>(segment.data()) + at, n) + "\"";
        }
        text += "}";
        return file.substr(0, begin) + text + file.substr(end);
    }
    const size_t value = file.find(stored);
    const std::string replacement = stored.substr(0, 4) + segment;
    const long long delta = static_cast<long long>(replacement.size()) - static_cast<long long>(stored.size());
    std::string out = file.substr(0, value) + replacement + file.substr(value + stored.size());
    putU32(out, value - 4, static_cast<uint32_t>(replacement.size()));
    // Chunks are a tag, a u64 length and the payload; NODE payloads hold three strings, then ATTR chunks.
    auto fix = [&](size_t header) {
        uint64_t length;
        std::memcpy(&length, &out[header + 4], 8);
        if (header < value && value < header + 12 + length) {
            length += delta;
            std::memcpy(&out[header + 4], &length, 8);
            return true;
        }
        return false;
    };
    for (size_t at = 8; at < out.size();) {
        uint64_t length;
        std::memcpy(&length, &out[at + 4], 8);
        if (fix(at)) {
            std::memcpy(&length, &out[at + 4], 8);
            size_t inner = at + 12;
            for (int s = 0; s < 3; s++) {
                uint32_t n;
                std::memcpy(&n, &out[inner], 4);
                inner += 4 + n;
            }
            while (inner < at + 12 + length) {
                uint64_t attr;
                fix(inner);
                std::memcpy(&attr, &out[inner + 4], 8);
                inner += 12 + attr;
            }
        }
        at += 12 + length;
    }
    return out;
}

std::string writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Cut at every offset, and single fields damaged: the scene opens with the layers read completely,
// the skinCluster with the weights it was saved with, one error line; nothing writes a file.
TEST_P(SceneFormTest, DamagedLayerDataOpensWithTheLayersReadCompletely) {
    const bool ascii = std::string(GetParam()) == "mayaAscii";
    ASSERT_NE(manager(), nullptr);
    addLayers(*manager());
    const WeightRows weights = testsupport::allSkinWeights(mesh);
    const std::string stored = binaryOf(*valueOf(dataName));
    const std::string segment = stored.substr(4);
    const SegmentLayout layout(segment);
    ASSERT_EQ(layout.names, (std::vector<std::string>{"base", "arm group", "", "off"}));
    const std::string original = save(GetParam());
    const std::string originalBytes = readFile(original);
    const std::string damagedPath = scratchPath("qv_damaged") + (ascii ? ".ma" : ".mb");
    files.push_back(damagedPath);

    auto openDamaged = [&](const std::string& damagedSegment, std::vector<std::string>& names) {
        const std::string bytes = withSegment(originalBytes, ascii, stored, damagedSegment);
        writeFile(damagedPath, bytes);
        standin::testing::clearMessages();
        if (!open(damagedPath)) return false;
        SkinLayerManager* m = manager();
        EXPECT_NE(m, nullptr);
        names.clear();
        if (m != nullptr) namesOf(*m->rootLayer, names);
        EXPECT_EQ(testsupport::allSkinWeights(mesh), weights) << "the skinCluster keeps its saved weights";
        EXPECT_EQ(readFile(damagedPath), bytes) << "opening writes nothing";
        return true;
    };
    for (size_t cut = 0; cut < segment.size(); cut++) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        std::vector<std::string> names;
        ASSERT_TRUE(openDamaged(segment.substr(0, cut), names));
        std::vector<std::string> expected;
        for (size_t i = 0; i < layout.names.size(); i++)
            if (layout.fieldsEnd[i] <= cut) expected.push_back(layout.names[i]);
        // The weights as opened, on top of whatever was read.
        if (!expected.empty()) expected.push_back(OPENED_WEIGHTS);
        EXPECT_EQ(names, expected);
        EXPECT_EQ(damagedLines(), cut == 0 ? 0u : 1u);
    }

    // What opened is what is saved: a damaged scene saved again reopens with the same layers, silently,
    // and, being whole now, mixes them into the skinCluster: the weights it was opened with. An edit
    // right after the damaged load writes the mix of the loaded layers, the one the reopened scene
    // computes from scratch.
    {
        std::vector<std::string> names;
        ASSERT_TRUE(openDamaged(segment.substr(0, layout.fieldsEnd[2] + 2), names));
        EXPECT_EQ(names, (std::vector<std::string>{"base", "arm group", "", OPENED_WEIGHTS}));
        SkinLayerManager* m = manager();
        ASSERT_NE(m, nullptr);
        SkinLayer& base = *m->rootLayer->children[0];
        *base.influenceWeights.getLogicalInfluence(0, 3) = 0.25;
        base.vertexChanged(3, VertexRange::CHANGE_ALL);
        // The opened weights emptied at one vertex let the layers below through there.
        SkinLayer& opened = *m->rootLayer->children.back();
        for (unsigned logical : opened.influenceWeights.physicalToLogical)
            *opened.influenceWeights.getLogicalInfluence(logical, 5) = 0.0;
        opened.vertexChanged(5, VertexRange::CHANGE_ALL);
        const WeightRows edited = testsupport::allSkinWeights(mesh);
        for (unsigned v = 0; v < edited.size(); v++) {
            if (v == 5) continue;
            for (size_t i = 0; i < edited[v].size(); i++)
                EXPECT_EQ(edited[v][i], weights[v][i]) << "vertex " << v << ": as opened";
        }
        const std::string again = save(GetParam());
        standin::testing::clearMessages();
        ASSERT_TRUE(open(again));
        std::vector<std::string> reopened;
        ASSERT_NE(manager(), nullptr);
        namesOf(*manager()->rootLayer, reopened);
        EXPECT_EQ(reopened, names);
        EXPECT_EQ(damagedLines(), 0u);
        const WeightRows mixed = testsupport::allSkinWeights(mesh);
        EXPECT_EQ(mixed[3], edited[3]) << "the edited vertex";
        EXPECT_EQ(mixed[5], edited[5]) << "the vertex where the opened weights let the layers through";
        for (unsigned v = 0; v < mixed.size(); v++) {
            if (v == 5) continue;
            for (size_t i = 0; i < mixed[v].size(); i++)
                EXPECT_NEAR(mixed[v][i], weights[v][i], 1e-12) << "vertex " << v << ": as opened, in full precision";
        }
    }

    struct Damage {
        const char* what;
        size_t at;
        uint32_t value;
    } damages[] = {
        {"root child count", 0, 0xFFFFFFFFu},
        {"a name length", 4, 0x7FFFFFFFu},
        {"a column count", layout.columnCountAt[0], 0xFFFFFFF0u},
        {"the group's child count", layout.fieldsEnd[1], 5},
        {"the group's child count, too few", layout.fieldsEnd[1], 0},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::string damaged = segment;
        putU32(damaged, d.at, d.value);
        std::vector<std::string> names;
        ASSERT_TRUE(openDamaged(damaged, names));
        if (!names.empty()) {
            EXPECT_EQ(names.back(), OPENED_WEIGHTS);
            names.pop_back();
        }
        EXPECT_LE(names.size(), layout.names.size());
        EXPECT_TRUE(std::equal(names.begin(), names.end(), layout.names.begin())) << "a prefix of the layers";
        EXPECT_EQ(damagedLines(), 1u);
    }

    // A damaged version word is not the layer data's to mend: the host refuses the file.
    std::string newer = withSegment(originalBytes, ascii, stored, segment);
    if (ascii) {
        newer.replace(newer.find("qvSkinLayerDataStorage\" 7 ") + 24, 1, "9");
    } else {
        putU32(newer, newer.find(stored), 9);
    }
    writeFile(damagedPath, newer);
    EXPECT_FALSE(run("file -f -open \"" + damagedPath + "\";"));
    EXPECT_EQ(readFile(original), originalBytes) << "the saved scene is untouched";
}

}  // namespace

namespace {

// The setAttr text of a segment in the counted-chunk form.
std::string asciiValue(const std::string& segment) {
    std::string text = "7 " + std::to_string(segment.size()) + " {";
    for (size_t at = 0; at < segment.size(); at += 1024) {
        const size_t n = std::min<size_t>(1024, segment.size() - at);
        text += (at == 0 ? "\"" : ",\"") +
                base64_encode(reinterpret_cast<const unsigned char*>(segment.data()) + at, n) + "\"";
    }
    return text + "}";
}

// A few kilobytes of data whose layers, grown to a mesh of 40401 vertices and mixed, would take about a
// terabyte: a chain of groups above one layer of many one-row columns. Held back before anything is made,
// and kept as it came: a save writes it unchanged, and the stack takes no layers that the save would drop.
// Valid data asking for what it justifies loads whatever the machine's free memory is at that moment.
TEST_F(DataNodeTest, DataAskingForMoreMemoryThanItJustifiesIsHeldBack) {
    ASSERT_TRUE(run("polyPlane -w 1 -h 1 -sx 200 -sy 200 -n big; select -cl; joint -p 0 0 0 -n bigJoint; "
                    "select -cl; skinCluster -n bigSkin bigJoint big; createNode qvSkinLayerData -n bigData; "
                    "connectAttr bigSkin.message bigData.skinCluster;"));
    const unsigned depth = 999;
    Bytes b;
    for (unsigned d = 0; d < depth; d++) b.u32(1).layer(7, "g", true, 1.0, {}, {}, 0, {});
    std::vector<Bytes::Column> columns;
    for (unsigned c = 0; c < 3000; c++) columns.push_back({c, {0.5}});
    b.u32(1).layer(7, "wide", true, 1.0, {}, {}, 1, columns).u32(0);
    b.settings(7, {}, 0, 0.0);
    ASSERT_LT(b.data.size(), 100000u);
    standin::testing::clearMessages();
    ASSERT_TRUE(run("setAttr bigData.ld -type \"qvSkinLayerDataStorage\" " + asciiValue(b.data) + ";"));
    EXPECT_EQ(damagedLines(), 0u) << "whole data";
    MDagPath path = testsupport::pathNamed(std::string("big"));
    SkinLayerManager* m = SkinLayerManager::findManager(path);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->rootLayer->children.empty()) << "nothing loaded";
    EXPECT_EQ(damagedLines(), 0u) << "not damage";
    EXPECT_EQ(errorLines("would take more memory than it justifies"), 1u);
    SkinLayerData* value = valueOf("bigData");
    EXPECT_TRUE(value->isPending());
    EXPECT_EQ(binaryOf(*value), Bytes().u32(7).data + b.data) << "saved as it came";
    EXPECT_EQ(binaryOf(*value), Bytes().u32(7).data + b.data) << "twice";
    EXPECT_EQ(SkinLayerManager::findManager(path), m);
    EXPECT_EQ(errorLines("would take more memory than it justifies"), 1u) << "held back once";
    EXPECT_THROW(checkStorableTree(*m->rootLayer, 1, 1), StatusException) << "a layer the save would drop";
    EXPECT_TRUE(m->rootLayer->children.empty());

    // A value that asks for what its bytes justify replaces it and loads: it is no longer held back.
    Bytes fits;
    fits.u32(1).layer(7, "fits", true, 1.0, {}, {}, 40401, {{0, std::vector<double>(40401, 1.0)}}).u32(0);
    fits.settings(7, {}, 0, 0.0);
    ASSERT_TRUE(run("setAttr bigData.ld -type \"qvSkinLayerDataStorage\" " + asciiValue(fits.data) + ";"));
    ASSERT_EQ(SkinLayerManager::findManager(path), m);
    ASSERT_EQ(m->rootLayer->children.size(), 1u);
    EXPECT_NO_THROW(checkStorableTree(*m->rootLayer, 1, 1));
    ASSERT_TRUE(run("undo;"));
    EXPECT_TRUE(m->rootLayer->children.empty()) << "the held-back value is back";
    EXPECT_EQ(binaryOf(*valueOf("bigData")), Bytes().u32(7).data + b.data);
    EXPECT_THROW(checkStorableTree(*m->rootLayer, 1, 1), StatusException);
    EXPECT_EQ(errorLines("would take more memory than it justifies"), 1u) << "not tried again";
}

}  // namespace

namespace {

// A value set on a node whose manager is bound goes into that manager, as a bind loads it; the host's
// undo gives back the layers the old value had (here none, and with them the skinCluster's own weights).
TEST_F(DataNodeTest, AValueSetOnABoundNodeIsLoadedIntoItsManager) {
    SkinLayerManager* m = manager();
    ASSERT_NE(m, nullptr);
    const WeightRows own = testsupport::allSkinWeights(mesh);
    Bytes segment;
    segment.u32(1).layer(7, "set", true, 1.0, {}, {}, 8, {{2, std::vector<double>(8, 1.0)}}).u32(0);
    segment.settings(7, {{0, 2}}, 1, 0.0);
    ASSERT_TRUE(run("setAttr \"" + dataName + ".ld\" -type \"qvSkinLayerDataStorage\" " + asciiValue(segment.data) + ";"));
    std::vector<std::string> names;
    auto namesNow = [&]() {
        names.clear();
        EXPECT_EQ(manager(), m) << "the node keeps its manager";
        namesOf(*m->rootLayer, names);
        return names;
    };
    EXPECT_EQ(namesNow(), std::vector<std::string>{"set"});
    EXPECT_EQ(m->getInfluenceLimitPerVert(), 1u);
    EXPECT_EQ(testsupport::allSkinWeights(mesh), WeightRows(8, {0.0, 0.0, 1.0}));
    EXPECT_EQ(binaryOf(*valueOf(dataName)), Bytes().u32(7).data + segment.data) << "saved as edited";

    ASSERT_TRUE(run("undo;"));
    EXPECT_EQ(namesNow(), std::vector<std::string>{});
    EXPECT_EQ(m->getInfluenceLimitPerVert(), 0u);
    EXPECT_TRUE(m->influenceMirrorMap.empty());
    EXPECT_EQ(testsupport::allSkinWeights(mesh), own);
    ASSERT_TRUE(run("redo;"));
    EXPECT_EQ(namesNow(), std::vector<std::string>{"set"});
    EXPECT_EQ(testsupport::allSkinWeights(mesh), WeightRows(8, {0.0, 0.0, 1.0}));
    m->rootLayer->children[0]->setName("edited");

    // A value of another node, copied by a plug read, brings that node's layers.
    ASSERT_TRUE(run("createNode qvSkinLayerData -n \"donor\";"));
    Bytes donor;
    donor.u32(2).layer(7, "a", true, 1.0, {}, {}, 8, {{0, std::vector<double>(8, 1.0)}}).u32(0);
    donor.layer(7, "b", true, 0.5, {}, {}, 0, {}).u32(0).settings(7, {}, 0, 0.0);
    ASSERT_TRUE(run("setAttr donor.ld -type \"qvSkinLayerDataStorage\" " + asciiValue(donor.data) + ";"));
    MPlug from(testsupport::nodeNamed("donor"), qvSkinLayerDataNode::attrData);
    MPlug to(testsupport::nodeNamed(dataName), qvSkinLayerDataNode::attrData);
    MObject copied = from.asMObject();
    ASSERT_TRUE(to.setValue(copied));
    EXPECT_EQ(namesNow(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(testsupport::allSkinWeights(mesh), WeightRows(8, {1.0, 0.0, 0.0}));
    EXPECT_TRUE(valueOf("donor")->isPending()) << "the donor keeps its own data";
}

}  // namespace
