// Every test starts on a fresh host scene; the commands are registered once, on first use.

#include "commandSupport.h"

#include "host/qvAssignWeightsCmd.h"
#include "host/qvSkinRelaxCmd.h"

#include <maya/MFnPlugin.h>
#include <maya/MThreadPool.h>

namespace commandtest {

namespace {

// Set only after the linked plug-in loads. It stops later tests from loading it again and tells
// the program-end handler whether there is anything to unload.
bool loaded = false;

// The thread pool starts first. Each registration runs only while the status is still success, so
// the first failure is returned and the later steps are skipped.
MStatus registerCommands(MObject obj) {
    MFnPlugin plugin(obj, "tests", "1.0");
    MStatus status = MThreadPool::init();
    if (status)
        status = plugin.registerCommand(qvAssignWeightsCmd::COMMAND_NAME, qvAssignWeightsCmd::creator,
                                        qvAssignWeightsCmd::syntaxCreator);
    if (status) status = plugin.registerCommand(qvSkinRelax::COMMAND_NAME, qvSkinRelax::creator, qvSkinRelax::syntaxCreator);
    return status;
}

// Removes the commands in the reverse order of registration, then releases the pool. The
// deregistration results are ignored and success is always reported.
MStatus deregisterCommands(MObject obj) {
    MFnPlugin plugin(obj);
    plugin.deregisterCommand(qvSkinRelax::COMMAND_NAME);
    plugin.deregisterCommand(qvAssignWeightsCmd::COMMAND_NAME);
    MThreadPool::release();
    return MStatus::kSuccess;
}

class ResetHost : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { standin::testing::reset(); }
    // Drops any call failures a test left armed, so they cannot fire in the next test.
    void OnTestEnd(const ::testing::TestInfo&) override { standin::testing::clearFailures(); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        if (loaded) run("file -f -new; unloadPlugin \"quillmarrowCommandTests\";");
    }
};

// The constructor of this static object runs before any test. It adds the listener, and gtest
// takes ownership of it.
struct Register {
    Register() { ::testing::UnitTest::GetInstance()->listeners().Append(new ResetHost); }
} registerListener;

}  // namespace

void ensureCommands() {
    if (!loaded) {
        // On failure the assertion returns before loaded is set, so the next test tries the load
        // again.
        ASSERT_TRUE(standin::loadLinkedPlugin("quillmarrowCommandTests", registerCommands, deregisterCommands));
        loaded = true;
    }
}

}  // namespace commandtest
