// Every undoable host command: undo gives exactly the state before it, redo the state after it,
// as many times as asked; queries are never queued.
#include "fixture.h"

#include <standin/testing.h>

namespace {

using standin::testing::redoQueueLength;
using standin::testing::undoQueueLength;

// A scene with a hierarchy, connections through a pass-through node, arrays, data and a selection.
const char* const kScene =
    "createNode transform -n top;"
    "createNode transform -n mid -p top;"
    "createNode transform -n leaf -p mid;"
    "createNode transform -n side -p top;"
    "createNode btSum -n sum;"
    "createNode btPass -n pass;"
    "createNode btHolder -n holder;"
    "joint -p 1 0 0 -n j1;"
    "setAttr top.t 1 2 3;"
    "setAttr mid.r 0 30 0;"
    "setAttr sum.vl[2] 4;"
    "setAttr holder.d -type btData 2 7 8;"
    "connectAttr top.tx pass.in;"
    "connectAttr pass.out sum.a;"
    "connectAttr mid.ty sum.vl[0];"
    "select -r leaf side;";

struct Case {
    const char* command;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.command; }

class UndoRedoTest : public BuiltinTest, public ::testing::WithParamInterface<Case> {};

TEST_P(UndoRedoTest, UndoRestoresTheStateBeforeAndRedoTheStateAfter) {
    run(kScene);
    standin::detail::flushUndoQueue();
    const std::string before = sceneState();
    run(GetParam().command);
    const std::string after = sceneState();
    EXPECT_NE(before, after) << "the command changed nothing";
    ASSERT_EQ(undoQueueLength(), 1u);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        run("undo;");
        EXPECT_EQ(sceneState(), before);
        EXPECT_EQ(redoQueueLength(), 1u);
        run("redo;");
        EXPECT_EQ(sceneState(), after);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UndoRedoTest,
    ::testing::Values(Case{"createNode transform"}, Case{"createNode transform -n leaf -p side"},
                      Case{"createNode btShape -n shapeNode"}, Case{"createNode btSum -ss"},
                      Case{"delete mid"}, Case{"delete pass"}, Case{"delete top sum"}, Case{"delete"},
                      Case{"rename mid middle"}, Case{"rename side leaf"}, Case{"select -r top"},
                      Case{"select -add top"}, Case{"select -d side"}, Case{"select -cl"},
                      Case{"setAttr leaf.t -type double3 4 5 6"}, Case{"setAttr \"sum.vl[2:4]\" 1 2 3"},
                      Case{"setAttr sum.lb -type \"string\" hello"}, Case{"setAttr sum.fl yes"},
                      Case{"setAttr holder.d -type btData 3 1 -2 3"},
                      Case{"connectAttr side.tz sum.b"}, Case{"connectAttr -f side.tx pass.in"},
                      Case{"connectAttr leaf.tx sum.vl[7]"}, Case{"disconnectAttr top.tx pass.in"},
                      Case{"joint -p 0 1 0"}, Case{"joint -n j2"},
                      Case{"xform -ws -t 5 5 5 leaf"}, Case{"xform -r -ro 10 0 0 mid"},
                      Case{"xform -s 2 2 2 top"}, Case{"xform -ws -m 1 0 0 0 0 1 0 0 0 0 1 0 3 4 5 1 leaf"},
                      Case{"move -r 1 1 1"}, Case{"move -os 1 0 0 leaf"}, Case{"rotate 0 0 45 top"},
                      Case{"rotate -r 0 0 45"}),
    [](const ::testing::TestParamInfo<Case>& info) { return "c" + std::to_string(info.index); });

TEST_F(UndoRedoTest, UndoingAConnectionGivesTheDestinationItsEarlierValue) {
    run("createNode transform -n a; createNode transform -n b; setAttr a.tx 5; setAttr b.tx 2;");
    run("connectAttr a.tx b.tx;");
    EXPECT_EQ(result("getAttr b.tx"), "5");
    run("undo;");
    EXPECT_EQ(result("getAttr b.tx"), "2");
    run("redo;");
    EXPECT_EQ(result("getAttr b.tx"), "5");
    run("disconnectAttr a.tx b.tx;");
    EXPECT_EQ(result("getAttr b.tx"), "5");  // a disconnected destination keeps what it received
    run("undo; undo;");
    EXPECT_EQ(result("getAttr b.tx"), "2");
}

TEST_F(UndoRedoTest, FailedCommandsLeaveNothingBehindAndAreNotQueued) {
    run(kScene);
    standin::detail::flushUndoQueue();
    const std::string before = sceneState();
    const char* failing[] = {
        "createNode noSuchType",
        "createNode transform -p sum",        // a parent must be a transform
        "createNode btSum -p top",            // a dependency node has no parent
        "setAttr \"sum.vl[0:3]\" 1 2 3 4",    // vl[0] is connected: nothing of the range is written
        "setAttr top.t 1 2",                  // too few values
        "setAttr top.t 1 2 3 4",              // too many
        "setAttr sum.out 1",                  // computed
        "setAttr holder.d -type btData 2 1",  // the reader runs out of tokens
        "setAttr holder.d -type btData 1 5 6",  // tokens left over
        "connectAttr top.tx pass.in",         // already connected
        "connectAttr side.tx pass.in",        // a source exists: -f is needed
        "connectAttr side.tx sum.out",        // computed destination
        "disconnectAttr side.tx sum.a",
        "delete nothing",
        "rename top \"9bad\"",
        "select nothing",
        "xform -t 1 2 3 sum",                 // not a transform
        "move 1 2 3 top sum",                 // the second object fails after the first moved
    };
    for (const char* f : failing) {
        SCOPED_TRACE(f);
        EXPECT_FALSE(attempt(std::string(f) + ";"));
        EXPECT_EQ(sceneState(), before);
        EXPECT_EQ(undoQueueLength(), 0u);
    }
}

TEST_F(UndoRedoTest, QueriesAreNotQueued) {
    run(kScene);
    standin::detail::flushUndoQueue();
    for (const char* q : {"ls", "ls -sl -l", "getAttr top.t", "getAttr -mi sum.vl", "listConnections sum",
                          "objExists top", "nodeType top", "xform -q -ws -m leaf", "refresh"}) {
        SCOPED_TRACE(q);
        run(std::string(q) + ";");
        EXPECT_EQ(undoQueueLength(), 0u);
    }
}

}  // namespace
