// DAG commands: createNode parents, joint chains, xform in both spaces, move and rotate, and
// deletion with descendants and pass-through reconnection.
#include "fixture.h"

#include <maya/MPoint.h>

#include <cmath>

namespace {

// Rx(a) rows (1,0,0), (0,c,s), (0,-s,c); Ry(a) (c,0,-s), (0,1,0), (s,0,c); Rz(a) (c,s,0), (-s,c,0).
MMatrix axisRotation(int axis, double degrees) {
    // i and j are the two axes after axis in cyclic order, so axis 2 gives i = 0 and j = 1, which
    // fills the Rz pattern in the comment above.
    double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    int i = (axis + 1) % 3, j = (axis + 2) % 3;
    MMatrix m;
    m[i][i] = c;
    m[i][j] = s;
    m[j][i] = -s;
    m[j][j] = c;
    return m;
}

// With points as row vectors multiplied on the left, the X rotation acts first and the Z rotation
// last.
MMatrix rotation(double x, double y, double z) { return axisRotation(0, x) * axisRotation(1, y) * axisRotation(2, z); }

// The upper 3x3 rows normalised.
MMatrix withoutScale(const MMatrix& m) {
    // Row 3 stays at the identity, so the translation is dropped along with the scale.
    MMatrix r;
    for (int i = 0; i < 3; ++i) {
        double len = std::sqrt(m[i][0] * m[i][0] + m[i][1] * m[i][1] + m[i][2] * m[i][2]);
        for (int j = 0; j < 3; ++j) r[i][j] = m[i][j] / len;
    }
    return r;
}

MMatrix translation(double x, double y, double z) {
    MMatrix m;
    // The translation goes in row 3 because points are row vectors multiplied on the left.
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    return m;
}

MMatrix scaling(double s) {
    MMatrix m;
    m[0][0] = m[1][1] = m[2][2] = s;
    return m;
}

// The matrix is filled row by row. A wrong count records a test failure, and entries that were not
// supplied stay at the identity.
MMatrix fromNumbers(const std::vector<double>& v) {
    MMatrix m;
    EXPECT_EQ(v.size(), 16u);
    for (size_t i = 0; i < 16 && i < v.size(); ++i) m[i / 4][i % 4] = v[i];
    return m;
}

std::string matrixArgs(const MMatrix& m) {
    std::string t;
    // The sixteen entries are written row by row, each preceded by a space, so the string can be
    // appended directly after -m.
    for (int i = 0; i < 16; ++i) t += " " + standin::detail::exactNumber(m[i / 4][i % 4]);
    return t;
}

MPoint origin(const MMatrix& world) { return MPoint(world[3][0], world[3][1], world[3][2]); }

class DagTest : public BuiltinTest {};

// Creating a shape with no parent makes transform1 as its parent and selects the shape. Because of
// -ss, the second shape leaves btShape1 selected.
TEST_F(DagTest, AShapeWithoutParentGetsANewTransformAndIsSelected) {
    EXPECT_EQ(result("createNode btShape"), "btShape1");
    EXPECT_EQ(result("ls -l"), "|transform1 |transform1|btShape1");
    EXPECT_EQ(result("ls -sl"), "btShape1");
    EXPECT_EQ(result("createNode btShape -n s2 -p transform1 -ss"), "s2");
    EXPECT_EQ(result("ls -l"), "|transform1 |transform1|btShape1 |transform1|s2");
    EXPECT_EQ(result("ls -sl"), "btShape1");
    // A dependency node has no place in the DAG.
    EXPECT_FALSE(attempt("createNode btSum -p transform1;"));
}

// The new joint's parent is the first joint in selection order, with transforms skipped. When no
// joint is selected, the new joint goes to the world, and ls -l then gives "|name", which is why
// the parent column may be empty.
TEST_F(DagTest, JointParentIsTheFirstSelectedJoint) {
    run("joint -n a; select -cl; joint -n b; createNode transform -n t;");
    const struct {
        const char* selection;
        const char* parent;  // of the new joint
    } rows[] = {
        {"select -r t b a", "|b"}, {"select -r a b", "|a"}, {"select -r t", ""}, {"select -cl", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.selection);
        run(std::string(r.selection) + ";");
        std::string name = result("joint");
        EXPECT_EQ(result("ls -l " + name), std::string(r.parent) + "|" + name);
        EXPECT_EQ(result("ls -sl"), name);  // the new joint is selected
    }
}

// root is rotated, scaled by 2 and oriented, yet -p places mid and tip at the given world points,
// so their stored translates are local values derived through their parents.
TEST_F(DagTest, JointPositionsAreWorldPositionsUnderTransformedParents) {
    run("joint -p 1 0 0 -n root; setAttr root.r 0 0 90; setAttr root.s 2 2 2; setAttr root.jo 10 0 0;");
    run("select -r root; joint -p 3 4 5 -n mid; joint -p -1 2 7 -n tip;");
    EXPECT_TRUE(origin(worldMatrix("mid")).isEquivalent(MPoint(3, 4, 5), 1e-9));
    EXPECT_TRUE(origin(worldMatrix("tip")).isEquivalent(MPoint(-1, 2, 7), 1e-9));
    EXPECT_EQ(result("ls -l tip"), "|root|mid|tip");
    // The world matrix is the chain of local matrices S * R * JO * T.
    MMatrix rootLocal = scaling(2) * rotation(0, 0, 90) * rotation(10, 0, 0) * translation(1, 0, 0);
    EXPECT_TRUE(matricesNear(worldMatrix("root"), rootLocal));
    std::vector<double> t = numbers("getAttr mid.t");
    ASSERT_EQ(t.size(), 3u);
    // mid sets only a translate, so its world matrix is that translation followed by root's local
    // matrix.
    EXPECT_TRUE(matricesNear(worldMatrix("mid"), translation(t[0], t[1], t[2]) * rootLocal));
    EXPECT_TRUE(matricesNear(fromNumbers(numbers("getAttr tip.wm")), worldMatrix("tip")));
    EXPECT_TRUE(matricesNear(fromNumbers(numbers("xform -q -ws -m tip")), worldMatrix("tip")));
}

TEST_F(DagTest, WorldSpaceTranslationsGoThroughTheParentsInverse) {
    // p has translate, rotate and scale. With -ws, c's world origin is set to (5, 6, 7) whatever
    // p's transform is, and -ws -r then adds (1, 0, -1) in world space, giving (6, 6, 6).
    run("createNode transform -n p; setAttr p.t 1 2 3; setAttr p.r 30 40 50; setAttr p.s 2 3 4;"
        "createNode transform -n c -p p;");
    run("xform -ws -t 5 6 7 c;");
    EXPECT_TRUE(origin(worldMatrix("c")).isEquivalent(MPoint(5, 6, 7), 1e-9));
    run("xform -ws -r -t 1 0 -1 c;");
    EXPECT_TRUE(origin(worldMatrix("c")).isEquivalent(MPoint(6, 6, 6), 1e-9));
    std::vector<double> q = numbers("xform -q -ws -t c");
    ASSERT_EQ(q.size(), 3u);
    EXPECT_NEAR(q[0], 6, 1e-9);
    EXPECT_NEAR(q[1], 6, 1e-9);
    EXPECT_NEAR(q[2], 6, 1e-9);
    // Object space addresses the translate values themselves.
    run("xform -os -t 1 1 1 c; xform -r -t 1 0 0 c;");
    // The object-space set gives (1, 1, 1), and the relative move without -ws adds 1 in x, giving
    // (2, 1, 1).
    EXPECT_EQ(result("xform -q -t c"), "2 1 1");
    EXPECT_EQ(result("getAttr c.t"), "2 1 1");
}

TEST_F(DagTest, WorldMatricesSetWithXformAreReproduced) {
    // j sits under a rotated, raised base and has its own joint orient, so the world matrix that
    // -ws -m sets must be solved through both.
    run("joint -n base; setAttr base.r 0 25 0; setAttr base.t 0 1 0;"
        "joint -n j; setAttr j.jo 15 -20 35;");
    const MMatrix wanted = scaling(1.5) * rotation(-30, 60, 10) * translation(4, -2, 8);
    run("xform -ws -m" + matrixArgs(wanted) + " j;");
    EXPECT_TRUE(matricesNear(worldMatrix("j"), wanted));
    EXPECT_TRUE(matricesNear(fromNumbers(numbers("xform -q -ws -m j")), wanted));
    // The world rotation reads back as the angles it was made from.
    std::vector<double> r = numbers("xform -q -ws -ro j");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_NEAR(r[0], -30, 1e-9);
    EXPECT_NEAR(r[1], 60, 1e-9);
    EXPECT_NEAR(r[2], 10, 1e-9);
    std::vector<double> s = numbers("xform -q -ws -s j");
    ASSERT_EQ(s.size(), 3u);
    // Only the x scale is checked; the matrix was built with a uniform scale of 1.5.
    EXPECT_NEAR(s[0], 1.5, 1e-9);
    // An object-space matrix sets the local channels.
    const MMatrix local = rotation(0, 0, 45) * translation(1, 2, 3);
    run("xform -os -m" + matrixArgs(local) + " base;");
    // Because -os was given, the query without -ws returns the same local matrix.
    EXPECT_TRUE(matricesNear(fromNumbers(numbers("xform -q -m base")), local));
    // World-space rotations: the joint's own rotation makes up for its orient and its parent.
    run("xform -ws -ro 10 20 30 j;");
    // The scale is removed before comparing because j keeps the 1.5 scale set by the -ws -m call
    // above.
    EXPECT_TRUE(matricesNear(withoutScale(worldMatrix("j")), rotation(10, 20, 30)));
}

TEST_F(DagTest, MoveAndRotate) {
    // p is rotated 90 degrees about Z, so c's world position and its translate values differ until
    // -os is used.
    run("createNode transform -n p; setAttr p.r 0 0 90; createNode transform -n c -p p;");
    run("move 1 2 3 c;");  // absolute world position
    EXPECT_TRUE(origin(worldMatrix("c")).isEquivalent(MPoint(1, 2, 3), 1e-9));
    run("move -r 1 0 0 c;");
    EXPECT_TRUE(origin(worldMatrix("c")).isEquivalent(MPoint(2, 2, 3), 1e-9));
    run("move -os 1 0 0 c;");  // the translate values
    EXPECT_EQ(result("getAttr c.t"), "1 0 0");
    run("select -r c; move -r -os 0 1 0;");  // the selection by default
    EXPECT_EQ(result("getAttr c.t"), "1 1 0");
    run("rotate 10 20 30 c; rotate -r 5 5 5 c;");
    // The absolute rotation is 10 20 30, and the relative one adds 5 to each channel.
    EXPECT_EQ(result("getAttr c.r"), "15 25 35");
    // With no object named, the rotation applies to the selection, which is still c from the move
    // above.
    run("rotate -r 1 1 1;");
    EXPECT_EQ(result("getAttr c.r"), "16 26 36");
}

// After every row is refused, t.t still reads 0 0 0, so no refused call moved t.
TEST_F(DagTest, XformRefusals) {
    run("createNode transform -n t; createNode btSum -n s;");
    const struct {
        const char* command;
        MStatus::MStatusCode code;
    } rows[] = {
        {"xform -ws -s 2 2 2 t", MStatus::kNotImplemented},
        {"xform -r -m 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 t", MStatus::kInvalidParameter},
        {"xform -ws -os -t 1 2 3 t", MStatus::kInvalidParameter},
        {"xform -t 1 2 t", MStatus::kInvalidParameter},
        {"xform -m 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 -t 1 2 3 t", MStatus::kInvalidParameter},
        {"xform -q t", MStatus::kInvalidParameter},
        {"xform -q -t s", MStatus::kInvalidParameter},
        {"xform -t 1 2 3", MStatus::kInvalidParameter},  // nothing selected
        {"xform -frob t", MStatus::kInvalidParameter},
    };
    // The selection is cleared so the row without an object has nothing to act on.
    run("select -cl;");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.command);
        EXPECT_EQ(attempt(std::string(r.command) + ";").statusCode(), r.code);
    }
    EXPECT_EQ(result("getAttr t.t"), "0 0 0");
}

TEST_F(DagTest, DeleteTakesDescendantsAndReconnectsPassThroughs) {
    // pass sits between src.tx and both sum.a and sum.vl[1]; kid2 is a grandchild of grp and
    // drives sum.b. sum.out is 3 + 3 = 6, since kid2.ty is 0.
    run("createNode transform -n src; createNode btPass -n pass; createNode btSum -n sum;"
        "createNode transform -n grp; createNode transform -n kid -p grp; createNode transform -n kid2 -p kid;"
        "connectAttr src.tx pass.in; connectAttr pass.out sum.a; connectAttr pass.out sum.vl[1];"
        "connectAttr kid2.ty sum.b; setAttr src.tx 3;");
    EXPECT_EQ(result("getAttr sum.out"), "6");
    const std::string before = sceneState();
    // Deleting pass joins src.tx directly to both of its former destinations. Deleting grp also
    // removes kid and kid2, which drops sum.b's connection while out stays 6.
    run("delete pass grp;");
    EXPECT_EQ(result("ls"), "src sum");
    EXPECT_EQ(result("listConnections -p true sum"), "src.translateX src.translateX");
    EXPECT_EQ(result("listConnections -p true src"), "sum.inputA sum.values[1]");
    EXPECT_EQ(result("getAttr sum.out"), "6");
    run("undo;");
    // A single undo restores both deleted nodes, their descendants and the original connections,
    // so the whole scene state matches what it was before the delete.
    EXPECT_EQ(sceneState(), before);
    EXPECT_EQ(result("listConnections -p true sum"), "pass.output pass.output kid2.translateY");
}

}  // namespace
