#ifndef LAYERS_ROWTRANSFER_H
#define LAYERS_ROWTRANSFER_H
// Rows of one map rewritten from a source through one association, one row at a time, as
// InfluenceWeightsMap::transferWeights(source, v, association, amount) does, bit for bit: the look-ups
// of the records' columns and the scratch of the sums are made once for all the rows instead of once per
// row, and each row's sums are taken over the source cells that are not 0 (a 0 cell adds +-0, which
// leaves a sum that started at +0 as it is).
//
// The source is a map, which may be the destination itself (mirrored painting), or a SparseRows
// snapshot of one (a mirror reads the layer as it was before). The destination may gain columns as rows
// are written; its buffer may be replaced by nothing but this object meanwhile.

#include "layers/NonZeroRows.h"
#include "layers/WeightTransferAssociation.h"

#include <cstddef>
#include <map>
#include <vector>

class InfluenceWeightsMap;

// The cells of a map that are not 0, row by row, with their physical columns, and the map's mapping: a
// snapshot taken in one pass on the host pool, a few cells per row where the map holds its whole width.
class SparseRows {
public:
    SparseRows();
    // Becomes a snapshot of every row of the map.
    void copyFrom(const InfluenceWeightsMap& map);

    // The map had a buffer.
    bool isInitialized() const { return initialized; }
    unsigned getNumVerts() const { return numVerts; }
    // The map's mapped columns.
    unsigned getNumMapped() const { return static_cast<unsigned>(physicalToLogical.size()); }
    // As the map's: InfluenceWeightsMap::NOT_MAPPED when the logical index is not mapped.
    unsigned getPhysicalIndex(unsigned logical) const;

    // Row v's cells are entries rowBegin(v) .. rowEnd(v) - 1, in physical order.
    size_t rowBegin(unsigned v) const { return cells.rowBegin(v); }
    size_t rowEnd(unsigned v) const { return cells.rowEnd(v); }
    unsigned column(size_t entry) const { return cells.column(entry); }
    double value(size_t entry) const { return cells.value(entry); }
    // The cell, 0 when the row holds none there.
    double cell(unsigned v, unsigned physical) const { return cells.cell(v, physical); }

private:
    bool initialized;
    unsigned numVerts;
    std::vector<unsigned> physicalToLogical;
    std::map<unsigned, unsigned> logicalToPhysical;
    NonZeroRows cells;
};

namespace RowTransferDetail {

// Per source column, the sum over a row's source vertices of weight x cell, in source-vertex order, over
// the cells that are not 0.
class ColumnSums {
public:
    // Sums over at most `columns` source columns from now on (all 0).
    void resize(unsigned columns);
    void add(const InfluenceWeightsMap& source, unsigned sourceVertex, double weight);
    void add(const SparseRows& source, unsigned sourceVertex, double weight);
    double get(unsigned column) const { return sums[column]; }
    // The columns summed since the last clear, in the order they were first summed.
    const std::vector<unsigned>& touchedColumns() const { return touched; }
    // Back to all 0, touching only the columns that were summed.
    void clear();

private:
    void touch(unsigned column) {
        if (!used[column]) {
            used[column] = 1;
            touched.push_back(column);
        }
    }

    std::vector<double> sums;
    std::vector<unsigned char> used;
    std::vector<unsigned> touched;
};

}  // namespace RowTransferDetail

class RowTransfer {
public:
    RowTransfer(InfluenceWeightsMap& destination, const InfluenceWeightsMap& source,
                const WeightTransferAssociation& association);
    RowTransfer(InfluenceWeightsMap& destination, const SparseRows& source,
                const WeightTransferAssociation& association);

    // Row v (below the association's vertex count; std::out_of_range otherwise) moves by amount toward
    // its sources, then is capped to a sum of 1.
    void transfer(unsigned v, double amount);
    // True when some row could give the destination a new column: a record without its column that has
    // a source column. While false, rows may be written in any order, on several threads each with its
    // own RowTransfer, with the same result.
    bool mayAddColumns() const;

private:
    void initialize();
    // Each record's source columns as the source maps them now.
    void resolveSources();
    bool sourceInitialized() const;
    double recordSum(size_t record, const std::vector<VertexWeight>& pairs) const;

    InfluenceWeightsMap& destination;
    // One of the two.
    const InfluenceWeightsMap* denseSource;
    const SparseRows* sparseSource;
    const WeightTransferAssociation& association;
    std::vector<std::vector<unsigned> > sourceColumns;
    // The records of one source column each, by that column (their sums are its column sum), and the
    // records of several.
    std::vector<std::vector<unsigned> > recordsOfColumn;
    std::vector<unsigned> severalColumns;
    std::vector<unsigned> destinationColumns;
    std::vector<double> recordSums;
    RowTransferDetail::ColumnSums columnSums;
};

#endif
