/*
 * Declares an array of MColor values on the shared detail Array template, which takes the class
 * itself as its first parameter. The stream operator hands printing to printArray.
 */
#ifndef STANDIN_MCOLORARRAY_H
#define STANDIN_MCOLORARRAY_H

#include <maya/MApiNamespace.h>
#include <maya/MColor.h>
#include <standin/detail/array.h>

#include <ostream>

class MColorArray : public standin::detail::Array<MColorArray, MColor> {
public:
    MColorArray() {}
    explicit MColorArray(unsigned int initialSize, const MColor& initialValue = MColor())
        : Array(initialSize, initialValue) {}
    MColorArray(const MColor src[], unsigned int count) : Array(src, count) {}
};

inline std::ostream& operator<<(std::ostream& os, const MColorArray& array) {
    return standin::detail::printArray(os, array);
}

#endif
