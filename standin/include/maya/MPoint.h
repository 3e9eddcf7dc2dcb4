/*
 * Defines a double-precision homogeneous point whose four coordinates lie in order as x, y, z, w,
 * which lets indexing read them through &x. Default construction gives the origin with w = 1.
 * Equality is exact, and isEquivalent checks each coordinate within a tolerance, w included.
 * distanceTo ignores w, so points whose w may differ from 1 should be cartesianized before
 * comparing or measuring.
 */
#ifndef STANDIN_MPOINT_H
#define STANDIN_MPOINT_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>

#include <cmath>
#include <iosfwd>

// Default tolerance for isEquivalent, applied to each coordinate separately rather than to the
// distance.
#define MPoint_kTol 1.0e-10

class MVector;
class MFloatPoint;
class MMatrix;

// A homogeneous point in double precision. Rows: p * M = (x, y, z, w) x M.
class MPoint {
public:
    constexpr MPoint() : x(0.0), y(0.0), z(0.0), w(1.0) {}
    constexpr MPoint(double xx, double yy, double zz = 0.0, double ww = 1.0) : x(xx), y(yy), z(zz), w(ww) {}
    explicit MPoint(const double d[4]) : x(d[0]), y(d[1]), z(d[2]), w(d[3]) {}
    MPoint(const MVector& v);
    MPoint(const MFloatPoint& p);

    // i must be 0 to 3, mapping to x, y, z, w through the contiguous layout of the four members.
    double operator()(unsigned int i) const { return (&x)[i]; }
    double operator[](unsigned int i) const { return (&x)[i]; }
    double& operator[](unsigned int i) { return (&x)[i]; }

    MVector operator-(const MPoint& o) const;
    MPoint operator+(const MVector& v) const;
    MPoint operator-(const MVector& v) const;
    MPoint& operator+=(const MVector& v);
    MPoint& operator-=(const MVector& v);
    MPoint operator*(const MMatrix& m) const;
    MPoint& operator*=(const MMatrix& m);

    // Exact comparison: (2, 0, 0, 2) and (1, 0, 0, 1) differ even though both cartesianize to (1,
    // 0, 0).
    bool operator==(const MPoint& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const MPoint& o) const { return !(*this == o); }
    bool isEquivalent(const MPoint& o, double tolerance = MPoint_kTol) const {
        return std::fabs(x - o.x) <= tolerance && std::fabs(y - o.y) <= tolerance &&
               std::fabs(z - o.z) <= tolerance && std::fabs(w - o.w) <= tolerance;
    }

    // Over x, y and z only.
    double distanceTo(const MPoint& o) const {
        double dx = x - o.x, dy = y - o.y, dz = z - o.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // Divides by w and sets w to 1; a point at infinity (w = 0) is left alone.
    MPoint& cartesianize() {
        if (w != 0.0) {
            // Example: (2, 4, 6, 2) becomes (1, 2, 3, 1).
            x /= w, y /= w, z /= w;
            w = 1.0;
        }
        return *this;
    }
    MStatus get(double d[4]) const {
        d[0] = x, d[1] = y, d[2] = z, d[3] = w;
        return MStatus::kSuccess;
    }

    static const MPoint origin;

    double x, y, z, w;
};

std::ostream& operator<<(std::ostream& os, const MPoint& p);

#endif
