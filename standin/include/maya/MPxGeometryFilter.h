#ifndef STANDIN_MPXGEOMETRYFILTER_H
#define STANDIN_MPXGEOMETRYFILTER_H

#include <maya/MApiNamespace.h>
#include <maya/MObject.h>
#include <maya/MPxNode.h>

// The attributes every deformer shares: input[] (a compound holding inputGeometry) and
// outputGeometry[]. The host's skinCluster and blendShape are built on them; deformer plug-in
// types are not supported.
class MPxGeometryFilter : public MPxNode {
public:
    static MObject input;
    static MObject inputGeom;
    static MObject outputGeom;
};

#endif
