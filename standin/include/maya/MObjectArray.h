/*
 * An MObject array whose storage and access come from the shared Array template; the sized
 * constructor defaults its initial value to the null object.
 */
#ifndef STANDIN_MOBJECTARRAY_H
#define STANDIN_MOBJECTARRAY_H

#include <maya/MApiNamespace.h>
#include <maya/MObject.h>
#include <standin/detail/array.h>

class MObjectArray : public standin::detail::Array<MObjectArray, MObject> {
public:
    MObjectArray() {}
    explicit MObjectArray(unsigned int initialSize, const MObject& initialValue = MObject::kNullObj)
        : Array(initialSize, initialValue) {}
    MObjectArray(const MObject src[], unsigned int count) : Array(src, count) {}
};

#endif
