// The make-rigid engine: connected pieces and the single cluster, soft selection, intensity, locked
// influences, meshes with different influences, and cancelling (with the closest-joint engine).

#include "engineSupport.h"
#include "tools/MakeRigidWeights.h"
#include "tools/WeightsByClosestJoint.h"

#include <functional>
#include <memory>
#include <numeric>

namespace {

using namespace enginetest;

// A 5 x 1 strip (vertices 0-5 along x at z = 0, 6-11 at z = 1) on three joints.
const WeightRows kRows = {{0.8, 0.2, 0.0}, {0.2, 0.8, 0.0}, {0.3, 0.3, 0.4}, {0.3, 0.3, 0.4},
                          {0.0, 0.5, 0.5}, {0.0, 0.0, 1.0}, {0.5, 0.5, 0.0}, {0.3, 0.3, 0.4},
                          {0.25, 0.25, 0.5}, {0.3, 0.3, 0.4}, {0.3, 0.3, 0.4}, {0.0, 0.5, 0.5}};

SkinnedMeshOptions wideStrip() {
    SkinnedMeshOptions options;
    options.name = "strip";
    options.width = 5;
    options.weights = kRows;
    return options;
}

TEST(MakeRigid, GivesEachConnectedPieceOrTheWholeSelectionOneRow) {
    // Pieces {0, 1} and {4, 5, 11}, and vertex 8 whose edge neighbours (2, 7, 9) are not selected.
    const std::vector<double> pieceA = {0.5, 0.5, 0.0}, pieceB = {0.0, 1.0 / 3, 2.0 / 3};
    const std::vector<double> all = {1.25 / 6, 2.25 / 6, 2.5 / 6};
    // Expected rows of vertices 0, 1, 4, 5, 11 and 8.
    struct Case {
        const char* what;
        bool single;
        bool lockFirstJoint;
        double intensity;
        WeightRows expected;
    } cases[] = {
        {"connected", false, false, 1.0, {pieceA, pieceA, pieceB, pieceB, pieceB, kRows[8]}},
        {"locked influences are summed like any other", false, true, 1.0,
         {pieceA, pieceA, pieceB, pieceB, pieceB, kRows[8]}},
        {"single cluster", true, false, 1.0, {all, all, all, all, all, all}},
        {"intensity 0", true, false, 0.0, {kRows[0], kRows[1], kRows[4], kRows[5], kRows[11], kRows[8]}},
    };
    const unsigned selected[] = {0, 1, 4, 5, 11, 8};
    for (const Case& c : cases) {
        standin::testing::reset();
        SkinnedMesh mesh = buildStrip(wideStrip());
        if (c.lockFirstJoint) ASSERT_TRUE(run("setAttr " + mesh.skinClusterName + ".lockWeights[0] 1;"));
        MakeRigidWeights engine;
        engine.objects = selection("strip", {0, 1, 4, 5, 11, 8});
        engine.singleCluster = c.single;
        engine.preserveLockedInfluences = c.lockFirstJoint;
        engine.setIntensity(c.intensity);
        engine.execute();
        ASSERT_TRUE(engine.canUndo()) << c.what;
        engine.writeSkinWeights();

        const WeightRows after = testsupport::allSkinWeights(mesh);
        for (unsigned k = 0; k < 6; k++)
            expectRow(c.expected[k], after[selected[k]], 1e-15, std::string(c.what) + ", vertex " + std::to_string(selected[k]));
        for (unsigned v : {2u, 3u, 6u, 7u, 9u, 10u}) EXPECT_EQ(kRows[v], after[v]) << c.what << ", unselected " << v;

        engine.writeOldSkinWeights();
        expectSameRows(kRows, testsupport::allSkinWeights(mesh), std::string(c.what) + ", undone");
        engine.writeSkinWeights();
        EXPECT_EQ(after, testsupport::allSkinWeights(mesh)) << c.what << ", redone";
    }
}

TEST(MakeRigid, SoftSelectedVerticesJoinTheClusterAndAreBlendedBack) {
    SkinnedMesh mesh = buildStrip(wideStrip());
    MakeRigidWeights engine;
    engine.objects = selection("strip", {0});
    // Vertices 1 and 6 are one unit away: selection weight 0.5; the rest are out of reach.
    engine.softSelectionRadius = 2.0;
    engine.execute();
    engine.writeSkinWeights();

    // The cluster {0, 1, 6} sums to (1.5, 1.5, 0); vertex 0 takes it whole, 1 and 6 half.
    const WeightRows after = testsupport::allSkinWeights(mesh);
    expectRow({0.5, 0.5, 0.0}, after[0], 1e-6, "vertex 0");
    expectRow({0.35, 0.65, 0.0}, after[1], 1e-12, "vertex 1");
    expectRow({0.5, 0.5, 0.0}, after[6], 1e-12, "vertex 6");
    for (unsigned v : {2u, 3u, 7u}) EXPECT_EQ(kRows[v], after[v]) << "out of reach " << v;
}

// One mesh bound to j1 and j2, another to j1 and j3: a member of the other mesh gets the root's j1 and
// keeps its own j3, and its row must still sum to 1.
TEST(MakeRigid, SingleClusterOverMeshesWithDifferentInfluencesWritesRowsSummingToOne) {
    ASSERT_TRUE(run("select -cl; joint -p 0 0 0 -n j1; select -cl; joint -p 1 0 0 -n j2; select -cl;"
                    "joint -p 2 0 0 -n j3; select -cl;"
                    "polyPlane -w 1 -h 1 -sx 1 -sy 1 -n planeA; skinCluster -tsb -n skinA j1 j2 planeA;"
                    "polyPlane -w 1 -h 1 -sx 1 -sy 1 -n planeB; skinCluster -tsb -n skinB j1 j3 planeB;"));
    for (const char* skin : {"skinA", "skinB"})
        for (int v = 0; v < 4; v++)
            ASSERT_TRUE(run(std::string("setAttr \"") + skin + ".wl[" + std::to_string(v) + "].w[0:1]\" 0.5 0.5;"));
    MakeRigidWeights engine;
    engine.objects = selection("planeA");
    engine.objects.merge(selection("planeB"));
    engine.singleCluster = true;
    engine.execute();
    engine.writeSkinWeights();

    // j1 4 and j2 2 over the root's influences: (2/3, 1/3); planeB's rows get j1 2/3 beside j3 1/2.
    for (const std::vector<double>& row : scriptRows("skinA", "planeA", 4)) expectRow({2.0 / 3, 1.0 / 3}, row, 1e-15, "planeA");
    for (const std::vector<double>& row : scriptRows("skinB", "planeB", 4)) {
        expectRow({4.0 / 7, 3.0 / 7}, row, 1e-15, "planeB");
        EXPECT_NEAR(1.0, std::accumulate(row.begin(), row.end(), 0.0), 1e-15);
    }
}

TEST(AssignTools, CancellingLeavesTheWeightsAndNothingToUndo) {
    struct Case {
        const char* title;
        std::function<AssignWeightsEngineBase*()> make;
    } cases[] = {
        {"Rigid Weights", [] { return new MakeRigidWeights(); }},
        {"assign weights by closest joint", [] { return new WeightsByClosestJoint(); }},
    };
    for (const Case& c : cases) {
        standin::testing::reset();
        SkinnedMesh mesh = buildStrip(wideStrip());
        standin::testing::freezeProcessorClock(0);
        standin::testing::stepProcessorClock(0.4);
        standin::testing::cancelProgressAfter(1);
        std::unique_ptr<AssignWeightsEngineBase> engine(c.make());
        engine->objects = selection("strip");
        engine->execute();
        EXPECT_FALSE(engine->canUndo()) << c.title;
        const std::vector<std::string>& log = standin::testing::progressLog();
        ASSERT_GE(log.size(), 3u) << c.title;
        EXPECT_EQ("setProgressRange(0, 12)", log[1]) << c.title;
        EXPECT_EQ(std::string("setTitle(\"") + c.title + "\")", log[2]);

        standin::testing::resetCounters();
        engine->writeSkinWeights();
        EXPECT_EQ(0, standin::testing::counter("setWeights")) << c.title;
        expectSameRows(kRows, testsupport::allSkinWeights(mesh), c.title);
        standin::testing::realProcessorClock();
    }
}

}  // namespace
