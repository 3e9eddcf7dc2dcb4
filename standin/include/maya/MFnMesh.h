#ifndef STANDIN_MFNMESH_H
#define STANDIN_MFNMESH_H

#include <maya/MApiNamespace.h>
#include <maya/MColor.h>
#include <maya/MColorArray.h>
#include <maya/MFloatArray.h>
#include <maya/MFloatPoint.h>
#include <maya/MFloatPointArray.h>
#include <maya/MFloatVector.h>
#include <maya/MFn.h>
#include <maya/MFnDagNode.h>
#include <maya/MIntArray.h>
#include <maya/MObject.h>
#include <maya/MPoint.h>
#include <maya/MPointArray.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MStringArray.h>
#include <maya/MTypes.h>
#include <maya/MVector.h>

namespace standin {
namespace detail {
struct MeshFnState;
}  // namespace detail
}  // namespace standin

// Parameters of the acceleration structure for intersection queries. Accepted and kept; the
// stand-in always answers from its triangle tree.
class MMeshIsectAccelParams {
public:
    MMeshIsectAccelParams();

private:
    friend struct standin::detail::Access;
    friend class MFnMesh;
    struct Impl {
        int kind;  // 0 none, 1 automatic uniform grid, 2 uniform grid of the given divisions
        int divisions[3];
    } fImpl;
};

// Function set of polygonal meshes: on mesh data, on the geometry object create() returns, on a
// mesh node or a DAG path to one. On data, world space equals object space.
class MFnMesh : public MFnDagNode {
public:
    MFnMesh();
    MFnMesh(const MObject& object, MStatus* ReturnStatus = NULL);
    MFnMesh(const MDagPath& object, MStatus* ReturnStatus = NULL);
    virtual ~MFnMesh();

    virtual MFn::Type type() const;
    virtual MStatus setObject(MObject& object);
    virtual MStatus setObject(const MObject& object);
    virtual MStatus setObject(const MDagPath& path);

    MObject create(int numVertices, int numPolygons, const MPointArray& vertexArray,
                   const MIntArray& polygonCounts, const MIntArray& polygonConnects,
                   MObject parentOrOwner = MObject::kNullObj, MStatus* ReturnStatus = NULL);

    int numVertices(MStatus* ReturnStatus = NULL) const;
    int numPolygons(MStatus* ReturnStatus = NULL) const;
    int numFaceVertices(MStatus* ReturnStatus = NULL) const;
    int polygonVertexCount(int polygonId, MStatus* ReturnStatus = NULL) const;
    MStatus getPolygonVertices(int polygonId, MIntArray& vertexList) const;

    MStatus getPoints(MPointArray& vertexArray, MSpace::Space space = MSpace::kObject) const;
    MStatus getPoint(int vertexId, MPoint& pos, MSpace::Space space = MSpace::kObject) const;
    MStatus getTriangles(MIntArray& triangleCounts, MIntArray& triangleVertices) const;
    MStatus getPolygonNormal(int polygonId, MVector& normal, MSpace::Space space = MSpace::kObject) const;

    MStatus getVertexColors(MColorArray& colors, const MString* colorSet = NULL,
                            const MColor* defaultUnsetColor = NULL) const;
    MStatus setVertexColors(const MColorArray& colors, const MIntArray& vertexList, MDGModifier* modifier = NULL);

    MString currentUVSetName(MStatus* ReturnStatus = NULL) const;
    MStatus getUVSetNames(MStringArray& setNames) const;
    int numUVSets(MStatus* ReturnStatus = NULL) const;
    int numUVs(MStatus* ReturnStatus = NULL) const;
    int numUVs(const MString& uvSet, MStatus* ReturnStatus = NULL) const;
    MStatus getUVAtPoint(MPoint& pt, float2& uvPoint, MSpace::Space space = MSpace::kObject,
                         const MString* uvSet = NULL, int* closestPolygon = NULL);
    // Every UV of the set (the current one for NULL).
    MStatus getUVs(MFloatArray& uArray, MFloatArray& vArray, const MString* uvSet = NULL) const;
    // Per polygon the number of UVs it maps (its vertex count, or 0 when it has none), and the UV id of
    // each face vertex of the mapped polygons in face order.
    MStatus getAssignedUVs(MIntArray& uvCounts, MIntArray& uvIds, const MString* uvSet = NULL) const;

    bool allIntersections(const MFloatPoint& raySource, const MFloatVector& rayDirection, const MIntArray* faceIds,
                          const MIntArray* triIds, bool idsSorted, MSpace::Space space, float maxParam,
                          bool testBothDirections, MMeshIsectAccelParams* accelParams, bool sortHits,
                          MFloatPointArray& hitPoints, MFloatArray* hitRayParams, MIntArray* hitFaces,
                          MIntArray* hitTriangles, MFloatArray* hitBary1s, MFloatArray* hitBary2s,
                          float tolerance = 1e-6, MStatus* ReturnStatus = NULL);

    static MMeshIsectAccelParams autoUniformGridParams();
    static MMeshIsectAccelParams uniformGridParams(int xDivisions, int yDivisions, int zDivisions);

private:
    MFnMesh(const MFnMesh&);
    MFnMesh& operator=(const MFnMesh&);
    friend struct standin::detail::Access;
    standin::detail::MeshFnState* fImpl;
};

#endif
