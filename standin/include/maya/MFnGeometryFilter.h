#ifndef STANDIN_MFNGEOMETRYFILTER_H
#define STANDIN_MFNGEOMETRYFILTER_H

#include <maya/MApiNamespace.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MObject.h>
#include <maya/MObjectArray.h>
#include <maya/MStatus.h>

// A deformer node (skinCluster or blendShape).
class MFnGeometryFilter : public MFnDependencyNode {
public:
    MFnGeometryFilter();
    MFnGeometryFilter(const MObject& object, MStatus* ReturnStatus = NULL);
    virtual ~MFnGeometryFilter();
    virtual MFn::Type type() const;

    // Per existing input element: the first mesh node upstream of its inputGeometry, else the mesh
    // data it holds, else the null object. The array is replaced.
    MStatus getInputGeometry(MObjectArray& objects) const;
    // Per existing outputGeometry element with a mesh node downstream (through other deformers and
    // pass-through nodes): that mesh. The array is replaced.
    MStatus getOutputGeometry(MObjectArray& objects) const;

private:
    MFnGeometryFilter(const MFnGeometryFilter&);
    MFnGeometryFilter& operator=(const MFnGeometryFilter&);
};

#endif
