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

// Rows of one to four positive weights on four joints.
const WeightRows MIXED_ROWS = {{0.4, 0.3, 0.2, 0.1}, {0.7, 0.3, 0.0, 0.0},   {0.1, 0.2, 0.3, 0.4},
                               {1.0, 0.0, 0.0, 0.0}, {0.25, 0.25, 0.25, 0.25}, {0.0, 0.6, 0.0, 0.4},
                               {0.5, 0.2, 0.2, 0.1}, {0.3, 0.3, 0.2, 0.2}};

// The 3 x 1 strip with these rows, a joint per entry.
SkinnedMeshOptions stripOf(const std::string& name, const WeightRows& rows) {
    SkinnedMeshOptions options;
    options.name = name;
    options.joints = static_cast<int>(rows[0].size());
    options.weights = rows;
    return options;
}

// A joint that carries no weight takes no part in a run: the rows then leave out its column. The result,
// its undo and its redo are, bit for bit, those of the same mesh without that joint.
TEST(ToolWrite, AJointWithoutWeightChangesNoResult) {
    ensureCommands();
    SkinnedMesh without = buildStrip(stripOf("plain", MIXED_ROWS));
    // The same weights with a joint of no weight at local index 1.
    WeightRows gapRows;
    for (const std::vector<double>& row : MIXED_ROWS) gapRows.push_back({row[0], 0.0, row[1], row[2], row[3]});
    SkinnedMesh with = buildStrip(stripOf("gap", gapRows));
    const WeightRows startWithout = testsupport::allSkinWeights(without);
    const WeightRows startWith = testsupport::allSkinWeights(with);
    auto dropGap = [](const WeightRows& five) {
        WeightRows four;
        for (const std::vector<double>& row : five) {
            EXPECT_EQ(0.0, row[1]);
            four.push_back({row[0], row[2], row[3], row[4]});
        }
        return four;
    };

    for (const char* command : {"qvAssignWeights -lw -la 2", "qvAssignWeights -lw -la 2 -i 0.5",
                                "qvAssignWeights -lw -la 3 -i 0.5 {0}.vtx[5] {0}.vtx[1:3]",
                                "qvAssignWeights -lw -la 1 -ssr 1.5 {0}.vtx[0]", "qvSkinRelax -ns 3 -ss 0.5",
                                "qvSkinRelax -ns 1 -ss 0.3 -wl 2", "qvAssignWeights -mr"}) {
        SCOPED_TRACE(command);
        std::vector<WeightRows> results;
        for (const SkinnedMesh* mesh : {&without, &with}) {
            const std::string name = mesh == &without ? "plain" : "gap";
            std::string text = command;
            if (text.find("{0}") == std::string::npos) {
                text += " " + name;
            }
            for (size_t at = text.find("{0}"); at != std::string::npos; at = text.find("{0}")) {
                text.replace(at, 3, name);
            }
            ASSERT_TRUE(run(text + ";"));
            results.push_back(testsupport::allSkinWeights(*mesh));
            ASSERT_TRUE(run("undo;"));
            EXPECT_EQ(mesh == &without ? startWithout : startWith, testsupport::allSkinWeights(*mesh));
            ASSERT_TRUE(run("redo;"));
            EXPECT_EQ(results.back(), testsupport::allSkinWeights(*mesh));
            ASSERT_TRUE(run("undo;"));
        }
        EXPECT_NE(startWithout, results[0]);
        EXPECT_EQ(results[0], dropGap(results[1]));
    }
}

// Two meshes of one run bound to the same joints in opposite orders: the second mesh's rows hold its
// joints in the first mesh's order, not in its own. Each mesh's result, undo and redo are those of a
// run on the first mesh's weights.
TEST(ToolWrite, MeshesWithTheirJointsInOtherOrdersGetTheSameResult) {
    ensureCommands();
    SkinnedMesh ahead = buildStrip(stripOf("ahead", MIXED_ROWS));
    ASSERT_TRUE(run("polyPlane -w 3 -h 1 -sx 3 -sy 1 -n back; move 1.5 0 0.5 back; select -cl;"
                    "skinCluster -tsb ahead_joint3 ahead_joint2 ahead_joint1 ahead_joint0 back;"));
    SkinnedMesh back;
    back.shapePath = testsupport::pathNamed("backShape");
    back.skinCluster = testsupport::nodeNamed("skinCluster2");
    back.vertexCount = ahead.vertexCount;
    back.joints.assign(ahead.joints.rbegin(), ahead.joints.rend());
    ASSERT_FALSE(back.skinCluster.isNull());
    auto reversed = [](const WeightRows& rows) {
        WeightRows out;
        for (const std::vector<double>& row : rows) out.push_back(std::vector<double>(row.rbegin(), row.rend()));
        return out;
    };
    ASSERT_TRUE(testsupport::setSkinWeights(back, reversed(MIXED_ROWS)));
    const WeightRows startAhead = testsupport::allSkinWeights(ahead);
    const WeightRows startBack = testsupport::allSkinWeights(back);

    for (const char* command : {"qvAssignWeights -lw -la 2", "qvAssignWeights -lw -la 2 -i 0.5",
                                "qvSkinRelax -ns 3 -ss 0.5"}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(run(std::string(command) + " ahead back;"));
        const WeightRows afterAhead = testsupport::allSkinWeights(ahead);
        EXPECT_NE(startAhead, afterAhead);
        EXPECT_EQ(afterAhead, reversed(testsupport::allSkinWeights(back)));
        ASSERT_TRUE(run("undo;"));
        EXPECT_EQ(startAhead, testsupport::allSkinWeights(ahead));
        EXPECT_EQ(startBack, testsupport::allSkinWeights(back));
        ASSERT_TRUE(run("redo;"));
        EXPECT_EQ(afterAhead, testsupport::allSkinWeights(ahead));
        EXPECT_EQ(afterAhead, reversed(testsupport::allSkinWeights(back)));
        ASSERT_TRUE(run("undo;"));
    }
}

}  // namespace
