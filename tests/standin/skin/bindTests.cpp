// The skinCluster command end to end: what a bind builds, its initial weights, deformation after
// joints move (checked against a computation of its own here), and undo and redo.

#include "skinFixture.h"

#include <maya/MDGModifier.h>
#include <maya/MDagPathArray.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnGeometryFilter.h>
#include <maya/MFnMatrixData.h>
#include <maya/MObjectArray.h>
#include <maya/MObjectHandle.h>
#include <maya/MPlugArray.h>
#include <maya/MRichSelection.h>

#include <algorithm>
#include <cmath>

using namespace skin_tests;

namespace {

// ---- an independent model of the bound cylinder

struct V3 {
    double x, y, z;
};

// Multiplies the row vector (x, y, z, 1) by m, so the translation comes from row 3. For example,
// translation(1, 0, 0) maps (0, 0, 0) to (1, 0, 0).
V3 rowTimes(const V3& p, const MMatrix& m) {
    return V3{p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
              p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
              p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2)};
}

// Projects p onto the segment from a to b, clamps the parameter t to [0, 1] and returns the
// distance to that nearest point. When a equals b, t is 0 and the result is the distance to a. For
// p = (1, -3, 0), a = (0, -3, 0), b = (0, 0, 0): t = 0 and the distance is 1.
double segmentDistance(const V3& p, const V3& a, const V3& b) {
    V3 ab{b.x - a.x, b.y - a.y, b.z - a.z};
    V3 ap{p.x - a.x, p.y - a.y, p.z - a.z};
    double len2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
    double t = len2 > 0 ? (ap.x * ab.x + ap.y * ab.y + ap.z * ab.z) / len2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    V3 d{ap.x - t * ab.x, ap.y - t * ab.y, ap.z - t * ab.z};
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Object-space vertex v of the fixture's cylinder (radius 1, 8 around, rings at y = -3 .. 3).
V3 cylinderPoint(int v) {
    // i is the position around the ring and k is the ring. Eight around and seven rings (y = -3 to
    // 3) give 56 vertices. For example, v = 9 gives i = 1 and k = 1, the point (cos 45°, -2, -sin
    // 45°).
    int i = v % 8, k = v / 8;
    double theta = 2 * M_PI * i / 8;
    return V3{std::cos(theta), -3.0 + k, -std::sin(theta)};
}

// Bind weights by 1/d^2 to the bones (joint1 -> joint2, joint2 -> joint3, joint3 alone), the
// `keep` largest kept, normalised; world positions of the joints at (0, -3, 0), (0, 0, 0), (0, 3, 0).
std::vector<double> expectedBindWeights(const V3& world, size_t maxInfluences) {
    // There are only three influences, so at most three weights can be kept.
    const size_t keep = std::min<size_t>(maxInfluences, 3);
    V3 j[3] = {{0, -3, 0}, {0, 0, 0}, {0, 3, 0}};
    // The third bone passes j[2] twice, so it is a degenerate segment and its distance is the
    // distance to joint3's point.
    double d[3] = {segmentDistance(world, j[0], j[1]), segmentDistance(world, j[1], j[2]),
                   segmentDistance(world, j[2], j[2])};
    std::vector<double> raw(3);
    // Clamping the distance at 1e-4 keeps a vertex lying on a bone from dividing by zero. Its raw
    // weight is capped at 1e8.
    for (int l = 0; l < 3; ++l) raw[l] = 1.0 / (std::max(d[l], 1e-4) * std::max(d[l], 1e-4));
    std::vector<int> order = {0, 1, 2};
    // stable_sort keeps the lower index first when raw weights tie, so the choice of kept bones is
    // deterministic.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return raw[a] > raw[b]; });
    std::vector<double> w(3, 0.0);
    double sum = 0;
    // Only the kept weights are normalised, and the rest stay 0. With raw weights (1, 4, 0.25) and
    // keep = 2, the order is 1, 0, 2, the sum is 5 and w = (0.2, 0.8, 0).
    for (size_t k = 0; k < keep; ++k) sum += raw[order[k]];
    for (size_t k = 0; k < keep; ++k) w[order[k]] = raw[order[k]] / sum;
    return w;
}

// A rotation for row vectors about the given axis. i and j are the other two axes in cyclic order.
// For axis 2, i = 0 and j = 1, so the x row becomes (c, s, 0): positive degrees turn x toward y.
MMatrix axisRotation(int axis, double degrees) {
    double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    MMatrix m;
    int i = (axis + 1) % 3, j = (axis + 2) % 3;
    m(i, i) = c;
    m(i, j) = s;
    m(j, i) = -s;
    m(j, j) = c;
    return m;
}

struct Pose {
    double t[3], r[3], s[3];
};

// S x Rx x Ry x Rz x T.
MMatrix localMatrix(const Pose& p) {
    MMatrix S, T;
    for (int k = 0; k < 3; ++k) {
        S(k, k) = p.s[k];
        T(3, k) = p.t[k];
    }
    return S * axisRotation(0, p.r[0]) * axisRotation(1, p.r[1]) * axisRotation(2, p.r[2]) * T;
}

struct Quat {
    double w, x, y, z;
};
// The Hamilton product. qmul(a, b) applies b first when it is used to rotate as q v q*.
Quat qmul(const Quat& a, const Quat& b) {
    return Quat{a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}
// For a unit quaternion the conjugate is the inverse rotation.
Quat qconj(const Quat& q) { return Quat{q.w, -q.x, -q.y, -q.z}; }
Quat axisQuat(int axis, double degrees) {
    // degrees * pi / 360 is half the angle in radians, as a rotation quaternion needs.
    double h = degrees * M_PI / 360;
    Quat q{std::cos(h), 0, 0, 0};
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(h);
    return q;
}
// The rotation of a pose as a quaternion: Rx first, then Ry, then Rz (row vectors), composed from
// axis quaternions rather than taken from a matrix.
Quat poseQuat(const Pose& p) {
    // Rz * Ry * Rx applies Rx first, matching the Rx x Ry x Rz order of localMatrix for row
    // vectors.
    return qmul(axisQuat(2, p.r[2]), qmul(axisQuat(1, p.r[1]), axisQuat(0, p.r[0])));
}

class ChainModel {
public:
    // A world matrix is the local matrix times the parent's world matrix. The world rotation is
    // the parent's rotation times the local rotation, so the local one acts first. Scale is left
    // out of the quaternion.
    explicit ChainModel(const Pose poses[3]) {
        for (int l = 0; l < 3; ++l) {
            MMatrix local = localMatrix(poses[l]);
            Quat q = poseQuat(poses[l]);
            world[l] = l ? local * world[l - 1] : local;
            rotation[l] = l ? qmul(rotation[l - 1], q) : q;
        }
    }
    MMatrix world[3];
    Quat rotation[3];
};

// Offsets of 3 along y put the joints' world positions at y = -3, 0 and 3, the points
// expectedBindWeights assumes.
const Pose kRest[3] = {{{0, -3, 0}, {0, 0, 0}, {1, 1, 1}}, {{0, 3, 0}, {0, 0, 0}, {1, 1, 1}},
                       {{0, 3, 0}, {0, 0, 0}, {1, 1, 1}}};

// The identity matrix with the offset in row 3, as rowTimes expects.
MMatrix translation(double x, double y, double z) {
    MMatrix m;
    m(3, 0) = x;
    m(3, 1) = y;
    m(3, 2) = z;
    return m;
}

// Deformed object-space points: linear, dual quaternion, or mixed by per-vertex blend weights.
// geom: the mesh's world matrix at the bind (the fixture's cylinder stands at x = 1).
std::vector<V3> expectedPoints(const Pose pose[3], const std::vector<double>& weights, int method,
                               const std::vector<double>& blend, const MMatrix& geom = translation(1, 0, 0)) {
    ChainModel rest(kRest), now(pose);
    MMatrix M[3];
    Quat real[3], dual[3];
    for (int l = 0; l < 3; ++l) {
        // Rest world inverse times current world takes a bind-pose world point to its posed place.
        // The bind pre-matrix checked below is that same inverse.
        M[l] = rest.world[l].inverse() * now.world[l];
        // The rotation from rest to now. The rest rotations in kRest are all identity, but the
        // formula does not depend on that.
        real[l] = qmul(now.rotation[l], qconj(rest.rotation[l]));
        // The dual part is half of t * r, where t is M's translation row written as a pure
        // quaternion. Scale in M does not enter the dual quaternion.
        Quat t{0, M[l](3, 0), M[l](3, 1), M[l](3, 2)};
        Quat d = qmul(t, real[l]);
        dual[l] = Quat{d.w / 2, d.x / 2, d.y / 2, d.z / 2};
    }
    std::vector<V3> out;
    for (int v = 0; v < 56; ++v) {
        // The bone matrices work in world space, so the object-space point is first moved by the
        // bind-time geometry matrix.
        V3 q = rowTimes(cylinderPoint(v), geom);
        V3 lin{0, 0, 0};
        Quat br{0, 0, 0, 0}, bd{0, 0, 0, 0};
        int first = -1;
        for (int l = 0; l < 3; ++l) {
            double w = weights[v * 3 + l];
            // Zero weights are skipped entirely, and they never become the reference influence
            // `first`.
            if (w == 0) continue;
            V3 m = rowTimes(q, M[l]);
            lin = V3{lin.x + w * m.x, lin.y + w * m.y, lin.z + w * m.z};
            if (first < 0) first = l;
            const Quat& f = real[first];
            // q and -q are the same rotation. Negating the weight of any influence whose
            // quaternion points away from the first one keeps the blend on the short way, as in
            // the pose turned past half a turn.
            double s = (real[l].w * f.w + real[l].x * f.x + real[l].y * f.y + real[l].z * f.z) < 0 ? -w : w;
            br = Quat{br.w + s * real[l].w, br.x + s * real[l].x, br.y + s * real[l].y, br.z + s * real[l].z};
            bd = Quat{bd.w + s * dual[l].w, bd.x + s * dual[l].x, bd.y + s * dual[l].y, bd.z + s * dual[l].z};
        }
        // The real and dual parts are divided by the same norm of the blended real part, which
        // keeps the dual quaternion's translation consistent.
        double n = std::sqrt(br.w * br.w + br.x * br.x + br.y * br.y + br.z * br.z);
        Quat r{br.w / n, br.x / n, br.y / n, br.z / n}, d{bd.w / n, bd.x / n, bd.y / n, bd.z / n};
        Quat rotated = qmul(qmul(r, Quat{0, q.x, q.y, q.z}), qconj(r));
        // The translation is the vector part of 2 d r*. It is added to the rotated point.
        Quat t = qmul(d, qconj(r));
        V3 dq{rotated.x + 2 * t.x, rotated.y + 2 * t.y, rotated.z + 2 * t.z};
        // Method 0 is fully linear and 1 is fully dual quaternion. Method 2 takes the per-vertex
        // blend clamped to [0, 1], so 1.75 gives 1 and -0.5 gives 0.
        double b = method == 0 ? 0.0 : method == 1 ? 1.0 : std::max(0.0, std::min(1.0, blend[v]));
        V3 mixed{(1 - b) * lin.x + b * dq.x, (1 - b) * lin.y + b * dq.y, (1 - b) * lin.z + b * dq.z};
        // The result goes back to object space through the inverse geometry matrix, for comparison
        // with the shape's object-space points.
        out.push_back(rowTimes(mixed, geom.inverse()));
    }
    return out;
}

void expectPointsNear(const std::vector<V3>& expected, const MPointArray& actual, double tolerance) {
    // The sizes are asserted first, so the loop never indexes past the end of `expected`.
    ASSERT_EQ(expected.size(), actual.length());
    for (unsigned v = 0; v < actual.length(); ++v) {
        SCOPED_TRACE("vertex " + std::to_string(v));
        EXPECT_NEAR(expected[v].x, actual[v].x, tolerance);
        EXPECT_NEAR(expected[v].y, actual[v].y, tolerance);
        EXPECT_NEAR(expected[v].z, actual[v].z, tolerance);
    }
}

// Weights come back vertex-major with n influences per vertex, so vertex v, influence l is at v *
// n + l. With three joints that is v * 3 + l.
std::vector<double> weightsOf(const MObject& skin, const MDagPath& shape, int count, unsigned* influences = nullptr) {
    MFnSkinCluster fn(skin);
    MDoubleArray w;
    unsigned n = 0;
    MStatus s = fn.getWeights(shape, allVertices(count), w, n);
    // On failure the status string is printed instead of returning silently.
    EXPECT_TRUE(s) << s.errorString().asChar();
    if (influences) *influences = n;
    std::vector<double> out;
    for (unsigned i = 0; i < w.length(); ++i) out.push_back(w[i]);
    return out;
}

std::string sourceOf(const MPlug& p) {
    MPlugArray sources;
    // With asDst true and asSrc false, connectedTo gives the upstream plugs. The function returns
    // the first one's name, or "" when the plug has no source.
    p.connectedTo(sources, true, false);
    return sources.length() ? sources[0].name().asChar() : "";
}

std::string lastError() {
    std::string last;
    // Keeps the text of the latest error among the recorded messages, or "" if there is none.
    for (const standin::testing::Message& m : standin::testing::messages())
        if (m.kind == standin::testing::MessageKind::error) last = m.text;
    return last;
}

}  // namespace

// The bind adds an intermediate Orig shape, rewires the mesh through the skinCluster, and records
// one matrix and bind pre-matrix per joint, plus the geometry matrix and the default
// maxInfluences.
TEST_F(SkinnedCylinder, BindBuildsTheOrigShapeAndConnections) {
    MObject orig = nodeNamed("pCylinderShape1Orig");
    ASSERT_FALSE(orig.isNull());
    MFnDagNode origFn(orig);
    EXPECT_TRUE(origFn.isIntermediateObject());
    MFnDagNode transformFn(nodeNamed("pCylinder1"));
    // The deformed shape stays the first child and the Orig shape is added after it.
    ASSERT_EQ(2u, transformFn.childCount());
    EXPECT_EQ(nodeNamed("pCylinderShape1"), transformFn.child(0));
    EXPECT_EQ(orig, transformFn.child(1));

    EXPECT_EQ("pCylinderShape1Orig.outMesh", sourceOf(inputGeometryPlug(skin)));
    EXPECT_EQ("skinCluster1.outputGeometry[0]", sourceOf(plugNamed(nodeNamed("pCylinderShape1"), "inMesh")));
    const char* jointNames[3] = {"joint1", "joint2", "joint3"};
    for (unsigned l = 0; l < 3; ++l) {
        SCOPED_TRACE(jointNames[l]);
        MPlug ma = plugNamed(skin, "matrix").elementByLogicalIndex(l);
        EXPECT_EQ(std::string(jointNames[l]) + ".worldMatrix[0]", sourceOf(ma));
        MDagPath jointPath = pathNamed(jointNames[l]);
        MFnMatrixData pm(plugNamed(skin, "bindPreMatrix").elementByLogicalIndex(l).asMObject());
        // The bind pre-matrix equals the inverse of the joint's inclusive matrix at bind time, to
        // within 1e-12.
        EXPECT_TRUE(pm.matrix().isEquivalent(jointPath.inclusiveMatrixInverse(), 1e-12));
    }
    MFnMatrixData gm(plugNamed(skin, "geomMatrix").asMObject());
    EXPECT_TRUE(gm.matrix().isEquivalent(translation(1, 0, 0)));
    // 5 is the value when -mi is not given.
    EXPECT_EQ(5, plugNamed(skin, "maxInfluences").asInt());

    MFnGeometryFilter filter(skin);
    MObjectArray in, out;
    ASSERT_TRUE(filter.getInputGeometry(in));
    ASSERT_TRUE(filter.getOutputGeometry(out));
    ASSERT_EQ(1u, in.length());
    ASSERT_EQ(1u, out.length());
    EXPECT_EQ(orig, in[0]);
    EXPECT_EQ(nodeNamed("pCylinderShape1"), out[0]);
}

TEST_F(SkinnedCylinder, InitialWeightsByDistanceToTheBones) {
    unsigned n = 0;
    std::vector<double> w = weightsOf(skin, shapePath, kVertices, &n);
    ASSERT_EQ(3u, n);
    MMatrix geom = translation(1, 0, 0);
    for (int v = 0; v < kVertices; ++v) {
        // maxInfluences 5 is more than 3, so all three distance weights are kept.
        std::vector<double> expected = expectedBindWeights(rowTimes(cylinderPoint(v), geom), 5);
        for (int l = 0; l < 3; ++l)
            EXPECT_NEAR(expected[l], w[v * 3 + l], 1e-12) << "vertex " << v << " influence " << l;
    }
    // Every vertex has a weightList element.
    MIntArray indices;
    // Only existing elements are listed, so the count shows that a weightList element exists for
    // each vertex.
    plugNamed(skin, "weightList").getExistingArrayAttributeIndices(indices);
    EXPECT_EQ(static_cast<unsigned>(kVertices), indices.length());
}

// Skips the fixture's bind, so each test can run skinCluster with its own flags.
class UnboundCylinder : public SkinnedCylinder {
protected:
    bool bindOnSetUp() const override { return false; }
};

TEST_F(UnboundCylinder, MaximumInfluencesAndSelectedBones) {
    // Naming only joint1 still binds three influences (the weights are indexed v * 3 + l). -mi 2
    // keeps the two largest.
    ASSERT_TRUE(run("skinCluster -mi 2 -n tight joint1 pCylinder1;"));
    MObject tight = nodeNamed("tight");
    ASSERT_FALSE(tight.isNull());
    EXPECT_EQ(2, plugNamed(tight, "mi").asInt());
    std::vector<double> w = weightsOf(tight, shapePath, kVertices);
    MMatrix geom = translation(1, 0, 0);
    for (int v = 0; v < kVertices; ++v) {
        std::vector<double> expected = expectedBindWeights(rowTimes(cylinderPoint(v), geom), 2);
        int nonZero = 0;
        for (int l = 0; l < 3; ++l) {
            EXPECT_NEAR(expected[l], w[v * 3 + l], 1e-12) << "vertex " << v << " influence " << l;
            nonZero += w[v * 3 + l] != 0;
        }
        // All three raw weights are positive, so keeping two zeroes exactly one.
        EXPECT_EQ(2, nonZero) << "vertex " << v;
        // Only non-zero weights are stored.
        MIntArray stored;
        weightsPlug(tight, static_cast<unsigned>(v)).getExistingArrayAttributeIndices(stored);
        // The zeroed influence has no weights element at all.
        EXPECT_EQ(2u, stored.length());
    }
}

TEST_F(UnboundCylinder, SelectedBonesOnly) {
    // -tsb binds only the joints named, in the order given: joint3 gets index 0 and joint1 gets
    // index 1.
    ASSERT_TRUE(run("skinCluster -tsb joint3 joint1 pCylinder1;"));
    MFnSkinCluster fn(nodeNamed("skinCluster1"));
    MDagPathArray influences;
    ASSERT_EQ(2u, fn.influenceObjects(influences));
    EXPECT_EQ(std::string("|joint1|joint2|joint3"), influences[0].fullPathName().asChar());
    EXPECT_EQ(std::string("|joint1"), influences[1].fullPathName().asChar());
    EXPECT_EQ(0u, fn.indexForInfluenceObject(pathNamed("joint3")));
    EXPECT_EQ(1u, fn.indexForInfluenceObject(pathNamed("joint1")));
}

TEST_F(UnboundCylinder, RefusedBinds) {
    struct Case {
        const char* script;
        const char* error;
    } cases[] = {
        {"skinCluster pCylinder1;", "// Error: skinCluster: no influence objects //"},
        {"skinCluster joint1 joint2;", "// Error: skinCluster: no geometry to bind //"},
        {"skinCluster -mi 0 joint1 pCylinder1;", "// Error: skinCluster: -maximumInfluences must be at least 1 //"},
    };
    // Each refused bind must report its error and create neither a skinCluster nor an Orig shape.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_FALSE(run(c.script));
        EXPECT_EQ(c.error, lastError());
        EXPECT_TRUE(nodeNamed("skinCluster1").isNull());
        EXPECT_TRUE(nodeNamed("pCylinderShape1Orig").isNull());
    }
    // Naming the shape instead of its transform also binds. Binding the transform again is then
    // refused with the name of the existing skinCluster.
    ASSERT_TRUE(run("skinCluster joint1 pCylinderShape1;"));
    EXPECT_FALSE(run("skinCluster joint2 pCylinder1;"));
    EXPECT_EQ("// Error: skinCluster: pCylinderShape1 is already bound to skinCluster1 //", lastError());
    EXPECT_TRUE(nodeNamed("skinCluster2").isNull());
}

TEST_F(UnboundCylinder, AnUpstreamSourceFeedsTheInputInsteadOfAnOrigShape) {
    // A blendShape between another mesh and the cylinder: the bind takes its output as input.
    MFnDependencyNode nodeFn;
    MObject blend = nodeFn.create("blendShape", "blendShape1");
    MFnDagNode dagFn;
    // The intermediate mesh gets a copy of the cylinder's geometry and feeds the blendShape, which
    // in turn feeds pCylinderShape1.inMesh.
    MObject sourceShape = dagFn.create("mesh", "sourceShape", nodeNamed("pCylinder1"));
    ASSERT_TRUE(plugNamed(sourceShape, "intermediateObject").setBool(true));
    ASSERT_TRUE(plugNamed(sourceShape, "geometry").setMObject(plugNamed(nodeNamed("pCylinderShape1"), "outMesh").asMObject()));
    MDGModifier mod;
    ASSERT_TRUE(mod.connect(plugNamed(sourceShape, "outMesh"), inputGeometryPlug(blend)));
    ASSERT_TRUE(mod.connect(outputGeometryPlug(blend), plugNamed(nodeNamed("pCylinderShape1"), "inMesh")));
    ASSERT_TRUE(mod.doIt());
    ASSERT_TRUE(run("skinCluster joint1 pCylinder1;"));
    MObject skinNode = nodeNamed("skinCluster1");
    EXPECT_TRUE(nodeNamed("pCylinderShape1Orig").isNull());
    // The skinCluster is inserted after the blendShape, taking its output as input instead of
    // adding an Orig shape.
    EXPECT_EQ("blendShape1.outputGeometry[0]", sourceOf(inputGeometryPlug(skinNode)));
    EXPECT_EQ("skinCluster1.outputGeometry[0]", sourceOf(plugNamed(nodeNamed("pCylinderShape1"), "inMesh")));
    MFnGeometryFilter filter(skinNode);
    MObjectArray in;
    ASSERT_TRUE(filter.getInputGeometry(in));
    ASSERT_EQ(1u, in.length());
    // The input geometry is traced upstream through the blendShape to the mesh that feeds it, not
    // to the blendShape node.
    EXPECT_EQ(sourceShape, in[0]);
    // The weights are addressed through the final shape.
    EXPECT_EQ(static_cast<size_t>(kVertices * 3), weightsOf(skinNode, shapePath, kVertices).size());
}

// At the bind pose every method must return the input points. Vertex 0 is (1, -3, 0) in object
// space, whatever the geometry matrix.
TEST_F(SkinnedCylinder, BindPoseReproducesTheInput) {
    Pose pose[3];
    std::copy(kRest, kRest + 3, pose);
    std::vector<double> w = weightsOf(skin, shapePath, kVertices);
    for (int method = 0; method < 3; ++method) {
        SCOPED_TRACE("method " + std::to_string(method));
        ASSERT_TRUE(plugNamed(skin, "skinningMethod").setInt(method));
        expectPointsNear(expectedPoints(pose, w, method, std::vector<double>(kVertices, 0.5)), deformedPoints(), 1e-12);
        MPointArray p = deformedPoints();
        EXPECT_NEAR(1.0, p[0].x, 1e-12);
        EXPECT_NEAR(-3.0, p[0].y, 1e-12);
    }
}

TEST_F(SkinnedCylinder, MovedJointsDeformByEachMethod) {
    struct PoseCase {
        const char* name;
        Pose pose[3];
    } poses[] = {
        {"rotated, translated and scaled",
         {{{0, -2.5, 0.5}, {10, 0, 0}, {1, 1, 1}}, {{0, 3, 0}, {0, 20, 60}, {1, 1, 1}},
          {{0, 3, 0}, {30, 0, -45}, {1.5, 1.5, 1.5}}}},
        // joint1 turns 100 degrees, joint2 on to 260: their quaternions point apart, and the blend
        // must flip one to take the short way.
        {"turned past half a turn",
         {{{0, -3, 0}, {0, 0, 100}, {1, 1, 1}}, {{0, 3, 0}, {0, 0, 160}, {1, 1, 1}}, {{0, 3, 0}, {0, 0, 0}, {1, 1, 1}}}},
    };
    // Blend weights of the weight-blended method, one outside [0, 1] on each side.
    std::vector<double> blend(kVertices);
    // v % 5 times 0.25 repeats 0, 0.25, 0.5, 0.75, 1. Vertices 3 and 4 are then set to values that
    // the model clamps to 1 and 0.
    for (int v = 0; v < kVertices; ++v) blend[v] = (v % 5) * 0.25;
    blend[3] = 1.75;
    blend[4] = -0.5;
    MFnSkinCluster fn(skin);
    ASSERT_TRUE(fn.setBlendWeights(shapePath, allVertices(kVertices), MDoubleArray(blend.data(), kVertices)));
    std::vector<double> w = weightsOf(skin, shapePath, kVertices);

    for (const PoseCase& pc : poses) {
        SCOPED_TRACE(pc.name);
        for (int l = 0; l < 3; ++l) {
            // Channel c is a translation, 3 + c a rotation and 6 + c a scale.
            const char* channels[9] = {"tx", "ty", "tz", "rx", "ry", "rz", "sx", "sy", "sz"};
            for (int c = 0; c < 3; ++c) {
                ASSERT_TRUE(plugNamed(joints[l], channels[c]).setDouble(pc.pose[l].t[c]));
                ASSERT_TRUE(plugNamed(joints[l], channels[3 + c]).setDouble(pc.pose[l].r[c]));
                ASSERT_TRUE(plugNamed(joints[l], channels[6 + c]).setDouble(pc.pose[l].s[c]));
            }
        }
        struct Case {
            int method;
            const char* name;
        } cases[] = {{0, "linear"}, {1, "dual quaternion"}, {2, "weight blended"}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(plugNamed(skin, "skinningMethod").setInt(c.method));
            expectPointsNear(expectedPoints(pc.pose, w, c.method, blend), deformedPoints(), 1e-9);
        }
        // The methods really differ in these poses: a test of one cannot pass for the other.
        std::vector<V3> lin = expectedPoints(pc.pose, w, 0, blend), dq = expectedPoints(pc.pose, w, 1, blend);
        // Takes the largest difference in x plus y between the two models. Above 0.05, a deformer
        // computing one method could not pass as the other.
        double most = 0;
        for (int v = 0; v < kVertices; ++v)
            most = std::max(most, std::fabs(lin[v].x - dq[v].x) + std::fabs(lin[v].y - dq[v].y));
        EXPECT_GT(most, 0.05);
    }
}

TEST_F(SkinnedCylinder, DeformationFollowsEveryInput) {
    // Each input dirties the output: a read after the change sees it.
    MPointArray before = deformedPoints();
    ASSERT_TRUE(plugNamed(joints[1], "rz").setDouble(45));
    MPointArray rotated = deformedPoints();
    // Vertex 40 is (1, 2, 0) in object space, in the ring near joint3. A 45-degree turn of joint2
    // must move it by more than 0.1 in x.
    EXPECT_GT(std::fabs(rotated[40].x - before[40].x), 0.1);
    MPlug w = weightPlug(skin, 40, 0);
    // An unnormalised weight of 5.0 shifts vertex 40's blend toward influence 0.
    ASSERT_TRUE(w.setDouble(5.0));
    MPointArray reweighted = deformedPoints();
    EXPECT_GT(std::fabs(reweighted[40].y - rotated[40].y), 0.1);
    ASSERT_TRUE(plugNamed(skin, "geomMatrix").setMObject(MFnMatrixData().create(translation(1, 1, 0))));
    EXPECT_NE(reweighted[40].y, deformedPoints()[40].y);
    // lockWeights and maxInfluences do not affect the output.
    (void)deformedPoints();
    standin::testing::resetCounters();
    ASSERT_TRUE(plugNamed(skin, "lw").elementByLogicalIndex(0).setBool(true));
    ASSERT_TRUE(plugNamed(skin, "mi").setInt(2));
    (void)deformedPoints();
    EXPECT_EQ(0, standin::testing::counter("compute.skinCluster"));
}

TEST_F(SkinnedCylinder, UndoAndRedoOfTheBindAreExact) {
    std::vector<double> bound = weightsOf(skin, shapePath, kVertices);
    MObjectHandle skinHandle(skin), origHandle(nodeNamed("pCylinderShape1Orig"));
    ASSERT_TRUE(plugNamed(joints[1], "rz").setDouble(30));
    MPointArray posed = deformedPoints();

    ASSERT_TRUE(run("undo;"));
    // Undo removes both nodes by name. The skinCluster's object is still alive but no longer
    // valid, and redo brings back that same object.
    EXPECT_TRUE(nodeNamed("skinCluster1").isNull());
    EXPECT_TRUE(nodeNamed("pCylinderShape1Orig").isNull());
    EXPECT_TRUE(skinHandle.isAlive());
    EXPECT_FALSE(skinHandle.isValid());
    EXPECT_EQ("", sourceOf(plugNamed(nodeNamed("pCylinderShape1"), "inMesh")));
    MPointArray unbound = deformedPoints();
    for (int v = 0; v < kVertices; ++v) {
        V3 p = cylinderPoint(v);
        // After undo the points are the cylinder's own again. Only y is compared.
        EXPECT_NEAR(p.y, unbound[v].y, 1e-12) << "vertex " << v;
    }

    ASSERT_TRUE(run("redo;"));
    EXPECT_TRUE(skinHandle.isValid());
    EXPECT_TRUE(origHandle.isValid());
    EXPECT_EQ(skinHandle.object(), nodeNamed("skinCluster1"));
    EXPECT_EQ("skinCluster1.outputGeometry[0]", sourceOf(plugNamed(nodeNamed("pCylinderShape1"), "inMesh")));
    EXPECT_EQ(bound, weightsOf(skin, shapePath, kVertices));
    MPointArray again = deformedPoints();
    // Exact equality: redo restores the same weights and gives the posed points bit for bit.
    for (unsigned v = 0; v < again.length(); ++v) EXPECT_EQ(posed[v], again[v]) << "vertex " << v;
}

TEST_F(SkinnedCylinder, DeletingTheSkinClusterPassesTheInputThrough) {
    MDGModifier mod;
    // Deleting the skinCluster hands its input through to its output: the Orig shape feeds inMesh
    // again, and vertex 9 is back undeformed.
    ASSERT_TRUE(mod.deleteNode(skin));
    ASSERT_TRUE(mod.doIt());
    EXPECT_EQ("pCylinderShape1Orig.outMesh", sourceOf(plugNamed(nodeNamed("pCylinderShape1"), "inMesh")));
    MPointArray p = deformedPoints();
    EXPECT_NEAR(cylinderPoint(9).x, p[9].x, 1e-12);
    ASSERT_TRUE(mod.undoIt());
    EXPECT_EQ("skinCluster1.outputGeometry[0]", sourceOf(plugNamed(nodeNamed("pCylinderShape1"), "inMesh")));
}

// From a reset, the whole flow goes through script commands. The cylinder stays at the origin, so
// the geometry matrix is the identity, here the default MMatrix atOrigin.
TEST(SkinAcceptance, ScriptedBindSoftSelectedWriteMoveUndoRedo) {
    standin::testing::reset();
    ASSERT_TRUE(run("polyCylinder -r 1 -h 6 -sx 8 -sy 6;"
                    "select -cl; joint -p 0 -3 0; joint -p 0 0 0; joint -p 0 3 0;"
                    "skinCluster joint1 pCylinder1;"
                    "select -r pCylinder1.vtx[24:25];"
                    "softSelect -sse on -ssd 1.5;"));
    MObject skin = nodeNamed("skinCluster1");
    MDagPath shape = pathNamed("pCylinderShape1");
    std::vector<double> bound = weightsOf(skin, shape, 56);
    MMatrix atOrigin;
    for (int v = 0; v < 56; ++v) {
        // At the origin the object-space point is also the world point.
        std::vector<double> expected = expectedBindWeights(cylinderPoint(v), 5);
        for (int l = 0; l < 3; ++l) ASSERT_NEAR(expected[l], bound[v * 3 + l], 1e-12) << v << "," << l;
    }

    // The soft-selected vertices get joint3's weight by their selection weight, as a paint tool
    // would write it; the old values undo it.
    MRichSelection rich;
    ASSERT_TRUE(MGlobal::getRichSelection(rich));
    MSelectionList soft;
    ASSERT_TRUE(rich.getSelection(soft));
    MDagPath path;
    MObject comp;
    ASSERT_TRUE(soft.getDagPath(0, path, comp));
    EXPECT_EQ(shape, path);
    MFnSingleIndexedComponent compFn(comp);
    // More than two elements shows that the falloff added neighbours to the two picked vertices.
    ASSERT_GT(compFn.elementCount(), 2);
    MIntArray joint3;
    // Influence index 2 is joint3.
    joint3.append(2);
    MDoubleArray values;
    for (int k = 0; k < compFn.elementCount(); ++k) values.append(compFn.weight(k).influence());
    MFnSkinCluster fn(skin);
    MDoubleArray old;
    // With normalisation on, setWeights returns all three old weights of each element, hence
    // elementCount * 3 values.
    ASSERT_TRUE(fn.setWeights(path, comp, joint3, values, true, &old));
    ASSERT_EQ(static_cast<unsigned>(compFn.elementCount() * 3), old.length());
    std::vector<double> written = weightsOf(skin, shape, 56);
    MDoubleArray read = doubles("skinPercent -q -v -t joint3 skinCluster1 pCylinder1.vtx[24]");
    ASSERT_EQ(1u, read.length());
    // Vertex 24 was picked directly, so its selection weight, and therefore its joint3 weight, is
    // exactly 1.
    EXPECT_EQ(1.0, read[0]);
    for (int k = 0; k < compFn.elementCount(); ++k) {
        int v = compFn.element(k);
        // Normalisation rescales the other two weights so the sum is 1, while joint3 keeps exactly
        // the value written.
        double sum = written[v * 3] + written[v * 3 + 1] + written[v * 3 + 2];
        EXPECT_NEAR(1.0, sum, 1e-12) << "vertex " << v;
        EXPECT_EQ(values[static_cast<unsigned>(k)], written[v * 3 + 2]) << "vertex " << v;
    }

    // A joint moved by the rotate command: the points follow the linear model.
    ASSERT_TRUE(run("rotate -r 0 0 30 joint2;"));
    Pose pose[3];
    std::copy(kRest, kRest + 3, pose);
    pose[1].r[2] = 30;
    MFnMesh mesh(shape);
    MPointArray points;
    // getPoints with no space argument gives object space, which here equals world space.
    ASSERT_TRUE(mesh.getPoints(points));
    expectPointsNear(expectedPoints(pose, written, 0, std::vector<double>(56, 0.0), atOrigin), points, 1e-9);
    ASSERT_TRUE(run("setAttr skinCluster1.skinningMethod 1;"));
    ASSERT_TRUE(mesh.getPoints(points));
    expectPointsNear(expectedPoints(pose, written, 1, std::vector<double>(56, 0.0), atOrigin), points, 1e-9);

    // The old values restore the weights bit for bit; a setAttr of a weight undoes and redoes
    // exactly too.
    MIntArray all;
    for (int j = 0; j < 3; ++j) all.append(j);
    // Writing back all three influences from `old` without normalising restores the bound weights
    // exactly.
    ASSERT_TRUE(fn.setWeights(path, comp, all, old, false));
    EXPECT_EQ(bound, weightsOf(skin, shape, 56));
    ASSERT_TRUE(run("setAttr skinCluster1.weightList[30].weights[1] 0.375;"));
    std::vector<double> edited = weightsOf(skin, shape, 56);
    // Vertex 30, influence 1, now holds exactly 0.375, which undo and redo must both reproduce bit
    // for bit.
    EXPECT_EQ(0.375, edited[30 * 3 + 1]);
    ASSERT_TRUE(run("undo;"));
    EXPECT_EQ(bound, weightsOf(skin, shape, 56));
    ASSERT_TRUE(run("redo;"));
    EXPECT_EQ(edited, weightsOf(skin, shape, 56));

    // Undo back to before the bind (setAttr, skinningMethod, rotate, select, skinCluster), then redo
    // the bind alone.
    ASSERT_TRUE(run("undo; undo; undo; undo; undo;"));
    EXPECT_TRUE(nodeNamed("skinCluster1").isNull());
    ASSERT_TRUE(run("redo;"));
    // Redo recreates the bind with the same object and the bound weights. The joints are back at
    // rest, so the points match the undeformed cylinder.
    EXPECT_EQ(skin, nodeNamed("skinCluster1"));
    EXPECT_EQ(bound, weightsOf(skin, shape, 56));
    ASSERT_TRUE(mesh.getPoints(points));
    for (int v = 0; v < 56; ++v) {
        V3 p = cylinderPoint(v);
        EXPECT_NEAR(p.x, points[v].x, 1e-12);
        EXPECT_NEAR(p.y, points[v].y, 1e-12);
    }
}
