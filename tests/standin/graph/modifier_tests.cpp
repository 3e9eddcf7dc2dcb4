// MDGModifier and the host's edit list: building in limbo, atomic doIt, undo then redo on the same
// objects, deletion with pass-through reconnection, lifetime of limbo nodes, names.

#include "fixture.h"

#include <maya/MDGModifier.h>
#include <maya/MObjectHandle.h>
#include <maya/MPlugArray.h>

using standin::detail::EditList;
using standin::detail::Node;
using standin::detail::nodeOf;

namespace {

// Gives the name of p's first upstream plug, or an empty string when nothing feeds it.
std::string sourceOf(const MPlug& p) {
    MPlugArray a;
    p.connectedTo(a, true, false);
    return a.length() ? a[0].name().asChar() : "";
}

}  // namespace

TEST_F(GraphTest, ModifierBuildsNodesAtOnceInLimbo) {
    MDGModifier mod;
    MStatus s;
    // createNode builds the node at once but keeps it out of the scene until doIt: it is alive,
    // not valid, and counted as live.
    MObject n = mod.createNode(TestAdder::id, &s);
    ASSERT_TRUE(s);
    MObjectHandle h(n);
    EXPECT_TRUE(h.isAlive());
    EXPECT_FALSE(h.isValid());
    EXPECT_EQ(1u, standin::detail::liveNodesOfPlugin("graphtests"));
    // Its data block works before it is in the scene.
    MDataBlock block = nodeOf(n)->px->forceCache();
    // A value written through forceCache before doIt persists, so a reads 3 once the node is named
    // testAdder1.
    block.outputValue(TestAdder::a).set(3.0);
    // Until doIt the default name is not taken in the scene.
    EXPECT_FALSE(standin::detail::currentScene().find("testAdder1"));

    ASSERT_TRUE(mod.doIt());
    EXPECT_TRUE(h.isValid());
    EXPECT_EQ("testAdder1", nameOf(n));
    EXPECT_EQ(3.0, plug("testAdder1.a").asDouble());
}

TEST_F(GraphTest, UndoThenRedoGivesTheSameObjectsThenNewOperations) {
    MObject src = create("testAdder", "src");
    MDGModifier mod;
    MObject n = mod.createNode("testAdder");
    ASSERT_TRUE(mod.renameNode(n, "made"));
    ASSERT_TRUE(mod.connect(src, TestAdder::sum, n, TestAdder::a));
    // doIt runs the queued create, rename and connect in that order.
    ASSERT_TRUE(mod.doIt());
    // px is kept to show that redo reuses this same plug-in object.
    MPxNode* px = nodeOf(n)->px;
    EXPECT_EQ("src.sum", sourceOf(plug("made.a")));

    // Undo takes the node out of the scene and breaks the connection, but keeps the node alive for
    // redo.
    ASSERT_TRUE(mod.undoIt());
    MObjectHandle h(n);
    EXPECT_TRUE(h.isAlive());
    EXPECT_FALSE(h.isValid());
    EXPECT_FALSE(plug(src, "sum").isConnected());

    // A redo that queues its steps again gets them twice: a second node.
    MObject again = mod.createNode("testAdder");
    // This doIt first redoes the undone steps on the same node, then runs the newly queued create.
    ASSERT_TRUE(mod.doIt());
    EXPECT_TRUE(h.isValid());
    EXPECT_EQ(px, nodeOf(n)->px);
    EXPECT_EQ("made", nameOf(n));
    EXPECT_EQ("src.sum", sourceOf(plug("made.a")));
    EXPECT_TRUE(MObjectHandle(again).isValid());
    EXPECT_NE(again, n);

    // One undo takes back both the redone steps and the extra create.
    ASSERT_TRUE(mod.undoIt());
    EXPECT_FALSE(MObjectHandle(again).isValid());
    EXPECT_FALSE(h.isValid());
}

TEST_F(GraphTest, DoItIsAtomic) {
    MObject a = create("testAdder", "a");
    MObject b = create("testAdder", "b");
    // b.sum already feeds a.b, so the batch's second connect meets a taken destination.
    ASSERT_TRUE(standin::detail::connectPlugs(plug("b.sum"), plug("a.b")));
    MDGModifier mod;
    MObject n = mod.createNode("testAdder");
    ASSERT_TRUE(mod.renameNode(a, "renamed"));
    ASSERT_TRUE(mod.connect(plug(n, "sum"), plug(a, "a")));
    ASSERT_TRUE(mod.connect(plug(n, "sum"), plug(a, "b")));  // taken when it runs
    MStatus s = mod.doIt();
    // The failing connect undoes everything done earlier in the batch: the rename, the new node's
    // entry and the first connect.
    EXPECT_EQ(MStatus::kFailure, s.statusCode());
    EXPECT_EQ("a", nameOf(a));
    EXPECT_FALSE(MObjectHandle(n).isValid());
    // n stays alive in the modifier's keeping but never entered the scene.
    EXPECT_TRUE(MObjectHandle(n).isAlive());
    EXPECT_FALSE(plug(a, "a").isConnected());
    EXPECT_EQ("b.sum", sourceOf(plug("a.b")));
    // The failed batch is dropped; the modifier stays usable.
    ASSERT_TRUE(mod.renameNode(b, "bee"));
    ASSERT_TRUE(mod.doIt());
    EXPECT_EQ("bee", nameOf(b));
    // The dropped create is not run again by the next doIt.
    EXPECT_FALSE(MObjectHandle(n).isValid());
}

TEST_F(GraphTest, QueueingRefusesWhatCanBeJudgedAtOnce) {
    MObject a = create("testAdder", "a");
    MDGModifier mod;
    MStatus s;
    // Each refusal here needs no scene state, so it happens when the step is queued: an unknown
    // type, a DAG type, a name starting with a digit, a self-connection, or a string source on a
    // double.
    EXPECT_TRUE(mod.createNode("noSuchType", &s).isNull());
    EXPECT_EQ(MStatus::kInvalidParameter, s.statusCode());
    EXPECT_TRUE(mod.createNode("transform", &s).isNull());  // DAG nodes: not through this modifier
    EXPECT_EQ(MStatus::kInvalidParameter, mod.renameNode(a, "1bad").statusCode());
    EXPECT_EQ(MStatus::kInvalidParameter, mod.connect(plug("a.sum"), plug("a.sum")).statusCode());
    EXPECT_EQ(MStatus::kInvalidParameter, mod.connect(plug("a.label"), plug("a.b")).statusCode());
    // A null node cannot be queued for deletion.
    EXPECT_FALSE(mod.deleteNode(MObject()));
    standin::testing::failCall("MDGModifier::createNode", 1);
    // With the injected failure nothing is built, so only a counts as live below.
    EXPECT_TRUE(mod.createNode("testAdder", &s).isNull());
    EXPECT_EQ(MStatus::kFailure, s.statusCode());
    EXPECT_EQ(1u, standin::detail::liveNodesOfPlugin("graphtests"));
    ASSERT_TRUE(mod.doIt());  // nothing was queued
}

TEST_F(GraphTest, DeletedNodesWaitInLimboOwnedByTheirDeleter) {
    MObject a = create("testAdder", "a");
    MObject b = create("testAdder", "b");
    ASSERT_TRUE(standin::detail::connectPlugs(plug("a.sum"), plug("b.a")));
    // h follows b through deletion. Alive but not valid means limbo; not alive means destroyed.
    MObjectHandle h(b);
    {
        MDGModifier mod;
        ASSERT_TRUE(mod.deleteNode(b));
        ASSERT_TRUE(mod.doIt());
        EXPECT_TRUE(h.isAlive());
        EXPECT_FALSE(h.isValid());
        EXPECT_FALSE(plug(a, "sum").isConnected());
        EXPECT_FALSE(standin::detail::currentScene().find("b"));
        // A node this modifier already deleted cannot be queued again.
        EXPECT_EQ(MStatus::kFailure, mod.deleteNode(b).statusCode());

        ASSERT_TRUE(mod.undoIt());
        EXPECT_TRUE(h.isValid());
        EXPECT_EQ("a.sum", sourceOf(plug("b.a")));
        // Redo deletes b again, back into the modifier's keeping.
        ASSERT_TRUE(mod.doIt());
        EXPECT_FALSE(h.isValid());
    }
    // The modifier took the deleted node with it.
    EXPECT_FALSE(h.isAlive());
    MStatus s;
    // A destroyed node is refused by function sets with kInvalidParameter, its name reads empty,
    // and a plug on it is null. Only a stays live.
    MFnDependencyNode fn(b, &s);
    EXPECT_EQ(MStatus::kInvalidParameter, s.statusCode());
    MFnDependencyNode fn2;
    EXPECT_FALSE(fn2.setObject(b));
    EXPECT_EQ(0u, fn2.name(&s).length());
    EXPECT_FALSE(s);
    EXPECT_TRUE(MPlug(b, TestAdder::a).isNull());
    EXPECT_EQ(1u, standin::detail::liveNodesOfPlugin("graphtests"));
}

TEST_F(GraphTest, DeletingAPassThroughNodeReconnectsAroundIt) {
    create("testAdder", "up");
    create("testPassThrough", "mid");
    create("testAdder", "down1");
    create("testAdder", "down2");
    ASSERT_TRUE(standin::detail::connectPlugs(plug("up.sum"), plug("mid.in")));
    ASSERT_TRUE(standin::detail::connectPlugs(plug("mid.out"), plug("down1.a")));
    ASSERT_TRUE(standin::detail::connectPlugs(plug("mid.out"), plug("down2.b")));
    ASSERT_TRUE(plug("up.a").setDouble(2.0));
    // mid passes its input through, so down2.sum follows up.sum: up.a 2 gives 2.
    EXPECT_EQ(2.0, plug("down2.sum").asDouble());

    MObject mid = standin::detail::currentScene().find("mid")->mobject();
    MDGModifier mod;
    ASSERT_TRUE(mod.deleteNode(mid));
    // Each of mid's destinations is joined to mid's source, so setting up.a to 5 reaches down2
    // directly.
    ASSERT_TRUE(mod.doIt());
    EXPECT_EQ("up.sum", sourceOf(plug("down1.a")));
    EXPECT_EQ("up.sum", sourceOf(plug("down2.b")));
    ASSERT_TRUE(plug("up.a").setDouble(5.0));
    EXPECT_EQ(5.0, plug("down2.sum").asDouble());

    ASSERT_TRUE(mod.undoIt());
    // Undo restores mid between them, and up.sum again has only the one destination, mid.in.
    EXPECT_EQ("mid.output", sourceOf(plug("down1.a")));
    EXPECT_EQ("up.sum", sourceOf(plug("mid.in")));
    MPlugArray out;
    plug("up.sum").connectedTo(out, false, true);
    EXPECT_EQ(1u, out.length());
    EXPECT_EQ(5.0, plug("down2.sum").asDouble());
}

TEST_F(GraphTest, DeletingATransformTakesItsDescendantsAndUndoRestoresOrder) {
    EditList edits;
    Node *root = nullptr, *c1 = nullptr, *c2 = nullptr, *g = nullptr;
    // Children are created under root in the order c1 then c2, and g goes under c1.
    ASSERT_TRUE(edits.createNode("transform", "root", nullptr, &root));
    ASSERT_TRUE(edits.createNode("transform", "c1", root, &c1));
    ASSERT_TRUE(edits.createNode("joint", "c2", root, &c2));
    ASSERT_TRUE(edits.createNode("transform", "g", c1, &g));
    EditList del;
    // c2 is named both directly and through root. Deleting root takes all of its descendants,
    // which leaves the scene empty.
    ASSERT_TRUE(del.deleteNodes({c2, root}));
    EXPECT_TRUE(standin::detail::sceneNodes().empty());
    del.undo();
    // Undo restores root's children in creation order, even though c2 was listed first for
    // deletion.
    ASSERT_EQ(2u, root->children.size());
    EXPECT_EQ(c1, root->children[0]);
    EXPECT_EQ(c2, root->children[1]);
    EXPECT_EQ("|root|c1|g", standin::detail::fullPathName(g));
    ASSERT_TRUE(del.redo());
    EXPECT_EQ(0u, standin::detail::sceneNodes().size());
    // del is undone before edits, so the nodes are back in the scene when edits' undo removes
    // them.
    del.undo();
    edits.undo();
    EXPECT_EQ(0u, standin::detail::sceneNodes().size());
    ASSERT_TRUE(edits.redo());
    EXPECT_EQ(4u, standin::detail::sceneNodes().size());
}

TEST_F(GraphTest, NameClashesTakeTheSmallestFreeNumber) {
    struct Case {
        const char* wanted;
        const char* expected;
    } cases[] = {
        {"QuillmarrowData_skinCluster1", "QuillmarrowData_skinCluster1"},
        {"QuillmarrowData_skinCluster1", "QuillmarrowData_skinCluster2"},
        {"QuillmarrowData_skinCluster2", "QuillmarrowData_skinCluster3"},
        {"node", "node"},
        {"node", "node1"},
        {"node1", "node2"},
        {"node7", "node7"},
        {"node7", "node3"},
    };
    // A taken name drops its trailing number and takes the smallest free one. The second "node7"
    // gives node3 because node1 and node2 exist and node7 is taken.
    for (const Case& c : cases) {
        MObject n = create("testAdder");
        std::string final;
        ASSERT_TRUE(standin::detail::renameNode(nodeOf(n), c.wanted, &final));
        EXPECT_EQ(c.expected, final) << c.wanted;
    }
    // Each node was created as testAdder1 and then renamed, so that name is free again.
    EXPECT_EQ("testAdder1", nameOf(create("testAdder")));
    // Renaming to its own name keeps it; invalid names are refused.
    Node* node = standin::detail::currentScene().find("node");
    std::string final;
    ASSERT_TRUE(standin::detail::renameNode(node, "node", &final));
    EXPECT_EQ("node", final);
    // Refused names: empty, a leading digit, a space, and the separators | and . each give
    // kInvalidParameter.
    for (const char* bad : {"", "1node", "a b", "a|b", "a.b"})
        EXPECT_EQ(MStatus::kInvalidParameter, standin::detail::renameNode(node, bad).statusCode()) << bad;
}

TEST_F(GraphTest, RestoredNodeWhoseNameWasTakenGetsASuffix) {
    MObject a = create("testAdder", "taken");
    EditList del;
    ASSERT_TRUE(del.deleteNodes({nodeOf(a)}));
    create("testAdder", "taken");
    // While a waited in del's keeping, a new node took its name, so undo restores a under the next
    // free suffix.
    del.undo();
    EXPECT_EQ("taken1", nameOf(a));
}

TEST_F(GraphTest, EditListSetValueUndoRemovesCreatedElements) {
    MObject n = create("testAdder", "n");
    ASSERT_TRUE(plug("n.values[1]").setDouble(1.0));
    EditList edits;
    ASSERT_TRUE(edits.setValue(plug("n.values[1]"), standin::detail::Value::ofDouble(5.0)));
    // values[1] existed before, and values[3] is created by the edit. Undo brings values[1] back
    // to 1.0 and removes values[3], leaving one element.
    ASSERT_TRUE(edits.setValue(plug("n.values[3]"), standin::detail::Value::ofDouble(7.0)));
    EXPECT_EQ(2u, plug(n, "values").numElements());
    edits.undo();
    EXPECT_EQ(1u, plug(n, "values").numElements());
    EXPECT_EQ(1.0, plug("n.values[1]").asDouble());
    ASSERT_TRUE(edits.redo());
    EXPECT_EQ(7.0, plug("n.values[3]").asDouble());
    EXPECT_FALSE(edits.setValue(plug("n.sum"), standin::detail::Value::ofDouble(1.0)));
}

TEST_F(GraphTest, RemovedMultiInstancesComeBackOnUndo) {
    MObject n = create("testAdder", "n");
    MObject src = create("testAdder", "src");
    // Elements 1, 3 and 5 hold their own index, so total is 9; removing 3 leaves 6.
    for (unsigned i : {1u, 3u, 5u}) ASSERT_TRUE(plug(n, "values").elementByLogicalIndex(i).setDouble(i));
    EXPECT_EQ(9.0, plug("n.total").asDouble());
    MPlug values = plug(n, "values");
    MDGModifier mod;
    // A missing element is nothing to remove; the array itself is no element.
    ASSERT_TRUE(mod.removeMultiInstance(values.elementByLogicalIndex(3), true));
    ASSERT_TRUE(mod.removeMultiInstance(values.elementByLogicalIndex(7), true));
    EXPECT_FALSE(mod.removeMultiInstance(values, true));
    // Only element 3 is actually removed, since element 7 never existed.
    ASSERT_TRUE(mod.doIt());
    EXPECT_EQ(2u, values.numElements());
    EXPECT_EQ(6.0, plug("n.total").asDouble()) << "the removal dirties what the array affects";
    ASSERT_TRUE(mod.undoIt());
    EXPECT_EQ(3u, values.numElements());
    EXPECT_EQ(3.0, plug("n.values[3]").asDouble());
    EXPECT_EQ(9.0, plug("n.total").asDouble());

    // An element with a connection is refused, and the rest of that doIt with it.
    MDGModifier linked;
    ASSERT_TRUE(linked.connect(plug(src, "sum"), values.elementByLogicalIndex(5)));
    ASSERT_TRUE(linked.doIt());
    MDGModifier refused;
    ASSERT_TRUE(refused.removeMultiInstance(values.elementByLogicalIndex(1), true));
    ASSERT_TRUE(refused.removeMultiInstance(values.elementByLogicalIndex(5), true));
    // Because connected element 5 fails the doIt, element 1 is kept as well, and three elements
    // remain.
    EXPECT_FALSE(refused.doIt());
    EXPECT_EQ(3u, values.numElements());
}

TEST_F(GraphTest, InjectedModifierFailuresDoNothing) {
    MObject a = create("testAdder", "a");
    MDGModifier mod;
    ASSERT_TRUE(mod.renameNode(a, "b"));
    standin::testing::failCall("MDGModifier::doIt", 1, MStatus::kInsufficientMemory);
    // The injected failure returns the given status before any change. The rename stays queued and
    // runs on the next doIt.
    EXPECT_EQ(MStatus::kInsufficientMemory, mod.doIt().statusCode());
    EXPECT_EQ("a", nameOf(a));
    ASSERT_TRUE(mod.doIt());
    EXPECT_EQ("b", nameOf(a));
    standin::testing::failCall("MDGModifier::undoIt", 1);
    // The failed undo leaves the rename in place.
    EXPECT_FALSE(mod.undoIt());
    EXPECT_EQ("b", nameOf(a));
}

TEST_F(GraphTest, NewSceneDestroysSceneNodesNewestFirst) {
    create("testAdder", "first");
    create("transform", "second");
    create("testAdder", "third");
    std::vector<std::string> listed;
    for (Node* n : standin::detail::sceneNodes()) listed.push_back(n->name);
    // sceneNodes lists nodes in creation order.
    EXPECT_EQ((std::vector<std::string>{"first", "second", "third"}), listed);
    ASSERT_TRUE(standin::newScene());
    EXPECT_TRUE(standin::detail::sceneNodes().empty());
    // Destruction runs newest first. Only testAdder records names, so the transform "second" is
    // absent.
    EXPECT_EQ((std::vector<std::string>{"third", "first"}), TestAdder::destroyed);
    EXPECT_EQ(0u, standin::detail::liveNodesOfPlugin("graphtests"));
}

TEST_F(GraphTest, UndoRestoresConnectionsInTheirOriginalOrder) {
    create("testAdder", "src");
    for (const char* n : {"b", "c", "d"}) create("testAdder", n);
    for (const char* d : {"b.a", "c.a", "d.a"}) ASSERT_TRUE(standin::detail::connectPlugs(plug("src.sum"), plug(d)));
    auto order = [&] {
        MPlugArray out;
        plug("src.sum").connectedTo(out, false, true);
        std::string s;
        for (unsigned i = 0; i < out.length(); ++i) s += std::string(out[i].name().asChar()) + " ";
        return s;
    };
    // Destinations are listed in the order their connections were made.
    ASSERT_EQ("b.inputA c.inputA d.inputA ", order());

    EditList del;
    ASSERT_TRUE(del.deleteNodes({standin::detail::currentScene().find("c")}));
    EXPECT_EQ("b.inputA d.inputA ", order());
    del.undo();
    // Undo puts c back in its old middle place, not at the end.
    EXPECT_EQ("b.inputA c.inputA d.inputA ", order());

    // A forced connection replaces the source; undo puts the old one back in place.
    create("testAdder", "other");
    EditList force;
    // The true argument forces the connection, which breaks src.sum to c.a.
    ASSERT_TRUE(force.connect(plug("other.sum"), plug("c.a"), true));
    EXPECT_EQ("b.inputA d.inputA ", order());
    EXPECT_EQ("other.sum", sourceOf(plug("c.a")));
    force.undo();
    EXPECT_EQ("b.inputA c.inputA d.inputA ", order());
    EXPECT_FALSE(plug("other.sum").isConnected());

    MDGModifier mod;
    ASSERT_TRUE(mod.disconnect(plug("src.sum"), plug("b.a")));
    ASSERT_TRUE(mod.doIt());
    EXPECT_EQ("c.inputA d.inputA ", order());
    ASSERT_TRUE(mod.undoIt());
    EXPECT_EQ("b.inputA c.inputA d.inputA ", order());
    MDGModifier bad;
    ASSERT_TRUE(bad.disconnect(plug("other.sum"), plug("b.a")));  // judged when it runs
    EXPECT_EQ(MStatus::kFailure, bad.doIt().statusCode());
}

TEST_F(GraphTest, DeletingASourceLeavesDestinationsWithTheirLastValue) {
    create("testAdder", "src");
    create("testAdder", "dst");
    ASSERT_TRUE(plug("src.a").setDouble(3.0));
    ASSERT_TRUE(standin::detail::connectPlugs(plug("src.sum"), plug("dst.a")));
    EXPECT_EQ(3.0, plug("dst.sum").asDouble());
    ASSERT_TRUE(plug("src.a").setDouble(4.0));  // dst.a is dirty again, not yet pulled
    EditList del;
    ASSERT_TRUE(del.deleteNodes({standin::detail::currentScene().find("src")}));
    EXPECT_FALSE(plug("dst.a").isConnected());
    // dst.a keeps 3, the last value pulled, not the 4 that was never pulled, and it is no longer
    // dirty.
    EXPECT_EQ(3.0, plug("dst.a").asDouble());
    EXPECT_FALSE(standin::testing::isDirty(plug("dst.a")));
    EXPECT_TRUE(plug("dst.a").setDouble(1.0));
    // dst.a is now a plain input: with b at 0, setting it to 1 makes sum 1.
    EXPECT_EQ(1.0, plug("dst.sum").asDouble());
}
