// Listing and selecting: ls orders and filters, select modes, listConnections, names.
#include "fixture.h"

namespace {

// Every test starts with cTop, aKid under cTop, the world-level joint bJoint and the btSum node
// sum, created in that order, with the selection cleared.
class ListTest : public BuiltinTest {
protected:
    void SetUp() override {
        BuiltinTest::SetUp();
        run("createNode transform -n cTop; createNode transform -n aKid -p cTop; joint -n bJoint;"
            "createNode btSum -n sum; select -cl;");
    }
};

// Without -sl the listing follows creation order, whatever order the patterns are given in. With
// -sl it follows selection order, and patterns and -type only filter that order.
TEST_F(ListTest, LsListsInCreationOrderOrSelectionOrder) {
    const struct {
        const char* command;
        const char* listed;
    } rows[] = {
        {"ls", "cTop aKid bJoint sum"},
        {"ls bJoint cTop", "cTop bJoint"},        // patterns: creation order
        {"ls \"*o*\" aKid", "cTop aKid bJoint"},  // each node once
        {"ls -l aKid bJoint", "|cTop|aKid |bJoint"},
        {"ls -type transform", "cTop aKid bJoint"},  // joints are transforms
        {"ls -type joint -type btSum", "bJoint sum"},
        {"ls nothing", ""},
        {"ls -sl", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.command);
        EXPECT_EQ(result(r.command), r.listed);
    }
    // The selection order is now sum, aKid, cTop, which differs from creation order.
    run("select -r sum aKid; select -add cTop;");
    EXPECT_EQ(result("ls -sl"), "sum aKid cTop");
    EXPECT_EQ(result("ls -sl -l"), "sum |cTop|aKid |cTop");
    // Both the pattern "c*" and the name sum filter the selection: aKid drops out, and sum still
    // comes before cTop.
    EXPECT_EQ(result("ls -sl \"c*\" sum"), "sum cTop");
    EXPECT_EQ(result("ls -sl -type transform"), "aKid cTop");
    // An unknown type name is an error, not an empty listing.
    EXPECT_FALSE(attempt("ls -type noSuchType;"));
}

// Each row starts from the selection the row before it left. Adding sum when it is already
// selected keeps its place, and -add "*" appends the other nodes in creation order after aKid.
TEST_F(ListTest, SelectModes) {
    const struct {
        const char* command;
        const char* selected;
    } rows[] = {
        {"select sum bJoint", "sum bJoint"},      {"select -add cTop sum", "sum bJoint cTop"},
        {"select -d bJoint", "sum cTop"},         {"select -r \"a*\"", "aKid"},
        {"select -add \"*\"", "aKid cTop bJoint sum"}, {"select -cl", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.command);
        run(std::string(r.command) + ";");
        EXPECT_EQ(result("ls -sl"), r.selected);
    }
    run("select -r sum;");
    // Each malformed or failing select must fail and leave the earlier selection, sum, in place.
    for (const char* bad : {"select -r -add sum", "select -cl sum", "select", "select nothing", "select -d"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(attempt(std::string(bad) + ";"));
        EXPECT_EQ(result("ls -sl"), "sum");
    }
}

TEST_F(ListTest, ListConnectionsInConnectionOrderWithDuplicates) {
    // The connections reach sum from cTop three times and from bJoint once, and sum.out feeds
    // aKid; vl[4] is connected before vl[1], so listings put bJoint before the second cTop. The
    // last connection joins cTop to itself.
    run("connectAttr cTop.tx sum.b; connectAttr bJoint.ty sum.vl[4]; connectAttr cTop.tx sum.a;"
        "connectAttr cTop.ty sum.vl[1]; connectAttr sum.out aKid.tz; connectAttr cTop.tx cTop.tz;");
    const struct {
        const char* command;
        const char* listed;
    } rows[] = {
        {"listConnections sum", "cTop bJoint cTop cTop aKid"},
        {"listConnections -d false sum", "cTop bJoint cTop cTop"},
        {"listConnections -s false -p true sum", "aKid.translateZ"},
        {"listConnections -p true sum.vl", "bJoint.translateY cTop.translateY"},
        {"listConnections -p true sum.vl[1]", "cTop.translateY"},
        {"listConnections -type joint sum", "bJoint"},
        {"listConnections -type btSum -d true -s false cTop", "sum sum sum"},
        {"listConnections -type transform cTop", "cTop cTop"},
        // A connection of a node to itself shows on both of its sides, its source first.
        {"listConnections -p true cTop.t", "sum.inputB sum.inputA sum.values[1] cTop.translateX cTop.translateZ"},
        {"listConnections aKid.tx", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.command);
        EXPECT_EQ(result(r.command), r.listed);
    }
    // With no argument, listConnections works on the selection; aKid's only connection comes from
    // sum.
    run("select -r aKid;");
    EXPECT_EQ(result("listConnections"), "sum");
}

// A name that clashes gets a number: aKid renamed cTop becomes cTop1, and a new node named kid7
// while kid7 exists becomes kid1, not kid8.
TEST_F(ListTest, NamesExistenceAndTypes) {
    const struct {
        const char* command;
        const char* answer;
    } rows[] = {
        {"objExists cTop", "1"},       {"objExists \"|cTop|aKid\"", "1"}, {"objExists aKid.tx", "1"},
        {"objExists aKid.nothing", "0"}, {"objExists nothing", "0"},      {"nodeType bJoint", "joint"},
        {"nodeType \"|cTop|aKid\"", "transform"}, {"nodeType sum.out", "btSum"},
        {"rename aKid cTop", "cTop1"},   {"rename cTop1 kid7", "kid7"},    {"createNode transform -n kid7", "kid1"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.command);
        EXPECT_EQ(result(r.command), r.answer);
    }
    EXPECT_FALSE(attempt("nodeType nothing;"));
    EXPECT_FALSE(attempt("rename nothing other;"));
    // A name containing a space is rejected.
    EXPECT_FALSE(attempt("rename sum \"a b\";"));
}

}  // namespace

namespace {

// Component items come from the mesh area's selection strings; the commands pass them through.
TEST_F(BuiltinTest, ComponentsAreSelectedListedAndNeverDeleted) {
    // Components given through the transform pCube1 are selected and listed under its shape
    // pCubeShape1.
    run("polyCube; select -r pCube1.vtx[0:3] pCube1.f[1];");
    EXPECT_EQ(result("ls -sl"), "pCubeShape1.vtx[0:3] pCubeShape1.f[1]");
    // -fl splits the vtx[0:3] range into single vertices, and -l adds the full DAG path.
    EXPECT_EQ(result("ls -sl -fl -l"),
              "|pCube1|pCubeShape1.vtx[0] |pCube1|pCubeShape1.vtx[1] |pCube1|pCubeShape1.vtx[2] "
              "|pCube1|pCubeShape1.vtx[3] |pCube1|pCubeShape1.f[1]");
    const std::string before = sceneState();
    // Removing vtx[1:2] splits the held range, leaving vtx[0] and vtx[3]; the added vtx[5] is
    // listed before f[1].
    run("select -add pCube1.vtx[5]; select -d pCube1.vtx[1:2];");
    EXPECT_EQ(result("ls -sl"), "pCubeShape1.vtx[0] pCubeShape1.vtx[3] pCubeShape1.vtx[5] pCubeShape1.f[1]");
    run("select -d pCubeShape1.f[1];");
    EXPECT_EQ(result("ls -sl -fl"), "pCubeShape1.vtx[0] pCubeShape1.vtx[3] pCubeShape1.vtx[5]");
    // Three undos reverse the three selection changes and restore the snapshot taken before them.
    run("undo; undo; undo;");
    EXPECT_EQ(sceneState(), before);
    EXPECT_EQ(result("ls \"pCube1.vtx[2:4]\""), "pCubeShape1.vtx[2:4]");
    // Deleting a component fails with kInvalidParameter, and both nodes are still listed
    // afterwards.
    EXPECT_EQ(attempt("delete pCube1.vtx[0];").statusCode(), MStatus::kInvalidParameter);
    EXPECT_EQ(result("ls"), "pCube1 pCubeShape1");
    EXPECT_FALSE(attempt("xform -t 1 2 3 pCube1.vtx[0];"));
}

}  // namespace
