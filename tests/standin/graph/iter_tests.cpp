// MItDependencyGraph: orders (depth and breadth first, both directions, node and plug level), type
// filters with and without pruning, and bad roots.

#include "fixture.h"

#include <maya/MItDependencyGraph.h>

using It = MItDependencyGraph;

class IterTest : public GraphTest {
protected:
    // A feeds B and C, both feed D:  A.sum -> B.a, A.sum -> C.b, B.sum -> D.a, C.sum -> D.b.
    void SetUp() override {
        GraphTest::SetUp();
        for (const char* n : {"A", "B", "C", "D"}) create("testAdder", n);
        for (auto c : {std::make_pair("A.sum", "B.a"), std::make_pair("A.sum", "C.b"), std::make_pair("B.sum", "D.a"),
                       std::make_pair("C.sum", "D.b")})
            ASSERT_TRUE(standin::detail::connectPlugs(plug(c.first), plug(c.second)));
    }
    // Looks the name up in the host scene directly and assumes the node exists.
    MObject node(const char* name) { return standin::detail::currentScene().find(name)->mobject(); }

    // Joins visited names with spaces. Plug names use long attribute names, as in "A.inputA".
    std::string walk(It& it, bool plugs = false) {
        std::string out;
        for (; !it.isDone(); it.next()) {
            if (!out.empty()) out += " ";
            out += plugs ? it.thisPlug().name().asChar() : MFnDependencyNode(it.currentItem()).name().asChar();
        }
        return out;
    }
};

TEST_F(IterTest, NodeLevelOrders) {
    struct Case {
        const char* root;
        It::Direction dir;
        It::Traversal trav;
        const char* expected;
    } cases[] = {
        {"A", It::kDownstream, It::kDepthFirst, "A B D C"},
        {"A", It::kDownstream, It::kBreadthFirst, "A B C D"},
        {"D", It::kUpstream, It::kDepthFirst, "D B A C"},
        {"D", It::kUpstream, It::kBreadthFirst, "D B C A"},
        {"B", It::kUpstream, It::kDepthFirst, "B A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        MObject root = node(c.root);
        MStatus s;
        It it(root, MFn::kInvalid, c.dir, c.trav, It::kNodeLevel, &s);
        ASSERT_TRUE(s);
        EXPECT_EQ(c.expected, walk(it));
        // reset must rewind to the root and give the same order again.
        ASSERT_TRUE(it.reset());
        EXPECT_EQ(c.expected, walk(it));
    }
}

TEST_F(IterTest, PlugLevelFollowsConnectionsAndAffects) {
    MPlug a = plug("A.a");
    // Plug level follows affects inside a node (inputA to sum) and connections between nodes.
    // D.sum is listed once, so the branch through C adds only D.inputB.
    It down(a, MFn::kInvalid, It::kDownstream, It::kDepthFirst, It::kPlugLevel);
    EXPECT_EQ("A.inputA A.sum B.inputA B.sum D.inputA D.sum C.inputB C.sum D.inputB", walk(down, true));

    MPlug sum = plug("D.sum");
    // Upstream, each sum leads to both of its inputs. Unconnected ones such as A.inputB appear
    // because they affect sum.
    It up(sum, MFn::kInvalid, It::kUpstream, It::kDepthFirst, It::kPlugLevel);
    EXPECT_EQ("D.sum D.inputA B.sum B.inputA A.sum A.inputA A.inputB B.inputB D.inputB C.sum C.inputA C.inputB",
              walk(up, true));

    // Every element of an affecting array.
    ASSERT_TRUE(plug("A.values[4]").setDouble(1));
    // The elements were set 4 first, yet the walk below lists 1 before 4.
    ASSERT_TRUE(plug("A.values[1]").setDouble(1));
    MPlug total = plug("A.total");
    It arr(total, MFn::kInvalid, It::kUpstream, It::kDepthFirst, It::kPlugLevel);
    EXPECT_EQ("A.total A.values[1] A.values[4]", walk(arr, true));
}

TEST_F(IterTest, FilterSkipsAndPrunes) {
    // A -> T (transform) -> H: the plug-in filter skips T and, pruning, does not pass it.
    create("transform", "T");
    create("testHolder", "H");
    ASSERT_TRUE(standin::detail::connectPlugs(plug("A.sum"), plug("T.tx")));
    ASSERT_TRUE(standin::detail::connectPlugs(plug("T.wm[0]"), plug("H.matrixIn")));
    MObject a = node("A");
    {
        // Defaults are used here, and pruning is on by default. The walk stops at T, a transform,
        // so H beyond it is never reached.
        It it(a, MFn::kPluginDependNode);
        EXPECT_TRUE(it.isPrunedOnFilter());
        std::string seen = walk(it);
        EXPECT_EQ(std::string::npos, seen.find('H'));
        EXPECT_EQ(std::string::npos, seen.find('T'));
    }
    {
        It it(a, MFn::kPluginDependNode);
        // Without pruning the walk passes through T to H but still does not report T.
        it.disablePruningOnFilter();
        std::string seen = walk(it);
        EXPECT_NE(std::string::npos, seen.find('H'));
        EXPECT_EQ(std::string::npos, seen.find('T'));
    }
    {
        It it(a, MFn::kTransform, It::kDownstream, It::kBreadthFirst);
        EXPECT_EQ("T", walk(it));  // the root is passed through even when filtered out
    }
    {
        MObject h = node("H");
        // kDependencyNode matches all three nodes. Upstream breadth first goes from H to T through
        // its world matrix, then to A.
        It it(h, MFn::kDependencyNode, It::kUpstream, It::kBreadthFirst);
        EXPECT_EQ("H T A", walk(it));
    }
}

TEST_F(IterTest, BadRootsEndAtOnce) {
    MStatus s;
    MObject none;
    // A null node or null plug root gives kInvalidParameter and an iterator that is already done.
    It a(none, MFn::kInvalid, It::kDownstream, It::kDepthFirst, It::kNodeLevel, &s);
    EXPECT_EQ(MStatus::kInvalidParameter, s.statusCode());
    EXPECT_TRUE(a.isDone());
    MPlug nullPlug;
    It b(nullPlug, MFn::kInvalid, It::kDownstream, It::kDepthFirst, It::kPlugLevel, &s);
    EXPECT_EQ(MStatus::kInvalidParameter, s.statusCode());
    EXPECT_TRUE(b.isDone());
    EXPECT_TRUE(b.thisNode().isNull());

    standin::detail::EditList del;
    MObject d = node("D");
    // D is deleted through an EditList that keeps it for undo. Its MObject remains, but it is no
    // longer accepted as a root.
    ASSERT_TRUE(del.deleteNodes({standin::detail::nodeOf(d)}));
    It c(d, MFn::kInvalid, It::kDownstream, It::kDepthFirst, It::kNodeLevel, &s);
    EXPECT_FALSE(s);
    EXPECT_TRUE(c.isDone());

    // Count 1 fails the next construction, which reports kFailure and starts done.
    standin::testing::failCall("MItDependencyGraph::MItDependencyGraph", 1);
    MObject a0 = node("A");
    It e(a0, MFn::kInvalid, It::kDownstream, It::kDepthFirst, It::kNodeLevel, &s);
    EXPECT_EQ(MStatus::kFailure, s.statusCode());
    EXPECT_TRUE(e.isDone());
}
