/*
 * Iterator over mesh polygons, built either on a mesh object or on a DAG path with an optional
 * polygon component that limits the visit and sets its order. The usual loop is isDone() and
 * next(), reading the current polygon's vertices, its triangulation or a point at a UV. setIndex
 * jumps to another polygon and reports the one it left in prevIndex. The position lives in one
 * state object that all calls share, which is why threads sharing an iterator must serialise their
 * calls.
 */
#ifndef STANDIN_MITMESHPOLYGON_H
#define STANDIN_MITMESHPOLYGON_H

#include <maya/MApiNamespace.h>
#include <maya/MIntArray.h>
#include <maya/MObject.h>
#include <maya/MPoint.h>
#include <maya/MPointArray.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypes.h>

namespace standin {
namespace detail {
struct MeshIteratorState;
}  // namespace detail
}  // namespace standin

// Iterates over the polygons of a mesh, or over those of a polygon component in its order.
// Not for concurrent use: threads sharing one must serialise their calls.
class MItMeshPolygon {
public:
    MItMeshPolygon(const MObject& polyObject, MStatus* ReturnStatus = NULL);
    MItMeshPolygon(const MDagPath& polyObject, const MObject& component = MObject::kNullObj,
                   MStatus* ReturnStatus = NULL);
    virtual ~MItMeshPolygon();

    bool isDone(MStatus* ReturnStatus = NULL);
    MStatus next();
    MStatus reset();
    unsigned int count(MStatus* ReturnStatus = NULL);
    unsigned int index(MStatus* ReturnStatus = NULL);
    MStatus setIndex(int index, int& prevIndex);
    unsigned int polygonVertexCount(MStatus* ReturnStatus = NULL);
    MStatus getVertices(MIntArray& vertices);
    MStatus numTriangles(int& triCount) const;
    // getTriangle gives one triangle of the current polygon by its local index, and getTriangles
    // gives all of them; each comes as points plus mesh vertex ids, in the space requested.
    MStatus getTriangle(int localTriIndex, MPointArray& points, MIntArray& vertexList,
                        MSpace::Space space = MSpace::kObject) const;
    MStatus getTriangles(MPointArray& points, MIntArray& vertexList, MSpace::Space space = MSpace::kObject) const;
    MStatus getPointAtUV(MPoint& pt, float2& uvPoint, MSpace::Space space = MSpace::kObject,
                         const MString* uvSet = NULL, float tolerance = 0.0);

private:
    MItMeshPolygon(const MItMeshPolygon&);
    MItMeshPolygon& operator=(const MItMeshPolygon&);
    friend struct standin::detail::Access;
    standin::detail::MeshIteratorState* fImpl;
};

#endif
