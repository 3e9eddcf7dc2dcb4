// MMeshIntersector: a triangle tree over the mesh's points in the given matrix's space. Results go
// back to object space by barycentrics, so a query never needs the inverse matrix.

#include "support/testHooks.h"
#include "mesh/data.h"

#include <maya/MMeshIntersector.h>

#include <cmath>

namespace standin {
namespace detail {

// Holds everything a query reads. bvh is searched in the matrix's space, while points and normals
// stay in object space; they are indexed by the same vertex numbers as the BVH's corners, so a
// hit's weights apply to either.
struct IntersectorState {
    // Shared with the mesh when the matrix is exactly identity; otherwise owned here and built
    // over transformed points.
    std::shared_ptr<const TriangleBvh> bvh;
    std::shared_ptr<const MeshTopology> topology;
    std::vector<Vec3> points;   // object space
    std::vector<Vec3> normals;  // per vertex, object space
};

}  // namespace detail
}  // namespace standin

using standin::detail::Access;
using standin::detail::IntersectorState;
using standin::detail::Vec3;

// A face and triangle of -1 mark a point that getClosestPoint has not filled yet.
MPointOnMesh::MPointOnMesh() {
    fImpl.face = -1;
    fImpl.triangle = -1;
    fImpl.u = fImpl.v = 0.0f;
}

const MFloatPoint& MPointOnMesh::getPoint() const { return fImpl.point; }
const MFloatVector& MPointOnMesh::getNormal() const { return fImpl.normal; }
int MPointOnMesh::faceIndex() const { return fImpl.face; }
int MPointOnMesh::triangleIndex() const { return fImpl.triangle; }
// u and v are the weights of the hit triangle's first and second corners, as getClosestPoint
// stores them.
void MPointOnMesh::getBarycentricCoords(float& u, float& v) const {
    u = fImpl.u;
    v = fImpl.v;
}

MMeshIntersector::MMeshIntersector() : fImpl(nullptr) {}

MMeshIntersector::~MMeshIntersector() { delete fImpl; }

// On any failure the previous fImpl is left untouched, because the new state only replaces it at
// the very end.
MStatus MMeshIntersector::create(MObject& meshObject, const MMatrix& matrix) {
    MStatus s;
    // A test hook may supply a status here and end the call before any work.
    if (STANDIN_INJECT("MMeshIntersector::create", &s)) return s;
    standin::detail::MeshBinding binding;
    s = standin::detail::bindMesh(meshObject, binding);
    if (!s) return s;
    const standin::detail::MeshData& mesh = *binding.mesh;
    const standin::detail::MeshTopology& t = mesh.topology();
    if (t.numTriangles() == 0) return Access::status(MStatus::kFailure, "the mesh has no triangles");

    std::unique_ptr<IntersectorState> state(new IntersectorState);
    state->topology = mesh.sharedTopology();
    state->points = mesh.points();
    // Entries are compared exactly, so a matrix off identity by any rounding error takes the
    // rebuilding path.
    bool identity = true;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (matrix.matrix[r][c] != (r == c ? 1.0 : 0.0)) identity = false;
    if (identity) {
        state->bvh = mesh.bvh();
    } else {
        // The BVH takes the topology's triangle corners, and getClosestPoint relies on its
        // triangle numbers matching the topology's when it looks up triangleFace.
        std::vector<Vec3> placed(state->points.size());
        for (size_t i = 0; i < placed.size(); ++i)
            placed[i] = standin::detail::transformPoint(state->points[i], matrix.matrix);
        state->bvh = std::make_shared<const standin::detail::TriangleBvh>(std::move(placed), t.allTriangleCorners());
    }
    // Vertex normals: the mean of the unit normals of the faces around each vertex.
    state->normals.assign(state->points.size(), Vec3{0.0, 0.0, 0.0});
    // A vertex listed twice in one face receives that face's normal twice. Example: a vertex on
    // faces with normals (0,0,1) and (1,0,0) sums to (1,0,1), then normalises to about
    // (0.707,0,0.707).
    for (int f = 0; f < t.numFaces(); ++f) {
        Vec3 n = standin::detail::faceNormal(t, state->points, f);
        const int* v = t.faceVertices(f);
        for (int k = 0; k < t.faceCount(f); ++k) state->normals[v[k]] = state->normals[v[k]] + n;
    }
    for (Vec3& n : state->normals) {
        double len = std::sqrt(standin::detail::length2(n));
        // A zero sum, from an unused vertex or opposed faces, stays zero; getClosestPoint then
        // uses the face normal.
        if (len > 0.0) n = n * (1.0 / len);
    }
    t.adjacency();  // built now rather than on the first (possibly concurrent) query
    // Deleting the old state only now lets create be called again on an intersector that is
    // already made.
    delete fImpl;
    fImpl = state.release();
    return s;
}

bool MMeshIntersector::isCreated() { return fImpl != nullptr; }

MStatus MMeshIntersector::getClosestPoint(MPoint& point, MPointOnMesh& meshPoint, double maxDistance) const {
    MStatus s;
    if (STANDIN_INJECT("MMeshIntersector::getClosestPoint", &s)) return s;
    if (!fImpl) return Access::status(MStatus::kFailure, "the intersector has not been created");
    standin::detail::TriangleBvh::Nearest hit;
    // The query point and maxDistance are taken in the matrix's space, because that is where the
    // BVH's triangles lie.
    if (!fImpl->bvh->nearest(Vec3{point.x, point.y, point.z}, maxDistance, hit))
        return Access::status(MStatus::kFailure, "no point of the mesh within reach");
    const standin::detail::MeshTopology& t = *fImpl->topology;
    int face = t.adjacency().triangleFace[hit.triangle];
    const int* c = fImpl->bvh->corners(hit.triangle);
    // Example: a hit midway along the edge from corner a to corner b has weights (0.5,0.5,0), so p
    // is the midpoint of the object-space a and b.
    const double w[3] = {hit.at.wa, hit.at.wb, hit.at.wc};
    Vec3 p{0.0, 0.0, 0.0}, n{0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k) {
        p = p + fImpl->points[c[k]] * w[k];
        n = n + fImpl->normals[c[k]] * w[k];
    }
    // Interpolated normals can cancel to zero; the face's own normal is the fallback.
    double len = std::sqrt(standin::detail::length2(n));
    if (len > 0.0)
        n = n * (1.0 / len);
    else
        n = standin::detail::faceNormal(t, fImpl->points, face);
    auto& r = Access::impl(meshPoint);
    r.point = MFloatPoint(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
    r.normal = MFloatVector(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z));
    r.face = face;
    // The index is made local to the face. Example: if the face's triangles start at 10 and the
    // hit is triangle 12, the stored index is 2.
    r.triangle = hit.triangle - t.firstTriangle(face);
    r.u = static_cast<float>(w[0]);
    r.v = static_cast<float>(w[1]);
    return s;
}
