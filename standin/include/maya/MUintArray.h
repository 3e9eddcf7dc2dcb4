/*
 * Declares MUintArray, an array of unsigned int built on the shared Array template. It adds only
 * constructors and a bracketed-list operator<<.
 */
#ifndef STANDIN_MUINTARRAY_H
#define STANDIN_MUINTARRAY_H

#include <maya/MApiNamespace.h>
#include <standin/detail/array.h>

#include <ostream>

class MUintArray : public standin::detail::Array<MUintArray, unsigned int> {
public:
    MUintArray() {}
    /* initialValue defaults to 0, so MUintArray(3) holds three zeros. Because the constructor is
       explicit, a bare unsigned int never converts to an array implicitly. */
    explicit MUintArray(unsigned int initialSize, unsigned int initialValue = 0)
        : Array(initialSize, initialValue) {}
    MUintArray(const unsigned int src[], unsigned int count) : Array(src, count) {}
};

inline std::ostream& operator<<(std::ostream& os, const MUintArray& array) {
    return standin::detail::printArray(os, array);
}

#endif
