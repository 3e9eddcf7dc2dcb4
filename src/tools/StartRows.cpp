/*
 * Stores chosen rows of one width sparsely. start sizes the per-row tables, and keepRow appends a
 * row's entries other than +0 to shared columns/values arrays. expand rebuilds a dense row, and
 * sameAs compares a row bit for bit. first and count give row k's slice, and NOT_KEPT in first
 * marks a row not stored yet.
 */
#include "tools/StartRows.h"

#include "tools/SparseRows.h"

#include <algorithm>

// Defined outside the class because first.assign binds NOT_KEPT to a const reference.
const size_t StartRows::NOT_KEPT;

void StartRows::clear() {
    first.clear();
    count.clear();
    columns.reset();
    values.reset();
    width = used = capacity = 0;
}

void StartRows::start(size_t rowCount, size_t rowWidth) {
    clear();
    width = rowWidth;
    first.assign(rowCount, NOT_KEPT);
    count.assign(rowCount, 0);
}

void StartRows::keepRow(size_t k, const double* row) {
    if (kept(k)) {
        return;
    }
    // Room for a whole row. Rows mostly hold a few weights: the store starts at 8 per row and doubles
    // when full.
    if (capacity - used < width) {
        // With 100 rows of width 40, the first growth makes max(0, 40, 800) = 800 slots; later
        // growths at least double.
        const size_t grown = std::max(std::max(capacity * 2, used + width), first.size() * 8);
        std::unique_ptr<unsigned[]> moreColumns(new unsigned[grown]);
        std::unique_ptr<double[]> moreValues(new double[grown]);
        std::copy(columns.get(), columns.get() + used, moreColumns.get());
        std::copy(values.get(), values.get() + used, moreValues.get());
        columns.swap(moreColumns);
        values.swap(moreValues);
        capacity = grown;
    }
    first[k] = used;
    // -0 and NaN entries are stored too, so expand and sameAs see the row's exact bits.
    visitEntries<NOT_PLUS_ZERO>(row, width, [&](unsigned i) {
        columns[used] = i;
        values[used] = row[i];
        used++;
        return true;
    });
    count[k] = static_cast<unsigned>(used - first[k]);
}

bool StartRows::sameAs(size_t k, const double* row) const {
    size_t e = first[k];
    const size_t end = e + count[k];
    // The visit fails on an extra, moved or changed entry, and e == end then rejects a kept entry
    // that is missing from row.
    const bool matched = visitEntries<NOT_PLUS_ZERO>(row, width, [&](unsigned i) {
        if (e == end || columns[e] != i || !sameBits(values[e], row[i])) {
            return false;
        }
        e++;
        return true;
    });
    return matched && e == end;
}

void StartRows::expand(size_t k, double* row) const {
    std::fill(row, row + width, 0.0);
    const size_t end = first[k] + count[k];
    for (size_t e = first[k]; e < end; e++) {
        row[columns[e]] = values[e];
    }
}
