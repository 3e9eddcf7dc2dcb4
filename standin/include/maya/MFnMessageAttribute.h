/*
 * Function set that creates message attributes, which hold no value and exist so that their
 * connections can link one node to another.
 */
#ifndef STANDIN_MFNMESSAGEATTRIBUTE_H
#define STANDIN_MFNMESSAGEATTRIBUTE_H

#include <maya/MApiNamespace.h>
#include <maya/MFnAttribute.h>

// Message attributes carry no value; their connections link nodes.
class MFnMessageAttribute : public MFnAttribute {
public:
    MFnMessageAttribute();
    MFnMessageAttribute(const MObject& object, MStatus* ReturnStatus = NULL);
    virtual ~MFnMessageAttribute();
    virtual MFn::Type type() const;

    MObject create(const MString& fullName, const MString& briefName, MStatus* ReturnStatus = NULL);
};

#endif
