/*
 * Declares an array of floats on the shared detail Array template, with a stream operator that
 * delegates to printArray.
 */
#ifndef STANDIN_MFLOATARRAY_H
#define STANDIN_MFLOATARRAY_H

#include <maya/MApiNamespace.h>
#include <standin/detail/array.h>

#include <ostream>

class MFloatArray : public standin::detail::Array<MFloatArray, float> {
public:
    MFloatArray() {}
    /* explicit keeps a bare unsigned int from turning into an array by implicit conversion. New
       elements default to 0. */
    explicit MFloatArray(unsigned int initialSize, float initialValue = 0)
        : Array(initialSize, initialValue) {}
    MFloatArray(const float src[], unsigned int count) : Array(src, count) {}
};

inline std::ostream& operator<<(std::ostream& os, const MFloatArray& array) {
    return standin::detail::printArray(os, array);
}

#endif
