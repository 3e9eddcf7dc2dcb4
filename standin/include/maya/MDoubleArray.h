/*
 * Declares an array of doubles on the shared detail Array template, with a stream operator that
 * delegates to printArray.
 */
#ifndef STANDIN_MDOUBLEARRAY_H
#define STANDIN_MDOUBLEARRAY_H

#include <maya/MApiNamespace.h>
#include <standin/detail/array.h>

#include <ostream>

class MDoubleArray : public standin::detail::Array<MDoubleArray, double> {
public:
    MDoubleArray() {}
    /* explicit keeps a bare unsigned int from turning into an array by implicit conversion. New
       elements default to 0. */
    explicit MDoubleArray(unsigned int initialSize, double initialValue = 0)
        : Array(initialSize, initialValue) {}
    MDoubleArray(const double src[], unsigned int count) : Array(src, count) {}
};

inline std::ostream& operator<<(std::ostream& os, const MDoubleArray& array) {
    return standin::detail::printArray(os, array);
}

#endif
