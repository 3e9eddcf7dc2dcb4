#ifndef TOOLS_SPARSEROWS_H
#define TOOLS_SPARSEROWS_H
// Loops over the non-zero entries of a weight row. A vertex carries weight on a few influences out of
// many, so the row loops that add entries up or scale them work on those entries only: adding a zero to
// a sum that starts at +0 changes no bit of it, and a zero scaled by a positive finite factor stays the
// same zero, so the results are those of the loops over every entry, through a much shorter chain of
// dependent additions.

#include <cstddef>

// Rows with at most this many listed entries are gathered on the stack; longer ones take the plain loops.
const size_t MAX_GATHERED_ENTRIES = 1024;

// The row indices among indices[0..count) whose entries are not zero (NaN included), in order, into
// found (room for count), without a branch per entry. Returns how many.
inline size_t gatherNonZero(const double* row, const unsigned* indices, size_t count, unsigned* found) {
    size_t n = 0;
    for (size_t k = 0; k < count; k++) {
        found[n] = indices[k];
        n += row[indices[k]] != 0.0 ? 1 : 0;
    }
    return n;
}

// The sum of row[at[0..count)], in that order.
inline double sumAt(const double* row, const unsigned* at, size_t count) {
    double sum = 0.0;
    for (size_t j = 0; j < count; j++) {
        sum += row[at[j]];
    }
    return sum;
}

#endif
