#ifndef STANDIN_MFNBASE_H
#define STANDIN_MFNBASE_H

#include <maya/MApiNamespace.h>
#include <maya/MFn.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>

namespace standin {
namespace detail {
struct FnState;
}  // namespace detail
}  // namespace standin

// The base of every function set. A set holds a copy of the object it is attached to; a set on
// nothing or on the wrong kind of object fails every call.
class MFnBase {
public:
    virtual ~MFnBase();
    virtual MFn::Type type() const;
    bool hasObj(MFn::Type type) const;
    bool hasObj(const MObject& object) const;
    MObject object(MStatus* ReturnStatus = NULL) const;
    virtual MStatus setObject(MObject& object);
    virtual MStatus setObject(const MObject& object);

protected:
    MFnBase();

private:
    MFnBase(const MFnBase&);
    MFnBase& operator=(const MFnBase&);
    friend struct standin::detail::Access;
    standin::detail::FnState* fImpl;
};

#endif
