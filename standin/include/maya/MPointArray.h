/*
 * An MPoint array on the shared Array template. Its sized constructor defaults its initial value
 * to the origin, and the stream operator hands printing to the shared printArray helper.
 */
#ifndef STANDIN_MPOINTARRAY_H
#define STANDIN_MPOINTARRAY_H

#include <maya/MApiNamespace.h>
#include <maya/MPoint.h>
#include <standin/detail/array.h>

#include <ostream>

class MPointArray : public standin::detail::Array<MPointArray, MPoint> {
public:
    MPointArray() {}
    explicit MPointArray(unsigned int initialSize, const MPoint& initialValue = MPoint::origin)
        : Array(initialSize, initialValue) {}
    MPointArray(const MPoint src[], unsigned int count) : Array(src, count) {}
};

inline std::ostream& operator<<(std::ostream& os, const MPointArray& array) {
    return standin::detail::printArray(os, array);
}

#endif
