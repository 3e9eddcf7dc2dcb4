/*
 * Tests the geometry value types against the row-vector convention: points and vectors multiply on
 * the left of a matrix, translation sits in row 3, and in a product r * t the left matrix applies
 * first. Helpers in the anonymous namespace build rotations, translations and scales from
 * row-ordered arrays, so each test can trace its expected coordinates by hand. Further tests cover
 * inverting random and pivot-needing matrices, the all-NaN result for singular input,
 * determinants, tolerance-based equivalence, and the vector, point, colour, weight and type-id
 * operations.
 */
#include <gtest/gtest.h>
#include <maya/MColor.h>
#include <maya/MFloatMatrix.h>
#include <maya/MFloatPoint.h>
#include <maya/MFloatVector.h>
#include <maya/MMatrix.h>
#include <maya/MPoint.h>
#include <maya/MTypeId.h>
#include <maya/MVector.h>
#include <maya/MWeight.h>

#include <cmath>
#include <random>

namespace {

const double kPi = 3.14159265358979323846;

// Row i of the literal becomes row i of the matrix, so the arrays below read as the rows that row
// vectors are multiplied through.
MMatrix rows(const double (&m)[4][4]) { return MMatrix(m); }

// Rotations as the host builds them for row vectors.
MMatrix rotateX(double a) {
    const double c = std::cos(a), s = std::sin(a);
    // Row i is the image of axis i: y maps to (0, c, s), so a quarter turn sends y to z, as the
    // right-hand-rule test expects.
    const double m[4][4] = {{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}};
    return rows(m);
}
MMatrix rotateY(double a) {
    const double c = std::cos(a), s = std::sin(a);
    // Here z maps to (s, 0, c), so a quarter turn sends z to x.
    const double m[4][4] = {{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}};
    return rows(m);
}
MMatrix rotateZ(double a) {
    const double c = std::cos(a), s = std::sin(a);
    // Here x maps to (c, s, 0), so a quarter turn sends x to y.
    const double m[4][4] = {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    return rows(m);
}
MMatrix translate(double x, double y, double z) {
    MMatrix m;
    // The default MMatrix is the identity, so only row 3, columns 0 to 2, change; a point picks
    // these up through its w.
    m[3][0] = x, m[3][1] = y, m[3][2] = z;
    return m;
}
MMatrix scale(double x, double y, double z) {
    MMatrix m;
    m(0, 0) = x, m(1, 1) = y, m(2, 2) = z;
    return m;
}

// Returns true only if all 16 entries are NaN.
bool allNaN(const MMatrix& m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!std::isnan(m(i, j))) return false;
    return true;
}

}  // namespace

TEST(MMatrixRows, RotationsFollowTheRightHandRuleForRowVectors) {
    const double q = kPi / 2;
    EXPECT_TRUE((MVector(1, 0, 0) * rotateZ(q)).isEquivalent(MVector(0, 1, 0)));
    EXPECT_TRUE((MVector(0, 1, 0) * rotateX(q)).isEquivalent(MVector(0, 0, 1)));
    EXPECT_TRUE((MVector(0, 0, 1) * rotateY(q)).isEquivalent(MVector(1, 0, 0)));
}

TEST(MMatrixRows, ProductAppliesTheLeftMatrixFirst) {
    const MMatrix r = rotateZ(kPi / 2), t = translate(10, 0, 0);
    const MPoint p(1, 0, 0);
    // Rotate then move: (0, 1, 0) + (10, 0, 0).
    EXPECT_TRUE((p * (r * t)).isEquivalent(MPoint(10, 1, 0)));
    // The two products must agree because matrix multiplication is associative.
    EXPECT_TRUE(((p * r) * t).isEquivalent(p * (r * t)));
    // Move then rotate: (11, 0, 0) turned onto the y axis.
    EXPECT_TRUE((p * (t * r)).isEquivalent(MPoint(0, 11, 0)));

    MMatrix m = r;
    m *= t;
    EXPECT_TRUE(m == r * t);
    MMatrix product;
    // setToProduct(r, t) must give the same matrix as r * t.
    EXPECT_TRUE(product.setToProduct(r, t).isEquivalent(r * t));
}

TEST(MMatrixRows, PointsTakeTranslationAndVectorsDoNot) {
    const MMatrix m = scale(2, 3, 4) * translate(1, 2, 3);
    // Scale first, then translate: (1, 1, 1) becomes (2, 3, 4), then (3, 5, 7); the vector gets
    // the scale only.
    EXPECT_TRUE((MPoint(1, 1, 1) * m).isEquivalent(MPoint(3, 5, 7)));
    EXPECT_TRUE((MVector(1, 1, 1) * m).isEquivalent(MVector(2, 3, 4)));
    // A homogeneous point: translation scaled by w, w kept until cartesianize.
    MPoint h = MPoint(1, 1, 1, 2) * translate(1, 0, 0);
    // x becomes 1 + w * 1 = 3, and w stays 2; cartesianize divides by w to give (1.5, 0.5, 0.5,
    // 1).
    EXPECT_TRUE(h.isEquivalent(MPoint(3, 1, 1, 2)));
    EXPECT_TRUE(h.cartesianize().isEquivalent(MPoint(1.5, 0.5, 0.5, 1)));

    MFloatMatrix fm;
    // Row 3, column 1 is a y translation of 5, which moves the float point but not the float
    // vector.
    fm[3][1] = 5.0f;
    EXPECT_TRUE((MFloatPoint(1, 1, 1) * fm).isEquivalent(MFloatPoint(1, 6, 1)));
    EXPECT_TRUE((MFloatVector(1, 1, 1) * fm).isEquivalent(MFloatVector(1, 1, 1)));
}

TEST(MMatrixInverse, InvertsRandomTransforms) {
    // The fixed seed 7 makes the 200 random matrices the same on every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> angle(-kPi, kPi), offset(-100, 100), factor(0.01, 10);
    for (int i = 0; i < 200; ++i) {
        // A negated z factor adds mirroring, and factors of at least 0.01 keep each matrix away
        // from singular.
        const MMatrix m = scale(factor(rng), factor(rng), -factor(rng)) * rotateX(angle(rng)) *
                          rotateY(angle(rng)) * rotateZ(angle(rng)) *
                          translate(offset(rng), offset(rng), offset(rng));
        const MMatrix inv = m.inverse();
        // The 1e-9 tolerance absorbs rounding; the matrix is streamed into the failure message.
        EXPECT_TRUE((m * inv).isEquivalent(MMatrix::identity, 1e-9)) << m;
        EXPECT_TRUE((inv * m).isEquivalent(MMatrix::identity, 1e-9)) << m;
        EXPECT_FALSE(m.isSingular());
    }
    // A general (projective) matrix needing pivoting: zero on the diagonal.
    const double g[4][4] = {{0, 2, 0, 1}, {1, 0, 0, 0}, {0, 0, 3, 0}, {0, 1, 0, 0}};
    EXPECT_TRUE((rows(g) * rows(g).inverse()).isEquivalent(MMatrix::identity));
    const MFloatMatrix fg(g);
    // A default MFloatMatrix is the identity, so it serves as the expected product.
    EXPECT_TRUE((fg * fg.inverse()).isEquivalent(MFloatMatrix()));
}

TEST(MMatrixInverse, SingularGivesAllNaN) {
    // The three inputs are singular in different ways: a zero row, row 1 equal to twice row 0, and
    // all zeros.
    const double zeroRow[4][4] = {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const double dependent[4][4] = {{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}, {5, 5, 5, 1}};
    const double zero[4][4] = {};
    for (const auto* m : {&zeroRow, &dependent, &zero}) {
        EXPECT_TRUE(allNaN(rows(*m).inverse()));
        EXPECT_TRUE(rows(*m).isSingular());
    }
    // A zero scale on y also makes the matrix singular.
    EXPECT_TRUE(allNaN(scale(1, 0, 1).inverse()));
    // For the float matrix, only one entry is sampled for NaN.
    EXPECT_TRUE(std::isnan(MFloatMatrix(zero).inverse()(2, 1)));
}

TEST(MMatrixBasics, IdentityTransposeDeterminantEquivalence) {
    const MMatrix def;
    EXPECT_TRUE(def == MMatrix::identity);
    EXPECT_EQ(1.0, def.matrix[3][3]);
    EXPECT_EQ(0.0, def.matrix[3][0]);

    const MMatrix t = translate(1, 2, 3);
    // Transposing moves the z translation from (3, 2) to (2, 3).
    EXPECT_EQ(3.0, t.transpose()(2, 3));
    EXPECT_EQ(0.0, t.transpose()(3, 2));
    // The translation has determinant 1, so the determinant is 2 * 3 * 4 = 24.
    EXPECT_NEAR(24.0, (scale(2, 3, 4) * t).det4x4(), 1e-12);
    EXPECT_NEAR(-1.0, scale(-1, 1, 1).det3x3(), 1e-12);

    MMatrix nudged = t;
    // A 1e-11 change passes the default tolerance but fails both exact == and the tighter 1e-12
    // tolerance.
    nudged(3, 0) += 1e-11;
    EXPECT_TRUE(nudged.isEquivalent(t));
    EXPECT_FALSE(nudged == t);
    EXPECT_FALSE(nudged.isEquivalent(t, 1e-12));

    double out[4][4];
    // get copies [row][column], so out[3][1] is the y translation, 2.
    t.get(out);
    EXPECT_EQ(2.0, out[3][1]);
}

TEST(MVectorOps, ProductsLengthAndNormal) {
    const MVector x(1, 0, 0), y(0, 1, 0);
    // ^ is the cross product and * between vectors is the dot product: 1 + 4 + 9 = 14 below.
    EXPECT_TRUE((x ^ y) == MVector(0, 0, 1));
    EXPECT_EQ(0.0, x * y);
    EXPECT_EQ(14.0, MVector(1, 2, 3) * MVector(1, 2, 3));
    EXPECT_EQ(5.0, MVector(3, 4, 0).length());
    EXPECT_TRUE(MVector(3, 4, 0).normal().isEquivalent(MVector(0.6, 0.8, 0)));
    // Normalising the zero vector gives zero rather than NaN, and normalize still reports success.
    EXPECT_TRUE(MVector::zero.normal() == MVector::zero);
    MVector v(0, 0, 0);
    EXPECT_TRUE(v.normalize());
    EXPECT_TRUE(v == MVector::zero);
    // 2 * (1, 2, 3) - (1, 1, 1) = (1, 3, 5).
    EXPECT_TRUE((2.0 * MVector(1, 2, 3) - MVector(1, 1, 1) / 1.0) == MVector(1, 3, 5));
    EXPECT_NEAR(kPi / 2, x.angle(y), 1e-12);
    EXPECT_TRUE(MFloatVector(0, 0, 0).normal() == MFloatVector(0, 0, 0));
    EXPECT_TRUE((MFloatVector(1, 0, 0) ^ MFloatVector(0, 1, 0)) == MFloatVector(0, 0, 1));
}

TEST(MPointOps, DifferencesOffsetsAndDistance) {
    const MPoint a(1, 2, 3), b(4, 6, 3, 5);
    // b - a = (4 - 1, 6 - 2, 3 - 3) = (3, 4, 0), with w left out, so the distance is the 3-4-5
    // length.
    EXPECT_TRUE((b - a) == MVector(3, 4, 0));
    EXPECT_EQ(5.0, a.distanceTo(b));  // w does not count
    EXPECT_TRUE((a + MVector(1, 1, 1)) == MPoint(2, 3, 4));
    EXPECT_TRUE((a - MVector(1, 1, 1)) == MPoint(0, 1, 2));
    EXPECT_TRUE(MPoint() == MPoint::origin);
    EXPECT_EQ(1.0, MPoint().w);
    // A point built from a vector gets w = 1.
    EXPECT_EQ(1.0, MPoint(MVector(1, 2, 3)).w);

    MFloatPoint f;
    // setCast narrows doubles to floats; 0.5, 1.5 and 2.5 are exact in float, so == can hold.
    f.setCast(MPoint(0.5, 1.5, 2.5));
    EXPECT_TRUE(f == MFloatPoint(0.5f, 1.5f, 2.5f));
    EXPECT_TRUE((f - MFloatPoint(0.5f, 0.5f, 0.5f)) == MFloatVector(0, 1, 2));
    EXPECT_FLOAT_EQ(1.0f, f.distanceTo(MFloatPoint(0.5f, 1.5f, 3.5f)));
    EXPECT_TRUE(MPoint(f) == MPoint(0.5, 1.5, 2.5));
}

TEST(MColorOps, ArithmeticIncludesAlpha) {
    // A tint grown from (0, 0, 0, 1): alpha ends above 1.
    MColor tint(0, 0, 0, 1);
    // MColor(1, 0, 0) has alpha 1, so the sum is (0.5, 0, 0, 1.5); adding 0.5 * (0, 1, 0, 1) then
    // gives (0.5, 0.5, 0, 2).
    tint += MColor(1, 0, 0) * 0.5f;
    tint += 0.5f * MColor(0, 1, 0);
    EXPECT_FLOAT_EQ(0.5f, tint.r);
    EXPECT_FLOAT_EQ(0.5f, tint.g);
    EXPECT_FLOAT_EQ(0.0f, tint.b);
    EXPECT_FLOAT_EQ(2.0f, tint.a);
    // Scaling multiplies alpha as well: 2 * 2 = 4.
    tint *= 2.0f;
    EXPECT_FLOAT_EQ(4.0f, tint.a);
    EXPECT_TRUE(MColor() == MColor(0, 0, 0, 1));
}

TEST(SmallValues, WeightAndTypeId) {
    // A default weight has influence 1 and seam 0; the one-argument constructor sets influence and
    // the second argument sets seam.
    EXPECT_EQ(1.0f, MWeight().influence());
    EXPECT_EQ(0.0f, MWeight().seam());
    EXPECT_EQ(0.25f, MWeight(0.25f).influence());
    EXPECT_EQ(0.5f, MWeight(0.25f, 0.5f).seam());

    // status starts as kFailure, so the check after id() shows that id wrote a success into it.
    MStatus status(MStatus::kFailure);
    EXPECT_EQ(0x115A81u, MTypeId(0x115A81).id(&status));
    EXPECT_TRUE(status);
    EXPECT_TRUE(MTypeId(0x115A81) == MTypeId(0x115A81));
    EXPECT_TRUE(MTypeId(0x115A81) != MTypeId(0x115A82));
    EXPECT_EQ(0u, MTypeId().id());
}
