/*
 * Records rows of an InfluenceWeightsMap, or a span of a SkinLayerWeightList, so that restore()
 * can write them back later. A map record packs three things into one uint64_t block: the logical
 * indices of the used columns, an optional vertex list and the cell values. The values are stored
 * densely or as per-row sparse cells, whichever takes fewer bytes. A list record holds one value
 * per vertex of the range. The vertices are either firstVert..lastVert or the randomAccess list,
 * and restore() and dropUnchangedRows() walk them in the same order as the recorded rows;
 * dropUnchangedRows() then shrinks the record to the rows that differ.
 */
#include "layers/WeightsChange.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// +0.0 is what a restored row starts from; -0.0 and NaN payloads must come back as they were.
inline bool isPlusZero(double value) {
    // The bit test makes -0.0, which compares equal to 0.0, and every NaN count as not +0.0.
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == 0;
}

// Bitwise equality: unlike ==, a NaN equals a NaN with the same payload, and -0.0 differs from
// +0.0.
inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Marks a source column that no recorded row uses, so it gets no place in the new record.
const unsigned NO_COLUMN = static_cast<unsigned>(-1);

// A record's one allocation: this header, then the arrays of 32-bit numbers, then the values.
//   map, dense:  logicals[columns], vertices[listed], values[rows * columns]
//   map, sparse: logicals[columns], rowCounts[rows], vertices[listed], cellColumns[cells], values[cells]
//   list:        values[rows]
// cellColumns index logicals; a sparse row's cells follow the previous row's.
struct Header {
    // columns counts the recorded (used) columns, rows the recorded rows, and listed the length of
    // the vertex list kept in the block (0 for a range record).
    unsigned columns;
    unsigned rows;
    unsigned listed;
    unsigned flags;
};
// A map record with neither flag set is sparse.
const unsigned DENSE = 1;
const unsigned LIST_VALUES = 2;

struct Layout {
    Header* header;
    unsigned* logicals;
    unsigned* rowCounts;
    unsigned* vertices;
    unsigned* cellColumns;
    double* values;
    size_t cells;

    // The block size in 64-bit words: the header and 32-bit arrays are rounded up to whole words,
    // so the doubles after them stay 8-byte aligned, and each cell adds one word. Example, dense,
    // 2 columns, 3 rows, no list: 16 + 2*4 = 24 bytes is 3 words, plus 6 cells, 9 words.
    static size_t words(const Header& h, size_t cells) {
        const bool sparse = (h.flags & (DENSE | LIST_VALUES)) == 0;
        const size_t numbers = static_cast<size_t>(h.columns) + h.listed + (sparse ? h.rows + cells : 0);
        return (sizeof(Header) + numbers * sizeof(unsigned) + sizeof(uint64_t) - 1) / sizeof(uint64_t) + cells;
    }

    // Over a block whose header (and, for sparse rows, row counts) are set.
    explicit Layout(uint64_t* block) {
        // The arrays follow the header in the order of the layout comment; rowCounts gets no room
        // unless sparse, so in dense and list blocks it shares its address with vertices.
        header = reinterpret_cast<Header*>(block);
        const Header& h = *header;
        const bool sparse = (h.flags & (DENSE | LIST_VALUES)) == 0;
        logicals = reinterpret_cast<unsigned*>(header + 1);
        rowCounts = logicals + h.columns;
        vertices = rowCounts + (sparse ? h.rows : 0);
        cellColumns = vertices + h.listed;
        cells = 0;
        if (h.flags & LIST_VALUES) {
            cells = h.rows;
        } else if (h.flags & DENSE) {
            cells = static_cast<size_t>(h.rows) * h.columns;
        } else {
            // A sparse block's cell count comes only from its row counts, so these must be written
            // before a full Layout is made over the block.
            for (unsigned k = 0; k < h.rows; k++) {
                cells += rowCounts[k];
            }
        }
        // The values start where words() puts the end of the 32-bit part.
        values = reinterpret_cast<double*>(block) + (words(h, cells) - cells);
    }
};

// Only the header is set: every array is filled by its maker (large blocks are not written twice).
uint64_t* allocateBlock(const Header& h, size_t cells) {
    // new may throw std::bad_alloc, before anything of the caller's has changed.
    uint64_t* block = new uint64_t[Layout::words(h, cells)];
    *reinterpret_cast<Header*>(block) = h;
    return block;
}

// Rows of a map, as the recording visits them.
struct MapRows {
    const InfluenceWeightsMap& map;
    const unsigned* vertices;  // NULL: first, first + 1, ...
    unsigned first;
    unsigned count;

    template <class Visitor>
    void visit(Visitor& visitor) const {
        const unsigned rows = map.getNumVerts();
        // Only the mapped physical columns of each row are visited; they index physicalToLogical.
        const unsigned mapped = static_cast<unsigned>(map.physicalToLogical.size());
        for (unsigned k = 0; k < count; k++) {
            const unsigned v = vertices != NULL ? vertices[k] : first + k;
            // A row is opened even for a vertex past the map's end, so the recorded rows stay one
            // per walked vertex and line up with the vertex iterator; such a row just holds no
            // cell.
            visitor.row();
            if (v >= rows) {
                continue;
            }
            visitor.cells(map.getVertWeights(v), mapped);
        }
    }
};

// The kept rows of a recorded block.
struct RecordedRows {
    const Layout& from;
    const std::vector<char>& keep;

    template <class Visitor>
    void visit(Visitor& visitor) const {
        const Header& h = *from.header;
        const bool dense = (h.flags & DENSE) != 0;
        // j is the offset of row k's first cell and moves past dropped rows too, since all rows'
        // cells lie one after another.
        size_t j = 0;
        for (unsigned k = 0; k < h.rows; k++) {
            const size_t n = dense ? h.columns : from.rowCounts[k];
            if (keep[k]) {
                visitor.row();
                for (size_t i = 0; i < n; i++) {
                    // The columns are already indices into the recorded logicals, so the rebuild
                    // maps them through its own newIndex.
                    visitor.cell(dense ? static_cast<unsigned>(i) : from.cellColumns[j + i], from.values[j + i]);
                }
            }
            j += n;
        }
    }
};

// Visitors take a row's cells one by one, or as columns 0..count-1 of a row in memory.
template <class Visitor>
inline void visitCells(Visitor& visitor, const double* row, unsigned count) {
    for (unsigned c = 0; c < count; c++) {
        visitor.cell(c, row[c]);
    }
}

// Which columns hold a cell that is not +0.0 (an OR of the cells' bits), and how many such cells.
struct CountCells {
    std::vector<uint64_t> bits;
    size_t nonZero;
    unsigned rows;

    explicit CountCells(unsigned columns) : bits(columns, 0), nonZero(0), rows(0) {}
    void row() { rows++; }
    void cell(unsigned c, double value) {
        uint64_t b;
        std::memcpy(&b, &value, sizeof b);
        // A column's OR turns nonzero as soon as one cell is not +0.0; -0.0 sets the sign bit, so
        // it counts.
        bits[c] |= b;
        nonZero += b != 0 ? 1 : 0;
    }
    // Without a branch, so that it vectorises: which cells are set follows no pattern.
    void cells(const double* row, unsigned count) {
        uint64_t* acc = bits.data();
        size_t set = 0;
        for (unsigned c = 0; c < count; c++) {
            uint64_t b;
            std::memcpy(&b, &row[c], sizeof b);
            acc[c] |= b;
            set += b != 0 ? 1 : 0;
        }
        nonZero += set;
    }
};

struct FillDense {
    const std::vector<unsigned>& newIndex;
    double* values;
    unsigned columns;
    double* current;

    FillDense(const std::vector<unsigned>& newIndex, const Layout& to)
        : newIndex(newIndex), values(to.values), columns(to.header->columns), current(NULL) {}
    // The first row() starts at values and each later one moves a whole row on, so a row without
    // cells keeps the zeros filled before.
    void row() { current = current == NULL ? values : current + columns; }
    void cell(unsigned c, double value) {
        // A column without an index held only +0.0, which the zero fill already wrote.
        if (newIndex[c] != NO_COLUMN) {
            current[newIndex[c]] = value;
        }
    }
    void cells(const double* row, unsigned count) { visitCells(*this, row, count); }
};

struct FillSparse {
    const std::vector<unsigned>& newIndex;
    unsigned* rowCounts;
    unsigned* cellColumns;
    double* values;
    size_t rows;
    size_t j;
    size_t rowBegin;

    FillSparse(const std::vector<unsigned>& newIndex, const Layout& to)
        : newIndex(newIndex),
          rowCounts(to.rowCounts),
          cellColumns(to.cellColumns),
          values(to.values),
          rows(0),
          j(0),
          rowBegin(0) {}
    void row() {
        // Closes the previous row before opening this one; the last row is closed by the extra
        // finish() after the visit.
        finish();
        rows++;
        rowBegin = j;
    }
    void cell(unsigned c, double value) {
        // Only cells that are not +0.0 are stored. Their column surely has an index, because the
        // counting pass saw the same cell set a bit, so both passes must see the same source
        // cells.
        if (!isPlusZero(value)) {
            cellColumns[j] = newIndex[c];
            values[j] = value;
            j++;
        }
    }
    void cells(const double* row, unsigned count) { visitCells(*this, row, count); }
    // Sets the count of the row being filled (called once more after the last row).
    void finish() {
        if (rows > 0) {
            // Example: rows with 2, 0 and 1 stored cells get counts 2, 0 and 1; the middle row
            // begins where it ends.
            rowCounts[rows - 1] = static_cast<unsigned>(j - rowBegin);
        }
    }
};

// Visits a row's recorded cells: f(column, value), column indexing the logicals.
class RowCursor {
public:
    explicit RowCursor(const Layout& layout)
        : layout(layout), dense((layout.header->flags & DENSE) != 0), offset(0), k(0) {}
    // offset is the first cell of row k; columns() is NULL for dense rows, where cell i is column
    // i.
    const double* values() const { return layout.values + offset; }
    const unsigned* columns() const { return dense ? NULL : layout.cellColumns + offset; }
    size_t size() const { return dense ? layout.header->columns : layout.rowCounts[k]; }
    void next() {
        offset += size();
        k++;
    }

private:
    const Layout& layout;
    bool dense;
    size_t offset;
    unsigned k;
};

}  // namespace

WeightsChange::WeightsChange()
    : recorded(NULL),
      targetWeights(NULL),
      targetList(NULL),
      firstVert(0),
      lastVert(0),
      targetSize(0),
      randomAccessLength(0),
      randomAccess(NULL),
      ownsRandomAccess(false) {}

WeightsChange::~WeightsChange() {
    releaseRandomAccess();
    delete[] recorded;
}

void WeightsChange::releaseRandomAccess() {
    // Only an owned list is freed; a list that points into the recorded block goes with that
    // block.
    if (ownsRandomAccess) {
        delete[] randomAccess;
    }
    randomAccess = NULL;
    randomAccessLength = 0;
    ownsRandomAccess = false;
}

void WeightsChange::setRandomAccess(const unsigned* vertices, unsigned count, bool owned) {
    // Re-installing the current list must not free it.
    if (vertices != randomAccess) {
        releaseRandomAccess();
    }
    randomAccess = vertices;
    randomAccessLength = count;
    ownsRandomAccess = owned;
}

template <class Source>
void WeightsChange::buildRows(const Source& source, const unsigned* logicals, unsigned columns,
                              const unsigned* listed, unsigned listedCount) {
    // The first pass finds the used columns and the count of non-+0.0 cells; the second pass below
    // fills the block.
    CountCells counted(columns);
    source.visit(counted);
    std::vector<unsigned> newIndex(columns, NO_COLUMN);
    unsigned usedCount = 0;
    for (unsigned c = 0; c < columns; c++) {
        if (counted.bits[c] != 0) {
            newIndex[c] = usedCount++;
        }
    }
    // Columns that no recorded row uses read +0.0 on every restored row anyway.
    const size_t denseBytes = static_cast<size_t>(counted.rows) * usedCount * sizeof(double);
    const size_t sparseBytes = counted.nonZero * (sizeof(double) + sizeof(unsigned)) + counted.rows * sizeof(unsigned);
    // Example: 4 rows, 3 used columns and 5 set cells cost 96 bytes dense against 5*12 + 4*4 = 76
    // bytes sparse, so the record is sparse. A tie goes dense.
    const bool dense = denseBytes <= sparseBytes;

    Header h;
    h.columns = usedCount;
    h.rows = counted.rows;
    h.listed = listed != NULL ? listedCount : 0;
    h.flags = dense ? DENSE : 0;
    uint64_t* block = allocateBlock(h, dense ? static_cast<size_t>(h.rows) * usedCount : counted.nonZero);
    // Sparse rows' counts are filled below; the layout only places the arrays until then.
    Layout to(block);
    if (!dense) {
        // The constructor summed row counts not yet written, so the values are placed from the
        // counted cell count instead.
        to.values = reinterpret_cast<double*>(block) + (Layout::words(h, counted.nonZero) - counted.nonZero);
    }
    for (unsigned c = 0; c < columns; c++) {
        if (newIndex[c] != NO_COLUMN) {
            // Compacts the logical indices to the used columns, keeping their order.
            to.logicals[newIndex[c]] = logicals[c];
        }
    }
    if (listed != NULL) {
        std::copy(listed, listed + listedCount, to.vertices);
    }
    if (dense) {
        // Rows past the map's end, and columns a row lacks, read +0.0.
        std::fill(to.values, to.values + static_cast<size_t>(h.rows) * usedCount, 0.0);
        FillDense fill(newIndex, to);
        source.visit(fill);
    } else {
        FillSparse fill(newIndex, to);
        source.visit(fill);
        fill.finish();
    }
    // The old record is freed only once the new one is complete: an exception before this leaves
    // it in place, and dropUnchangedRows reads the old block during the build.
    delete[] recorded;
    recorded = block;
}

void WeightsChange::recordRows(const InfluenceWeightsMap& map, const unsigned* vertices, unsigned count) {
    delete[] recorded;
    recorded = NULL;
    // A map without rows leaves recorded NULL, which restore() reads as nothing to restore.
    if (map.getNumVerts() == 0) {
        return;
    }
    // In range mode row k is vertex firstVert + k, so firstVert must be set before this call.
    MapRows rows = {map, vertices, firstVert, count};
    buildRows(rows, map.physicalToLogical.data(), static_cast<unsigned>(map.physicalToLogical.size()), NULL, 0);
}

void WeightsChange::forget() {
    releaseRandomAccess();
    delete[] recorded;
    recorded = NULL;
    targetWeights = NULL;
    targetList = NULL;
}

void WeightsChange::initializeMapRange(unsigned first, unsigned last, InfluenceWeightsMap& map) {
    // After a failed allocation the record is cleared, so a half-set record never restores into
    // the map.
    try {
        recordMapRange(first, last, map);
    } catch (...) {
        forget();
        throw;
    }
}

void WeightsChange::recordMapRange(unsigned first, unsigned last, InfluenceWeightsMap& map) {
    releaseRandomAccess();
    targetList = NULL;
    firstVert = first;
    lastVert = last;
    targetWeights = &map;
    targetSize = map.getNumVerts();
    // Example: first 10 and last 14 record 5 rows, vertices 10..14.
    recordRows(map, NULL, last - first + 1);
}

void WeightsChange::initializeMapRandomAccess(const unsigned* vertices, unsigned count, InfluenceWeightsMap& map) {
    // The record takes ownership of the caller's array; release or forget() frees it.
    setRandomAccess(vertices, count, true);
    targetList = NULL;
    targetWeights = &map;
    targetSize = map.getNumVerts();
    try {
        recordRows(map, vertices, count);
    } catch (...) {
        forget();
        throw;
    }
}

void WeightsChange::initializeMapRowsOf(const WeightsChange& other, InfluenceWeightsMap& map) {
    if (other.randomAccess == NULL) {
        // A range record of the other change gives the same range here.
        initializeMapRange(other.firstVert, other.lastVert, map);
        return;
    }
    try {
        recordMapRowsOf(other, map);
    } catch (...) {
        forget();
        throw;
    }
}

void WeightsChange::recordMapRowsOf(const WeightsChange& other, InfluenceWeightsMap& map) {
    releaseRandomAccess();
    targetList = NULL;
    targetWeights = &map;
    targetSize = map.getNumVerts();
    const unsigned count = other.randomAccessLength;
    delete[] recorded;
    recorded = NULL;
    if (map.getNumVerts() == 0) {
        // Nothing to restore, but still a list record: the layer reports only its vertices.
        unsigned* vertices = new unsigned[count + 1];
        // This record keeps its own copy, because the other change's list may live in that
        // change's block.
        std::copy(other.randomAccess, other.randomAccess + count, vertices);
        setRandomAccess(vertices, count, true);
        return;
    }
    MapRows rows = {map, other.randomAccess, 0, count};
    buildRows(rows, map.physicalToLogical.data(), static_cast<unsigned>(map.physicalToLogical.size()),
              other.randomAccess, count);
    // The list now lives in the new block and is freed with it, so it is not owned.
    setRandomAccess(Layout(recorded).vertices, count, false);
}

void WeightsChange::initializeListRange(unsigned first, unsigned last, SkinLayerWeightList& list) {
    releaseRandomAccess();
    firstVert = first;
    lastVert = last;
    targetWeights = NULL;
    targetList = &list;
    targetSize = list.getSize();
    // A record filled again (a redo repeating its edit) must not keep the values of the first run.
    delete[] recorded;
    recorded = NULL;
    // An uninitialized list records nothing; restore() then releases the list.
    if (!list.isInitialized()) {
        return;
    }
    Header h;
    h.columns = 0;
    // Example: first 10 and last 14 give 5 values.
    h.rows = last - first + 1;
    h.listed = 0;
    h.flags = LIST_VALUES;
    try {
        recorded = allocateBlock(h, h.rows);
    } catch (...) {
        forget();
        throw;
    }
    Layout to(recorded);
    const unsigned size = list.getSize();
    for (unsigned k = 0; k < h.rows; k++) {
        // Vertices past the list's end record 0.0.
        to.values[k] = first + k < size ? list.getWeight(first + k) : 0.0;
    }
}

void WeightsChange::restore() const {
    // Both iterators are built and the one for the record's mode is used; restore() and
    // dropUnchangedRows() walk rows in this same order.
    VertIndexIteratorRange<unsigned> range(firstVert, lastVert);
    VertIndexIteratorRandom<unsigned> listed(randomAccess, randomAccessLength);
    AbstractVertIndexIterator<unsigned>& vertices =
        randomAccess != NULL ? static_cast<AbstractVertIndexIterator<unsigned>&>(listed) : range;

    if (targetWeights != NULL) {
        InfluenceWeightsMap& target = *targetWeights;
        // A record of a map without rows holds no mapping and restores nothing.
        if (recorded == NULL || target.getNumVerts() == 0) {
            return;
        }
        const Layout layout(recorded);
        const unsigned columns = target.getNumInfluences();
        // Rows the map does not have (it was recorded for another mesh) are skipped, never written.
        const unsigned rows = target.getNumVerts();
        // Each walked row is zeroed first: the record holds only the used columns, and in sparse
        // form only cells that are not +0.0, so every other cell must come back as +0.0.
        for (vertices.reset(); !vertices.isDone(); vertices.next()) {
            if (vertices.index() >= rows) {
                continue;
            }
            double* row = target.getVertWeights(vertices.index());
            std::fill(row, row + columns, 0.0);
        }
        // The target column of each recorded column is resolved once, into a table on the stack, a
        // batch of columns at a time: a restore allocates nothing, so it cannot fail half way. (NULL:
        // the target lost that influence, which maps never do.)
        const unsigned BATCH = 64;
        double* columnsTo[BATCH];
        const unsigned recordedColumns = layout.header->columns;
        for (unsigned begin = 0; begin < recordedColumns; begin += BATCH) {
            const unsigned end = std::min(recordedColumns, begin + BATCH);
            for (unsigned i = begin; i < end; i++) {
                // column[offset] below, with offset the row's cellOffset for column 0, addresses
                // that row's cell in this column.
                columnsTo[i - begin] = target.getLogicalInfluence(layout.logicals[i]);
            }
            RowCursor cursor(layout);
            // The cursor restarts for each batch and steps with every vertex, skipped ones
            // included, since continue still runs the loop's step. Example: 150 recorded columns
            // take three passes, over columns 0-63, 64-127 and 128-149.
            for (vertices.reset(); !vertices.isDone(); vertices.next(), cursor.next()) {
                if (vertices.index() >= rows) {
                    continue;
                }
                const size_t offset = InfluenceWeightsMap::cellOffset(vertices.index(), 0, columns);
                const double* from = cursor.values();
                const unsigned* at = cursor.columns();
                const size_t n = cursor.size();
                for (size_t i = 0; i < n; i++) {
                    const size_t c = at != NULL ? at[i] : i;
                    // Cells outside the current batch are written on their own pass.
                    double* column = c >= begin && c < end ? columnsTo[c - begin] : NULL;
                    if (column != NULL) {
                        column[offset] = from[i];
                    }
                }
            }
        }
        return;
    }

    if (targetList != NULL) {
        SkinLayerWeightList& target = *targetList;
        if (recorded == NULL) {
            // A NULL record means the list was not initialized when recorded, so restoring removes
            // it.
            target.release();
            return;
        }
        if (!target.isInitialized()) {
            // A list released since recording is recreated at its recorded size before the values
            // go back.
            target.resize(targetSize, 0.0);
        }
        const Layout layout(recorded);
        unsigned k = 0;
        // k steps with the vertices, since value k belongs to the k-th vertex walked.
        for (vertices.reset(); !vertices.isDone(); vertices.next(), k++) {
            if (vertices.index() < target.getSize()) {
                target.setWeight(vertices.index(), layout.values[k]);
            }
        }
    }
}

void WeightsChange::dropUnchangedRows() {
    if (targetWeights != NULL) {
        const InfluenceWeightsMap& target = *targetWeights;
        if (recorded == NULL || target.getNumVerts() == 0) {
            return;
        }
        const Layout layout(recorded);
        std::vector<const double*> columns(layout.header->columns);
        for (size_t i = 0; i < columns.size(); i++) {
            columns[i] = target.getLogicalInfluence(layout.logicals[i]);
        }
        VertIndexIteratorRange<unsigned> range(firstVert, lastVert);
        VertIndexIteratorRandom<unsigned> listed(randomAccess, randomAccessLength);
        AbstractVertIndexIterator<unsigned>& vertices =
            randomAccess != NULL ? static_cast<AbstractVertIndexIterator<unsigned>&>(listed) : range;
        const unsigned width = target.getNumInfluences();
        const size_t mapped = target.physicalToLogical.size();
        std::vector<char> keep(layout.header->rows, 0);
        std::vector<unsigned> keptVertices;
        RowCursor cursor(layout);
        unsigned k = 0;
        for (vertices.reset(); !vertices.isDone(); vertices.next(), cursor.next(), k++) {
            const unsigned v = vertices.index();
            // A row past the map's end counts as changed and is kept.
            bool unchanged = v < target.getNumVerts();
            if (unchanged) {
                // The row is what restore() writes when every recorded cell matches and the row holds no
                // other cell that is not +0.0.
                const size_t offset = InfluenceWeightsMap::cellOffset(v, 0, width);
                const double* row = target.getVertWeights(v);
                size_t targetNonZero = 0;
                for (size_t c = 0; c < mapped; c++) {
                    targetNonZero += isPlusZero(row[c]) ? 0 : 1;
                }
                size_t matchedNonZero = 0;
                const double* from = cursor.values();
                const unsigned* at = cursor.columns();
                const size_t n = cursor.size();
                // Example: recorded cells 0.5 and 0.5 match the map, but the row now also holds
                // 0.2 in a column that was not recorded, giving 3 set cells against 2 matched, so
                // the row is kept.
                for (size_t i = 0; i < n && unchanged; i++) {
                    const double* column = columns[at != NULL ? at[i] : i];
                    const double now = column != NULL ? column[offset] : 0.0;
                    unchanged = sameBits(from[i], now);
                    matchedNonZero += isPlusZero(now) ? 0 : 1;
                }
                unchanged = unchanged && matchedNonZero == targetNonZero;
            }
            if (!unchanged) {
                keep[k] = 1;
                keptVertices.push_back(v);
            }
        }
        // Nothing dropped: the record stays as it is.
        if (keptVertices.size() == layout.header->rows) {
            return;
        }
        // A list (possibly of no vertex), so that the layer reports only the rows that come back.
        std::vector<unsigned> logicals(layout.logicals, layout.logicals + layout.header->columns);
        RecordedRows rows = {layout, keep};
        const unsigned count = static_cast<unsigned>(keptVertices.size());
        buildRows(rows, logicals.data(), static_cast<unsigned>(logicals.size()), keptVertices.data(), count);
        // This must follow buildRows, because the new list lives in the new block; a range record
        // becomes a list record here.
        setRandomAccess(Layout(recorded).vertices, count, false);
        return;
    }

    if (targetList != NULL) {
        const SkinLayerWeightList& target = *targetList;
        if (recorded == NULL || !target.isInitialized()) {
            // Absent then and now: restore() would change nothing. Otherwise it must release or recreate.
            if (recorded == NULL && !target.isInitialized()) {
                // With no target left, restore() does nothing.
                targetList = NULL;
            }
            return;
        }
        const Layout layout(recorded);
        const unsigned count = lastVert - firstVert + 1;
        unsigned low = count;
        unsigned high = 0;
        for (unsigned i = 0; i < count; i++) {
            const unsigned v = firstVert + i;
            // A vertex the list no longer reaches counts as changed.
            if (v >= target.getSize() || !sameBits(layout.values[i], target.getWeight(v))) {
                low = std::min(low, i);
                high = i;
            }
        }
        // Nothing changed: the record is emptied and detached, so restore() touches nothing.
        if (low == count) {
            delete[] recorded;
            recorded = NULL;
            targetList = NULL;
            return;
        }
        if (low == 0 && high == count - 1) {
            return;
        }
        Header h = *layout.header;
        h.rows = high - low + 1;
        uint64_t* span = allocateBlock(h, h.rows);
        // Example: range 10..19 with changes at offsets 3 and 6 keeps values 3..6 and becomes
        // 13..16.
        std::copy(layout.values + low, layout.values + high + 1, Layout(span).values);
        delete[] recorded;
        recorded = span;
        // lastVert is computed from firstVert before firstVert moves.
        lastVert = firstVert + high;
        firstVert += low;
    }
}
