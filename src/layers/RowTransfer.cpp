// Applying a weight transfer association to the weight containers: rows of an influence weights map and
// values of a weight list blended from their source vertices.

#include "layers/InfluenceWeightsMap.h"
#include "layers/ParallelVertexRange.h"
#include "layers/RowTransfer.h"
#include "layers/SkinLayerWeightList.h"
#include "layers/WeightTransferAssociation.h"
#include "layers/defs.h"
#include "layers/normalization.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace {

// A row index past every row: a record whose column appears at no row.
const unsigned NO_ROW = 0xFFFFFFFFu;

// The source's physical columns of each destination record's source influences, resolved once per
// call; influences the source lacks are left out.
template <class Source>
void resolveSourceColumns(const Source& source, const InfluenceTransferInfoVec& records,
                          std::vector<std::vector<unsigned> >& columns) {
    columns.assign(records.size(), std::vector<unsigned>());
    if (!source.isInitialized()) {
        return;
    }
    for (size_t r = 0; r < records.size(); r++) {
        const std::vector<unsigned>& sources = records[r]->sourceInfluences;
        for (size_t i = 0; i < sources.size(); i++) {
            const unsigned physical = source.getPhysicalIndex(sources[i]);
            if (physical != InfluenceWeightsMap::NOT_MAPPED) {
                columns[r].push_back(physical);
            }
        }
    }
}

// A source's cell at row v and physical column c.
inline double sourceCell(const InfluenceWeightsMap& source, unsigned v, unsigned c) {
    return *source.getVertWeights(v, c);
}
inline double sourceCell(const SparseRows& source, unsigned v, unsigned c) { return source.cell(v, c); }

// The blended value of one destination record at a vertex: its source columns in turn, each over the
// source vertices in order. Cells of 0 are passed over: they would add +-0, which changes no sum.
template <class Source>
double recordSum(const Source& source, const std::vector<unsigned>& columns, const std::vector<VertexWeight>& pairs) {
    const unsigned rows = source.getNumVerts();
    double sum = 0.0;
    for (size_t i = 0; i < columns.size(); i++) {
        for (size_t k = 0; k < pairs.size(); k++) {
            if (pairs[k].vertex < rows) {
                const double cell = sourceCell(source, pairs[k].vertex, columns[i]);
                if (cell != 0.0) {
                    sum += pairs[k].weight * cell;
                }
            }
        }
    }
    return sum;
}

// A record with one source column takes its sum from the row's column sums; one with several sums its
// columns in turn (the order of its additions is not that of the column sums); one without has 0.
template <class Source>
double recordSum(const Source& source, const std::vector<unsigned>& columns, const RowTransferDetail::ColumnSums& sums,
                 const std::vector<VertexWeight>& pairs) {
    if (columns.size() == 1) {
        return sums.get(columns[0]);
    }
    return columns.empty() ? 0.0 : recordSum(source, columns, pairs);
}

// The column sums of one row's source vertices.
template <class Source>
void sumSources(const Source& source, const std::vector<VertexWeight>& pairs, RowTransferDetail::ColumnSums& sums) {
    const unsigned rows = source.getNumVerts();
    for (size_t k = 0; k < pairs.size(); k++) {
        if (pairs[k].vertex < rows) {
            sums.add(source, pairs[k].vertex, pairs[k].weight);
        }
    }
}

}  // namespace

// SparseRows ---------------------------------------------------------------------------------------------

SparseRows::SparseRows() : initialized(false), numVerts(0) {}

unsigned SparseRows::getPhysicalIndex(unsigned logical) const {
    std::map<unsigned, unsigned>::const_iterator found = logicalToPhysical.find(logical);
    return found == logicalToPhysical.end() ? InfluenceWeightsMap::NOT_MAPPED : found->second;
}

void SparseRows::copyFrom(const InfluenceWeightsMap& map) {
    initialized = map.isInitialized();
    numVerts = map.getNumVerts();
    physicalToLogical = map.physicalToLogical;
    logicalToPhysical.clear();
    for (size_t c = 0; c < physicalToLogical.size(); c++) {
        logicalToPhysical[physicalToLogical[c]] = static_cast<unsigned>(c);
    }
    if (!initialized || numVerts == 0) {
        cells.clear(numVerts);
        return;
    }
    // Spare columns past the mapped ones hold 0.
    cells.build(map.getVertWeights(), numVerts, map.getNumInfluences(), getNumMapped());
}

// Column sums -------------------------------------------------------------------------------------------

namespace RowTransferDetail {

void ColumnSums::resize(unsigned columns) {
    clear();
    sums.assign(columns, 0.0);
    used.assign(columns, 0);
}

void ColumnSums::add(const InfluenceWeightsMap& source, unsigned sourceVertex, double weight) {
    const double* row = source.getVertWeights(sourceVertex);
    const unsigned columns = static_cast<unsigned>(std::min(sums.size(), source.physicalToLogical.size()));
    for (unsigned c = 0; c < columns; c++) {
        if (row[c] != 0.0) {
            sums[c] += weight * row[c];
            touch(c);
        }
    }
}

void ColumnSums::add(const SparseRows& source, unsigned sourceVertex, double weight) {
    for (size_t e = source.rowBegin(sourceVertex); e < source.rowEnd(sourceVertex); e++) {
        const unsigned c = source.column(e);
        sums[c] += weight * source.value(e);
        touch(c);
    }
}

void ColumnSums::clear() {
    for (size_t i = 0; i < touched.size(); i++) {
        sums[touched[i]] = 0.0;
        used[touched[i]] = 0;
    }
    touched.clear();
}

}  // namespace RowTransferDetail

// RowTransfer -------------------------------------------------------------------------------------------

RowTransfer::RowTransfer(InfluenceWeightsMap& destination, const InfluenceWeightsMap& source,
                         const WeightTransferAssociation& association)
    : destination(destination), denseSource(&source), sparseSource(NULL), association(association) {
    initialize();
}

RowTransfer::RowTransfer(InfluenceWeightsMap& destination, const SparseRows& source,
                         const WeightTransferAssociation& association)
    : destination(destination), denseSource(NULL), sparseSource(&source), association(association) {
    initialize();
}

void RowTransfer::initialize() {
    const InfluenceTransferInfoVec& records = association.influences;
    destinationColumns.assign(records.size(), InfluenceWeightsMap::NOT_MAPPED);
    for (size_t r = 0; r < records.size(); r++) {
        destinationColumns[r] = destination.getPhysicalIndex(records[r]->logicalIndex);
    }
    recordSums.assign(records.size(), 0.0);
    resolveSources();
}

bool RowTransfer::mayAddColumns() const {
    for (size_t r = 0; r < destinationColumns.size(); r++) {
        if (destinationColumns[r] == InfluenceWeightsMap::NOT_MAPPED && !sourceColumns[r].empty()) {
            return true;
        }
    }
    return false;
}

bool RowTransfer::sourceInitialized() const {
    return denseSource != NULL ? denseSource->isInitialized() : sparseSource->isInitialized();
}

void RowTransfer::resolveSources() {
    unsigned columns = 0;
    if (denseSource != NULL) {
        resolveSourceColumns(*denseSource, association.influences, sourceColumns);
        columns = denseSource->isInitialized() ? static_cast<unsigned>(denseSource->physicalToLogical.size()) : 0u;
    } else {
        resolveSourceColumns(*sparseSource, association.influences, sourceColumns);
        columns = sparseSource->isInitialized() ? sparseSource->getNumMapped() : 0u;
    }
    columnSums.resize(columns);
    recordsOfColumn.assign(columns, std::vector<unsigned>());
    severalColumns.clear();
    for (size_t r = 0; r < sourceColumns.size(); r++) {
        if (sourceColumns[r].size() == 1) {
            recordsOfColumn[sourceColumns[r][0]].push_back(static_cast<unsigned>(r));
        } else if (sourceColumns[r].size() > 1) {
            severalColumns.push_back(static_cast<unsigned>(r));
        }
    }
}

double RowTransfer::recordSum(size_t record, const std::vector<VertexWeight>& pairs) const {
    return denseSource != NULL ? ::recordSum(*denseSource, sourceColumns[record], columnSums, pairs)
                               : ::recordSum(*sparseSource, sourceColumns[record], columnSums, pairs);
}

void RowTransfer::transfer(unsigned v, double amount) {
    const std::vector<VertexWeight>& pairs = association.vertices.getVertexTransferInfo(v).sources;
    const InfluenceTransferInfoVec& records = association.influences;

    // All sums first: when the source is the destination, a record must not read what an earlier record
    // of the same row wrote, and widening the buffer must not move cells still to be read.
    const bool initialized = sourceInitialized();
    if (initialized) {
        if (denseSource != NULL) {
            sumSources(*denseSource, pairs, columnSums);
        } else {
            sumSources(*sparseSource, pairs, columnSums);
        }
        // A record of one column takes that column's sum (0 for a column no source vertex has a cell
        // in); a record without columns 0.
        std::fill(recordSums.begin(), recordSums.end(), 0.0);
        const std::vector<unsigned>& touched = columnSums.touchedColumns();
        for (size_t i = 0; i < touched.size(); i++) {
            const std::vector<unsigned>& of = recordsOfColumn[touched[i]];
            for (size_t k = 0; k < of.size(); k++) {
                recordSums[of[k]] = columnSums.get(touched[i]);
            }
        }
        for (size_t i = 0; i < severalColumns.size(); i++) {
            recordSums[severalColumns[i]] = recordSum(severalColumns[i], pairs);
        }
        columnSums.clear();
    }

    const unsigned rows = destination.getNumVerts();
    bool added = false;
    for (size_t r = 0; r < records.size(); r++) {
        const double sum = initialized ? recordSums[r] : 0.0;
        unsigned column = destinationColumns[r];
        if (column == InfluenceWeightsMap::NOT_MAPPED) {
            if (isCloseToZero(sum)) {
                continue;
            }
            const unsigned logical = records[r]->logicalIndex;
            destination.addInfluenceMapping(logical);
            column = destination.getPhysicalIndex(logical);
            // Records of the same influence share its new column.
            for (size_t other = 0; other < records.size(); other++) {
                if (records[other]->logicalIndex == logical) {
                    destinationColumns[other] = column;
                }
            }
            added = true;
        }
        if (v >= rows) {
            continue;
        }
        double* cell = destination.getVertWeights(v, column);
        *cell = amount == 1.0 ? sum : (1.0 - amount) * *cell + amount * sum;
    }
    if (v < rows) {
        Normalization::capWeightsToMaxValue(destination, static_cast<int>(v), 1.0);
    }
    // A map transferring from itself reads its new columns from the next row on.
    if (added && denseSource == &destination) {
        resolveSources();
    }
}

void InfluenceWeightsMap::transferWeights(const InfluenceWeightsMap& source, unsigned v,
                                          const WeightTransferAssociation& association, double amount) {
    // A row the association lacks is refused before anything is set up.
    association.vertices.getVertexTransferInfo(v);
    RowTransfer rows(*this, source, association);
    rows.transfer(v, amount);
}

namespace {

// What the sections of a whole-map transfer share: all of it prepared on the calling thread; each
// section writes only its own rows (and its own lowering of the first rows, atomically).
struct WholeMapTransfer {
    // The source's cells that are not 0, read by every row's sums.
    const SparseRows* source;
    InfluenceWeightsMap* destination;
    const WeightTransferAssociation* association;
    const InfluenceTransferInfoVec* records;
    std::vector<std::vector<unsigned> > columns;
    // The source's mapped columns (the column sums' size).
    unsigned sourceColumnCount;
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
    RowTransferDetail::ColumnSums sums;
    sums.resize(data.sourceColumnCount);
    size_t left = 0;
    for (size_t r = 0; r < count; r++) {
        left += looking[r] ? 1 : 0;
    }
    for (unsigned v = range.first; left > 0; v++) {
        const std::vector<VertexWeight>& pairs = data.association->vertices.getVertexTransferInfo(v).sources;
        sumSources(*data.source, pairs, sums);
        for (size_t r = 0; r < count; r++) {
            if (!looking[r]) {
                continue;
            }
            if ((*data.firstRow)[r].load() < v) {
                looking[r] = 0;
                left--;
            } else if (!isCloseToZero(recordSum(*data.source, data.columns[r], sums, pairs))) {
                lowerTo((*data.firstRow)[r], v);
                looking[r] = 0;
                left--;
            }
        }
        sums.clear();
        if (v == range.last) {
            break;
        }
    }
}

void writeRowsTask(const VertexRange& range, WholeMapTransfer& data) {
    const size_t count = data.records->size();
    InfluenceWeightsMap& map = *data.destination;
    RowTransferDetail::ColumnSums sums;
    sums.resize(data.sourceColumnCount);
    for (unsigned v = range.first;; v++) {
        const std::vector<VertexWeight>& pairs = data.association->vertices.getVertexTransferInfo(v).sources;
        double* row = map.getVertWeights(v);
        sumSources(*data.source, pairs, sums);
        for (size_t r = 0; r < count; r++) {
            if (data.physical[r] != InfluenceWeightsMap::NOT_MAPPED && v >= data.from[r]) {
                row[data.physical[r]] = recordSum(*data.source, data.columns[r], sums, pairs);
            }
        }
        sums.clear();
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
        RowTransfer rows(*this, source, association);
        for (unsigned v = 0; v < numVerts; v++) {
            rows.transfer(v, 1.0);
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
    SparseRows sparse;
    sparse.copyFrom(source);
    data.source = &sparse;
    data.destination = this;
    data.association = &association;
    data.records = &records;
    resolveSourceColumns(source, records, data.columns);
    data.sourceColumnCount = source.isInitialized() ? static_cast<unsigned>(source.physicalToLogical.size()) : 0u;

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
        firstRow[r].store(hasLogicalInfluence(records[r]->logicalIndex) ? 0 : NO_ROW);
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
    data.from.assign(count, NO_ROW);
    std::vector<ColumnStart> starts;
    for (size_t r = 0; r < count; r++) {
        const unsigned row = firstRow[r].load();
        if (row == NO_ROW) {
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

    data.physical.assign(count, InfluenceWeightsMap::NOT_MAPPED);
    for (size_t r = 0; r < count; r++) {
        if (data.from[r] != NO_ROW) {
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
