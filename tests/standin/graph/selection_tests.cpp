// Selection lists of objects: names, paths, globs in creation order, DAG paths, iteration with a
// filter, and the active selection.

#include "fixture.h"

#include <maya/MDagPath.h>
#include <maya/MItSelectionList.h>
#include <maya/MSelectionList.h>
#include <maya/MStringArray.h>

#include <maya/MGlobal.h>

using standin::detail::EditList;
using standin::detail::Node;

// Builds pCube1 with joint1 under it, then joint2 and data1 at the top level, in that order. Glob
// matches come back in this creation order.
class SelectionTest : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        Node* n = nullptr;
        // The node pointer returned here is what parents joint1 under pCube1.
        ASSERT_TRUE(edits.createNode("transform", "pCube1", nullptr, &n));
        ASSERT_TRUE(edits.createNode("joint", "joint1", n, nullptr));
        ASSERT_TRUE(edits.createNode("joint", "joint2", nullptr, nullptr));
        ASSERT_TRUE(edits.createNode("testAdder", "data1", nullptr, nullptr));
    }
    // Joins the list's selection strings with single spaces and no trailing space, so a whole list
    // compares as one string.
    std::string names(const MSelectionList& list) {
        MStringArray a;
        list.getSelectionStrings(a);
        std::string s;
        for (unsigned i = 0; i < a.length(); ++i) s += (i ? " " : "") + std::string(a[i].asChar());
        return s;
    }
    // Builds this fixture's scene during SetUp.
    EditList edits;
};

TEST_F(SelectionTest, AddResolvesNamesPathsAndGlobs) {
    // Each case adds to a list already holding data1; listed items are not added twice.
    struct Case {
        const char* text;
        const char* expected;  // null: no match, list unchanged
    } cases[] = {
        {"joint1", "data1 joint1"},
        {"|pCube1|joint1", "data1 joint1"},
        {"pCube1|joint1", "data1 joint1"},
        {"|joint1", nullptr},
        {"|pCube1|joint2", nullptr},
        {"joint*", "data1 joint1 joint2"},
        {"*1", "data1 pCube1 joint1"},
        {"j?int2", "data1 joint2"},
        {"*", "data1 pCube1 joint1 joint2"},
        {"nothing", nullptr},
        {"no*thing", nullptr},
    };
    // "|joint1" fails because joint1 is not at the root. "*1" adds pCube1 and then joint1 in
    // creation order and skips data1, which is already listed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MSelectionList list;
        ASSERT_TRUE(list.add("data1"));
        MStatus s = list.add(c.text);
        // A null expectation means kInvalidParameter with the list still holding only data1.
        if (c.expected) {
            EXPECT_TRUE(s);
            EXPECT_EQ(c.expected, names(list));
        } else {
            EXPECT_EQ(MStatus::kInvalidParameter, s.statusCode());
            EXPECT_EQ("data1", names(list));
        }
    }
}

TEST_F(SelectionTest, ItemsGiveDagPathsAndNodes) {
    MSelectionList list;
    ASSERT_TRUE(list.add("data1"));
    MDagPath j;
    ASSERT_TRUE(MDagPath::getAPathTo(standin::detail::currentScene().find("joint1")->mobject(), j));
    ASSERT_TRUE(list.add(j));
    ASSERT_TRUE(list.add(standin::detail::currentScene().find("joint2")->mobject()));
    EXPECT_EQ(3u, list.length());

    MDagPath path;
    MObject comp;
    // data1 is a plug-in dependency node, not a DAG node, so there is no path and the path stays
    // invalid.
    EXPECT_EQ(MStatus::kFailure, list.getDagPath(0, path, comp).statusCode());
    EXPECT_FALSE(path.isValid());
    ASSERT_TRUE(list.getDagPath(1, path, comp));
    EXPECT_EQ("|pCube1|joint1", std::string(path.fullPathName().asChar()));
    EXPECT_TRUE(comp.isNull());
    MObject dep;
    ASSERT_TRUE(list.getDependNode(0, dep));
    EXPECT_EQ("data1", nameOf(dep));
    // The list holds three items, so index 3 is out of range.
    EXPECT_EQ(MStatus::kInvalidParameter, list.getDependNode(3, dep).statusCode());
    EXPECT_TRUE(list.hasItem(j));
    EXPECT_TRUE(list.hasItem(dep));
    MDagPath cube;
    ASSERT_TRUE(MDagPath::getAPathTo(standin::detail::currentScene().find("pCube1")->mobject(), cube));
    // The list holds joint1 but not its parent, and hasItem matches only listed items.
    EXPECT_FALSE(list.hasItem(cube));

    MSelectionList other;
    other.add("pCube1");
    other.add("joint1");
    // XOR with {pCube1, joint1} drops joint1, which is in both lists, and appends pCube1. Removing
    // the same list then takes out only pCube1.
    ASSERT_TRUE(list.merge(other, MSelectionList::kXORWithList));
    EXPECT_EQ("data1 joint2 pCube1", names(list));
    ASSERT_TRUE(list.merge(other, MSelectionList::kRemoveFromList));
    EXPECT_EQ("data1 joint2", names(list));
}

TEST_F(SelectionTest, IteratorFiltersByType) {
    MSelectionList list;
    ASSERT_TRUE(list.add("*"));
    std::string joints;
    // The joint filter skips pCube1 and data1, and partialPathName gives the short names joint1
    // and joint2.
    for (MItSelectionList it(list, MFn::kJoint); !it.isDone(); it.next()) {
        MDagPath p;
        ASSERT_TRUE(it.getDagPath(p));
        joints += std::string(p.partialPathName().asChar()) + " ";
        EXPECT_EQ(MItSelectionList::kDagSelectionItem, it.itemType());
        EXPECT_FALSE(it.hasComponents());
    }
    EXPECT_EQ("joint1 joint2 ", joints);
    MItSelectionList all(list);
    unsigned n = 0;
    for (; !all.isDone(); all.next()) ++n;
    EXPECT_EQ(4u, n);
    // reset goes back to the first item, which is pCube1 in creation order.
    ASSERT_TRUE(all.reset());
    MObject first;
    ASSERT_TRUE(all.getDependNode(first));
    EXPECT_EQ("pCube1", nameOf(first));
    // After the filter change the current item is not a DAG node, so it can only be data1, the one
    // plug-in node in the list.
    ASSERT_TRUE(all.setFilter(MFn::kPluginDependNode));
    MDagPath p;
    EXPECT_EQ(MStatus::kFailure, all.getDagPath(p).statusCode());
    EXPECT_EQ(MItSelectionList::kDNselectionItem, all.itemType());
}

TEST_F(SelectionTest, ActiveSelectionDropsDeletedNodesAndIsClearedByNewScene) {
    MSelectionList& active = standin::detail::activeSelection();
    ASSERT_TRUE(active.add("joint*"));
    // kept is a separate copy, so the deletion below does not shorten it.
    MSelectionList kept = active;
    EditList del;
    ASSERT_TRUE(del.deleteNodes({standin::detail::currentScene().find("joint2")}));
    // The active list drops joint2 as soon as the node is deleted.
    EXPECT_EQ("joint1", names(active));
    // A list kept elsewhere fails on the deleted item instead of handing it out.
    MObject dep;
    MDagPath p;
    EXPECT_TRUE(kept.getDependNode(0, dep));
    EXPECT_FALSE(kept.getDependNode(1, dep));
    EXPECT_FALSE(kept.getDagPath(1, p));
    // A new scene empties the active selection.
    ASSERT_TRUE(standin::newScene());
    EXPECT_TRUE(standin::detail::activeSelection().isEmpty());
}

TEST_F(SelectionTest, GlobalActiveSelectionAdjustments) {
    MSelectionList a, b, got;
    a.add("joint1");
    a.add("joint2");
    b.add("joint2");
    b.add("data1");
    ASSERT_TRUE(MGlobal::setActiveSelectionList(a));
    // XOR of {joint1, joint2} with {joint2, data1} removes joint2 and appends data1, giving
    // "joint1 data1".
    ASSERT_TRUE(MGlobal::setActiveSelectionList(b, MGlobal::kXORWithList));
    MGlobal::getActiveSelectionList(got);
    EXPECT_EQ("joint1 data1", names(got));
    // The items of a go in front in a's order, and joint1 is already present and not duplicated,
    // giving "joint1 joint2 data1".
    ASSERT_TRUE(MGlobal::setActiveSelectionList(a, MGlobal::kAddToHeadOfList));
    MGlobal::getActiveSelectionList(got);
    EXPECT_EQ("joint1 joint2 data1", names(got));
    ASSERT_TRUE(MGlobal::setActiveSelectionList(a, MGlobal::kRemoveFromList));
    MGlobal::getActiveSelectionList(got, true);
    EXPECT_EQ("data1", names(got));
}
