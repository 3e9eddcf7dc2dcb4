// The relax engine on skinned strips: exact results on the skinCluster and on a layer, locked influences,
// invisible vertices, welding across meshes, unusable options and cancelling.

#include "engineSupport.h"
#include "layers/errors.h"
#include "tools/RelaxEngine.h"

#include <cmath>

namespace {

using namespace enginetest;

// Rows one unit apart along x and three along z, so that vertex 1 has the neighbours 0 and 2 at 1 and 5
// at 3: tensions 3/7, 3/7 and 1/7.
SkinnedMeshOptions deepStrip(const WeightRows& weights, const std::string& name = "strip", int joints = 2) {
    SkinnedMeshOptions options;
    options.name = name;
    options.depth = 3.0;
    options.joints = joints;
    options.weights = weights;
    return options;
}

// Vertex 1 starts at {1, 0}. Its neighbours 0, 2 and 5 hold {1, 0}, {0, 1} and {0, 1}, so their
// tension-weighted average is {3/7, 4/7}.
const WeightRows kStripWeights = {{1.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {0.5, 0.5},
                                  {0.5, 0.5}, {0.0, 1.0}, {0.5, 0.5}, {0.5, 0.5}};

TEST(Relax, MovesTowardsTheTensionWeightedNeighboursOnTheSkinCluster) {
    struct Case {
        int steps;
        std::vector<double> vertex1;
    } cases[] = {{1, {5.0 / 7, 2.0 / 7}}, {2, {4.0 / 7, 3.0 / 7}}, {0, {1.0, 0.0}}};
    for (const Case& c : cases) {
        standin::testing::reset();
        SkinnedMesh mesh = buildStrip(deepStrip(kStripWeights));
        RelaxEngine engine;
        engine.objects = selection("strip", {1});
        engine.numSteps = c.steps;
        engine.stepSize = 0.5;
        engine.execute();
        ASSERT_TRUE(engine.canUndo());
        engine.writeSkinWeights();

        WeightRows expected = kStripWeights;
        expected[1] = c.vertex1;
        const WeightRows after = testsupport::allSkinWeights(mesh);
        for (unsigned v = 0; v < 8; v++)
            expectRow(expected[v], after[v], 1e-15, std::to_string(c.steps) + " steps, vertex " + std::to_string(v));

        // Undo restores the starting rows, and writing again (redo) must reproduce the relaxed
        // rows exactly.
        engine.writeOldSkinWeights();
        expectSameRows(kStripWeights, testsupport::allSkinWeights(mesh), "undone");
        engine.writeSkinWeights();
        EXPECT_EQ(after, testsupport::allSkinWeights(mesh)) << "redone";
    }
}

TEST(Relax, WorksOnTheCurrentLayerWithItsTransparency) {
    SkinnedMesh mesh = buildStrip(deepStrip(WeightRows(8, {0.5, 0.5})), true);
    // Vertex 1 is half transparent; neighbour 5 fully.
    const WeightRows layerRows = {{1.0, 0.0}, {0.5, 0.0}, {0.0, 1.0}, {0.5, 0.5},
                                  {0.5, 0.5}, {0.0, 0.0}, {0.5, 0.5}, {0.5, 0.5}};
    SkinLayer* layer = addCurrentLayer(mesh, layerRows);
    ASSERT_NE(layer, nullptr);
    const WeightRows skinBefore = testsupport::allSkinWeights(mesh);

    RelaxEngine engine;
    engine.objects = selection("strip", {1});
    engine.numSteps = 1;
    engine.stepSize = 0.5;
    engine.execute();
    engine.writeSkinWeights();
    // Transparency 0.5 towards 1/7, joint 0 0.5 towards 3/7, joint 1 0 towards 3/7.
    for (unsigned v = 0; v < 8; v++) {
        // Half a step on each channel: (0.5 + 3/7)/2 = 13/28 for joint 0 and (0 + 3/7)/2 = 6/28
        // for joint 1, which leaves 9/28 = (0.5 + 1/7)/2 as transparency.
        const std::vector<double> expected = v == 1 ? std::vector<double>{13.0 / 28, 6.0 / 28} : layerRows[v];
        expectRow(expected, layerRow(*layer, v, 2), 1e-15, "layer vertex " + std::to_string(v));
    }
    EXPECT_NE(skinBefore, testsupport::allSkinWeights(mesh)) << "the flattener carried it into the skinCluster";

    engine.writeOldSkinWeights();
    for (unsigned v = 0; v < 8; v++) EXPECT_EQ(layerRows[v], layerRow(*layer, v, 2)) << "undone, vertex " << v;
    expectSameRows(skinBefore, testsupport::allSkinWeights(mesh), "skinCluster undone");
}

TEST(Relax, LockedInfluencesKeepTheirWeight) {
    // Joint 0 holds 0.3 on every row. Once it is locked, only joints 1 and 2 may share the
    // remaining 0.7.
    const WeightRows rows = {{0.3, 0.7, 0.0}, {0.3, 0.5, 0.2}, {0.3, 0.2, 0.5}, {0.3, 0.0, 0.7},
                             {0.3, 0.6, 0.1}, {0.3, 0.4, 0.3}, {0.3, 0.1, 0.6}, {0.3, 0.0, 0.7}};
    for (int steps : {1, 2, 5}) {
        standin::testing::reset();
        SkinnedMesh mesh = buildStrip(deepStrip(rows, "strip", 3));
        ASSERT_TRUE(run("setAttr " + mesh.skinClusterName + ".lockWeights[0] 1;"));
        RelaxEngine engine;
        engine.objects = selection("strip");
        engine.preserveLockedInfluences = true;
        engine.numSteps = steps;
        engine.stepSize = 0.8;
        engine.execute();
        engine.writeSkinWeights();
        const WeightRows after = testsupport::allSkinWeights(mesh);
        bool moved = false;
        for (unsigned v = 0; v < 8; v++) {
            // The locked weight must come out exactly 0.3 at every step count, not just close to
            // it. The moved flag then shows that the unlocked weights did change by more than 1e-3
            // somewhere.
            EXPECT_EQ(0.3, after[v][0]) << steps << " steps, vertex " << v;
            EXPECT_NEAR(1.0, after[v][0] + after[v][1] + after[v][2], 1e-12) << steps << " steps, vertex " << v;
            moved = moved || std::fabs(after[v][1] - rows[v][1]) > 1e-3;
        }
        EXPECT_TRUE(moved) << steps << " steps";
    }
}

TEST(Relax, InvisibleVerticesAreNoNeighbours) {
    struct Case {
        const char* what;
        std::vector<int> selected;
        std::vector<double> vertex1;
    } cases[] = {
        // Without vertex 2: neighbours 0 at 1 and 5 at 3, tensions 0.75 and 0.25.
        {"vertex 2 invisible", {1}, {0.75, 0.25}},
        // Selected, vertex 2 has a record before the invisible ones are read, so it stays a neighbour.
        {"an invisible vertex that is edited", {1, 2}, {3.0 / 7, 4.0 / 7}},
    };
    for (const Case& c : cases) {
        standin::testing::reset();
        SkinnedMesh mesh = buildStrip(deepStrip(kStripWeights));
        RelaxEngine engine;
        engine.objects = selection("strip", c.selected);
        engine.invisibleVerts = selection("strip", {2});
        engine.numSteps = 1;
        engine.stepSize = 1.0;
        engine.execute();
        engine.writeSkinWeights();
        expectRow(c.vertex1, testsupport::skinWeights(mesh, 1), 1e-15, c.what);
    }
}

TEST(Relax, CoincidentVerticesOfTwoMeshesAreWelded) {
    SkinnedMesh left = buildStrip(deepStrip(kStripWeights, "left"));
    SkinnedMesh right = buildStrip(deepStrip(WeightRows(8, {0.5, 0.5}), "right"));
    // Right's first column onto left's last one: vertex 3 of left on vertex 0 of right.
    ASSERT_TRUE(run("move 4.5 0 1.5 right;"));

    RelaxEngine engine;
    engine.objects = selection("left", {3});
    engine.objects.merge(selection("right.f[2]"));  // in the run, nothing of it selected
    engine.volumeAssociationRadius = 0.5;
    engine.softSelectionRadius = 0.5;  // no vertex is within reach: only the blend by selection weight
    engine.numSteps = 3;
    engine.stepSize = 0.5;
    engine.execute();
    ASSERT_TRUE(engine.canUndo());

    // Only two records are made: left's selected vertex 3 and right's vertex 0, which lies on it
    // within the 0.5 association radius. The parent comes first, then its twin.
    ASSERT_EQ(2u, engine.getVertList().size());
    WeightedVertex* parent = engine.getVertList()[0];
    WeightedVertex* twin = engine.getVertList()[1];
    EXPECT_EQ(3u, parent->vertIndex);
    EXPECT_EQ(0u, twin->vertIndex);
    EXPECT_NE(parent->geometry, twin->geometry);
    EXPECT_EQ(parent, twin->weldParent);
    ASSERT_TRUE(parent->containsNeighbour(twin));
    // Between welded vertices the tension is 0, and the twin shares its parent's selection weight.
    EXPECT_EQ(0.0, parent->neighbours[twin]);
    EXPECT_EQ(parent->selectionWeight, twin->selectionWeight);
    // The twin's edge neighbours on right (1 and 4) joined the parent's map.
    size_t onRight = 0;
    for (const auto& n : parent->neighbours) onRight += n.first->geometry == twin->geometry ? 1 : 0;
    // Three neighbours of the parent lie on right: the twin itself plus the twin's edge neighbours
    // 1 and 4.
    EXPECT_EQ(3u, onRight);

    engine.writeSkinWeights();
    // Right's joints are not left's: its vertices pull with nothing, so no weight is lost or made up.
    for (const SkinnedMesh* mesh : {&left, &right})
        for (const std::vector<double>& row : testsupport::allSkinWeights(*mesh)) {
            // Each row on both meshes must stay finite and still sum to 1.
            EXPECT_TRUE(std::isfinite(row[0]) && std::isfinite(row[1]));
            EXPECT_NEAR(1.0, row[0] + row[1], 1e-12);
        }
}

TEST(Relax, UnusableOptions) {
    SkinnedMesh mesh = buildStrip(deepStrip(kStripWeights));
    {
        RelaxEngine engine;
        engine.objects = selection("strip");
        engine.useWeightLimit = true;
        // As with the limit engine, a weight limit of 0 throws kInvalidParameter before any vertex
        // is read.
        engine.weightLimit.limit = 0;
        try {
            engine.execute();
            ADD_FAILURE() << "a weight limit of 0 was taken";
        } catch (const StatusException& e) {
            EXPECT_EQ(MStatus::kInvalidParameter, e.getStatus().statusCode());
            EXPECT_STREQ("invalid influence limit", e.message.asChar());
        }
        EXPECT_FALSE(engine.canUndo());
        EXPECT_TRUE(engine.getVertList().empty()) << "refused before anything was read";
    }
    // A negative step acts as 0: the rows, already normalised, stay.
    testsupport::setSkinWeights(mesh, {{1.0, 0.0}, {0.6, 0.2}, {0.0, 1.0}, {0.5, 0.5},
                                       {0.5, 0.5}, {0.0, 1.0}, {0.5, 0.5}, {0.5, 0.5}});
    RelaxEngine negative;
    negative.objects = selection("strip");
    negative.stepSize = -0.5;
    negative.execute();
    negative.writeSkinWeights();
    const WeightRows after = testsupport::allSkinWeights(mesh);
    expectRow({0.75, 0.25}, after[1], 1e-15, "rescaled to its free weight only");
    for (unsigned v = 0; v < 8; v++)
        if (v != 1) expectRow(kStripWeights[v], after[v], 1e-15, "vertex " + std::to_string(v));
}

TEST(Relax, ProgressWindowOpensLateAndCancelsTheRun) {
    SkinnedMesh mesh = buildStrip(deepStrip(kStripWeights));
    // With the clock frozen, no time passes, so the run finishes without a progress window.
    standin::testing::freezeProcessorClock(1000000);
    {
        RelaxEngine quick;
        quick.objects = selection("strip");
        quick.execute();
        EXPECT_TRUE(quick.canUndo());
        EXPECT_TRUE(standin::testing::progressLog().empty()) << "no window within one second";
    }

    standin::testing::stepProcessorClock(0.4);  // the window opens on the third progress
    // The second cancel query reports a cancel, and the run must stop there without asking again.
    standin::testing::cancelProgressAfter(2);
    RelaxEngine engine;
    engine.objects = selection("strip");
    engine.numSteps = 10;
    engine.execute();
    EXPECT_FALSE(engine.canUndo());
    const std::vector<std::string>& log = standin::testing::progressLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ("setProgressRange(0, 16)", log[1]);
    EXPECT_EQ("setTitle(\"relax\")", log[2]);
    EXPECT_EQ("endProgress()", log.back());
    size_t asked = 0;
    // rfind with position 0 matches only at the start, so this counts the log lines beginning with
    // "isCancelled()".
    for (const std::string& line : log) asked += line.rfind("isCancelled()", 0) == 0 ? 1 : 0;
    EXPECT_EQ(2u, asked) << "the run stopped at the first cancelled answer";

    standin::testing::resetCounters();
    // After a cancelled run, neither writing nor undoing may touch the skinCluster.
    engine.writeSkinWeights();
    engine.writeOldSkinWeights();
    EXPECT_EQ(0, standin::testing::counter("setWeights"));
    expectSameRows(kStripWeights, testsupport::allSkinWeights(mesh), "weights as they were");
}

}  // namespace
