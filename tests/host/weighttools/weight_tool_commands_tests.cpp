// qvSkinRelax and qvAssignWeights through the host's command engine with the real quillmarrow.so: every
// refusal, failure and cancelled run returns its status with the weights and the undo queue as they were.
#include "host/qvAssignWeightsCmd.h"
#include "host/qvSkinRelaxCmd.h"
#include "pluginPath.h"

#include <maya/MArgDatabase.h>
#include <maya/MArgList.h>
#include <maya/MDoubleArray.h>
#include <maya/MGlobal.h>
#include <maya/MStatus.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::pluginPath;

// Every script goes through the host's script runner, and the MStatus it returns is what the cases
// compare against their expected codes.
MStatus run(const std::string& script) { return standin::runScript(script.c_str()); }

// Reads the weights of all four vertices as one flat list, so a whole-skin snapshot can be
// compared exactly with EXPECT_EQ before and after a command.
std::vector<double> weights() {
    MDoubleArray values;
    EXPECT_TRUE(MGlobal::executeCommand("skinPercent -q -v skin plane.vtx[0:3]", values));
    return std::vector<double>(&values[0], &values[0] + values.length());
}

// Keeps only error-kind messages, in the order they were posted, so shown[0] is the first error of
// a run.
std::vector<std::string> errors() {
    std::vector<std::string> out;
    for (const auto& m : standin::testing::messages())
        if (m.kind == standin::testing::MessageKind::error) out.push_back(m.text);
    return out;
}

// A 1 x 1 plane bound to three joints, vertex 0 at (1, 0, 0), the others at (0.5, 0.3, 0.2); the plane is
// selected.
const char* const SCENE =
    "polyPlane -w 1 -h 1 -sx 1 -sy 1 -n plane; select -cl;"
    "joint -p 0 0 0 -n j0; joint -p 1 0 0 -n j1; joint -p 2 0 0 -n j2; select -cl;"
    "skinCluster -n skin j0 plane;"
    "setAttr \"skin.wl[0].w[0:2]\" 1 0 0; setAttr \"skin.wl[1].w[0:2]\" 0.5 0.3 0.2;"
    "setAttr \"skin.wl[2].w[0:2]\" 0.5 0.3 0.2; setAttr \"skin.wl[3].w[0:2]\" 0.5 0.3 0.2;"
    "select plane;";

// Each test starts from a reset host with the plugin loaded and the scene built; an ASSERT failing
// in SetUp stops that test before its body.
class WeightToolCommands : public ::testing::Test {
protected:
    void SetUp() override {
        standin::testing::reset();
        ASSERT_TRUE(run("loadPlugin \"" + pluginPath() + "\";"));
        ASSERT_TRUE(run(SCENE));
    }
    // Injected call failures and the frozen processor clock are undone before the reset, so
    // neither carries into the next test; the plugin is unloaded last.
    void TearDown() override {
        standin::testing::clearFailures();
        standin::testing::realProcessorClock();
        standin::testing::reset();
        run("unloadPlugin \"quillmarrow\";");
    }
};

TEST_F(WeightToolCommands, RefusalsFailuresAndCancelsChangeNothing) {
    // Each case is one command with the status it must return and the first error it must show,
    // plus an optional hook that changes the scene or arms a failure just before the run.
    struct Case {
        const char* command;
        MStatus::MStatusCode code;
        const char* error;  // the guard's line, or "" when the command shows none itself
        // The hook runs after the plane has been selected again, so it can clear that selection or
        // make one host call fail.
        std::function<void()> before;
    } cases[] = {
        {"qvAssignWeights -lw -la 0", MStatus::kInvalidParameter, "qvAssignWeights: invalid influence limit", nullptr},
        {"qvAssignWeights -lw -la -1", MStatus::kInvalidParameter, "qvAssignWeights: initialize arg data", nullptr},
        {"qvSkinRelax -wl 0", MStatus::kInvalidParameter, "qvSkinRelax: invalid influence limit", nullptr},
        {"qvSkinRelax -wl -3", MStatus::kInvalidParameter, "qvSkinRelax: invalid influence limit", nullptr},
        // No tool chosen: invalid parameter, no engine, nothing shown by the command.
        {"qvAssignWeights -i 0.5", MStatus::kInvalidParameter, "", nullptr},
        {"qvAssignWeights -njd", MStatus::kInvalidParameter, "", nullptr},
        {"qvAssignWeights -mr -i high", MStatus::kInvalidParameter, "qvAssignWeights: initialize arg data", nullptr},
        {"qvSkinRelax -lv nothingByThatName", MStatus::kInvalidParameter, "qvSkinRelax: problem adding item to selection",
         nullptr},
        {"qvAssignWeights -mr", MStatus::kInvalidParameter, "qvAssignWeights: initialize arg data",
         [] { ASSERT_TRUE(run("select -cl;")); }},
        {"qvAssignWeights -bnj", MStatus::kFailure, "qvAssignWeights: skinfn set weights in writeSkinWeights()",
         [] { standin::testing::failCall("MFnSkinCluster::setWeights", 1); }},
        {"qvSkinRelax -ns 2", MStatus::kFailure, "qvSkinRelax: skin fn get weights in initSkinWeights()",
         [] { standin::testing::failCall("MFnSkinCluster::getWeights", 1); }},
    };
    // A single snapshot serves every case: any case that changed the weights would also fail every
    // case after it.
    const std::vector<double> start = weights();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Selected again for each case because a hook, such as the one running "select -cl;",
        // leaves the selection empty.
        ASSERT_TRUE(run("select plane;"));
        if (c.before) c.before();
        // Messages are cleared after the hook, so only what the command itself posts is checked.
        standin::testing::clearMessages();
        const unsigned queued = standin::testing::undoQueueLength();
        const MStatus status = run(std::string(c.command) + ";");
        // Armed failures are cleared before weights() queries the skin, so that query is not
        // failed by the injection.
        standin::testing::clearFailures();
        EXPECT_EQ(c.code, status.statusCode());
        const std::vector<std::string> shown = errors();
        // Every case must post some error, even one whose error is ""; for those, only the
        // presence of an error is checked, not its text.
        ASSERT_FALSE(shown.empty());
        if (*c.error != '\0') EXPECT_EQ("// Error: " + std::string(c.error) + " //", shown[0]);
        EXPECT_EQ(start, weights());
        EXPECT_EQ(queued, standin::testing::undoQueueLength());
    }
    // Across all cases, no run may end in an exception the host had to catch itself.
    EXPECT_EQ(0, standin::testing::counter("uncaughtException"));
}

// A run cancelled in its progress window writes nothing and stays out of the undo queue; a finished one
// is queued, and its undo and redo alternate.
TEST_F(WeightToolCommands, OnlyFinishedRunsAreQueued) {
    // Each command runs twice: first cancelled, then finished on explicit vertices, and then it is
    // undone.
    for (const char* command : {"qvSkinRelax -ns 3", "qvAssignWeights -mr", "qvAssignWeights -bnj", "qvAssignWeights -lw -la 1"}) {
        SCOPED_TRACE(command);
        const std::vector<double> start = weights();
        const unsigned queued = standin::testing::undoQueueLength();
        // The clock is frozen and advanced in fixed steps so the progress window behaves the same
        // on every run; cancelProgressAfter arms the cancel for this run.
        standin::testing::freezeProcessorClock(0);
        standin::testing::stepProcessorClock(0.4);
        standin::testing::cancelProgressAfter(1);
        // A cancelled run still reports success; only the unchanged weights and queue show that it
        // was cancelled.
        EXPECT_TRUE(run(std::string(command) + ";"));
        standin::testing::realProcessorClock();
        EXPECT_EQ(start, weights());
        EXPECT_EQ(queued, standin::testing::undoQueueLength());

        standin::testing::cancelProgressAfter(UINT_MAX);  // no more cancelling
        // The cancel is disarmed above, and the run names vertices 0 and 1, so it must finish,
        // change the weights and add exactly one queue entry.
        ASSERT_TRUE(run(std::string(command) + " plane.vtx[0:1];"));
        const std::vector<double> after = weights();
        EXPECT_NE(start, after);
        EXPECT_EQ(queued + 1, standin::testing::undoQueueLength());
        ASSERT_TRUE(run("undo;"));
        EXPECT_EQ(start, weights());
        ASSERT_TRUE(run("redo;"));
        EXPECT_EQ(after, weights());
        // The last undo puts the weights back to start, so the next command begins from the same
        // weights.
        ASSERT_TRUE(run("undo;"));
    }
}

// Each flag-name constant is the short name of a flag its command's syntax declares, the soft-selection
// ones included.
TEST_F(WeightToolCommands, FlagNamesAreTheShortNamesOfTheSyntax) {
    // One flag to check: the constant from the command's header, the short name it must equal, and
    // a sample argument that is just valid enough to parse.
    struct Flag {
        const char* name;
        const char* shortName;
        const char* argument;  // null: the flag takes none
    };
    namespace A = AssignWeights::FlagNames;
    namespace R = SkinRelax::FlagNames;
    const Flag assignFlags[] = {
        {A::PRESERVE_LOCKED_INFLUENCES, "-pli", nullptr}, {A::INTENSITY, "-i", "0.5"},
        {A::SOFT_SELECTION_RADIUS, "-ssr", "0.5"},        {A::NATIVE_SOFT_SELECTION, "-nss", "true"},
        {A::MAKERIGID, "-mr", nullptr},                   {A::SINGLE_CLUSTER, "-sc", nullptr},
        {A::BYNEARESTJOINT, "-bnj", nullptr},             {A::USE_INTERSECTIONS, "-isc", nullptr},
        {A::INCLUDEJOINTS, "-ij", "j0"},                  {A::LIMITWEIGHTS, "-lw", nullptr},
        {A::LIMIT_AMOUNT, "-la", "2"},                    {A::BYNEARESTJOINTD, "-njd", nullptr},
    };
    const Flag relaxFlags[] = {
        {R::NUMSTEPS, "-ns", "2"},
        {R::STEPSIZE, "-ss", "0.5"},
        {R::PRESERVE_LOCKED_INFLUENCES, "-pli", "true"},
        {R::LOCKED_VERTS, "-lv", "plane.vtx[0]"},
        {R::INVISIBLE_VERTS, "-iv", "plane.vtx[0]"},
        {R::ASSOCIATE_VOLUME, "-abv", "true"},
        {R::ASSOCIATE_VOLUME_RADIUS, "-avr", "0.5"},
        {R::SOFT_SELECTION_RADIUS, "-ssr", "0.5"},
        {R::NATIVE_SOFT_SELECTION, "-nss", "true"},
        {R::WEIGHT_LIMIT, "-wl", "2"},
    };
    // Checks that the constant's text is the short name, then parses it against the syntax; a
    // parse error ends only this lambda call, and isFlagSet confirms the syntax knows the flag by
    // that name.
    auto check = [](const MSyntax& syntax, const Flag& flag) {
        SCOPED_TRACE(flag.shortName);
        EXPECT_STREQ(flag.shortName, flag.name);
        MArgList args;
        args.addArg(MString(flag.name));
        if (flag.argument != nullptr) args.addArg(MString(flag.argument));
        MStatus status;
        MArgDatabase database(syntax, args, &status);
        ASSERT_TRUE(status) << status.errorString().asChar();
        EXPECT_TRUE(database.isFlagSet(flag.name));
    };
    for (const Flag& flag : assignFlags) check(qvAssignWeightsCmd::syntaxCreator(), flag);
    for (const Flag& flag : relaxFlags) check(qvSkinRelax::syntaxCreator(), flag);
}

}  // namespace
