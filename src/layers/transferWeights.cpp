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

// The blended value of one destination record at a vertex: for each source column, for each source
// vertex, weight times cell. Source vertices outside the source add nothing.
double recordSum(const InfluenceWeightsMap& source, const std::vector<unsigned>& columns,
                 const std::vector<VertexWeight>& pairs) {
    double sum = 0.0;
    const unsigned rows = source.getNumVerts();
    for (size_t i = 0; i < columns.size(); i++) {
        for (size_t k = 0; k < pairs.size(); k++) {
            if (pairs[k].vertex < rows) {
                sum += pairs[k].weight * *source.getVertWeights(pairs[k].vertex, columns[i]);
            }
        }
    }
    return sum;
}

}  // namespace

void InfluenceWeightsMap::transferWeights(const InfluenceWeightsMap& source, unsigned v,
                                          const WeightTransferAssociation& association, double amount) {
    const std::vector<VertexWeight>& pairs = association.vertices.getVertexTransferInfo(v).sources;
    const InfluenceTransferInfoVec& records = association.influences;
    std::vector<std::vector<unsigned> > columns;
    resolveSourceColumns(source, records, columns);

    // All sums first: when the source is this map, a record must not read what an earlier record of the
    // same row wrote, and widening the buffer must not move cells still to be read.
    std::vector<double> sums(records.size(), 0.0);
    for (size_t r = 0; r < records.size(); r++) {
        sums[r] = recordSum(source, columns[r], pairs);
    }

    for (size_t r = 0; r < records.size(); r++) {
        const unsigned logical = records[r]->logicalIndex;
        if (isCloseToZero(sums[r]) && !hasLogicalInfluence(logical)) {
            continue;
        }
        addInfluenceMapping(logical);
        if (v >= numVerts) {
            continue;
        }
        double* cell = getLogicalInfluence(logical, v);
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
