#ifndef STANDIN_MPXNODE_H
#define STANDIN_MPXNODE_H

#include <maya/MApiNamespace.h>
#include <maya/MDGContext.h>
#include <maya/MDataBlock.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypeId.h>

namespace standin {
namespace detail {
class Node;
}  // namespace detail
}  // namespace standin

// The base of plug-in dependency nodes. The host makes one through the type's creator, attaches it
// to a new node, then calls postConstructor(); thisMObject() is null inside the constructor.
class MPxNode {
public:
    enum Type {
        kDependNode = 0,
        kLocatorNode,
        kDeformerNode,
        kManipContainer,
        kSurfaceShape,
        kFieldNode,
        kEmitterNode,
        kSpringNode,
        kIkSolverNode,
        kHardwareShader,
        kHwShaderNode,
        kTransformNode,
        kObjectSet,
        kFluidEmitterNode,
        kImagePlaneNode,
        kParticleAttributeMapperNode,
        kCameraSetNode,
        kConstraintNode,
        kManipulatorNode,
        kMotionPathNode,
        kClientDeviceNode,
        kThreadedDeviceNode,
        kAssembly,
        kSkinCluster,
        kGeometryFilter,
        kBlendShape,
        kLast
    };

    MPxNode();
    virtual ~MPxNode();
    virtual void postConstructor();
    virtual MStatus compute(const MPlug& plug, MDataBlock& dataBlock);
    virtual MPlug passThroughToOne(const MPlug& plug) const;
    virtual void copyInternalData(MPxNode* source);
    // Called for every plug write of an internal attribute (setAttr, MPlug::setValue, file reads, and
    // the undo and redo of a setAttr) before the value is stored, with a handle on the value being set;
    // true: the node took the value and nothing is stored. [false]
    virtual bool setInternalValueInContext(const MPlug& plug, const MDataHandle& dataHandle, MDGContext& ctx);

    MObject thisMObject() const;
    MString name() const;
    MTypeId typeId() const;
    MString typeName() const;
    MDataBlock forceCache(MDGContext& ctx = MDGContext::fsNormal);
    void setExistWithoutInConnections(bool flag);
    bool existWithoutInConnections(MStatus* ReturnStatus = NULL) const;
    void setExistWithoutOutConnections(bool flag);
    bool existWithoutOutConnections(MStatus* ReturnStatus = NULL) const;

    static MStatus addAttribute(const MObject& attr);
    static MStatus attributeAffects(const MObject& whenChanges, const MObject& isAffected);

    static MObject message;

private:
    MPxNode(const MPxNode&);
    MPxNode& operator=(const MPxNode&);
    friend struct standin::detail::Access;
    standin::detail::Node* fImpl;
};

#endif
