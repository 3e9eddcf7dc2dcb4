// The limit-influences engine on a skinned strip: the kept influences, intensity, refused limits and
// cancelling.

#include "engineSupport.h"
#include "layers/errors.h"
#include "tools/LimitWeights.h"

namespace {

using namespace enginetest;

// Options for an eight-row strip with four joints: every row is 0.4, 0.3, 0.2, 0.1, except row 5,
// whose three 0.2 weights tie for second place, and row 6, which has only two positive weights.
SkinnedMeshOptions fourJoints() {
    SkinnedMeshOptions options;
    options.name = "strip";
    options.joints = 4;
    options.weights = WeightRows(8, {0.4, 0.3, 0.2, 0.1});
    options.weights[5] = {0.4, 0.2, 0.2, 0.2};
    options.weights[6] = {0.0, 0.0, 0.6, 0.4};
    return options;
}

TEST(LimitInfluences, KeepsTheLargestAndRenormalises) {
    struct Case {
        double intensity;
        std::vector<double> vertex1;
    } cases[] = {{1.0, {4.0 / 7, 3.0 / 7, 0.0, 0.0}}, {0.5, {0.4 / 2 + 2.0 / 7, 0.3 / 2 + 1.5 / 7, 0.1, 0.05}}};
    for (const Case& c : cases) {
        standin::testing::reset();
        SkinnedMesh mesh = buildStrip(fourJoints());
        const WeightRows before = testsupport::allSkinWeights(mesh);
        LimitWeights engine;
        engine.objects = selection("strip", {1, 5, 6});
        engine.limit = 2;
        engine.setIntensity(c.intensity);
        engine.execute();
        ASSERT_TRUE(engine.canUndo());
        engine.writeSkinWeights();

        const WeightRows after = testsupport::allSkinWeights(mesh);
        const std::string what = "intensity " + std::to_string(c.intensity);
        expectRow(c.vertex1, after[1], 1e-15, what);
        // Limit 2 sets the threshold at 0.2, and every weight equal to it is kept, so nothing is
        // dropped and the row already sums to 1.
        expectRow(before[5], after[5], 0.0, what + ", ties at the threshold all stay");
        expectRow(before[6], after[6], 0.0, what + ", two weights are within the limit");
        expectRow(before[0], after[0], 0.0, what + ", not selected");
        engine.writeOldSkinWeights();
        expectSameRows(before, testsupport::allSkinWeights(mesh), what + ", undone");
    }
}

TEST(LimitInfluences, IntensityIsClamped) {
    LimitWeights engine;
    struct Case {
        double given;
        double stored;
    } cases[] = {{1.5, 1.0}, {-0.2, 0.0}, {0.25, 0.25}, {std::numeric_limits<double>::quiet_NaN(), 0.0}};
    for (const Case& c : cases) {
        engine.setIntensity(c.given);
        EXPECT_EQ(c.stored, engine.getIntensity()) << c.given;
    }
}

// Limits 0 and -1 throw kInvalidParameter before any vertex record is made, so no vertices are
// listed and there is nothing to undo.
TEST(LimitInfluences, LimitsBelowOneAreRefusedBeforeAnythingIsRead) {
    SkinnedMesh mesh = buildStrip(fourJoints());
    for (int limit : {0, -1}) {
        LimitWeights engine;
        engine.objects = selection("strip");
        engine.limit = limit;
        try {
            engine.execute();
            ADD_FAILURE() << "limit " << limit << " was taken";
        } catch (const StatusException& e) {
            EXPECT_EQ(MStatus::kInvalidParameter, e.getStatus().statusCode());
            EXPECT_STREQ("invalid influence limit", e.message.asChar());
        }
        EXPECT_FALSE(engine.canUndo());
        EXPECT_TRUE(engine.getVertList().empty());
    }
}

TEST(LimitInfluences, CancellingLeavesTheWeights) {
    SkinnedMesh mesh = buildStrip(fourJoints());
    const WeightRows before = testsupport::allSkinWeights(mesh);
    standin::testing::freezeProcessorClock(0);
    standin::testing::stepProcessorClock(0.4);
    // The first cancel query reports a cancel, so the run stops without an undo state.
    standin::testing::cancelProgressAfter(1);
    LimitWeights engine;
    engine.objects = selection("strip");
    engine.limit = 1;
    engine.execute();
    EXPECT_FALSE(engine.canUndo());
    const std::vector<std::string>& log = standin::testing::progressLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ("setProgressRange(0, 8)", log[1]);
    EXPECT_EQ("setTitle(\"Limit Weights\")", log[2]);
    EXPECT_EQ("endProgress()", log.back());

    // Counters are reset here, so the count below covers only calls from writeSkinWeights; zero
    // shows that a cancelled run writes nothing.
    standin::testing::resetCounters();
    engine.writeSkinWeights();
    EXPECT_EQ(0, standin::testing::counter("setWeights"));
    expectSameRows(before, testsupport::allSkinWeights(mesh), "weights as they were");
}

}  // namespace
