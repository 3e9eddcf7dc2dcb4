/*
 * Implements MObject as a counted handle on a detail::Object. Copying retains the target, and
 * assignment and destruction release it. Equality compares targets by pointer. The type queries
 * also need the target to be alive, so a handle to a destroyed node still counts as non-null but
 * reports kInvalid.
 */
#include <maya/MObject.h>

#include "support/object.h"

const MObject MObject::kNullObj;

MObject::MObject() : fImpl(nullptr) {}

MObject::MObject(const MObject& other) : fImpl(other.fImpl) {
    if (fImpl) fImpl->retain();
}

// Retaining the new target before releasing the old one keeps self-assignment from freeing a
// target whose count is one.
MObject& MObject::operator=(const MObject& other) {
    if (other.fImpl) other.fImpl->retain();
    if (fImpl) fImpl->release();
    fImpl = other.fImpl;
    return *this;
}

MObject::~MObject() {
    if (fImpl) fImpl->release();
}

// An object of a destroyed node is not null (the real host keeps the pointer) but has no type.
bool MObject::hasFn(MFn::Type type) const { return fImpl && fImpl->isAlive() && fImpl->hasFn(type); }
bool MObject::isNull() const { return fImpl == nullptr; }
MFn::Type MObject::apiType() const {
    return fImpl && fImpl->isAlive() ? fImpl->apiType() : MFn::kInvalid;
}
const char* MObject::apiTypeStr() const {
    return fImpl && fImpl->isAlive() ? fImpl->apiTypeStr() : "kInvalid";
}
bool MObject::operator==(const MObject& other) const { return fImpl == other.fImpl; }
bool MObject::operator!=(const MObject& other) const { return fImpl != other.fImpl; }
