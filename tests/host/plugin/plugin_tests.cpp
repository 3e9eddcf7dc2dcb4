// Loading and unloading the real quillmarrow.so in the stand-in host: what it registers and in which
// order, and the load and unload edge cases, shown with the host's failure injection and call log.
#include "pluginPath.h"

#include <maya/MGlobal.h>
#include <maya/MObject.h>
#include <maya/MStringArray.h>
#include <maya/MStatus.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Lines;
using standin::testing::registrationLog;

using testsupport::pluginPath;

MStatus run(const std::string& script) { return standin::runScript(script.c_str()); }
MStatus load() { return run("loadPlugin \"" + pluginPath() + "\";"); }
MStatus unload() { return run("unloadPlugin \"quillmarrow\";"); }

std::vector<std::string> messagesOf(standin::testing::MessageKind kind) {
    std::vector<std::string> out;
    for (const auto& m : standin::testing::messages())
        if (m.kind == kind) out.push_back(m.text);
    return out;
}

bool nodeTypeExists() { return run("createNode qvSkinLayerData -n \"probe\"; delete probe;"); }

// The paint-tool switch as the command answers it (-1 when the query fails).
int switchValue() {
    int value = -1;
    return MGlobal::executeCommand("QuillmarrowPaintToolCmd -q -rrw", value) ? value : -1;
}

// On a fresh 1 x 1 plane bound to one joint, with one layer whose column 0 starts at 0.25: the column
// after a flood with the current paint mode and intensity. Leaves an empty scene, so that the plug-in can
// be unloaded.
Lines floodedColumn() {
    Lines column;
    if (!run("file -f -new; polyPlane -w 1 -h 1 -sx 1 -sy 1 -n plane; select -cl; joint -n bone; "
             "skinCluster bone plane; select plane; qvSkinLayer -lda; qvSkinLayer -add -n base; "
             "qvSkinLayer -w \"0.25,0.25,0.25,0.25\" -pt 0; qvSkinLayer -pt 0; qvSkinLayer -pf;"))
        return {"scene failed"};
    MStringArray values;
    MGlobal::executeCommand("qvSkinLayer -q -w -pt 0", values);
    for (unsigned i = 0; i < values.length(); i++) column.push_back(values[i].asChar());
    run("file -f -new;");
    return column;
}

Lines join(Lines a, const Lines& b);

// The commands and the context command in their registration order (the registration table's first
// rows); the log lines below are made from it.
const Lines COMMANDS = {"qvSkinRelax",
                        "qvAssignWeights",
                        "qvSkinLayer",
                        "qvLayerPaintCtxSetValue",
                        "qvLayerPaintCtxGetValue",
                        "qvLayerPaintCtxInitialize",
                        "qvLayerPaintCtxFinalize",
                        "QuillmarrowPaintToolCmd",
                        "QuillmarrowPaintContext"};
const std::string CONTEXT_COMMAND = "QuillmarrowPaintContext";

// One line per command, "<prefix>Command <name><suffix>" ("ContextCommand" for the context command), in
// registration order or (reversed) unload order.
Lines commandLines(const std::string& prefix, const std::string& suffix, bool reversed) {
    Lines out;
    for (const std::string& name : COMMANDS)
        out.push_back(prefix + (name == CONTEXT_COMMAND ? "ContextCommand " : "Command ") + name + suffix);
    if (reversed) std::reverse(out.begin(), out.end());
    return out;
}

const Lines REGISTERED_COMMANDS = commandLines("register", " ok", false);
const Lines DEREGISTERED_COMMANDS = commandLines("deregister", " ok", true);
const Lines CLEANED_COMMANDS = commandLines("host-cleanup deregister", "", true);

Lines withoutLast(Lines lines) {
    lines.pop_back();
    return lines;
}

Lines withoutFirst(Lines lines) {
    lines.erase(lines.begin());
    return lines;
}

const Lines FULL_LOAD = join(join({"MThreadPool::init"}, REGISTERED_COMMANDS),
                             {"registerData qvSkinLayerDataStorage 0x115a81 ok", "registerNode qvSkinLayerDisplay 0x115a80 ok",
                              "registerNode qvSkinLayerData 0x115a82 ok"});
const Lines FULL_UNLOAD = join(join({"deregisterNode 0x115a82 ok", "deregisterNode 0x115a80 ok", "deregisterData 0x115a81 ok"},
                                    DEREGISTERED_COMMANDS),
                               {"MThreadPool::release"});

Lines join(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::testing::reset();
        standin::testing::clearRegistrationLog();
        standin::testing::clearMessages();
        poolReferences = standin::testing::threadPoolRefCount();
    }
    void TearDown() override {
        standin::testing::clearFailures();
        unload();
    }
    int poolReferences = 0;
};

TEST_F(PluginTest, LoadsAndUnloadsInOrder) {
    ASSERT_TRUE(load());
    EXPECT_EQ(registrationLog(), FULL_LOAD);
    EXPECT_EQ(standin::testing::threadPoolRefCount(), poolReferences + 1);
    EXPECT_TRUE(nodeTypeExists());

    ASSERT_TRUE(unload());
    EXPECT_EQ(registrationLog(), join(FULL_LOAD, FULL_UNLOAD));
    EXPECT_EQ(standin::testing::threadPoolRefCount(), poolReferences);
    EXPECT_TRUE(messagesOf(standin::testing::MessageKind::warning).empty()) << "nothing left for the host";
    EXPECT_FALSE(nodeTypeExists());

    // A second load after a complete unload starts from an empty stack.
    standin::testing::clearRegistrationLog();
    ASSERT_TRUE(load());
    ASSERT_TRUE(unload());
    EXPECT_EQ(registrationLog(), join(FULL_LOAD, FULL_UNLOAD));
}

// Refusals through the host's loader: the load fails with the refusal's status, nothing after the
// refused step is tried, and the host removes what the plug-in left registered.
TEST_F(PluginTest, ARefusedStepEndsTheLoad) {
    struct Case {
        const char* fn;
        unsigned nth;
        MStatus::MStatusCode code;
        const char* message;
        Lines log;
    };
    const Case cases[] = {
        {"MThreadPool::init", 1, MStatus::kFailure, "failed to init thread pool", {"MThreadPool::init failed (injected)"}},
        // The third command refused: the first two stay registered until the host removes them.
        {"MFnPlugin::registerCommand",
         3,
         MStatus::kFailure,
         "failed to register qvSkinLayer",
         {"MThreadPool::init", "registerCommand qvSkinRelax ok", "registerCommand qvAssignWeights ok",
          "registerCommand qvSkinLayer failed (injected)", "host-cleanup deregisterCommand qvAssignWeights",
          "host-cleanup deregisterCommand qvSkinRelax"}},
        {"MFnPlugin::registerContextCommand",
         1,
         MStatus::kFailure,
         "failed to register paint context",
         join(join(join({"MThreadPool::init"}, withoutLast(REGISTERED_COMMANDS)),
                   {"registerContextCommand QuillmarrowPaintContext failed (injected)"}),
              withoutFirst(CLEANED_COMMANDS))},
        {"MFnPlugin::registerData",
         1,
         MStatus::kInvalidParameter,
         "failed to register skin layer data type",
         join(join(join({"MThreadPool::init"}, REGISTERED_COMMANDS), {"registerData qvSkinLayerDataStorage 0x115a81 failed (injected)"}),
              CLEANED_COMMANDS)},
        {"MFnPlugin::registerNode",
         1,
         MStatus::kFailure,
         "failed to register layer color display node",
         join(join(join({"MThreadPool::init"}, REGISTERED_COMMANDS),
                   {"registerData qvSkinLayerDataStorage 0x115a81 ok", "registerNode qvSkinLayerDisplay 0x115a80 failed (injected)",
                    "host-cleanup deregisterData qvSkinLayerDataStorage"}),
              CLEANED_COMMANDS)},
        {"MFnPlugin::registerNode",
         2,
         MStatus::kFailure,
         "failed to register layer data node",
         join(join(join({"MThreadPool::init"}, REGISTERED_COMMANDS),
                   {"registerData qvSkinLayerDataStorage 0x115a81 ok", "registerNode qvSkinLayerDisplay 0x115a80 ok",
                    "registerNode qvSkinLayerData 0x115a82 failed (injected)", "host-cleanup deregisterNode qvSkinLayerDisplay",
                    "host-cleanup deregisterData qvSkinLayerDataStorage"}),
              CLEANED_COMMANDS)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fn) + " #" + std::to_string(c.nth));
        standin::testing::clearRegistrationLog();
        standin::testing::clearMessages();
        standin::testing::failCall(c.fn, c.nth, c.code);
        EXPECT_FALSE(load());
        // A refusal after the pool's init gives the pool reference back before the host cleans up.
        Lines expected = c.log;
        if (std::string(c.fn) != "MThreadPool::init") {
            const auto refused = std::find_if(expected.begin(), expected.end(), [](const std::string& line) {
                return line.find("failed (injected)") != std::string::npos;
            });
            expected.insert(refused + 1, "MThreadPool::release");
        }
        EXPECT_EQ(registrationLog(), expected);
        const std::string codeText = c.code == MStatus::kFailure ? "Failure" : "Invalid parameter";
        EXPECT_EQ(messagesOf(standin::testing::MessageKind::error),
                  (Lines{"// Error: quillmarrow: " + std::string(c.message) + " //",
                         "// Error: loadPlugin: initializePlugin failed for \"quillmarrow\": " + codeText + " //"}));
        EXPECT_FALSE(nodeTypeExists());
        EXPECT_EQ(standin::testing::threadPoolRefCount(), poolReferences) << "the failed load keeps no pool reference";
        standin::testing::clearFailures();
        // And it loads again.
        ASSERT_TRUE(load());
        ASSERT_TRUE(unload());
    }
}

// The data node's attribute set-up fails inside the host's registerNode: it returns the failure instead
// of raising through the host, the host refuses the node, and the load reports it. The display node's
// set-up prints the API error report and returns the status. The display node adds 9 attributes first.
TEST_F(PluginTest, ANodeWhoseAttributesCannotBeAddedIsRefused) {
    standin::testing::resetCounters();
    standin::testing::failCall("MPxNode::addAttribute", 11);
    EXPECT_FALSE(load());
    EXPECT_EQ(standin::testing::counter("uncaughtException"), 0);
    EXPECT_EQ(messagesOf(standin::testing::MessageKind::error).at(0),
              "// Error: qvSkinLayerData: problem adding skin cluster attribute to node //");
    EXPECT_EQ(registrationLog().at(COMMANDS.size() + 3), "registerNode qvSkinLayerData 0x115a82 failed");

    standin::testing::clearFailures();
    standin::testing::clearRegistrationLog();
    standin::testing::failCall("MFnNumericAttribute::createColor", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(load());
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(stderrText.find("API error detected in "), std::string::npos) << stderrText;
    EXPECT_EQ(standin::testing::counter("uncaughtException"), 0);
    EXPECT_EQ(registrationLog().at(COMMANDS.size() + 2), "registerNode qvSkinLayerDisplay 0x115a80 failed");
}

// A refused deregistration stops the unload there: the element stays registered, the ones below it
// too, the pool is kept, and a later unload finishes the work.
TEST_F(PluginTest, ARefusedDeregistrationLeavesTheRestForTheNextUnload) {
    ASSERT_TRUE(load());
    standin::testing::clearRegistrationLog();
    standin::testing::failCall("MFnPlugin::deregisterData", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(unload());
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(stderrText.find("error deregistering command: Failure"), std::string::npos) << stderrText;
    EXPECT_EQ(registrationLog(), (Lines{"deregisterNode 0x115a82 ok", "deregisterNode 0x115a80 ok",
                                        "deregisterData 0x115a81 failed (injected)"}));
    EXPECT_EQ(standin::testing::threadPoolRefCount(), poolReferences + 1);

    standin::testing::clearRegistrationLog();
    ASSERT_TRUE(unload());
    EXPECT_EQ(registrationLog(), join(join({"deregisterData 0x115a81 ok"}, DEREGISTERED_COMMANDS), {"MThreadPool::release"}));
    EXPECT_EQ(standin::testing::threadPoolRefCount(), poolReferences);
}

// Calling the entry points directly (no host cleanup): an unload after a partial load deregisters
// exactly what the load pushed. The failed load gave its pool reference back at once, so the unload has
// none to release.
TEST_F(PluginTest, AnUnloadAfterAPartialLoadDeregistersWhatWasPushed) {
    void* library = dlopen(pluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    typedef MStatus (*Entry)(MObject);
    Entry initialize = reinterpret_cast<Entry>(dlsym(library, "initializePlugin"));
    Entry uninitialize = reinterpret_cast<Entry>(dlsym(library, "uninitializePlugin"));
    ASSERT_NE(initialize, nullptr);
    ASSERT_NE(uninitialize, nullptr);

    MObject plugin = standin::pluginObject("quillmarrow");
    standin::testing::failCall("MFnPlugin::registerNode", 1, MStatus::kInvalidParameter);
    EXPECT_EQ(initialize(plugin), MStatus::kInvalidParameter);
    EXPECT_EQ(uninitialize(plugin), MStatus::kSuccess);
    EXPECT_EQ(registrationLog(),
              join(join(join({"MThreadPool::init"}, REGISTERED_COMMANDS),
                        {"registerData qvSkinLayerDataStorage 0x115a81 ok",
                         "registerNode qvSkinLayerDisplay 0x115a80 failed (injected)", "MThreadPool::release",
                         "deregisterData 0x115a81 ok"}),
                   DEREGISTERED_COMMANDS));
    EXPECT_EQ(standin::testing::threadPoolRefCount(), poolReferences);
    EXPECT_EQ(standin::testing::counter("threadPoolMisuse"), 0);
    dlclose(library);
}

// A host may keep the library mapped from an unload to the next load (here the test's own handle keeps
// it): the process-wide paint settings start from their load values again.
TEST_F(PluginTest, EveryLoadStartsFromThePaintSettingsAtLoad) {
    void* library = dlopen(pluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(load());
        EXPECT_EQ(switchValue(), 0) << "off at load";
        EXPECT_EQ(floodedColumn(), Lines(4, "1")) << "replace at intensity 1 at load";
        ASSERT_TRUE(run("QuillmarrowPaintToolCmd -rrw true; qvSkinLayer -po 2 -pi 0.25 -pmi true;"));
        EXPECT_EQ(switchValue(), 1);
        EXPECT_EQ(floodedColumn(), Lines(4, "0.5")) << "add at 0.25";
        ASSERT_TRUE(unload());
    }
    dlclose(library);
}

}  // namespace
