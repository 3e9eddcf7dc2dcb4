/*
 * Declares the function set for DAG nodes, adding parent and child links, paths and transforms to
 * the dependency-node set. It can attach to a node object or to a path. Its create overloads build
 * a node by type id or type name, optionally named, under a parent that defaults to the null
 * object. Paths come back as MDagPath or as full or partial names, the node's transform as an
 * MMatrix, and the intermediate-object flag can be read and set.
 */
#ifndef STANDIN_MFNDAGNODE_H
#define STANDIN_MFNDAGNODE_H

#include <maya/MApiNamespace.h>
#include <maya/MDagPath.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MMatrix.h>

class MFnDagNode : public MFnDependencyNode {
public:
    /* The default index passed to addChild, 0xff or 255. */
    enum { kNextPos = 0xff };

    MFnDagNode();
    MFnDagNode(const MObject& object, MStatus* ReturnStatus = NULL);
    MFnDagNode(const MDagPath& path, MStatus* ReturnStatus = NULL);
    virtual ~MFnDagNode();
    virtual MFn::Type type() const;

    virtual MStatus setObject(const MDagPath& path);
    virtual MStatus setObject(MObject& object);
    virtual MStatus setObject(const MObject& object);

    MObject create(const MTypeId& typeId, const MObject& parent = MObject::kNullObj,
                   MStatus* ReturnStatus = NULL);
    MObject create(const MTypeId& typeId, const MString& name, const MObject& parent = MObject::kNullObj,
                   MStatus* ReturnStatus = NULL);
    MObject create(const MString& type, const MObject& parent = MObject::kNullObj,
                   MStatus* ReturnStatus = NULL);
    MObject create(const MString& type, const MString& name, const MObject& parent = MObject::kNullObj,
                   MStatus* ReturnStatus = NULL);

    unsigned int parentCount(MStatus* ReturnStatus = NULL) const;
    MObject parent(unsigned int i, MStatus* ReturnStatus = NULL) const;
    /* index defaults to kNextPos. With keepExistingParents false, the default, the child is not
       kept under its current parents. */
    MStatus addChild(MObject& child, unsigned int index = kNextPos, bool keepExistingParents = false);
    unsigned int childCount(MStatus* ReturnStatus = NULL) const;
    MObject child(unsigned int i, MStatus* ReturnStatus = NULL) const;
    bool isChildOf(const MObject& node, MStatus* ReturnStatus = NULL) const;
    bool isParentOf(const MObject& node, MStatus* ReturnStatus = NULL) const;
    /* total chooses whether the count covers all instances or only direct ones. */
    unsigned int instanceCount(bool total, MStatus* ReturnStatus = NULL) const;

    MStatus getPath(MDagPath& path) const;
    MDagPath dagPath(MStatus* ReturnStatus = NULL) const;
    MString fullPathName(MStatus* ReturnStatus = NULL) const;
    MString partialPathName(MStatus* ReturnStatus = NULL) const;
    MMatrix transformationMatrix(MStatus* ReturnStatus = NULL) const;

    bool isIntermediateObject(MStatus* ReturnStatus = NULL) const;
    MStatus setIntermediateObject(bool isIntermediate);
};

#endif
