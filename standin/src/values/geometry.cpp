// Geometry values: the members that mix types (points with vectors and matrices) and the matrix algebra.
#include <maya/MColor.h>
#include <maya/MFloatMatrix.h>
#include <maya/MFloatPoint.h>
#include <maya/MFloatVector.h>
#include <maya/MMatrix.h>
#include <maya/MPoint.h>
#include <maya/MVector.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <utility>

// Constant-initialised (constexpr constructors), so usable from any static initialiser.
const MVector MVector::zero(0.0, 0.0, 0.0);
const MVector MVector::one(1.0, 1.0, 1.0);
const MVector MVector::xAxis(1.0, 0.0, 0.0);
const MVector MVector::yAxis(0.0, 1.0, 0.0);
const MVector MVector::zAxis(0.0, 0.0, 1.0);
const MFloatVector MFloatVector::zero(0.0f, 0.0f, 0.0f);
const MFloatVector MFloatVector::one(1.0f, 1.0f, 1.0f);
const MFloatVector MFloatVector::xAxis(1.0f, 0.0f, 0.0f);
const MFloatVector MFloatVector::yAxis(0.0f, 1.0f, 0.0f);
const MFloatVector MFloatVector::zAxis(0.0f, 0.0f, 1.0f);
// Points are homogeneous: the origin has w = 1, as does every point built from a vector below.
const MPoint MPoint::origin(0.0, 0.0, 0.0, 1.0);
const MFloatPoint MFloatPoint::origin(0.0f, 0.0f, 0.0f, 1.0f);
const MMatrix MMatrix::identity;

namespace {

// Shared by MMatrix and MFloatMatrix: Real is the element type.
template <class Real>
void multiply(const Real (&a)[4][4], const Real (&b)[4][4], Real (&out)[4][4]) {
    // The product is built in a local and then copied, so out may also be a or b; operator*=
    // passes its own matrix as both out and a.
    Real r[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            Real s = 0;
            // Row i of a times column j of b. With row vectors, p × (a × b) = (p × a) × b, so a is
            // applied first.
            for (int k = 0; k < 4; ++k) s += a[i][k] * b[k][j];
            r[i][j] = s;
        }
    std::copy(&r[0][0], &r[0][0] + 16, &out[0][0]);
}

// Gauss-Jordan elimination with partial pivoting, in double precision. False when a pivot is
// negligible against the largest entry (the matrix is singular to working precision).
bool invert(double m[4][4], double inv[4][4]) {
    // largest sets the scale for the singularity test, so the test is relative: a matrix whose
    // entries are all multiplied by 1e-20 is still invertible.
    double largest = 0.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Any NaN or infinity makes the matrix count as non-invertible at once.
            if (!std::isfinite(m[i][j])) return false;
            largest = std::max(largest, std::fabs(m[i][j]));
            inv[i][j] = i == j ? 1.0 : 0.0;
        }
    // The all-zero matrix is singular.
    if (largest == 0.0) return false;
    // The threshold is relative to the largest entry, e.g. largest 1000 gives 1e-11.
    const double negligible = largest * 1e-14;
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        // Partial pivoting: of the rows from c down, the one with the largest magnitude in column
        // c becomes the pivot, which limits the growth of rounding error.
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
        if (std::fabs(m[pivot][c]) <= negligible) return false;
        if (pivot != c)
            for (int j = 0; j < 4; ++j) {
                std::swap(m[c][j], m[pivot][j]);
                std::swap(inv[c][j], inv[pivot][j]);
            }
        // After the row swap the pivot is at least the threshold in magnitude, so this division
        // cannot be by zero.
        const double d = m[c][c];
        for (int j = 0; j < 4; ++j) {
            m[c][j] /= d;
            inv[c][j] /= d;
        }
        // Eliminating above as well as below the pivot leaves m as the identity after the last
        // column, so inv needs no back substitution.
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = m[r][c];
            // A row already zero in this column is left unchanged.
            if (f == 0.0) continue;
            for (int j = 0; j < 4; ++j) {
                m[r][j] -= f * m[c][j];
                inv[r][j] -= f * inv[c][j];
            }
        }
    }
    return true;
}

template <class Real>
void inverseOf(const Real (&src)[4][4], Real (&out)[4][4]) {
    // Entries are copied into double arrays, so float matrices are also inverted in double
    // precision and then narrowed back.
    double m[4][4], inv[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m[i][j] = src[i][j];
    const bool ok = invert(m, inv);
    // A singular matrix produces all-NaN entries instead of an error; isSingular applies the same
    // test.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i][j] = ok ? static_cast<Real>(inv[i][j]) : std::numeric_limits<Real>::quiet_NaN();
}

template <class Real>
double det3(const Real (&m)[4][4], int r0, int r1, int r2, int c0, int c1, int c2) {
    // Cofactor expansion of the 3×3 minor chosen by rows r0..r2 and columns c0..c2, with every
    // product taken in double.
    return double(m[r0][c0]) * (double(m[r1][c1]) * m[r2][c2] - double(m[r1][c2]) * m[r2][c1]) -
           double(m[r0][c1]) * (double(m[r1][c0]) * m[r2][c2] - double(m[r1][c2]) * m[r2][c0]) +
           double(m[r0][c2]) * (double(m[r1][c0]) * m[r2][c1] - double(m[r1][c1]) * m[r2][c0]);
}

template <class Real>
double det4(const Real (&m)[4][4]) {
    // Laplace expansion along row 0 with alternating signs; the minor for column j drops row 0 and
    // column j.
    return m[0][0] * det3(m, 1, 2, 3, 1, 2, 3) - m[0][1] * det3(m, 1, 2, 3, 0, 2, 3) +
           m[0][2] * det3(m, 1, 2, 3, 0, 1, 3) - m[0][3] * det3(m, 1, 2, 3, 0, 1, 2);
}

template <class Real, class Dest>
void copy16(const Real (*src)[4], Dest (*dest)[4]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) dest[i][j] = static_cast<Dest>(src[i][j]);
}

template <class M>
std::ostream& printMatrix(std::ostream& os, const M& m) {
    // Rows print as nested lists: [[a, b, c, d], [e, f, g, h], …].
    os << "[";
    for (int i = 0; i < 4; ++i) {
        os << (i ? ", [" : "[");
        for (int j = 0; j < 4; ++j) os << (j ? ", " : "") << m.matrix[i][j];
        os << "]";
    }
    return os << "]";
}

}  // namespace

// ---- MVector, MFloatVector

MVector::MVector(const MFloatVector& o) : x(o.x), y(o.y), z(o.z) {}
// The point's w is dropped without dividing by it.
MVector::MVector(const MPoint& p) : x(p.x), y(p.y), z(p.z) {}

MVector MVector::operator*(const MMatrix& m) const {
    // Row-vector convention: the vector multiplies from the left and only the upper 3×3 is used,
    // so the translation row does not move a direction.
    const double(&a)[4][4] = m.matrix;
    return MVector(x * a[0][0] + y * a[1][0] + z * a[2][0], x * a[0][1] + y * a[1][1] + z * a[2][1],
                   x * a[0][2] + y * a[1][2] + z * a[2][2]);
}
MVector& MVector::operator*=(const MMatrix& m) { return *this = *this * m; }

double MVector::angle(const MVector& o) const {
    // A zero-length vector has no direction, so the angle is then 0.
    const double l = length() * o.length();
    if (l == 0.0) return 0.0;
    // atan2 of |a × b| and a · b gives the angle in 0..π and stays accurate near 0 and π, e.g. the
    // x and y axes give π/2.
    return std::atan2((*this ^ o).length(), *this * o);
}

// Narrowing to float rounds each component.
MFloatVector::MFloatVector(const MVector& o)
    : x(static_cast<float>(o.x)), y(static_cast<float>(o.y)), z(static_cast<float>(o.z)) {}
MFloatVector::MFloatVector(const MFloatPoint& p) : x(p.x), y(p.y), z(p.z) {}

MFloatVector MFloatVector::operator*(const MFloatMatrix& m) const {
    const float(&a)[4][4] = m.matrix;
    return MFloatVector(x * a[0][0] + y * a[1][0] + z * a[2][0], x * a[0][1] + y * a[1][1] + z * a[2][1],
                        x * a[0][2] + y * a[1][2] + z * a[2][2]);
}
MFloatVector& MFloatVector::operator*=(const MFloatMatrix& m) { return *this = *this * m; }

float MFloatVector::angle(const MFloatVector& o) const {
    const float l = length() * o.length();
    if (l == 0.0f) return 0.0f;
    return std::atan2((*this ^ o).length(), *this * o);
}

// ---- MPoint, MFloatPoint

MPoint::MPoint(const MVector& v) : x(v.x), y(v.y), z(v.z), w(1.0) {}
// w is kept, unlike the conversion from a vector, which sets it to 1.
MPoint::MPoint(const MFloatPoint& p) : x(p.x), y(p.y), z(p.z), w(p.w) {}

// The difference of two points is a vector; both w values are ignored.
MVector MPoint::operator-(const MPoint& o) const { return MVector(x - o.x, y - o.y, z - o.z); }
// Adding or subtracting a vector keeps the point's own w.
MPoint MPoint::operator+(const MVector& v) const { return MPoint(x + v.x, y + v.y, z + v.z, w); }
MPoint MPoint::operator-(const MVector& v) const { return MPoint(x - v.x, y - v.y, z - v.z, w); }
MPoint& MPoint::operator+=(const MVector& v) { return *this = *this + v; }
MPoint& MPoint::operator-=(const MVector& v) { return *this = *this - v; }

MPoint MPoint::operator*(const MMatrix& m) const {
    const double(&a)[4][4] = m.matrix;
    // Full 4×4 row-vector product, including w and the translation row, with no divide by the
    // resulting w. Example: (1, 2, 3, 1) times a matrix with identity upper 3×3 and last row (10,
    // 0, 0, 1) gives (11, 2, 3, 1).
    return MPoint(x * a[0][0] + y * a[1][0] + z * a[2][0] + w * a[3][0],
                  x * a[0][1] + y * a[1][1] + z * a[2][1] + w * a[3][1],
                  x * a[0][2] + y * a[1][2] + z * a[2][2] + w * a[3][2],
                  x * a[0][3] + y * a[1][3] + z * a[2][3] + w * a[3][3]);
}
MPoint& MPoint::operator*=(const MMatrix& m) { return *this = *this * m; }

MFloatPoint::MFloatPoint(const MFloatVector& v) : x(v.x), y(v.y), z(v.z), w(1.0f) {}

// Narrows each component to float and always reports success.
MStatus MFloatPoint::setCast(const MPoint& p) {
    x = static_cast<float>(p.x);
    y = static_cast<float>(p.y);
    z = static_cast<float>(p.z);
    w = static_cast<float>(p.w);
    return MStatus::kSuccess;
}

MFloatVector MFloatPoint::operator-(const MFloatPoint& o) const {
    return MFloatVector(x - o.x, y - o.y, z - o.z);
}
MFloatPoint MFloatPoint::operator+(const MFloatVector& v) const {
    return MFloatPoint(x + v.x, y + v.y, z + v.z, w);
}
MFloatPoint MFloatPoint::operator-(const MFloatVector& v) const {
    return MFloatPoint(x - v.x, y - v.y, z - v.z, w);
}
MFloatPoint& MFloatPoint::operator+=(const MFloatVector& v) { return *this = *this + v; }
MFloatPoint& MFloatPoint::operator-=(const MFloatVector& v) { return *this = *this - v; }

MFloatPoint MFloatPoint::operator*(const MFloatMatrix& m) const {
    const float(&a)[4][4] = m.matrix;
    return MFloatPoint(x * a[0][0] + y * a[1][0] + z * a[2][0] + w * a[3][0],
                       x * a[0][1] + y * a[1][1] + z * a[2][1] + w * a[3][1],
                       x * a[0][2] + y * a[1][2] + z * a[2][2] + w * a[3][2],
                       x * a[0][3] + y * a[1][3] + z * a[2][3] + w * a[3][3]);
}
MFloatPoint& MFloatPoint::operator*=(const MFloatMatrix& m) { return *this = *this * m; }

// ---- MMatrix, MFloatMatrix (same bodies over double and float)

#define STANDIN_MATRIX_MEMBERS(M, Real)                                                     \
    M::M(const double m[4][4]) { copy16(m, matrix); }                                       \
    M::M(const float m[4][4]) { copy16(m, matrix); }                                        \
    MStatus M::get(double dest[4][4]) const {                                               \
        copy16(matrix, dest);                                                               \
        return MStatus::kSuccess;                                                           \
    }                                                                                       \
    MStatus M::get(float dest[4][4]) const {                                                \
        copy16(matrix, dest);                                                               \
        return MStatus::kSuccess;                                                           \
    }                                                                                       \
    M M::transpose() const {                                                                \
        M t;                                                                                \
        for (int i = 0; i < 4; ++i)                                                         \
            for (int j = 0; j < 4; ++j) t.matrix[i][j] = matrix[j][i];                      \
        return t;                                                                           \
    }                                                                                       \
    M& M::setToIdentity() { return *this = M(); }                                           \
    M& M::setToProduct(const M& left, const M& right) {                                     \
        multiply(left.matrix, right.matrix, matrix);                                        \
        return *this;                                                                       \
    }                                                                                       \
    M M::inverse() const {                                                                  \
        M r;                                                                                \
        inverseOf(matrix, r.matrix);                                                        \
        return r;                                                                           \
    }                                                                                       \
    Real M::det4x4() const { return static_cast<Real>(det4(matrix)); }                      \
    Real M::det3x3() const { return static_cast<Real>(det3(matrix, 0, 1, 2, 0, 1, 2)); }    \
    bool M::isEquivalent(const M& o, Real tolerance) const {                                \
        for (int i = 0; i < 4; ++i)                                                         \
            for (int j = 0; j < 4; ++j)                                                     \
                if (!(std::fabs(matrix[i][j] - o.matrix[i][j]) <= tolerance)) return false; \
        return true;                                                                        \
    }                                                                                       \
    M M::operator+(const M& o) const { return M(*this) += o; }                              \
    M& M::operator+=(const M& o) {                                                          \
        for (int i = 0; i < 4; ++i)                                                         \
            for (int j = 0; j < 4; ++j) matrix[i][j] += o.matrix[i][j];                     \
        return *this;                                                                       \
    }                                                                                       \
    M M::operator-(const M& o) const { return M(*this) -= o; }                              \
    M& M::operator-=(const M& o) {                                                          \
        for (int i = 0; i < 4; ++i)                                                         \
            for (int j = 0; j < 4; ++j) matrix[i][j] -= o.matrix[i][j];                     \
        return *this;                                                                       \
    }                                                                                       \
    M M::operator*(const M& o) const {                                                      \
        M r;                                                                                \
        multiply(matrix, o.matrix, r.matrix);                                               \
        return r;                                                                           \
    }                                                                                       \
    M& M::operator*=(const M& o) {                                                          \
        multiply(matrix, o.matrix, matrix);                                                 \
        return *this;                                                                       \
    }                                                                                       \
    M M::operator*(Real s) const { return M(*this) *= s; }                                  \
    M& M::operator*=(Real s) {                                                              \
        for (int i = 0; i < 4; ++i)                                                         \
            for (int j = 0; j < 4; ++j) matrix[i][j] *= s;                                  \
        return *this;                                                                       \
    }                                                                                       \
    bool M::operator==(const M& o) const {                                                  \
        for (int i = 0; i < 4; ++i)                                                         \
            for (int j = 0; j < 4; ++j)                                                     \
                if (matrix[i][j] != o.matrix[i][j]) return false;                           \
        return true;                                                                        \
    }                                                                                       \
    bool M::operator!=(const M& o) const { return !(*this == o); }                          \
    M operator*(Real s, const M& m) { return m * s; }                                       \
    std::ostream& operator<<(std::ostream& os, const M& m) { return printMatrix(os, m); }

// Expands the shared members once for each type. operator* multiplies this on the left (row-vector
// order), and operator== compares exactly. isEquivalent counts a NaN entry as different because
// !(x <= tolerance) is true for NaN. inverse gives all-NaN entries for a singular matrix.
STANDIN_MATRIX_MEMBERS(MMatrix, double)
STANDIN_MATRIX_MEMBERS(MFloatMatrix, float)

bool MMatrix::isSingular() const {
    // Works on a copy because invert overwrites its input; the result is true exactly when
    // inverse() would give NaN entries.
    double m[4][4], inv[4][4];
    copy16(matrix, m);
    return !invert(m, inv);
}

// ---- printing

std::ostream& operator<<(std::ostream& os, const MVector& v) {
    // Vectors print three components and points four, in the same bracketed form as the matrix
    // rows.
    return os << "[" << v.x << ", " << v.y << ", " << v.z << "]";
}
std::ostream& operator<<(std::ostream& os, const MFloatVector& v) {
    return os << "[" << v.x << ", " << v.y << ", " << v.z << "]";
}
std::ostream& operator<<(std::ostream& os, const MPoint& p) {
    return os << "[" << p.x << ", " << p.y << ", " << p.z << ", " << p.w << "]";
}
std::ostream& operator<<(std::ostream& os, const MFloatPoint& p) {
    return os << "[" << p.x << ", " << p.y << ", " << p.z << ", " << p.w << "]";
}
// Colours print all four channels, alpha last.
std::ostream& operator<<(std::ostream& os, const MColor& c) {
    return os << "[" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << "]";
}
