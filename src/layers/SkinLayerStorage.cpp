#include "layers/SkinLayerStorage.h"

#include "layers/InfluenceWeightsMap.h"
#include "layers/SkinLayerWeightList.h"

#include <algorithm>

namespace {

// Columns gathered per pass of the writer, and spread per pass of the reader: one cache line of a row,
// so each pass over the rows touches every row's line once, and the scratch stays small (this many
// columns of the map).
const unsigned COLUMN_GROUP = 8;

// Copies the given columns of rows first..first+count-1 (rows `stride` cells apart) into out, column g
// at out + g * outStride. Eight rows at a time, so the reads of one step stay within a few lines.
void gatherColumns(const double* rows, unsigned stride, const unsigned* columns, unsigned numColumns, unsigned numRows,
                   double* out, size_t outStride) {
    unsigned v = 0;
    for (; v + 8 <= numRows; v += 8) {
        const double* block = rows + InfluenceWeightsMap::cellOffset(v, 0, stride);
        for (unsigned g = 0; g < numColumns; g++) {
            const double* in = block + columns[g];
            double* o = out + g * outStride + v;
            o[0] = in[0];
            o[1] = in[stride];
            o[2] = in[2 * static_cast<size_t>(stride)];
            o[3] = in[3 * static_cast<size_t>(stride)];
            o[4] = in[4 * static_cast<size_t>(stride)];
            o[5] = in[5 * static_cast<size_t>(stride)];
            o[6] = in[6 * static_cast<size_t>(stride)];
            o[7] = in[7 * static_cast<size_t>(stride)];
        }
    }
    for (; v < numRows; v++) {
        const double* row = rows + InfluenceWeightsMap::cellOffset(v, 0, stride);
        for (unsigned g = 0; g < numColumns; g++) {
            out[g * outStride + v] = row[columns[g]];
        }
    }
}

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

BinaryStreamReader::BinaryStreamReader(std::istream& stream, unsigned version)
    : StreamHandler(version), stream(stream), remaining(0), failed(false) {
    failed = !measure(stream, remaining);
}

BinaryStreamReader::BinaryStreamReader(std::istream& stream, unsigned version, unsigned long long length)
    : StreamHandler(version), stream(stream), remaining(length), failed(false) {}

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

void BinaryStreamReader::readRaw(char* destination, unsigned long long size) {
    if (failed || size > remaining) {
        failed = true;
        return;
    }
    stream.read(destination, static_cast<std::streamsize>(size));
    if (static_cast<unsigned long long>(stream.gcount()) != size) {
        failed = true;
        return;
    }
    remaining -= size;
}

void saveWeightsMap(BinaryStreamWriter& writer, const InfluenceWeightsMap& map) {
    const unsigned numVerts = map.getNumVerts();
    writer.writeValue<unsigned int>(numVerts);

    std::vector<unsigned> used;
    usedColumns(map, used);
    writer.writeValue<unsigned int>(static_cast<unsigned>(used.size()));
    if (used.empty()) {
        return;
    }

    // The record is column-major, the map row-major: columns are gathered a group at a time into
    // contiguous runs, each written with one call.
    std::vector<double>& buffer = writer.scratch;
    buffer.resize(static_cast<size_t>(COLUMN_GROUP) * numVerts);
    for (size_t first = 0; first < used.size(); first += COLUMN_GROUP) {
        const unsigned count = static_cast<unsigned>(std::min<size_t>(COLUMN_GROUP, used.size() - first));
        gatherColumns(map.getVertWeights(), map.getNumInfluences(), &used[first], count, numVerts, &buffer[0],
                      numVerts);
        for (unsigned g = 0; g < count; g++) {
            writer.writeValue<unsigned int>(map.physicalToLogical[used[first + g]]);
            writer.writeBuffer<double>(&buffer[static_cast<size_t>(g) * numVerts], numVerts);
        }
    }
}

bool loadWeightsMap(BinaryStreamReader& reader, InfluenceWeightsMap& map) {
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

// Walks a segment held in memory by its counts alone.
class SegmentCheck {
public:
    SegmentCheck(const char* bytes, unsigned long long length, unsigned version)
        : at(bytes), left(length), version(version) {}

    bool segment() {
        if (!layer(false, 0)) return false;
        if (version > 1) {
            unsigned pairs = 0;
            if (!u32(pairs) || !skip(pairs, 8)) return false;
        }
        if (version > 4 && !skip(1, 4)) return false;
        if (version > 5 && !skip(1, 8)) return false;
        return true;
    }

private:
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
    bool list() {
        unsigned size = 0;
        return u32(size) && skip(size, 8);
    }
    // Smallest layer record that is not the root: every field present and empty.
    unsigned long long minimumRecord() const {
        return 4 + (version > 2 ? 4 : 0) + 8 + 4 + (version > 6 ? 4 : 0) + 8 + 4;
    }
    bool layer(bool hasParent, unsigned depth) {
        if (hasParent) {
            unsigned nameLength = 0;
            if (!u32(nameLength) || !skip(nameLength, 1)) return false;
            if (version > 2 && !skip(1, 4)) return false;
            if (!skip(1, 8) || !list()) return false;
            if (version > 6 && !list()) return false;
            unsigned numVerts = 0;
            unsigned numColumns = 0;
            if (!u32(numVerts) || !u32(numColumns)) return false;
            if (numVerts != 0 && numColumns != 0 && !skip(numColumns, 4 + 8ULL * numVerts)) return false;
        }
        unsigned children = 0;
        if (!u32(children)) return false;
        if (children == 0) return true;
        if (depth >= LAYER_DATA_MAX_DEPTH || children > left / minimumRecord()) return false;
        for (unsigned i = 0; i < children; i++) {
            if (!layer(true, depth + 1)) return false;
        }
        return true;
    }

    const char* at;
    unsigned long long left;
    unsigned version;
};

}  // namespace

bool isCompleteSegment(const char* bytes, unsigned long long length, unsigned version) {
    return SegmentCheck(bytes, length, version).segment();
}
