/*
 * Declares the function set for any dependency node. It creates nodes by type id or type name,
 * reads type and name, renames, and lists connections and attributes. findPlug accepts an
 * attribute object or a name, and its wantNetworkedPlug overloads let the caller choose between a
 * networked and a non-networked plug. userNode reaches the plug-in object behind a node of a
 * plug-in type.
 */
#ifndef STANDIN_MFNDEPENDENCYNODE_H
#define STANDIN_MFNDEPENDENCYNODE_H

#include <maya/MApiNamespace.h>
#include <maya/MFnBase.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MString.h>
#include <maya/MTypeId.h>

class MPlugArray;
class MPxNode;

class MFnDependencyNode : public MFnBase {
public:
    MFnDependencyNode();
    MFnDependencyNode(const MObject& object, MStatus* ReturnStatus = NULL);
    virtual ~MFnDependencyNode();
    virtual MFn::Type type() const;

    MObject create(const MTypeId& typeId, MStatus* ReturnStatus = NULL);
    MObject create(const MTypeId& typeId, const MString& name, MStatus* ReturnStatus = NULL);
    MObject create(const MString& type, MStatus* ReturnStatus = NULL);
    MObject create(const MString& type, const MString& name, MStatus* ReturnStatus = NULL);

    MTypeId typeId(MStatus* ReturnStatus = NULL) const;
    MString typeName(MStatus* ReturnStatus = NULL) const;
    MString name(MStatus* ReturnStatus = NULL) const;
    /* Returns the name actually given, which can differ from the one requested, and reports
       failure through ReturnStatus. */
    MString setName(const MString& name, bool createNamespace = false, MStatus* ReturnStatus = NULL);

    MStatus getConnections(MPlugArray& array) const;
    unsigned int attributeCount(MStatus* ReturnStatus = NULL) const;
    /* index runs from 0 to attributeCount minus one. */
    MObject attribute(unsigned int index, MStatus* ReturnStatus = NULL) const;
    MObject attribute(const MString& attrName, MStatus* ReturnStatus = NULL) const;
    bool hasAttribute(const MString& name, MStatus* ReturnStatus = NULL) const;
    MPlug findPlug(const MObject& attr, bool wantNetworkedPlug, MStatus* ReturnStatus = NULL) const;
    MPlug findPlug(const MString& attrName, bool wantNetworkedPlug, MStatus* ReturnStatus = NULL) const;
    MPlug findPlug(const MObject& attr, MStatus* ReturnStatus = NULL) const;
    MPlug findPlug(const MString& attrName, MStatus* ReturnStatus = NULL) const;

    MPxNode* userNode(MStatus* ReturnStatus = NULL) const;
    bool isShared(MStatus* ReturnStatus = NULL) const;
};

#endif
