/*
 * Declares MVectorArray, an array of MVector built on the shared Array template. It adds only
 * constructors and a bracketed-list operator<<.
 */
#ifndef STANDIN_MVECTORARRAY_H
#define STANDIN_MVECTORARRAY_H

#include <maya/MApiNamespace.h>
#include <maya/MVector.h>
#include <standin/detail/array.h>

#include <ostream>

class MVectorArray : public standin::detail::Array<MVectorArray, MVector> {
public:
    MVectorArray() {}
    /* initialValue defaults to the zero vector, so MVectorArray(2) holds two (0, 0, 0) entries. */
    explicit MVectorArray(unsigned int initialSize, const MVector& initialValue = MVector::zero)
        : Array(initialSize, initialValue) {}
    MVectorArray(const MVector src[], unsigned int count) : Array(src, count) {}
};

inline std::ostream& operator<<(std::ostream& os, const MVectorArray& array) {
    return standin::detail::printArray(os, array);
}

#endif
