// The data function sets: MFnData, MFnNumericData, MFnMatrixData, MFnPluginData.

#include "graph/graph.h"
#include "support/testHooks.h"

#include <maya/MFnData.h>
#include <maya/MFnMatrixData.h>
#include <maya/MFnNumericData.h>
#include <maya/MFnPluginData.h>

using standin::detail::Access;
using standin::detail::MatrixData;
using standin::detail::NumericData;
using standin::detail::PluginData;
using standin::detail::setStatus;

namespace {

// Casts whatever object the function set holds to T with dynamic_cast. When nothing is attached,
// or the object is of another kind, it sets the status to notAttached and returns nullptr. Every
// accessor below relies on this and then returns its own fallback value.
template <class T>
T* attached(const MFnBase& fn, MStatus* s) {
    T* d = dynamic_cast<T*>(Access::object(fn.object()));
    setStatus(s, d ? MStatus() : standin::detail::notAttached());
    return d;
}

}  // namespace

MFnData::MFnData() {}
MFnData::MFnData(const MObject& object, MStatus* ReturnStatus) { setStatus(ReturnStatus, setObject(object)); }
MFnData::~MFnData() {}
MFn::Type MFnData::type() const { return MFn::kData; }

// ---------------------------------------------------------------------------------------------
// MFnNumericData

MFnNumericData::MFnNumericData() {}
// The status reports whether setObject accepted the object. Rejection is decided by setObject, not
// by this constructor.
MFnNumericData::MFnNumericData(const MObject& object, MStatus* ReturnStatus) {
    setStatus(ReturnStatus, setObject(object));
}
MFnNumericData::~MFnNumericData() {}
MFn::Type MFnNumericData::type() const { return MFn::kNumericData; }

// Only types strictly between kInvalid and kLast are accepted. On rejection the function set is
// detached, so later accessors report not attached rather than acting on a stale object.
MObject MFnNumericData::create(Type dataType, MStatus* s) {
    if (dataType <= kInvalid || dataType >= kLast) {
        setObject(MObject());
        setStatus(s, MStatus(MStatus::kInvalidParameter));
        return MObject();
    }
    MObject o = Access::makeObject(new NumericData(dataType));
    setObject(o);
    setStatus(s, MStatus());
    return o;
}

// Returns kInvalid when no numeric data is attached.
MFnNumericData::Type MFnNumericData::numericType(MStatus* s) const {
    NumericData* d = attached<NumericData>(*this, s);
    return d ? d->type : kInvalid;
}

namespace {

// Only three-component data is read. Any other count gives kInvalidParameter and leaves a, b and c
// unchanged. Values are stored as doubles and narrowed with static_cast, so reading 2.7 through
// the int overload yields 2.
template <class T>
MStatus getThree(const MFnBase& fn, T& a, T& b, T& c) {
    MStatus st;
    NumericData* d = attached<NumericData>(fn, &st);
    if (!d) return st;
    if (d->count() != 3) return MStatus::kInvalidParameter;
    a = static_cast<T>(d->v[0]);
    b = static_cast<T>(d->v[1]);
    c = static_cast<T>(d->v[2]);
    return MStatus();
}

// Every setData overload arrives here widened to double. k3Int and k3Short components pass through
// toStoredInt, k3Float through toStoredFloat, and any other three-component type keeps the double
// as given.
MStatus setThree(const MFnBase& fn, double a, double b, double c) {
    MStatus st;
    NumericData* d = attached<NumericData>(fn, &st);
    if (!d) return st;
    if (d->count() != 3) return MStatus::kInvalidParameter;
    bool ints = d->type == MFnNumericData::k3Int || d->type == MFnNumericData::k3Short;
    bool floats = d->type == MFnNumericData::k3Float;
    double v[3] = {a, b, c};
    for (int i = 0; i < 3; ++i)
        d->v[i] = ints ? static_cast<double>(standin::detail::toStoredInt(v[i]))
                       : floats ? static_cast<double>(standin::detail::toStoredFloat(v[i])) : v[i];
    return MStatus();
}

}  // namespace

// The getData and setData overloads differ only in the component type. All of them share the
// checks of getThree and setThree.
MStatus MFnNumericData::getData(int& a, int& b, int& c) { return getThree(*this, a, b, c); }
MStatus MFnNumericData::getData(float& a, float& b, float& c) { return getThree(*this, a, b, c); }
MStatus MFnNumericData::getData(double& a, double& b, double& c) { return getThree(*this, a, b, c); }
MStatus MFnNumericData::setData(int a, int b, int c) { return setThree(*this, a, b, c); }
MStatus MFnNumericData::setData(float a, float b, float c) { return setThree(*this, a, b, c); }
MStatus MFnNumericData::setData(double a, double b, double c) { return setThree(*this, a, b, c); }

// ---------------------------------------------------------------------------------------------
// MFnMatrixData

MFnMatrixData::MFnMatrixData() {}
MFnMatrixData::MFnMatrixData(const MObject& object, MStatus* ReturnStatus) {
    setStatus(ReturnStatus, setObject(object));
}
MFnMatrixData::~MFnMatrixData() {}
MFn::Type MFnMatrixData::type() const { return MFn::kMatrixData; }

// Always succeeds. The new object becomes the attached one and is also returned.
MObject MFnMatrixData::create(const MMatrix& in, MStatus* s) {
    MObject o = Access::makeObject(new MatrixData(in));
    standin::detail::HostCallScope attach;  // part of create, not an attach of the caller's
    setObject(o);
    setStatus(s, MStatus());
    return o;
}

// Uses a default-constructed MMatrix as the initial value.
MObject MFnMatrixData::create(MStatus* s) { return create(MMatrix(), s); }

// Returns a reference into the attached data, or the shared MMatrix::identity when nothing
// suitable is attached.
const MMatrix& MFnMatrixData::matrix(MStatus* s) const {
    MatrixData* d = attached<MatrixData>(*this, s);
    return d ? d->matrix : MMatrix::identity;
}

// Changes the stored matrix in place. Fails with the notAttached status when no matrix data is
// attached.
MStatus MFnMatrixData::set(const MMatrix& in) {
    MStatus st;
    MatrixData* d = attached<MatrixData>(*this, &st);
    if (!d) return st;
    d->matrix = in;
    return MStatus();
}

// ---------------------------------------------------------------------------------------------
// MFnPluginData

MFnPluginData::MFnPluginData() {}
MFnPluginData::MFnPluginData(const MObject& object, MStatus* ReturnStatus) {
    setStatus(ReturnStatus, setObject(object));
}
MFnPluginData::~MFnPluginData() {}
MFn::Type MFnPluginData::type() const { return MFn::kPluginData; }

// The injection hook is checked before anything is built. On an injected failure, and when
// makePluginData fails for this id, the function set is detached and the status from that step is
// passed on.
MObject MFnPluginData::create(const MTypeId& id, MStatus* s) {
    MStatus st;
    if (STANDIN_INJECT("MFnPluginData::create", &st)) {
        setObject(MObject());
        setStatus(s, st);
        return MObject();
    }
    PluginData* d = standin::detail::makePluginData(id.id(), &st);
    if (!d) {
        setObject(MObject());
        setStatus(s, st);
        return MObject();
    }
    MObject o = Access::makeObject(d);
    setObject(o);
    setStatus(s, MStatus());
    return o;
}

// Reads the id from the type record of the plugin data. Returns a default MTypeId when nothing is
// attached.
MTypeId MFnPluginData::typeId(MStatus* s) const {
    PluginData* d = attached<PluginData>(*this, s);
    return d ? MTypeId(d->type->id) : MTypeId();
}

// Hands out the MPxData pointer held by the plugin data, or nullptr when none is attached.
// constData does the same through a const pointer.
MPxData* MFnPluginData::data(MStatus* s) {
    PluginData* d = attached<PluginData>(*this, s);
    return d ? d->px : nullptr;
}

const MPxData* MFnPluginData::constData(MStatus* s) const {
    PluginData* d = attached<PluginData>(*this, s);
    return d ? d->px : nullptr;
}
