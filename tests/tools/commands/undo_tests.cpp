// Undo and redo of a weight-tool run over two meshes are all or nothing: when the host refuses one
// mesh's write, every mesh stays where the step started, the error is shown and the command keeps its
// place in the undo queue.

#include "commandSupport.h"

namespace {

using namespace commandtest;

SkinnedMesh strip(const std::string& name, const WeightRows& weights) {
    SkinnedMeshOptions options;
    options.name = name;
    options.joints = 3;
    options.weights = weights;
    return buildStrip(options);
}

TEST(ToolUndo, RefusedWriteOfOneMeshLeavesBothMeshesAsTheStepFoundThem) {
    ensureCommands();
    SkinnedMesh a = strip("stripA", {{0.5, 0.3, 0.2}, {0.6, 0.4, 0.0}, {0.2, 0.3, 0.5}, {1.0, 0.0, 0.0},
                                     {0.3, 0.3, 0.4}, {0.1, 0.8, 0.1}, {0.0, 0.5, 0.5}, {0.2, 0.2, 0.6}});
    SkinnedMesh b = strip("stripB", {{0.2, 0.5, 0.3}, {0.9, 0.1, 0.0}, {0.2, 0.5, 0.3}, {0.0, 0.3, 0.7},
                                     {0.6, 0.2, 0.2}, {0.2, 0.5, 0.3}, {0.1, 0.1, 0.8}, {0.4, 0.4, 0.2}});
    const WeightRows startA = testsupport::allSkinWeights(a);
    const WeightRows startB = testsupport::allSkinWeights(b);

    for (const char* command : {"qvAssignWeights -lw -la 1 stripA stripB", "qvSkinRelax -ns 2 -ss 0.5 stripA stripB"}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(run(std::string(command) + ";"));
        const WeightRows afterA = testsupport::allSkinWeights(a);
        const WeightRows afterB = testsupport::allSkinWeights(b);
        ASSERT_NE(startA, afterA);
        ASSERT_NE(startB, afterB);
        const unsigned queued = standin::testing::undoQueueLength();

        // The undo puts back the newest mesh first; the host then refuses the other one.
        standin::testing::clearMessages();
        standin::testing::failCall("MFnSkinCluster::setWeights", 2);
        EXPECT_FALSE(run("undo;"));
        standin::testing::clearFailures();
        ASSERT_FALSE(errors().empty());
        EXPECT_NE(std::string::npos, errors()[0].find("skinfn set weights in writeOldSkinWeights()")) << errors()[0];
        EXPECT_EQ(afterA, testsupport::allSkinWeights(a));
        EXPECT_EQ(afterB, testsupport::allSkinWeights(b));
        EXPECT_EQ(queued, standin::testing::undoQueueLength());

        // Accepted now: the whole run goes back, and redo's refusal of the second mesh keeps both there.
        ASSERT_TRUE(run("undo;"));
        EXPECT_EQ(startA, testsupport::allSkinWeights(a));
        EXPECT_EQ(startB, testsupport::allSkinWeights(b));
        standin::testing::failCall("MFnSkinCluster::setWeights", 2);
        EXPECT_FALSE(run("redo;"));
        standin::testing::clearFailures();
        EXPECT_EQ(startA, testsupport::allSkinWeights(a));
        EXPECT_EQ(startB, testsupport::allSkinWeights(b));

        ASSERT_TRUE(run("redo;"));
        EXPECT_EQ(afterA, testsupport::allSkinWeights(a));
        EXPECT_EQ(afterB, testsupport::allSkinWeights(b));
        ASSERT_TRUE(run("undo;"));
        EXPECT_EQ(startA, testsupport::allSkinWeights(a));
        EXPECT_EQ(startB, testsupport::allSkinWeights(b));
    }
    EXPECT_EQ(0, standin::testing::counter("uncaughtException"));
}

}  // namespace
