// The DAG: hasFn on paths through transforms, joint-chain world matrices against hand computation,
// dirtying of descendants, DAG paths and the DAG function sets. A shape type is registered here the
// way built-in types are added.

#include "fixture.h"

#include <maya/MDagPath.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnMatrixData.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnTransform.h>
#include <maya/MPoint.h>

#include <cmath>

using standin::detail::EditList;
using standin::detail::Node;
using standin::detail::nodeOf;
using standin::testing::isDirty;

namespace {

// Gives the test shape only a boolean intermediateObject attribute, short name io, default off.
// The tests set it through both names.
MStatus initializeTestShape() {
    MFnNumericAttribute n;
    MObject io = n.create("intermediateObject", "io", MFnNumericData::kBoolean, 0);
    return MPxNode::addAttribute(io);
}

// Describes testShape the way a built-in type is described: a DAG shape whose API type is kShape
// and which also answers kDagNode.
standin::detail::BuiltinTypeDesc testShapeDesc() {
    standin::detail::BuiltinTypeDesc d;
    d.name = "testShape";
    d.id = 0x7F0000F0;
    d.apiType = MFn::kShape;
    d.apiTypeName = "kShape";
    d.fnTypes = {MFn::kDagNode};
    d.dag = true;
    d.shape = true;
    d.initialize = initializeTestShape;
    return d;
}

// Built at namespace scope, so it is constructed during static initialization, before any test
// body runs.
standin::detail::BuiltinTypeRegistrar testShapeRegistrar(testShapeDesc());

// These matrices act on row vectors, as translate's bottom row shows, so products read left to
// right in the order applied. For example, rz(90) takes (1, 0, 0) to (0, 1, 0).
MMatrix rx(double deg) {
    double a = deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
    double m[4][4] = {{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}};
    return MMatrix(m);
}
MMatrix ry(double deg) {
    double a = deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
    double m[4][4] = {{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}};
    return MMatrix(m);
}
MMatrix rz(double deg) {
    double a = deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
    double m[4][4] = {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    return MMatrix(m);
}
MMatrix scale(double x, double y, double z) {
    double m[4][4] = {{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}, {0, 0, 0, 1}};
    return MMatrix(m);
}
MMatrix translate(double x, double y, double z) {
    double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}};
    return MMatrix(m);
}

}  // namespace

class DagTest : public GraphTest {
protected:
    // Creates through the fixture's EditList. A failure is reported but not fatal, so the test
    // goes on with a null node.
    Node* make(const char* type, const char* name, Node* parent = nullptr) {
        Node* n = nullptr;
        EXPECT_TRUE(edits.createNode(type, name, parent, &n)) << name;
        return n;
    }
    MMatrix world(const char* node) {
        MStatus s;
        // Reading wm[0] through a plug pulls evaluation, so the result reflects every earlier
        // setTriple.
        MObject m = plug(std::string(node) + ".wm[0]").asMObject(MDGContext::fsNormal, &s);
        EXPECT_TRUE(s);
        return MFnMatrixData(m).matrix();
    }
    void setTriple(const char* node, const char* attr, double x, double y, double z) {
        // Sets the three children by suffix, as in translateX. An ASSERT failure returns from this
        // helper only.
        std::string base = std::string(node) + "." + attr;
        ASSERT_TRUE(plug(base + "X").setDouble(x));
        ASSERT_TRUE(plug(base + "Y").setDouble(y));
        ASSERT_TRUE(plug(base + "Z").setDouble(z));
    }
    MDagPath path(Node* n) {
        MDagPath p;
        EXPECT_TRUE(MDagPath::getAPathTo(n->mobject(), p));
        return p;
    }
    // One EditList holds every creation made through make in a test.
    EditList edits;
};

TEST_F(DagTest, JointChainWorldMatricesMatchHandComputation) {
    make("joint", "j1");
    make("joint", "j2", standin::detail::currentScene().find("j1"));
    make("joint", "j3", standin::detail::currentScene().find("j2"));
    setTriple("j1", "translate", 1, 0, 0);
    setTriple("j1", "rotate", 0, 0, 90);
    setTriple("j1", "scale", 2, 2, 2);
    setTriple("j2", "translate", 2, 0, 0);
    setTriple("j2", "jointOrient", 0, 0, 90);
    setTriple("j3", "translate", 3, 0, 0);

    // Joint positions, worked out by hand.
    struct Pos {
        const char* joint;
        double x, y, z;
    } expected[] = {{"j1", 1, 0, 0}, {"j2", 1, 4, 0}, {"j3", -5, 4, 0}};
    for (const Pos& p : expected) {
        MMatrix w = world(p.joint);
        // With row vectors the translation sits in row 3.
        EXPECT_NEAR(p.x, w(3, 0), 1e-12) << p.joint;
        EXPECT_NEAR(p.y, w(3, 1), 1e-12) << p.joint;
        EXPECT_NEAR(p.z, w(3, 2), 1e-12) << p.joint;
    }

    // Full matrices: S x Rx x Ry x Rz (x JO) x T, times the parent's world matrix.
    setTriple("j2", "rotate", 10, 20, 30);
    setTriple("j2", "jointOrient", 5, -15, 25);
    setTriple("j3", "scale", 1, 3, 0.5);
    // j1 has no joint orient, so its local matrix is only S, R and T.
    MMatrix w1 = scale(2, 2, 2) * rz(90) * translate(1, 0, 0);
    MMatrix w2 = rx(10) * ry(20) * rz(30) * rx(5) * ry(-15) * rz(25) * translate(2, 0, 0) * w1;
    MMatrix w3 = scale(1, 3, 0.5) * translate(3, 0, 0) * w2;
    EXPECT_TRUE(world("j3").isEquivalent(w3, 1e-12));
    EXPECT_TRUE(world("j2").isEquivalent(w2, 1e-12));
    MFnDagNode fn(standin::detail::currentScene().find("j2")->mobject());
    // transformationMatrix is the local matrix alone, recovered here as w2 times the inverse of
    // w1. The inverse adds rounding, hence the looser 1e-9.
    EXPECT_TRUE(fn.transformationMatrix().isEquivalent(w2 * w1.inverse(), 1e-9));
    // inclusiveMatrix includes j3's own matrix and exclusiveMatrix stops at its parent, so they
    // equal w3 and w2.
    EXPECT_TRUE(path(standin::detail::currentScene().find("j3")).inclusiveMatrix().isEquivalent(w3, 1e-12));
    EXPECT_TRUE(path(standin::detail::currentScene().find("j3")).exclusiveMatrix().isEquivalent(w2, 1e-12));
}

// Quarter turns leave no rounding noise: the matrices hold exact zeros and ones, here compared bit
// for bit with integer matrices, also for negative angles and angles past a full turn.
TEST_F(DagTest, QuarterTurnsGiveExactMatrices) {
    // Builds a rotation about axis 0, 1 or 2 from a table of exact sines, laid out like rx, ry and
    // rz; the cosine is the sine one quarter turn on. k wraps counts into 0..3: -1 gives k 3 (sine
    // -1, cosine 0), and 450 degrees, 5 turns, gives k 1.
    auto quarter = [](int axis, int turns) {
        const double sines[4] = {0, 1, 0, -1};
        const int k = ((turns % 4) + 4) % 4;
        const double s = sines[k], c = sines[(k + 1) % 4];
        MMatrix m;
        const int i = (axis + 1) % 3, j = (axis + 2) % 3;
        m(i, i) = c;
        m(i, j) = s;
        m(j, i) = -s;
        m(j, j) = c;
        return m;
    };
    make("transform", "t");
    make("joint", "j", standin::detail::currentScene().find("t"));
    const struct {
        double r[3], jo[3];
    } cases[] = {
        {{90, 0, 0}, {0, 0, 0}},
        {{0, 180, -90}, {0, 0, 0}},
        {{270, -180, 450}, {-90, 720, 90}},
        {{-360, 90, 180}, {180, -270, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.r[0]) + " " + std::to_string(c.r[1]) + " " + std::to_string(c.r[2]));
        setTriple("t", "rotate", c.r[0], c.r[1], c.r[2]);
        // The joint takes the same angles in another order, so its matrix differs from its
        // parent's.
        setTriple("j", "rotate", c.r[2], c.r[0], c.r[1]);
        setTriple("j", "jointOrient", c.jo[0], c.jo[1], c.jo[2]);
        setTriple("j", "translate", 1, 2, 3);
        // Every angle in the cases is a multiple of 90, so the division is exact.
        auto turns = [](double degrees) { return static_cast<int>(degrees / 90); };
        MMatrix t = quarter(0, turns(c.r[0])) * quarter(1, turns(c.r[1])) * quarter(2, turns(c.r[2]));
        MMatrix j = quarter(0, turns(c.r[2])) * quarter(1, turns(c.r[0])) * quarter(2, turns(c.r[1])) *
                    quarter(0, turns(c.jo[0])) * quarter(1, turns(c.jo[1])) * quarter(2, turns(c.jo[2])) *
                    translate(1, 2, 3) * t;
        // operator== compares exactly, unlike the isEquivalent checks elsewhere.
        EXPECT_TRUE(world("t") == t);
        EXPECT_TRUE(world("j") == j);
    }
}

TEST_F(DagTest, ChangingAParentDirtiesDescendantsAndTheirDestinations) {
    Node* j1 = make("joint", "j1");
    Node* j2 = make("joint", "j2", j1);
    make("joint", "j3", j2);
    MObject h = create("testHolder", "h");
    ASSERT_TRUE(standin::detail::connectPlugs(plug("j3.wm[0]"), plug(h, "matrixIn")));
    setTriple("j1", "translate", 1, 0, 0);
    setTriple("j3", "translate", 0, 0, 3);
    // Reading h.mi pulls the whole chain and leaves j3's world matrix clean. The x is j1's 1,
    // since j2 and j3 add no x.
    EXPECT_NEAR(1.0, MFnMatrixData(plug("h.mi").asMObject()).matrix()(3, 0), 1e-12);
    EXPECT_FALSE(isDirty(plug("j3.wm[0]")));
    // Reading j2's local matrix cleans it, so the check after the parent's change shows that
    // change left it alone.
    plug("j2.m").asMObject();

    setTriple("j1", "rotate", 0, 90, 0);
    for (const char* p : {"j1.m", "j1.wm[0]", "j2.wm[0]", "j3.wm[0]", "h.mi"}) EXPECT_TRUE(isDirty(plug(p))) << p;
    // j2's local matrix depends only on j2's own attributes, so a change to j1 does not dirty it.
    EXPECT_FALSE(isDirty(plug("j2.m")));
    MMatrix m = MFnMatrixData(plug("h.mi").asMObject()).matrix();
    // j1's own translation adds the 1.
    EXPECT_NEAR(1.0 + 3.0, m(3, 0), 1e-12);  // (0,0,3) x Ry(90) = (3,0,0)
    EXPECT_NEAR(0.0, m(3, 2), 1e-12);

    // Reparenting to the world dirties too.
    EditList move;
    // With no parent, j3's world matrix is its own translation (0, 0, 3).
    ASSERT_TRUE(move.reparent(standin::detail::currentScene().find("j3"), nullptr));
    EXPECT_TRUE(isDirty(plug("h.mi")));
    EXPECT_NEAR(3.0, MFnMatrixData(plug("h.mi").asMObject()).matrix()(3, 2), 1e-12);
    move.undo();
    EXPECT_EQ("|j1|j2|j3", standin::detail::fullPathName(standin::detail::currentScene().find("j3")));
}

TEST_F(DagTest, HasFnOnATransformAnswersForShapesDirectlyBelow) {
    Node* t = make("transform", "t");
    Node* shape = make("testShape", "tShape", t);
    Node* bare = make("transform", "bare");
    Node* io = make("transform", "io");
    Node* ioShape = make("testShape", "ioShape", io);
    ASSERT_TRUE(plug("ioShape.intermediateObject").setBool(true));
    Node* j = make("joint", "j");
    MObject p = create("testAdder", "p");

    // On a path, a transform also answers for shapes directly below it, even when its only shape
    // is intermediate (io). The object answers only for its own type and the types it also
    // reports, such as a joint's kTransform.
    struct Case {
        Node* node;
        MFn::Type type;
        bool onPath, onObject;
    } cases[] = {
        {t, MFn::kTransform, true, true},  {t, MFn::kShape, true, false},  {t, MFn::kDagNode, true, true},
        {shape, MFn::kShape, true, true},  {shape, MFn::kTransform, false, false},
        {bare, MFn::kShape, false, false}, {io, MFn::kShape, true, false}, {j, MFn::kJoint, true, true},
        {j, MFn::kTransform, true, true},  {t, MFn::kJoint, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node->name + " " + std::to_string(c.type));
        EXPECT_EQ(c.onPath, path(c.node).hasFn(c.type));
        EXPECT_EQ(c.onObject, c.node->mobject().hasFn(c.type));
    }
    EXPECT_EQ(MFn::kTransform, path(t).apiType());
    EXPECT_EQ(MFn::kJoint, j->mobject().apiType());
    // A plugin node that is not a DAG node answers the dependency-node types but has no DAG path.
    EXPECT_TRUE(p.hasFn(MFn::kPluginDependNode));
    EXPECT_TRUE(p.hasFn(MFn::kDependencyNode));
    EXPECT_FALSE(p.hasFn(MFn::kDagNode));
    EXPECT_EQ(MFn::kPluginDependNode, p.apiType());
    MDagPath none;
    EXPECT_FALSE(MDagPath::getAPathTo(p, none));
    EXPECT_FALSE(none.isValid());
    (void)ioShape;
}

TEST_F(DagTest, PathsExtendToShapesInChildOrder) {
    Node* t = make("transform", "t");
    make("testShape", "first", t);
    make("transform", "child", t);
    make("testShape", "second", t);
    ASSERT_TRUE(plug("first.io").setBool(true));
    MDagPath p = path(t);
    unsigned n = 0;
    // The count includes the intermediate shape, so with two shapes extendToShape fails and leaves
    // the path as it was.
    ASSERT_TRUE(p.numberOfShapesDirectlyBelow(n));
    EXPECT_EQ(2u, n);
    EXPECT_EQ(MStatus::kFailure, p.extendToShape().statusCode());
    EXPECT_EQ("|t", std::string(p.fullPathName().asChar()));  // unchanged
    MDagPath q = p;
    // The index counts shapes only, in child order, skipping the transform child, so 1 picks
    // second.
    ASSERT_TRUE(q.extendToShapeDirectlyBelow(1));
    EXPECT_EQ("|t|second", std::string(q.fullPathName().asChar()));
    EXPECT_EQ("second", std::string(q.partialPathName().asChar()));
    EXPECT_EQ(2u, q.length());
    EXPECT_EQ(t->mobject(), q.transform());
    // A path that already ends at a shape has no shape below it.
    EXPECT_FALSE(q.extendToShapeDirectlyBelow(0));
    ASSERT_TRUE(q.pop());
    EXPECT_EQ(p, q);
    // push accepts only a child of the path's last node. other is a new top-level transform, so
    // the path stays unchanged.
    EXPECT_EQ(MStatus::kInvalidParameter, q.push(create("transform", "other")).statusCode());
    EXPECT_EQ(p, q);
    ASSERT_TRUE(q.push(standin::detail::currentScene().find("child")->mobject()));
    EXPECT_EQ("|t|child", std::string(q.fullPathName().asChar()));
    EXPECT_EQ(0u, q.instanceNumber());

    // One shape: extendToShape takes it, intermediate or not.
    Node* single = make("transform", "single");
    make("testShape", "only", single);
    ASSERT_TRUE(plug("only.io").setBool(true));
    MDagPath s = path(single);
    // The only shape here is intermediate and is still taken.
    ASSERT_TRUE(s.extendToShape());
    EXPECT_EQ("|single|only", std::string(s.fullPathName().asChar()));
    ASSERT_TRUE(s.extendToShape());  // already a shape

    // A path to a deleted node is invalid and says so.
    EditList del;
    ASSERT_TRUE(del.deleteNodes({single}));
    MStatus st;
    EXPECT_FALSE(s.isValid());
    // The name comes back empty with a failing status rather than as a stale path.
    EXPECT_EQ(0u, s.fullPathName(&st).length());
    EXPECT_FALSE(st);
}

TEST_F(DagTest, ShapeMatricesAreTheirTransforms) {
    Node* t = make("transform", "t");
    Node* shape = make("testShape", "tShape", t);
    setTriple("t", "translate", 1, 2, 3);
    MDagPath p = path(shape);
    // A shape adds no matrix of its own, so its inclusive and exclusive matrices both equal its
    // transform's.
    EXPECT_TRUE(p.inclusiveMatrix().isEquivalent(translate(1, 2, 3)));
    EXPECT_TRUE(p.exclusiveMatrix().isEquivalent(translate(1, 2, 3)));
    EXPECT_TRUE(p.inclusiveMatrixInverse().isEquivalent(translate(-1, -2, -3)));
    EXPECT_TRUE(path(t).exclusiveMatrix().isEquivalent(MMatrix::identity));
}

TEST_F(DagTest, DagFunctionSets) {
    MFnDagNode fn;
    MStatus s;
    // Creating a shape with no parent makes a transform for it and returns that transform:
    // transform1, whose only child is testShape1.
    MObject made = fn.create("testShape", "", MObject::kNullObj, &s);
    ASSERT_TRUE(s);
    Node* tr = nodeOf(made);
    ASSERT_TRUE(tr);
    EXPECT_EQ("transform1", tr->name);
    ASSERT_EQ(1u, tr->children.size());
    MFnDagNode shapeFn(tr->children[0]->mobject());
    EXPECT_EQ("|transform1|testShape1", std::string(shapeFn.fullPathName().asChar()));
    EXPECT_EQ(1u, shapeFn.parentCount());
    EXPECT_EQ(made, shapeFn.parent(0));
    EXPECT_TRUE(shapeFn.isChildOf(made));
    EXPECT_FALSE(shapeFn.isIntermediateObject());
    ASSERT_TRUE(shapeFn.setIntermediateObject(true));
    EXPECT_TRUE(shapeFn.isIntermediateObject());
    // The flag set on the shape does not show on its transform, and the query there still
    // succeeds.
    EXPECT_FALSE(MFnDagNode(made).isIntermediateObject(&s));
    EXPECT_TRUE(s);
    // MFnDagNode refuses a non-DAG node, and queries on the resulting empty function set fail and
    // return 0.
    MFnDagNode onPlugin(create("testAdder"), &s);
    EXPECT_EQ(MStatus::kInvalidParameter, s.statusCode());
    EXPECT_EQ(0u, onPlugin.childCount(&s));
    EXPECT_FALSE(s);

    // Cycles and shapes as parents are refused.
    Node* a = make("transform", "a");
    Node* b = make("transform", "b", a);
    // b is a's child, so making a a child of b would close a cycle. tr->children[0] is a shape.
    EXPECT_EQ(MStatus::kInvalidParameter, standin::detail::reparent(a, b).statusCode());
    EXPECT_EQ(MStatus::kInvalidParameter, standin::detail::reparent(a, tr->children[0]).statusCode());
    MObject bObj = b->mobject();
    // addChild moves b from under a to index 0 of transform1, ahead of the shape.
    ASSERT_TRUE(MFnDagNode(tr->mobject()).addChild(bObj, 0));
    EXPECT_EQ("|transform1|b", standin::detail::fullPathName(b));
    EXPECT_EQ(b, tr->children[0]);
}

TEST_F(DagTest, TransformSetsWorldTranslationThroughItsParent) {
    Node* p = make("transform", "p");
    Node* c = make("transform", "c", p);
    setTriple("p", "translate", 10, 0, 0);
    setTriple("p", "rotate", 0, 0, 90);
    setTriple("p", "scale", 2, 2, 2);
    MFnTransform fn(c->mobject());
    // A world-space translation is solved for through the parent's world matrix, so reading it
    // back in world space gives the same point.
    ASSERT_TRUE(fn.setTranslation(MVector(4, 6, 8), MSpace::kWorld));
    MVector w = fn.getTranslation(MSpace::kWorld);
    EXPECT_NEAR(4, w.x, 1e-12);
    EXPECT_NEAR(6, w.y, 1e-12);
    EXPECT_NEAR(8, w.z, 1e-12);
    MVector local = fn.getTranslation(MSpace::kTransform);
    EXPECT_NEAR(3, local.x, 1e-12);  // (4-10, 6, 8) / 2, rotated back by -90 about z
    EXPECT_NEAR(3, local.y, 1e-12);
    EXPECT_NEAR(4, local.z, 1e-12);
    double sc[3] = {1, 2, 3};
    ASSERT_TRUE(fn.setScale(sc));
    double back[3];
    ASSERT_TRUE(fn.getScale(back));
    EXPECT_EQ(3.0, back[2]);
    MStatus s;
    // MFnTransform refuses a shape node and reports it through the status.
    MFnTransform onShape(make("testShape", "sh", c)->mobject(), &s);
    EXPECT_FALSE(s);
}
