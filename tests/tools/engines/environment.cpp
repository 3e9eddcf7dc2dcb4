// Every test starts on a fresh host scene; the layer nodes are loaded once, on first use.

#include "engineSupport.h"
#include "layers/SkinLayerData.h"
#include "layers/qvSkinLayerDataNode.h"

#include <maya/MFnPlugin.h>
#include <maya/MThreadPool.h>

namespace enginetest {

namespace {

MStatus linkedInit(MObject obj) {
    MFnPlugin plugin(obj, "tests", "1.0");
    MStatus status = MThreadPool::init();
    if (status) status = plugin.registerData(SkinLayerData::typeName, SkinLayerData::id, SkinLayerData::creator);
    if (status)
        status = plugin.registerNode(qvSkinLayerDataNode::NODENAME, qvSkinLayerDataNode::NODEID,
                                     qvSkinLayerDataNode::creator, qvSkinLayerDataNode::initialize);
    return status;
}

MStatus linkedUninit(MObject obj) {
    MFnPlugin plugin(obj);
    plugin.deregisterNode(qvSkinLayerDataNode::NODEID);
    plugin.deregisterData(SkinLayerData::id);
    MThreadPool::release();
    return MStatus::kSuccess;
}

bool loaded = false;

class ResetHost : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { standin::testing::reset(); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        if (loaded) run("file -f -new; unloadPlugin \"quillmarrowEngineTests\";");
    }
};

struct Register {
    Register() { ::testing::UnitTest::GetInstance()->listeners().Append(new ResetHost); }
} registerListener;

}  // namespace

void ensureLayerNodes() {
    if (!loaded) {
        ASSERT_TRUE(standin::loadLinkedPlugin("quillmarrowEngineTests", linkedInit, linkedUninit));
        loaded = true;
    }
}

}  // namespace enginetest
