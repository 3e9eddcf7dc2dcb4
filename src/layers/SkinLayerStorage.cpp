#include "layers/SkinLayerStorage.h"

#include "layers/InfluenceWeightsMap.h"
#include "layers/ParallelVertexRange.h"
#include "layers/SkinLayerWeightList.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// The get and put areas of any stream buffer: the bytes its next reads hand out and the room its next
// writes fill, in memory. Their members are protected; a pointer to member named through this derived
// class may call them on any buffer.
class BufferAreas : public std::streambuf {
public:
    static const char* readable(std::streambuf& buffer, unsigned long long& count) {
        char* next = (buffer.*&BufferAreas::gptr)();
        char* end = (buffer.*&BufferAreas::egptr)();
        count = next != NULL && end > next ? static_cast<unsigned long long>(end - next) : 0;
        return next;
    }
    static void skipRead(std::streambuf& buffer, unsigned long long count) {
        for (; count > INT_MAX; count -= INT_MAX) {
            (buffer.*&BufferAreas::gbump)(INT_MAX);
        }
        (buffer.*&BufferAreas::gbump)(static_cast<int>(count));
    }
    static char* writable(std::streambuf& buffer, unsigned long long& count) {
        char* next = (buffer.*&BufferAreas::pptr)();
        char* end = (buffer.*&BufferAreas::epptr)();
        count = next != NULL && end > next ? static_cast<unsigned long long>(end - next) : 0;
        return next;
    }
    static void skipWrite(std::streambuf& buffer, unsigned long long count) {
        for (; count > INT_MAX; count -= INT_MAX) {
            (buffer.*&BufferAreas::pbump)(INT_MAX);
        }
        (buffer.*&BufferAreas::pbump)(static_cast<int>(count));
    }
};

// Columns read per pass from a stream that is not in memory: the group's values are read whole into
// the scratch, then spread over the rows a cache line of each row at a time.
const unsigned COLUMN_GROUP = 8;

// Maps from this size on are filled with stores that bypass the cache: they are far larger than it, and
// a store that does not first read its line moves half the bytes.
const size_t STREAMING_BYTES = size_t(1) << 20;
// Memory of the writer's scratch, for streams that have no room for a whole record in their buffer.
const unsigned long long SCRATCH_BYTES = 32ULL << 20;

// Rows per block of the transposers: a block of rows (stride cells each) stays within about 16 KB, and
// each column's run in a block is whole cache lines where the stride allows.
unsigned rowBlock(unsigned stride) {
    unsigned rows = 2048 / std::max(stride, 1u);
    rows = std::min(64u, std::max(2u, rows));
    return rows >= 8 ? rows & ~7u : rows & ~1u;
}

inline double loadDouble(const char* at) {
    double value;
    std::memcpy(&value, at, sizeof(double));
    return value;
}

// Not NaN nor infinite: the exponent bits are not all set.
inline bool finiteBits(const char* at) {
    uint64_t bits;
    std::memcpy(&bits, at, sizeof bits);
    return (bits & 0x7FF0000000000000ULL) != 0x7FF0000000000000ULL;
}

// True when none of the count doubles at `at` is NaN or infinite. Every stored value passes through here
// on a load, so the test has no branch per value: an exponent of all ones carries into the top bit when
// one more is added to it, and the top bits of a block are gathered before they are looked at.
bool allFinite(const char* at, size_t count) {
    const size_t BLOCK = 2048;
    for (size_t first = 0; first < count; first += BLOCK) {
        const size_t end = std::min(count, first + BLOCK);
        uint64_t carried = 0;
        for (size_t i = first; i < end; i++) {
            uint64_t bits;
            std::memcpy(&bits, at + 8 * i, sizeof bits);
            carried |= (bits & 0x7FF0000000000000ULL) + 0x0010000000000000ULL;
        }
        if ((carried & 0x8000000000000000ULL) != 0) {
            return false;
        }
    }
    return true;
}

inline void prefetch(const void* at) {
#if defined(__SSE2__)
    _mm_prefetch(static_cast<const char*>(at), _MM_HINT_T0);
#else
    (void)at;
#endif
}

// Rows first..first+count-1 of a map of `stride` columns out of the stored column runs (unaligned
// doubles, one per row), columns[c] the run of column c, into out (count rows of stride cells).
void columnsToRowBlock(const char* const* columns, unsigned stride, unsigned first, unsigned count,
                       double* out) {
    unsigned c = 0;
#if defined(__SSE2__)
    if (count % 2 == 0) {
        for (; c + 2 <= stride; c += 2) {
            const double* a = reinterpret_cast<const double*>(columns[c]) + first;
            const double* b = reinterpret_cast<const double*>(columns[c + 1]) + first;
            double* to = out + c;
            for (unsigned r = 0; r < count; r += 2, to += 2 * static_cast<size_t>(stride)) {
                const __m128d x = _mm_loadu_pd(a + r);
                const __m128d y = _mm_loadu_pd(b + r);
                _mm_storeu_pd(to, _mm_unpacklo_pd(x, y));
                _mm_storeu_pd(to + stride, _mm_unpackhi_pd(x, y));
            }
        }
    }
#endif
    for (; c < stride; c++) {
        const char* from = columns[c] + 8 * static_cast<size_t>(first);
        for (unsigned r = 0; r < count; r++) {
            out[InfluenceWeightsMap::cellOffset(r, c, stride)] =
                loadDouble(from + 8 * static_cast<size_t>(r));
        }
    }
}

// Rows begin..end-1 of a map whose stride is its column count, from the stored column runs: block by
// block of rows, so the runs are read in short stretches and each row block is written whole.
void columnsToRows(const char* const* columns, unsigned stride, unsigned begin, unsigned end, double* rows,
                   bool streaming) {
    const unsigned block = rowBlock(stride);
    const size_t blockCells = static_cast<size_t>(block) * stride;
#if defined(__SSE2__)
    // `rows` of every block is then 16-byte aligned, since block is even.
    streaming =
        streaming &&
        reinterpret_cast<uintptr_t>(rows + InfluenceWeightsMap::cellOffset(begin, 0, stride)) % 16 == 0;
#else
    streaming = false;
#endif
    std::vector<double> tile(streaming ? blockCells : 0);
    unsigned first = begin;
    for (; first + block <= end; first += block) {
        // The runs of the block after next, so they arrive while this one is transposed.
        const unsigned ahead = first + 2 * block;
        if (ahead + block <= end) {
            for (unsigned c = 0; c < stride; c++) {
                const char* run = columns[c] + 8 * static_cast<size_t>(ahead);
                for (unsigned b = 0; b < 8 * block; b += 64) {
                    prefetch(run + b);
                }
            }
        }
        double* to = rows + InfluenceWeightsMap::cellOffset(first, 0, stride);
        if (!streaming) {
            columnsToRowBlock(columns, stride, first, block, to);
            continue;
        }
#if defined(__SSE2__)
        // Built in the tile, then streamed out past the cache.
        columnsToRowBlock(columns, stride, first, block, &tile[0]);
        for (size_t i = 0; i < blockCells; i += 2) {
            _mm_stream_pd(to + i, _mm_loadu_pd(&tile[i]));
        }
#endif
    }
    if (first < end) {
        columnsToRowBlock(columns, stride, first, end - first,
                          rows + InfluenceWeightsMap::cellOffset(first, 0, stride));
    }
#if defined(__SSE2__)
    if (streaming) {
        _mm_sfence();
    }
#endif
}

// Rows begin..end-1 of the given physical columns (rows `stride` cells apart) as column runs: row r of
// column j goes to runs + j * pitch + 8 (r - origin). Block by block of rows, each block read whole.
void rowsToColumns(const double* rows, unsigned stride, const unsigned* columns, unsigned count,
                   unsigned begin, unsigned end, char* runs, size_t pitch, unsigned origin) {
    const unsigned block = rowBlock(stride);
    const size_t blockBytes = static_cast<size_t>(block) * stride * sizeof(double);
    unsigned first = begin;
    for (; first + block <= end; first += block) {
        const unsigned ahead = first + 8 * block;
        if (ahead + block <= end) {
            const char* next =
                reinterpret_cast<const char*>(rows + InfluenceWeightsMap::cellOffset(ahead, 0, stride));
            for (size_t b = 0; b < blockBytes; b += 64) {
                prefetch(next + b);
            }
        }
        const double* from = rows + InfluenceWeightsMap::cellOffset(first, 0, stride);
        for (unsigned j = 0; j < count; j++) {
            const double* cell = from + columns[j];
            char* to = runs + j * pitch + 8 * static_cast<size_t>(first - origin);
#if defined(__SSE2__)
            if (j + 1 < count && columns[j + 1] == columns[j] + 1) {
                // Two neighbouring columns: two rows of both at a time, swapped into two runs.
                char* next = to + pitch;
                for (unsigned r = 0; r < block; r += 2, cell += 2 * static_cast<size_t>(stride)) {
                    const __m128d x = _mm_loadu_pd(cell);
                    const __m128d y = _mm_loadu_pd(cell + stride);
                    _mm_storeu_pd(reinterpret_cast<double*>(to + 8 * r), _mm_unpacklo_pd(x, y));
                    _mm_storeu_pd(reinterpret_cast<double*>(next + 8 * r), _mm_unpackhi_pd(x, y));
                }
                j++;
                continue;
            }
#endif
            for (unsigned r = 0; r < block; r++, cell += stride) {
                std::memcpy(to + 8 * r, cell, 8);
            }
        }
    }
    for (; first < end; first++) {
        const double* row = rows + InfluenceWeightsMap::cellOffset(first, 0, stride);
        for (unsigned j = 0; j < count; j++) {
            std::memcpy(runs + j * pitch + 8 * static_cast<size_t>(first - origin), row + columns[j], 8);
        }
    }
}

// Maps from this size on are transposed on the host's thread pool, a section of rows per task: one
// thread does not reach the machine's memory bandwidth with these access patterns.
const size_t PARALLEL_BYTES = size_t(8) << 20;

bool onPool(unsigned numVerts, unsigned columns) {
    return numVerts >= 2 * ParallelVertexRange::NUM_TASKS &&
           InfluenceWeightsMap::cellCount(numVerts, columns) * sizeof(double) >= PARALLEL_BYTES;
}

VertexRange allRows(unsigned numVerts) {
    VertexRange range;
    range.setToAllVerts(numVerts);
    return range;
}

struct ColumnsToRowsTask {
    const char* const* columns;
    unsigned stride;
    double* rows;
    bool streaming;
};

void columnsToRowsSection(const VertexRange& range, ColumnsToRowsTask& task) {
    columnsToRows(task.columns, task.stride, range.first, range.last + 1, task.rows, task.streaming);
}

// Every cell of the map (stride = column count) from the column runs.
void columnsToMap(const char* const* columns, unsigned stride, unsigned numVerts, double* rows) {
    ColumnsToRowsTask task;
    task.columns = columns;
    task.stride = stride;
    task.rows = rows;
    task.streaming = InfluenceWeightsMap::cellCount(numVerts, stride) * sizeof(double) >= STREAMING_BYTES;
    if (onPool(numVerts, stride)) {
        ParallelVertexRange::run(columnsToRowsSection, allRows(numVerts), task);
    } else {
        columnsToRows(columns, stride, 0, numVerts, rows, task.streaming);
    }
}

struct RowsToColumnsTask {
    const double* rows;
    unsigned stride;
    unsigned numVerts;
    const unsigned* columns;
    unsigned count;
    char* out;
};

void rowsToColumnsSection(const VertexRange& range, RowsToColumnsTask& task) {
    rowsToColumns(task.rows, task.stride, task.columns, task.count, range.first, range.last + 1, task.out + 4,
                  4 + 8 * static_cast<size_t>(task.numVerts), 0);
}

// The record body of the given physical columns of the map: per column its logical index, then its
// value in every row.
void mapToColumns(const InfluenceWeightsMap& map, const unsigned* columns, unsigned count, char* out) {
    const unsigned numVerts = map.getNumVerts();
    const size_t blockSize = 4 + 8 * static_cast<size_t>(numVerts);
    for (unsigned j = 0; j < count; j++) {
        std::memcpy(out + j * blockSize, &map.physicalToLogical[columns[j]], 4);
    }
    RowsToColumnsTask task;
    task.rows = map.getVertWeights();
    task.stride = map.getNumInfluences();
    task.numVerts = numVerts;
    task.columns = columns;
    task.count = count;
    task.out = out;
    if (onPool(numVerts, count)) {
        ParallelVertexRange::run(rowsToColumnsSection, allRows(numVerts), task);
    } else {
        rowsToColumns(task.rows, task.stride, columns, count, 0, numVerts, out + 4, blockSize, 0);
    }
}

// The record body of the given physical columns of the map, each of its bytes made on demand from the
// map's rows.
class MapColumnsRecord : public BlockRecord {
public:
    MapColumnsRecord(const InfluenceWeightsMap& map, const unsigned* columns, unsigned count)
        : map(map), columns(columns), count(count), numVerts(map.getNumVerts()), stride(map.getNumInfluences()) {}

    virtual unsigned blocks() const { return count; }
    virtual unsigned long long blockSize() const { return 4 + 8ULL * numVerts; }

    virtual void copy(unsigned long long from, size_t size, char* to) const {
        const unsigned long long block = blockSize();
        const double* rows = map.getVertWeights();
        while (size > 0) {
            const unsigned j = static_cast<unsigned>(from / block);
            const unsigned long long within = from % block;
            size_t step = 0;
            if (within < 4) {
                step = std::min<size_t>(size, static_cast<size_t>(4 - within));
                std::memcpy(to, reinterpret_cast<const char*>(&map.physicalToLogical[columns[j]]) + within, step);
            } else {
                const unsigned row = static_cast<unsigned>((within - 4) / 8);
                const unsigned byte = static_cast<unsigned>((within - 4) % 8);
                const double* cell = rows + InfluenceWeightsMap::cellOffset(row, columns[j], stride);
                if (byte != 0 || size < 8) {
                    step = std::min<size_t>(size, 8 - byte);
                    std::memcpy(to, reinterpret_cast<const char*>(cell) + byte, step);
                } else {
                    const size_t values = std::min<size_t>(size / 8, numVerts - row);
                    for (size_t r = 0; r < values; r++, cell += stride) {
                        std::memcpy(to + 8 * r, cell, 8);
                    }
                    step = 8 * values;
                }
            }
            from += step;
            to += step;
            size -= step;
        }
    }

    virtual void copyStretch(unsigned firstBlock, unsigned endBlock, unsigned long long from, size_t size,
                             char* to, size_t pitch) const {
        if (size == 0 || firstBlock >= endBlock) {
            return;
        }
        // The index and the partial values at both ends block by block; the whole values between them
        // transposed from the rows in one pass.
        const unsigned long long end = from + size;
        const unsigned long long wholeFrom = from <= 4 ? 4 : 4 + (from - 4 + 7) / 8 * 8;
        const unsigned long long wholeEnd = end <= 4 ? 4 : 4 + (end - 4) / 8 * 8;
        const unsigned long long block = blockSize();
        for (unsigned b = firstBlock; b < endBlock; b++) {
            char* run = to + (b - firstBlock) * pitch;
            const unsigned long long base = b * block;
            if (wholeFrom >= wholeEnd) {
                copy(base + from, size, run);
                continue;
            }
            copy(base + from, static_cast<size_t>(wholeFrom - from), run);
            copy(base + wholeEnd, static_cast<size_t>(end - wholeEnd), run + (wholeEnd - from));
        }
        if (wholeFrom < wholeEnd) {
            const unsigned firstRow = static_cast<unsigned>((wholeFrom - 4) / 8);
            const unsigned endRow = static_cast<unsigned>((wholeEnd - 4) / 8);
            rowsToColumns(map.getVertWeights(), stride, columns + firstBlock, endBlock - firstBlock, firstRow, endRow,
                          to + (wholeFrom - from), pitch, firstRow);
        }
    }

private:
    const InfluenceWeightsMap& map;
    const unsigned* columns;
    const unsigned count;
    const unsigned numVerts;
    const unsigned stride;
};

// The used columns of the map (a value above 0 in some row), in physical order.
void usedColumns(const InfluenceWeightsMap& map, std::vector<unsigned>& used) {
    used.clear();
    if (!map.isInitialized()) {
        return;
    }
    const unsigned numVerts = map.getNumVerts();
    const unsigned mapped = static_cast<unsigned>(map.physicalToLogical.size());
    std::vector<char> isUsed(mapped, 0);
    unsigned found = 0;
    const unsigned stride = map.getNumInfluences();
    const double* row = map.getVertWeights();
    // One row-major pass, ended as soon as every column has shown a value above 0.
    for (unsigned v = 0; v < numVerts && found < mapped; v++, row += stride) {
        for (unsigned c = 0; c < mapped; c++) {
            if (!isUsed[c] && row[c] > 0.0) {
                isUsed[c] = 1;
                found++;
            }
        }
    }
    for (unsigned c = 0; c < mapped; c++) {
        if (isUsed[c]) {
            used.push_back(c);
        }
    }
}

}  // namespace

unsigned long long savedWeightsMapSize(const InfluenceWeightsMap& map) {
    std::vector<unsigned> used;
    usedColumns(map, used);
    return 8 + used.size() * (4 + 8ULL * map.getNumVerts());
}

unsigned long long savedWeightsListSize(const SkinLayerWeightList& list) {
    return 4 + (list.isInitialized() ? 8ULL * list.getSize() : 0);
}

namespace {

// The bytes left, where they lie, when the stream's buffer holds all of them in memory; else NULL.
const char* inMemory(std::istream& stream, unsigned long long length) {
    std::streambuf* buffer = stream.rdbuf();
    if (buffer == NULL || !stream.good()) {
        return NULL;
    }
    unsigned long long held = 0;
    const char* next = BufferAreas::readable(*buffer, held);
    return next != NULL && held >= length ? next : NULL;
}

}  // namespace

BinaryStreamReader::BinaryStreamReader(std::istream& stream, unsigned version)
    : StreamHandler(version), stream(stream), remaining(0), memory(NULL), failed(false), nonFinite(false) {
    failed = !measure(stream, remaining);
    if (!failed) {
        memory = inMemory(stream, remaining);
    }
}

BinaryStreamReader::BinaryStreamReader(std::istream& stream, unsigned version, unsigned long long length)
    : StreamHandler(version),
      stream(stream),
      remaining(length),
      memory(inMemory(stream, length)),
      failed(false),
      nonFinite(false) {}

bool BinaryStreamReader::measure(std::istream& stream, unsigned long long& length) {
    length = 0;
    const std::streampos start = stream.tellg();
    if (start == std::streampos(-1)) {
        stream.clear();
        return false;
    }
    stream.seekg(0, std::ios::end);
    const std::streampos end = stream.tellg();
    stream.clear();
    stream.seekg(start);
    if (end == std::streampos(-1) || end < start || !stream || stream.tellg() != start) {
        stream.clear();
        return false;
    }
    length = static_cast<unsigned long long>(end - start);
    return true;
}

void BinaryStreamReader::consume(unsigned long long size) {
    // The stream's position follows, as if the bytes had gone through its reads.
    BufferAreas::skipRead(*stream.rdbuf(), size);
    memory += size;
    remaining -= size;
}

void BinaryStreamReader::readRaw(char* destination, unsigned long long size) {
    if (failed || size > remaining) {
        failed = true;
        return;
    }
    if (memory != NULL) {
        std::memcpy(destination, memory, size);
        consume(size);
        return;
    }
    stream.read(destination, static_cast<std::streamsize>(size));
    if (static_cast<unsigned long long>(stream.gcount()) != size) {
        failed = true;
        return;
    }
    remaining -= size;
}

const char* BinaryStreamReader::readInPlace(unsigned long long size) {
    if (failed || memory == NULL || size > remaining) {
        return NULL;
    }
    const char* at = memory;
    consume(size);
    return at;
}

char* BinaryStreamWriter::writeInPlace(unsigned long long size) {
    std::streambuf* buffer = stream.rdbuf();
    if (buffer == NULL || !stream.good()) {
        return NULL;
    }
    unsigned long long room = 0;
    char* at = BufferAreas::writable(*buffer, room);
    if (at == NULL || room < size) {
        return NULL;
    }
    BufferAreas::skipWrite(*buffer, size);
    return at;
}

void saveWeightsMap(BinaryStreamWriter& writer, const InfluenceWeightsMap& map) {
    const unsigned numVerts = map.getNumVerts();
    writer.writeValue<unsigned int>(numVerts);

    std::vector<unsigned> used;
    usedColumns(map, used);
    const unsigned count = static_cast<unsigned>(used.size());
    writer.writeValue<unsigned int>(count);
    if (count == 0) {
        return;
    }
    // The record is column-major, the map row-major: the body is transposed straight into the stream's
    // buffer when it has room, else into the scratch, as many whole column blocks at a time as it holds.
    const unsigned long long blockSize = 4 + 8ULL * numVerts;
    if (BlockRecordSink* sink = dynamic_cast<BlockRecordSink*>(writer.stream.rdbuf())) {
        // A sink that transforms the bytes (the text form's encoder) takes them from the map itself.
        if (writer.stream.good() && sink->putRecord(MapColumnsRecord(map, &used[0], count))) {
            return;
        }
    }
    if (char* out = writer.writeInPlace(count * blockSize)) {
        mapToColumns(map, &used[0], count, out);
        return;
    }
    const unsigned perPass = static_cast<unsigned>(
        std::max<unsigned long long>(1, std::min<unsigned long long>(count, SCRATCH_BYTES / blockSize)));
    if (writer.scratchSize < perPass * blockSize) {
        writer.scratch.reset(new char[perPass * blockSize]);
        writer.scratchSize = perPass * blockSize;
    }
    for (unsigned first = 0; first < count; first += perPass) {
        const unsigned columns = std::min(perPass, count - first);
        mapToColumns(map, &used[first], columns, writer.scratch.get());
        writer.writeBuffer<char>(writer.scratch.get(), static_cast<unsigned long>(columns * blockSize));
    }
}

namespace {

// The map from k column blocks held in memory; the map has no mappings yet.
void loadBlocksInPlace(const char* blocks, unsigned numVerts, unsigned numColumns, InfluenceWeightsMap& map) {
    const size_t blockSize = 4 + 8 * static_cast<size_t>(numVerts);
    std::vector<unsigned> logicals(numColumns);
    std::vector<const char*> columns(numColumns);
    for (unsigned c = 0; c < numColumns; c++) {
        std::memcpy(&logicals[c], blocks + c * blockSize, 4);
        columns[c] = blocks + c * blockSize + 4;
    }
    std::vector<unsigned> sorted(logicals);
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) {
        // Block c takes physical column c and every cell is written: the buffer need not be cleared.
        map.resizeForOverwrite(numVerts, numColumns);
        map.addInfluenceMappings(logicals);
        columnsToMap(&columns[0], numColumns, numVerts, map.getVertWeights());
        return;
    }
    // A repeated influence keeps its later block; the columns it leaves free stay 0.
    map.resizeForOverwrite(numVerts, numColumns);
    std::fill(map.getVertWeights(),
              map.getVertWeights() + InfluenceWeightsMap::cellCount(numVerts, numColumns), 0.0);
    std::vector<unsigned> physical(numColumns);
    for (unsigned c = 0; c < numColumns; c++) {
        map.addInfluenceMapping(logicals[c]);
        physical[c] = map.getPhysicalIndex(logicals[c]);
    }
    const unsigned stride = map.getNumInfluences();
    const unsigned block = rowBlock(stride);
    for (unsigned first = 0; first < numVerts; first += block) {
        const unsigned rows = std::min(block, numVerts - first);
        double* out = map.getVertWeights(first);
        for (unsigned c = 0; c < numColumns; c++) {
            const char* from = columns[c] + 8 * static_cast<size_t>(first);
            for (unsigned r = 0; r < rows; r++) {
                out[InfluenceWeightsMap::cellOffset(r, physical[c], stride)] =
                    loadDouble(from + 8 * static_cast<size_t>(r));
            }
        }
    }
}

}  // namespace

namespace {

bool loadWeightsMapValues(BinaryStreamReader& reader, InfluenceWeightsMap& map) {
    const unsigned numVerts = reader.readValue<unsigned int>();
    const unsigned numColumns = reader.readValue<unsigned int>();
    if (!reader.good()) {
        return false;
    }
    if (numVerts == 0 || numColumns == 0) {
        return true;
    }
    const unsigned long long blockSize = 4 + 8ULL * numVerts;
    if (!reader.fits(numColumns, blockSize)) {
        reader.fail();
        return false;
    }
    if (map.physicalToLogical.empty()) {
        // The blocks are checked to be there: read where they lie, in one pass.
        if (const char* blocks = reader.readInPlace(numColumns * blockSize)) {
            loadBlocksInPlace(blocks, numVerts, numColumns, map);
            return true;
        }
    }

    map.resize(numVerts, numColumns, false);
    // Block by block, in the order they are stored, a group of columns at a time: the group's values are
    // read whole into the scratch, then spread over the rows, so each pass over the rows writes one
    // cache line of every row instead of one cell. A repeated influence keeps its later block.
    std::vector<double>& scratch = reader.scratch;
    scratch.resize(static_cast<size_t>(std::min(COLUMN_GROUP, numColumns)) * numVerts);
    unsigned logicals[COLUMN_GROUP];
    for (unsigned first = 0; first < numColumns; first += COLUMN_GROUP) {
        const unsigned count = std::min(COLUMN_GROUP, numColumns - first);
        for (unsigned g = 0; g < count; g++) {
            logicals[g] = reader.readValue<unsigned int>();
            reader.readBuffer<double>(&scratch[static_cast<size_t>(g) * numVerts], numVerts);
            if (!reader.good()) {
                return false;
            }
            map.addInfluenceMapping(logicals[g]);
        }
        // Taken after the mappings, which may have widened the buffer.
        unsigned physical[COLUMN_GROUP];
        for (unsigned g = 0; g < count; g++) {
            physical[g] = map.getPhysicalIndex(logicals[g]);
        }
        const unsigned stride = map.getNumInfluences();
        double* row = map.getVertWeights();
        for (unsigned v = 0; v < numVerts; v++, row += stride) {
            const double* in = &scratch[v];
            for (unsigned g = 0; g < count; g++, in += numVerts) {
                row[physical[g]] = *in;
            }
        }
    }
    return true;
}

// Values that are not finite become 0, and the reader notes the damage: they would reach the
// skinCluster through every mix.
void replaceNonFinite(BinaryStreamReader& reader, double* values, size_t count) {
    if (allFinite(reinterpret_cast<const char*>(values), count)) {
        return;
    }
    for (size_t i = 0; i < count; i++) {
        if (!finiteBits(reinterpret_cast<const char*>(values + i))) {
            values[i] = 0.0;
            reader.noteNonFinite();
        }
    }
}

}  // namespace

bool loadWeightsMap(BinaryStreamReader& reader, InfluenceWeightsMap& map) {
    const bool loaded = loadWeightsMapValues(reader, map);
    if (map.isInitialized()) {
        replaceNonFinite(reader, map.getVertWeights(),
                         InfluenceWeightsMap::cellCount(map.getNumVerts(), map.getNumInfluences()));
    }
    return loaded;
}

void saveWeightsList(BinaryStreamWriter& writer, const SkinLayerWeightList& list) {
    writer.writeValue<unsigned int>(list.getSize());
    if (list.isInitialized()) {
        writer.writeBuffer<double>(list.getWeights(), list.getSize());
    }
}

bool loadWeightsList(BinaryStreamReader& reader, SkinLayerWeightList& list) {
    const unsigned size = reader.readValue<unsigned int>();
    if (!reader.good()) {
        return false;
    }
    if (size == 0) {
        return true;
    }
    if (!reader.fits(size, 8)) {
        reader.fail();
        return false;
    }
    list.resize(size, 0.0);
    reader.readBuffer<double>(list.getWeightPtr(0), size);
    replaceNonFinite(reader, list.getWeightPtr(0), size);
    return reader.good();
}

void saveManualOverrides(BinaryStreamWriter& writer, std::map<unsigned, unsigned>& pairs) {
    writer.writeValue<unsigned int>(static_cast<unsigned>(pairs.size()));
    for (std::map<unsigned, unsigned>::const_iterator i = pairs.begin(); i != pairs.end(); ++i) {
        writer.writeValue<unsigned int>(i->first);
        writer.writeValue<unsigned int>(i->second);
    }
}

bool loadManualOverrides(BinaryStreamReader& reader, std::map<unsigned, unsigned>& pairs) {
    const unsigned count = reader.readValue<unsigned int>();
    if (!reader.good()) {
        return false;
    }
    if (!reader.fits(count, 8)) {
        reader.fail();
        return false;
    }
    std::map<unsigned, unsigned> loaded;
    for (unsigned i = 0; i < count; i++) {
        const unsigned key = reader.readValue<unsigned int>();
        const unsigned value = reader.readValue<unsigned int>();
        if (!reader.good()) {
            return false;
        }
        loaded[key] = value;
    }
    pairs.swap(loaded);
    return true;
}

namespace {

// Walks a segment held in memory by its counts alone; optionally looks at its values too, and sums what
// its layers take once fitted to a mesh.
class SegmentCheck {
public:
    SegmentCheck(const char* bytes, unsigned long long length, unsigned version)
        : at(bytes), left(length), version(version), checkValues(false), layers(0), clean(true), rows(0) {}

    bool segment() {
        if (!layer(false, 0, NULL)) return false;
        if (version > 1) {
            unsigned pairs = 0;
            if (!u32(pairs) || !skip(pairs, 8)) return false;
        }
        if (version > 4 && !skip(1, 4)) return false;
        if (version > 5 && !values(1)) return false;
        return true;
    }

    // Complete, nothing after it, finite values, not too many layers.
    bool cleanSegment() {
        checkValues = true;
        return segment() && clean && left == 0 && layers <= LAYER_DATA_MAX_LAYERS;
    }

    unsigned long long fittedBytes(unsigned meshRows) {
        rows = meshRows;
        if (!layer(false, 0, NULL)) return 0;
        std::sort(logicals.begin(), logicals.end());
        const unsigned long long distinct = static_cast<unsigned long long>(
            std::unique(logicals.begin(), logicals.end()) - logicals.begin());
        unsigned long long total = 0;
        for (size_t i = 0; i < records.size(); i++) {
            const Record& r = records[i];
            const unsigned long long columns = r.group ? std::min(r.columns, distinct) : r.columns;
            // Every layer starts with two spare columns.
            total += 8ULL * rows * (std::max<unsigned long long>(columns, 2) + r.lists);
        }
        return total;
    }

private:
    struct Record {
        unsigned long long columns;  // stored, or for a group the sum of its children's
        unsigned lists;
        bool group;
    };

    bool u32(unsigned& value) {
        if (left < 4) return false;
        std::memcpy(&value, at, 4);
        at += 4;
        left -= 4;
        return true;
    }
    bool skip(unsigned long long count, unsigned long long size) {
        if (size != 0 && count > left / size) return false;
        at += count * size;
        left -= count * size;
        return true;
    }
    // count doubles, looked at when values are checked.
    bool values(unsigned long long count) {
        if (count > left / 8) return false;
        if (checkValues && clean && !allFinite(at, static_cast<size_t>(count))) {
            clean = false;
        }
        at += count * 8;
        left -= count * 8;
        return true;
    }
    bool list(unsigned& size) { return u32(size) && values(size); }
    // Smallest layer record that is not the root: every field present and empty.
    unsigned long long minimumRecord() const {
        return 4 + (version > 2 ? 4 : 0) + 8 + 4 + (version > 6 ? 4 : 0) + 8 + 4;
    }
    // The record of a layer; its fitted columns are added to *parentColumns.
    bool layer(bool hasParent, unsigned depth, unsigned long long* parentColumns) {
        const size_t index = records.size();
        if (rows != 0) {
            Record r = {0, hasParent ? 0u : 1u, false};
            records.push_back(r);
        }
        unsigned long long columns = 0;
        if (hasParent) {
            layers++;
            unsigned nameLength = 0;
            if (!u32(nameLength) || !skip(nameLength, 1)) return false;
            if (version > 2 && !skip(1, 4)) return false;
            unsigned mask = 0;
            unsigned blend = 0;
            if (!values(1) || !list(mask)) return false;
            if (version > 6 && !list(blend)) return false;
            unsigned numVerts = 0;
            unsigned numColumns = 0;
            if (!u32(numVerts) || !u32(numColumns)) return false;
            if (numVerts != 0 && numColumns != 0) {
                if (!fits(numColumns, 4 + 8ULL * numVerts)) return false;
                for (unsigned c = 0; c < numColumns; c++) {
                    unsigned logical = 0;
                    u32(logical);
                    values(numVerts);
                    if (rows != 0) logicals.push_back(logical);
                }
                columns = numColumns;
            }
            if (rows != 0) records[index].lists = (mask != 0 ? 1 : 0) + (blend != 0 ? 1 : 0);
        }
        unsigned children = 0;
        if (!u32(children)) return false;
        if (children != 0) {
            if (depth >= LAYER_DATA_MAX_DEPTH || children > left / minimumRecord()) return false;
            // A group holds the mix of its children, not its own stored columns.
            columns = 0;
            for (unsigned i = 0; i < children; i++) {
                if (!layer(true, depth + 1, &columns)) return false;
            }
            if (rows != 0) records[index].group = true;
        }
        if (rows != 0) records[index].columns = columns;
        if (parentColumns != NULL) *parentColumns += columns;
        return true;
    }
    bool fits(unsigned long long count, unsigned long long size) const { return count <= left / size; }

    const char* at;
    unsigned long long left;
    unsigned version;
    bool checkValues;
    unsigned long long layers;
    bool clean;
    unsigned rows;
    std::vector<Record> records;
    std::vector<unsigned> logicals;
};

}  // namespace

bool isCleanSegment(const char* bytes, unsigned long long length, unsigned version) {
    return SegmentCheck(bytes, length, version).cleanSegment();
}

unsigned long long fittedLayerBytes(const char* bytes, unsigned long long length, unsigned version,
                                    unsigned rows) {
    return rows == 0 ? 0 : SegmentCheck(bytes, length, version).fittedBytes(rows);
}

bool isCompleteSegment(const char* bytes, unsigned long long length, unsigned version) {
    return SegmentCheck(bytes, length, version).segment();
}
