#ifndef STANDIN_MFNSKINCLUSTER_H
#define STANDIN_MFNSKINCLUSTER_H

#include <maya/MApiNamespace.h>
#include <maya/MDagPath.h>
#include <maya/MDagPathArray.h>
#include <maya/MDoubleArray.h>
#include <maya/MFnGeometryFilter.h>
#include <maya/MIntArray.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>

// A skinCluster. Influences are the "matrix" elements driven by a transform's worldMatrix, in
// ascending logical index; an influence's local index is its position in that list.
//
// Weight arrays are vertex-major: entry k * n + j belongs to the k-th vertex of the component and
// the j-th influence (n influences). `path` names an output shape of this skinCluster (or its
// transform); `components` is a mesh vertex component (empty: nothing to do; null: refused).
// Every argument is checked before anything is written; a breach is kInvalidParameter with
// nothing changed.
class MFnSkinCluster : public MFnGeometryFilter {
public:
    MFnSkinCluster();
    MFnSkinCluster(const MObject& object, MStatus* ReturnStatus = NULL);
    virtual ~MFnSkinCluster();
    virtual MFn::Type type() const;

    // weights: #components by #influences; influenceCount: #influences.
    MStatus getWeights(const MDagPath& path, const MObject& components, MDoubleArray& weights,
                       unsigned int& influenceCount) const;
    // values: #components by #influenceIndices (local, distinct). Zeros remove weight elements.
    // normalize scales each vertex's other influences so that its weights sum to 1. oldValues is
    // replaced by the previous weights of every influence, #components by #influences.
    MStatus setWeights(const MDagPath& path, const MObject& components, MIntArray& influenceIndices,
                       MDoubleArray& values, bool normalize = true, MDoubleArray* oldValues = NULL);
    // One value per component vertex (dual-quaternion share of the weight-blended method).
    MStatus getBlendWeights(const MDagPath& path, const MObject& components, MDoubleArray& weights) const;
    MStatus setBlendWeights(const MDagPath& path, const MObject& components, const MDoubleArray& weights);

    // The influence paths in local order (replaced); returns their count.
    unsigned int influenceObjects(MDagPathArray& paths, MStatus* ReturnStatus = NULL) const;
    // The logical index of an influence; not an influence: 0 and kInvalidParameter.
    unsigned int indexForInfluenceObject(const MDagPath& mpath, MStatus* ReturnStatus = NULL) const;

private:
    MFnSkinCluster(const MFnSkinCluster&);
    MFnSkinCluster& operator=(const MFnSkinCluster&);
};

#endif
