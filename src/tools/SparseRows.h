#ifndef TOOLS_SPARSEROWS_H
#define TOOLS_SPARSEROWS_H
// Loops over the non-zero entries of a weight row. A vertex carries weight on a few influences out of
// many, so the row loops that add entries up or scale them work on those entries only: adding a zero to
// a sum that starts at +0 changes no bit of it, and a zero scaled by a positive finite factor stays the
// same zero, so the results are those of the loops over every entry, through a much shorter chain of
// dependent additions.

#include <cmath>
#include <cstddef>

#include <stdint.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Rows with at most this many listed entries are gathered on the stack; longer ones take the plain loops.
const size_t MAX_GATHERED_ENTRIES = 1024;

// Row entries tested into one bitmask.
const size_t ROW_MASK_BITS = 64;

// Whether indices[0..count), ascending and distinct as the index lists of a mesh record are, is
// 0, 1, ..., count - 1 (every entry of the row's start is listed): then its last entry is count - 1.
// Such rows are scanned directly instead of through the list.
inline bool isLeadingRun(const unsigned* indices, size_t count) {
    return count == 0 || indices[count - 1] == count - 1;
}

// What rowBits tests each entry for: != 0.0 (NaN included, -0 not); > 0.0 (neither NaN nor -0); or
// anything but +0, bit for bit (-0 and NaN included).
enum RowTest { NON_ZERO, POSITIVE, NOT_PLUS_ZERO };

#if defined(__SSE2__)
// The test's two bits of the pair x. cmpneq is true on unordered lanes and cmpgt false, as != and > are;
// the sign bits add -0.
template <RowTest test>
inline int pairBits(__m128d x) {
    const __m128d zero = _mm_setzero_pd();
    if (test == POSITIVE) {
        return _mm_movemask_pd(_mm_cmpgt_pd(x, zero));
    }
    const int nonZero = _mm_movemask_pd(_mm_cmpneq_pd(x, zero));
    return test == NOT_PLUS_ZERO ? nonZero | _mm_movemask_pd(x) : nonZero;
}
#endif

// Bit k set where row[k] passes the test, for k < count <= ROW_MASK_BITS.
template <RowTest test>
inline uint64_t rowBits(const double* row, size_t count) {
    uint64_t bits = 0;
    size_t k = 0;
#if defined(__SSE2__)
    for (; k + 8 <= count; k += 8) {
        const unsigned m = static_cast<unsigned>(
            pairBits<test>(_mm_loadu_pd(row + k)) | pairBits<test>(_mm_loadu_pd(row + k + 2)) << 2 |
            pairBits<test>(_mm_loadu_pd(row + k + 4)) << 4 | pairBits<test>(_mm_loadu_pd(row + k + 6)) << 6);
        bits |= static_cast<uint64_t>(m) << k;
    }
    for (; k + 2 <= count; k += 2) {
        bits |= static_cast<uint64_t>(pairBits<test>(_mm_loadu_pd(row + k))) << k;
    }
#endif
    for (; k < count; k++) {
        const double x = row[k];
        const bool set = test == POSITIVE ? x > 0.0 : test == NON_ZERO ? x != 0.0 : x != 0.0 || std::signbit(x);
        bits |= static_cast<uint64_t>(set ? 1 : 0) << k;
    }
    return bits;
}

// Calls visit(i) for each i < count, ascending, where row[i] passes the test, until a call returns
// false; returns whether none did.
template <RowTest test, typename Visit>
inline bool visitEntries(const double* row, size_t count, Visit visit) {
    for (size_t first = 0; first < count; first += ROW_MASK_BITS) {
        const size_t left = count - first;
        for (uint64_t bits = rowBits<test>(row + first, left < ROW_MASK_BITS ? left : ROW_MASK_BITS); bits != 0;
             bits &= bits - 1) {
            if (!visit(static_cast<unsigned>(first) + static_cast<unsigned>(__builtin_ctzll(bits)))) {
                return false;
            }
        }
    }
    return true;
}

// The row indices among indices[0..count) (ascending) whose entries are not zero (NaN included), in
// order, into found (room for count), with no branch on a zero entry. Returns how many.
inline size_t gatherNonZero(const double* row, const unsigned* indices, size_t count, unsigned* found) {
    size_t n = 0;
    if (isLeadingRun(indices, count)) {
        visitEntries<NON_ZERO>(row, count, [&](unsigned i) {
            found[n++] = i;
            return true;
        });
        return n;
    }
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
