/*
 * RGBA value type with four public float fields. Indexing 0 to 3 reads r, g, b and a in that
 * order, counting from r. All arithmetic is component by component, and alpha is included in every
 * operation.
 */
#ifndef STANDIN_MCOLOR_H
#define STANDIN_MCOLOR_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>

#include <iosfwd>

// RGBA in single precision. Scaling and addition act on all four components, alpha included.
class MColor {
public:
    // Black with alpha 1, that is, opaque.
    constexpr MColor() : r(0.0f), g(0.0f), b(0.0f), a(1.0f) {}
    // Given only red and green, blue becomes 0 and alpha 1.
    constexpr MColor(float rr, float gg, float bb = 0.0f, float aa = 1.0f) : r(rr), g(gg), b(bb), a(aa) {}

    float operator()(unsigned int i) const { return (&r)[i]; }
    float operator[](unsigned int i) const { return (&r)[i]; }
    float& operator[](unsigned int i) { return (&r)[i]; }

    // Alpha scales too: (1, 0.5, 0, 1) * 0.5 gives (0.5, 0.25, 0, 0.5), so halving an opaque
    // colour also halves its alpha.
    MColor operator*(float s) const { return MColor(r * s, g * s, b * s, a * s); }
    MColor& operator*=(float s) {
        r *= s, g *= s, b *= s, a *= s;
        return *this;
    }
    MColor operator/(float s) const { return MColor(r / s, g / s, b / s, a / s); }
    MColor& operator/=(float s) {
        r /= s, g /= s, b /= s, a /= s;
        return *this;
    }
    MColor operator+(const MColor& o) const { return MColor(r + o.r, g + o.g, b + o.b, a + o.a); }
    MColor& operator+=(const MColor& o) {
        r += o.r, g += o.g, b += o.b, a += o.a;
        return *this;
    }
    MColor operator-(const MColor& o) const { return MColor(r - o.r, g - o.g, b - o.b, a - o.a); }
    MColor& operator-=(const MColor& o) {
        r -= o.r, g -= o.g, b -= o.b, a -= o.a;
        return *this;
    }
    // Component-wise product, alpha included, rather than any blend.
    MColor operator*(const MColor& o) const { return MColor(r * o.r, g * o.g, b * o.b, a * o.a); }
    MColor& operator*=(const MColor& o) {
        r *= o.r, g *= o.g, b *= o.b, a *= o.a;
        return *this;
    }

    // Exact float comparison with no tolerance, so colours that differ only by rounding compare
    // unequal.
    bool operator==(const MColor& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const MColor& o) const { return !(*this == o); }

    // Copies r, g, b, a into d[0] to d[3] and always reports success.
    MStatus get(float d[4]) const {
        d[0] = r, d[1] = g, d[2] = b, d[3] = a;
        return MStatus::kSuccess;
    }

    float r, g, b, a;
};

// Puts the scalar on the left by forwarding to the member operator.
inline MColor operator*(float s, const MColor& c) { return c * s; }
std::ostream& operator<<(std::ostream& os, const MColor& c);

#endif
