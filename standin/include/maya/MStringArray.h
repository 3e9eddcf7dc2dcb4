/*
 * Declares MStringArray, an array of MString whose storage and operations all come from the shared
 * Array template. The class adds only its constructors, and its operator<< prints a bracketed,
 * comma-separated list.
 */
#ifndef STANDIN_MSTRINGARRAY_H
#define STANDIN_MSTRINGARRAY_H

#include <maya/MApiNamespace.h>
#include <maya/MString.h>
#include <standin/detail/array.h>

#include <ostream>

class MStringArray : public standin::detail::Array<MStringArray, MString> {
public:
    MStringArray() {}
    MStringArray(unsigned int initialSize, const MString& initialValue) : Array(initialSize, initialValue) {}
    MStringArray(const MString src[], unsigned int count) : Array(src, count) {}
};

inline std::ostream& operator<<(std::ostream& os, const MStringArray& array) {
    return standin::detail::printArray(os, array);
}

#endif
