/*
 * An MPlug array on the shared Array template. Unlike MObjectArray, its sized constructor has no
 * default initial value, so both arguments must be given.
 */
#ifndef STANDIN_MPLUGARRAY_H
#define STANDIN_MPLUGARRAY_H

#include <maya/MApiNamespace.h>
#include <maya/MPlug.h>
#include <standin/detail/array.h>

class MPlugArray : public standin::detail::Array<MPlugArray, MPlug> {
public:
    MPlugArray() {}
    MPlugArray(unsigned int initialSize, const MPlug& initialValue) : Array(initialSize, initialValue) {}
    MPlugArray(const MPlug src[], unsigned int count) : Array(src, count) {}
};

#endif
