/*
 * Declares the function set that creates matrix attributes and reads or writes their default
 * matrix; create() builds the attribute, and getDefault and setDefault then act on it.
 */
#ifndef STANDIN_MFNMATRIXATTRIBUTE_H
#define STANDIN_MFNMATRIXATTRIBUTE_H

#include <maya/MApiNamespace.h>
#include <maya/MFnAttribute.h>
#include <maya/MMatrix.h>

// Matrix attributes; an unset value reads as the identity.
class MFnMatrixAttribute : public MFnAttribute {
public:
    // The storage precision of the attribute's matrix; create() uses kDouble unless it is told
    // otherwise.
    enum Type { kFloat, kDouble };

    MFnMatrixAttribute();
    MFnMatrixAttribute(const MObject& object, MStatus* ReturnStatus = NULL);
    virtual ~MFnMatrixAttribute();
    virtual MFn::Type type() const;

    MObject create(const MString& fullName, const MString& briefName, Type matrixType = kDouble,
                   MStatus* ReturnStatus = NULL);
    MStatus getDefault(MMatrix& defaultValue);
    MStatus setDefault(const MMatrix& defaultValue);
};

#endif
