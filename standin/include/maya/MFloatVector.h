/*
 * Declares a single-precision 3D direction with public x, y and z and no w, so multiplying it by a
 * matrix leaves out translation. The arithmetic is inline: + and - work per component, * with a
 * float scales, * between two vectors is the dot product, and ^ is the cross product. It converts
 * from a double-precision MVector and from an MFloatPoint. normal and normalize hand back a
 * zero-length vector unchanged rather than dividing by its zero length.
 */
#ifndef STANDIN_MFLOATVECTOR_H
#define STANDIN_MFLOATVECTOR_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>

#include <cmath>
#include <iosfwd>

#define MFloatVector_kTol 1.0e-5F

class MFloatPoint;
class MFloatMatrix;

// A direction in single precision. Rows: v * M, translation ignored.
class MFloatVector {
public:
    constexpr MFloatVector() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr MFloatVector(float xx, float yy, float zz = 0.0f) : x(xx), y(yy), z(zz) {}
    explicit MFloatVector(const float d[3]) : x(d[0]), y(d[1]), z(d[2]) {}
    MFloatVector(const MVector& other);
    MFloatVector(const MFloatPoint& point);

    // Counts on x, y and z being consecutive floats, so i must be 0 to 2.
    float operator()(unsigned int i) const { return (&x)[i]; }
    float operator[](unsigned int i) const { return (&x)[i]; }
    float& operator[](unsigned int i) { return (&x)[i]; }

    MFloatVector operator+(const MFloatVector& o) const { return MFloatVector(x + o.x, y + o.y, z + o.z); }
    MFloatVector& operator+=(const MFloatVector& o) {
        x += o.x, y += o.y, z += o.z;
        return *this;
    }
    MFloatVector operator-(const MFloatVector& o) const { return MFloatVector(x - o.x, y - o.y, z - o.z); }
    MFloatVector& operator-=(const MFloatVector& o) {
        x -= o.x, y -= o.y, z -= o.z;
        return *this;
    }
    MFloatVector operator-() const { return MFloatVector(-x, -y, -z); }
    MFloatVector operator*(float s) const { return MFloatVector(x * s, y * s, z * s); }
    MFloatVector& operator*=(float s) {
        x *= s, y *= s, z *= s;
        return *this;
    }
    MFloatVector operator/(float s) const { return MFloatVector(x / s, y / s, z / s); }
    MFloatVector& operator/=(float s) {
        x /= s, y /= s, z /= s;
        return *this;
    }
    // Dot product: (1,2,3) * (4,5,6) = 4 + 10 + 18 = 32.
    float operator*(const MFloatVector& o) const { return x * o.x + y * o.y + z * o.z; }
    // Cross product: (1,0,0) ^ (0,1,0) gives (0*0 - 0*1, 0*0 - 1*0, 1*1 - 0*0) = (0,0,1).
    MFloatVector operator^(const MFloatVector& o) const {
        return MFloatVector(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
    }
    MFloatVector operator*(const MFloatMatrix& m) const;
    MFloatVector& operator*=(const MFloatMatrix& m);

    bool operator==(const MFloatVector& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const MFloatVector& o) const { return !(*this == o); }
    // Each of the three components must differ by no more than tolerance; the test is inclusive.
    bool isEquivalent(const MFloatVector& o, float tolerance = MFloatVector_kTol) const {
        return std::fabs(x - o.x) <= tolerance && std::fabs(y - o.y) <= tolerance &&
               std::fabs(z - o.z) <= tolerance;
    }

    float length() const { return std::sqrt(x * x + y * y + z * z); }
    // Divides each component by the length, so (3,0,4) with length 5 becomes (0.6,0,0.8). A zero
    // vector fails the len > 0 test and is returned as is.
    MFloatVector normal() const {
        float len = length();
        return len > 0.0f ? MFloatVector(x / len, y / len, z / len) : *this;
    }
    // Returns success in every case, including a zero vector that stays zero.
    MStatus normalize() {
        *this = normal();
        return MStatus::kSuccess;
    }
    float angle(const MFloatVector& o) const;
    MStatus get(float d[3]) const {
        d[0] = x, d[1] = y, d[2] = z;
        return MStatus::kSuccess;
    }

    static const MFloatVector zero;
    static const MFloatVector one;
    static const MFloatVector xAxis;
    static const MFloatVector yAxis;
    static const MFloatVector zAxis;

    float x, y, z;
};

// Puts the scalar first, as in 2.0f * v, by forwarding to v * s.
inline MFloatVector operator*(float s, const MFloatVector& v) { return v * s; }
std::ostream& operator<<(std::ostream& os, const MFloatVector& v);

#endif
