/*
 * Implements the per-vertex record: how it is allocated, how its neighbour map is filled along
 * mesh edges and through the engine's point cloud, how coincident vertices are welded, and the
 * arithmetic on its weight rows. Neighbour collection recurses: welding pulls the welded vertex's
 * neighbours into this record's map, and getNeighbours sends a welded vertex to its parent's map.
 * mixInOriginalWeights and applySelectionWeight only blend once initializeSecondaryWeightsBuffers
 * has saved originalWeights.
 */
#include "tools/WeightedVertex.h"

#include <maya/MFnMeshData.h>
#include <maya/MIntArray.h>
#include <maya/MItMeshVertex.h>

#include <algorithm>

#include "layers/defs.h"
#include "tools/GeometryInfo.h"
#include "tools/IPointCloud.h"
#include "tools/SparseRows.h"
#include "tools/WeightsModifierEngine.h"

namespace {

// Closer than this in world space, two vertices act as one.
const double WELD_DISTANCE = 1e-4;

// Every record starts with a header that says where it came from.
const std::size_t RECORD_HEADER = 16;
// The tag in the header's first byte, read back by operator delete to pick how the block is
// released.
const unsigned char FROM_HEAP = 0;
const unsigned char FROM_STORE = 1;

// Divides every used entry by sum unless the row already sums to 1 or to 0.
void normalizeAll(double* row, const std::vector<unsigned>& used, double sum) {
    // A sum within tolerance of 1 or of 0 leaves the row untouched, which also keeps it from being
    // divided by zero.
    if (isCloseTo(sum, 1.0) || isCloseToZero(sum)) {
        return;
    }
    for (size_t k = 0; k < used.size(); k++) {
        row[used[k]] /= sum;
    }
}

}  // namespace

WeightedVertex::WeightedVertex(GeometryInfo& geometry)
    : weldParent(NULL),
      vertIndex(0),
      selectionWeight(0.0),
      geometry(&geometry),
      needsWeights(false),
      editable(false),
      weights(NULL),
      nextWeights(NULL),
      originalWeights(NULL),
      freeWeight(0.0) {}

// The rows belong to the mesh record's row store.
WeightedVertex::~WeightedVertex() {}

void* WeightedVertex::operator new(std::size_t size) {
    // The record sits 16 bytes past the start of the block, after its header, so it keeps the
    // block's alignment for types aligned to 16 or less.
    unsigned char* block = static_cast<unsigned char*>(::operator new(size + RECORD_HEADER));
    block[0] = FROM_HEAP;
    return block + RECORD_HEADER;
}

void* WeightedVertex::operator new(std::size_t size, GeometryInfo& store) {
    unsigned char* block = static_cast<unsigned char*>(store.newRecordSpace(size + RECORD_HEADER));
    block[0] = FROM_STORE;
    return block + RECORD_HEADER;
}

void WeightedVertex::operator delete(void* p) {
    if (p == NULL) {
        return;
    }
    unsigned char* block = static_cast<unsigned char*>(p) - RECORD_HEADER;
    // Store space is released with the store.
    if (block[0] == FROM_HEAP) {
        ::operator delete(block);
    }
}

// Runs only when a constructor throws inside new (store); the space stays with the store.
void WeightedVertex::operator delete(void*, GeometryInfo&) {}

WeightedVertex::NeighbourMap& WeightedVertex::getNeighbours() {
    return weldParent != NULL ? weldParent->neighbours : neighbours;
}

bool WeightedVertex::containsNeighbour(WeightedVertex* v) const { return neighbours.find(v) != neighbours.end(); }

void WeightedVertex::initNeighbours() {
    // The record passes itself as other; a non-empty map means this already ran.
    if (weldParent == NULL && neighbours.empty()) {
        addNeighbours(*this);
    }
}

void WeightedVertex::addNeighbours(WeightedVertex& other) {
    addNeighboursBySurface(other);
    if (geometry->engine->volumeAssociationRadius > 0.0) {
        addNeighboursByVolume(other);
    }
}

void WeightedVertex::addNeighboursBySurface(WeightedVertex& other) {
    GeometryInfo& mesh = *other.geometry;
    MItMeshVertex& it = mesh.surfaceWalk();
    int previous = 0;
    it.setIndex(static_cast<int>(other.vertIndex), previous);
    MIntArray connected;
    it.getConnectedVertices(connected);

    // Distances are taken from this record's point even when other is a vertex being welded, so a
    // weld parent measures the welded vertex's edge neighbours from itself.
    const MPoint here = vertPosition();
    for (unsigned i = 0; i < connected.length(); i++) {
        const unsigned c = static_cast<unsigned>(connected[i]);
        if (mesh.isInvisibleVert(c)) {
            continue;
        }
        WeightedVertex* n = mesh.initVertex(c);
        if (n == NULL) {
            continue;
        }
        n->needsWeights = true;
        neighbours[n] = here.distanceTo(n->vertPosition());
    }
}

void WeightedVertex::addNeighboursByVolume(WeightedVertex& other) {
    WeightsModifierEngine& engine = *geometry->engine;
    const MPoint world = other.vertPosition() * other.geometry->meshMatrix;
    // A weld below runs a nested query on the same iterator; the outer walk then ends.
    IPointCloud::IPointIterator* it = engine.pointCloud->getNearbyVerts(engine.volumeAssociationRadius, world);
    while (it->next()) {
        WeightedVertex* v = static_cast<WeightedVertex*>(it->getData());
        // Skipping records already in the map keeps a vertex from being welded twice and ends the
        // weld recursion on vertices already reached.
        if (v == this || containsNeighbour(v)) {
            continue;
        }
        v->needsWeights = true;
        const double distance = it->getDistance();
        neighbours[v] = distance;
        // A coincident vertex is stored at distance 0 and welded, which adds its own neighbours
        // here as well.
        if (distance < WELD_DISTANCE) {
            neighbours[v] = 0.0;
            weldJump(*v);
        }
    }
}

void WeightedVertex::weldJump(WeightedVertex& v) {
    // From here on v's getNeighbours returns this record's map.
    v.weldParent = this;
    geometry->engine->makeEditable(&v);
    addNeighbours(v);
}

MPoint WeightedVertex::vertPosition() const { return geometry->points[static_cast<unsigned>(vertIndex)]; }

void WeightedVertex::normalizeWeights(double* row) {
    if (row == NULL) {
        row = weights;
    }
    const std::vector<unsigned>& used = geometry->usedIndexList();
    const size_t n = used.size();
    const unsigned* all = n == 0 ? NULL : &used[0];
    // Lists longer than the stack buffer are summed and divided in full.
    if (n > MAX_GATHERED_ENTRIES) {
        normalizeAll(row, used, sumAt(row, all, n));
        return;
    }
    // Only the non-zero entries are added up and divided (see SparseRows.h); a zero divided by a
    // negative or NaN sum would change, so then every entry is divided.
    unsigned at[MAX_GATHERED_ENTRIES];
    const size_t found = gatherNonZero(row, all, n, at);
    const double sum = sumAt(row, at, found);
    // Negative, zero and NaN sums all take this path.
    if (!(sum > 0.0)) {
        normalizeAll(row, used, sum);
        return;
    }
    if (isCloseTo(sum, 1.0) || isCloseToZero(sum)) {
        return;
    }
    // With entries 0.5 and 0.3 the sum is 0.8, and they become 0.625 and 0.375.
    for (size_t j = 0; j < found; j++) {
        row[at[j]] /= sum;
    }
}

void WeightedVertex::initFreeWeight(double* row) {
    if (row == NULL) {
        row = weights;
    }
    freeWeight = 1.0;
    if (geometry->engine->preserveLockedInfluences) {
        const std::vector<bool>& locked = geometry->lockedInfluences;
        // With locked weights 0.3 and 0.2, freeWeight becomes 0.5.
        for (size_t i = 0; i < locked.size(); i++) {
            if (locked[i]) {
                freeWeight -= row[i];
            }
        }
    }
    if (isCloseToZero(freeWeight)) {
        freeWeight = 0.0;
    }
}

void WeightedVertex::initializeSecondaryWeightsBuffers() {
    // A non-NULL nextWeights shows the buffers exist, so later calls keep the first saved
    // originalWeights.
    if (nextWeights != NULL) {
        return;
    }
    const size_t n = geometry->numVertWeights();
    nextWeights = geometry->newWeightRow(n, false);
    originalWeights = geometry->newWeightRow(n, false);
    std::copy(weights, weights + n, nextWeights);
    std::copy(weights, weights + n, originalWeights);
}

// After a solve writes nextWeights, the swap makes it current and the old row becomes the next
// scratch row.
void WeightedVertex::swapWeightsBuffers() { std::swap(weights, nextWeights); }

void WeightedVertex::mixInOriginalWeights(double x) {
    if (isCloseTo(x, 1.0) || originalWeights == NULL) {
        return;
    }
    const size_t n = geometry->numVertWeights();
    for (size_t i = 0; i < n; i++) {
        // With x = 0.25, an entry of 0.8 whose original was 0.4 becomes 0.2 + 0.3 = 0.5.
        weights[i] = weights[i] * x + (1.0 - x) * originalWeights[i];
    }
}

void WeightedVertex::applySelectionWeight() {
    if (weldParent != NULL) {
        selectionWeight = weldParent->selectionWeight;
    }
    // No selection (0) or a broken one (NaN) leaves the vertex as it was.
    const double x = selectionWeight == 0.0 || selectionWeight != selectionWeight ? 0.0 : selectionWeight;
    mixInOriginalWeights(x);
}

double WeightedVertex::getCommonWeightMultiplier(const WeightedVertex& other) const {
    if (other.geometry == geometry) {
        return 1.0;
    }
    // Indices past this mesh's rows are not used here either.
    const std::vector<bool>& used = geometry->usedInfluences;
    const size_t n = other.geometry->numVertWeights();
    double unshared = 0.0;
    for (size_t i = 0; i < n; i++) {
        if (i >= used.size() || !used[i]) {
            unshared += other.weights[i];
        }
    }
    // With 0.2 of other's weight on influences this mesh doesn't use, shared is 0.8 and the factor
    // is 1.25.
    const double shared = 1.0 - unshared;
    if (shared < SMALL_NUMBER_LAMBDA) {
        return 0.0;
    }
    return 1.0 / shared;
}
