// Influence limits far above any row's width: the limit filter takes memory for the row's own weights,
// never for the limit, and gives exactly what a limit of the row's width gives.
#define QV_DEFINE_COUNTING_ALLOCATOR
#include "allocationLimit.h"

#include "commandSupport.h"

namespace {

using namespace commandtest;
using allocation::AllocationLimit;

// Far more than these commands need on an 8-vertex strip, far less than one scratch array the size of
// the limits below.
const size_t LIMIT_BYTES = 2 * 1024 * 1024;

// A 3 x 1 strip of 8 vertices on four joints, rows with one to four positive weights.
SkinnedMesh fourJointStrip() {
    SkinnedMeshOptions options;
    options.name = "strip";
    options.joints = 4;
    options.weights = {{0.4, 0.3, 0.2, 0.1}, {0.7, 0.3, 0.0, 0.0}, {0.1, 0.2, 0.3, 0.4}, {1.0, 0.0, 0.0, 0.0},
                    {0.25, 0.25, 0.25, 0.25}, {0.0, 0.6, 0.0, 0.4}, {0.5, 0.2, 0.2, 0.1}, {0.2, 0.2, 0.2, 0.2}};
    return buildStrip(options);
}

TEST(LimitMemory, HugeLimitsGiveTheRowWidthsResultWithBoundedMemory) {
    ensureCommands();
    SkinnedMesh mesh = fourJointStrip();
    const WeightRows start = testsupport::allSkinWeights(mesh);
    struct Case {
        const char* huge;
        const char* rowWidth;  // the same run with a limit of the row's width
    } cases[] = {
        {"qvAssignWeights -lw -la 2147483647 strip", "qvAssignWeights -lw -la 4 strip"},
        {"qvAssignWeights -lw -la 1000000 strip", "qvAssignWeights -lw -la 4 strip"},
        {"qvAssignWeights -lw -la 1000000 -i 0.5 strip.vtx[0:5]", "qvAssignWeights -lw -la 4 -i 0.5 strip.vtx[0:5]"},
        {"qvSkinRelax -ns 3 -ss 0.5 -wl 2147483647 strip", "qvSkinRelax -ns 3 -ss 0.5 -wl 4 strip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.huge);
        ASSERT_TRUE(run(std::string(c.rowWidth) + ";"));
        const WeightRows expected = testsupport::allSkinWeights(mesh);
        ASSERT_TRUE(run("undo;"));
        ASSERT_EQ(start, testsupport::allSkinWeights(mesh));

        standin::testing::clearMessages();
        MStatus status;
        size_t refused = 0;
        size_t peak = 0;
        {
            AllocationLimit limit(LIMIT_BYTES);
            status = run(std::string(c.huge) + ";");
            refused = limit.refused();
            peak = limit.peak();
        }
        EXPECT_TRUE(status) << (errors().empty() ? std::string() : errors()[0]);
        EXPECT_EQ(0u, refused) << "peak " << peak << " bytes";
        EXPECT_EQ(expected, testsupport::allSkinWeights(mesh));  // exactly, not within a tolerance
        ASSERT_TRUE(run("undo;"));
        EXPECT_EQ(start, testsupport::allSkinWeights(mesh));
    }
}

}  // namespace
