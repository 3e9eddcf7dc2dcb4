/*
 * Builds and queries the mesh representation. MeshTopology::create checks face counts, vertex ids
 * and UV sets, then freezes them into an immutable topology whose adjacency tables are built on
 * first request and reused after that. MeshData pairs a shared topology with its own points and
 * optional vertex colours. It keeps the triangle tree in a shared Cache that is replaced whenever
 * the points or geometry change, so copies with unchanged points use one tree. The object helpers
 * wrap MeshData and MeshGeom in MObjects and unwrap either one back to the data, which
 * bindMeshData stores in a MeshBinding whose matrices setWorld maintains.
 */
#include "mesh/data.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace standin {
namespace detail {

// Every check runs before any input is moved into the new topology, so a refusal returns null and
// writes only *error (when given); the half-built object is freed by its unique_ptr.
std::shared_ptr<const MeshTopology> MeshTopology::create(int numVertices, std::vector<int> counts,
                                                         std::vector<int> ids, std::vector<MeshUVSet> uvSets,
                                                         int currentUVSet, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::shared_ptr<const MeshTopology>();
    };
    if (numVertices < 0) return fail("negative vertex count");
    // Summed as size_t so that many large counts cannot overflow an int before the comparison with
    // ids.size().
    size_t total = 0;
    for (size_t f = 0; f < counts.size(); ++f) {
        if (counts[f] < 3)
            return fail("face " + std::to_string(f) + " has " + std::to_string(counts[f]) + " vertices");
        total += static_cast<size_t>(counts[f]);
    }
    if (total != ids.size())
        return fail("the face counts add up to " + std::to_string(total) + " but " +
                    std::to_string(ids.size()) + " vertex ids are given");
    // Repeats within a face are found with a stamp per vertex (O(total), whatever the face sizes).
    std::vector<int> stamp(static_cast<size_t>(numVertices), -1);
    std::unique_ptr<MeshTopology> t(new MeshTopology);
    t->starts_.resize(counts.size() + 1);
    size_t at = 0;
    for (size_t f = 0; f < counts.size(); ++f) {
        // starts_ holds each face's first face-vertex offset plus a final entry equal to the
        // total, so face f spans [starts_[f], starts_[f + 1]); counts {4, 3} give starts {0, 4,
        // 7}.
        t->starts_[f] = static_cast<int>(at);
        for (int k = 0; k < counts[f]; ++k, ++at) {
            int v = ids[at];
            if (v < 0 || v >= numVertices)
                return fail("face " + std::to_string(f) + " refers to vertex " + std::to_string(v) +
                            " of " + std::to_string(numVertices));
            // The stamp keeps the last face that used each vertex, and faces are visited in
            // increasing order, so a match can only come from the current face and no clearing
            // between faces is needed.
            if (stamp[v] == static_cast<int>(f))
                return fail("face " + std::to_string(f) + " uses vertex " + std::to_string(v) + " twice");
            stamp[v] = static_cast<int>(f);
        }
    }
    t->starts_[counts.size()] = static_cast<int>(at);
    for (const MeshUVSet& set : uvSets) {
        if (set.u.size() != set.v.size()) return fail("UV set \"" + set.name + "\" has unequal u and v lists");
        if (set.faceVertexIds.size() != total)
            return fail("UV set \"" + set.name + "\" has " + std::to_string(set.faceVertexIds.size()) +
                        " face-vertex ids for " + std::to_string(total) + " face vertices");
        // -1 is accepted and means the face vertex has no UV.
        for (int id : set.faceVertexIds)
            if (id < -1 || id >= static_cast<int>(set.u.size()))
                return fail("UV set \"" + set.name + "\" refers to UV " + std::to_string(id) + " of " +
                            std::to_string(set.u.size()));
    }
    if (currentUVSet < -1 || currentUVSet >= static_cast<int>(uvSets.size()))
        return fail("current UV set " + std::to_string(currentUVSet) + " of " + std::to_string(uvSets.size()));
    t->numVertices_ = numVertices;
    t->counts_ = std::move(counts);
    t->ids_ = std::move(ids);
    t->uvSets_ = std::move(uvSets);
    t->currentUVSet_ = currentUVSet;
    return std::shared_ptr<const MeshTopology>(t.release());
}

// The function-local static is initialised once even when first calls race, and create always
// succeeds for zero vertices, no faces and no UV sets, so the pointer returned is never null.
const std::shared_ptr<const MeshTopology>& MeshTopology::empty() {
    static const std::shared_ptr<const MeshTopology> e =
        create(0, std::vector<int>(), std::vector<int>(), std::vector<MeshUVSet>(), -1, nullptr);
    return e;
}

// Fan triangulation per face, matching triangleCorners: a quad (a, b, c, d) yields (a, b, c) then
// (a, c, d), so the output holds 3 * numTriangles ids in triangle order.
std::vector<int> MeshTopology::allTriangleCorners() const {
    std::vector<int> out;
    out.reserve(3 * static_cast<size_t>(numTriangles()));
    for (int f = 0; f < numFaces(); ++f) {
        const int* v = faceVertices(f);
        // k runs from 1 to n - 2, giving n - 2 triangles for an n-gon.
        for (int k = 1; k + 1 < counts_[f]; ++k) {
            out.push_back(v[0]);
            out.push_back(v[k]);
            out.push_back(v[k + 1]);
        }
    }
    return out;
}

const MeshUVSet* MeshTopology::uvSet(const std::string* name) const {
    // A null name selects the current set, which is absent when currentUVSet_ is -1; with a name,
    // the first set whose name matches wins.
    if (!name) return currentUVSet_ >= 0 ? &uvSets_[currentUVSet_] : nullptr;
    for (const MeshUVSet& s : uvSets_)
        if (s.name == *name) return &s;
    return nullptr;
}

const MeshAdjacency& MeshTopology::adjacency() const {
    // call_once makes concurrent first callers wait for one build; after it, calls only
    // dereference adjacency_, which is assigned at the end of the lambda and never changed again.
    std::call_once(adjacencyOnce_, [this]() {
        std::unique_ptr<MeshAdjacency> a(new MeshAdjacency);
        const int nv = numVertices_, nf = numFaces();
        // Faces around each vertex, ascending because faces are visited in order.
        a->vertexFaceStart.assign(static_cast<size_t>(nv) + 1, 0);
        // Counting sort: each face vertex adds one in slot v + 1, and the prefix sum turns these
        // counts into starts; degrees 2, 1, 3 give starts 0, 2, 3, 6.
        for (int v : ids_) ++a->vertexFaceStart[v + 1];
        for (int v = 0; v < nv; ++v) a->vertexFaceStart[v + 1] += a->vertexFaceStart[v];
        a->vertexFaces.resize(ids_.size());
        // fill holds the next free slot of each vertex; visiting faces in order leaves each
        // vertex's face list ascending, and a vertex used by no face gets an empty range.
        std::vector<int> fill(a->vertexFaceStart.begin(), a->vertexFaceStart.end() - 1);
        for (int f = 0; f < nf; ++f)
            for (int k = starts_[f]; k < starts_[f + 1]; ++k) a->vertexFaces[fill[ids_[k]]++] = f;

        // Connected vertices; a stamp per vertex keeps each neighbour once in O(degree).
        std::vector<int> stamp(static_cast<size_t>(nv), -1);
        a->neighbourStart.assign(static_cast<size_t>(nv) + 1, 0);
        a->neighbours.reserve(ids_.size() * 2);
        for (int v = 0; v < nv; ++v) {
            a->neighbourStart[v] = static_cast<int>(a->neighbours.size());
            for (int i = a->vertexFaceStart[v]; i < a->vertexFaceStart[v + 1]; ++i) {
                int f = a->vertexFaces[i];
                int n = counts_[f];
                const int* fv = faceVertices(f);
                int k = 0;
                while (fv[k] != v) ++k;
                // Only the two vertices next to v in the face ring count as neighbours, so a
                // quad's opposite corner is not one.
                int before = fv[(k + n - 1) % n], after = fv[(k + 1) % n];
                for (int u : {before, after}) {
                    // stamp[u] == v marks u as already listed for v; the initial -1 never equals a
                    // vertex index.
                    if (stamp[u] == v) continue;
                    stamp[u] = v;
                    a->neighbours.push_back(u);
                }
            }
        }
        a->neighbourStart[nv] = static_cast<int>(a->neighbours.size());

        std::unordered_map<std::uint64_t, int> edgeIds;
        edgeIds.reserve(ids_.size());
        a->faceVertexEdge.resize(ids_.size());
        for (int f = 0; f < nf; ++f) {
            int n = counts_[f];
            const int* fv = faceVertices(f);
            for (int k = 0; k < n; ++k) {
                int p = fv[k], q = fv[(k + 1) % n];
                // The key orders the pair, so p-q and q-p share one edge; both ids are
                // non-negative, so the low 32 bits hold max(p, q) exactly.
                std::uint64_t key = (static_cast<std::uint64_t>(std::min(p, q)) << 32) |
                                    static_cast<std::uint32_t>(std::max(p, q));
                // emplace keeps the first number when the pair was already seen; edges records the
                // pair in the orientation first met.
                auto ins = edgeIds.emplace(key, static_cast<int>(a->edges.size()));
                if (ins.second) a->edges.emplace_back(p, q);
                a->faceVertexEdge[starts_[f] + k] = ins.first->second;
            }
        }

        a->triangleFace.reserve(static_cast<size_t>(numTriangles()));
        for (int f = 0; f < nf; ++f)
            for (int k = 0; k < counts_[f] - 2; ++k) a->triangleFace.push_back(f);
        adjacency_ = std::move(a);
    });
    return *adjacency_;
}

// The default data has the shared empty topology and no points, so its vertex count and point
// count agree at zero.
MeshData::MeshData() : topology_(MeshTopology::empty()), cache_(std::make_shared<Cache>()) {}

MeshData::MeshData(std::shared_ptr<const MeshTopology> topology, std::vector<Vec3> points)
    : topology_(std::move(topology)), points_(std::move(points)), cache_(std::make_shared<Cache>()) {}

// A fresh Cache drops this object's link to the old triangle tree; copies holding the old cache
// keep it.
void MeshData::setGeometry(std::shared_ptr<const MeshTopology> topology, std::vector<Vec3> points) {
    topology_ = std::move(topology);
    points_ = std::move(points);
    colours_.clear();
    colourSet_.clear();
    cache_ = std::make_shared<Cache>();
}

// On a size mismatch nothing changes, the cache included; on success a fresh Cache makes the tree
// be rebuilt for the new points.
bool MeshData::setPoints(std::vector<Vec3> points) {
    if (points.size() != points_.size()) return false;
    points_ = std::move(points);
    cache_ = std::make_shared<Cache>();
    return true;
}

// The first write allocates both arrays at the current point count, filling colours with -1 and
// flags with 0; vertex is not range-checked here, so callers must pass one in [0,
// points().size()).
void MeshData::setColour(int vertex, const VertexColour& c) {
    if (colourSet_.empty()) {
        colours_.assign(points_.size(), VertexColour{-1.0f, -1.0f, -1.0f, -1.0f});
        colourSet_.assign(points_.size(), 0);
    }
    colours_[vertex] = c;
    colourSet_[vertex] = 1;
}

std::shared_ptr<const TriangleBvh> MeshData::bvh() const {
    // Keep the cache alive for the call even if another copy's write replaces ours afterwards.
    std::shared_ptr<Cache> cache = cache_;
    // The tree is built from the points and the fan corners, so its triangle numbers are the
    // topology's global triangle indices.
    std::call_once(cache->once, [&]() {
        cache->bvh = std::make_shared<const TriangleBvh>(points_, topology_->allTriangleCorners());
    });
    return cache->bvh;
}

MeshData* MeshData::copyData() const {
    MeshData* c = new MeshData(topology_, points_);
    c->colours_ = colours_;
    c->colourSet_ = colourSet_;
    c->cache_ = cache_;  // same points: the tree (built or not) serves both
    return c;
}

Data* MeshData::copyValue() const { return copyData(); }

MObject MeshData::copy() const { return Access::makeObject(copyData()); }

MeshData* meshDataOf(const MObject& object) {
    Object* o = Access::object(object);
    if (!o) return nullptr;
    // A geometry object resolves to the data it keeps alive; if that object is not mesh data, the
    // result is null.
    if (MeshData* d = dynamic_cast<MeshData*>(o)) return d;
    if (MeshGeom* g = dynamic_cast<MeshGeom*>(o)) return dynamic_cast<MeshData*>(Access::object(g->dataObject()));
    return nullptr;
}

MObject meshDataObjectOf(const MObject& object) {
    Object* o = Access::object(object);
    // dynamic_cast of a null pointer gives null, so non-objects fall through to the empty MObject.
    if (dynamic_cast<MeshData*>(o)) return object;
    if (MeshGeom* g = dynamic_cast<MeshGeom*>(o)) return g->dataObject();
    return MObject();
}

MObject makeMeshData(std::shared_ptr<const MeshTopology> topology, std::vector<Vec3> points) {
    return Access::makeObject(new MeshData(std::move(topology), std::move(points)));
}

MObject makeEmptyMeshData() { return Access::makeObject(new MeshData()); }

MObject makeMeshGeom(const MObject& meshData) { return Access::makeObject(new MeshGeom(meshData)); }

// Both matrices start as identity, matching hasWorld false.
MeshBinding::MeshBinding() {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) world[r][c] = worldInverse[r][c] = r == c ? 1.0 : 0.0;
}

bool MeshBinding::setWorld(const double m[4][4]) {
    double inv[4][4];
    // A singular matrix is refused before anything is written, so the binding keeps its previous
    // matrices.
    if (!invertAffine(m, inv)) return false;
    bool identity = true;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            world[r][c] = m[r][c];
            worldInverse[r][c] = inv[r][c];
            // Any entry that differs from identity, even by rounding, sets hasWorld, so only an
            // exact identity skips the transforms in toWorld and toObject.
            if (m[r][c] != (r == c ? 1.0 : 0.0)) identity = false;
        }
    hasWorld = !identity;
    return true;
}

MStatus bindMeshData(const MObject& target, MeshBinding& out) {
    // Cleared first, so a failure leaves an empty binding with no stale data or node.
    out.clear();
    MObject data = meshDataObjectOf(target);
    if (data.isNull())
        return Access::status(MStatus::kInvalidParameter,
                              std::string("no mesh data in an object of type ") + target.apiTypeStr());
    out.data = data;
    // onNode stays false and the matrices stay identity, so data bindings treat world space as
    // object space.
    out.mesh = meshDataOf(data);
    return MStatus();
}

Vec3 faceNormal(const MeshTopology& topology, const std::vector<Vec3>& points, int face) {
    const int* v = topology.faceVertices(face);
    int n = topology.faceCount(face);
    Vec3 sum{0.0, 0.0, 0.0};
    // Newell's method: the sum over the edges is twice the area-weighted normal and tolerates
    // non-planar faces; the triangle (0,0,0), (1,0,0), (0,1,0) sums to (0, 0, 1), so
    // counter-clockwise faces point along +z.
    for (int k = 0; k < n; ++k) {
        const Vec3& a = points[v[k]];
        const Vec3& b = points[v[(k + 1) % n]];
        sum.x += (a.y - b.y) * (a.z + b.z);
        sum.y += (a.z - b.z) * (a.x + b.x);
        sum.z += (a.x - b.x) * (a.y + b.y);
    }
    double len = std::sqrt(length2(sum));
    // A zero sum (collinear or repeated points) gives the zero vector instead of dividing by zero.
    return len > 0.0 ? sum * (1.0 / len) : Vec3{0.0, 0.0, 0.0};
}

}  // namespace detail
}  // namespace standin
