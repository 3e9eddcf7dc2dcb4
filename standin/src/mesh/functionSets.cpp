// MFnMesh and MFnMeshData over the stand-in's mesh data.

#include "support/testHooks.h"
#include "mesh/data.h"

#include <maya/MFnMesh.h>
#include <maya/MFnMeshData.h>

#include <algorithm>
#include <cmath>

namespace standin {
namespace detail {

// Per-set state of an MFnMesh: the binding made at attach time, which meshOf refreshes before each
// query.
struct MeshFnState {
    MeshBinding binding;
};

// Per-set state of an MFnMeshData: the attached mesh data object, null after a refused attach.
struct MeshDataFnState {
    MObject data;
};

namespace {

// The only colour set name getVertexColors accepts, and only once the mesh has a colour written.
const char* const kColourSetName = "colorSet1";

MStatus notAttached() {
    return Access::status(MStatus::kInvalidParameter, "the function set is not attached to a mesh");
}

// The mesh a query reads; a set on a mesh node takes the node's current data first.
const MeshData* meshOf(MeshFnState* s, MStatus* status) {
    // Refreshing first lets a set on a mesh node see the node's newest outMesh on the main thread;
    // the status becomes either success or the not-attached error.
    refreshBinding(s->binding);
    if (s->binding.mesh) {
        setStatus(status, MStatus());
        return s->binding.mesh;
    }
    setStatus(status, notAttached());
    return nullptr;
}

// Gives messages such as "polygon 5 out of range (3)".
MStatus badIndex(const char* what, int index, int count) {
    return Access::status(MStatus::kInvalidParameter, std::string(what) + " " + std::to_string(index) +
                                                          " out of range (" + std::to_string(count) + ")");
}

MPoint toMPoint(const Vec3& p) { return MPoint(p.x, p.y, p.z); }

// Every space other than kWorld is read as object space.
bool worldSpace(MSpace::Space space) { return space == MSpace::kWorld; }

// face and triangle (the index local to the face) identify the hit, t is the ray parameter, and
// bary1 and bary2 are the weights of the triangle's first and second corners.
struct RayHit {
    int face, triangle;
    double t, bary1, bary2;
};

}  // namespace
}  // namespace detail
}  // namespace standin

using standin::detail::Access;
using standin::detail::MeshData;
using standin::detail::MeshFnState;
using standin::detail::MeshTopology;
using standin::detail::Vec3;
using standin::detail::setStatus;

// ---- MMeshIsectAccelParams ----

MMeshIsectAccelParams::MMeshIsectAccelParams() {
    // kind 0 marks params made without a choice; the grid factories below set 1 for an automatic
    // grid and 2 for one with given divisions.
    fImpl.kind = 0;
    fImpl.divisions[0] = fImpl.divisions[1] = fImpl.divisions[2] = 0;
}

MMeshIsectAccelParams MFnMesh::autoUniformGridParams() {
    MMeshIsectAccelParams p;
    p.fImpl.kind = 1;
    return p;
}

MMeshIsectAccelParams MFnMesh::uniformGridParams(int xDivisions, int yDivisions, int zDivisions) {
    MMeshIsectAccelParams p;
    p.fImpl.kind = 2;
    p.fImpl.divisions[0] = xDivisions;
    p.fImpl.divisions[1] = yDivisions;
    p.fImpl.divisions[2] = zDivisions;
    return p;
}

// ---- MFnMesh: attachment ----

MFnMesh::MFnMesh() : fImpl(new MeshFnState) {}

// An error while attaching (no memory) must not leak the state of a set that was never made.
MFnMesh::MFnMesh(const MObject& object, MStatus* ReturnStatus) : fImpl(new MeshFnState) {
    // A constructor that throws never runs the destructor, so the state allocated in the
    // initialiser is freed here before the exception propagates.
    try {
        setStatus(ReturnStatus, setObject(object));
    } catch (...) {
        delete fImpl;
        throw;
    }
}

// Frees the state on a throw, as the MObject constructor does.
MFnMesh::MFnMesh(const MDagPath& object, MStatus* ReturnStatus) : fImpl(new MeshFnState) {
    try {
        setStatus(ReturnStatus, setObject(object));
    } catch (...) {
        delete fImpl;
        throw;
    }
}

MFnMesh::~MFnMesh() { delete fImpl; }

MFn::Type MFnMesh::type() const { return MFn::kMesh; }

// The non-const overload forwards to the const one, so both take the same attach path.
MStatus MFnMesh::setObject(MObject& object) { return setObject(static_cast<const MObject&>(object)); }

namespace {

// An injected failure of an attach leaves the set on nothing.
bool attachRefused(MFnMesh& fn, standin::detail::MeshBinding& binding, MStatus& s) {
    // STANDIN_INJECT reports whether a failure is injected for this call and then fills s with it;
    // when it returns false, nothing is touched.
    if (!STANDIN_INJECT("MFnMesh::setObject", &s)) return false;
    binding = standin::detail::MeshBinding();
    fn.MFnBase::setObject(MObject());
    return true;
}

}  // namespace

MStatus MFnMesh::setObject(const MObject& object) {
    MStatus s;
    if (attachRefused(*this, fImpl->binding, s)) return s;
    // bindMesh leaves the binding cleared on failure, and the base is then set to a null object,
    // so a failed attach never leaves the set half on the old mesh.
    s = standin::detail::bindMesh(object, fImpl->binding);
    MFnBase::setObject(s ? object : MObject());
    return s;
}

MStatus MFnMesh::setObject(const MDagPath& path) {
    MStatus s;
    if (attachRefused(*this, fImpl->binding, s)) return s;
    s = standin::detail::bindMesh(path, fImpl->binding);
    // On a path the base holds the bound mesh node rather than the path's own object, so a
    // transform's path attaches to its shape.
    MFnBase::setObject(s ? fImpl->binding.node : MObject());
    return s;
}

// ---- MFnMesh: creation ----

MObject MFnMesh::create(int numVertices, int numPolygons, const MPointArray& vertexArray,
                        const MIntArray& polygonCounts, const MIntArray& polygonConnects, MObject parentOrOwner,
                        MStatus* ReturnStatus) {
    MStatus injected;
    // An injected failure returns before any check, leaving parentOrOwner as it was.
    if (STANDIN_INJECT("MFnMesh::create", &injected)) {
        setStatus(ReturnStatus, injected);
        return MObject();
    }
    auto refuse = [&](MStatus::MStatusCode code, const std::string& why) {
        setStatus(ReturnStatus, Access::status(code, why));
        return MObject();
    };
    // The sizes must match the arrays exactly; polygonConnects gets no length check here because
    // MeshTopology::create compares it with the sum of the counts.
    if (numVertices < 0 || numPolygons < 0) return refuse(MStatus::kInvalidParameter, "negative mesh sizes");
    if (vertexArray.length() != static_cast<unsigned>(numVertices))
        return refuse(MStatus::kInvalidParameter, std::to_string(vertexArray.length()) + " points for " +
                                                      std::to_string(numVertices) + " vertices");
    if (polygonCounts.length() != static_cast<unsigned>(numPolygons))
        return refuse(MStatus::kInvalidParameter, std::to_string(polygonCounts.length()) + " counts for " +
                                                      std::to_string(numPolygons) + " polygons");
    std::vector<int> counts(polygonCounts.length()), ids(polygonConnects.length());
    for (unsigned i = 0; i < polygonCounts.length(); ++i) counts[i] = polygonCounts[i];
    for (unsigned i = 0; i < polygonConnects.length(); ++i) ids[i] = polygonConnects[i];
    // Every mesh has the default UV set, empty until UVs are assigned.
    std::vector<standin::detail::MeshUVSet> sets(1);
    sets[0].name = "map1";
    // Every face vertex starts unmapped (-1), and index 0 below makes this set current.
    sets[0].faceVertexIds.assign(ids.size(), -1);
    std::string error;
    // Counts, ids and UVs are validated here, before parentOrOwner is examined or written, so a
    // bad mesh leaves the data as it was.
    auto topology = MeshTopology::create(numVertices, std::move(counts), std::move(ids), std::move(sets), 0, &error);
    if (!topology) return refuse(MStatus::kInvalidParameter, error);

    MeshData* data = standin::detail::Access::objectAs<MeshData>(parentOrOwner);
    if (!data) {
        // A null owner, or one that is not data at all, is an unsupported way of creating; other
        // data types are bad parameters.
        if (parentOrOwner.isNull() || !parentOrOwner.hasFn(MFn::kData))
            return refuse(MStatus::kNotImplemented, "meshes are created only inside mesh data");
        return refuse(MStatus::kInvalidParameter, std::string("cannot create a mesh in ") + parentOrOwner.apiTypeStr());
    }
    std::vector<Vec3> points(vertexArray.length());
    for (unsigned i = 0; i < vertexArray.length(); ++i) {
        const MPoint& p = vertexArray[i];
        points[i] = Vec3{p.x, p.y, p.z};
    }
    // setGeometry installs the new topology and points, clears the colours and drops the old
    // triangle tree.
    data->setGeometry(std::move(topology), std::move(points));
    standin::detail::noteDataWrite(data);
    // The geometry object holds parentOrOwner, keeping the data alive as long as the returned
    // object lives.
    MObject geometry = standin::detail::makeMeshGeom(parentOrOwner);
    standin::detail::HostCallScope attach;  // part of create, not an attach of the caller's
    // The set ends attached to the new geometry, and ReturnStatus reports that attach.
    setStatus(ReturnStatus, setObject(geometry));
    return geometry;
}

// ---- MFnMesh: topology and points ----

int MFnMesh::numVertices(MStatus* ReturnStatus) const {
    // Like every query below, a detached set returns 0 with the not-attached status.
    const MeshData* m = standin::detail::meshOf(fImpl, ReturnStatus);
    return m ? m->numVertices() : 0;
}

int MFnMesh::numPolygons(MStatus* ReturnStatus) const {
    const MeshData* m = standin::detail::meshOf(fImpl, ReturnStatus);
    return m ? m->topology().numFaces() : 0;
}

int MFnMesh::numFaceVertices(MStatus* ReturnStatus) const {
    const MeshData* m = standin::detail::meshOf(fImpl, ReturnStatus);
    return m ? m->topology().numFaceVertices() : 0;
}

int MFnMesh::polygonVertexCount(int polygonId, MStatus* ReturnStatus) const {
    const MeshData* m = standin::detail::meshOf(fImpl, ReturnStatus);
    if (!m) return 0;
    // An out-of-range id sets the bad-index status and returns 0.
    if (polygonId < 0 || polygonId >= m->topology().numFaces()) {
        setStatus(ReturnStatus, standin::detail::badIndex("polygon", polygonId, m->topology().numFaces()));
        return 0;
    }
    return m->topology().faceCount(polygonId);
}

MStatus MFnMesh::getPolygonVertices(int polygonId, MIntArray& vertexList) const {
    MStatus s;
    const MeshData* m = standin::detail::meshOf(fImpl, &s);
    if (!m) return s;
    const MeshTopology& t = m->topology();
    if (polygonId < 0 || polygonId >= t.numFaces()) return standin::detail::badIndex("polygon", polygonId, t.numFaces());
    int n = t.faceCount(polygonId);
    const int* v = t.faceVertices(polygonId);
    // The list is resized to the face's size, so earlier contents are discarded.
    vertexList.setLength(static_cast<unsigned>(n));
    for (int k = 0; k < n; ++k) vertexList[static_cast<unsigned>(k)] = v[k];
    return s;
}

MStatus MFnMesh::getPoints(MPointArray& vertexArray, MSpace::Space space) const {
    MStatus s;
    // An injected failure returns before the array is touched.
    if (STANDIN_INJECT("MFnMesh::getPoints", &s)) return s;
    const MeshData* m = standin::detail::meshOf(fImpl, &s);
    if (!m) return s;
    const std::vector<Vec3>& pts = m->points();
    vertexArray.setLength(static_cast<unsigned>(pts.size()));
    bool world = standin::detail::worldSpace(space);
    for (size_t i = 0; i < pts.size(); ++i)
        vertexArray[static_cast<unsigned>(i)] = standin::detail::toMPoint(world ? fImpl->binding.toWorld(pts[i]) : pts[i]);
    return s;
}

MStatus MFnMesh::getPoint(int vertexId, MPoint& pos, MSpace::Space space) const {
    MStatus s;
    const MeshData* m = standin::detail::meshOf(fImpl, &s);
    if (!m) return s;
    if (vertexId < 0 || vertexId >= m->numVertices()) return standin::detail::badIndex("vertex", vertexId, m->numVertices());
    const Vec3& p = m->points()[vertexId];
    pos = standin::detail::toMPoint(standin::detail::worldSpace(space) ? fImpl->binding.toWorld(p) : p);
    return s;
}

MStatus MFnMesh::getTriangles(MIntArray& triangleCounts, MIntArray& triangleVertices) const {
    MStatus s;
    const MeshData* m = standin::detail::meshOf(fImpl, &s);
    if (!m) return s;
    const MeshTopology& t = m->topology();
    triangleCounts.setLength(static_cast<unsigned>(t.numFaces()));
    // Each n-gon gives n - 2 fan triangles, and allTriangleCorners lists them in the same face
    // order, so a quad then a triangle give counts {2, 1} and 9 vertex ids.
    for (int f = 0; f < t.numFaces(); ++f) triangleCounts[static_cast<unsigned>(f)] = t.faceCount(f) - 2;
    std::vector<int> corners = t.allTriangleCorners();
    triangleVertices.setLength(static_cast<unsigned>(corners.size()));
    for (size_t i = 0; i < corners.size(); ++i) triangleVertices[static_cast<unsigned>(i)] = corners[i];
    return s;
}

MStatus MFnMesh::getPolygonNormal(int polygonId, MVector& normal, MSpace::Space space) const {
    MStatus s;
    const MeshData* m = standin::detail::meshOf(fImpl, &s);
    if (!m) return s;
    if (polygonId < 0 || polygonId >= m->topology().numFaces())
        return standin::detail::badIndex("polygon", polygonId, m->topology().numFaces());
    Vec3 n = standin::detail::faceNormal(m->topology(), m->points(), polygonId);
    const standin::detail::MeshBinding& b = fImpl->binding;
    // Without a world matrix the object-space normal is returned as it is.
    if (standin::detail::worldSpace(space) && b.hasWorld) {
        // Normals transform by the inverse transpose.
        const double(*inv)[4] = b.worldInverse;
        // With row vectors, multiplying n by the inverse's transpose makes component r the dot of
        // row r of the inverse with n; only the upper 3x3 matters for a direction.
        Vec3 w{inv[0][0] * n.x + inv[0][1] * n.y + inv[0][2] * n.z, inv[1][0] * n.x + inv[1][1] * n.y + inv[1][2] * n.z,
               inv[2][0] * n.x + inv[2][1] * n.y + inv[2][2] * n.z};
        double len = std::sqrt(standin::detail::length2(w));
        // Renormalised because scaling changes the length; a zero result stays zero.
        n = len > 0.0 ? w * (1.0 / len) : Vec3{0.0, 0.0, 0.0};
    }
    normal = MVector(n.x, n.y, n.z);
    return s;
}

// ---- MFnMesh: vertex colours ----

MStatus MFnMesh::getVertexColors(MColorArray& colors, const MString* colorSet, const MColor* defaultUnsetColor) const {
    MStatus s;
    const MeshData* m = standin::detail::meshOf(fImpl, &s);
    if (!m) return s;
    // A null or empty name means the default; a non-empty one must be kColourSetName on a mesh
    // with at least one colour written, or the call fails without touching colors.
    if (colorSet && colorSet->length() > 0 && !(m->anyColourSet() && *colorSet == standin::detail::kColourSetName))
        return Access::status(MStatus::kInvalidParameter, std::string("no colour set named \"") + colorSet->asChar() + "\"");
    // Unwritten vertices get the caller's default, else (-1, -1, -1, -1), the same placeholder
    // MeshData stores.
    MColor unset = defaultUnsetColor ? *defaultUnsetColor : MColor(-1.0f, -1.0f, -1.0f, -1.0f);
    int n = m->numVertices();
    colors.setLength(static_cast<unsigned>(n));
    for (int v = 0; v < n; ++v) {
        if (m->hasColour(v)) {
            const standin::detail::VertexColour& c = m->colour(v);
            colors[static_cast<unsigned>(v)] = MColor(c.r, c.g, c.b, c.a);
        } else {
            colors[static_cast<unsigned>(v)] = unset;
        }
    }
    return s;
}

MStatus MFnMesh::setVertexColors(const MColorArray& colors, const MIntArray& vertexList, MDGModifier* modifier) {
    MStatus s;
    if (STANDIN_INJECT("MFnMesh::setVertexColors", &s)) return s;
    // Uses the binding as made at attach time, without the refresh that queries perform.
    MeshData* m = fImpl->binding.mesh;
    if (!m) return standin::detail::notAttached();
    // Node bindings and modifiers are refused before any argument is checked.
    if (fImpl->binding.onNode) return Access::status(MStatus::kNotImplemented, "vertex colours are set on mesh data only");
    if (modifier) return Access::status(MStatus::kNotImplemented, "vertex colours through a modifier");
    if (colors.length() != vertexList.length())
        return Access::status(MStatus::kInvalidParameter, std::to_string(colors.length()) + " colours for " +
                                                              std::to_string(vertexList.length()) + " vertices");
    // Every index is checked before the first write, so one bad index anywhere leaves all colours
    // as they were.
    for (unsigned i = 0; i < vertexList.length(); ++i)
        if (vertexList[i] < 0 || vertexList[i] >= m->numVertices())
            return standin::detail::badIndex("vertex", vertexList[i], m->numVertices());
    // A vertex listed twice ends with the colour of its last occurrence.
    for (unsigned i = 0; i < vertexList.length(); ++i) {
        const MColor& c = colors[i];
        m->setColour(vertexList[i], standin::detail::VertexColour{c.r, c.g, c.b, c.a});
    }
    // The write is reported only when something was written; an empty list is a successful no-op.
    if (vertexList.length() > 0) standin::detail::noteDataWrite(m);
    return s;
}

// ---- MFnMesh: UVs ----

MString MFnMesh::currentUVSetName(MStatus* ReturnStatus) const {
    const MeshData* m = standin::detail::meshOf(fImpl, ReturnStatus);
    if (!m) return MString();
    // A mesh from create always has map1 current, but a topology with currentUVSet -1 has none,
    // which is a failure here.
    const standin::detail::MeshUVSet* set = m->topology().uvSet(nullptr);
    if (!set) {
        setStatus(ReturnStatus, Access::status(MStatus::kFailure, "the mesh has no UV set"));
        return MString();
    }
    return MString(set->name.c_str());
}

MStatus MFnMesh::getUVSetNames(MStringArray& setNames) const {
    MStatus s;
    const MeshData* m = standin::detail::meshOf(fImpl, &s);
    if (!m) return s;
    const std::vector<standin::detail::MeshUVSet>& sets = m->topology().uvSets();
    setNames.setLength(static_cast<unsigned>(sets.size()));
    for (size_t i = 0; i < sets.size(); ++i) setNames[static_cast<unsigned>(i)] = MString(sets[i].name.c_str());
    return s;
}

int MFnMesh::numUVSets(MStatus* ReturnStatus) const {
    const MeshData* m = standin::detail::meshOf(fImpl, ReturnStatus);
    return m ? static_cast<int>(m->topology().uvSets().size()) : 0;
}

int MFnMesh::numUVs(MStatus* ReturnStatus) const {
    const MeshData* m = standin::detail::meshOf(fImpl, ReturnStatus);
    if (!m) return 0;
    const standin::detail::MeshUVSet* set = m->topology().uvSet(nullptr);
    // Without a current set the count is 0 and the status stays success.
    return set ? static_cast<int>(set->u.size()) : 0;
}

int MFnMesh::numUVs(const MString& uvSet, MStatus* ReturnStatus) const {
    const MeshData* m = standin::detail::meshOf(fImpl, ReturnStatus);
    if (!m) return 0;
    std::string name(uvSet.asChar());
    const standin::detail::MeshUVSet* set = m->topology().uvSet(&name);
    if (!set) {
        setStatus(ReturnStatus, Access::status(MStatus::kInvalidParameter, "no UV set named \"" + name + "\""));
        return 0;
    }
    return static_cast<int>(set->u.size());
}

MStatus MFnMesh::getUVAtPoint(MPoint& pt, float2& uvPoint, MSpace::Space space, const MString* uvSet,
                              int* closestPolygon) {
    MStatus s;
    const MeshData* m = standin::detail::meshOf(fImpl, &s);
    if (!m) return s;
    const MeshTopology& t = m->topology();
    std::string name = uvSet ? std::string(uvSet->asChar()) : std::string();
    // Without uvSet the current set is used; a missing named set fails at once, while a missing
    // current set fails only after the closest point is found.
    const standin::detail::MeshUVSet* set = t.uvSet(uvSet ? &name : nullptr);
    if (!set && uvSet) return Access::status(MStatus::kInvalidParameter, "no UV set named \"" + name + "\"");
    // A mesh with no triangles has nothing to search.
    if (t.numTriangles() == 0) return Access::status(MStatus::kFailure, "the mesh has no triangles");
    Vec3 q{pt.x, pt.y, pt.z};
    // The tree is in object space, so world queries are moved into it first; the UV found does not
    // depend on the space.
    if (standin::detail::worldSpace(space)) q = fImpl->binding.toObject(q);
    standin::detail::TriangleBvh::Nearest hit;
    // HUGE_VAL puts no limit on the search distance.
    if (!m->bvh()->nearest(q, HUGE_VAL, hit)) return Access::status(MStatus::kFailure, "no closest point");
    // The tree returns global triangle indices: triangleFace gives the face and subtracting
    // firstTriangle gives the local index, so global 3 in a face whose first triangle is 2 is
    // local 1.
    int face = t.adjacency().triangleFace[hit.triangle];
    int fv[3];
    t.triangleFaceVertices(face, hit.triangle - t.firstTriangle(face), fv);
    if (!set) return Access::status(MStatus::kFailure, "the mesh has no UV set");
    // UV ids are stored per face vertex, so a vertex shared by faces may have different UVs in
    // each.
    int ids[3] = {set->faceVertexIds[fv[0]], set->faceVertexIds[fv[1]], set->faceVertexIds[fv[2]]};
    // One corner without a UV makes the whole point unmapped.
    if (ids[0] < 0 || ids[1] < 0 || ids[2] < 0)
        return Access::status(MStatus::kFailure, "polygon " + std::to_string(face) + " has no UVs");
    const double w[3] = {hit.at.wa, hit.at.wb, hit.at.wc};
    double u = 0.0, v = 0.0;
    // The closest point's barycentric weights interpolate the corners' UVs.
    for (int k = 0; k < 3; ++k) {
        u += w[k] * set->u[ids[k]];
        v += w[k] * set->v[ids[k]];
    }
    uvPoint[0] = static_cast<float>(u);
    uvPoint[1] = static_cast<float>(v);
    if (closestPolygon) *closestPolygon = face;
    return s;
}

// The named set, or the current one for null; a missing named set is a bad parameter, a mesh
// without a current set a failure.
namespace {
// s is written only on failure, so a caller's success status otherwise stays as it was.
const standin::detail::MeshUVSet* uvSetOf(const MeshTopology& t, const MString* uvSet, MStatus& s) {
    std::string name = uvSet ? std::string(uvSet->asChar()) : std::string();
    const standin::detail::MeshUVSet* set = t.uvSet(uvSet ? &name : nullptr);
    if (!set)
        s = uvSet ? Access::status(MStatus::kInvalidParameter, "no UV set named \"" + name + "\"")
                  : Access::status(MStatus::kFailure, "the mesh has no UV set");
    return set;
}
}  // namespace

MStatus MFnMesh::getUVs(MFloatArray& uArray, MFloatArray& vArray, const MString* uvSet) const {
    MStatus s;
    const MeshData* m = standin::detail::meshOf(fImpl, &s);
    if (!m) return s;
    const standin::detail::MeshUVSet* set = uvSetOf(m->topology(), uvSet, s);
    if (!set) return s;
    uArray.setLength(static_cast<unsigned>(set->u.size()));
    vArray.setLength(static_cast<unsigned>(set->v.size()));
    for (size_t i = 0; i < set->u.size(); ++i) {
        uArray[static_cast<unsigned>(i)] = set->u[i];
        vArray[static_cast<unsigned>(i)] = set->v[i];
    }
    return s;
}

MStatus MFnMesh::getAssignedUVs(MIntArray& uvCounts, MIntArray& uvIds, const MString* uvSet) const {
    MStatus s;
    const MeshData* m = standin::detail::meshOf(fImpl, &s);
    if (!m) return s;
    const MeshTopology& t = m->topology();
    const standin::detail::MeshUVSet* set = uvSetOf(t, uvSet, s);
    if (!set) return s;
    uvCounts.setLength(static_cast<unsigned>(t.numFaces()));
    // uvIds is rebuilt from empty, and uvCounts holds one entry per face.
    uvIds.clear();
    for (int f = 0; f < t.numFaces(); ++f) {
        const int start = t.faceStart(f), n = t.faceCount(f);
        // A polygon counts as mapped only when every one of its corners has a UV.
        bool mapped = true;
        for (int k = 0; k < n; ++k) mapped = mapped && set->faceVertexIds[start + k] >= 0;
        // A face with any -1 corner counts 0 and adds no ids, so uvIds holds exactly the sum of
        // uvCounts; a quad with one unmapped corner reports 0.
        uvCounts[static_cast<unsigned>(f)] = mapped ? n : 0;
        if (mapped)
            for (int k = 0; k < n; ++k) uvIds.append(set->faceVertexIds[start + k]);
    }
    return s;
}

// ---- MFnMesh: ray intersection ----

bool MFnMesh::allIntersections(const MFloatPoint& raySource, const MFloatVector& rayDirection, const MIntArray* faceIds,
                               const MIntArray* triIds, bool idsSorted, MSpace::Space space, float maxParam,
                               bool testBothDirections, MMeshIsectAccelParams* accelParams, bool sortHits,
                               MFloatPointArray& hitPoints, MFloatArray* hitRayParams, MIntArray* hitFaces,
                               MIntArray* hitTriangles, MFloatArray* hitBary1s, MFloatArray* hitBary2s, float tolerance,
                               MStatus* ReturnStatus) {
    (void)idsSorted;
    (void)accelParams;
    const MeshData* m = standin::detail::meshOf(fImpl, ReturnStatus);
    if (!m) return false;
    const Vec3 source{raySource.x, raySource.y, raySource.z};
    const Vec3 direction{rayDirection.x, rayDirection.y, rayDirection.z};
    // A zero direction is refused because no hit parameter would have a meaning.
    if (direction.x == 0.0 && direction.y == 0.0 && direction.z == 0.0) {
        setStatus(ReturnStatus, Access::status(MStatus::kInvalidParameter, "zero ray direction"));
        return false;
    }
    const MeshTopology& t = m->topology();
    // Every face id is validated before any testing, so one bad id fails the whole call with no
    // output written.
    if (faceIds)
        for (unsigned i = 0; i < faceIds->length(); ++i)
            if ((*faceIds)[i] < 0 || (*faceIds)[i] >= t.numFaces()) {
                setStatus(ReturnStatus, standin::detail::badIndex("polygon", (*faceIds)[i], t.numFaces()));
                return false;
            }
    // World rays are taken into object space; the parameter t is the same in both.
    Vec3 o = source, d = direction;
    const standin::detail::MeshBinding& b = fImpl->binding;
    if (standin::detail::worldSpace(space) && b.hasWorld) {
        o = standin::detail::transformPoint(source, b.worldInverse);
        d = standin::detail::transformVector(direction, b.worldInverse);
    }
    const double tMax = maxParam;
    // Testing both directions widens the range to [-maxParam, maxParam]; otherwise hits behind the
    // source are dropped.
    const double tMin = testBothDirections ? -tMax : 0.0;
    // A positive tolerance widens the barycentric bounds and also merges a face's hits within that
    // distance in t; zero or negative gives exact bounds.
    const double slack = tolerance > 0.0f ? tolerance : 0.0;
    const std::vector<Vec3>& pts = m->points();
    const standin::detail::MeshAdjacency& adj = t.adjacency();

    // triIds are indices local to each face, so {1} allows only each face's second triangle;
    // negative entries are skipped, and the flags grow to the largest id listed.
    std::vector<bool> localAllowed;
    if (triIds) {
        for (unsigned i = 0; i < triIds->length(); ++i) {
            int k = (*triIds)[i];
            if (k < 0) continue;
            if (static_cast<size_t>(k) >= localAllowed.size()) localAllowed.resize(static_cast<size_t>(k) + 1, false);
            localAllowed[static_cast<size_t>(k)] = true;
        }
    }
    std::vector<standin::detail::RayHit> hits;
    // Moller-Trumbore with barycentric slack, so that rays through edges and corners hit; rays
    // parallel to a triangle's plane miss it.
    auto test = [&](int face, int local) {
        // With triIds given, a triangle passes only when its local index was listed.
        if (triIds && (static_cast<size_t>(local) >= localAllowed.size() || !localAllowed[static_cast<size_t>(local)])) return;
        int c[3];
        t.triangleCorners(face, local, c);
        const Vec3 &a = pts[c[0]], &p1 = pts[c[1]], &p2 = pts[c[2]];
        Vec3 e1 = p1 - a, e2 = p2 - a;
        Vec3 pv = standin::detail::cross(d, e2);
        double det = standin::detail::dot(e1, pv);
        double nlen = std::sqrt(standin::detail::length2(standin::detail::cross(e1, e2)));
        double dlen = std::sqrt(standin::detail::length2(d));
        // The parallel test is relative to the sizes of the triangle and the direction, so it does
        // not depend on scale; a degenerate triangle gives det 0 and is skipped, and the negated
        // comparison also rejects NaN.
        if (!(std::fabs(det) > 1e-12 * nlen * dlen)) return;
        double inv = 1.0 / det;
        Vec3 sv = o - a;
        double u = standin::detail::dot(sv, pv) * inv;
        // u and v are the weights of corners 1 and 2; the slack lets a ray through a shared edge
        // hit both neighbouring triangles.
        if (u < -slack || u > 1.0 + slack) return;
        Vec3 qv = standin::detail::cross(sv, e1);
        double v = standin::detail::dot(d, qv) * inv;
        if (v < -slack || u + v > 1.0 + slack) return;
        double tt = standin::detail::dot(e2, qv) * inv;
        if (tt < tMin || tt > tMax) return;
        // bary1 is corner 0's weight (1 - u - v) and bary2 is corner 1's (u).
        hits.push_back(standin::detail::RayHit{face, local, tt, 1.0 - u - v, u});
    };
    if (faceIds) {
        std::vector<int> faces(faceIds->length());
        for (unsigned i = 0; i < faceIds->length(); ++i) faces[i] = (*faceIds)[i];
        // Sorted and deduplicated, so a face listed twice is tested once.
        std::sort(faces.begin(), faces.end());
        faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
        for (int f : faces)
            for (int k = 0; k < t.faceCount(f) - 2; ++k) test(f, k);
    } else if (t.numTriangles() > 0 && tMax >= tMin) {
        m->bvh()->raycast(o, d, tMin, tMax, [&](int tri) {
            int f = adj.triangleFace[tri];
            test(f, tri - t.firstTriangle(f));
        });
    }
    // One hit per face per parameter: hits of a face within the tolerance in t (a quad's diagonal)
    // merge into the one of its lowest triangle.
    std::sort(hits.begin(), hits.end(), [](const standin::detail::RayHit& x, const standin::detail::RayHit& y) {
        // Ordered by face, then t, then triangle, so each face's hits form runs ordered by
        // parameter.
        return x.face != y.face ? x.face < y.face : (x.t != y.t ? x.t < y.t : x.triangle < y.triangle);
    });
    std::vector<standin::detail::RayHit> kept;
    for (size_t i = 0; i < hits.size();) {
        size_t j = i + 1;
        size_t best = i;
        // A run extends while hits stay within slack of its first hit; with zero slack only equal
        // parameters merge, so a ray through a quad's diagonal hits triangles 0 and 1 at one t and
        // keeps triangle 0.
        while (j < hits.size() && hits[j].face == hits[i].face && hits[j].t - hits[i].t <= slack) {
            if (hits[j].triangle < hits[best].triangle) best = j;
            ++j;
        }
        kept.push_back(hits[best]);
        i = j;
    }
    // The stable sort keeps face order among equal parameters.
    if (sortHits)
        std::stable_sort(kept.begin(), kept.end(),
                         [](const standin::detail::RayHit& x, const standin::detail::RayHit& y) { return x.t < y.t; });

    unsigned n = static_cast<unsigned>(kept.size());
    hitPoints.setLength(n);
    if (hitRayParams) hitRayParams->setLength(n);
    if (hitFaces) hitFaces->setLength(n);
    if (hitTriangles) hitTriangles->setLength(n);
    if (hitBary1s) hitBary1s->setLength(n);
    if (hitBary2s) hitBary2s->setLength(n);
    for (unsigned i = 0; i < n; ++i) {
        const standin::detail::RayHit& h = kept[i];
        // Points come from the caller's source and direction, so they are in the space the ray was
        // given in, t being the same in both spaces.
        Vec3 p = source + direction * h.t;
        hitPoints[i] = MFloatPoint(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
        if (hitRayParams) (*hitRayParams)[i] = static_cast<float>(h.t);
        if (hitFaces) (*hitFaces)[i] = h.face;
        if (hitTriangles) (*hitTriangles)[i] = h.triangle;
        if (hitBary1s) (*hitBary1s)[i] = static_cast<float>(h.bary1);
        if (hitBary2s) (*hitBary2s)[i] = static_cast<float>(h.bary2);
    }
    setStatus(ReturnStatus, MStatus());
    // The status is success even when nothing is hit; only the return value says whether any hit
    // was kept.
    return n > 0;
}

// ---- MFnMeshData ----

MFnMeshData::MFnMeshData() : fImpl(new standin::detail::MeshDataFnState) {}

MFnMeshData::MFnMeshData(const MObject& object, MStatus* ReturnStatus) : fImpl(new standin::detail::MeshDataFnState) {
    setStatus(ReturnStatus, setObject(object));
}

MFnMeshData::~MFnMeshData() { delete fImpl; }

MFn::Type MFnMeshData::type() const { return MFn::kMeshData; }

MStatus MFnMeshData::setObject(MObject& object) { return setObject(static_cast<const MObject&>(object)); }

MStatus MFnMeshData::setObject(const MObject& object) {
    // Anything but mesh data is refused, and the stored data object is cleared.
    if (!standin::detail::Access::objectAs<MeshData>(object)) {
        fImpl->data = MObject();
        return Access::status(MStatus::kInvalidParameter, std::string("not mesh data: ") + object.apiTypeStr());
    }
    fImpl->data = object;
    MFnBase::setObject(object);
    return MStatus();
}

MObject MFnMeshData::create(MStatus* ReturnStatus) {
    MStatus injected;
    if (STANDIN_INJECT("MFnMeshData::create", &injected)) {
        setStatus(ReturnStatus, injected);
        return MObject();
    }
    // The new data has the empty topology and no points; the set is attached to it, and
    // ReturnStatus reports that attach.
    MObject data = standin::detail::makeEmptyMeshData();
    setStatus(ReturnStatus, setObject(data));
    return data;
}
