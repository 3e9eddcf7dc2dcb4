/*
 * A growable array of int that can be built empty, at a size with a fill value, or by copying a C
 * array. Its storage and element access come from the shared Array template, and streaming it goes
 * through the shared printer.
 */
#ifndef STANDIN_MINTARRAY_H
#define STANDIN_MINTARRAY_H

#include <maya/MApiNamespace.h>
#include <standin/detail/array.h>

#include <ostream>

class MIntArray : public standin::detail::Array<MIntArray, int> {
public:
    MIntArray() {}
    explicit MIntArray(unsigned int initialSize, int initialValue = 0) : Array(initialSize, initialValue) {}
    MIntArray(const int src[], unsigned int count) : Array(src, count) {}
};

inline std::ostream& operator<<(std::ostream& os, const MIntArray& array) {
    return standin::detail::printArray(os, array);
}

#endif
