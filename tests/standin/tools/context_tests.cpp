// Tool contexts: context commands, setToolTo, viewport events and the draw log.
#include "fixture.h"

#include <cstdlib>

namespace tooltest {
namespace {

using Lines = std::vector<std::string>;
using standin::testing::MessageKind;

// Each unnamed call makes a new name that begins with the command name; a given name is used as
// is; every creation goes through the plug-in's makeObj.
TEST_F(ToolTest, ContextCommandMakesNamedContextsThroughMakeObj) {
    const std::string first = result("qvPaintTestContext");
    const std::string second = result("qvPaintTestContext");
    // find returning 0 means the generated name starts with the command name.
    ASSERT_EQ(0u, first.find("qvPaintTestContext"));
    EXPECT_NE(first, second);
    EXPECT_EQ("brush", result("qvPaintTestContext brush"));
    // Three makeObj entries: two unnamed contexts and "brush". SetUp cleared the record, so
    // nothing else is in it.
    EXPECT_EQ(Lines({"makeObj", "makeObj", "makeObj"}), pluginCalls());
    EXPECT_FALSE(run("qvPaintTestContext brush;")) << "a taken name";
    EXPECT_EQ(1u, messages(MessageKind::error).size());

    // Edits and queries go to the object that made the context.
    EXPECT_EQ("queried", result("qvPaintTestContext -q brush"));
    EXPECT_TRUE(run("qvPaintTestContext -e brush;"));
    // The query and the edit are appended after the three creations, in the order they ran.
    EXPECT_EQ(Lines({"makeObj", "makeObj", "makeObj", "doQueryFlags", "doEditFlags"}), pluginCalls());
    // An unknown context, a query with no context name and an unknown flag are each refused.
    for (const char* bad : {"qvPaintTestContext -e nobody;", "qvPaintTestContext -q;", "qvPaintTestContext -x;"})
        EXPECT_FALSE(run(bad)) << bad;
    // Another command's context is not this command's to edit.
    ASSERT_EQ("paint9", paintContext("paint9"));
    EXPECT_FALSE(run("qvPaintTestContext -e paint9;"));
}

TEST_F(ToolTest, SetToolToCleansUpTheOldToolAndSetsUpTheNew) {
    const std::string a = result("qvPaintTestContext");
    const std::string b = result("qvPaintTestContext");
    ASSERT_TRUE(run("setToolTo " + a + "; setToolTo " + b + ";"));
    // Switching from a to b runs a's toolOffCleanup before b's toolOnSetup.
    EXPECT_EQ(Lines({"makeObj", "makeObj", "toolOnSetup", "toolOffCleanup", "toolOnSetup"}), pluginCalls());
    EXPECT_FALSE(run("setToolTo nothingHere;"));
    EXPECT_EQ(Lines({"// Error: setToolTo: no tool context named \"nothingHere\" //"}), messages(MessageKind::error));

    // Paint contexts run their setup and cleanup scripts.
    const std::string p = paintContext("-tsc \"qvPaintTestCalls -cl; print \\\"setup\\\";\" -tcc \"print \\\"cleanup\\\";\"");
    standin::testing::clearMessages();
    ASSERT_TRUE(run("setToolTo " + p + "; setToolTo " + a + ";"));
    EXPECT_EQ(Lines({"setup", "cleanup"}), messages(MessageKind::info));
    // From b to p: b's cleanup is recorded, then p's setup script clears the record. From p to a:
    // p's cleanup script prints, a's toolOnSetup is recorded. Only that last entry is left.
    EXPECT_EQ(Lines({"toolOnSetup"}), pluginCalls()) << "b's cleanup came before the setup script cleared the record";
}

TEST_F(ToolTest, DragDrawsThroughARecordingDrawManager) {
    const std::string c = result("qvPaintTestContext");
    ASSERT_TRUE(run("setToolTo " + c + ";"));
    ASSERT_TRUE(run("standinToolEvent -press 10 -20; standinToolEvent -drag 120 80;"));
    EXPECT_EQ(Lines({"beginDrawable(2, 0)", "setColor(1, 1, 0, 1)", "circle2d((120, 80, 0, 1), 11, false)",
                     "endDrawable()"}),
              standin::testing::drawLog());
    // The drag shows in the draw log, while the plug-in's record still ends with the press.
    EXPECT_EQ("press 10 -20", pluginCalls().back());
    standin::testing::clearMessages();
    ASSERT_TRUE(run("standinDrawLog;"));
    // standinDrawLog prints each draw log line as one info message, in the same order.
    EXPECT_EQ(standin::testing::drawLog(), messages(MessageKind::info));
    ASSERT_TRUE(run("standinDrawLog -clear;"));
    EXPECT_TRUE(standin::testing::drawLog().empty());
    // The plug-in's release handler fails; the event command fails with it.
    EXPECT_FALSE(run("standinToolEvent -release 1 2;"));
    EXPECT_EQ("release", pluginCalls().back());
    // No event flag, two event flags, a single coordinate and a coordinate of 40000 are each
    // refused.
    for (const char* bad : {"standinToolEvent 1 2;", "standinToolEvent -press -drag 1 2;", "standinToolEvent -press 1;",
                            "standinToolEvent -press 40000 2;"})
        EXPECT_FALSE(run(bad)) << bad;
}

// The first error comes when no tool is set; a paint context as the current tool still refuses
// events and draws nothing.
TEST_F(ToolTest, EventsNeedAContextTool) {
    EXPECT_FALSE(run("standinToolEvent -drag 1 2;"));
    EXPECT_EQ(Lines({"// Error: standinToolEvent: there is no current tool //"}), messages(MessageKind::error));
    ASSERT_TRUE(run("setToolTo " + paintContext() + ";"));
    EXPECT_FALSE(run("standinToolEvent -drag 1 2;"));
    EXPECT_TRUE(standin::testing::drawLog().empty());
}

// Unloading a plug-in takes its current tool away first, then its contexts; loading again starts anew.
TEST_F(ToolTest, UnloadingThePluginEndsItsTool) {
    const std::string c = result("qvPaintTestContext");
    ASSERT_TRUE(run("setToolTo " + c + ";"));
    // After the unload, the current tool and context c are gone.
    ASSERT_TRUE(run("unloadPlugin \"qvpainttestplugin\";"));
    EXPECT_FALSE(run("standinToolEvent -drag 1 2;"));
    EXPECT_FALSE(run("setToolTo " + c + ";"));
    // SetUp's static flag stays true, so this reload keeps the plug-in present for the tests that
    // follow.
    ASSERT_TRUE(run("loadPlugin \"" + std::string(std::getenv("QV_BUILD_DIR")) + "/qvpainttestplugin.so\";"));
    // The reloaded plug-in's call record starts empty.
    EXPECT_EQ(Lines{}, pluginCalls());
    // Context numbering starts again at 1.
    EXPECT_EQ("qvPaintTestContext1", result("qvPaintTestContext"));
}

}  // namespace
}  // namespace tooltest
