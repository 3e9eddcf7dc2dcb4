#ifndef STANDIN_MOBJECT_H
#define STANDIN_MOBJECT_H

#include <maya/MApiNamespace.h>
#include <maya/MFn.h>
#include <maya/MStatus.h>

// A reference to a node, attribute, component, data value or plug-in. Nodes are referenced weakly
// (an object of a destroyed node stays safe and fails every use); data and components are kept alive.
class MObject {
public:
    MObject();
    MObject(const MObject& other);
    MObject& operator=(const MObject& other);
    ~MObject();

    bool hasFn(MFn::Type type) const;
    bool isNull() const;
    MFn::Type apiType() const;
    const char* apiTypeStr() const;

    bool operator==(const MObject& other) const;
    bool operator!=(const MObject& other) const;

    static const MObject kNullObj;

private:
    friend struct standin::detail::Access;
    standin::detail::Object* fImpl;
};

#endif
