#ifndef STANDIN_MFN_H
#define STANDIN_MFN_H

// Function-set and object types. The numbers the plug-in tests raw are fixed; the rest are the
// stand-in's own and are used by name only.
class MFn {
public:
    enum Type {
        kInvalid = 0,
        kDependencyNode = 4,
        kDagNode = 107,
        kTransform = 110,
        kShape = 248,
        kMesh = 296,
        kMeshVertComponent = 548,
        kSkinClusterFilter = 679,

        kJoint = 2000,
        kGeometryFilt,
        kBlend,
        kPluginDependNode,
        kData,
        kMeshData,
        kMeshGeom,
        kMatrixData,
        kNumericData,
        kPluginData,
        kComponent,
        kSingleIndexedComponent,
        kMeshPolygonComponent,
        kMeshEdgeComponent,
        kAttribute,
        kNumericAttribute,
        kTypedAttribute,
        kMatrixAttribute,
        kMessageAttribute,
        kCompoundAttribute,
        kPlugin,
        kStringData,
        kLast
    };
};

#endif
