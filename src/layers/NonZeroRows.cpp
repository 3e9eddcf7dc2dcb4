/*
 * Turns dense weight rows into compressed rows in two parallel passes over the rows. The count
 * pass writes each row's entry count one slot ahead in rowStarts. A serial prefix sum turns those
 * counts into start offsets. The fill pass then writes each row's columns and values into its own
 * slots. Each row is written by one section only, so neither pass needs a lock.
 */
#include "layers/NonZeroRows.h"

#include "layers/ParallelVertexRange.h"
#include "layers/VertexRange.h"

struct NonZeroRows::Build {
    const double* rows;
    size_t stride;
    unsigned width;
    NonZeroRows* target;

    static void count(const VertexRange& range, Build& build) {
        for (unsigned v = range.first; v <= range.last; v++) {
            const double* row = build.rows + v * build.stride;
            size_t cells = 0;
            for (unsigned c = 0; c < build.width; c++) {
                // A NaN compares unequal to 0, so it is counted and kept.
                cells += row[c] != 0.0 ? 1 : 0;
            }
            // Stored at v + 1 so the prefix sum yields starts: counts 2, 0, 3 become rowStarts 0,
            // 2, 2, 5.
            build.target->rowStarts[v + 1] = cells;
        }
    }

    static void fill(const VertexRange& range, Build& build) {
        NonZeroRows& target = *build.target;
        for (unsigned v = range.first; v <= range.last; v++) {
            const double* row = build.rows + v * build.stride;
            size_t entry = target.rowStarts[v];
            for (unsigned c = 0; c < build.width; c++) {
                if (row[c] != 0.0) {
                    target.columns[entry] = c;
                    target.values[entry] = row[c];
                    entry++;
                }
            }
        }
    }
};

void NonZeroRows::clear(unsigned rowCount) {
    rowStarts.assign(static_cast<size_t>(rowCount) + 1, 0);
    columns.clear();
    values.clear();
}

void NonZeroRows::build(const double* rows, unsigned rowCount, size_t stride, unsigned width) {
    clear(rowCount);
    // Skips the pool entirely; rowStarts is left as the single 0.
    if (rowCount == 0) {
        return;
    }
    Build build = {rows, stride, width, this};
    VertexRange all;
    all.setToAllVerts(rowCount);
    ParallelVertexRange::run(Build::count, all, build);
    // Must finish before fill, which reads each row's start.
    for (unsigned v = 0; v < rowCount; v++) {
        rowStarts[v + 1] += rowStarts[v];
    }
    // The last start is the total entry count.
    columns.resize(rowStarts[rowCount]);
    values.resize(rowStarts[rowCount]);
    ParallelVertexRange::run(Build::fill, all, build);
}

// Linear scan of row v's few entries; v must be below rowCount().
double NonZeroRows::cell(unsigned v, unsigned column) const {
    for (size_t e = rowStarts[v]; e < rowStarts[v + 1]; e++) {
        if (columns[e] == column) {
            return values[e];
        }
    }
    return 0.0;
}
