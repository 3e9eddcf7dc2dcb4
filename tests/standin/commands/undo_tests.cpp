// The undo queue: which invocations are kept, undo and redo order, chunks, limits and flushes.
#include <maya/MGlobal.h>

#include "fixture.h"

namespace {

using cmdtest::Behaviour;
using cmdtest::CommandTest;
using cmdtest::events;
using standin::testing::MessageKind;
using standin::testing::redoQueueLength;
using standin::testing::undoQueueLength;

typedef std::vector<std::string> Lines;

// tcU reads these fields through this on each call, so tests change its behaviour by setting
// fields between runs.
class UndoTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        Behaviour b;
        b.isUndoable = [this] { return undoable; };
        b.doIt = [this](const MArgList&) { return doItStatus; };
        b.undoIt = [this] { return undoStatus; };
        ASSERT_TRUE(cmdtest::registerTestCommand("tcU", b));
    }
    void run(const std::string& text) { ASSERT_TRUE(standin::runScript(text.c_str())) << text; }

    // Defaults give an undoable command whose doIt and undoIt both succeed.
    bool undoable = true;
    MStatus doItStatus;
    MStatus undoStatus;
};

TEST_F(UndoTest, KeptOnlyAfterSuccessUndoableAndWithUndoOn) {
    const struct {
        bool doItOk, undoable, undoEnabled, queueOn;
        bool kept;
    } rows[] = {
        {true, true, true, true, true},   {false, true, true, true, false}, {true, false, true, true, false},
        {true, true, false, true, false}, {true, true, true, false, false},
    };
    // An entry is kept only in the first row, where all four conditions hold; each other row turns
    // exactly one off.
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.doItOk << r.undoable << r.undoEnabled << r.queueOn);
        // State, events and serials are reset per row so the first invocation is always serial 1.
        standin::testing::reset();
        events().clear();
        cmdtest::resetSerials();
        undoable = r.undoable;
        doItStatus = r.doItOk ? MStatus() : MStatus(MStatus::kFailure);
        // With the queue switched off by undoInfo, even a successful undoable call is not kept.
        if (!r.queueOn) run("undoInfo -st off;");
        // The third argument is the undo flag for this one call, separate from the queue being on.
        MGlobal::executeCommand("tcU", false, r.undoEnabled);
        EXPECT_EQ(undoQueueLength(), r.kept ? 1u : 0u);
        // Commands that are not kept must already be destroyed, so only a kept entry leaves a live
        // command.
        EXPECT_EQ(cmdtest::liveCommands(), r.kept ? 1 : 0);
        // isUndoable is asked after doIt; a failed doIt is never asked.
        EXPECT_EQ(events().front(), "doIt 1");
    }
}

TEST_F(UndoTest, UndoNewestFirstRedoOldestFirstWithMessages) {
    run("tcU 1; tcU 2; tcU 3;");
    standin::testing::clearMessages();
    events().clear();
    run("undo; undo; redo;");
    // Serials 1 to 3 are kept; undo takes the newest, 3 then 2, and redo replays the one undone
    // last, 2.
    EXPECT_EQ(events(), (Lines{"undoIt 3", "undoIt 2", "redoIt 2"}));
    EXPECT_EQ(cmdtest::allMessages(), (Lines{"// Undo: tcU 3 //", "// Undo: tcU 2 //", "// Redo: tcU 2 //"}));
    EXPECT_EQ(undoQueueLength(), 2u);
    EXPECT_EQ(redoQueueLength(), 1u);
}

TEST_F(UndoTest, NothingToUndoOrRedoWarnsAndSucceeds) {
    run("undo; redo;");
    EXPECT_EQ(cmdtest::messagesOf(MessageKind::warning).size(), 2u);
    EXPECT_TRUE(cmdtest::messagesOf(MessageKind::error).empty());
}

TEST_F(UndoTest, NewEntryDeletesTheRedoTail) {
    // After two undos, serials 1 and 2 wait to be redone; the new invocation, serial 3, discards
    // them.
    run("tcU; tcU; undo; undo; tcU;");
    EXPECT_EQ(undoQueueLength(), 1u);
    EXPECT_EQ(redoQueueLength(), 0u);
    // The undone commands go, the older first.
    Lines deleted;
    for (const auto& e : events())
        if (e.compare(0, 6, "delete") == 0) deleted.push_back(e);
    EXPECT_EQ(deleted, (Lines{"delete 1", "delete 2"}));
}

TEST_F(UndoTest, FailingUndoKeepsThePosition) {
    run("tcU;");
    undoStatus = MStatus::kFailure;
    // The failed undo leaves the entry in place and reports one error, so the retry below can
    // still undo it.
    EXPECT_FALSE(standin::runScript("undo;"));
    EXPECT_EQ(undoQueueLength(), 1u);
    EXPECT_EQ(cmdtest::messagesOf(MessageKind::error).size(), 1u);
    undoStatus = MStatus();
    run("undo;");
    EXPECT_EQ(undoQueueLength(), 0u);
}

// A counter command: doIt and redoIt add one, undoIt takes one away; the command with the serial
// `failing` fails its undoIt or redoIt instead, changing nothing.
class AllOrNothingTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        Behaviour b;
        b.isUndoable = [] { return true; };
        b.doIt = [this](const MArgList&) { return step(+1, false); };
        b.undoIt = [this] { return step(-1, failUndo); };
        b.redoIt = [this] { return step(+1, failRedo); };
        ASSERT_TRUE(cmdtest::registerTestCommand("tcCount", b));
    }
    // Only undoIt and redoIt can fail, and only for the invocation whose serial equals failing; a
    // failure returns before value changes.
    MStatus step(int delta, bool mayFail) {
        if (mayFail && cmdtest::currentSerial() == failing) return MStatus::kFailure;
        value += delta;
        return MStatus();
    }
    struct State {
        int value;
        unsigned undo, redo;
        bool operator==(const State& o) const { return value == o.value && undo == o.undo && redo == o.redo; }
    };
    // Snapshot of the counter and both queue lengths, compared before and after a failed step.
    State state() const { return State{value, undoQueueLength(), redoQueueLength()}; }

    int value = 0;
    int failing = 0;
    bool failUndo = false, failRedo = false;
};

TEST_F(AllOrNothingTest, AFailingStepLeavesTheEntryWholeAtEveryPosition) {
    // Cases are sizes 1 and 3 times each position times undo or redo, eight in all; for example,
    // with size 3, failing serial 2 and undo, serial 3 is undone first, so the state can only
    // match before if that step is reversed too.
    for (int size : {1, 3}) {
        for (int position = 1; position <= size; ++position) {
            for (bool redo : {false, true}) {
                SCOPED_TRACE(testing::Message() << size << " commands, serial " << position << (redo ? " redo" : " undo"));
                standin::testing::reset();
                cmdtest::resetSerials();
                value = 0;
                // A single command, or three commands in one chunk so one entry holds serials 1 to
                // 3.
                std::string script = size == 1 ? "tcCount;" : "undoInfo -ock; tcCount; tcCount; tcCount; undoInfo -cck;";
                ASSERT_TRUE(standin::runScript(script.c_str()));
                ASSERT_EQ(size, value);
                // The redo cases first undo the entry so there is something to redo.
                if (redo) ASSERT_TRUE(standin::runScript("undo;"));
                const State before = state();
                failing = position;
                failUndo = !redo;
                failRedo = redo;
                standin::testing::clearMessages();
                EXPECT_FALSE(standin::runScript(redo ? "redo;" : "undo;"));
                EXPECT_TRUE(state() == before) << value << " " << undoQueueLength() << " " << redoQueueLength();
                EXPECT_EQ(1u, cmdtest::messagesOf(MessageKind::error).size());
                // The second try does exactly what the first tried.
                failUndo = failRedo = false;
                EXPECT_TRUE(standin::runScript(redo ? "redo;" : "undo;"));
                // A successful undo takes the counter back to 0 and moves the entry to the redo
                // queue; a redo restores size and moves it back.
                EXPECT_EQ(redo ? size : 0, value);
                EXPECT_EQ(redo ? 1u : 0u, undoQueueLength());
                EXPECT_EQ(redo ? 0u : 1u, redoQueueLength());
            }
        }
    }
}

TEST_F(UndoTest, ChunksUndoAsOneEntry) {
    // Entries are a, the chunk of b and c, and d, three in all, with serials 1 to 4.
    run("tcU a; undoInfo -openChunk; tcU b; tcU c; undoInfo -closeChunk; tcU d;");
    EXPECT_EQ(undoQueueLength(), 3u);
    events().clear();
    standin::testing::clearMessages();
    run("undo; undo;");
    // The chunk undoes its commands newest first, 3 then 2, and its message joins their texts with
    // "; ".
    EXPECT_EQ(events(), (Lines{"undoIt 4", "undoIt 3", "undoIt 2"}));
    EXPECT_EQ(cmdtest::allMessages().back(), "// Undo: tcU b; tcU c //");
    events().clear();
    run("redo;");
    // Redoing a chunk replays its commands oldest first.
    EXPECT_EQ(events(), (Lines{"redoIt 2", "redoIt 3"}));
}

TEST_F(UndoTest, EmptyChunkLeavesNoEntry) {
    run("undoInfo -ock; undoInfo -cck;");
    EXPECT_EQ(undoQueueLength(), 0u);
}

TEST_F(UndoTest, LengthDropsTheOldest) {
    // Shrinking to 2 deletes the oldest entry, serial 1; the next new entry pushes out serial 2.
    run("tcU; tcU; tcU; undoInfo -length 2;");
    EXPECT_EQ(undoQueueLength(), 2u);
    EXPECT_EQ(events().back(), "delete 1");
    run("tcU;");
    EXPECT_EQ(undoQueueLength(), 2u);
    EXPECT_EQ(events().back(), "delete 2");
    int length = -1;
    ASSERT_TRUE(MGlobal::executeCommand("undoInfo -q -length", length));
    EXPECT_EQ(length, 2);
    // A negative length is refused.
    EXPECT_FALSE(standin::runScript("undoInfo -length -1;"));
}

TEST_F(UndoTest, FlushesDeleteOldestFirst) {
    const char* flushes[] = {"flushUndo;", "undoInfo -state off;"};
    for (const char* flush : flushes) {
        SCOPED_TRACE(flush);
        standin::testing::reset();
        cmdtest::resetSerials();
        run("tcU; tcU; tcU; undo;");
        events().clear();
        run(flush);
        // Both flushes delete every entry, including the undone serial 3 waiting for redo, oldest
        // first.
        EXPECT_EQ(events(), (Lines{"delete 1", "delete 2", "delete 3"}));
        EXPECT_EQ(undoQueueLength() + redoQueueLength(), 0u);
    }
    int on = 1;
    // The last flush in the loop was "undoInfo -state off", so the queue is left off.
    ASSERT_TRUE(MGlobal::executeCommand("undoInfo -q -st", on));
    EXPECT_EQ(on, 0);
}

TEST_F(UndoTest, DeregisteringACommandFlushes) {
    run("tcU;");
    // Deregistering flushes the queue and destroys the kept command object.
    cmdtest::deregisterTestCommands();
    EXPECT_EQ(undoQueueLength(), 0u);
    EXPECT_EQ(cmdtest::liveCommands(), 0);
}

TEST_F(UndoTest, UndoMessageQuotesTheArguments) {
    run("tcU -x \"a b\" {1, 2} -3;");
    standin::testing::clearMessages();
    run("undo;");
    // The message rebuilds the call, quoting the string with a space and writing the list in
    // braces.
    EXPECT_EQ(cmdtest::allMessages(), Lines{"// Undo: tcU -x \"a b\" {1, 2} -3 //"});
}

}  // namespace
