// What a weight-tool run writes into the skinCluster: only the vertices whose weights it changes, in one
// host call per mesh, and its undo puts back exactly those.

#include "commandSupport.h"

namespace {

using namespace commandtest;

long setWeightsCalls() { return standin::testing::counter("setWeights"); }

TEST(ToolWrite, VerticesLeftAsTheyWereAreNotWritten) {
    ensureCommands();
    SkinnedMeshOptions options;
    options.name = "strip";
    options.joints = 4;
    options.weights = {{0.4, 0.3, 0.2, 0.1}, {0.7, 0.3, 0.0, 0.0}, {0.1, 0.2, 0.3, 0.4}, {1.0, 0.0, 0.0, 0.0},
                    {0.25, 0.25, 0.25, 0.25}, {0.0, 0.6, 0.0, 0.4}, {0.5, 0.2, 0.2, 0.1}, {0.5, 0.5, 0.0, 0.0}};
    SkinnedMesh mesh = buildStrip(options);
    // Plug writes keep zero elements: vertices 1 and 7 hold an element for every joint. A write through
    // setWeights would remove their zeros, so the elements show whether the run wrote them.
    ASSERT_TRUE(run("setAttr \"" + mesh.skinClusterName + ".wl[1].w[0:3]\" 0.7 0.3 0 0;"));
    ASSERT_TRUE(run("setAttr \"" + mesh.skinClusterName + ".wl[7].w[0:3]\" 0.5 0.5 0 0;"));
    const WeightRows start = testsupport::allSkinWeights(mesh);
    const std::vector<unsigned> all = {0, 1, 2, 3};

    // No row has more than four weights: nothing to write, on the run, its undo or its redo; the run is
    // still kept for undo.
    standin::testing::resetCounters();
    const unsigned queued = standin::testing::undoQueueLength();
    ASSERT_TRUE(run("qvAssignWeights -lw -la 4 strip;"));
    EXPECT_EQ(queued + 1, standin::testing::undoQueueLength());
    ASSERT_TRUE(run("undo; redo;"));
    EXPECT_EQ(0, setWeightsCalls());
    EXPECT_EQ(start, testsupport::allSkinWeights(mesh));
    EXPECT_EQ(all, testsupport::weightElements(mesh, 1));
    ASSERT_TRUE(run("undo;"));

    // Two per vertex: rows with two positive weights (1, 3, 5, 7) stay as they are and are not written;
    // the others are, in one call, and undo and redo each take one call too.
    standin::testing::resetCounters();
    ASSERT_TRUE(run("qvAssignWeights -lw -la 2 strip;"));
    EXPECT_EQ(1, setWeightsCalls());
    const WeightRows limited = testsupport::allSkinWeights(mesh);
    for (unsigned v : {1u, 3u, 5u, 7u}) EXPECT_EQ(start[v], limited[v]) << "vertex " << v;
    EXPECT_EQ((WeightRows::value_type{0.4 / 0.7, 0.3 / 0.7, 0.0, 0.0}), limited[0]);
    EXPECT_EQ(all, testsupport::weightElements(mesh, 1));
    EXPECT_EQ(all, testsupport::weightElements(mesh, 7));
    EXPECT_EQ((std::vector<unsigned>{0, 1}), testsupport::weightElements(mesh, 0));
    ASSERT_TRUE(run("undo;"));
    EXPECT_EQ(start, testsupport::allSkinWeights(mesh));
    ASSERT_TRUE(run("redo;"));
    EXPECT_EQ(limited, testsupport::allSkinWeights(mesh));
    EXPECT_EQ(3, setWeightsCalls());
    ASSERT_TRUE(run("undo;"));
    EXPECT_EQ(start, testsupport::allSkinWeights(mesh));
}

}  // namespace
