/*
 * Builds, for each destination mesh vertex, a record of source vertices with weights for weight
 * transfer: by vertex id, by UV position on the source, or by the closest point on the source,
 * optionally mirrored across one axis. initVertexTransferFrom reads the destination's points and
 * UVs once, builds a UV grid over the source polygons, then runs initVertexTransferTask over
 * vertex sections in parallel. The sections share TaskData: its source polygon iterator is moved
 * only under a spin lock, while a UV search may use a section's own iterator. A failed id or UV
 * match falls back to a closest-point query, batched so that the lock changes hands less often.
 * When mirroring, every record also lists the records that take it as a source.
 */
#include "layers/WeightTransferAssociation.h"

#include "layers/ParallelVertexRange.h"
#include "layers/defs.h"

#include <maya/MFloatArray.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MPlug.h>
#include <maya/MIntArray.h>
#include <maya/MStatus.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Holds the lock for a scope, so that an exception inside cannot leave the other sections spinning.
class SpinLockScope {
public:
    explicit SpinLockScope(MSpinLock& lock) : lock(lock) { lock.lock(); }
    ~SpinLockScope() { lock.unlock(); }

private:
    // Declared private and left undefined, so a scope cannot be copied and unlock the same lock
    // twice.
    SpinLockScope(const SpinLockScope&);
    SpinLockScope& operator=(const SpinLockScope&);
    MSpinLock& lock;
};

// Replaces the record's sources with the three triangle corners and their area coordinates, in
// corner order.
void setSources(VertexTransferInfo& record, const int (&vertices)[3], const double (&weights)[3]) {
    record.sources.clear();
    record.sources.reserve(3);
    for (unsigned k = 0; k < 3; k++) {
        record.sources.push_back(VertexWeight(static_cast<unsigned>(vertices[k]), weights[k]));
    }
}

// With 100 source vertices, corners {5, 99, 100} fail on 100; a negative index fails as well.
bool validCorners(const int (&vertices)[3], unsigned vertexCount) {
    for (unsigned k = 0; k < 3; k++) {
        if (vertices[k] < 0 || static_cast<unsigned>(vertices[k]) >= vertexCount) {
            return false;
        }
    }
    return true;
}

// Closest-point matches of up to BATCH vertices of a section: the queries run without the lock, then
// one hold of the lock reads every hit's triangle from the shared iterator, so that the sections hand
// the lock over once per batch instead of once per vertex.
class ClosestPointBatch {
public:
    // The fixed size of `entries`: the lock is taken once per 64 hits at most.
    static const unsigned BATCH = 64;

    explicit ClosestPointBatch(TaskData& data) : data(data), count(0) {}

    // Queries the closest point to p; a failed query leaves the record without sources (its vertex
    // receives nothing).
    void add(VertexTransferInfo& record, MPoint& p) {
        // When the intersector could not be created, every fallback record stays without sources.
        if (!data.intersectorReady) {
            return;
        }
        Entry& entry = entries[count];
        // The slot is written in place but `count` grows only on success, so a failed query's slot
        // is reused by the next vertex.
        if (!data.intersector.getClosestPoint(p, entry.hit, DBL_MAX)) {
            return;
        }
        entry.record = &record;
        // A full batch is flushed at once, so `entries` never overflows.
        if (++count == BATCH) {
            finish();
        }
    }

    // Reads the triangles of the queued hits and gives their records the corners with area coordinates.
    void finish() {
        // An empty batch does not take the lock.
        if (count == 0) {
            return;
        }
        {
            // setIndex and getTriangle move the shared iterator's state, so every read of the
            // batch happens under one hold of the lock.
            SpinLockScope scope(data.lock);
            for (unsigned k = 0; k < count; k++) {
                Entry& entry = entries[k];
                int previous = 0;
                // A hit counts as read only when its face and triangle are found and both arrays
                // hold exactly three entries; the corners are copied out because the scratch
                // arrays are refilled for the next entry.
                entry.read = data.sourcePolygons.setIndex(entry.hit.faceIndex(), previous) &&
                             data.sourcePolygons.getTriangle(entry.hit.triangleIndex(), corners, vertices,
                                                             MSpace::kObject) &&
                             corners.length() == 3 && vertices.length() == 3;
                if (entry.read) {
                    for (unsigned c = 0; c < 3; c++) {
                        entry.corners[c] = corners[c];
                        entry.vertices[c] = vertices[c];
                    }
                }
            }
        }
        // Outside the lock: area coordinates need only the copied corners.
        for (unsigned k = 0; k < count; k++) {
            Entry& entry = entries[k];
            // An unread hit, or a corner outside the source's vertex count, leaves its record
            // without sources.
            if (!entry.read || !validCorners(entry.vertices, data.sourceVertexCount)) {
                continue;
            }
            double weights[3];
            calcBaryCoords_area(entry.corners[0], entry.corners[1], entry.corners[2], MPoint(entry.hit.getPoint()),
                                weights);
            setSources(*entry.record, entry.vertices, weights);
        }
        // Resets the batch for refilling; the last partial batch of a section is written only when
        // the section calls finish() at its end.
        count = 0;
    }

private:
    // One queued hit: the record to fill, the closest point found, and its triangle once read.
    struct Entry {
        VertexTransferInfo* record;
        MPointOnMesh hit;
        bool read;
        MPoint corners[3];
        int vertices[3];
    };

    TaskData& data;
    Entry entries[BATCH];
    unsigned count;
    // Scratch arrays reused by every entry and every batch, to avoid allocating per hit.
    MPointArray corners;
    MIntArray vertices;
};

// The mesh data a mesh node holds (its "outMesh"); anything else as it is.
MObject meshGeometry(MObject& mesh) {
    // An object that is not a DAG node is returned unchanged.
    if (!mesh.hasFn(MFn::kDagNode)) {
        return mesh;
    }
    MStatus status;
    const MPlug plug = MFnDependencyNode(mesh).findPlug("outMesh", &status);
    // A node without an outMesh plug, or a failed read, or data that is not mesh data, gives back
    // the object that was passed in.
    if (!status) {
        return mesh;
    }
    MObject data = plug.asMObject(MDGContext::fsNormal, &status);
    return status && data.hasFn(MFn::kMeshData) ? data : mesh;
}

}  // namespace

// Association records ----------------------------------------------------------------------------------

void InfluenceTransferInfoVec::discardAll() {
    // The vector owns its records: each is deleted before the pointers are cleared.
    for (iterator i = begin(); i != end(); ++i) {
        delete *i;
    }
    clear();
}

// Linear search; returns the first record with that logical index, NULL when there is none.
InfluenceTransferInfo* InfluenceTransferInfoVec::findByLogicalIndex(unsigned logicalIndex) {
    for (iterator i = begin(); i != end(); ++i) {
        if ((*i)->logicalIndex == logicalIndex) {
            return *i;
        }
    }
    return NULL;
}

const InfluenceTransferInfo* InfluenceTransferInfoVec::findByLogicalIndex(unsigned logicalIndex) const {
    // Reuses the mutable search, which changes nothing.
    return const_cast<InfluenceTransferInfoVec*>(this)->findByLogicalIndex(logicalIndex);
}

void WeightTransferAssociation::addInfluence(unsigned logicalIndex, const MVector& pivot, const MString& path) {
    InfluenceTransferInfo* record = new InfluenceTransferInfo();
    record->logicalIndex = logicalIndex;
    record->pivot = pivot;
    record->path = path;
    // push_back may throw; the record is deleted before the exception goes on, so nothing leaks.
    try {
        influences.push_back(record);
    } catch (...) {
        delete record;
        throw;
    }
}

// Every source list is cleared first, so a second call replaces the mapping rather than adding to
// it.
void WeightTransferAssociation::setInfluencesMap(std::map<unsigned, unsigned>& mapping) {
    for (InfluenceTransferInfoVec::iterator i = influences.begin(); i != influences.end(); ++i) {
        (*i)->sourceInfluences.clear();
    }
    // Each pair maps a source logical index to a destination one; pairs whose destination has no
    // record are skipped, and several sources may land on one destination, in ascending source
    // order since std::map iterates in key order.
    for (std::map<unsigned, unsigned>::const_iterator pair = mapping.begin(); pair != mapping.end(); ++pair) {
        InfluenceTransferInfo* destination = influences.findByLogicalIndex(pair->second);
        if (destination != NULL) {
            destination->sourceInfluences.push_back(pair->first);
        }
    }
}

// Geometry -----------------------------------------------------------------------------------------------

double triangleArea(const MVector& a, const MVector& b, const MVector& c) { return ((b - a) ^ (c - a)).length(); }

// Each weight is the area of the sub-triangle opposite its corner over the whole area; the cross
// product gives twice the area, and the factor cancels. For a=(0,0), b=(2,0), c=(0,2),
// p=(0.5,0.5): total 4, out = {2/4, 1/4, 1/4}. Areas are unsigned, so a point outside the triangle
// gives weights whose sum exceeds 1.
void calcBaryCoords_area(MPoint a, MPoint b, MPoint c, const MPoint& p, double (&out)[3]) {
    const MVector va(a);
    const MVector vb(b);
    const MVector vc(c);
    const MVector vp(p);
    const double total = triangleArea(va, vb, vc);
    if (isCloseToZero(total)) {
        // Equal thirds sum to exactly 1, so a vertex matched to a collapsed triangle keeps all its weight.
        out[0] = out[1] = out[2] = 1.0 / 3.0;
        return;
    }
    out[0] = triangleArea(vp, vb, vc) / total;
    out[1] = triangleArea(vp, vc, va) / total;
    out[2] = triangleArea(vp, va, vb) / total;
}

// Works on the polygon the iterator currently points at: its triangles are tried in order, and the
// first whose area coordinates sum to 1 (which only a point inside or on it gives) sets the
// sources. Returns false with empty sources when no triangle holds p.
bool calcSourceVertices(VertexTransferInfo& record, MPoint p, MItMeshPolygon& polygon) {
    MPointArray corners;
    MIntArray vertices;
    record.sources.clear();
    // A failed triangulation, or corners and vertex ids of different lengths, match nothing.
    if (!polygon.getTriangles(corners, vertices, MSpace::kObject) || corners.length() != vertices.length()) {
        return false;
    }
    // Triangles come as consecutive triples of corners; `first + 2 < length` stops before an
    // incomplete triple.
    for (unsigned first = 0; first + 2 < corners.length(); first += 3) {
        // A collapsed triangle holds no point; its equal thirds must not pass for containment.
        if (isCloseToZero(triangleArea(corners[first], corners[first + 1], corners[first + 2]))) {
            continue;
        }
        double weights[3];
        calcBaryCoords_area(corners[first], corners[first + 1], corners[first + 2], p, weights);
        if (isCloseTo(weights[0] + weights[1] + weights[2], 1.0)) {
            const int corners[3] = {vertices[first], vertices[first + 1], vertices[first + 2]};
            setSources(record, corners, weights);
            return true;
        }
    }
    return false;
}

// Tries every polygon from the start, in order; the first whose getPointAtUV succeeds wins, and
// the iterator stays on that polygon with `point` set to the position on it.
bool seekFaceForGivenUI(MItMeshPolygon& polygons, float (&uv)[2], MPoint& point) {
    polygons.reset();
    for (; !polygons.isDone(); polygons.next()) {
        if (polygons.getPointAtUV(point, uv, MSpace::kObject, NULL, 0.0f)) {
            return true;
        }
    }
    return false;
}

// Tries only the polygons of the UV's grid cell plus the wide list, rejects those whose UV box
// misses the point before the host's exact test, and leaves the iterator on the polygon it
// matched, which calcSourceVertices then triangulates.
bool seekFaceForGivenUI(MItMeshPolygon& polygons, const UVPolygonIndex& index, float (&uv)[2], MPoint& point) {
    const unsigned* cell = NULL;
    const unsigned* wide = NULL;
    size_t cellCount = 0;
    size_t wideCount = 0;
    index.candidates(uv[0], uv[1], cell, cellCount, wide, wideCount);
    // Both lists ascend: merged, the polygons are tried in the full scan's order.
    size_t i = 0;
    size_t j = 0;
    while (i < cellCount || j < wideCount) {
        unsigned polygon;
        // Takes the smaller head of the two lists: cell {2, 7} and wide {5} are tried as 2, 5, 7.
        // build() puts a polygon in one list or the other, never both.
        if (j == wideCount || (i < cellCount && cell[i] < wide[j])) {
            polygon = cell[i++];
        } else {
            polygon = wide[j++];
        }
        if (!index.boxHolds(polygon, uv[0], uv[1])) {
            continue;
        }
        int previous = 0;
        // A polygon the iterator cannot move to is skipped.
        if (!polygons.setIndex(static_cast<int>(polygon), previous)) {
            continue;
        }
        if (polygons.getPointAtUV(point, uv, MSpace::kObject, NULL, 0.0f)) {
            return true;
        }
    }
    return false;
}

// UV index -----------------------------------------------------------------------------------------------

namespace {

// Margin around each polygon's UV box: far above rounding, far below any real UV spacing; candidates
// still get the host's exact test.
const float UV_BOX_MARGIN = 1e-5f;
// Cells per mapped polygon, and the most cells along one side.
const double UV_CELLS_PER_POLYGON = 1.0;
// Caps the grid at 4096 x 4096 cells; it only takes effect when the UV bounds are very long on one
// side.
const unsigned UV_MAX_CELLS_PER_SIDE = 4096;
// A box over more cells than this goes to the wide list: the cells then hold at most this many
// entries per polygon.
const size_t UV_MAX_CELLS_PER_POLYGON = 16;

// The cell along one side that holds x: one arithmetic for filling and for looking up, so a UV and the
// boxes around it always meet in the same cell. Negative when x lies before the grid.
double cellOf(float x, float origin, float size) {
    // Computed in double: origin 0, size 0.25, x 0.6 gives floor(2.4) = 2.
    return std::floor((static_cast<double>(x) - static_cast<double>(origin)) / static_cast<double>(size));
}

unsigned clampCell(double cell, unsigned count) {
    // Maps a cell value into 0..count-1: with count 4, -1.2 gives 0, 2.0 gives 2, 5.7 gives 3.
    // Callers pass a count of at least 1.
    return cell <= 0.0 ? 0u : (cell >= count - 1 ? count - 1 : static_cast<unsigned>(cell));
}

}  // namespace

// Resets the index first; when the UVs cannot be read or no polygon is mapped, it stays empty with
// no columns, and candidates() then returns no cell list.
void UVPolygonIndex::build(MFnMesh& mesh) {
    boxes.clear();
    cellStart.clear();
    cellPolygons.clear();
    widePolygons.clear();
    columns = rows = 0;

    MFloatArray u;
    MFloatArray v;
    MIntArray counts;
    MIntArray ids;
    if (!mesh.getUVs(u, v, NULL) || !mesh.getAssignedUVs(counts, ids, NULL) || u.length() != v.length()) {
        return;
    }

    // Boxes of the mapped polygons; an unmapped polygon gets an inverted box that holds nothing.
    const Box none = {1.0f, 1.0f, -1.0f, -1.0f};
    // One box per polygon, indexed by polygon number, all starting inverted.
    boxes.assign(counts.length(), none);
    bool anyMapped = false;
    float gridUMin = 0.0f;
    float gridVMin = 0.0f;
    float gridUMax = 0.0f;
    float gridVMax = 0.0f;
    size_t at = 0;
    unsigned mapped = 0;
    for (unsigned f = 0; f < counts.length(); f++) {
        const int n = counts[f];
        // A polygon with no UV ids keeps its inverted box and uses no ids.
        if (n <= 0) {
            continue;
        }
        // When the id list runs out, this and every later polygon stay unmapped.
        if (at + static_cast<size_t>(n) > ids.length()) {
            break;
        }
        Box box = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
        bool valid = true;
        for (int k = 0; k < n; k++) {
            const int id = ids[static_cast<unsigned>(at) + static_cast<unsigned>(k)];
            // A negative or out-of-range id, or a non-finite coordinate, leaves the polygon
            // unmapped; `at` still moves past its ids below, so the next polygon reads its own.
            if (id < 0 || static_cast<unsigned>(id) >= u.length() || !std::isfinite(u[static_cast<unsigned>(id)]) ||
                !std::isfinite(v[static_cast<unsigned>(id)])) {
                valid = false;
                break;
            }
            box.uMin = std::min(box.uMin, u[static_cast<unsigned>(id)]);
            box.vMin = std::min(box.vMin, v[static_cast<unsigned>(id)]);
            box.uMax = std::max(box.uMax, u[static_cast<unsigned>(id)]);
            box.vMax = std::max(box.vMax, v[static_cast<unsigned>(id)]);
        }
        at += static_cast<size_t>(n);
        if (!valid) {
            continue;
        }
        // The margin grows with the largest coordinate magnitude, never below the base: a box near
        // u = 1000 gets 1000 times the margin of one near u = 0.5.
        const float margin = UV_BOX_MARGIN * std::max(1.0f, std::max(std::max(std::fabs(box.uMin), std::fabs(box.uMax)),
                                                                     std::max(std::fabs(box.vMin), std::fabs(box.vMax))));
        box.uMin -= margin;
        box.vMin -= margin;
        box.uMax += margin;
        box.vMax += margin;
        boxes[f] = box;
        // The first mapped box seeds the grid bounds; later boxes widen them.
        if (!anyMapped) {
            gridUMin = box.uMin;
            gridVMin = box.vMin;
            gridUMax = box.uMax;
            gridVMax = box.vMax;
            anyMapped = true;
        } else {
            gridUMin = std::min(gridUMin, box.uMin);
            gridVMin = std::min(gridVMin, box.vMin);
            gridUMax = std::max(gridUMax, box.uMax);
            gridVMax = std::max(gridVMax, box.vMax);
        }
        mapped++;
    }
    if (!anyMapped) {
        return;
    }

    // About one cell per polygon, shaped like the UV bounds.
    const double width = std::max(static_cast<double>(gridUMax - gridUMin), 1e-12);
    const double height = std::max(static_cast<double>(gridVMax - gridVMin), 1e-12);
    const double cells = std::max(1.0, mapped * UV_CELLS_PER_POLYGON);
    // Columns over rows follows width over height, with about `cells` cells in all: 100 polygons
    // over width 2 and height 1 give side sqrt(200) = 14.1, so 15 columns and ceil(100 / 15) = 7
    // rows, 105 cells.
    const double side = std::sqrt(cells * width / height);
    columns = static_cast<unsigned>(std::min<double>(UV_MAX_CELLS_PER_SIDE, std::max(1.0, std::ceil(side))));
    rows = static_cast<unsigned>(std::min<double>(UV_MAX_CELLS_PER_SIDE, std::max(1.0, std::ceil(cells / columns))));
    uMin = gridUMin;
    vMin = gridVMin;
    // The cells tile the grid bounds exactly from (uMin, vMin).
    cellWidth = static_cast<float>(width / columns);
    cellHeight = static_cast<float>(height / rows);

    // Two passes over the boxes: counts per cell, then the polygons in ascending order.
    cellStart.assign(static_cast<size_t>(columns) * rows + 1, 0);
    for (int pass = 0; pass < 2; pass++) {
        std::vector<size_t> fill;
        // Pass 1 turns the counts into start positions; `fill` holds each cell's next write
        // position.
        if (pass == 1) {
            for (size_t c = 1; c < cellStart.size(); c++) {
                cellStart[c] += cellStart[c - 1];
            }
            cellPolygons.resize(cellStart.back());
            fill.assign(cellStart.begin(), cellStart.end() - 1);
        }
        // Both passes visit the polygons in ascending order, so every cell's slice ascends, as the
        // merge in seekFaceForGivenUI needs.
        for (unsigned f = 0; f < boxes.size(); f++) {
            const Box& box = boxes[f];
            // Inverted box: an unmapped polygon.
            if (box.uMin > box.uMax) {
                continue;
            }
            const unsigned c0 = clampCell(cellOf(box.uMin, uMin, cellWidth), columns);
            const unsigned c1 = clampCell(cellOf(box.uMax, uMin, cellWidth), columns);
            const unsigned r0 = clampCell(cellOf(box.vMin, vMin, cellHeight), rows);
            const unsigned r1 = clampCell(cellOf(box.vMax, vMin, cellHeight), rows);
            // A box over 5 x 4 = 20 cells exceeds the limit of 16 and goes only to the wide list,
            // once, in pass 0, so that list ascends too.
            if (static_cast<size_t>(c1 - c0 + 1) * (r1 - r0 + 1) > UV_MAX_CELLS_PER_POLYGON) {
                if (pass == 0) {
                    widePolygons.push_back(f);
                }
                continue;
            }
            // Otherwise the polygon is listed in every cell its box touches.
            for (unsigned r = r0; r <= r1; r++) {
                for (unsigned c = c0; c <= c1; c++) {
                    const size_t cell = static_cast<size_t>(r) * columns + c;
                    if (pass == 0) {
                        cellStart[cell + 1]++;
                    } else {
                        cellPolygons[fill[cell]++] = f;
                    }
                }
            }
        }
    }
}

// The wide list is always returned; a cell list only when the UV falls within the grid.
void UVPolygonIndex::candidates(float u, float v, const unsigned*& cell, size_t& cellCount,
                                const unsigned*& wide, size_t& wideCount) const {
    cell = NULL;
    cellCount = 0;
    wideCount = widePolygons.size();
    wide = wideCount == 0 ? NULL : &widePolygons[0];
    // Written as !(>=) so that a NaN coordinate also returns no cell list.
    if (columns == 0 || !(u >= uMin) || !(v >= vMin)) {
        return;
    }
    const double c = cellOf(u, uMin, cellWidth);
    const double r = cellOf(v, vMin, cellHeight);
    // The last cell also takes what rounding puts just past the far edge.
    if (c > columns || r > rows) {
        return;
    }
    // A cell value equal to the count, just past the far edge, lands in the last cell.
    const unsigned column = clampCell(c, columns);
    const unsigned row = clampCell(r, rows);
    const size_t at = static_cast<size_t>(row) * columns + column;
    // The cell's slice of the shared polygon array.
    cellCount = cellStart[at + 1] - cellStart[at];
    cell = cellCount == 0 ? NULL : &cellPolygons[cellStart[at]];
}

bool UVPolygonIndex::boxHolds(unsigned polygon, float u, float v) const {
    // A polygon outside the index holds nothing; an unmapped polygon's inverted box fails every
    // test.
    if (polygon >= boxes.size()) {
        return false;
    }
    const Box& box = boxes[polygon];
    return u >= box.uMin && u <= box.uMax && v >= box.vMin && v <= box.vMax;
}

// Matching -----------------------------------------------------------------------------------------------

TaskData::TaskData(MObject& sourceMesh, MObject& destinationMesh)
    : destinationMesh(destinationMesh),
      sourcePolygons(sourceMesh),
      records(NULL),
      destinationMatrix(NULL),
      mirror(false),
      mirrorAxis(MarrowkitGlobal::AXIS_UNDEFINED),
      matchingMode(VERTEX_TRANSFER_CLOSEST_POINT),
      sourceVertexCount(0),
      intersectorReady(false),
      nextUVPolygons(0) {}

// Fills the records of destination vertices range.first..range.last; several sections run at once
// over one TaskData.
void initVertexTransferTask(const VertexRange& range, TaskData& data) {
    ClosestPointBatch closest(data);
    // This section's own iterator for the UV searches, when there is one left.
    MItMeshPolygon* ownPolygons = NULL;
    // Each UV section claims one iterator through the atomic counter; sections beyond the
    // iterators' count share the source iterator under the lock.
    if (data.matchingMode == VERTEX_TRANSFER_UV_SPACE) {
        const unsigned taken = data.nextUVPolygons.fetch_add(1);
        if (taken < data.uvPolygons.size()) {
            ownPolygons = data.uvPolygons[taken].get();
        }
    }
    // The loop leaves through the break below, so that a last vertex of the largest unsigned value
    // cannot make `i` wrap.
    for (unsigned i = range.first; i <= range.last; i++) {
        VertexTransferInfo& record = (*data.records)[i];
        // The destination point in the space given by the destination matrix; closest-point
        // queries use the intersector built with the source matrix.
        MPoint p = data.destinationPoints[i] * (*data.destinationMatrix);
        // The coordinate on the mirror axis (X unless Y or Z) is kept in the record and then
        // negated: p.x = 2.5 is stored as 2.5 and queried at -2.5.
        if (data.mirror) {
            double& coordinate =
                data.mirrorAxis == MarrowkitGlobal::AXIS_Y ? p.y : (data.mirrorAxis == MarrowkitGlobal::AXIS_Z ? p.z : p.x);
            record.axisCoordinate = coordinate;
            coordinate = -coordinate;
        }
        record.sources.clear();
        bool fallback = true;

        // Vertex id matching takes the source vertex of the same index with weight 1, when the
        // source has that many vertices.
        if (data.matchingMode == VERTEX_TRANSFER_VERTEX_ID) {
            if (i < data.sourceVertexCount) {
                record.sources.push_back(VertexWeight(i, 1.0));
                fallback = false;
            }
        } else if (data.matchingMode == VERTEX_TRANSFER_UV_SPACE) {
            const TaskData_UV& at = data.destinationUVs[i];
            // A destination vertex with no UV falls back to the closest point.
            if (at.found) {
                float uv[2] = {at.u, at.v};
                if (data.mirror) {
                    // Mirrors u about 0.5: 0.2 becomes 0.8; v stays.
                    uv[0] = (0.5f - uv[0]) + 0.5f;
                }
                MPoint onSource;
                // An own iterator needs no lock; the shared one is held through both the search
                // and the triangle read, because calcSourceVertices works on the polygon where the
                // search left the iterator.
                if (ownPolygons != NULL) {
                    fallback = !(seekFaceForGivenUI(*ownPolygons, data.uvIndex, uv, onSource) &&
                                 calcSourceVertices(record, onSource, *ownPolygons));
                } else {
                    SpinLockScope scope(data.lock);
                    fallback = !(seekFaceForGivenUI(data.sourcePolygons, data.uvIndex, uv, onSource) &&
                                 calcSourceVertices(record, onSource, data.sourcePolygons));
                }
            }
        }

        // Any partial sources are cleared before the closest-point query, which may leave the
        // record empty.
        if (fallback) {
            record.sources.clear();
            closest.add(record, p);
        }
        if (i == range.last) {
            break;
        }
    }
    // Writes the last partial batch of this section.
    closest.finish();
}

// Rebuilds `records`, one per destination vertex, discarding the previous ones.
void VertexTransferAssociations::initVertexTransferFrom(MObject& sourceMesh, MObject& destinationMesh, bool mirror,
                                                        const MMatrix& sourceMatrix, const MMatrix& destinationMatrix,
                                                        MarrowkitGlobal::Axis axis, VertexTransferAssociationType mode) {
    // The stored axis stays undefined when not mirroring.
    mirrorAxis = mirror ? axis : MarrowkitGlobal::AXIS_UNDEFINED;

    // A function set on a mesh node reads the node again for every query; the destination's points
    // and UVs are read from its geometry, taken once.
    MObject destinationGeometry = meshGeometry(destinationMesh);
    TaskData data(sourceMesh, destinationGeometry);
    // When the intersector cannot be built, closest-point fallbacks give no sources.
    data.intersectorReady = data.intersector.create(sourceMesh, sourceMatrix) == MStatus::kSuccess;

    // A failed read leaves zero vertices and so no records.
    if (!data.destinationMesh.getPoints(data.destinationPoints, MSpace::kObject)) {
        data.destinationPoints.clear();
    }
    const unsigned count = data.destinationPoints.length();
    // Swapping with a fresh vector frees the old records and gives `count` default ones.
    std::vector<VertexTransferInfo>(count).swap(records);
    data.records = &records;
    data.destinationMatrix = &destinationMatrix;
    data.mirror = mirror;
    data.mirrorAxis = axis;
    data.matchingMode = mode;
    MStatus status;
    MFnMesh sourceFn(sourceMesh, &status);
    // A source that is not a mesh gives 0 vertices: vertex id matches then all fall back, and
    // validCorners rejects every closest hit.
    data.sourceVertexCount = status ? static_cast<unsigned>(sourceFn.numVertices()) : 0;

    if (mode == VERTEX_TRANSFER_UV_SPACE) {
        if (status) {
            // Without a mesh function set the index stays empty, and every UV search falls back.
            data.uvIndex.build(sourceFn);
        }
        // One iterator per parallel task, so that each UV section can search without the lock.
        for (unsigned k = 0; k < ParallelVertexRange::NUM_TASKS; k++) {
            data.uvPolygons.push_back(std::make_shared<MItMeshPolygon>(sourceMesh));
        }
        data.destinationUVs.resize(count);
        // The destination UVs are read here, one vertex after another, before the parallel run; a
        // vertex whose lookup fails keeps the entry that resize gave it.
        for (unsigned i = 0; i < count; i++) {
            MPoint at = data.destinationPoints[i];
            float uv[2];
            if (data.destinationMesh.getUVAtPoint(at, uv, MSpace::kObject, NULL, NULL)) {
                data.destinationUVs[i].u = uv[0];
                data.destinationUVs[i].v = uv[1];
                data.destinationUVs[i].found = true;
            }
        }
    }

    // setToAllVerts needs at least one vertex.
    if (count > 0) {
        VertexRange range;
        range.setToAllVerts(count);
        ParallelVertexRange::run(initVertexTransferTask, range, data);
    }

    // For mirroring, each record lists the destination vertices that use it as a source; source
    // indices at or past the destination count are skipped. Sources {3, 4, 9} of record 7 add 7 to
    // the lists of 3, 4 and 9; a vertex used in two corners of one record adds that record twice.
    if (mirror) {
        // Counted first, so that every list is allocated once.
        std::vector<unsigned> dependentCounts(count, 0);
        // Counted first, then reserved, then filled with ascending d, so every dependents list
        // ascends.
        for (unsigned d = 0; d < count; d++) {
            const std::vector<VertexWeight>& sources = records[d].sources;
            for (size_t k = 0; k < sources.size(); k++) {
                if (sources[k].vertex < count) {
                    dependentCounts[sources[k].vertex]++;
                }
            }
        }
        for (unsigned d = 0; d < count; d++) {
            records[d].dependents.clear();
            records[d].dependents.reserve(dependentCounts[d]);
        }
        for (unsigned d = 0; d < count; d++) {
            const std::vector<VertexWeight>& sources = records[d].sources;
            for (size_t k = 0; k < sources.size(); k++) {
                if (sources[k].vertex < count) {
                    records[sources[k].vertex].dependents.push_back(d);
                }
            }
        }
    }
}
