// Layer data from a scene file against memory: a load holds memory in proportion to the bytes of the
// data (crafted data included), binding a manager to pending data is all or nothing whichever allocation
// fails, and the writers turn a failed allocation into a failure status.
#include "allocations.h"

#include "layers/SkinLayer.h"
#include "layers/SkinLayerData.h"
#include "layers/SkinLayerManager.h"
#include "layers/SkinLayerStorage.h"
#include "layers/base64.h"
#include "layers/errors.h"
#include "layers/qvSkinLayerDataNode.h"

#include "../storage/storageSupport.h"
#include "layerNodes.h"
#include "skinnedMesh.h"

#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnPluginData.h>
#include <maya/MPlug.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::SkinnedMesh;
using testsupport::SkinnedMeshOptions;
using testsupport::WeightRows;

MStatus run(const std::string& script) { return standin::runScript(MString(script.c_str())); }

// The setAttr text of a segment in the counted-chunk form.
std::string asciiForm(const std::string& segment) {
    std::string text = "7 " + std::to_string(segment.size()) + " {";
    for (size_t at = 0; at < segment.size(); at += 1024) {
        const size_t n = std::min<size_t>(1024, segment.size() - at);
        text += (at == 0 ? "\"" : ",\"") +
                base64_encode(reinterpret_cast<const unsigned char*>(segment.data()) + at, n) + "\"";
    }
    return text + "}";
}

const unsigned MESH_VERTICES = 100;  // a 9 x 9 plane

// Crafted data whose every record is small but asks for much: scale s makes it s times longer.
std::string manyColumns(unsigned s) {
    // One layer of one row with many influences.
    std::vector<Bytes::Column> columns;
    for (unsigned c = 0; c < 2000 * s; c++) columns.push_back({c, {0.001}});
    Bytes b;
    b.u32(1).layer(7, "wide", true, 1.0, {}, {}, 1, columns).u32(0);
    return b.settings(7, {}, 0, 0.0).data;
}

std::string manyEmptyLayers(unsigned s) {
    // Layers without weights, each with a one-value mask and blend-weight list.
    const unsigned count = 200 * s;
    Bytes b;
    b.u32(count);
    for (unsigned i = 0; i < count; i++) b.layer(7, "e", true, 1.0, {0.5}, {0.5}, 0, {}).u32(0);
    return b.settings(7, {}, 0, 0.0).data;
}

std::string manyLayers(unsigned s) {
    // A first layer of many rows (the count an unbound load takes), then many one-row layers.
    const unsigned count = 150 * s;
    Bytes b;
    b.u32(count + 1);
    b.layer(7, "tall", true, 1.0, {}, {}, 2000 * s, {{0, std::vector<double>(2000 * s, 0.25)}}).u32(0);
    for (unsigned i = 0; i < count; i++) {
        b.layer(7, "short", true, 0.5, {}, {}, 1,
                {{4 * i + 1, {0.1}}, {4 * i + 2, {0.1}}, {4 * i + 3, {0.1}}, {4 * i + 4, {0.1}}})
            .u32(0);
    }
    return b.settings(7, {}, 0, 0.0).data;
}

// Three layers on the test mesh: a base with a mask, a group, and a child with blend weights.
std::string threeLayers() {
    std::vector<double> ramp;
    for (unsigned v = 0; v < MESH_VERTICES; v++) ramp.push_back(v / double(MESH_VERTICES));
    std::vector<double> rest;
    for (double x : ramp) rest.push_back(1.0 - x);
    Bytes b;
    b.u32(2);
    b.layer(7, "base", true, 1.0, ramp, {}, MESH_VERTICES, {{0, rest}, {1, ramp}}).u32(0);
    b.layer(7, "group", true, 0.75, {}, {}, 0, {}).u32(1);
    b.layer(7, "arm", true, 0.5, {}, ramp, MESH_VERTICES, {{2, ramp}}).u32(0);
    return b.settings(7, {{0, 2}}, 2, 0.01).data;
}

class LayerDataMemory : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(standin::loadLinkedPlugin("quillmarrowMemoryTests", testsupport::registerLayerNodes,
                                               testsupport::deregisterLayerNodes)); }
    static void TearDownTestSuite() { run("file -f -new; unloadPlugin \"quillmarrowMemoryTests\";"); }

    void SetUp() override {
        standin::testing::reset();
        SkinnedMeshOptions options;
        options.width = 9;
        options.height = 9;
        options.weights = WeightRows(MESH_VERTICES, {1.0, 0.0, 0.0});
        ASSERT_TRUE(testsupport::buildSkinnedMesh(options, mesh));
        ASSERT_EQ(mesh.vertexCount, MESH_VERTICES);
    }

    // A new data node linked to the skinCluster, its value set from the segment as a script would.
    ::testing::AssertionResult newNode(const std::string& segment) {
        if (!nodeName.empty()) run("delete " + nodeName + ";");
        nodeName = "layerData" + std::to_string(++nodes);
        if (!run("createNode qvSkinLayerData -n " + nodeName + "; connectAttr " + mesh.skinClusterName +
                 ".message " + nodeName + ".skinCluster;"))
            return ::testing::AssertionFailure() << "no data node";
        if (!run("setAttr " + nodeName + ".ld -type \"qvSkinLayerDataStorage\" " + asciiForm(segment) + ";"))
            return ::testing::AssertionFailure() << "setAttr refused the value";
        if (value() == nullptr || !value()->isPending()) return ::testing::AssertionFailure() << "no pending value";
        return ::testing::AssertionSuccess();
    }
    qvSkinLayerDataNode* node() {
        MFnDependencyNode fn(testsupport::nodeNamed(nodeName));
        return static_cast<qvSkinLayerDataNode*>(fn.userNode());
    }
    // The value stored in the node (a plug getter would give a copy).
    SkinLayerData* value() {
        qvSkinLayerDataNode* n = node();
        if (n == nullptr) return nullptr;
        MDataBlock block = n->forceCache();
        MDataHandle handle = block.inputValue(qvSkinLayerDataNode::attrData);
        held = handle.data();
        MFnPluginData pluginData(held);
        return static_cast<SkinLayerData*>(pluginData.data());
    }
    std::string saved() {
        std::ostringstream out;
        EXPECT_TRUE(value()->writeBinary(out));
        return out.str();
    }
    // The peak of the bytes held while f runs, above what was held before.
    // About 60 allocations spread over a phase of total ones, the last included.
    static std::vector<size_t> spreadPoints(size_t total) {
        std::vector<size_t> points;
        for (size_t p = 1; p < total; p += total / 60 + 1) points.push_back(p);
        points.push_back(total);
        return points;
    }

    // Sets the value with the pth allocation failing; whether that failure was met.
    static bool setValueFailing(MPlug target, MObject object, size_t p) {
        allocations::failNth(p);
        try {
            target.setValue(object);
        } catch (const std::bad_alloc&) {
            // Met in the host's own code, outside the node.
        }
        const bool failed = allocations::failed();
        allocations::failNth(0);
        return failed;
    }

    static size_t peakOf(const std::function<void()>& f) {
        allocations::resetPeak();
        f();
        return allocations::peakSinceReset();
    }

    SkinnedMesh mesh;
    MObject held;
    std::string nodeName;
    int nodes = 0;
};

// Saving pending data, binding and saving the bound manager hold memory in proportion to the data: four
// times the data, at most about four times the peak (a count taken from the data, or a layer widened to
// every column it ever allocated, would grow with its square).
TEST_F(LayerDataMemory, PeakMemoryGrowsLinearlyWithTheBytes) {
    struct Family {
        const char* what;
        std::function<std::string(unsigned)> segment;
    };
    const Family families[] = {{"many columns", manyColumns}, {"many empty layers", manyEmptyLayers},
                               {"many layers", manyLayers}};
    for (const Family& f : families) {
        SCOPED_TRACE(f.what);
        size_t peaks[2][3];
        size_t bytes[2];
        const unsigned scales[2] = {1, 4};
        for (int i = 0; i < 2; i++) {
            const std::string segment = f.segment(scales[i]);
            bytes[i] = segment.size();
            ASSERT_TRUE(newNode(segment));
            peaks[i][0] = peakOf([&] { EXPECT_EQ(saved().size(), segment.size() + 4); });
            peaks[i][1] = peakOf([&] { EXPECT_NE(node()->getManager(), nullptr); });
            peaks[i][2] = peakOf([&] { saved(); });
            // Saving pending data of the current version needs no parse at all.
            EXPECT_LE(peaks[i][0], 2 * bytes[i] + 65536) << "save of pending data";
        }
        const char* phases[3] = {"save while pending", "binding", "save when bound"};
        for (int p = 0; p < 3; p++) {
            EXPECT_LE(peaks[1][p], 5 * peaks[0][p] + 65536)
                << phases[p] << ": " << peaks[0][p] << " bytes for " << bytes[0] << ", " << peaks[1][p]
                << " for " << bytes[1];
        }
    }
}

// Old versions are re-encoded on save through a manager that holds the layers as stored.
TEST_F(LayerDataMemory, ReencodingOldDataHoldsOnlyTheStoredLayers) {
    std::string segment = manyLayers(4);
    // The same layers in version 6: no blend-weight list fields.
    Bytes old;
    old.u32(601);
    old.layer(6, "tall", true, 1.0, {}, {}, 8000, {{0, std::vector<double>(8000, 0.25)}}).u32(0);
    for (unsigned i = 0; i < 600; i++)
        old.layer(6, "short", true, 0.5, {}, {}, 1, {{4 * i + 1, {0.1}}, {4 * i + 2, {0.1}}}).u32(0);
    old.settings(6, {}, 0, 0.0);
    SkinLayerData value;
    std::istringstream in(Bytes().u32(6).data + old.data);
    ASSERT_TRUE(value.readBinary(in, static_cast<unsigned>(old.data.size() + 4)));
    std::ostringstream out;
    const size_t peak = peakOf([&] { EXPECT_TRUE(value.writeBinary(out)); });
    EXPECT_LE(peak, 8 * old.data.size() + 600 * 4096) << "an unbound load must not fit rows the data never stored";
    EXPECT_GT(out.str().size(), old.data.size()) << "written in the current version";
}

// More layers than the commands build can only be damage: the first LAYER_DATA_MAX_LAYERS are kept, with
// the damage message, and binding loads them.
TEST_F(LayerDataMemory, MoreLayersThanTheCommandsBuildAreDamage) {
    Bytes b;
    Bytes kept;
    const unsigned count = LAYER_DATA_MAX_LAYERS + 1;
    b.u32(count);
    kept.u32(LAYER_DATA_MAX_LAYERS);
    for (unsigned i = 0; i < count; i++) {
        b.layer(7, "e", true, 1.0, {}, {}, 0, {}).u32(0);
        if (i < LAYER_DATA_MAX_LAYERS) kept.layer(7, "e", true, 1.0, {}, {}, 0, {}).u32(0);
    }
    const std::string segment = b.settings(7, {}, 0, 0.0).data;
    standin::testing::clearMessages();
    ASSERT_TRUE(newNode(segment));
    size_t damaged = 0;
    for (const auto& m : standin::testing::messages())
        damaged += m.text == "// Error: Quillmarrow: layer data is damaged; only part of it was loaded //";
    EXPECT_EQ(damaged, 1u);
    // Not loaded yet, the damaged data is saved as it came; what was read of it is the first layers.
    EXPECT_EQ(saved(), Bytes().u32(7).data + segment);
    std::ostringstream read;
    EXPECT_TRUE(value()->writeBinaryDataSegment(read));
    EXPECT_EQ(read.str(), kept.settings(7, {}, 0, 0.0).data);
    SkinLayerManager* m = node()->getManager();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rootLayer->children.size(), LAYER_DATA_MAX_LAYERS);
}

// Whichever allocation of a binding fails, the manager ends up either with every stored layer or unbound
// and empty, with the data still pending: a save then writes the original bytes, and the skinCluster
// keeps its weights. The next request binds and loads everything.
TEST_F(LayerDataMemory, BindingIsAllOrNothingWhicheverAllocationFails) {
    const std::string segment = threeLayers();
    const std::string original = Bytes().u32(7).data + segment;
    ASSERT_TRUE(newNode(segment));
    const WeightRows before = testsupport::allSkinWeights(mesh);
    const size_t start = allocations::count();
    ASSERT_NE(node()->getManager(), nullptr);
    const size_t total = allocations::count() - start;
    ASSERT_GT(total, 20u);
    const WeightRows bound = testsupport::allSkinWeights(mesh);
    ASSERT_NE(before, bound);

    std::vector<size_t> points;
    for (size_t p = 1; p <= 16; p++) points.push_back(p);
    for (size_t p = 17; p < total; p += total / 40 + 1) points.push_back(p);
    points.push_back(total);
    int failures = 0;
    for (size_t p : points) {
        SCOPED_TRACE("allocation " + std::to_string(p) + " of " + std::to_string(total));
        ASSERT_TRUE(testsupport::setSkinWeights(mesh, before));
        ASSERT_TRUE(newNode(segment));
        qvSkinLayerDataNode* dataNode = node();
        SkinLayerManager* m = nullptr;
        bool raised = false;
        allocations::failNth(p);
        try {
            m = dataNode->getManager();
        } catch (...) {
            raised = true;
        }
        const bool failed = allocations::failed();
        allocations::failNth(0);
        if (!failed) continue;
        failures++;
        if (!raised && m != nullptr) {
            // The failure was met and handled inside the host: the binding completed.
            EXPECT_EQ(m->rootLayer->children.size(), 2u);
            continue;
        }
        EXPECT_TRUE(raised);
        EXPECT_EQ(node()->getBoundManager(), nullptr);
        EXPECT_TRUE(value()->isPending());
        if (value()->getValue()) {
            EXPECT_FALSE(value()->getValue()->hasSkinCluster());
            EXPECT_TRUE(value()->getValue()->rootLayer->children.empty());
        }
        EXPECT_EQ(saved(), original);
        EXPECT_EQ(testsupport::allSkinWeights(mesh), before) << "nothing of the broken load was written";

        m = node()->getManager();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->rootLayer->children.size(), 2u);
        EXPECT_EQ(m->rootLayer->children[1]->children.size(), 1u);
        EXPECT_EQ(testsupport::allSkinWeights(mesh), bound);
        EXPECT_EQ(saved(), original);
    }
    EXPECT_GT(failures, 20);
}

// A writer whose allocation fails returns the failure with one error line; nothing escapes.
TEST_F(LayerDataMemory, WritersTurnAFailedAllocationIntoAStatus) {
    ASSERT_TRUE(newNode(threeLayers()));
    ASSERT_NE(node()->getManager(), nullptr);
    int raisedInside = 0;
    for (size_t p : {1u, 2u, 3u, 5u, 8u, 13u, 20u, 40u}) {
        SCOPED_TRACE("allocation " + std::to_string(p));
        standin::testing::clearMessages();
        std::ostringstream out;
        SkinLayerData* data = value();
        MStatus status;
        allocations::failNth(p);
        try {
            status = data->writeASCII(out);
        } catch (...) {
            allocations::failNth(0);
            ADD_FAILURE() << "an error escaped the writer";
        }
        const bool failed = allocations::failed();
        allocations::failNth(0);
        if (!failed) continue;
        // Raised by the writer's own code, or met inside a stream, which then breaks: a failure either way.
        EXPECT_FALSE(status);
        std::vector<std::string> errors;
        for (const auto& message : standin::testing::messages())
            if (message.kind == standin::testing::MessageKind::error) errors.push_back(message.text);
        if (status.statusCode() == MStatus::kInsufficientMemory) {
            raisedInside++;
            EXPECT_EQ(errors, std::vector<std::string>{"// Error: qvSkinLayerDataStorage: not enough memory //"});
        } else {
            EXPECT_TRUE(errors.empty());
        }
    }
    EXPECT_GT(raisedInside, 0);
}

}  // namespace

namespace {

std::vector<std::string> rootNames(const SkinLayerManager& m) {
    std::vector<std::string> names;
    for (const SkinLayer* layer : m.rootLayer->children) names.push_back(layer->getName().asChar());
    return names;
}

// A value set on a bound node is taken whole or not at all, whichever allocation fails: either the
// manager holds the new value's layers and settings, the skinCluster their mix and a save writes them,
// or all three are as before.
TEST_F(LayerDataMemory, AValueSetOnABoundNodeIsTakenWholeOrNotAtAll) {
    Bytes other;
    other.u32(1).layer(7, "other", true, 1.0, {}, {}, MESH_VERTICES, {{1, std::vector<double>(MESH_VERTICES, 1.0)}});
    other.u32(0).settings(7, {}, 1, 0.0);
    const std::string stored = Bytes().u32(7).data + other.data;
    auto newValue = [&]() {
        MFnPluginData data;
        MObject object = data.create(SkinLayerData::id);
        std::istringstream in(stored);
        EXPECT_TRUE(static_cast<SkinLayerData*>(MFnPluginData(object).data())->readBinary(
            in, static_cast<unsigned>(stored.size())));
        return object;
    };
    auto plug = [&]() { return MPlug(testsupport::nodeNamed(nodeName), qvSkinLayerDataNode::attrData); };
    ASSERT_TRUE(newNode(threeLayers()));
    SkinLayerManager* m = node()->getManager();
    ASSERT_NE(m, nullptr);
    const std::vector<std::string> names = rootNames(*m);
    const WeightRows before = testsupport::allSkinWeights(mesh);
    const std::string savedBefore = saved();
    MObject first = newValue();
    const size_t start = allocations::count();
    ASSERT_TRUE(plug().setValue(first));
    const size_t total = allocations::count() - start;
    ASSERT_EQ(rootNames(*m), std::vector<std::string>{"other"});
    const WeightRows after = testsupport::allSkinWeights(mesh);
    const std::string savedAfter = saved();
    ASSERT_NE(before, after);

    int failures = 0;
    for (size_t p : spreadPoints(total)) {
        SCOPED_TRACE("allocation " + std::to_string(p) + " of " + std::to_string(total));
        ASSERT_TRUE(testsupport::setSkinWeights(mesh, before));
        ASSERT_TRUE(newNode(threeLayers()));
        m = node()->getManager();
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(testsupport::allSkinWeights(mesh), before);
        MObject object = newValue();
        MPlug target = plug();
        standin::testing::clearMessages();
        if (!setValueFailing(target, object, p)) continue;
        failures++;
        // Without asking for the manager, which would take a value left behind.
        const std::string savedNow = saved();
        if (rootNames(*m) == std::vector<std::string>{"other"}) {
            EXPECT_EQ(m->getInfluenceLimitPerVert(), 1u);
            EXPECT_EQ(savedNow, savedAfter);
            // A write the failure broke off leaves the skinCluster stale, which the rigger is told; the next
            // flattening writes it.
            bool stale = false;
            for (const auto& message : standin::testing::messages())
                stale = stale || message.text.find("the skinCluster was not updated") != std::string::npos;
            EXPECT_TRUE(stale || testsupport::allSkinWeights(mesh) == after);
        } else {
            EXPECT_EQ(rootNames(*m), names);
            EXPECT_EQ(m->getInfluenceLimitPerVert(), 2u);
            EXPECT_TRUE(testsupport::allSkinWeights(mesh) == before);
            EXPECT_EQ(savedNow, savedBefore);
        }
        ASSERT_EQ(node()->getManager(), m);
        EXPECT_EQ(saved(), savedNow);
    }
    EXPECT_GT(failures, 20);
}

// A value displaced before the bind comes back by undo holding the bind's weights and its own pending
// layers; the weights are written before the layers load onto them. Whichever allocation of the taking
// fails, the empty stack it replaces keeps the skinCluster's weights as they were just before.
TEST_F(LayerDataMemory, AValueGivenBackWithHeldWeightsIsTakenWholeOrNotAtAll) {
    const WeightRows bound(MESH_VERTICES, {1.0, 0.0, 0.0});
    const WeightRows changed(MESH_VERTICES, {0.25, 0.75, 0.0});
    // The node holds three layers pending, then an empty stack; the bind loads the empty one, and the
    // skinCluster's weights change while the stack is empty.
    auto setUpNode = [&](MObject& displaced) -> ::testing::AssertionResult {
        if (!testsupport::setSkinWeights(mesh, bound)) return ::testing::AssertionFailure() << "weights";
        ::testing::AssertionResult made = newNode(threeLayers());
        if (!made) return made;
        value();
        displaced = held;
        if (!run("setAttr " + nodeName + ".ld -type \"qvSkinLayerDataStorage\" " + asciiForm(std::string(20, '\0')) +
                 ";"))
            return ::testing::AssertionFailure() << "empty value refused";
        SkinLayerManager* m = node()->getManager();
        if (m == nullptr || !m->rootLayer->children.empty()) return ::testing::AssertionFailure() << "not bound empty";
        if (!testsupport::setSkinWeights(mesh, changed)) return ::testing::AssertionFailure() << "weights";
        return ::testing::AssertionSuccess();
    };
    auto plug = [&]() { return MPlug(testsupport::nodeNamed(nodeName), qvSkinLayerDataNode::attrData); };
    MObject displaced;
    ASSERT_TRUE(setUpNode(displaced));
    const size_t start = allocations::count();
    ASSERT_TRUE(plug().setValue(displaced));
    const size_t total = allocations::count() - start;
    SkinLayerManager* m = node()->getManager();
    ASSERT_NE(m, nullptr);
    const std::vector<std::string> names = rootNames(*m);
    ASSERT_FALSE(names.empty());

    int failures = 0;
    for (size_t p : spreadPoints(total)) {
        SCOPED_TRACE("allocation " + std::to_string(p) + " of " + std::to_string(total));
        MObject object;
        ASSERT_TRUE(setUpNode(object));
        m = node()->getManager();
        MPlug target = plug();
        standin::testing::clearMessages();
        if (!setValueFailing(target, object, p)) continue;
        failures++;
        if (rootNames(*m) == names) continue;
        EXPECT_TRUE(m->rootLayer->children.empty());
        bool stale = false;
        for (const auto& message : standin::testing::messages())
            stale = stale || message.text.find("the skinCluster was not updated") != std::string::npos;
        EXPECT_TRUE(stale || testsupport::allSkinWeights(mesh) == changed);
    }
    EXPECT_GT(failures, 20);
}

}  // namespace
