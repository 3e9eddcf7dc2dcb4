// MItMeshVertex and MItMeshPolygon. Both read the mesh data they took when made; over a component
// they visit its elements in its order, duplicates included.

#include "mesh/data.h"
#include "mesh/components.h"

#include <maya/MDagPath.h>
#include <maya/MItMeshPolygon.h>
#include <maya/MItMeshVertex.h>

#include <cmath>

namespace standin {
namespace detail {

// Shared state for both iterator classes; kind chooses whether lengths and ranges count vertices
// or faces.
struct MeshIteratorState {
    MeshBinding binding;
    MObject componentObject;
    const MeshComponent* component = nullptr;
    int position = 0;  // place in the iteration
    int current = 0;   // the element there, or the one setIndex chose
    // Stays false until bindIterator succeeds, and every public call checks it first.
    bool bound = false;

    // The number of positions visited: the component's element count, duplicates included, or the
    // mesh's full count without one. An unbound iterator has length 0.
    int length() const {
        if (!bound) return 0;
        if (component) return static_cast<int>(component->elements.size());
        return kind == MFn::kMeshVertComponent ? binding.mesh->numVertices() : binding.mesh->topology().numFaces();
    }
    // With no component, a position is already the element index.
    int elementAt(int p) const { return component ? component->elements[p] : p; }
    // Always the mesh's count, even over a component, because it bounds element indices rather
    // than positions.
    int limit() const {
        return kind == MFn::kMeshVertComponent ? binding.mesh->numVertices() : binding.mesh->topology().numFaces();
    }
    // An empty iteration sets current to 0, which may not exist in the mesh; currentValid rejects
    // it because position is not below length.
    void start() {
        position = 0;
        current = length() > 0 ? elementAt(0) : 0;
    }
    MFn::Type kind = MFn::kMeshVertComponent;
};

namespace {

// Any kind other than vertex is named "polygon"; the name only appears in messages.
const char* elementName(MFn::Type kind) { return kind == MFn::kMeshVertComponent ? "vertex" : "polygon"; }

// A null component means the whole mesh. A component of the wrong type clears the binding, so
// bound stays false, as it does when bindMesh fails.
template <class Target>
MStatus bindIterator(MeshIteratorState& s, MFn::Type kind, const Target& mesh, const MObject& component) {
    s.kind = kind;
    MStatus st = bindMesh(mesh, s.binding);
    if (!st) return st;
    if (!component.isNull()) {
        const MeshComponent* c = componentOf(component);
        if (!c || c->apiType() != kind) {
            s.binding.clear();
            return Access::status(MStatus::kInvalidParameter,
                                  std::string("not a ") + elementName(kind) + " component: " + component.apiTypeStr());
        }
        s.componentObject = component;
        s.component = c;
    }
    s.bound = true;
    s.start();
    return MStatus();
}

// The current element when it exists in the mesh (components may name any index).
bool currentValid(const MeshIteratorState* s, MStatus* status) {
    // The checks run in order: unbound, iteration done, then index range. Example: a vertex
    // component listing 12 on a mesh of 10 vertices fails with "vertex 12 out of range (10)".
    if (!s->bound) {
        setStatus(status, Access::status(MStatus::kInvalidParameter, "the iterator has no mesh"));
        return false;
    }
    if (s->position >= s->length()) {
        setStatus(status, Access::status(MStatus::kFailure, "the iteration is done"));
        return false;
    }
    if (s->current < 0 || s->current >= s->limit()) {
        setStatus(status, Access::status(MStatus::kInvalidParameter, std::string(elementName(s->kind)) + " " +
                                                                          std::to_string(s->current) + " out of range (" +
                                                                          std::to_string(s->limit()) + ")"));
        return false;
    }
    setStatus(status, MStatus());
    return true;
}

// Past the end it fails without moving. Stepping off the last position leaves current on the last
// element.
MStatus advance(MeshIteratorState* s) {
    if (!s->bound) return Access::status(MStatus::kInvalidParameter, "the iterator has no mesh");
    if (s->position >= s->length()) return Access::status(MStatus::kFailure, "the iteration is done");
    ++s->position;
    if (s->position < s->length()) s->current = s->elementAt(s->position);
    return MStatus();
}

// The range check uses limit, not the component, so any mesh element can be chosen even when it is
// not in the component.
MStatus jump(MeshIteratorState* s, int index, int& prevIndex) {
    if (!s->bound) return Access::status(MStatus::kInvalidParameter, "the iterator has no mesh");
    if (index < 0 || index >= s->limit())
        return Access::status(MStatus::kInvalidParameter, std::string(elementName(s->kind)) + " " +
                                                              std::to_string(index) + " out of range (" +
                                                              std::to_string(s->limit()) + ")");
    prevIndex = s->current;
    s->current = index;
    // Over the whole mesh the iteration continues from the new index; over a component it goes on
    // from its place in the component.
    if (!s->component) s->position = index;
    return MStatus();
}

MPoint toMPoint(const Vec3& p) { return MPoint(p.x, p.y, p.z); }

// World positions go through the binding's toWorld; any other space returns the stored
// object-space point.
Vec3 spacePoint(const MeshIteratorState* s, int vertex, MSpace::Space space) {
    const Vec3& p = s->binding.mesh->points()[vertex];
    return space == MSpace::kWorld ? s->binding.toWorld(p) : p;
}

}  // namespace
}  // namespace detail
}  // namespace standin

using standin::detail::Access;
using standin::detail::MeshIteratorState;
using standin::detail::MeshTopology;
using standin::detail::Vec3;
using standin::detail::setStatus;

// ---- MItMeshVertex ----

MItMeshVertex::MItMeshVertex(const MObject& polyObject, MStatus* ReturnStatus) : fImpl(new MeshIteratorState) {
    // The iterator is built even when binding fails; the status reports the failure and bound
    // stays false.
    setStatus(ReturnStatus, standin::detail::bindIterator(*fImpl, MFn::kMeshVertComponent, polyObject, MObject()));
}

MItMeshVertex::MItMeshVertex(const MDagPath& polyObject, const MObject& component, MStatus* ReturnStatus)
    : fImpl(new MeshIteratorState) {
    setStatus(ReturnStatus, standin::detail::bindIterator(*fImpl, MFn::kMeshVertComponent, polyObject, component));
}

MItMeshVertex::~MItMeshVertex() { delete fImpl; }

// It returns true when unbound, so a loop on isDone ends straight away.
bool MItMeshVertex::isDone(MStatus* ReturnStatus) {
    if (!fImpl->bound) {
        setStatus(ReturnStatus, Access::status(MStatus::kInvalidParameter, "the iterator has no mesh"));
        return true;
    }
    setStatus(ReturnStatus, MStatus());
    return fImpl->position >= fImpl->length();
}

MStatus MItMeshVertex::next() { return standin::detail::advance(fImpl); }

MStatus MItMeshVertex::reset() {
    if (!fImpl->bound) return Access::status(MStatus::kInvalidParameter, "the iterator has no mesh");
    fImpl->start();
    return MStatus();
}

// Over a component, duplicates count, so this can exceed the mesh's vertex count.
int MItMeshVertex::count(MStatus* ReturnStatus) {
    setStatus(ReturnStatus, fImpl->bound ? MStatus() : Access::status(MStatus::kInvalidParameter, "the iterator has no mesh"));
    return fImpl->length();
}

// current is returned without a range check, so past the end it is still the last element, and
// over a component it may be out of range.
int MItMeshVertex::index(MStatus* ReturnStatus) {
    if (!fImpl->bound) {
        setStatus(ReturnStatus, Access::status(MStatus::kInvalidParameter, "the iterator has no mesh"));
        return -1;
    }
    setStatus(ReturnStatus, MStatus());
    return fImpl->current;
}

MStatus MItMeshVertex::setIndex(int index, int& prevIndex) { return standin::detail::jump(fImpl, index, prevIndex); }

MStatus MItMeshVertex::getConnectedVertices(MIntArray& vertexList) {
    MStatus s;
    if (!standin::detail::currentValid(fImpl, &s)) return s;
    const standin::detail::MeshAdjacency& a = fImpl->binding.mesh->topology().adjacency();
    // Neighbours are stored per vertex in one array. Example: if neighbourStart[4] is 10 and
    // neighbourStart[5] is 13, vertex 4 has the three neighbours at indices 10 to 12.
    int begin = a.neighbourStart[fImpl->current], end = a.neighbourStart[fImpl->current + 1];
    vertexList.setLength(static_cast<unsigned>(end - begin));
    for (int i = begin; i < end; ++i) vertexList[static_cast<unsigned>(i - begin)] = a.neighbours[i];
    return s;
}

// On failure it returns a default MPoint, so only ReturnStatus tells the caller that an error
// occurred.
MPoint MItMeshVertex::position(MSpace::Space space, MStatus* ReturnStatus) {
    if (!standin::detail::currentValid(fImpl, ReturnStatus)) return MPoint();
    return standin::detail::toMPoint(standin::detail::spacePoint(fImpl, fImpl->current, space));
}

// ---- MItMeshPolygon ----

MItMeshPolygon::MItMeshPolygon(const MObject& polyObject, MStatus* ReturnStatus) : fImpl(new MeshIteratorState) {
    setStatus(ReturnStatus, standin::detail::bindIterator(*fImpl, MFn::kMeshPolygonComponent, polyObject, MObject()));
}

MItMeshPolygon::MItMeshPolygon(const MDagPath& polyObject, const MObject& component, MStatus* ReturnStatus)
    : fImpl(new MeshIteratorState) {
    setStatus(ReturnStatus, standin::detail::bindIterator(*fImpl, MFn::kMeshPolygonComponent, polyObject, component));
}

MItMeshPolygon::~MItMeshPolygon() { delete fImpl; }

bool MItMeshPolygon::isDone(MStatus* ReturnStatus) {
    if (!fImpl->bound) {
        setStatus(ReturnStatus, Access::status(MStatus::kInvalidParameter, "the iterator has no mesh"));
        return true;
    }
    setStatus(ReturnStatus, MStatus());
    return fImpl->position >= fImpl->length();
}

MStatus MItMeshPolygon::next() { return standin::detail::advance(fImpl); }

MStatus MItMeshPolygon::reset() {
    if (!fImpl->bound) return Access::status(MStatus::kInvalidParameter, "the iterator has no mesh");
    fImpl->start();
    return MStatus();
}

unsigned int MItMeshPolygon::count(MStatus* ReturnStatus) {
    setStatus(ReturnStatus, fImpl->bound ? MStatus() : Access::status(MStatus::kInvalidParameter, "the iterator has no mesh"));
    return static_cast<unsigned>(fImpl->length());
}

// Unbound it returns 0, which is also a valid face index, so only ReturnStatus tells them apart.
unsigned int MItMeshPolygon::index(MStatus* ReturnStatus) {
    if (!fImpl->bound) {
        setStatus(ReturnStatus, Access::status(MStatus::kInvalidParameter, "the iterator has no mesh"));
        return 0;
    }
    setStatus(ReturnStatus, MStatus());
    return static_cast<unsigned>(fImpl->current);
}

MStatus MItMeshPolygon::setIndex(int index, int& prevIndex) { return standin::detail::jump(fImpl, index, prevIndex); }

unsigned int MItMeshPolygon::polygonVertexCount(MStatus* ReturnStatus) {
    if (!standin::detail::currentValid(fImpl, ReturnStatus)) return 0;
    return static_cast<unsigned>(fImpl->binding.mesh->topology().faceCount(fImpl->current));
}

MStatus MItMeshPolygon::getVertices(MIntArray& vertices) {
    MStatus s;
    if (!standin::detail::currentValid(fImpl, &s)) return s;
    const MeshTopology& t = fImpl->binding.mesh->topology();
    int n = t.faceCount(fImpl->current);
    const int* v = t.faceVertices(fImpl->current);
    vertices.setLength(static_cast<unsigned>(n));
    for (int k = 0; k < n; ++k) vertices[static_cast<unsigned>(k)] = v[k];
    return s;
}

MStatus MItMeshPolygon::numTriangles(int& triCount) const {
    MStatus s;
    if (!standin::detail::currentValid(fImpl, &s)) return s;
    // A face of n vertices gives n-2 triangles; a quad gives 2.
    triCount = fImpl->binding.mesh->topology().faceCount(fImpl->current) - 2;
    return s;
}

// localTriIndex is checked against the current face's triangle count; vertexList receives mesh
// vertex indices.
MStatus MItMeshPolygon::getTriangle(int localTriIndex, MPointArray& points, MIntArray& vertexList,
                                    MSpace::Space space) const {
    MStatus s;
    if (!standin::detail::currentValid(fImpl, &s)) return s;
    const MeshTopology& t = fImpl->binding.mesh->topology();
    int n = t.faceCount(fImpl->current) - 2;
    if (localTriIndex < 0 || localTriIndex >= n)
        return Access::status(MStatus::kInvalidParameter, "triangle " + std::to_string(localTriIndex) +
                                                              " out of range (" + std::to_string(n) + ")");
    int c[3];
    t.triangleCorners(fImpl->current, localTriIndex, c);
    points.setLength(3);
    vertexList.setLength(3);
    for (unsigned k = 0; k < 3; ++k) {
        points[k] = standin::detail::toMPoint(standin::detail::spacePoint(fImpl, c[k], space));
        vertexList[k] = c[k];
    }
    return s;
}

MStatus MItMeshPolygon::getTriangles(MPointArray& points, MIntArray& vertexList, MSpace::Space space) const {
    MStatus s;
    if (!standin::detail::currentValid(fImpl, &s)) return s;
    const MeshTopology& t = fImpl->binding.mesh->topology();
    int n = t.faceCount(fImpl->current) - 2;
    // Triangle k takes slots 3k to 3k+2. Example: a pentagon gives 3 triangles and 9 entries in
    // each array.
    points.setLength(static_cast<unsigned>(3 * n));
    vertexList.setLength(static_cast<unsigned>(3 * n));
    for (int k = 0; k < n; ++k) {
        int c[3];
        t.triangleCorners(fImpl->current, k, c);
        for (int j = 0; j < 3; ++j) {
            unsigned at = static_cast<unsigned>(3 * k + j);
            points[at] = standin::detail::toMPoint(standin::detail::spacePoint(fImpl, c[j], space));
            vertexList[at] = c[j];
        }
    }
    return s;
}

// Tries each triangle of the current face in turn and returns the first whose UV triangle contains
// uvPoint within tolerance. The position comes from the same barycentric weights applied to the
// triangle's corner positions. uvPoint itself is not changed.
MStatus MItMeshPolygon::getPointAtUV(MPoint& pt, float2& uvPoint, MSpace::Space space, const MString* uvSet,
                                     float tolerance) {
    MStatus s;
    if (!standin::detail::currentValid(fImpl, &s)) return s;
    const MeshTopology& t = fImpl->binding.mesh->topology();
    std::string name = uvSet ? std::string(uvSet->asChar()) : std::string();
    // A null uvSet is passed on as null, and the topology picks its own set; a missing named set
    // is a parameter error.
    const standin::detail::MeshUVSet* set = t.uvSet(uvSet ? &name : nullptr);
    if (!set) {
        if (uvSet) return Access::status(MStatus::kInvalidParameter, "no UV set named \"" + name + "\"");
        return Access::status(MStatus::kFailure, "the mesh has no UV set");
    }
    const int face = fImpl->current;
    const double u = uvPoint[0], v = uvPoint[1];
    // Rounding must not push a UV on a shared edge out of both triangles.
    const double minWeight = -static_cast<double>(tolerance) - 1e-12;
    for (int k = 0; k < t.faceCount(face) - 2; ++k) {
        int fv[3], c[3];
        t.triangleFaceVertices(face, k, fv);
        t.triangleCorners(face, k, c);
        // fv are face-vertex indices, used to find UV ids; c are mesh vertex indices, used for
        // positions.
        int id[3] = {set->faceVertexIds[fv[0]], set->faceVertexIds[fv[1]], set->faceVertexIds[fv[2]]};
        // A triangle with any unmapped corner (a negative id) cannot hold the UV and is skipped.
        if (id[0] < 0 || id[1] < 0 || id[2] < 0) continue;
        double ax = set->u[id[0]], ay = set->v[id[0]];
        double bx = set->u[id[1]] - ax, by = set->v[id[1]] - ay;
        double cx = set->u[id[2]] - ax, cy = set->v[id[2]] - ay;
        double px = u - ax, py = v - ay;
        double area = bx * cy - by * cx;
        if (area == 0.0 || !std::isfinite(area)) continue;
        // Example: UV corners (0,0), (1,0), (0,1) and point (0.25,0.5) give area 1, wb 0.25, wc
        // 0.5, wa 0.25.
        double wb = (px * cy - py * cx) / area;
        double wc = (bx * py - by * px) / area;
        double wa = 1.0 - wb - wc;
        // With tolerance 0, minWeight is -1e-12. On a shared edge the earlier triangle wins.
        if (wa < minWeight || wb < minWeight || wc < minWeight) continue;
        Vec3 a = standin::detail::spacePoint(fImpl, c[0], space);
        Vec3 b = standin::detail::spacePoint(fImpl, c[1], space);
        Vec3 cc = standin::detail::spacePoint(fImpl, c[2], space);
        // Weights can be slightly negative within tolerance, so the point may lie just outside the
        // triangle.
        pt = standin::detail::toMPoint(a * wa + b * wb + cc * wc);
        return s;
    }
    // Reached when every triangle was skipped or missed the UV.
    return Access::status(MStatus::kFailure, "the UV is not on polygon " + std::to_string(face));
}
