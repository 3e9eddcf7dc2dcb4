#ifndef LAYERS_WEIGHTTRANSFERASSOCIATION_H
#define LAYERS_WEIGHTTRANSFERASSOCIATION_H
// Which source vertices, in which proportions, every vertex of a destination mesh takes its weights
// from, and which source influences feed every destination influence. Built between two meshes for a
// transfer, or between a mesh and itself across a mirror axis for mirroring; the weight containers
// apply it (InfluenceWeightsMap::transferWeights, SkinLayerWeightList::transferWeights).
//
// The vertex matching runs on the host thread pool: each section writes only its own destination
// records, closest-point queries run without a lock, every use of the one shared source polygon
// iterator runs under a spin lock, and the UV searches use an iterator of their section's own.

#include "layers/VertexRange.h"

#include <maya/MFnMesh.h>
#include <maya/MItMeshPolygon.h>
#include <maya/MMatrix.h>
#include <maya/MMeshIntersector.h>
#include <maya/MObject.h>
#include <maya/MPoint.h>
#include <maya/MPointArray.h>
#include <maya/MSpinLock.h>
#include <maya/MString.h>
#include <maya/MVector.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace MarrowkitGlobal {

// Mirror axes ("x", "y", "z"); AXIS_UNDEFINED: no mirror.
enum Axis { AXIS_X = 0, AXIS_Y = 1, AXIS_Z = 2, AXIS_UNDEFINED = 3 };

}  // namespace MarrowkitGlobal

// How destination vertices find their sources: "closestPoint" (the default), "uvSpace", "vertexId".
enum VertexTransferAssociationType {
    VERTEX_TRANSFER_CLOSEST_POINT = 0,
    VERTEX_TRANSFER_UV_SPACE = 1,
    VERTEX_TRANSFER_VERTEX_ID = 2
};

struct VertexWeight {
    VertexWeight(unsigned vertex, double weight) : vertex(vertex), weight(weight) {}

    unsigned vertex;
    double weight;
};

// The sources of one destination vertex.
struct VertexTransferInfo {
    VertexTransferInfo() : axisCoordinate(0.0) {}

    // A vertex on the mirror plane counts as negative.
    bool isPositiveSide() const { return axisCoordinate > 0.0; }

    std::vector<VertexWeight> sources;
    // Mirror associations only: the destination vertices whose sources include this vertex.
    std::vector<unsigned> dependents;
    // Mirror associations only: the vertex's coordinate along the mirror axis, before mirroring.
    double axisCoordinate;
};

class VertexTransferAssociations {
public:
    VertexTransferAssociations() : mirrorAxis(MarrowkitGlobal::AXIS_UNDEFINED) {}

    // Rebuilds every record: one per destination vertex, matched on the source (sourceMatrix and
    // destinationMatrix place both meshes in one space). A mirror matches each vertex with the point
    // mirrored across the axis. A vertex whose matching finds nothing (a source without faces) gets
    // no sources. Raises StatusException when the thread pool cannot run the matching.
    void initVertexTransferFrom(MObject& sourceMesh, MObject& destinationMesh, bool mirror,
                                const MMatrix& sourceMatrix, const MMatrix& destinationMatrix,
                                MarrowkitGlobal::Axis axis, VertexTransferAssociationType mode);

    bool isInitialized() const { return !records.empty(); }
    // The axis of the last set-up; AXIS_UNDEFINED when it was not a mirror.
    MarrowkitGlobal::Axis getMirrorAxis() const { return mirrorAxis; }
    unsigned getNumVertices() const { return static_cast<unsigned>(records.size()); }
    // Raises std::out_of_range for a vertex at or beyond the record count.
    const VertexTransferInfo& getVertexTransferInfo(unsigned vertex) const { return records.at(vertex); }

    // Indexed by destination vertex.
    std::vector<VertexTransferInfo> records;
    MarrowkitGlobal::Axis mirrorAxis;
};

// One destination influence and the source influences (logical indices) that feed it.
struct InfluenceTransferInfo {
    InfluenceTransferInfo() : logicalIndex(0) {}

    // The influence's bind-pose position.
    MVector pivot;
    unsigned logicalIndex;
    // Full DAG path.
    MString path;
    std::vector<unsigned> sourceInfluences;
};

// Owns its records, in the order they were added.
class InfluenceTransferInfoVec : public std::vector<InfluenceTransferInfo*> {
public:
    InfluenceTransferInfoVec() {}
    virtual ~InfluenceTransferInfoVec() { discardAll(); }
    InfluenceTransferInfoVec(const InfluenceTransferInfoVec&) = delete;
    InfluenceTransferInfoVec& operator=(const InfluenceTransferInfoVec&) = delete;

    // Frees every record and empties the list.
    void discardAll();
    // The first record with that logical index, or NULL.
    InfluenceTransferInfo* findByLogicalIndex(unsigned logicalIndex);
    const InfluenceTransferInfo* findByLogicalIndex(unsigned logicalIndex) const;
};

class WeightTransferAssociation {
public:
    // True when it has influence records and vertex records.
    bool isInitialized() const { return !influences.empty() && vertices.isInitialized(); }

    // Appends a record without source influences.
    void addInfluence(unsigned logicalIndex, const MVector& pivot, const MString& path);
    // Empties every record's sources, then appends each source (in ascending order) to the record of
    // its destination. Pairs whose destination has no record are ignored.
    void setInfluencesMap(std::map<unsigned, unsigned>& mapping);

    VertexTransferAssociations vertices;
    InfluenceTransferInfoVec influences;
};

// Geometry of the matching ------------------------------------------------------------------------------

// Twice the area of the triangle: the length of (b - a) x (c - a).
double triangleArea(const MVector& a, const MVector& b, const MVector& c);
// Area coordinates of p in the triangle (unsigned areas, so never negative; they sum to 1 only when p
// lies in the triangle). A triangle of no area gives a third to each corner.
void calcBaryCoords_area(MPoint a, MPoint b, MPoint c, const MPoint& p, double (&out)[3]);
// The first triangle of the iterator's polygon that contains p gives the record its three corners with
// their coordinates; false (sources emptied) when none does. Triangles of no area never contain p.
bool calcSourceVertices(VertexTransferInfo& record, MPoint p, MItMeshPolygon& polygon);
// Scans the polygons in order for the first one that has the UV; the iterator is left on it and point
// receives the position there.
bool seekFaceForGivenUI(MItMeshPolygon& polygons, float (&uv)[2], MPoint& point);

// The source polygons' UV boxes in a uniform grid over UV space, so that a UV is tried only against the
// polygons whose box holds it, in ascending polygon order: the first polygon that has the UV is the one
// the full scan of seekFaceForGivenUI finds. A polygon whose box spans more than a few cells (unitized
// or stacked UVs) is kept once in a list tried for every UV instead, so that the index stays linear in
// the polygons whatever the layout.
class UVPolygonIndex {
public:
    UVPolygonIndex() : columns(0), rows(0), uMin(0.0f), vMin(0.0f), cellWidth(1.0f), cellHeight(1.0f) {}

    // From the source's current UV set; an index of a mesh without UVs holds nothing.
    void build(MFnMesh& mesh);
    // The candidate polygons for the UV, each list ascending: those of the UV's cell, and the wide ones
    // (tried for every UV). Either count may be 0 (its pointer NULL then).
    void candidates(float u, float v, const unsigned*& cell, size_t& cellCount, const unsigned*& wide,
                    size_t& wideCount) const;
    // True when the polygon's UV box holds the UV (with a margin for rounding).
    bool boxHolds(unsigned polygon, float u, float v) const;
    // Polygon entries held by the cells and the wide list together.
    size_t entryCount() const { return cellPolygons.size() + widePolygons.size(); }

private:
    struct Box {
        float uMin, vMin, uMax, vMax;
    };
    std::vector<Box> boxes;
    // Cell c lists cellPolygons[cellStart[c] .. cellStart[c + 1]).
    std::vector<size_t> cellStart;
    std::vector<unsigned> cellPolygons;
    std::vector<unsigned> widePolygons;
    unsigned columns;
    unsigned rows;
    float uMin;
    float vMin;
    float cellWidth;
    float cellHeight;
};

// As seekFaceForGivenUI, trying only the index's candidates.
bool seekFaceForGivenUI(MItMeshPolygon& polygons, const UVPolygonIndex& index, float (&uv)[2], MPoint& point);

struct TaskData_UV {
    TaskData_UV() : found(false) {}

    float u;
    float v;
    // False when the host had no UV at the vertex: the vertex takes the closest point.
    bool found;
};

// What the matching sections share. The destination points and UVs are filled before the run and only
// read during it; the polygon iterator is used only under `lock`.
struct TaskData {
    TaskData(MObject& sourceMesh, MObject& destinationMesh);

    MPointArray destinationPoints;
    MFnMesh destinationMesh;
    MItMeshPolygon sourcePolygons;
    std::vector<VertexTransferInfo>* records;
    const MMatrix* destinationMatrix;
    bool mirror;
    MarrowkitGlobal::Axis mirrorAxis;
    VertexTransferAssociationType matchingMode;
    unsigned sourceVertexCount;
    MMeshIntersector intersector;
    // False when the intersector could not be built (a source without faces): nothing is found then.
    bool intersectorReady;
    MSpinLock lock;
    std::vector<TaskData_UV> destinationUVs;
    UVPolygonIndex uvIndex;
    // UV mode: one source polygon iterator per section, made on the calling thread, so that the UV
    // searches of the sections run side by side instead of one at a time under `lock`. A section takes
    // the next one (nextUVPolygons); past the last it uses sourcePolygons under the lock.
    std::vector<std::shared_ptr<MItMeshPolygon> > uvPolygons;
    std::atomic<unsigned> nextUVPolygons;
};

// Matches the destination vertices of one section.
void initVertexTransferTask(const VertexRange& range, TaskData& data);

#endif
