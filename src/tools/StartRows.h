#ifndef TOOLS_STARTROWS_H
#define TOOLS_STARTROWS_H
// Rows of one width kept as their entries other than +0 (bit for bit), each row at most once and in any
// order: the starting rows of a weight tool's run, a few entries per row instead of a whole row.

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

// Whether two weights are the same value to the bit.
inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class StartRows {
public:
    StartRows() : width(0), used(0), capacity(0) {}
    void clear();
    bool empty() const { return first.empty(); }
    // Room for rowCount rows of `width` entries, none kept yet.
    void start(size_t rowCount, size_t width);
    // Keeps row k (once).
    void keepRow(size_t k, const double* row);
    bool kept(size_t k) const { return first[k] != NOT_KEPT; }
    // Kept row k into row[0..width), zeros included.
    void expand(size_t k, double* row) const;
    // Whether row[0..width) is kept row k, bit for bit.
    bool sameAs(size_t k, const double* row) const;

private:
    static const size_t NOT_KEPT = static_cast<size_t>(-1);
    size_t width;
    std::vector<size_t> first;     // row k's entries are [first[k], first[k] + count[k])
    std::vector<unsigned> count;
    std::unique_ptr<unsigned[]> columns;
    std::unique_ptr<double[]> values;
    size_t used;
    size_t capacity;
};

#endif
