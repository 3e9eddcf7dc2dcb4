/*
 * Declares an array of single-precision points on the detail Array template. The sized constructor
 * fills new slots with MFloatPoint::origin by default, and the stream operator delegates to
 * printArray.
 */
#ifndef STANDIN_MFLOATPOINTARRAY_H
#define STANDIN_MFLOATPOINTARRAY_H

#include <maya/MApiNamespace.h>
#include <maya/MFloatPoint.h>
#include <standin/detail/array.h>

#include <ostream>

class MFloatPointArray : public standin::detail::Array<MFloatPointArray, MFloatPoint> {
public:
    MFloatPointArray() {}
    explicit MFloatPointArray(unsigned int initialSize, const MFloatPoint& initialValue = MFloatPoint::origin)
        : Array(initialSize, initialValue) {}
    MFloatPointArray(const MFloatPoint src[], unsigned int count) : Array(src, count) {}
};

inline std::ostream& operator<<(std::ostream& os, const MFloatPointArray& array) {
    return standin::detail::printArray(os, array);
}

#endif
