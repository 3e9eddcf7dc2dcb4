#ifndef LAYERS_DEFS_H
#define LAYERS_DEFS_H
// Numeric helpers shared by all weight code: the fixed comparison tolerance, tolerant comparison,
// clamping, and writing an integer into a host string.

#include <maya/MString.h>

// Weights closer than this count as equal; a row sum within it of zero counts as empty.
const double SMALL_NUMBER_LAMBDA = 1e-6;

// True when a lies strictly inside (b - 1e-6, b + 1e-6). Compared in double precision, also for float
// arguments, so single-precision values are judged by their exact widened value. NaN gives false.
template <typename T>
inline bool isCloseTo(T a, T b) {
    const double da = static_cast<double>(a);
    const double db = static_cast<double>(b);
    return da > db - SMALL_NUMBER_LAMBDA && da < db + SMALL_NUMBER_LAMBDA;
}

template <typename T>
inline bool isCloseToZero(T x) {
    return isCloseTo<T>(x, T(0));
}

// low when value is below it, high when above it, else value (a NaN value passes unchanged).
template <typename T>
inline T clamp(T value, T low, T high) {
    if (low > value) {
        return low;
    }
    if (value > high) {
        return high;
    }
    return value;
}

// value kept within 0..1, NaN giving 0: how the commands take a weight, an intensity or a brush value.
inline double clampUnit(double value) { return value > 0.0 ? (value < 1.0 ? value : 1.0) : 0.0; }

// Sets out to the decimal text of value.
inline void toMString(int value, MString& out) { out.set(static_cast<double>(value)); }

#endif
