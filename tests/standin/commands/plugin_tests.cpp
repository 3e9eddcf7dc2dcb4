// Loading and unloading plug-ins: registration logs, failure injection, cleanup of a failed load,
// leftovers, and the exception boundary around plug-in code.
#include <maya/MDGModifier.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnPlugin.h>
#include <maya/MGlobal.h>
#include <maya/MPlug.h>
#include <maya/MPxContext.h>
#include <maya/MPxContextCommand.h>

#include "fixture.h"

#include <cstdlib>
#include <stdexcept>

namespace {

using cmdtest::CommandTest;
using standin::testing::MessageKind;
using standin::testing::registrationLog;

// Expected registration-log or message lines, compared in order.
typedef std::vector<std::string> Lines;

// Succeeds without doing anything, so running it is a plain existence check.
class Noop : public MPxCommand {
public:
    static void* creator() { return new Noop; }
    MStatus doIt(const MArgList&) override { return MStatus(); }
};

// What the linked plug-in "linked" does at load and unload.
enum class Load { registerThree, throwAfterOne, registerOneNoUnload };
// Read by linkedInit and linkedUninit at each load and unload. SetUp puts both flags back for
// every test.
Load loadMode = Load::registerThree;
bool unloadFails = false;

// Registers lkFirst, lkSecond and lkThird in that order, stopping at the first failure.
// throwAfterOne throws once lkFirst exists, and registerOneNoUnload adds lkLeft, which unloading
// never removes. The vendor and version given here are checked after a load.
MStatus linkedInit(MObject obj) {
    MFnPlugin plugin(obj, "Tests", "2.0");
    MStatus s = plugin.registerCommand("lkFirst", Noop::creator);
    if (!s) return s;
    if (loadMode == Load::throwAfterOne) throw std::runtime_error("load exploded");
    if (loadMode == Load::registerOneNoUnload) return plugin.registerCommand("lkLeft", Noop::creator);
    s = plugin.registerCommand("lkSecond", Noop::creator);
    if (!s) return s;
    return plugin.registerCommand("lkThird", Noop::creator);
}

// Deregisters in reverse order of registration and stops at the first failure. With
// registerOneNoUnload only lkFirst is removed, leaving lkLeft to the host.
MStatus linkedUninit(MObject obj) {
    MFnPlugin plugin(obj);
    if (unloadFails) return MStatus::kFailure;
    if (loadMode == Load::registerOneNoUnload) return plugin.deregisterCommand("lkFirst");
    for (const char* c : {"lkThird", "lkSecond", "lkFirst"}) {
        MStatus s = plugin.deregisterCommand(c);
        if (!s) return s;
    }
    return MStatus();
}

// Any status except kNotFound counts, so a command that exists but fails still reports true.
bool commandExists(const char* name) {
    // An unknown command fails with kNotFound; the no-op succeeds.
    return MGlobal::executeCommand(name) != MStatus::kNotFound;
}

class PluginTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        loadMode = Load::registerThree;
        unloadFails = false;
        standin::testing::clearRegistrationLog();
    }
    // unloadFails is cleared first so that this unload can succeed. Its result is ignored because
    // many tests never loaded the plug-in or already unloaded it.
    void TearDown() override {
        unloadFails = false;
        standin::runScript("unloadPlugin \"linked\";");
        CommandTest::TearDown();
    }
    MStatus load() { return standin::loadLinkedPlugin("linked", linkedInit, linkedUninit); }
};

TEST_F(PluginTest, LoadAndUnloadLogEveryRegistrationInOrder) {
    ASSERT_TRUE(load());
    EXPECT_TRUE(commandExists("lkSecond"));
    ASSERT_TRUE(standin::runScript("unloadPlugin \"linked\";"));
    // Registrations are logged in order, then deregistrations in the reverse order linkedUninit
    // uses.
    EXPECT_EQ(registrationLog(), (Lines{"registerCommand lkFirst ok", "registerCommand lkSecond ok",
                                        "registerCommand lkThird ok", "deregisterCommand lkThird ok",
                                        "deregisterCommand lkSecond ok", "deregisterCommand lkFirst ok"}));
    EXPECT_FALSE(commandExists("lkFirst"));
    // A later load starts from scratch.
    ASSERT_TRUE(load());
    EXPECT_TRUE(commandExists("lkThird"));
}

TEST_F(PluginTest, InjectedFailureCleansUpNewestFirst) {
    // The third registerCommand call fails. The log shows the host deregistering the two earlier
    // registrations, newest first, before load reports kFailure.
    standin::testing::failCall("MFnPlugin::registerCommand", 3);
    EXPECT_EQ(load(), MStatus::kFailure);
    EXPECT_EQ(registrationLog(), (Lines{"registerCommand lkFirst ok", "registerCommand lkSecond ok",
                                        "registerCommand lkThird failed (injected)",
                                        "host-cleanup deregisterCommand lkSecond",
                                        "host-cleanup deregisterCommand lkFirst"}));
    EXPECT_EQ(cmdtest::messagesOf(MessageKind::error),
              Lines{"// Error: loadPlugin: initializePlugin failed for \"linked\": Failure //"});
    EXPECT_FALSE(commandExists("lkFirst"));
    EXPECT_FALSE(commandExists("lkSecond"));
    // Not loaded: nothing to unload, and it loads again.
    EXPECT_FALSE(standin::runScript("unloadPlugin \"linked\";"));
    EXPECT_TRUE(load());
}

TEST_F(PluginTest, InjectedStatusCodeIsReturned) {
    // The injected code comes back unchanged from load. linkedInit stops after its first call, so
    // only one call is counted.
    standin::testing::failCall("MFnPlugin::registerCommand", 1, MStatus::kInvalidParameter);
    EXPECT_EQ(load(), MStatus::kInvalidParameter);
    EXPECT_EQ(standin::testing::callCount("MFnPlugin::registerCommand"), 1u);
}

// The throw happens after lkFirst is registered. It counts one uncaught exception, logs two errors
// in order, and the host removes lkFirst.
TEST_F(PluginTest, ExceptionFromInitializePluginIsCaughtAndCleanedUp) {
    loadMode = Load::throwAfterOne;
    EXPECT_EQ(load(), MStatus::kFailure);
    EXPECT_EQ(standin::testing::counter("uncaughtException"), 1);
    EXPECT_EQ(cmdtest::messagesOf(MessageKind::error),
              (Lines{"// Error: uncaught exception in plug-in: load exploded //",
                     "// Error: loadPlugin: initializePlugin failed for \"linked\": Failure //"}));
    EXPECT_FALSE(commandExists("lkFirst"));
}

TEST_F(PluginTest, RefusesASecondLoad) {
    ASSERT_TRUE(load());
    EXPECT_EQ(load(), MStatus::kFailure);
    EXPECT_EQ(cmdtest::messagesOf(MessageKind::error),
              Lines{"// Error: loadPlugin: plug-in \"linked\" is already loaded //"});
}

// lkLeft survives uninitialize. The host reports one leftover registration, then removes it as the
// last log entry.
TEST_F(PluginTest, LeftoversAreRemovedWithAWarning) {
    loadMode = Load::registerOneNoUnload;
    ASSERT_TRUE(load());
    ASSERT_TRUE(standin::runScript("unloadPlugin \"linked\";"));
    EXPECT_EQ(cmdtest::messagesOf(MessageKind::warning),
              Lines{"// Warning: unloadPlugin: \"linked\" left 1 registration; removed by the host //"});
    EXPECT_EQ(registrationLog().back(), "host-cleanup deregisterCommand lkLeft");
    EXPECT_FALSE(commandExists("lkLeft"));
}

// A failing uninitialize keeps the plug-in loaded: its commands remain and a new load is refused.
// TearDown clears the flag so that the plug-in unloads then.
TEST_F(PluginTest, FailedUnloadStaysLoaded) {
    ASSERT_TRUE(load());
    unloadFails = true;
    EXPECT_FALSE(standin::runScript("unloadPlugin \"linked\";"));
    EXPECT_EQ(cmdtest::messagesOf(MessageKind::error),
              Lines{"// Error: unloadPlugin: uninitializePlugin failed for \"linked\": Failure //"});
    EXPECT_TRUE(commandExists("lkFirst"));
    EXPECT_EQ(load(), MStatus::kFailure) << "still loaded";
}

// Refused names: empty, the built-in "undo", a duplicate, a removal by another plug-in, and a
// second removal. The empty name leaves two spaces in its log line.
TEST_F(PluginTest, RegistrationRefusals) {
    MObject obj = standin::pluginObject("direct");
    MFnPlugin plugin(obj);
    EXPECT_EQ(plugin.registerCommand("", Noop::creator), MStatus::kFailure);
    EXPECT_EQ(plugin.registerCommand("undo", Noop::creator), MStatus::kFailure) << "built-in name";
    ASSERT_TRUE(plugin.registerCommand("dcOne", Noop::creator));
    EXPECT_EQ(plugin.registerCommand("dcOne", Noop::creator), MStatus::kFailure);
    // Another plug-in cannot take it away.
    MObject other = standin::pluginObject("other");
    MFnPlugin otherPlugin(other);
    EXPECT_EQ(otherPlugin.deregisterCommand("dcOne"), MStatus::kFailure);
    EXPECT_TRUE(plugin.deregisterCommand("dcOne"));
    EXPECT_EQ(plugin.deregisterCommand("dcOne"), MStatus::kFailure);
    EXPECT_EQ(registrationLog(), (Lines{"registerCommand  failed", "registerCommand undo failed",
                                        "registerCommand dcOne ok", "registerCommand dcOne failed",
                                        "deregisterCommand dcOne failed", "deregisterCommand dcOne ok",
                                        "deregisterCommand dcOne failed"}));
}

class TestContext : public MPxContext {};
class TestContextCommand : public MPxContextCommand {
public:
    static void* creator() { return new TestContextCommand; }
    MPxContext* makeObj() override { return new TestContext; }
};

// Context commands and plain commands share one set of names, and each kind is removed only
// through its own call.
TEST_F(PluginTest, ContextCommandsShareTheCommandNames) {
    MObject obj = standin::pluginObject("direct");
    MFnPlugin plugin(obj);
    ASSERT_TRUE(plugin.registerCommand("dcTaken", Noop::creator));
    EXPECT_EQ(plugin.registerContextCommand("dcTaken", TestContextCommand::creator), MStatus::kFailure);
    ASSERT_TRUE(plugin.registerContextCommand("dcContext", TestContextCommand::creator));
    EXPECT_EQ(plugin.deregisterCommand("dcContext"), MStatus::kFailure) << "not a plain command";
    EXPECT_TRUE(plugin.deregisterContextCommand("dcContext"));
    EXPECT_TRUE(plugin.deregisterCommand("dcTaken"));
    EXPECT_EQ(registrationLog(), (Lines{"registerCommand dcTaken ok", "registerContextCommand dcTaken failed",
                                        "registerContextCommand dcContext ok", "deregisterCommand dcContext failed",
                                        "deregisterContextCommand dcContext ok", "deregisterCommand dcTaken ok"}));
}

// A null object fails the function set with kInvalidParameter. Later calls on it return the same
// code and register nothing.
TEST_F(PluginTest, FunctionSetOnANonPluginObjectFails) {
    MObject nothing;
    MStatus s;
    MFnPlugin plugin(nothing, "v", "1", "Any", &s);
    EXPECT_EQ(s, MStatus::kInvalidParameter);
    EXPECT_EQ(plugin.registerCommand("npCmd", Noop::creator), MStatus::kInvalidParameter);
    EXPECT_EQ(plugin.name(&s), "");
    EXPECT_EQ(s, MStatus::kInvalidParameter);
    EXPECT_FALSE(commandExists("npCmd"));
}

TEST_F(PluginTest, VendorAndVersionComeFromTheLoad) {
    ASSERT_TRUE(load());
    MObject obj = standin::pluginObject("linked");
    // Reading vendor and version through a default-built function set must show what linkedInit
    // gave.
    MFnPlugin plugin(obj);  // defaults do not overwrite what the load gave
    EXPECT_EQ(plugin.vendor(), "Tests");
    EXPECT_EQ(plugin.version(), "2.0");
    EXPECT_EQ(plugin.name(), "linked");
}

TEST_F(PluginTest, SharedObjectThroughLoadPlugin) {
    // Loads a separately built shared object, so the test is skipped when the build directory is
    // not given.
    const char* dir = std::getenv("QV_BUILD_DIR");
    if (!dir) GTEST_SKIP() << "QV_BUILD_DIR is not set";
    std::string path = std::string(dir) + "/qvtestplugin.so";
    MString name;
    ASSERT_TRUE(MGlobal::executeCommand(("loadPlugin \"" + path + "\"").c_str(), name));
    EXPECT_EQ(name, "qvtestplugin");
    double sum = 0;
    // The command's double result is returned: 1 + 2 + -0.5 = 2.5.
    ASSERT_TRUE(MGlobal::executeCommand("qvTestSum 1 2 -0.5", sum));
    EXPECT_EQ(sum, 2.5);
    ASSERT_TRUE(standin::runScript("unloadPlugin \"qvtestplugin\";"));
    EXPECT_FALSE(commandExists("qvTestSum"));
    // Cleared so that exactly one error, naming the missing file, is counted.
    standin::testing::clearMessages();
    EXPECT_FALSE(standin::runScript(("loadPlugin \"" + std::string(dir) + "/noSuchPlugin.so\";").c_str()));
    auto errors = cmdtest::messagesOf(MessageKind::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("noSuchPlugin.so"), std::string::npos) << errors[0];
}

TEST_F(PluginTest, NodeAndDataTypesOfASharedObject) {
    const char* dir = std::getenv("QV_BUILD_DIR");
    if (!dir) GTEST_SKIP() << "QV_BUILD_DIR is not set";
    ASSERT_TRUE(standin::runScript(("loadPlugin \"" + std::string(dir) + "/qvtestplugin.so\";").c_str()));
    Lines log = registrationLog();
    // Five entries after load; the last two are the data and node types with their ids.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[3], "registerData qvTestData 0x7f101 ok");
    EXPECT_EQ(log[4], "registerNode qvTestNode 0x7f100 ok");
    {
        MDGModifier modifier;
        MStatus s;
        MObject node = modifier.createNode("qvTestNode", &s);
        ASSERT_TRUE(s);
        ASSERT_TRUE(modifier.doIt());
        MFnDependencyNode fn(node);
        // Setting input to 1.5 gives the computed output 3.0.
        ASSERT_TRUE(fn.findPlug("input", true).setValue(1.5));
        double out = 0;
        ASSERT_TRUE(fn.findPlug("output", true).getValue(out));
        EXPECT_EQ(out, 3.0) << "computed by the plug-in";
        standin::testing::clearMessages();
        // While the created node exists, unloading is refused with a count of nodes in use.
        EXPECT_FALSE(standin::runScript("unloadPlugin \"qvtestplugin\";"));
        EXPECT_EQ(cmdtest::messagesOf(MessageKind::error),
                  Lines{"// Error: unloadPlugin: plug-in \"qvtestplugin\" is still in use (1 node) //"});
        // Undoing the modifier removes the node, so the later unload can succeed.
        ASSERT_TRUE(modifier.undoIt());
    }  // the modifier destroys the node it created
    // Cleared so that the unload's entries start at index 0; the node type is deregistered before
    // the data type.
    standin::testing::clearRegistrationLog();
    ASSERT_TRUE(standin::runScript("unloadPlugin \"qvtestplugin\";"));
    log = registrationLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "deregisterNode 0x7f100 ok");
    EXPECT_EQ(log[1], "deregisterData 0x7f101 ok");
}

// ---- the exception boundary around command code

class Thrower : public MPxCommand {
public:
    static int where;  // 0 doIt, 1 isUndoable, 2 undoIt, 3 non-standard in doIt
    static void* creator() { return new Thrower; }
    // Throws from the creator, so no command object is ever made.
    static void* failingCreator() { throw std::bad_alloc(); }
    static MSyntax throwingSyntax() { throw std::logic_error("syntax exploded"); }
    MStatus doIt(const MArgList&) override {
        if (where == 0) throw std::out_of_range("index 7");
        // Throws a string literal, not a std::exception, which the host reports as "non-standard
        // exception".
        if (where == 3) throw "text";
        return MStatus();
    }
    bool isUndoable() const override {
        if (where == 1) throw std::runtime_error("asked too late");
        return true;
    }
    MStatus undoIt() override {
        if (where == 2) throw std::runtime_error("undo exploded");
        return MStatus();
    }
};
int Thrower::where = 0;

TEST_F(PluginTest, ExceptionsFromCommandCodeFailTheCallAndAreCounted) {
    MObject obj = standin::pluginObject("throwing");
    MFnPlugin plugin(obj);
    ASSERT_TRUE(plugin.registerCommand("thCmd", Thrower::creator));
    ASSERT_TRUE(plugin.registerCommand("thCreator", Thrower::failingCreator));
    // The syntax function runs during registration, and its throw both fails the registration and
    // counts one uncaught exception.
    EXPECT_EQ(plugin.registerCommand("thSyntax", Thrower::creator, Thrower::throwingSyntax), MStatus::kFailure);
    const struct {
        int where;
        const char* script;
        const char* message;
    } rows[] = {
        {0, "thCmd;", "index 7"},
        {1, "thCmd;", "asked too late"},
        {2, "thCmd; undo;", "undo exploded"},
        {3, "thCmd;", "non-standard exception"},
        {0, "thCreator;", "std::bad_alloc"},
    };
    long expected = 1;  // the syntax creator's
    for (const auto& r : rows) {
        SCOPED_TRACE(r.script);
        Thrower::where = r.where;
        standin::testing::clearMessages();
        MStatus s = standin::runScript(r.script);
        // Every row throws exactly once, so the counter grows by one per row.
        ++expected;
        EXPECT_EQ(standin::testing::counter("uncaughtException"), expected);
        auto errors = cmdtest::messagesOf(MessageKind::error);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0], std::string("// Error: uncaught exception in plug-in: ") + r.message + " //");
        // A throwing isUndoable only keeps the command out of the queue.
        if (r.where == 1) {
            EXPECT_TRUE(s);
            EXPECT_EQ(standin::testing::undoQueueLength(), 0u);
        } else {
            EXPECT_EQ(s, MStatus::kFailure);
        }
    }
    // These names belong to the "throwing" plug-in object and are registered outside
    // registerTestCommand, so they are removed here.
    plugin.deregisterCommand("thCmd");
    plugin.deregisterCommand("thCreator");
}

}  // namespace
