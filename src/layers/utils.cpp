#include "layers/utils.h"

#include "layers/errors.h"

#include <maya/MFn.h>
#include <maya/MFnAttribute.h>
#include <maya/MFnCompoundAttribute.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MItDependencyGraph.h>
#include <maya/MStringArray.h>

#include <cmath>

namespace Utils {

bool saferExtendToShape(MDagPath& path) {
    // On a transform, hasFn also answers for the shapes below it.
    if (!path.hasFn(MFn::kShape)) {
        return false;
    }
    if (path.node().hasFn(MFn::kShape)) {
        return true;
    }
    unsigned shapeCount = 0;
    if (!path.numberOfShapesDirectlyBelow(shapeCount)) {
        return false;
    }
    for (unsigned i = 0; i < shapeCount; i++) {
        MDagPath shape(path);
        if (!shape.extendToShapeDirectlyBelow(i)) {
            continue;
        }
        MStatus status;
        MFnDagNode shapeNode(shape, &status);
        if (!status) {
            continue;
        }
        const MPlug intermediate = shapeNode.findPlug("intermediateObject", &status);
        if (!status) {
            continue;
        }
        bool isIntermediate = true;
        if (intermediate.getValue(isIntermediate) && !isIntermediate) {
            path = shape;
            return true;
        }
    }
    return false;
}

MObject findSkinCluster(MDagPath path) {
    if (!saferExtendToShape(path)) {
        return MObject();
    }
    MStatus status;
    MFnDagNode shapeNode(path, &status);
    CHECK_STATUS("dag node not found from dag path in findSkinCluster", status);

    MPlug inMesh = shapeNode.findPlug("inMesh");
    MItDependencyGraph walk(inMesh, MFn::kInvalid, MItDependencyGraph::kUpstream,
                            MItDependencyGraph::kDepthFirst, MItDependencyGraph::kPlugLevel, &status);
    CHECK_STATUS("iterate skin clusters", status);
    // Without a filter there is nothing to prune, but the walk must pass through other deformers.
    walk.disablePruningOnFilter();
    for (; !walk.isDone(); walk.next()) {
        MObject node = walk.thisNode();
        if (node.hasFn(MFn::kSkinClusterFilter)) {
            return node;
        }
    }
    return MObject();
}

void getSelectionFromString(MString names, MSelectionList& list) {
    MStringArray pieces;
    names.split('/', pieces);
    for (unsigned i = 0; i < pieces.length(); i++) {
        // A name that matches nothing is simply not added.
        list.add(pieces[i]);
    }
}

bool findChildAttr(MObject& parentAttribute, MString name, MObject& child) {
    MStatus status;
    MFnCompoundAttribute compound(parentAttribute, &status);
    if (status) {
        const unsigned count = compound.numChildren();
        for (unsigned i = 0; i < count; i++) {
            child = compound.child(i);
            if (MFnAttribute(child).name() == name) {
                return true;
            }
        }
    }
    child = MObject::kNullObj;
    return false;
}

bool findOutputMesh(MPlug& plug, MObject& mesh) {
    MStatus status;
    MItDependencyGraph walk(plug, MFn::kInvalid, MItDependencyGraph::kDownstream,
                            MItDependencyGraph::kDepthFirst, MItDependencyGraph::kPlugLevel, &status);
    if (!status) {
        return false;
    }
    for (; !walk.isDone(); walk.next()) {
        MObject node = walk.thisNode();
        if (node.hasFn(MFn::kMesh)) {
            mesh = node;
            return true;
        }
    }
    return false;
}

void enableDisplayColors(MObject& mesh, bool enable) {
    MFnDependencyNode meshNode(mesh);
    meshNode.findPlug("displayColors").setValue(enable);
    meshNode.findPlug("displayColorChannel").setValue(MString(enable ? "None" : "Ambient+Diffuse"));
}

}  // namespace Utils

void mStringToDoubleArray(const MString& text, MDoubleArray& values) {
    MStringArray pieces;
    CHECK_STATUS("split number list", text.split(',', pieces));
    const unsigned count = pieces.length();
    MDoubleArray parsed(count, 0.0);
    for (unsigned i = 0; i < count; i++) {
        const double value = pieces[i].asDouble();
        // Non-finite values would spread into weights and positions and survive every clamp.
        if (!std::isfinite(value)) {
            throwStatusException("invalid number list", MStatus(MStatus::kInvalidParameter));
        }
        parsed[i] = value;
    }
    values = parsed;
}

void mStringToIntArray(const MString& text, MIntArray& values) {
    MStringArray pieces;
    CHECK_STATUS("split integer list", text.split(',', pieces));
    const unsigned count = pieces.length();
    MIntArray parsed(count, 0);
    for (unsigned i = 0; i < count; i++) {
        if (!pieces[i].isInt()) {
            throwStatusException("invalid integer list", MStatus(MStatus::kInvalidParameter));
        }
        parsed[i] = pieces[i].asInt();
    }
    values = parsed;
}
