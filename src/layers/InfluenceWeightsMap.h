#ifndef LAYERS_INFLUENCEWEIGHTSMAP_H
#define LAYERS_INFLUENCEWEIGHTSMAP_H
// The weight matrix of one layer: #vertices by #allocated columns doubles, vertex-major in one
// contiguous buffer. Influences are named by their logical index (the skinCluster's "matrix" index); each
// logical index gets a physical column in order of first use and keeps it for the life of the map.
// Columns past the mapped ones are spare and hold 0.
//
// For the flattener, a map can build a table that points, for each of its mapped columns, at the parent
// map's column of the same influence, so a child row is added into its parent without map look-ups.
//
// Sizes and cell offsets are computed in 64 bits. Vertex indices and physical columns given to the
// accessors are not tested: they must be below getNumVerts() and getNumInfluences().

#include "layers/defs.h"
#include "layers/normalization.h"

#include <maya/MDoubleArray.h>

#include <boost/shared_array.hpp>

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <vector>

class NeighbourAssociationInfo;
class WeightTransferAssociation;

// Orders physical columns of one row by descending weight, equal weights by ascending logical index (so
// that the order does not depend on where the columns sit); spare columns come after the mapped ones.
// The row must hold no NaN.
class CompareByWeightValue {
public:
    typedef unsigned first_argument_type;
    typedef unsigned second_argument_type;
    typedef bool result_type;

    CompareByWeightValue(const double* row, const std::vector<unsigned>& logicals) : row(row), logicals(&logicals) {}
    bool operator()(const unsigned& a, const unsigned& b) const {
        if (row[a] != row[b]) {
            return row[a] > row[b];
        }
        return logicalOf(a) < logicalOf(b);
    }

private:
    unsigned logicalOf(unsigned column) const {
        return column < logicals->size() ? (*logicals)[column] : 0xFFFFFFFFu;
    }

    const double* row;
    const std::vector<unsigned>* logicals;
};

class InfluenceWeightsMap {
public:
    // The physical column of a logical index that is not mapped.
    static const unsigned NOT_MAPPED = 0xFFFFFFFFu;

    InfluenceWeightsMap();
    ~InfluenceWeightsMap();
    InfluenceWeightsMap(const InfluenceWeightsMap&) = delete;
    InfluenceWeightsMap& operator=(const InfluenceWeightsMap&) = delete;

    // Number of cells of a numVerts x numInfluences buffer, and the offset of cell (v, c), without wrap.
    static size_t cellCount(unsigned numVerts, unsigned numInfluences) {
        return static_cast<size_t>(numVerts) * numInfluences;
    }
    static size_t cellOffset(unsigned v, unsigned c, unsigned numInfluences) {
        return static_cast<size_t>(v) * numInfluences + c;
    }

    // Sizing and mapping -------------------------------------------------------------------------------

    // Replaces the buffer by a zero-filled one of the new dimensions (none when either is 0); with keep,
    // the cells of the old buffer that fit into the new one stay. Same dimensions: nothing happens, even
    // without keep. The mapping and the parent table are not touched. Throws std::bad_alloc, with the map
    // unchanged, when the buffer cannot be made.
    void resize(unsigned numVerts, unsigned numInfluences, bool keep);
    // As resize without keep, but the cells are left unset instead of zero-filled (the buffer is kept
    // when the dimensions are the same): for a caller that writes every cell before the map is used.
    void resizeForOverwrite(unsigned numVerts, unsigned numInfluences);

    // Gives the logical influence the next physical column, widening the buffer by a quarter (at least
    // one column) when no spare column is left. Nothing happens when it is mapped already.
    void addInfluenceMapping(unsigned logical);
    // As above; a map without rows is first sized to numVerts rows.
    void addInfluenceMapping(unsigned numVerts, unsigned logical);
    // Maps several influences in the given order with at most one widening of the buffer; the result is
    // that of adding them one by one.
    void addInfluenceMappings(const std::vector<unsigned>& logicals);

    // Becomes a copy of the source's rows first..last (all allocated columns) and of its mapping. Rows
    // past the end of the source come out as zeros. Nothing happens when the source has no rows.
    void copyFromRange(const InfluenceWeightsMap& source, unsigned first, unsigned last);
    // Row i becomes source row vertices[i] (zeros for an index not below the source's row count).
    void copyFromRandomAccess(const InfluenceWeightsMap& source, const unsigned* vertices, unsigned count);

    // Access -------------------------------------------------------------------------------------------

    unsigned getNumVerts() const { return numVerts; }
    // Allocated columns, not the mapped count.
    unsigned getNumInfluences() const { return numInfluences; }
    bool isInitialized() const { return weights.get() != NULL; }

    double* getVertWeights() { return weights.get(); }
    const double* getVertWeights() const { return weights.get(); }
    double* getVertWeights(unsigned v) { return weights.get() + cellOffset(v, 0, numInfluences); }
    const double* getVertWeights(unsigned v) const { return weights.get() + cellOffset(v, 0, numInfluences); }
    double* getVertWeights(unsigned v, unsigned c) { return weights.get() + cellOffset(v, c, numInfluences); }
    // Asks the processor for row v ahead of its use (a hint: nothing changes; nothing for a row the map
    // does not have). Rows read at scattered places cost a cache miss each, which overlap when asked for
    // together.
    void prefetchRow(unsigned v) const {
#if defined(__GNUC__)
        if (v < numVerts && weights.get() != NULL) {
            const char* row = reinterpret_cast<const char*>(getVertWeights(v));
            const size_t bytes = numInfluences * sizeof(double);
            for (size_t offset = 0; offset < bytes; offset += 64) {
                __builtin_prefetch(row + offset);
            }
            // gcc counts prefetches as free of effects and drops calls of functions made only of them.
            __asm__ __volatile__("" : : "r"(row));
        }
#else
        (void)v;
#endif
    }
    const double* getVertWeights(unsigned v, unsigned c) const {
        return weights.get() + cellOffset(v, c, numInfluences);
    }

    // The vertex-0 cell (or row v's cell) of the logical influence's column; NULL when it is not mapped
    // or the map has no buffer. A column walk steps by getNumInfluences().
    double* getLogicalInfluence(unsigned logical);
    const double* getLogicalInfluence(unsigned logical) const;
    double* getLogicalInfluence(unsigned logical, unsigned v);
    const double* getLogicalInfluence(unsigned logical, unsigned v) const;

    // The physical column of a mapped logical index (NOT_MAPPED when it is not mapped).
    unsigned getPhysicalIndex(unsigned logical) const;
    bool hasLogicalInfluence(unsigned logical) const;
    // True when c is below the mapped count.
    bool hasPhysicalInfluence(unsigned c) const { return c < physicalToLogical.size(); }

    // out becomes column c (or the logical index's column; zeros when it is not mapped) of every row.
    void getInfluenceWeights(unsigned c, MDoubleArray& out) const;
    void getLogicalInfluenceWeights(unsigned logical, MDoubleArray& out) const;

    // True when some row has a value strictly above 0 in the column.
    bool isPhysicalInfluenceUsed(unsigned c) const;
    bool isLogicalInfluenceUsed(unsigned logical) const;

    // Sum of row v over all allocated columns, in column order.
    double vertexWeightSum(unsigned v) const;
    // A sum counts as normalised up to 1.000001.
    bool isNormalized(unsigned v, double sum) const;
    // Clamps every cell of row v into 0..1 (NaN becomes 0) and returns the sum of the clamped cells.
    double forceWeightCap(unsigned v);

    // Neighbour averages for smoothing: the sum over v's neighbours n of the neighbour weight times
    // cell (n, c) (c a physical column), or times the row sum of n. 0 without neighbours; neighbours
    // outside the map's rows add nothing.
    double sumNeighbourInfluenceWeight(unsigned v, unsigned c, NeighbourAssociationInfo& neighbours) const;
    double sumNeightbourOpacity(unsigned v, NeighbourAssociationInfo& neighbours) const;

    // Writing a column ---------------------------------------------------------------------------------

    // Column c of every row takes values[v]; the row's other columns are then capped to 1 - that value.
    // Raises SkinLayerException "invalid influence specified" for a column that is not mapped and
    // "invalid source vertex count" when the length differs from the row count; nothing changes then.
    void setInfluenceWeights(unsigned c, const MDoubleArray& values);
    // Maps the logical influence if needed, then as setInfluenceWeights on its column.
    void setLogicalInfluenceWeights(unsigned logical, const MDoubleArray& values);

    // Transfer through an association -----------------------------------------------------------------

    // Rewrites row v (below the association's vertex count; std::out_of_range otherwise) from the
    // source: each destination influence record gets the sum, over v's source vertices, of their weight
    // times the source's cells of the record's source influences. A record whose sum is zero adds no
    // column; otherwise the cell becomes the sum (amount 1) or (1 - amount) x cell + amount x sum. The
    // row is then capped to a sum of 1. Every sum is taken from the cells as they were before the call,
    // also when the source is this map.
    void transferWeights(const InfluenceWeightsMap& source, unsigned v, const WeightTransferAssociation& association,
                         double amount);
    // Every row in ascending order with amount 1; the new columns are added in one widening.
    void transferWeights(const InfluenceWeightsMap& source, const WeightTransferAssociation& association);

    // Parent column table ------------------------------------------------------------------------------

    void setParentMap(InfluenceWeightsMap* parent);
    void invalidateParentMapping();
    // False without a parent or table; otherwise true while the parent's buffer is the one the table was
    // built over.
    bool isParentMapValid() const;
    // Builds the table when it is not valid: entry j points at the parent's vertex-0 cell of the influence
    // of this map's column j, or is NULL when the parent has no such column.
    void initializeParentMapping();
    // Gives the parent a column for each of this map's influences (widening it at most once).
    void ensureParentHasAllInfluences();
    double* getParentInfluence(unsigned j) const { return parentInfluences[j]; }
    // The parent's cell of vertex v for this map's column j.
    double* getParentInfluence(unsigned j, unsigned v) const {
        double* column = parentInfluences[j];
        return column == NULL ? NULL : column + cellOffset(v, 0, parentMap->numInfluences);
    }

    // Whole-row algorithms -----------------------------------------------------------------------------

    // Zeroes the cells of row v at or below the threshold and rescales the rest to the row's former sum
    // (a row whose every weight was pruned stays empty).
    void pruneWeights(int v, double threshold);
    void pruneWeights(double threshold);
    // Keeps the `limit` largest weights of row v, zeroes the rest and scales the kept ones to sum 1 (their
    // sum taken largest first). Of equal weights the lower logical indices are kept, so the result does
    // not depend on the order of the columns. Acts only when limit is not above the mapped count.
    void limitNumberOfInfluences(int v, unsigned limit);
    // Normalises every row that has weight to sum 1 and fills empty rows, wave by wave along the
    // neighbour lists, with a copy of the finished neighbour of the smallest neighbour weight. Neighbours
    // provides getVertexNeighbours(v): an ordered map from neighbour vertex to weight, symmetric.
    template <class Neighbours>
    void floodToTransparency(Neighbours& neighbours);

private:
    static void setBufferToZero(double* buffer, size_t count);
    // limitNumberOfInfluences for a limit of at most 16.
    void limitSmall(double* row, unsigned limit);
    void mapNewInfluence(unsigned logical);
    void ensureParentColumns(InfluenceWeightsMap& parent);

    InfluenceWeightsMap* parentMap;
    const double* cachedParentBuffer;
    // A process-wide unique stamp of this map's influence mapping, new at each change of it; and the
    // parent and both stamps at the end of the last ensureParentHasAllInfluences, so that a call with
    // neither mapping changed since (every flattening makes one per layer) costs no look-ups.
    unsigned long long mappingStamp;
    const InfluenceWeightsMap* checkedParent;
    unsigned long long checkedParentStamp;
    unsigned long long checkedOwnStamp;
    boost::shared_array<double> weights;
    unsigned numVerts;
    unsigned numInfluences;
    std::map<unsigned, unsigned> logicalToPhysical;

public:
    // Logical index of each mapped physical column, in order of addition.
    std::vector<unsigned> physicalToLogical;

private:
    double** parentInfluences;
};

template <class Neighbours>
void InfluenceWeightsMap::floodToTransparency(Neighbours& neighbours) {
    typedef std::set<unsigned> VertexSet;
    VertexSet done;
    VertexSet current;
    VertexSet next;

    // Neighbours outside the map's rows are ignored, so a neighbour list of another mesh cannot make the
    // fill read or write past the buffer.
    for (unsigned v = 0; v < numVerts; v++) {
        if (isCloseToZero(vertexWeightSum(v))) {
            continue;
        }
        Normalization::normalizeToExactSum(*this, static_cast<int>(v), 1.0);
        done.insert(v);
        current.erase(v);
        for (const auto& n : neighbours.getVertexNeighbours(v)) {
            if (n.first < numVerts && done.find(n.first) == done.end()) {
                current.insert(n.first);
            }
        }
    }

    // done grows only after a whole wave, so neighbours within one wave are filled again in the next.
    while (!current.empty()) {
        next.clear();
        for (VertexSet::const_iterator u = current.begin(); u != current.end(); ++u) {
            const auto& around = neighbours.getVertexNeighbours(*u);
            bool found = false;
            unsigned source = 0;
            double sourceWeight = 0.0;
            for (const auto& n : around) {
                if (n.first < numVerts && done.find(n.first) != done.end() &&
                    (!found || n.second < sourceWeight)) {
                    found = true;
                    source = n.first;
                    sourceWeight = n.second;
                }
            }
            if (found) {
                const double* from = getVertWeights(source);
                std::copy(from, from + numInfluences, getVertWeights(*u));
            }
            for (const auto& n : around) {
                if (n.first < numVerts && done.find(n.first) == done.end()) {
                    next.insert(n.first);
                }
            }
        }
        done.insert(current.begin(), current.end());
        current.swap(next);
    }
}

#endif
