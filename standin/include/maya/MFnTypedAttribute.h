/*
 * Function set for attributes that hold a data object. create() takes either a built-in data kind
 * or the type id of a registered plug-in data type, plus an optional default data object.
 * attrType() reports the kind, and getDefault and setDefault pass the default as a data object.
 */
#ifndef STANDIN_MFNTYPEDATTRIBUTE_H
#define STANDIN_MFNTYPEDATTRIBUTE_H

#include <maya/MApiNamespace.h>
#include <maya/MFnAttribute.h>
#include <maya/MFnData.h>
#include <maya/MTypeId.h>

// Attributes holding a data value: mesh, matrix, string, or a registered plug-in data type.
class MFnTypedAttribute : public MFnAttribute {
public:
    MFnTypedAttribute();
    MFnTypedAttribute(const MObject& object, MStatus* ReturnStatus = NULL);
    virtual ~MFnTypedAttribute();
    virtual MFn::Type type() const;

    MObject create(const MString& fullName, const MString& briefName, MFnData::Type type,
                   const MObject& defaultData = MObject::kNullObj, MStatus* ReturnStatus = NULL);
    MObject create(const MString& fullName, const MString& briefName, const MTypeId& id,
                   const MObject& defaultData = MObject::kNullObj, MStatus* ReturnStatus = NULL);

    MFnData::Type attrType(MStatus* ReturnStatus = NULL) const;
    MStatus getDefault(MObject& defaultData);
    MStatus setDefault(const MObject& defaultData);
};

#endif
