#ifndef STANDIN_MESH_DATA_H
#define STANDIN_MESH_DATA_H
// Mesh data: an immutable topology shared by copies, per-copy points and vertex colours, and the
// lazily built adjacency and triangle tree. This is what the mesh node, the skinCluster, scene files
// and the function sets exchange.
//
// Threads: everything const here may be called from many threads at once (the lazy parts are built
// under std::call_once). Writers (setGeometry, setPoints, setColour) are main-thread calls on data
// that no other thread is reading.

#include "graph/graph.h"
#include "mesh/bvh.h"
#include "support/object.h"

#include <maya/MObject.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace standin {
namespace detail {

struct MeshUVSet {
    std::string name;
    std::vector<float> u, v;
    std::vector<int> faceVertexIds;  // one per face vertex; -1: none
};

struct MeshAdjacency {
    // Faces around each vertex, ascending: vertexFaces[vertexFaceStart[v] .. vertexFaceStart[v + 1]).
    std::vector<int> vertexFaceStart, vertexFaces;
    // Connected vertices: for each face around v, ascending, the vertex before then after v, each once.
    std::vector<int> neighbourStart, neighbours;
    // Unique vertex pairs of consecutive face vertices, numbered by first encounter.
    std::vector<std::pair<int, int>> edges;
    // Edge of each face vertex and the one after it in its face.
    std::vector<int> faceVertexEdge;
    // Face of each triangle.
    std::vector<int> triangleFace;
};

class MeshTopology {
public:
    // Checks and builds: counts >= 3, ids in [0, numVertices) and distinct within a face, one id per
    // face vertex; each UV set one id per face vertex in [-1, its UV count), u and v of equal length;
    // currentUVSet -1 (none) or a set. On a breach returns null and says why in *error.
    static std::shared_ptr<const MeshTopology> create(int numVertices, std::vector<int> counts,
                                                      std::vector<int> ids, std::vector<MeshUVSet> uvSets,
                                                      int currentUVSet, std::string* error);
    static const std::shared_ptr<const MeshTopology>& empty();

    int numVertices() const { return numVertices_; }
    int numFaces() const { return static_cast<int>(counts_.size()); }
    int numFaceVertices() const { return static_cast<int>(ids_.size()); }
    int numTriangles() const { return numFaceVertices() - 2 * numFaces(); }
    const std::vector<int>& counts() const { return counts_; }
    const std::vector<int>& ids() const { return ids_; }
    int faceStart(int f) const { return starts_[f]; }
    int faceCount(int f) const { return counts_[f]; }
    const int* faceVertices(int f) const { return &ids_[starts_[f]]; }
    // Fan triangulation: face (v0..vn-1) has triangles (v0, vk, vk+1), local index k - 1.
    int firstTriangle(int f) const { return starts_[f] - 2 * f; }
    void triangleCorners(int f, int local, int out[3]) const {
        const int* v = faceVertices(f);
        out[0] = v[0];
        out[1] = v[local + 1];
        out[2] = v[local + 2];
    }
    // Face-vertex offsets of the triangle's corners (to look up per-face-vertex data such as UV ids).
    void triangleFaceVertices(int f, int local, int out[3]) const {
        out[0] = starts_[f];
        out[1] = starts_[f] + local + 1;
        out[2] = starts_[f] + local + 2;
    }
    // All triangles' corner ids, 3 per triangle, in triangle order.
    std::vector<int> allTriangleCorners() const;

    const std::vector<MeshUVSet>& uvSets() const { return uvSets_; }
    int currentUVSet() const { return currentUVSet_; }
    // The named set, or the current one for null; null when absent.
    const MeshUVSet* uvSet(const std::string* name) const;

    const MeshAdjacency& adjacency() const;

private:
    MeshTopology() : numVertices_(0), currentUVSet_(-1) {}
    int numVertices_;
    std::vector<int> counts_, ids_, starts_;
    std::vector<MeshUVSet> uvSets_;
    int currentUVSet_;
    mutable std::once_flag adjacencyOnce_;
    mutable std::unique_ptr<MeshAdjacency> adjacency_;
};

struct VertexColour {
    float r, g, b, a;
};

// Mesh data (MFn::kMeshData). Copies share the topology and copy points and colours.
class MeshData final : public Data {
public:
    MeshData();
    MeshData(std::shared_ptr<const MeshTopology> topology, std::vector<Vec3> points);

    MFn::Type apiType() const override { return MFn::kMeshData; }
    bool hasFn(MFn::Type type) const override {
        return type == MFn::kMeshData || type == MFn::kData || type == MFn::kMesh;
    }
    const char* apiTypeStr() const override { return "kMeshData"; }
    MFnData::Type dataType() const override { return MFnData::kMesh; }
    Data* copyValue() const override;

    const MeshTopology& topology() const { return *topology_; }
    const std::shared_ptr<const MeshTopology>& sharedTopology() const { return topology_; }
    int numVertices() const { return topology_->numVertices(); }
    const std::vector<Vec3>& points() const { return points_; }

    // Replaces everything (colours become unset). points.size() must be the topology's vertex count.
    void setGeometry(std::shared_ptr<const MeshTopology> topology, std::vector<Vec3> points);
    // Same vertex count required; false (nothing changed) otherwise.
    bool setPoints(std::vector<Vec3> points);

    // Vertex colours: none is set until written.
    bool hasColour(int vertex) const { return !colourSet_.empty() && colourSet_[vertex] != 0; }
    const VertexColour& colour(int vertex) const { return colours_[vertex]; }
    bool anyColourSet() const { return !colourSet_.empty(); }
    void setColour(int vertex, const VertexColour& c);

    // The object-space triangle tree of the current points, built on first use and shared with
    // copies until their points change.
    std::shared_ptr<const TriangleBvh> bvh() const;

    // New mesh data: same topology, copied points and colours.
    MObject copy() const;
    MeshData* copyData() const;

private:
    struct Cache {
        std::once_flag once;
        std::shared_ptr<const TriangleBvh> bvh;
    };
    std::shared_ptr<const MeshTopology> topology_;
    std::vector<Vec3> points_;
    std::vector<VertexColour> colours_;
    std::vector<char> colourSet_;
    std::shared_ptr<Cache> cache_;
};

// What MFnMesh::create returns (MFn::kMeshGeom): keeps its mesh data alive.
class MeshGeom final : public Object {
public:
    explicit MeshGeom(const MObject& data) : data_(data) {}
    MFn::Type apiType() const override { return MFn::kMeshGeom; }
    bool hasFn(MFn::Type type) const override { return type == MFn::kMeshGeom || type == MFn::kMesh; }
    const char* apiTypeStr() const override { return "kMeshGeom"; }
    const MObject& dataObject() const { return data_; }

private:
    MObject data_;
};

// The mesh data behind a mesh data or mesh geometry object; null for anything else.
MeshData* meshDataOf(const MObject& object);
// The data object itself for a geometry object, the object for mesh data, else null.
MObject meshDataObjectOf(const MObject& object);

MObject makeMeshData(std::shared_ptr<const MeshTopology> topology, std::vector<Vec3> points);
MObject makeEmptyMeshData();
MObject makeMeshGeom(const MObject& meshData);

// What a mesh function set, iterator or intersector reads: the mesh data it took when it was made
// (kept alive), and the object-to-world matrix (identity on data).
struct MeshBinding {
    MObject data;
    MeshData* mesh = nullptr;
    bool onNode = false;
    MObject node;  // the mesh node when onNode
    bool hasWorld = false;  // false: world space is object space
    double world[4][4];
    double worldInverse[4][4];

    MeshBinding();
    void clear() { *this = MeshBinding(); }
    // Sets the world matrix (row-major, row vectors); a singular one is refused.
    bool setWorld(const double m[4][4]);
    Vec3 toWorld(const Vec3& p) const { return hasWorld ? transformPoint(p, world) : p; }
    Vec3 toObject(const Vec3& p) const { return hasWorld ? transformPoint(p, worldInverse) : p; }
};

// Binds mesh data, a geometry object, or a mesh node (its outMesh, pulled, and its world matrix);
// a path binds its mesh shape, or a transform's first non-intermediate one. Anything else, or a
// mesh node without data, fails with kInvalidParameter and clears out. Node bindings are main-thread
// calls.
MStatus bindMesh(const MObject& target, MeshBinding& out);
MStatus bindMesh(const MDagPath& path, MeshBinding& out);
MStatus bindMeshData(const MObject& target, MeshBinding& out);
// On the main thread, a node binding takes the node's current outMesh and matrix again; on pool
// threads (and for data) it keeps what it has.
void refreshBinding(MeshBinding& binding);

// The mesh node type's attributes.
const unsigned kMeshTypeId = 0x7F000010;
const MObject& meshInMeshAttribute();
const MObject& meshOutMeshAttribute();
const MObject& meshGeometryAttribute();
bool isMeshNode(const Node* node);
// The shape a path names: itself, or a transform's first non-intermediate mesh shape; else null.
Node* meshShapeOfPath(const MDagPath& path);

// Unit Newell normal of a face from the given points (zero for a degenerate face).
Vec3 faceNormal(const MeshTopology& topology, const std::vector<Vec3>& points, int face);

}  // namespace detail
}  // namespace standin

#endif
