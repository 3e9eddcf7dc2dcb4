#ifndef STANDIN_MMESHINTERSECTOR_H
#define STANDIN_MMESHINTERSECTOR_H

#include <maya/MApiNamespace.h>
#include <maya/MFloatPoint.h>
#include <maya/MFloatVector.h>
#include <maya/MMatrix.h>
#include <maya/MObject.h>
#include <maya/MPoint.h>
#include <maya/MStatus.h>

#include <cfloat>

namespace standin {
namespace detail {
struct IntersectorState;
}  // namespace detail
}  // namespace standin

// A point on a mesh surface found by MMeshIntersector, in the mesh's object space.
class MPointOnMesh {
public:
    MPointOnMesh();

    const MFloatPoint& getPoint() const;
    const MFloatVector& getNormal() const;
    int faceIndex() const;
    // Within the face (fan triangulation).
    int triangleIndex() const;
    // Weights of the triangle's first two corners.
    void getBarycentricCoords(float& u, float& v) const;

private:
    friend struct standin::detail::Access;
    struct Impl {
        MFloatPoint point;
        MFloatVector normal;
        int face;
        int triangle;
        float u, v;
    } fImpl;
};

// Closest-point queries on a mesh. Once created, getClosestPoint may be called from many threads
// at once.
class MMeshIntersector {
public:
    MMeshIntersector();
    virtual ~MMeshIntersector();

    MStatus create(MObject& meshObject, const MMatrix& matrix = MMatrix::identity);
    bool isCreated();
    MStatus getClosestPoint(MPoint& point, MPointOnMesh& meshPoint, double maxDistance = DBL_MAX) const;

private:
    MMeshIntersector(const MMeshIntersector&);
    MMeshIntersector& operator=(const MMeshIntersector&);
    friend struct standin::detail::Access;
    standin::detail::IntersectorState* fImpl;
};

#endif
