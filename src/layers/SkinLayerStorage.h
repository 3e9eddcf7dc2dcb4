#ifndef LAYERS_SKINLAYERSTORAGE_H
#define LAYERS_SKINLAYERSTORAGE_H
// The byte form of stored layer data: raw little-endian u32 and f64 fields one after the other, no
// tags, no padding. The writer always writes the current version; the reader takes the version of the
// data it is given, which decides the optional fields.
//
// The reader trusts nothing: data comes from scene files. It knows how many bytes are left, stops at
// the first read that does not fit, and lets callers check a count against the bytes left before they
// allocate or loop on it. It only ever reads forward, so any stream that can be read in order will do
// once its length is known. When the stream's buffer already holds every byte left in memory (string
// streams, pending data), the reader takes them from there instead of through the stream's reads.

#include "layers/LayerTreeLimits.h"

#include <cstring>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class InfluenceWeightsMap;
class SkinLayerWeightList;

// Version the writer produces; data of a higher version is not readable.
const unsigned LAYER_DATA_VERSION = 7;
// Memory the layers of a load into a bound manager may take once fitted to the mesh: this much for any
// data, or this many times the data's own bytes when that is more. Real data fitted to the mesh it was
// saved for takes about its own bytes (twice with groups), so only data saved for a much smaller mesh,
// or crafted, comes near. The bound depends on the data and the mesh alone, never on the machine's
// momentary state.
const unsigned long long LAYER_DATA_MEMORY_FLOOR = 1ULL << 30;
const unsigned long long LAYER_DATA_MEMORY_GROWTH = 16;

// A record made of `blocks()` blocks of `blockSize()` bytes each, laid out on demand rather than held
// in memory: copy() writes any stretch of it, and may be called from several threads at once. The bytes
// at one offset of the different blocks lie close together in memory, so stretches at the same offset
// of every block are best made together.
class BlockRecord {
public:
    virtual ~BlockRecord() {}
    virtual unsigned blocks() const = 0;
    virtual unsigned long long blockSize() const = 0;
    virtual void copy(unsigned long long from, size_t count, char* to) const = 0;
    // Bytes from..from+count-1 of each block firstBlock..endBlock-1, block b's to to + (b - firstBlock) *
    // pitch; from + count at most blockSize().
    virtual void copyStretch(unsigned firstBlock, unsigned endBlock, unsigned long long from, size_t count,
                             char* to, size_t pitch) const = 0;
};

// A stream buffer that takes a block record straight from where its bytes lie, without the record
// being laid out in one piece first.
class BlockRecordSink : public std::streambuf {
public:
    // Writes the record's bytes as if written in order; false, with nothing written, when the sink
    // leaves the record to be written as plain bytes.
    virtual bool putRecord(const BlockRecord& record) = 0;
};

class StreamHandler {
public:
    explicit StreamHandler(unsigned version) : version(version) {}
    unsigned getVersion() const { return version; }

    unsigned version;
};

class BinaryStreamReader : public StreamHandler {
public:
    // Reads from the stream's current position to its end, which it measures by seeking; a stream that
    // cannot seek leaves the reader failed (with the stream's state cleared).
    BinaryStreamReader(std::istream& stream, unsigned version);
    // Reads the next `length` bytes of the stream, forward only.
    BinaryStreamReader(std::istream& stream, unsigned version, unsigned long long length);

    // Exactly sizeof(T) raw bytes; 0 once the reader has failed (check good() before using a value).
    template <typename T>
    T readValue() {
        T value = T();
        readRaw(reinterpret_cast<char*>(&value), sizeof(T));
        return value;
    }
    // count raw values in one read.
    template <typename T>
    void readBuffer(T* destination, unsigned long count) {
        if (!fits(count, sizeof(T))) {
            failed = true;
            return;
        }
        readRaw(reinterpret_cast<char*>(destination), count * sizeof(T));
    }

    // False from the first read that did not get all its bytes on.
    bool good() const { return !failed; }
    unsigned long long bytesLeft() const { return remaining; }
    // True when count records of recordSize bytes each fit into the bytes left (no overflow).
    bool fits(unsigned long long count, unsigned long long recordSize) const {
        return recordSize == 0 || count <= remaining / recordSize;
    }
    // Marks the reader failed without reading, for counts that cannot fit.
    void fail() { failed = true; }
    // A value read was not finite and was replaced by 0: the data is damaged, but reading goes on.
    void noteNonFinite() { nonFinite = true; }
    bool sawNonFinite() const { return nonFinite; }
    // The next bytes where they lie in the stream's buffer when it holds all the bytes left in memory,
    // else NULL; nothing is consumed.
    const char* peekInPlace() const { return failed ? NULL : memory; }
    // The next size bytes where they lie in the stream's buffer, consumed; NULL, with nothing consumed,
    // when the buffer does not hold the bytes left in memory or size does not fit into them.
    const char* readInPlace(unsigned long long size);

    // The bytes from the stream's current position to its end, measured by seeking back and forth; false
    // (with the stream's state cleared and its position kept) when the stream cannot do that.
    static bool measure(std::istream& stream, unsigned long long& length);

    std::istream& stream;
    // Scratch of the weights map reader, kept across maps of one load.
    std::vector<double> scratch;

private:
    void readRaw(char* destination, unsigned long long size);
    void consume(unsigned long long size);

    unsigned long long remaining;
    // The next byte in the stream's buffer when it holds all `remaining` bytes, else NULL.
    const char* memory;
    bool failed;
    bool nonFinite;
};

class BinaryStreamWriter : public StreamHandler {
public:
    explicit BinaryStreamWriter(std::ostream& stream) : StreamHandler(LAYER_DATA_VERSION), stream(stream) {}

    template <typename T>
    void writeValue(T value) {
        stream.write(reinterpret_cast<const char*>(&value), sizeof(T));
    }
    template <typename T>
    void writeBuffer(const T* values, unsigned long count) {
        stream.write(reinterpret_cast<const char*>(values), static_cast<std::streamsize>(count * sizeof(T)));
    }
    // size bytes in the stream's buffer, counted as written: the caller fills them before the stream is
    // used again. NULL, with nothing written, when the buffer has no room for them.
    char* writeInPlace(unsigned long long size);

    std::ostream& stream;
    // Record scratch of the weights map writer, for streams without room in their buffer; kept across
    // the maps of one save, never zero-filled (every byte is written before it goes out).
    std::unique_ptr<char[]> scratch;
    unsigned long long scratchSize = 0;
};

// The same raw form on a plain stream (the version word of the data type's forms).
template <typename T>
void writeValue(std::ostream& stream, T value) {
    stream.write(reinterpret_cast<const char*>(&value), sizeof(T));
}
// False, with value untouched, when the stream did not hold sizeof(T) more bytes.
template <typename T>
bool read(std::istream& stream, T& value) {
    char bytes[sizeof(T)];
    stream.read(bytes, sizeof(T));
    if (stream.gcount() != static_cast<std::streamsize>(sizeof(T))) {
        return false;
    }
    std::memcpy(&value, bytes, sizeof(T));
    return true;
}

// Weights map record: vertex count, used column count, then per used column its logical index and one
// value per vertex. Columns whose values are all 0 or below are left out.
void saveWeightsMap(BinaryStreamWriter& writer, const InfluenceWeightsMap& map);
// A record with no vertices or no columns leaves the map as it is. False when the data ended early or
// its counts do not fit the bytes left; the map may then be partly filled. Values that are not finite
// become 0 (noted by the reader), as in weight lists.
bool loadWeightsMap(BinaryStreamReader& reader, InfluenceWeightsMap& map);

// Bytes of the records saveWeightsMap and saveWeightsList write.
unsigned long long savedWeightsMapSize(const InfluenceWeightsMap& map);
unsigned long long savedWeightsListSize(const SkinLayerWeightList& list);

// Weight list record: size (0 for an absent list), then the values.
void saveWeightsList(BinaryStreamWriter& writer, const SkinLayerWeightList& list);
bool loadWeightsList(BinaryStreamReader& reader, SkinLayerWeightList& list);

// Pair map record: count, then key and value of each pair in ascending key order. On failure the map is
// left as it was.
void saveManualOverrides(BinaryStreamWriter& writer, std::map<unsigned, unsigned>& pairs);
bool loadManualOverrides(BinaryStreamReader& reader, std::map<unsigned, unsigned>& pairs);

// True when bytes..bytes+length holds a whole segment of that version: every count fits the bytes it
// claims and records nest at most LAYER_DATA_MAX_DEPTH deep. Touches no values. Bytes after the last
// field are allowed.
bool isCompleteSegment(const char* bytes, unsigned long long length, unsigned version);
// True when the segment is complete and holds nothing a load would take as damage: no bytes after the
// last field, every value finite, at most LAYER_DATA_MAX_LAYERS layers. Touches no memory but the bytes.
bool isCleanSegment(const char* bytes, unsigned long long length, unsigned version);
// An upper bound of the bytes the layers of a complete segment take once they are fitted to a mesh of
// `rows` vertices and mixed: every layer gets the mesh's rows for each influence it stores (a group
// for those of its children, at most every influence the segment names) and for each list it has.
unsigned long long fittedLayerBytes(const char* bytes, unsigned long long length, unsigned version,
                                    unsigned rows);

#endif
