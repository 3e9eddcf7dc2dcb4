// Every test starts on a fresh host scene; the layer nodes are loaded once, on first use.

#include "engineSupport.h"
#include "layerNodes.h"

namespace enginetest {

namespace {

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
        ASSERT_TRUE(standin::loadLinkedPlugin("quillmarrowEngineTests", testsupport::registerLayerNodes,
                                              testsupport::deregisterLayerNodes));
        loaded = true;
    }
}

}  // namespace enginetest
