/*
 * Declares MVector, a three-component double-precision direction with public x, y and z fields.
 * Most operations are inline and return new vectors. The compound forms (+=, *= and the like)
 * change the vector in place and return *this. Multiplication by an MMatrix, angle, and conversion
 * from MFloatVector and MPoint are declared here too, along with named constants for zero, one and
 * the three axes.
 */
#ifndef STANDIN_MVECTOR_H
#define STANDIN_MVECTOR_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>

#include <cmath>
#include <iosfwd>

// The default per-component tolerance for isEquivalent.
#define MVector_kTol 1.0e-10

class MFloatVector;
class MPoint;
class MMatrix;

// A direction in double precision. Points and vectors are rows: v * M, translation ignored.
class MVector {
public:
    enum Axis { kXaxis, kYaxis, kZaxis, kWaxis };

    constexpr MVector() : x(0.0), y(0.0), z(0.0) {}
    constexpr MVector(double xx, double yy, double zz = 0.0) : x(xx), y(yy), z(zz) {}
    // d must hold at least three doubles.
    explicit MVector(const double d[3]) : x(d[0]), y(d[1]), z(d[2]) {}
    MVector(const MFloatVector& other);
    MVector(const MPoint& point);

    // Indexing treats x, y and z as consecutive doubles through (&x)[i]. i must be 0, 1 or 2, and
    // nothing checks it.
    double operator()(unsigned int i) const { return (&x)[i]; }
    double operator[](unsigned int i) const { return (&x)[i]; }
    double& operator[](unsigned int i) { return (&x)[i]; }

    MVector operator+(const MVector& o) const { return MVector(x + o.x, y + o.y, z + o.z); }
    MVector& operator+=(const MVector& o) {
        x += o.x, y += o.y, z += o.z;
        return *this;
    }
    MVector operator-(const MVector& o) const { return MVector(x - o.x, y - o.y, z - o.z); }
    MVector& operator-=(const MVector& o) {
        x -= o.x, y -= o.y, z -= o.z;
        return *this;
    }
    MVector operator-() const { return MVector(-x, -y, -z); }
    MVector operator*(double s) const { return MVector(x * s, y * s, z * s); }
    MVector& operator*=(double s) {
        x *= s, y *= s, z *= s;
        return *this;
    }
    MVector operator/(double s) const { return MVector(x / s, y / s, z / s); }
    MVector& operator/=(double s) {
        x /= s, y /= s, z /= s;
        return *this;
    }
    // Dot and cross products.
    double operator*(const MVector& o) const { return x * o.x + y * o.y + z * o.z; }
    // Cross product: xAxis ^ yAxis gives (0, 0, 1), and swapping the operands flips the sign.
    MVector operator^(const MVector& o) const {
        return MVector(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
    }
    MVector operator*(const MMatrix& m) const;
    MVector& operator*=(const MMatrix& m);

    bool operator==(const MVector& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const MVector& o) const { return !(*this == o); }
    // Compares each component separately against the tolerance, not the distance between the
    // vectors. (1, 0, 0) and (1, 0, 5e-11) are equivalent under the default tolerance.
    bool isEquivalent(const MVector& o, double tolerance = MVector_kTol) const {
        return std::fabs(x - o.x) <= tolerance && std::fabs(y - o.y) <= tolerance &&
               std::fabs(z - o.z) <= tolerance;
    }

    double length() const { return std::sqrt(x * x + y * y + z * z); }
    // The zero vector stays zero.
    MVector normal() const {
        double len = length();
        return len > 0.0 ? MVector(x / len, y / len, z / len) : *this;
    }
    // Always reports success, even for the zero vector, which normal() leaves unchanged.
    MStatus normalize() {
        *this = normal();
        return MStatus::kSuccess;
    }
    double angle(const MVector& o) const;
    MStatus get(double d[3]) const {
        d[0] = x, d[1] = y, d[2] = z;
        return MStatus::kSuccess;
    }

    static const MVector zero;
    static const MVector one;
    static const MVector xAxis;
    static const MVector yAxis;
    static const MVector zAxis;

    double x, y, z;
};

// Lets the scalar come first, as in 2.0 * v.
inline MVector operator*(double s, const MVector& v) { return v * s; }
std::ostream& operator<<(std::ostream& os, const MVector& v);

#endif
