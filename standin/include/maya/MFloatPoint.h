/*
 * Declares a homogeneous single-precision point with public x, y, z and w. w defaults to 1, so a
 * plain point picks up translation when multiplied by a matrix. Subtracting two points gives a
 * vector, while adding or subtracting a vector gives a point. Comparisons are exact or per
 * component within a tolerance, and cartesianize brings a point whose w is not 1 back to w = 1.
 */
#ifndef STANDIN_MFLOATPOINT_H
#define STANDIN_MFLOATPOINT_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>

#include <cmath>
#include <iosfwd>

#define MFloatPoint_kTol 1.0e-5F

class MFloatVector;
class MFloatMatrix;

// A homogeneous point in single precision. Rows: p * M = (x, y, z, w) x M.
class MFloatPoint {
public:
    constexpr MFloatPoint() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    constexpr MFloatPoint(float xx, float yy, float zz = 0.0f, float ww = 1.0f)
        : x(xx), y(yy), z(zz), w(ww) {}
    explicit MFloatPoint(const float d[4]) : x(d[0]), y(d[1]), z(d[2]), w(d[3]) {}
    MFloatPoint(const MFloatVector& v);

    MStatus setCast(const MPoint& p);

    // Counts on x, y, z and w being consecutive floats, so i must be 0 to 3.
    float operator()(unsigned int i) const { return (&x)[i]; }
    float operator[](unsigned int i) const { return (&x)[i]; }
    float& operator[](unsigned int i) { return (&x)[i]; }

    MFloatVector operator-(const MFloatPoint& o) const;
    MFloatPoint operator+(const MFloatVector& v) const;
    MFloatPoint operator-(const MFloatVector& v) const;
    MFloatPoint& operator+=(const MFloatVector& v);
    MFloatPoint& operator-=(const MFloatVector& v);
    MFloatPoint operator*(const MFloatMatrix& m) const;
    MFloatPoint& operator*=(const MFloatMatrix& m);

    bool operator==(const MFloatPoint& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const MFloatPoint& o) const { return !(*this == o); }
    // Every component, w included, must differ by no more than tolerance; the test is inclusive.
    bool isEquivalent(const MFloatPoint& o, float tolerance = MFloatPoint_kTol) const {
        return std::fabs(x - o.x) <= tolerance && std::fabs(y - o.y) <= tolerance &&
               std::fabs(z - o.z) <= tolerance && std::fabs(w - o.w) <= tolerance;
    }

    // Uses only x, y and z and ignores w, so points with w other than 1 should be cartesianized
    // first. For example, (0,0,0) to (3,4,0) gives 5.
    float distanceTo(const MFloatPoint& o) const {
        float dx = x - o.x, dy = y - o.y, dz = z - o.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    // Divides x, y and z by w and resets w to 1, so (2,4,6,2) becomes (1,2,3,1). A point with w of
    // 0 is returned unchanged.
    MFloatPoint& cartesianize() {
        if (w != 0.0f) {
            x /= w, y /= w, z /= w;
            w = 1.0f;
        }
        return *this;
    }
    MStatus get(float d[4]) const {
        d[0] = x, d[1] = y, d[2] = z, d[3] = w;
        return MStatus::kSuccess;
    }

    static const MFloatPoint origin;

    float x, y, z, w;
};

std::ostream& operator<<(std::ostream& os, const MFloatPoint& p);

#endif
