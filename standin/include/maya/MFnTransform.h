#ifndef STANDIN_MFNTRANSFORM_H
#define STANDIN_MFNTRANSFORM_H

#include <maya/MApiNamespace.h>
#include <maya/MFnDagNode.h>
#include <maya/MTypes.h>
#include <maya/MVector.h>

// Transforms and joints: translate, scale (and through plugs rotate, jointOrient). Local matrix
// S x Rx x Ry x Rz (x JO for joints) x T, rotations in degrees, xyz order.
class MFnTransform : public MFnDagNode {
public:
    MFnTransform();
    MFnTransform(const MObject& object, MStatus* ReturnStatus = NULL);
    MFnTransform(const MDagPath& path, MStatus* ReturnStatus = NULL);
    virtual ~MFnTransform();
    virtual MFn::Type type() const;

    MObject create(const MObject& parent = MObject::kNullObj, MStatus* ReturnStatus = NULL);

    MVector getTranslation(MSpace::Space space, MStatus* ReturnStatus = NULL) const;
    MVector translation(MSpace::Space space, MStatus* ReturnStatus = NULL) const;
    MStatus setTranslation(const MVector& vec, MSpace::Space space);
    MStatus translateBy(const MVector& vec, MSpace::Space space);
    MStatus getScale(double scale[3]) const;
    MStatus setScale(const double scale[3]);
};

#endif
