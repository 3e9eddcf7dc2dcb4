// Applying a weight transfer association to the weight containers: rows of an influence weights map and
// values of a weight list blended from their source vertices.

#include "layers/InfluenceWeightsMap.h"
#include "layers/ParallelVertexRange.h"
#include "layers/SkinLayerWeightList.h"
#include "layers/WeightTransferAssociation.h"
#include "layers/defs.h"
#include "layers/normalization.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace {

const unsigned NOT_MAPPED = 0xFFFFFFFFu;

// The source's physical columns of each destination record's source influences, resolved once per
// call; influences the source lacks are left out.
void resolveSourceColumns(const InfluenceWeightsMap& source, const InfluenceTransferInfoVec& records,
                          std::vector<std::vector<unsigned> >& columns) {
    columns.assign(records.size(), std::vector<unsigned>());
    if (!source.isInitialized()) {
        return;
    }
    for (size_t r = 0; r < records.size(); r++) {
        const std::vector<unsigned>& sources = records[r]->sourceInfluences;
        for (size_t i = 0; i < sources.size(); i++) {
            const unsigned physical = source.getPhysicalIndex(sources[i]);
            if (physical != NOT_MAPPED) {
                columns[r].push_back(physical);
            }
        }
    }
}

// Adds weight times cell of the column for each source vertex; vertices outside the source add nothing.
inline void addColumn(const InfluenceWeightsMap& source, unsigned column, const std::vector<VertexWeight>& pairs,
                      double& sum) {
    const unsigned rows = source.getNumVerts();
    for (size_t k = 0; k < pairs.size(); k++) {
        if (pairs[k].vertex < rows) {
            sum += pairs[k].weight * *source.getVertWeights(pairs[k].vertex, column);
        }
    }
}

// The blended value of one destination record at a vertex: its source columns in turn.
double recordSum(const InfluenceWeightsMap& source, const std::vector<unsigned>& columns,
                 const std::vector<VertexWeight>& pairs) {
    double sum = 0.0;
    for (size_t i = 0; i < columns.size(); i++) {
        addColumn(source, columns[i], pairs, sum);
    }
    return sum;
}

}  // namespace

namespace {

// A map's physical column of a logical index, from a table instead of the map's tree while the logical
// indices are dense enough (the usual case: 0..n-1 with few gaps). One row's transfer looks every record
// up several times, and the tree's look-ups were most of its cost.
class ColumnLookup {
public:
    explicit ColumnLookup(const InfluenceWeightsMap& map) : map(map), dense(true) {
        const std::vector<unsigned>& logicals = map.physicalToLogical;
        unsigned largest = 0;
        for (size_t c = 0; c < logicals.size(); c++) {
            largest = std::max(largest, logicals[c]);
        }
        bound = 4 * logicals.size() + 256;
        dense = largest < bound;
        if (dense && !logicals.empty()) {
            table.assign(static_cast<size_t>(largest) + 1, NOT_MAPPED);
            for (size_t c = 0; c < logicals.size(); c++) {
                table[logicals[c]] = static_cast<unsigned>(c);
            }
        }
    }

    unsigned find(unsigned logical) const {
        if (!dense) {
            return map.getPhysicalIndex(logical);
        }
        return logical < table.size() ? table[logical] : NOT_MAPPED;
    }

    // The map gave the logical index a column.
    void added(unsigned logical, unsigned physical) {
        if (!dense) {
            return;
        }
        if (logical >= table.size()) {
            if (logical >= bound) {
                dense = false;
                return;
            }
            table.resize(static_cast<size_t>(logical) + 1, NOT_MAPPED);
        }
        table[logical] = physical;
    }

private:
    const InfluenceWeightsMap& map;
    std::vector<unsigned> table;
    size_t bound;
    bool dense;
};

// Each record's blended value at a vertex (as recordSum over the source columns its source influences
// have, in record order).
void recordSums(const InfluenceWeightsMap& source, const ColumnLookup& columns, const InfluenceTransferInfoVec& records,
                const std::vector<VertexWeight>& pairs, std::vector<double>& sums) {
    for (size_t r = 0; r < records.size(); r++) {
        const std::vector<unsigned>& influences = records[r]->sourceInfluences;
        double sum = 0.0;
        for (size_t i = 0; i < influences.size(); i++) {
            const unsigned column = columns.find(influences[i]);
            if (column != NOT_MAPPED) {
                addColumn(source, column, pairs, sum);
            }
        }
        sums[r] = sum;
    }
}

}  // namespace

void InfluenceWeightsMap::transferWeights(const InfluenceWeightsMap& source, unsigned v,
                                          const WeightTransferAssociation& association, double amount) {
    const std::vector<VertexWeight>& pairs = association.vertices.getVertexTransferInfo(v).sources;
    const InfluenceTransferInfoVec& records = association.influences;

    // All sums first: when the source is this map, a record must not read what an earlier record of the
    // same row wrote, and widening the buffer must not move cells still to be read. A map transferring
    // from itself (mirroring) looks its columns up in one table.
    ColumnLookup ownColumns(*this);
    std::vector<double> sums(records.size(), 0.0);
    if (source.isInitialized()) {
        if (&source == this) {
            recordSums(source, ownColumns, records, pairs, sums);
        } else {
            recordSums(source, ColumnLookup(source), records, pairs, sums);
        }
    }

    for (size_t r = 0; r < records.size(); r++) {
        const unsigned logical = records[r]->logicalIndex;
        unsigned column = ownColumns.find(logical);
        if (column == NOT_MAPPED) {
            if (isCloseToZero(sums[r])) {
                continue;
            }
            addInfluenceMapping(logical);
            column = getPhysicalIndex(logical);
            ownColumns.added(logical, column);
        }
        if (v >= numVerts) {
            continue;
        }
        double* cell = getVertWeights(v, column);
        *cell = amount == 1.0 ? sums[r] : (1.0 - amount) * *cell + amount * sums[r];
    }
    if (v < numVerts) {
        Normalization::capWeightsToMaxValue(*this, static_cast<int>(v), 1.0);
    }
}

namespace {

// What the sections of a whole-map transfer share: all of it prepared on the calling thread; each
// section writes only its own rows (and its own lowering of the first rows, atomically).
struct WholeMapTransfer {
    const InfluenceWeightsMap* source;
    InfluenceWeightsMap* destination;
    const WeightTransferAssociation* association;
    const InfluenceTransferInfoVec* records;
    std::vector<std::vector<unsigned> > columns;
    // First pass: records still looking for the first row whose sum is not zero, and that row.
    std::vector<char> pending;
    std::vector<std::atomic<unsigned> >* firstRow;
    // Second pass: each record's destination column (NOT_MAPPED: skipped) and the row it starts at.
    std::vector<unsigned> physical;
    std::vector<unsigned> from;
};

void lowerTo(std::atomic<unsigned>& value, unsigned row) {
    unsigned seen = value.load();
    while (row < seen && !value.compare_exchange_weak(seen, row)) {
    }
}

// Finds, per record, the first row of the section whose sum is not zero, unless an earlier section
// found one already.
void findFirstRowsTask(const VertexRange& range, WholeMapTransfer& data) {
    const size_t count = data.records->size();
    std::vector<char> looking(data.pending);
    size_t left = 0;
    for (size_t r = 0; r < count; r++) {
        left += looking[r] ? 1 : 0;
    }
    for (unsigned v = range.first; left > 0; v++) {
        const std::vector<VertexWeight>& pairs = data.association->vertices.getVertexTransferInfo(v).sources;
        for (size_t r = 0; r < count; r++) {
            if (!looking[r]) {
                continue;
            }
            if ((*data.firstRow)[r].load() < v) {
                looking[r] = 0;
                left--;
            } else if (!isCloseToZero(recordSum(*data.source, data.columns[r], pairs))) {
                lowerTo((*data.firstRow)[r], v);
                looking[r] = 0;
                left--;
            }
        }
        if (v == range.last) {
            break;
        }
    }
}

void writeRowsTask(const VertexRange& range, WholeMapTransfer& data) {
    const size_t count = data.records->size();
    InfluenceWeightsMap& map = *data.destination;
    for (unsigned v = range.first;; v++) {
        const std::vector<VertexWeight>& pairs = data.association->vertices.getVertexTransferInfo(v).sources;
        double* row = map.getVertWeights(v);
        for (size_t r = 0; r < count; r++) {
            if (data.physical[r] != NOT_MAPPED && v >= data.from[r]) {
                row[data.physical[r]] = recordSum(*data.source, data.columns[r], pairs);
            }
        }
        Normalization::capWeightsToMaxValue(map, static_cast<int>(v), 1.0);
        if (v == range.last) {
            break;
        }
    }
}

// A new column's place in the row-by-row order: the row where it first appears, then the record.
struct ColumnStart {
    unsigned row;
    size_t record;
    unsigned logical;
    bool operator<(const ColumnStart& other) const {
        return row != other.row ? row < other.row : record < other.record;
    }
};

}  // namespace

void InfluenceWeightsMap::transferWeights(const InfluenceWeightsMap& source,
                                          const WeightTransferAssociation& association) {
    if (&source == this) {
        // Later rows then read rows already rewritten, as row-by-row transfers do.
        for (unsigned v = 0; v < numVerts; v++) {
            transferWeights(source, v, association, 1.0);
        }
        return;
    }
    if (numVerts == 0) {
        return;
    }
    // Every row is read from the association; a short one fails before anything changes.
    association.vertices.getVertexTransferInfo(numVerts - 1);

    const InfluenceTransferInfoVec& records = association.influences;
    const size_t count = records.size();
    WholeMapTransfer data;
    data.source = &source;
    data.destination = this;
    data.association = &association;
    data.records = &records;
    resolveSourceColumns(source, records, data.columns);

    // The rows are independent, so they run on the pool; the result is that of the rows one by one in
    // ascending order. A column missing here appears at the first row whose sum is not zero (rows
    // before it are left alone), and the new columns come in the order those rows would add them, in
    // one widening.
    VertexRange all;
    all.setToAllVerts(numVerts);
    std::vector<std::atomic<unsigned> > firstRow(count);
    data.pending.assign(count, 0);
    bool anyPending = false;
    for (size_t r = 0; r < count; r++) {
        firstRow[r].store(hasLogicalInfluence(records[r]->logicalIndex) ? 0 : NOT_MAPPED);
        // Without source columns the sum stays 0 and the column never appears.
        if (!hasLogicalInfluence(records[r]->logicalIndex) && !data.columns[r].empty()) {
            data.pending[r] = 1;
            anyPending = true;
        }
    }
    data.firstRow = &firstRow;
    if (anyPending) {
        ParallelVertexRange::run(findFirstRowsTask, all, data);
    }

    // Records of one influence share its column from the first of their rows on.
    data.from.assign(count, NOT_MAPPED);
    std::vector<ColumnStart> starts;
    for (size_t r = 0; r < count; r++) {
        const unsigned row = firstRow[r].load();
        if (row == NOT_MAPPED) {
            continue;
        }
        bool merged = false;
        for (size_t k = 0; k < starts.size() && !merged; k++) {
            if (starts[k].logical == records[r]->logicalIndex) {
                if (row < starts[k].row) {
                    starts[k].row = row;
                    starts[k].record = r;
                }
                merged = true;
            }
        }
        if (!merged) {
            ColumnStart start = {row, r, records[r]->logicalIndex};
            starts.push_back(start);
        }
    }
    std::sort(starts.begin(), starts.end());
    std::vector<unsigned> added;
    for (size_t k = 0; k < starts.size(); k++) {
        if (!hasLogicalInfluence(starts[k].logical)) {
            added.push_back(starts[k].logical);
        }
        for (size_t r = 0; r < count; r++) {
            if (records[r]->logicalIndex == starts[k].logical) {
                data.from[r] = starts[k].row;
            }
        }
    }
    addInfluenceMappings(added);

    data.physical.assign(count, NOT_MAPPED);
    for (size_t r = 0; r < count; r++) {
        if (data.from[r] != NOT_MAPPED) {
            data.physical[r] = getPhysicalIndex(records[r]->logicalIndex);
        }
    }
    ParallelVertexRange::run(writeRowsTask, all, data);
}

void SkinLayerWeightList::transferWeights(const SkinLayerWeightList& source, unsigned v, const VertexTransferInfo& info,
                                          double amount) {
    double sum = 0.0;
    const std::vector<VertexWeight>& pairs = info.sources;
    for (size_t k = 0; k < pairs.size(); k++) {
        if (pairs[k].vertex < source.getSize()) {
            sum += pairs[k].weight * source.getWeight(pairs[k].vertex);
        }
    }
    weights[v] = (1.0 - amount) * weights[v];
    weights[v] += amount * sum;
}

void SkinLayerWeightList::transferWeights(const SkinLayerWeightList& source,
                                          const WeightTransferAssociation& association) {
    for (unsigned v = 0; v < size; v++) {
        transferWeights(source, v, association.vertices.getVertexTransferInfo(v), 1.0);
    }
}
