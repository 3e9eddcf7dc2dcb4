#ifndef STANDIN_MFNCOMPOUNDATTRIBUTE_H
#define STANDIN_MFNCOMPOUNDATTRIBUTE_H

#include <maya/MApiNamespace.h>
#include <maya/MFnAttribute.h>

// Compound attributes; children keep the order they were added in. 3-component numeric
// attributes answer as compounds too.
class MFnCompoundAttribute : public MFnAttribute {
public:
    MFnCompoundAttribute();
    MFnCompoundAttribute(const MObject& object, MStatus* ReturnStatus = NULL);
    virtual ~MFnCompoundAttribute();
    virtual MFn::Type type() const;

    MObject create(const MString& fullName, const MString& briefName, MStatus* ReturnStatus = NULL);
    MStatus addChild(const MObject& child);
    unsigned int numChildren(MStatus* ReturnStatus = NULL) const;
    MObject child(unsigned int index, MStatus* ReturnStatus = NULL) const;
};

#endif
