/*
 * Implements the ToolTest fixture: SetUp loads the paint test plug-in once per process, then gives
 * each test a reset host, an empty plug-in call record and no messages. The helpers run scripts or
 * single commands and turn their results into plain strings, doubles or string lists. A failed
 * command becomes "<failed>" or NaN, so a comparison fails and shows the value instead of the test
 * stopping. paintContext builds an artUserPaintCtx command on the plug-in's four callbacks and
 * appends the caller's flags.
 */
#include "fixture.h"

#include <maya/MGlobal.h>
#include <maya/MStringArray.h>

#include <cmath>
#include <cstdlib>

namespace tooltest {

void ToolTest::SetUp() {
    // Static, so it outlives each reset: the plug-in is loaded only by the first test to run, and
    // a test that unloads it must load it again itself.
    static bool loaded = false;
    const char* dir = std::getenv("QV_BUILD_DIR");
    // GTEST_SKIP only returns from this function, which is why subclasses check IsSkipped before
    // their own setup.
    if (!dir) GTEST_SKIP() << "QV_BUILD_DIR is not set";
    if (!loaded) {
        ASSERT_TRUE(run("loadPlugin \"" + std::string(dir) + "/qvpainttestplugin.so\";"));
        loaded = true;
    }
    // Order matters: reset the host, then clear the plug-in's record, then drop messages, so any
    // message from these setup commands is gone before the test reads messages.
    standin::testing::reset();
    ASSERT_TRUE(run("qvPaintTestCalls -clear;"));
    standin::testing::clearMessages();
}

void ToolTest::TearDown() { standin::testing::reset(); }

bool ToolTest::run(const std::string& script) const { return standin::runScript(MString(script.c_str())); }

std::string ToolTest::result(const std::string& command) const {
    MString r;
    // "<failed>" cannot be mistaken for a context name or a query answer, so an EXPECT_EQ on it
    // fails visibly.
    return MGlobal::executeCommand(MString(command.c_str()), r) ? std::string(r.asChar()) : "<failed>";
}

double ToolTest::number(const std::string& command) const {
    double r = 0;
    // NaN compares unequal to everything, so EXPECT_EQ on a failed query always fails.
    return MGlobal::executeCommand(MString(command.c_str()), r) ? r : std::nan("");
}

std::vector<std::string> ToolTest::pluginCalls() const {
    MStringArray a;
    std::vector<std::string> out;
    // A failed read gives the one-element list {"<failed>"}, which never equals an expected call
    // list.
    if (!MGlobal::executeCommand("qvPaintTestCalls", a)) return {"<failed>"};
    for (unsigned i = 0; i < a.length(); ++i) out.push_back(a[i].asChar());
    return out;
}

std::vector<std::string> ToolTest::messages(standin::testing::MessageKind kind) const {
    std::vector<std::string> out;
    for (const auto& m : standin::testing::messages())
        if (m.kind == kind) out.push_back(m.text);
    return out;
}

// Flags go last, so a bare word in flags, such as "paint9", ends up as the context name.
std::string ToolTest::paintContext(const std::string& flags) const {
    return result("artUserPaintCtx -ic \"qvPaintTestInit\" -svc \"qvPaintTestSetValue\" -gvc \"qvPaintTestGetValue\" "
                  "-fc \"qvPaintTestFinalize\" " + flags);
}

}  // namespace tooltest
