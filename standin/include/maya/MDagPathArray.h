/*
 * Declares an array of DAG paths on the shared detail Array template. Unlike the number and colour
 * arrays, the sized constructor has no default fill value, and no stream operator is declared.
 */
#ifndef STANDIN_MDAGPATHARRAY_H
#define STANDIN_MDAGPATHARRAY_H

#include <maya/MApiNamespace.h>
#include <maya/MDagPath.h>
#include <standin/detail/array.h>

class MDagPathArray : public standin::detail::Array<MDagPathArray, MDagPath> {
public:
    MDagPathArray() {}
    MDagPathArray(unsigned int initialSize, const MDagPath& initialValue)
        : Array(initialSize, initialValue) {}
    MDagPathArray(const MDagPath src[], unsigned int count) : Array(src, count) {}
};

#endif
