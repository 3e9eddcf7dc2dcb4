// Command results: kinds, appends, none against an empty array, and where results are dropped.
#include <maya/MDoubleArray.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <maya/MStringArray.h>

#include "fixture.h"

namespace {

using cmdtest::Behaviour;
using cmdtest::CommandTest;
using standin::testing::MessageKind;

// Each test defines tcResult with its own body and reads back what running it shows.
class ResultTest : public CommandTest {
protected:
    // Registers "tcResult" whose doIt runs `body`.
    void define(std::function<void()> body) {
        Behaviour b;
        // The body is copied into the lambda; doIt always reports success, so any failure seen
        // comes from result handling, not the command.
        b.doIt = [body](const MArgList&) {
            body();
            return MStatus();
        };
        ASSERT_TRUE(cmdtest::registerTestCommand("tcResult", b));
    }
    std::string shown() {
        standin::testing::clearMessages();
        EXPECT_TRUE(standin::runScript("tcResult;"));
        auto r = cmdtest::messagesOf(MessageKind::result);
        return r.empty() ? "<none>" : r.back();
    }
};

TEST_F(ResultTest, AppendsGrowArraysAndMixturesBecomeText) {
    // The body reads step through a reference, so the loop below picks a case just by changing
    // step before each call.
    int step = 0;
    define([&]() {
        switch (step) {
            case 0: MPxCommand::setResult(true); break;
            case 1: MPxCommand::setResult("true"); break;
            case 2:
                MPxCommand::appendToResult(1);
                MPxCommand::appendToResult(2);
                break;
            case 3:
                MPxCommand::setResult(1.5);
                MPxCommand::appendToResult(2.25);
                break;
            case 4:
                MPxCommand::appendToResult(1);
                MPxCommand::appendToResult(0.5);
                MPxCommand::appendToResult("x");
                break;
            case 5:
                MPxCommand::setResult(7);
                MPxCommand::clearResult();
                break;
            case 6: MPxCommand::setResult(MStringArray()); break;
            case 7: MPxCommand::appendToResult(false); break;
        }
    });
    // For example, step 3 sets 1.5 and appends 2.25, shown as "1.5 2.25"; step 5 clears after
    // setting, so no result line is printed; step 6 sets an empty string array, shown with nothing
    // between the spaces.
    const char* expected[] = {"// Result: 1 //",       "// Result: true //", "// Result: 1 2 //",
                              "// Result: 1.5 2.25 //", "// Result: 1 0.5 x //", "<none>",
                              "// Result:  //",         "// Result: 0 //"};
    for (step = 0; step < 8; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(shown(), expected[step]);
    }
    // The kinds behind the texts: integers stay integers, a mixture is text.
    step = 2;
    MIntArray ints;
    EXPECT_TRUE(MGlobal::executeCommand("tcResult", ints));
    EXPECT_EQ(ints.length(), 2u);
    step = 4;
    // The mixed 1, 0.5, "x" result is text, so reading it as integers is refused with
    // kInvalidParameter, while reading it as strings gives three elements.
    EXPECT_EQ(MGlobal::executeCommand("tcResult", ints), MStatus::kInvalidParameter);
    MStringArray strings;
    EXPECT_TRUE(MGlobal::executeCommand("tcResult", strings));
    ASSERT_EQ(strings.length(), 3u);
    EXPECT_EQ(strings[1], "0.5");
}

TEST_F(ResultTest, NoneDiffersFromAnEmptyArray) {
    bool empty = false;
    define([&]() {
        // The first run sets no result at all; the second sets an empty integer array, so the two
        // can be told apart.
        if (empty) MPxCommand::setResult(MIntArray());
    });
    ASSERT_TRUE(standin::runScript("$none = `tcResult`;"));
    empty = true;
    // Assigning $none to a string must succeed, showing a none result can be read as text.
    ASSERT_TRUE(standin::runScript("$arr = `tcResult`; string $n = $none;"));
    standin::testing::clearMessages();
    // A none result reads as empty text; the array is an array variable with no elements.
    ASSERT_TRUE(standin::runScript("print $none; print \"|\"; print $arr; print \"|\";"));
    EXPECT_EQ(cmdtest::messagesOf(MessageKind::info), (std::vector<std::string>{"", "|", "", "|"}));
}

TEST_F(ResultTest, ResultsOutsideCommandsAreDroppedAndCounted) {
    // No command is running here, so each of the two calls is dropped and counted once.
    MPxCommand::setResult(3);
    MPxCommand::appendToResult("x");
    EXPECT_EQ(standin::testing::counter("resultOutsideCommand"), 2);
}

TEST_F(ResultTest, InnermostInvocationOwnsTheResult) {
    Behaviour inner;
    inner.doIt = [](const MArgList&) {
        MPxCommand::setResult("inner");
        return MStatus();
    };
    ASSERT_TRUE(cmdtest::registerTestCommand("tcInner", inner));
    MString got;
    define([&]() {
        MPxCommand::setResult("outer");
        // The inner command's result goes into got, and the outer invocation's own result must
        // stay "outer".
        MGlobal::executeCommand("tcInner", got);
    });
    EXPECT_EQ(shown(), "// Result: outer //");
    EXPECT_EQ(got, "inner");
}

TEST_F(ResultTest, ResultsOfUndoAndRedoAreDropped) {
    Behaviour b;
    b.isUndoable = [] { return true; };
    b.undoIt = [] {
        MPxCommand::setResult("from undo");
        return MStatus();
    };
    b.redoIt = [] {
        MPxCommand::setResult("from redo");
        return MStatus();
    };
    ASSERT_TRUE(cmdtest::registerTestCommand("tcUndoable", b));
    ASSERT_TRUE(standin::runScript("tcUndoable; undo; redo;"));
    // Undo and redo neither print their results nor count them as results outside a command.
    EXPECT_TRUE(cmdtest::messagesOf(MessageKind::result).empty());
    EXPECT_EQ(standin::testing::counter("resultOutsideCommand"), 0);
}

TEST_F(ResultTest, InvocationsAreCountedPerCommand) {
    define([] {});
    // Counters are named "command." plus the command name and count each invocation, built-in
    // commands included.
    ASSERT_TRUE(standin::runScript("tcResult; tcResult; undoInfo -q -st;"));
    EXPECT_EQ(standin::testing::counter("command.tcResult"), 2);
    EXPECT_EQ(standin::testing::counter("command.undoInfo"), 1);
}

}  // namespace
