#ifndef LAYERS_NONZEROROWS_H
#define LAYERS_NONZEROROWS_H
// Rows of weights kept as their entries that are not 0 (a NaN is kept), each with its column, row after
// row: a few entries per row where the dense rows hold their whole width.

#include <cstddef>
#include <vector>

class NonZeroRows {
public:
    NonZeroRows() : rowStarts(1, 0) {}

    // rowCount rows without entries.
    void clear(unsigned rowCount);
    // Becomes the entries of rowCount dense rows, row v being rows[v * stride .. v * stride + width), in
    // two passes on the host pool: the sections count their rows' entries, then, once the rows' starts
    // are known, fill them. Raises StatusException when the pool cannot run them.
    void build(const double* rows, unsigned rowCount, size_t stride, unsigned width);

    unsigned rowCount() const { return static_cast<unsigned>(rowStarts.size() - 1); }
    // Row v's entries are rowBegin(v) .. rowEnd(v) - 1, in column order.
    size_t rowBegin(unsigned v) const { return rowStarts[v]; }
    size_t rowEnd(unsigned v) const { return rowStarts[v + 1]; }
    unsigned column(size_t entry) const { return columns[entry]; }
    double value(size_t entry) const { return values[entry]; }
    // The value of row v at the column, 0 when the row holds none there.
    double cell(unsigned v, unsigned column) const;

private:
    struct Build;

    std::vector<size_t> rowStarts;
    std::vector<unsigned> columns;
    std::vector<double> values;
};

#endif
