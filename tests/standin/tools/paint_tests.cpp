// The scripted paint tool: a stroke's callbacks in order with their brush values, ids, finalize
// modes, failures, and one undo entry per stroke.
#include "fixture.h"

#include "../../../standin/src/graph/graph.h"

#include <maya/MArgList.h>
#include <maya/MDagPath.h>
#include <maya/MFnMesh.h>
#include <maya/MPointArray.h>
#include <maya/MFnPlugin.h>
#include <maya/MGlobal.h>
#include <maya/MSelectionList.h>
#include <maya/MPxCommand.h>

namespace tooltest {
namespace {

using Lines = std::vector<std::string>;
using standin::testing::MessageKind;

// Plane "plane" of 2 x 2 quads, 2 units wide, in XZ: vertex j*3+i at (-1 + i, 0, 1 - j).
class PaintTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        // The base SetUp may skip, and a skip only returns from it, so this check stops the plane
        // from being built.
        if (IsSkipped()) return;
        ASSERT_TRUE(run("polyPlane -w 2 -h 2 -sx 2 -sy 2 -n plane;"));
    }
    std::vector<std::string> paintLog() const { return standin::testing::paintLog(); }
};

TEST_F(PaintTest, TheDriversOwnMeshReadsLeaveFailuresToThePlugin) {
    const std::string ctx = paintContext();
    // Counts taken before the stroke; they must be unchanged after it, so the stroke reads the
    // mesh without these two calls.
    const unsigned long attaches = standin::testing::callCount("MFnMesh::setObject");
    const unsigned long reads = standin::testing::callCount("MFnMesh::getPoints");
    standin::testing::failCall("MFnMesh::setObject", 1);
    standin::testing::failCall("MFnMesh::getPoints", 1);
    ASSERT_TRUE(run("setToolTo " + ctx + "; standinPaintStroke -srf plane -p 0 0 0 -p 1 0 0;"));
    EXPECT_FALSE(paintLog().empty());
    EXPECT_EQ(attaches, standin::testing::callCount("MFnMesh::setObject"));
    EXPECT_EQ(reads, standin::testing::callCount("MFnMesh::getPoints"));
    // Both failures still wait for the plug-in's next call.
    MSelectionList list;
    MDagPath shape;
    ASSERT_TRUE(list.add("planeShape"));
    ASSERT_TRUE(list.getDagPath(0, shape));
    MStatus s;
    // The armed setObject failure shows in the constructor's status. After that, a plain setObject
    // call succeeds.
    MFnMesh fn(shape, &s);
    EXPECT_EQ(MStatus::kFailure, s.statusCode());
    ASSERT_TRUE(fn.setObject(shape));
    MPointArray points;
    EXPECT_EQ(MStatus::kFailure, fn.getPoints(points).statusCode());
}

TEST_F(PaintTest, StrokeCallsInitializeGetSetAndFinalizeInOrder) {
    // Radius 1.2 with samples at vertex 4 (0,0,0) and vertex 5 (1,0,0). Side neighbours lie 1 away
    // and diagonals about 1.414 away, so the samples reach {1,3,4,5,7} and {2,4,5,8}. The edge
    // value is 0.8 * (1 - 1/1.2) ≈ 0.1333.
    const std::string ctx = paintContext("-r 1.2 -val 0.8");
    ASSERT_TRUE(run("setToolTo " + ctx + "; standinPaintStroke -srf plane -p 0 0 0 -p 1 0 0;"));
    // Vertices within 1.2 of a sample, ascending; get-value only on a vertex's first touch; the linear
    // profile gives 0.8 at the sample and 0.8 * (1 - 1 / 1.2) one unit away.
    const std::string edge = "0.1333333333333333";
    // The second sample sends vertices 4 and 5 again without a get-value call, because both were
    // touched by the first sample; vertex 4 gets the lower edge value this time.
    EXPECT_EQ(Lines({"qvPaintTestInit \"|plane|planeShape\" -> \"-id 0\"",
                     "qvPaintTestGetValue 0 1 -> 0", "qvPaintTestSetValue 0 1 " + edge,
                     "qvPaintTestGetValue 0 3 -> 0", "qvPaintTestSetValue 0 3 " + edge,
                     "qvPaintTestGetValue 0 4 -> 0", "qvPaintTestSetValue 0 4 0.8",
                     "qvPaintTestGetValue 0 5 -> 0", "qvPaintTestSetValue 0 5 " + edge,
                     "qvPaintTestGetValue 0 7 -> 0", "qvPaintTestSetValue 0 7 " + edge,
                     "qvPaintTestGetValue 0 2 -> 0", "qvPaintTestSetValue 0 2 " + edge,
                     "qvPaintTestSetValue 0 4 " + edge,
                     "qvPaintTestSetValue 0 5 0.8",
                     "qvPaintTestGetValue 0 8 -> 0", "qvPaintTestSetValue 0 8 " + edge,
                     "qvPaintTestFinalize 0"}),
              paintLog());
    EXPECT_EQ(Lines{}, messages(MessageKind::warning));
    // Vertex 5 ends at 0.8, the last value sent to it.
    EXPECT_EQ(0.8, number("qvPaintTestWeight \"|plane|planeShape\" 5"));
}

TEST_F(PaintTest, SolidProfileAndModifierFlagsOnlyWhenGiven) {
    // A radius of 1.01 at vertex 0 (-1,0,1) reaches vertices 1 and 3, each 1 away. The solid
    // profile sends 0.25 to all three.
    const std::string ctx = paintContext("-r 1.01 -val 0.25 -sp \"solid\"");
    // Only the given modifier reaches initialize, as "-s false"; with no -ctrl there is no "-c".
    ASSERT_TRUE(run("standinPaintStroke -ctx " + ctx + " -srf plane -p -1 0 1 -shift false;"));
    EXPECT_EQ(Lines({"qvPaintTestInit \"|plane|planeShape\" -s false -> \"-id 0\"", "qvPaintTestGetValue 0 0 -> 0",
                     "qvPaintTestSetValue 0 0 0.25", "qvPaintTestGetValue 0 1 -> 0", "qvPaintTestSetValue 0 1 0.25",
                     "qvPaintTestGetValue 0 3 -> 0", "qvPaintTestSetValue 0 3 0.25", "qvPaintTestFinalize 0"}),
              paintLog());
    ASSERT_TRUE(run("standinPaintStroke -ctx " + ctx + " -srf plane -p 5 5 5 -ctrl true -shift true;"));
    // Entries 0 to 7 come from the first stroke, so the second stroke's initialize is entry 8.
    EXPECT_EQ("qvPaintTestInit \"|plane|planeShape\" -c true -s true -> \"-id 0\"", paintLog()[8]);
    EXPECT_EQ("qvPaintTestFinalize 0", paintLog()[9]) << "a sample touching nothing calls nothing";
}

TEST_F(PaintTest, SurfacesComeFromTheSelectionAndNameTheirShape) {
    // The renamed file "x.ma" is not an object, so only the two planes are selected.
    ASSERT_TRUE(run("polyPlane -w 2 -h 2 -sx 1 -sy 1 -n second; file -rn \"x.ma\";"));
    MSelectionList list;
    ASSERT_TRUE(list.add("plane"));
    ASSERT_TRUE(list.add("second"));
    ASSERT_TRUE(list.add("x.ma") == false) << "not an object";
    MGlobal::setActiveSelectionList(list);
    const std::string ctx = paintContext("-r 0.5");
    // Selection order gives the ids: plane 0, second 1. At radius 0.5 each surface is touched only
    // at its corner at (1,0,1). The default value is 1. With "-fin once" finalize runs once, for
    // id 0.
    ASSERT_TRUE(run("standinPaintStroke -ctx " + ctx + " -p 1 0 1 -fin \"once\";"));
    EXPECT_EQ(Lines({"qvPaintTestInit \"|plane|planeShape\" -> \"-id 0\"",
                     "qvPaintTestInit \"|second|secondShape\" -> \"-id 1\"",
                     "qvPaintTestGetValue 0 2 -> 0", "qvPaintTestSetValue 0 2 1",
                     "qvPaintTestGetValue 1 1 -> 0", "qvPaintTestSetValue 1 1 1",
                     "qvPaintTestFinalize 0"}),
              paintLog());
    // Nothing to paint on fails before any call.
    standin::testing::clearMessages();
    MGlobal::setActiveSelectionList(MSelectionList());
    EXPECT_FALSE(run("standinPaintStroke -ctx " + ctx + " -p 0 0 0;"));
    EXPECT_FALSE(run("standinPaintStroke -ctx " + ctx + " -srf nothing -p 0 0 0;"));
    EXPECT_FALSE(run("standinPaintStroke -srf plane -p 0 0 0;")) << "no current paint context";
    EXPECT_FALSE(run("standinPaintStroke -ctx " + ctx + " -srf plane;")) << "no sample";
    // The four refused strokes add nothing: the log still holds the first stroke's 7 entries.
    EXPECT_EQ(7u, paintLog().size());
}

TEST_F(PaintTest, FailedCallbacksDoNotStopTheStroke) {
    ASSERT_TRUE(run("polyPlane -w 2 -h 2 -sx 1 -sy 1 -n noLayers;"));
    const std::string ctx = paintContext("-r 1.5");
    // For this surface initialize answers "-id -1". The stroke accepts that id, and the calls that
    // carry it fail without stopping the stroke.
    ASSERT_TRUE(run("standinPaintStroke -ctx " + ctx + " -srf noLayers -srf plane -p 1 0 1 -p 1 0 -1;"));
    Lines log = paintLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("qvPaintTestInit \"|noLayers|noLayersShape\" -> \"-id -1\"", log[0]);
    EXPECT_EQ("qvPaintTestInit \"|plane|planeShape\" -> \"-id 0\"", log[1]);
    EXPECT_EQ("qvPaintTestGetValue -1 1 -> 0", log[2]);
    EXPECT_EQ("qvPaintTestSetValue -1 1 1 failed: Failure", log[3]);
    // Finalize per surface in ascending id: -1 (fails) then 0.
    EXPECT_EQ("qvPaintTestFinalize -1 failed: Failure", log[log.size() - 2]);
    EXPECT_EQ("qvPaintTestFinalize 0", log.back());
    unsigned failedSets = 0;
    // The failed set-values are counted from the log, so the warning text is checked against the
    // real count.
    for (const std::string& l : log) failedSets += l.find("qvPaintTestSetValue -1") == 0;
    // Failures are summed per callback into one warning each, with "call" in the singular for a
    // count of 1.
    EXPECT_EQ(Lines({"// Warning: standinPaintStroke: " + std::to_string(failedSets) +
                         " calls of qvPaintTestSetValue failed: Failure //",
                     "// Warning: standinPaintStroke: 1 call of qvPaintTestFinalize failed: Failure //"}),
              messages(MessageKind::warning));
}

TEST_F(PaintTest, AnswerOtherThanAnIdAbortsAfterClosingTheChunk) {
    ASSERT_TRUE(run("polyPlane -n badAnswer;"));
    const unsigned before = standin::testing::undoQueueLength();
    const std::string ctx = paintContext();
    // The plane's initialize has already run when badAnswer's answer is refused, so the stroke
    // ends with an error.
    EXPECT_FALSE(run("standinPaintStroke -ctx " + ctx + " -srf plane -srf badAnswer -p 0 0 0;"));
    EXPECT_EQ(Lines({"qvPaintTestInit \"|plane|planeShape\" -> \"-id 0\"",
                     "qvPaintTestInit \"|badAnswer|badAnswerShape\" -> \"oops\""}),
              paintLog());
    EXPECT_EQ(Lines({"// Error: standinPaintStroke: qvPaintTestInit gave \"oops\" for |badAnswer|badAnswerShape; "
                     "expected \"-id N\" //"}),
              messages(MessageKind::error));
    // The initialize commands that ran are left in one closed undo entry.
    EXPECT_EQ(before + 1, standin::testing::undoQueueLength()) << "the chunk holds the initialize commands";
    // Opening and closing a chunk still succeeds after the abort.
    ASSERT_TRUE(run("undoInfo -ock; undoInfo -cck;"));
}

TEST_F(PaintTest, OneUndoTakesTheStrokeBackAndRedoReplaysIt) {
    const std::string ctx = paintContext("-r 1.2");
    // Radius 1.2 and the default value 1: vertex 4 gets 1 and vertices 1, 3, 5, 7 get 1 - 1/1.2.
    ASSERT_TRUE(run("standinPaintStroke -ctx " + ctx + " -srf plane -p 0 0 0;"));
    const unsigned entries = standin::testing::undoQueueLength();
    ASSERT_TRUE(run("standinPaintStroke -ctx " + ctx + " -srf plane -p 1 0 0;"));
    // The whole second stroke adds one undo entry.
    EXPECT_EQ(entries + 1, standin::testing::undoQueueLength());
    // The second sample sits on vertex 5. Vertex 1 is about 1.414 from it, outside the radius, so
    // it keeps its edge value from the first stroke.
    EXPECT_EQ(1.0, number("qvPaintTestWeight \"|plane|planeShape\" 5"));
    const double edgeAfterFirst = 1.0 - 1.0 / 1.2;
    EXPECT_DOUBLE_EQ(edgeAfterFirst, number("qvPaintTestWeight \"|plane|planeShape\" 1"));
    ASSERT_TRUE(run("undo;"));
    // Back to the state after the first stroke: vertex 5 had its edge value, vertex 8 nothing.
    EXPECT_DOUBLE_EQ(edgeAfterFirst, number("qvPaintTestWeight \"|plane|planeShape\" 5"));
    EXPECT_EQ(0.0, number("qvPaintTestWeight \"|plane|planeShape\" 8"));
    EXPECT_EQ(1.0, number("qvPaintTestWeight \"|plane|planeShape\" 4"));
    ASSERT_TRUE(run("redo;"));
    EXPECT_EQ(1.0, number("qvPaintTestWeight \"|plane|planeShape\" 5"));
    // Redo sends the second stroke's values again, including the edge value on vertex 8.
    EXPECT_DOUBLE_EQ(edgeAfterFirst, number("qvPaintTestWeight \"|plane|planeShape\" 8"));
}

// A set-value callback that rewrites another mesh's geometry, so that each refresh has work to do.
class TouchCmd : public MPxCommand {
public:
    static void* creator() { return new TouchCmd; }
    // Reads otherShape.geometry and writes the same value back. Each step runs only if the one
    // before succeeded, and the first failing status is returned.
    MStatus doIt(const MArgList&) override {
        MPlug p;
        MStatus s = standin::detail::parsePlug("otherShape.geometry", p);
        standin::detail::Value v;
        if (s) s = standin::detail::readValue(p, v);
        if (s) s = standin::detail::writeValue(p, v);
        return s;
    }
};

// Registered by a plug-in linked into the test binary, under the name "tooltests".
MStatus initTouch(MObject obj) { return MFnPlugin(obj).registerCommand("toolTestTouch", TouchCmd::creator); }
MStatus uninitTouch(MObject obj) { return MFnPlugin(obj).deregisterCommand("toolTestTouch"); }

TEST_F(PaintTest, RefreshFollowsEverySampleUnlessTurnedOff) {
    static bool linked = false;
    // Static, so the linked plug-in is loaded only once per process.
    if (!linked) ASSERT_TRUE(standin::loadLinkedPlugin("tooltests", initTouch, uninitTouch));
    linked = true;
    ASSERT_TRUE(run("polyPlane -n other;"));
    // Refreshing here settles the new plane first, so its first compute is not counted below.
    standin::refresh();
    // Radius 5 covers every vertex of the 2 x 2 plane, so each sample runs the touch command on
    // all nine vertices.
    const std::string ctx = result("artUserPaintCtx -ic \"qvPaintTestInit\" -svc \"toolTestTouch\" -r 5");
    standin::testing::resetCounters();
    ASSERT_TRUE(run("standinPaintStroke -ctx " + ctx + " -srf plane -p 0 0 0 -p 1 0 0 -p 2 0 0;"));
    // Three samples give three computes: one refresh after each sample, not one per set-value
    // call.
    EXPECT_EQ(3, standin::testing::counter("compute.otherShape"));
    standin::testing::resetCounters();
    ASSERT_TRUE(run("standinPaintStroke -ctx " + ctx + " -srf plane -p 0 0 0 -p 1 0 0 -rf false;"));
    // With -rf false there is no refresh, so nothing is recomputed.
    EXPECT_EQ(0, standin::testing::counter("compute.otherShape"));
}

TEST_F(PaintTest, PaintContextFlagsEditAndQuery) {
    const std::string ctx = paintContext();
    // The first paint context in a test is named artUserPaintCtx1.
    EXPECT_EQ("artUserPaintCtx1", ctx);
    // The defaults are radius 1, value 1 and the linear profile.
    EXPECT_EQ(1.0, number("artUserPaintCtx -q -r " + ctx));
    EXPECT_EQ(1.0, number("artUserPaintCtx -q -val " + ctx));
    EXPECT_EQ("linear", result("artUserPaintCtx -q -sp " + ctx));
    // An empty -fc clears the finalize command. -radius, queried below, is the long form of -r.
    ASSERT_TRUE(run("artUserPaintCtx -e -r 2.5 -val 0.5 -sp \"solid\" -fc \"\" " + ctx + ";"));
    EXPECT_EQ(2.5, number("artUserPaintCtx -q -radius " + ctx));
    EXPECT_EQ("", result("artUserPaintCtx -q -fc " + ctx));
    EXPECT_EQ("qvPaintTestInit", result("artUserPaintCtx -q -ic " + ctx));
    // An unknown profile, a zero radius, a missing context and a create with a taken name are each
    // refused.
    for (const std::string& bad : Lines{"artUserPaintCtx -e -sp \"square\" " + ctx + ";",
                                   "artUserPaintCtx -e -r 0 " + ctx + ";", "artUserPaintCtx -e -r 1 nowhere;",
                                   "artUserPaintCtx " + ctx + ";"})
        EXPECT_FALSE(run(bad)) << bad;
    // A refused edit leaves the earlier edit's values as they were.
    EXPECT_EQ(2.5, number("artUserPaintCtx -q -r " + ctx)) << "a refused edit changes nothing";
    EXPECT_EQ("solid", result("artUserPaintCtx -q -sp " + ctx));
}

}  // namespace
}  // namespace tooltest
