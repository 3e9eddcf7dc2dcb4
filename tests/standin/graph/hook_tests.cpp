// Failure injection and call counts: the calls the weight tools' error paths need, counts from many
// threads, and host work that neither counts nor consumes a failure meant for the plug-in.

#include "fixture.h"

#include <maya/MDagPath.h>
#include <maya/MDagPathArray.h>
#include <maya/MFnMatrixData.h>
#include <maya/MFnMesh.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MMatrix.h>
#include <maya/MMeshIntersector.h>
#include <maya/MPxGeometryFilter.h>
#include <maya/MSelectionList.h>

#include <atomic>
#include <thread>

using standin::testing::callCount;
using standin::testing::failCall;

namespace {

// Every test starts from a skinned cube: two joints bound to pCube1 by skinCluster skin1, with
// shape pCubeShape1.
class HookTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        // ASSERT here stops the test if the scene cannot be built, so skin and cube are usable in
        // every body.
        ASSERT_TRUE(standin::runScript("polyCube; joint -p 0 -1 0; joint -p 0 1 0; skinCluster -n skin1 joint1 pCube1;"));
        skin = nodeNamed("skin1");
        cube = nodeNamed("pCubeShape1");
    }

public:
    MObject skin, cube;
};

// One use of each call; true when it succeeded, and then its result is usable.
struct Call {
    // name is the key under which the host counts and fails the call, as passed to callCount and
    // failCall.
    const char* name;
    std::function<bool(HookTest&, MStatus&)> use;
};

TEST_F(HookTest, EachCallFailsAtTheNthUseWithTheGivenStatus) {
    const Call calls[] = {
        {"MPlug::elementByLogicalIndex",
         [](HookTest& t, MStatus& s) {
             MPlug e = MFnDependencyNode(t.skin).findPlug("matrix").elementByLogicalIndex(0, &s);
             return !e.isNull();
         }},
        {"MPlug::elementByPhysicalIndex",
         [](HookTest& t, MStatus& s) {
             MPlug e = MFnDependencyNode(t.skin).findPlug("weightList").elementByPhysicalIndex(0, &s);
             return !e.isNull();
         }},
        {"MFnDependencyNode::findPlug",
         [](HookTest& t, MStatus& s) { return !MFnDependencyNode(t.skin).findPlug("weightList", true, &s).isNull(); }},
        {"MPlug::child",
         [](HookTest& t, MStatus& s) {
             MPlug input = MFnDependencyNode(t.skin).findPlug(MPxGeometryFilter::input).elementByPhysicalIndex(0);
             return !input.child(MPxGeometryFilter::inputGeom, &s).isNull();
         }},
        {"MFnMesh::setObject",
         [](HookTest& t, MStatus& s) {
             MFnMesh fn(t.cube, &s);
             return fn.numVertices() == 8;
         }},
        {"MFnSkinCluster::setObject",
         [](HookTest& t, MStatus& s) {
             MFnSkinCluster fn(t.skin, &s);
             MDagPathArray influences;
             return fn.influenceObjects(influences) == 2;
         }},
        {"MFnMatrixData::setObject",
         [](HookTest& t, MStatus& s) {
             MObject data = MFnDependencyNode(t.skin).findPlug("bindPreMatrix").elementByLogicalIndex(1).asMObject();
             MFnMatrixData fn(data, &s);
             // Element 1 is the second joint, created at world y 1. Its bind pre-matrix is the
             // inverse of that placement, so translation y reads -1.
             return fn.matrix()(3, 1) == -1.0;
         }},
        {"MPlug::asMObject",
         [](HookTest& t, MStatus& s) {
             MPlug pm = MFnDependencyNode(t.skin).findPlug("bindPreMatrix").elementByLogicalIndex(1);
             // Number reads in between are not data reads.
             (void)MFnDependencyNode(t.skin).findPlug("skinningMethod").asInt();
             MObject data;
             s = pm.getValue(data);
             return !data.isNull();
         }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        MStatus s;
        ASSERT_TRUE(c.use(*this, s));
        EXPECT_TRUE(s);
        // before is read after one unfailed use, so the final count check covers exactly the three
        // uses below.
        const unsigned long before = callCount(c.name);
        // Failing use 2 counted from now means: the first use succeeds, the second returns
        // kInsufficientMemory, and the third succeeds. That makes before + 3 counted uses.
        failCall(c.name, 2, MStatus::kInsufficientMemory);
        EXPECT_TRUE(c.use(*this, s));  // the first use from now
        EXPECT_TRUE(s);
        EXPECT_FALSE(c.use(*this, s));
        EXPECT_EQ(MStatus::kInsufficientMemory, s.statusCode());
        EXPECT_TRUE(c.use(*this, s));  // one failure only
        EXPECT_TRUE(s);
        EXPECT_EQ(before + 3, callCount(c.name));

        // The trailing true keeps failing every use from the first on, until clearFailures lifts
        // it.
        failCall(c.name, 1, MStatus::kFailure, true);
        EXPECT_FALSE(c.use(*this, s));
        EXPECT_FALSE(c.use(*this, s));
        standin::testing::clearFailures();
        EXPECT_TRUE(c.use(*this, s));
    }
}

TEST_F(HookTest, HostWorkLeavesTheFailureToThePlugin) {
    // The joint's world matrix is computed by the host with an element lookup of its own.
    failCall("MPlug::elementByLogicalIndex", 1);
    const unsigned long before = callCount("MPlug::elementByLogicalIndex");
    ASSERT_TRUE(standin::runScript("move -r 0 2 0 joint1; refresh;"));
    MDagPath joint;
    {
        MSelectionList list;
        ASSERT_TRUE(list.add("joint1"));
        ASSERT_TRUE(list.getDagPath(0, joint));
    }
    // joint1 started at y -1 and moved by 2, giving 1. The host's own element lookups ran without
    // meeting the pending failure.
    EXPECT_EQ(1.0, joint.inclusiveMatrix()(3, 1));
    // Host lookups are not counted either.
    EXPECT_EQ(before, callCount("MPlug::elementByLogicalIndex"));
    MStatus s;
    // The failure is still pending, so it lands on this first plug-in lookup.
    EXPECT_TRUE(MFnDependencyNode(skin).findPlug("matrix").elementByLogicalIndex(0, &s).isNull());
    EXPECT_EQ(MStatus::kFailure, s.statusCode());

    // A create attaches its set as part of the call, not as an attach of the caller's.
    failCall("MFnMatrixData::setObject", 1);
    MFnMatrixData matrixFn;
    MObject matrix = matrixFn.create(MMatrix::identity, &s);
    EXPECT_TRUE(s);
    // set on the attached function set does not consume the failure either; only the explicit
    // attach below meets it.
    EXPECT_TRUE(matrixFn.set(MMatrix::identity));
    MFnMatrixData(matrix, &s);
    EXPECT_EQ(MStatus::kFailure, s.statusCode());

}

TEST_F(HookTest, QueriesFromManyThreadsAreCountedAndFailed) {
    MMeshIntersector intersector;
    // One intersector is built once and shared. Only getClosestPoint runs from several threads.
    ASSERT_TRUE(intersector.create(cube));
    const char* name = "MMeshIntersector::getClosestPoint";
    const unsigned long before = callCount(name);
    const int kThreads = 8, kQueries = 500;
    auto query = [&](std::atomic<int>& found) {
        for (int q = 0; q < kQueries; ++q) {
            // Points at y 2 lie above the cube, spread over a small grid by q mod 7 and q mod 5.
            // Each one finds a closest point.
            MPoint p(0.1 * (q % 7), 2.0, 0.1 * (q % 5));
            MPointOnMesh hit;
            if (intersector.getClosestPoint(p, hit)) ++found;
        }
    };
    auto runAll = [&]() {
        // found is atomic because 8 threads increment it, and the check needs all 4000 hits
        // counted exactly.
        std::atomic<int> found{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) threads.emplace_back([&] { query(found); });
        for (std::thread& t : threads) t.join();
        return found.load();
    };
    EXPECT_EQ(kThreads * kQueries, runAll());
    EXPECT_EQ(before + kThreads * kQueries, callCount(name));
    // A persistent failure from the first use fails every query in every thread, so no point is
    // found.
    failCall(name, 1, MStatus::kFailure, true);
    EXPECT_EQ(0, runAll());
    standin::testing::clearFailures();
    EXPECT_EQ(kThreads * kQueries, runAll());
}

}  // namespace
