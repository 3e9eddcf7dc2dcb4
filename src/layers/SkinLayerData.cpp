#include "layers/SkinLayerData.h"

#include "layers/LayerTreeLimits.h"
#include "layers/ParallelVertexRange.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/SkinLayerStorage.h"
#include "layers/base64.h"
#include "layers/errors.h"
#include "layers/flattener.h"
#include "layers/typeIds.h"

#include <maya/MArgList.h>
#include <maya/MGlobal.h>
#include <maya/MStringArray.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <streambuf>
#include <unistd.h>
#include <vector>

const MTypeId SkinLayerData::id(TypeIds::SKIN_LAYER_DATA);
const char* const SkinLayerData::typeName = "qvSkinLayerDataStorage";

namespace {

// Text versions up to this one hold the whole segment as one base64 string; later ones count chunks.
const unsigned LAST_SINGLE_STRING_VERSION = 3;
const long ASCII_CHUNK_SIZE = 1024;
// Bytes moved per read when copying a host stream.
const unsigned long COPY_BLOCK = 1 << 16;

// Moves count bytes of in into a new buffer; false when in ends first. Memory is taken only for bytes
// that are there: a stated length is not trusted with an allocation. A stream that can tell its length
// is read straight into the buffer; one that can only be read forward (a host stream need not seek) is
// taken in blocks as they arrive.
bool copyStream(std::istream& in, boost::shared_array<char>& out, unsigned long count) {
    out.reset();
    if (count == 0) {
        return true;
    }
    unsigned long long available = 0;
    if (BinaryStreamReader::measure(in, available)) {
        if (available < count) {
            return false;
        }
        boost::shared_array<char> bytes(new char[count]);
        in.read(bytes.get(), static_cast<std::streamsize>(count));
        if (static_cast<unsigned long>(in.gcount()) != count) {
            return false;
        }
        out = bytes;
        return true;
    }
    std::vector<boost::shared_array<char> > blocks;
    for (unsigned long left = count; left > 0;) {
        const unsigned long step = std::min(left, COPY_BLOCK);
        boost::shared_array<char> block(new char[step]);
        in.read(block.get(), static_cast<std::streamsize>(step));
        if (static_cast<unsigned long>(in.gcount()) != step) {
            return false;
        }
        blocks.push_back(block);
        left -= step;
    }
    boost::shared_array<char> bytes(new char[count]);
    for (size_t i = 0; i < blocks.size(); i++) {
        std::memcpy(bytes.get() + i * COPY_BLOCK, blocks[i].get(), std::min(COPY_BLOCK, count - i * COPY_BLOCK));
    }
    out = bytes;
    return true;
}

// A read-only stream buffer over bytes owned elsewhere: pending data is parsed where it lies.
class MemorySource : public std::streambuf {
public:
    MemorySource(const char* bytes, size_t size) {
        char* begin = const_cast<char*>(bytes);
        setg(begin, begin, begin + size);
    }

protected:
    virtual pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) {
        if (!(which & std::ios_base::in)) {
            return pos_type(off_type(-1));
        }
        off_type base = 0;
        if (direction == std::ios_base::cur) {
            base = gptr() - eback();
        } else if (direction == std::ios_base::end) {
            base = egptr() - eback();
        }
        const off_type target = base + offset;
        if (target < 0 || target > egptr() - eback()) {
            return pos_type(off_type(-1));
        }
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }
    virtual pos_type seekpos(pos_type position, std::ios_base::openmode which) {
        return seekoff(off_type(position), std::ios_base::beg, which);
    }
};

// An output stream buffer that appends to a string.
class StringSink : public std::streambuf {
public:
    explicit StringSink(std::string& bytes) : bytes(bytes) {}

protected:
    virtual std::streamsize xsputn(const char* s, std::streamsize n) {
        bytes.append(s, static_cast<size_t>(n));
        return n;
    }
    virtual int_type overflow(int_type c) {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            bytes.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }

private:
    std::string& bytes;
};

// Bytes a chunk decodes to when all of it before its closing "=" padding is in the alphabet; base64
// decoding never gives more.
size_t wholeDecodedLength(const char* text, size_t length) {
    while (length > 0 && text[length - 1] == '=') {
        length--;
    }
    const size_t rest = length % 4;
    return length / 4 * 3 + (rest > 1 ? rest - 1 : 0);
}

// Chunk lists of at least this many chunks are decoded on the pool.
const unsigned PARALLEL_DECODE_CHUNKS = 1024;

struct DecodeTask {
    const char* const* texts;
    const size_t* characters;
    const size_t* offsets;
    unsigned char* out;
    // 1 for each chunk that decoded to fewer bytes than its whole length.
    std::vector<char> shortChunks;
};

void decodeChunkRange(const VertexRange& range, DecodeTask& task) {
    for (unsigned i = range.first; i <= range.last; i++) {
        const size_t decoded = base64_decode_into(task.texts[i], task.characters[i], task.out + task.offsets[i]);
        task.shortChunks[i] = decoded != task.offsets[i + 1] - task.offsets[i] ? 1 : 0;
    }
}

// Writes of this many whole chunks are encoded on the pool, this many at a time.
const size_t PARALLEL_ENCODE_CHUNKS = 1024;
const size_t ENCODE_BATCH_CHUNKS = 4096;
// Bytes of each block that one task of a block record's encoding takes at a time (a band of about a
// thousand rows of a weights map, whose cells stay in the cache while every column of it is encoded), the
// most of a band laid out at a time, and the text of a record encoded before it goes out to an output
// without room.
const unsigned long long RECORD_BAND_BYTES = 8 << 10;
const unsigned long long RECORD_WINDOW_BYTES = 8ULL << 20;
const size_t RECORD_TILE_BYTES = 1 << 20;

// Writes the bytes it is given as the ASCII form's quoted base64 chunks, `total` bytes in all, as they
// arrive: a segment is encoded while it is written, never held whole. Text goes out in large blocks.
class ChunkEncoder : public BlockRecordSink {
public:
    ChunkEncoder(std::ostream& out, unsigned long long total, size_t chunkSize)
        : out(out), total(total), emitted(0), chunkSize(chunkSize), chunk(chunkSize), overrun(false) {
        restart();
        text.reserve(TEXT_BLOCK + base64_encoded_length(chunkSize) + 4);
    }

    // Encodes what is left; true when exactly `total` bytes arrived and the output took the text.
    bool finish() {
        emit(pbase(), static_cast<size_t>(pptr() - pbase()));
        restart();
        flush();
        return !overrun && emitted == total && out;
    }

    // A large block record's whole chunks are encoded straight from where its bytes lie, on the pool: each
    // task takes a band of offsets and encodes the chunks starting there in every block, so the memory
    // behind a band is read once for all blocks. The text is that of the record's bytes written in order.
    virtual bool putRecord(const BlockRecord& record) {
        const unsigned long long blockSize = record.blockSize();
        const unsigned long long size = record.blocks() * blockSize;
        const unsigned long long pending = static_cast<unsigned long long>(pptr() - pbase());
        if (size / chunkSize < PARALLEL_ENCODE_CHUNKS || emitted + pending + size > total) {
            return false;
        }
        // The chunk begun before the record is completed first.
        const unsigned long long head = pending > 0 ? chunkSize - pending : 0;
        if (head > 0) {
            record.copy(0, static_cast<size_t>(head), pptr());
            pbump(static_cast<int>(head));
            emit(pbase(), chunkSize);
            restart();
        }
        flush();
        RecordTask task;
        task.record = &record;
        task.head = head;
        task.chunkSize = chunkSize;
        task.line = base64_encoded_length(chunkSize) + 4;
        task.whole = (size - head) / chunkSize;
        task.emitted = emitted;
        task.total = total;
        task.bandBytes = std::max<unsigned long long>(chunkSize, RECORD_BAND_BYTES);
        const unsigned bands = static_cast<unsigned>((blockSize + task.bandBytes - 1) / task.bandBytes);
        // Straight into the output's buffer when it has room for the whole text; else windows of whole
        // blocks, each encoded into memory of the encoder's, then written.
        BinaryStreamWriter output(out);
        char* const inPlace = output.writeInPlace(task.whole * task.line);
        const unsigned perWindow =
            inPlace != NULL ? record.blocks()
                            : static_cast<unsigned>(std::max<unsigned long long>(
                                  1, RECORD_WINDOW_BYTES / (blockSize / chunkSize * task.line + task.line)));
        for (unsigned first = 0; first < record.blocks(); first += perWindow) {
            task.firstBlock = first;
            task.endBlock = std::min(record.blocks(), first + perWindow);
            task.firstChunk = chunkAt(task, task.firstBlock * blockSize);
            const unsigned long long endChunk = chunkAt(task, task.endBlock * blockSize);
            const size_t textSize = static_cast<size_t>((endChunk - task.firstChunk) * task.line);
            if (textSize == 0) {
                continue;
            }
            if (inPlace != NULL) {
                task.lines = inPlace + task.firstChunk * task.line;
            } else {
                if (windowText.size() < textSize) {
                    windowText.resize(textSize);
                }
                task.lines = &windowText[0];
            }
            VertexRange range;
            range.setToAllVerts(bands);
            ParallelVertexRange::run(encodeRecordBands, range, task);
            if (inPlace == NULL) {
                out.write(task.lines, static_cast<std::streamsize>(textSize));
            }
        }
        emitted += task.whole * chunkSize;
        // The rest begins the next chunk.
        const unsigned long long done = head + task.whole * chunkSize;
        record.copy(done, static_cast<size_t>(size - done), pptr());
        pbump(static_cast<int>(size - done));
        return true;
    }

protected:
    virtual int_type overflow(int_type c) {
        emit(pbase(), static_cast<size_t>(pptr() - pbase()));
        restart();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    virtual std::streamsize xsputn(const char* s, std::streamsize n) {
        size_t done = 0;
        const size_t count = static_cast<size_t>(n);
        while (done < count) {
            if (pptr() == pbase() && count - done >= chunkSize) {
                // Whole chunks of a large write are encoded where they lie, many at once on the pool.
                const size_t whole = (count - done) / chunkSize;
                if (whole >= PARALLEL_ENCODE_CHUNKS) {
                    emitMany(s + done, whole);
                    done += whole * chunkSize;
                } else {
                    emit(s + done, chunkSize);
                    done += chunkSize;
                }
                continue;
            }
            const size_t step = std::min(static_cast<size_t>(epptr() - pptr()), count - done);
            std::memcpy(pptr(), s + done, step);
            pbump(static_cast<int>(step));
            done += step;
            if (pptr() == epptr()) {
                emit(pbase(), chunkSize);
                restart();
            }
        }
        return n;
    }

private:
    static const size_t TEXT_BLOCK = 1 << 16;

    void restart() { setp(&chunk[0], &chunk[0] + chunkSize); }

    void emit(const char* bytes, size_t n) {
        if (n == 0) {
            return;
        }
        if (emitted + n > total) {
            overrun = true;
            return;
        }
        emitted += n;
        const size_t at = text.size();
        text.resize(at + base64_encoded_length(n) + 4);
        writeLine(bytes, n, &text[at], emitted < total);
        if (text.size() >= TEXT_BLOCK) {
            flush();
        }
    }

    // Whole chunks, encoded in batches on the pool, each batch straight into the output's buffer when it
    // has room.
    void emitMany(const char* bytes, size_t chunks) {
        const size_t fitting =
            static_cast<size_t>(std::min<unsigned long long>(chunks, (total - emitted) / chunkSize));
        const size_t line = base64_encoded_length(chunkSize) + 4;
        flush();
        for (size_t first = 0; first < fitting; first += ENCODE_BATCH_CHUNKS) {
            const size_t batch = std::min(ENCODE_BATCH_CHUNKS, fitting - first);
            BinaryStreamWriter output(out);
            char* lines = output.writeInPlace(batch * line);
            const bool inPlace = lines != NULL;
            if (!inPlace) {
                if (!batchText) {
                    batchText.reset(new char[ENCODE_BATCH_CHUNKS * line]);
                }
                lines = batchText.get();
            }
            EncodeTask task = {bytes + first * chunkSize, chunkSize, line, lines, emitted, total};
            VertexRange range;
            range.setToAllVerts(static_cast<unsigned>(batch));
            ParallelVertexRange::run(encodeLines, range, task);
            emitted += batch * chunkSize;
            if (!inPlace) {
                out.write(lines, static_cast<std::streamsize>(batch * line));
            }
        }
        if (fitting < chunks) {
            overrun = true;
        }
    }

    struct RecordTask {
        const BlockRecord* record;
        unsigned long long head;       // bytes of the record that completed the chunk before it
        unsigned long long chunkSize;
        unsigned long long line;       // characters of a whole chunk's line
        unsigned long long whole;      // the record's whole chunks, after head
        unsigned long long emitted;    // bytes encoded before them
        unsigned long long total;
        unsigned long long bandBytes;
        unsigned firstBlock;
        unsigned endBlock;
        unsigned long long firstChunk;  // of the window, whose text starts at lines
        char* lines;
    };

    // The first whole chunk that starts at or after the record's byte `offset`.
    static unsigned long long chunkAt(const RecordTask& task, unsigned long long offset) {
        if (offset <= task.head) {
            return 0;
        }
        return std::min(task.whole, (offset - task.head + task.chunkSize - 1) / task.chunkSize);
    }

    // The chunks that start in the task's bands of each block of the window. A band's stretch of a group
    // of blocks, and the chunk's length past it, is laid out in a tile first; a chunk that runs on into
    // the next block is copied on its own.
    static void encodeRecordBands(const VertexRange& range, RecordTask& task) {
        const BlockRecord& record = *task.record;
        const unsigned long long blockSize = record.blockSize();
        const size_t chunk = static_cast<size_t>(task.chunkSize);
        // Kept by each thread from record to record: fresh memory costs more to touch than to fill.
        static thread_local std::vector<char> bytes;
        static thread_local std::vector<char> tile;
        bytes.resize(chunk);
        for (unsigned band = range.first; band <= range.last; band++) {
            const unsigned long long low = band * task.bandBytes;
            if (low >= blockSize) {
                continue;
            }
            const unsigned long long high = std::min(blockSize, low + task.bandBytes);
            const unsigned long long reach = std::min(blockSize, high + chunk);
            const size_t pitch = static_cast<size_t>(reach - low);
            const unsigned group = static_cast<unsigned>(std::max<size_t>(1, RECORD_TILE_BYTES / pitch));
            for (unsigned first = task.firstBlock; first < task.endBlock; first += group) {
                const unsigned end = std::min(task.endBlock, first + group);
                if (chunkAt(task, first * blockSize + low) >= chunkAt(task, (end - 1) * blockSize + high)) {
                    continue;
                }
                tile.resize(static_cast<size_t>(end - first) * pitch);
                record.copyStretch(first, end, low, pitch, &tile[0], pitch);
                for (unsigned b = first; b < end; b++) {
                    const unsigned long long base = b * blockSize;
                    for (unsigned long long c = chunkAt(task, base + low); c < chunkAt(task, base + high); c++) {
                        const unsigned long long within = task.head + c * chunk - base;
                        const char* from = &tile[(b - first) * pitch + static_cast<size_t>(within - low)];
                        if (within + chunk > reach) {
                            record.copy(base + within, chunk, &bytes[0]);
                            from = &bytes[0];
                        }
                        writeLine(from, chunk, task.lines + (c - task.firstChunk) * task.line,
                                  task.emitted + (c + 1) * chunk < task.total);
                    }
                }
            }
        }
    }

    // One chunk's line: a new line, its quoted base64 text, then "," or, after the last, "}".
    static size_t writeLine(const char* bytes, size_t n, char* at, bool more) {
        at[0] = '\n';
        at[1] = '"';
        const size_t length = base64_encode_into(reinterpret_cast<const unsigned char*>(bytes), n, at + 2);
        at[2 + length] = '"';
        at[3 + length] = more ? ',' : '}';
        return length + 4;
    }

    struct EncodeTask {
        const char* bytes;
        size_t chunkSize;
        size_t line;
        char* lines;
        unsigned long long emitted;
        unsigned long long total;
    };

    static void encodeLines(const VertexRange& range, EncodeTask& task) {
        for (unsigned i = range.first; i <= range.last; i++) {
            writeLine(task.bytes + i * task.chunkSize, task.chunkSize, task.lines + i * task.line,
                      task.emitted + (i + 1) * task.chunkSize < task.total);
        }
    }

    void flush() {
        if (!text.empty()) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
        }
        text.clear();
    }

    std::ostream& out;
    const unsigned long long total;
    unsigned long long emitted;
    const size_t chunkSize;
    std::vector<char> chunk;
    std::string text;
    // Text of one batch of emitMany, for outputs without room in their buffer.
    std::unique_ptr<char[]> batchText;
    // Text of one window of putRecord, for outputs without room in their buffer.
    std::vector<char> windowText;
    bool overrun;
};

// Bytes saveLayer writes for the layer and its subtree.
unsigned long long savedLayerSize(const SkinLayer& layer) {
    unsigned long long size = 4;
    if (layer.getParent() != NULL) {
        size += 4 + layer.getName().length() + 4 + 8 + savedWeightsListSize(layer.maskWeights) +
                savedWeightsListSize(layer.dqWeights) +
                (layer.children.empty() ? savedWeightsMapSize(layer.influenceWeights) : 8);
    }
    for (size_t i = 0; i < layer.children.size(); i++) {
        size += savedLayerSize(*layer.children[i]);
    }
    return size;
}

// Bytes saveManager writes for the manager.
unsigned long long savedSegmentSize(const SkinLayerManager& manager) {
    return savedLayerSize(*manager.rootLayer) + 4 + 8ULL * manager.influenceMirrorMap.size() + 4 + 8;
}

// How a load treats the manager's layers.
enum LoadMode {
    // Stored rows and columns as they are, nothing mixed: an unbound manager only holds the layers (a
    // save of pending data re-encodes them).
    LOAD_AS_STORED,
    // Every layer fitted to the bound mesh as soon as it is read, the tree mixed once at the end.
    LOAD_FITTED
};

// Loading state shared by the records of one segment.
struct LoadContext {
    SkinLayerManager& manager;
    BinaryStreamReader& reader;
    LoadMode mode;
    std::vector<SkinLayer*> created;
    // Layers the load takes at most; more are damage.
    size_t layerLimit;
    // The vertex count the data was saved for: that of the first stored map with columns or list.
    unsigned storedVertexCount;

    LoadContext(SkinLayerManager& manager, BinaryStreamReader& reader, LoadMode mode)
        : manager(manager), reader(reader), mode(mode), layerLimit(LAYER_DATA_MAX_LAYERS), storedVertexCount(0) {}
};

// Layers arrive new, without mappings or lists: whatever they have came from the data.
void noteStoredVertexCount(LoadContext& context, const SkinLayer& layer) {
    if (context.storedVertexCount != 0) {
        return;
    }
    if (!layer.influenceWeights.physicalToLogical.empty()) {
        context.storedVertexCount = layer.influenceWeights.getNumVerts();
    } else if (layer.maskWeights.isInitialized()) {
        context.storedVertexCount = layer.maskWeights.getSize();
    } else if (layer.dqWeights.isInitialized()) {
        context.storedVertexCount = layer.dqWeights.getSize();
    }
}

// The fields of a non-root layer record before its child count.
bool loadLayerFields(LoadContext& context, SkinLayer& layer) {
    BinaryStreamReader& reader = context.reader;
    const unsigned nameLength = reader.readValue<unsigned int>();
    if (!reader.good()) {
        return false;
    }
    if (nameLength > 0) {
        if (!reader.fits(nameLength, 1)) {
            reader.fail();
            return false;
        }
        std::string name(nameLength, '\0');
        reader.readBuffer<char>(&name[0], nameLength);
        if (!reader.good()) {
            return false;
        }
        layer.setName(MString(name.data(), static_cast<int>(nameLength)));
    } else {
        layer.setName("");
    }

    if (reader.getVersion() > 2) {
        const unsigned enabled = reader.readValue<unsigned int>();
        if (!reader.good()) {
            return false;
        }
        layer.setEnabled(enabled == 1);
    }
    double opacity = reader.readValue<double>();
    if (!reader.good()) {
        return false;
    }
    if (!(opacity - opacity == 0.0)) {
        opacity = 0.0;
        reader.noteNonFinite();
    }
    layer.setOpacity(opacity);

    if (!loadWeightsList(reader, layer.maskWeights)) {
        return false;
    }
    if (reader.getVersion() > 6 && !loadWeightsList(reader, layer.dqWeights)) {
        return false;
    }
    return loadWeightsMap(reader, layer.influenceWeights);
}

// Brings a loaded layer to the mesh's vertex count, which every reader of a layer goes up to: rows past
// the stored ones are 0, stored rows past the count are dropped, and masks and blend weights grow with
// 0. Only the mapped columns are kept, so a layer costs the mesh's rows times the influences it stores.
void fitToVertexCount(SkinLayer& layer, unsigned vertexCount) {
    InfluenceWeightsMap& map = layer.influenceWeights;
    const unsigned mapped = static_cast<unsigned>(map.physicalToLogical.size());
    if (map.getNumVerts() != vertexCount || map.getNumInfluences() != mapped) {
        map.resize(vertexCount, mapped, true);
    }
    if (layer.maskWeights.isInitialized()) {
        layer.maskWeights.resize(vertexCount, 0.0);
    }
    if (layer.dqWeights.isInitialized()) {
        layer.dqWeights.resize(vertexCount, 0.0);
    }
}

unsigned minimumChildRecord(unsigned version) {
    return 4 + (version > 2 ? 4 : 0) + 8 + 4 + (version > 6 ? 4 : 0) + 8 + 4;
}

// The child count and children of layer, whose own fields are read.
bool loadChildren(LoadContext& context, SkinLayer& layer, unsigned depth) {
    BinaryStreamReader& reader = context.reader;
    const unsigned count = reader.readValue<unsigned int>();
    if (!reader.good()) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    if (depth >= LAYER_DATA_MAX_DEPTH) {
        reader.fail();
        return false;
    }
    // A count beyond the bytes left still loads the children that can be there, then stops.
    const unsigned long long possible = reader.bytesLeft() / minimumChildRecord(reader.getVersion());
    const unsigned attempts = count <= possible ? count : static_cast<unsigned>(possible);
    for (unsigned i = 0; i < attempts; i++) {
        if (context.created.size() >= context.layerLimit) {
            // More than the commands ever build: damage. Every fitted layer costs rows of the whole
            // mesh, however few bytes its record has.
            reader.fail();
            return false;
        }
        SkinLayer* child = context.manager.createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        context.created.push_back(child);
        // On top of the children read so far, which rebuilds the stored order.
        child->setParent(&layer, SkinLayer::LAYER_POSITION_LAST);
        if (!loadLayerFields(context, *child)) {
            child->setParent(NULL, SkinLayer::LAYER_POSITION_LAST);
            return false;
        }
        noteStoredVertexCount(context, *child);
        if (context.mode == LOAD_FITTED) {
            fitToVertexCount(*child, context.manager.getMeshVertCount());
        }
        if (!loadChildren(context, *child, depth + 1)) {
            return false;
        }
    }
    if (attempts != count) {
        reader.fail();
        return false;
    }
    return true;
}

bool loadRecord(LoadContext& context, SkinLayer& layer) {
    if (layer.getParent() != NULL && !loadLayerFields(context, layer)) {
        return false;
    }
    return loadChildren(context, layer, 0);
}

}  // namespace

void saveLayer(BinaryStreamWriter& writer, const SkinLayer& layer) {
    if (layer.getParent() != NULL) {
        const MString& name = layer.getName();
        const unsigned nameLength = name.length();
        writer.writeValue<unsigned int>(nameLength);
        if (nameLength != 0) {
            writer.writeBuffer<char>(name.asChar(), nameLength);
        }
        writer.writeValue<unsigned int>(layer.isEnabled() ? 1u : 0u);
        writer.writeValue<double>(layer.getOpacity());
        saveWeightsList(writer, layer.maskWeights);
        saveWeightsList(writer, layer.dqWeights);
        if (layer.children.empty()) {
            saveWeightsMap(writer, layer.influenceWeights);
        } else {
            // A group's map holds only the mix of its children.
            saveWeightsMap(writer, InfluenceWeightsMap());
        }
    }
    writer.writeValue<unsigned int>(static_cast<unsigned>(layer.children.size()));
    for (size_t i = 0; i < layer.children.size(); i++) {
        saveLayer(writer, *layer.children[i]);
    }
}

bool loadLayer(SkinLayerManager& manager, BinaryStreamReader& reader, SkinLayer& layer) {
    LoadContext context(manager, reader, LOAD_AS_STORED);
    return loadRecord(context, layer);
}

unsigned detectVertCount(const SkinLayer& layer) {
    if (layer.influenceWeights.isInitialized()) {
        return layer.influenceWeights.getNumVerts();
    }
    if (layer.maskWeights.isInitialized()) {
        return layer.maskWeights.getSize();
    }
    for (size_t i = 0; i < layer.children.size(); i++) {
        const unsigned count = detectVertCount(*layer.children[i]);
        if (count != 0) {
            return count;
        }
    }
    return 0;
}

void SkinLayerData::saveManager(SkinLayerManager& manager, std::ostream& out) {
    BinaryStreamWriter writer(out);
    saveLayer(writer, *manager.rootLayer);
    saveManualOverrides(writer, manager.influenceMirrorMap);
    writer.writeValue<unsigned int>(manager.getInfluenceLimitPerVert());
    writer.writeValue<double>(manager.getPruneWeightsFilterThreshold());
}

bool SkinLayerData::loadManager(SkinLayerManager& manager, std::istream& in, unsigned version) {
    return loadSegment(manager, in, version, true) == LOADED;
}

namespace {

const char* const DAMAGED_MESSAGE = "Quillmarrow: layer data is damaged; only part of it was loaded";
// The name of the layer that keeps the skinCluster's weights as they were when damaged data was loaded.
const char* const OPENED_WEIGHTS_NAME = "weights as opened, layer data damaged";
const char* const HELD_BACK_MESSAGE =
    "Quillmarrow: layer data would take more memory than it justifies for this mesh; it was not loaded and is "
    "kept as saved";

// Takes from list, vertex by vertex, the blend weights that the sources give the mix.
void subtractBlendWeights(SkinLayerWeightList& list, const std::vector<Flattener::BlendWeightSource>& sources) {
    for (unsigned v = 0; v < list.getSize(); v++) {
        double sum = 0.0;
        for (size_t s = 0; s < sources.size(); s++) {
            const SkinLayer& leaf = *sources[s].leaf;
            if (v >= leaf.dqWeights.getSize()) {
                continue;
            }
            double opacity = leaf.getVertexOpacity(v);
            for (size_t a = 0; a < sources[s].ancestors.size(); a++) {
                opacity *= sources[s].ancestors[a]->getVertexOpacity(v);
            }
            sum += opacity * leaf.dqWeights.getWeight(v);
        }
        list.setWeight(v, list.getWeight(v) - sum);
    }
}

// The memory a segment of that many bytes may ask for once fitted to the mesh.
unsigned long long justifiedLayerBytes(unsigned long long length) {
    return length > LAYER_DATA_MEMORY_FLOOR / LAYER_DATA_MEMORY_GROWTH ? length * LAYER_DATA_MEMORY_GROWTH
                                                                      : LAYER_DATA_MEMORY_FLOOR;
}

// The settings after the tree, read whole before any of them is used: bytes a damaged count left over
// read as settings are garbage, and so are settings the commands would not take, or bytes after them.
struct StoredSettings {
    std::map<unsigned, unsigned> pairs;
    unsigned limit;
    double threshold;
};

bool readSettings(BinaryStreamReader& reader, StoredSettings& settings) {
    const unsigned version = reader.getVersion();
    if (version > 1 && !loadManualOverrides(reader, settings.pairs)) {
        return false;
    }
    if (version > 4) {
        settings.limit = reader.readValue<unsigned int>();
    }
    if (version > 5) {
        settings.threshold = reader.readValue<double>();
        if (reader.good() && !(settings.threshold - settings.threshold == 0.0)) {
            return false;
        }
    }
    return reader.good() && reader.bytesLeft() == 0;
}

}  // namespace

SkinLayerData::LoadResult SkinLayerData::loadSegment(SkinLayerManager& manager, std::istream& in, unsigned version,
                                                     bool mix) {
    unsigned long long length = 0;
    const bool bound = manager.hasSkinCluster();
    const bool measured = BinaryStreamReader::measure(in, length);
    if (!measured || (bound && length != 0)) {
        BinaryStreamReader probe(in, version, length);
        if (!measured || probe.peekInPlace() == NULL) {
            // A stream that cannot tell its length, or (for a load that fits layers to the mesh) whose
            // bytes are not in memory: its bytes are taken into memory first, so that every count can be
            // checked against the bytes left, and what the layers will take can be told beforehand.
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            MemorySource source(bytes.data(), bytes.size());
            std::istream buffered(&source);
            return loadSegment(manager, buffered, version, mix);
        }
    }
    BinaryStreamReader reader(in, version, length);
    const bool empty = length == 0;
    if (bound && !empty) {
        // Layers grow to the mesh as they are read: small crafted data could ask for far more memory
        // than its bytes account for. Such data is held back before anything is made.
        const unsigned long long needed =
            fittedLayerBytes(reader.peekInPlace(), length, version, manager.getMeshVertCount());
        if (needed > justifiedLayerBytes(length)) {
            MGlobal::displayError(HELD_BACK_MESSAGE);
            return REFUSED;
        }
    }
    Flattener::FlattenerSuspendScope suspend(manager.flattener);
    try {
        LoadContext context(manager, reader, bound ? LOAD_FITTED : LOAD_AS_STORED);
        if (bound && !mix) {
            // Room for the layer that keeps the weights as opened.
            context.layerLimit = LAYER_DATA_MAX_LAYERS - 1;
        }
        bool complete = loadRecord(context, *manager.rootLayer);

        if (bound) {
            // The mesh decides the row count: the data may be older than the mesh.
            const unsigned meshCount = manager.getMeshVertCount();
            const unsigned stored = context.storedVertexCount;
            if (stored != 0 && stored != meshCount) {
                MString message;
                MString storedText;
                MString meshText;
                storedText += stored;
                meshText += meshCount;
                message.format("Quillmarrow: layer data was saved for ^1s vertices but the mesh has ^2s vertices",
                               storedText, meshText);
                MGlobal::displayWarning(message);
            }
        } else {
            // A manager of its own (a save of data still pending) takes the count of the data.
            manager.setMeshVertCount(detectVertCount(*manager.rootLayer));
        }
        manager.findDefaultCurrentLayer();

        if (complete) {
            StoredSettings settings;
            settings.pairs = manager.influenceMirrorMap;
            settings.limit = manager.getInfluenceLimitPerVert();
            settings.threshold = manager.getPruneWeightsFilterThreshold();
            complete = readSettings(reader, settings);
            if (complete) {
                manager.influenceMirrorMap.swap(settings.pairs);
                if (version > 4) {
                    manager.setInfluenceLimitPerVert(settings.limit);
                }
                if (version > 5) {
                    manager.setPruneWeightsFilterThreshold(settings.threshold);
                }
            }
        }
        const bool damaged = !empty && (!complete || reader.sawNonFinite());
        if (bound && (damaged || !mix) && !manager.rootLayer->children.empty() &&
            context.created.size() < LAYER_DATA_MAX_LAYERS) {
            // Damaged: the skinCluster keeps the weights it was opened with, not a mix of what was left,
            // and the layers must agree with it, also once saved and opened again. The weights become a
            // layer of their own on top, named so, and the tree is mixed as after a whole load, which
            // gives them back: rows that sum to 1 cover what is below. Blend weights add up over the
            // layers, so the layer's are what the skinCluster has beyond those of the layers read.
            std::vector<Flattener::BlendWeightSource> below;
            Flattener::collectBlendWeightSources(*manager.rootLayer, below);
            SkinLayer* opened = manager.createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
            opened->setParent(manager.rootLayer, SkinLayer::LAYER_POSITION_LAST);
            opened->setName(OPENED_WEIGHTS_NAME);
            opened->initializeFromSkinCluster(true);
            subtractBlendWeights(opened->dqWeights, below);
        } else if (!bound || !mix || damaged) {
            // Unbound, held only to be written again: mixing rows the data never stored would cost
            // memory the data does not account for. Bound, with nothing loaded (or no room for the
            // opened weights): the skinCluster keeps its weights.
            manager.flattener.dropChanges();
        }
        if (damaged && mix) {
            // Data damaged when it was read (loaded without mix) said so then.
            MGlobal::displayError(DAMAGED_MESSAGE);
        }
        return damaged ? DAMAGED : LOADED;
    } catch (...) {
        manager.flattener.dropChanges();
        throw;
    }
}

// The data type ---------------------------------------------------------------------------------------------

SkinLayerData::SkinLayerData()
    : pendingSize(0),
      pendingVersion(0),
      pending(false),
      pendingDamaged(false),
      heldBack(false),
      damagedSize(0),
      damagedVersion(0) {}

SkinLayerData::~SkinLayerData() {}

void* SkinLayerData::creator() {
    void* value = NULL;
    guardEntryPoint(typeName, [&]() { value = new SkinLayerData(); });
    return value;
}

MTypeId SkinLayerData::typeId() const { return id; }

MString SkinLayerData::name() const { return typeName; }

SkinLayerData::LoadResult SkinLayerData::parsePending(SkinLayerManager& target) {
    // A fresh stream over the bytes each time: no state left by an earlier parse can cut this one short.
    MemorySource source(pendingData.get(), pendingSize);
    std::istream in(&source);
    // Data that was damaged when it was read leaves the skinCluster with the weights it was saved with.
    return loadSegment(target, in, pendingVersion, !pendingDamaged);
}

void SkinLayerData::setValue(const boost::shared_ptr<SkinLayerManager>& value) {
    manager = value;
    if (!manager || !manager->hasSkinCluster()) {
        return;
    }
    if (pending && !heldBack) {
        // The bytes stay pending until the parse is over: an error in it leaves them to be saved as
        // they came. Pending data was made whole when it was read. Data held back for the memory it
        // asks for stays pending, saved as it came, and the stack takes no layers of its own meanwhile.
        if (parsePending(*manager) == REFUSED) {
            heldBack = true;
        } else {
            pending = false;
            pendingDamaged = false;
            damagedData.reset();
            damagedSize = 0;
            pendingData.reset();
            pendingSize = 0;
        }
    }
    manager->storedLayersHeldBack = pending && heldBack;
}

void SkinLayerData::keepLayersAsPending() {
    if (!manager) {
        return;
    }
    std::string bytes;
    StringSink sink(bytes);
    std::ostream out(&sink);
    saveManager(*manager, out);
    boost::shared_array<char> whole(new char[bytes.size()]);
    std::memcpy(whole.get(), bytes.data(), bytes.size());
    pendingData = whole;
    pendingSize = bytes.size();
    pendingVersion = LAYER_DATA_VERSION;
    pending = true;
    pendingDamaged = false;
    damagedData.reset();
    damagedSize = 0;
    heldBack = false;
    manager.reset();
}

void SkinLayerData::copy(const MPxData& other) {
    guardEntryPoint(typeName, [&]() { copyFrom(other); });
}

void SkinLayerData::copyFrom(const MPxData& other) {
    if (other.typeId() != id) {
        return;
    }
    const SkinLayerData& source = static_cast<const SkinLayerData&>(other);
    if (&source == this) {
        return;
    }
    if (source.pending) {
        // Pending bytes never change once stored, so copies share them.
        pendingData = source.pendingData;
        pendingSize = source.pendingSize;
        damagedData = source.damagedData;
        damagedSize = source.damagedSize;
        damagedVersion = source.damagedVersion;
    }
    pending = source.pending;
    pendingDamaged = source.pendingDamaged;
    heldBack = source.heldBack;
    pendingVersion = source.pendingVersion;
    setValue(source.manager);
}

MStatus SkinLayerData::writeBinary(std::ostream& out) {
    return guardEntryPoint(typeName, [&]() {
        if (pending && pendingDamaged) {
            writeValue<unsigned int>(out, damagedVersion);
            out.write(damagedData.get(), static_cast<std::streamsize>(damagedSize));
            return out ? MStatus(MStatus::kSuccess) : MStatus(MStatus::kFailure);
        }
        writeValue<unsigned int>(out, LAYER_DATA_VERSION);
        return writeBinaryDataSegment(out);
    });
}

SkinLayerManager* SkinLayerData::segmentSource(std::unique_ptr<SkinLayerManager>& temporary) {
    if (pending && pendingVersion == LAYER_DATA_VERSION) {
        return NULL;
    }
    if (pending || !manager) {
        // Re-encoded through a manager of its own, which holds the layers as stored.
        temporary.reset(new SkinLayerManager());
        if (pending) {
            parsePending(*temporary);
        }
        return temporary.get();
    }
    return manager.get();
}

MStatus SkinLayerData::writeBinaryDataSegment(std::ostream& out) {
    std::unique_ptr<SkinLayerManager> temporary;
    SkinLayerManager* source = segmentSource(temporary);
    if (source == NULL) {
        // Already the current version: written as it came, without a parse.
        out.write(pendingData.get(), static_cast<std::streamsize>(pendingSize));
    } else {
        saveManager(*source, out);
    }
    // A stream that broke (a full disk) must not pass for a saved scene.
    return out ? MStatus(MStatus::kSuccess) : MStatus(MStatus::kFailure);
}

MStatus SkinLayerData::writeASCII(std::ostream& out) {
    return guardEntryPoint(typeName, [&]() { return writeASCIIForm(out); });
}

MStatus SkinLayerData::writeASCIIForm(std::ostream& out) {
    if (pending && pendingDamaged) {
        // As it came, in the form of its version; a reopen finds the same damage.
        out << damagedVersion << " ";
        if (damagedVersion > LAST_SINGLE_STRING_VERSION) {
            MemorySource bytes(damagedData.get(), damagedSize);
            std::istream in(&bytes);
            encodeInChunks(in, out, ASCII_CHUNK_SIZE);
        } else {
            out << '"' << base64_encode(reinterpret_cast<const unsigned char*>(damagedData.get()), damagedSize)
                << '"';
        }
        return out ? MStatus(MStatus::kSuccess) : MStatus(MStatus::kFailure);
    }
    out << LAYER_DATA_VERSION << " ";
    std::unique_ptr<SkinLayerManager> temporary;
    SkinLayerManager* source = segmentSource(temporary);
    if (source == NULL) {
        MemorySource bytes(pendingData.get(), pendingSize);
        std::istream in(&bytes);
        encodeInChunks(in, out, ASCII_CHUNK_SIZE);
        return out ? MStatus(MStatus::kSuccess) : MStatus(MStatus::kFailure);
    }
    // The segment is encoded as it is written; its size, which the text states first, is counted
    // beforehand.
    const unsigned long long total = savedSegmentSize(*source);
    out << total << " {";
    ChunkEncoder encoder(out, total, static_cast<size_t>(ASCII_CHUNK_SIZE));
    std::ostream segment(&encoder);
    saveManager(*source, segment);
    const bool written = encoder.finish() && segment;
    return written && out ? MStatus(MStatus::kSuccess) : MStatus(MStatus::kFailure);
}

void SkinLayerData::encodeInChunks(std::istream& in, std::ostream& out, long chunkSize) {
    in.seekg(0, std::ios::end);
    const long long total = static_cast<long long>(in.tellg());
    out << total << " {";
    in.seekg(0, std::ios::beg);
    if (total <= 0 || chunkSize <= 0) {
        return;
    }
    ChunkEncoder encoder(out, static_cast<unsigned long long>(total), static_cast<size_t>(chunkSize));
    // Bytes held in memory (pending data) are encoded where they lie.
    BinaryStreamReader reader(in, 0, static_cast<unsigned long long>(total));
    if (const char* bytes = reader.readInPlace(static_cast<unsigned long long>(total))) {
        encoder.sputn(bytes, static_cast<std::streamsize>(total));
        encoder.finish();
        return;
    }
    std::vector<char> block(std::max<size_t>(static_cast<size_t>(chunkSize), COPY_BLOCK));
    for (long long remaining = total; remaining > 0;) {
        const std::streamsize step = static_cast<std::streamsize>(std::min<long long>(remaining, static_cast<long long>(block.size())));
        in.read(&block[0], step);
        encoder.sputn(&block[0], step);
        remaining -= step;
    }
    encoder.finish();
}

MStatus SkinLayerData::readBinary(std::istream& in, unsigned int length) {
    return guardEntryPoint(typeName, [&]() { return readBinaryForm(in, length); });
}

MStatus SkinLayerData::readBinaryForm(std::istream& in, unsigned int length) {
    if (length == 0) {
        return MStatus::kSuccess;
    }
    unsigned version = 0;
    if (length < 4 || !read<unsigned int>(in, version)) {
        return MStatus::kFailure;
    }
    return readBinaryDataSegment(version, in, length - 4);
}

MStatus SkinLayerData::readBinaryDataSegment(unsigned int version, std::istream& in, unsigned int length) {
    if (version > LAYER_DATA_VERSION) {
        MGlobal::displayError("failed reading skin layer data: newer Quillmarrow plugin version required");
        return MStatus::kFailure;
    }
    boost::shared_array<char> bytes;
    if (!copyStream(in, bytes, length)) {
        return MStatus::kFailure;
    }
    return storePending(version, bytes, length);
}

MStatus SkinLayerData::storePending(unsigned version, const boost::shared_array<char>& bytes, size_t length,
                                    bool cut) {
    if (version > LAYER_DATA_VERSION) {
        MGlobal::displayError("failed reading skin layer data: newer Quillmarrow plugin version required");
        return MStatus::kFailure;
    }
    if (cut || (length != 0 && !isCleanSegment(bytes.get(), length, version))) {
        // Damaged: what can be read of it is kept, as the current version, and the rest is gone; the
        // load says so once. The scene opens with the layers read completely.
        SkinLayerManager held;
        MemorySource source(bytes.get(), length);
        std::istream in(&source);
        if (loadSegment(held, in, version, true) == LOADED) {
            // Whole as far as it goes, or nothing left: the damage lay in what was cut off.
            MGlobal::displayError(DAMAGED_MESSAGE);
        }
        std::string repaired;
        StringSink sink(repaired);
        std::ostream out(&sink);
        saveManager(held, out);
        boost::shared_array<char> whole(new char[repaired.size()]);
        std::memcpy(whole.get(), repaired.data(), repaired.size());
        pendingVersion = LAYER_DATA_VERSION;
        pending = true;
        pendingDamaged = true;
        heldBack = false;
        pendingData = whole;
        pendingSize = repaired.size();
        damagedData = bytes;
        damagedSize = length;
        damagedVersion = version;
        return MStatus::kSuccess;
    }
    pendingDamaged = false;
    damagedData.reset();
    damagedSize = 0;
    heldBack = false;
    pendingVersion = version;
    pending = length != 0;
    pendingData = length != 0 ? bytes : boost::shared_array<char>();
    pendingSize = length;
    return MStatus::kSuccess;
}

MStatus SkinLayerData::readASCII(const MArgList& args, unsigned int& index) {
    return guardEntryPoint(typeName, [&]() { return readASCIIForm(args, index); });
}

MStatus SkinLayerData::readASCIIForm(const MArgList& args, unsigned int& index) {
    MStatus status;
    const unsigned version = static_cast<unsigned>(args.asInt(index, &status));
    if (!status) {
        return status;
    }
    index++;

    if (version > LAST_SINGLE_STRING_VERSION) {
        boost::shared_array<char> bytes;
        size_t length = 0;
        decodeChunksInto(args, index, bytes, length);
        return storePending(version, bytes, length);
    }

    const MString text = args.asString(index, &status);
    if (!status) {
        return status;
    }
    index++;
    int textLength = 0;
    const char* chars = text.asChar(textLength);
    const size_t characters = static_cast<size_t>(textLength);
    boost::shared_array<char> bytes(new char[base64_decoded_capacity(characters)]);
    const size_t length = base64_decode_into(chars, characters, reinterpret_cast<unsigned char*>(bytes.get()));
    // This form states no count: a character outside the alphabet cuts the text short, which is damage
    // wherever it lies, at the first character too.
    return storePending(version, bytes, length, length < wholeDecodedLength(chars, characters));
}

void SkinLayerData::decodeChunks(const MArgList& args, unsigned int& index, std::ostream& out) {
    boost::shared_array<char> bytes;
    size_t length = 0;
    decodeChunksInto(args, index, bytes, length);
    out.write(bytes.get(), static_cast<std::streamsize>(length));
}

void SkinLayerData::decodeChunksInto(const MArgList& args, unsigned int& index, boost::shared_array<char>& bytes,
                                     size_t& length) {
    MStatus status;
    const int stated = args.asInt(index, &status);
    CHECK_STATUS("error reading input file", status);
    index++;
    const MStringArray chunks = args.asStringArray(index, &status);
    CHECK_STATUS("error reading input file", status);

    // The chunks decode straight into one buffer of the stated size; the count is trusted with the
    // allocation only up to what the chunks can hold.
    const unsigned count = chunks.length();
    std::vector<const char*> texts(count);
    std::vector<size_t> characters(count);
    // Where each chunk's bytes start when every chunk before it decodes whole.
    std::vector<size_t> offsets(count + 1, 0);
    size_t capacity = 0;
    for (unsigned i = 0; i < count; i++) {
        int textLength = 0;
        texts[i] = chunks[i].asUTF8(textLength);
        characters[i] = static_cast<size_t>(textLength);
        capacity += base64_decoded_capacity(characters[i]);
        offsets[i + 1] = offsets[i] + wholeDecodedLength(texts[i], characters[i]);
    }
    if (stated < 0 || static_cast<size_t>(stated) > capacity) {
        throwStatusException("Error decoding binary data", MStatus(MStatus::kInvalidParameter));
    }
    const size_t expected = static_cast<size_t>(stated);
    // Two bytes of room past the count: a chunk's capacity may exceed what it decodes to by that much.
    const size_t room = expected + 2;
    boost::shared_array<char> buffer(new char[room]);
    unsigned char* out = reinterpret_cast<unsigned char*>(buffer.get());
    size_t total = 0;
    if (count >= PARALLEL_DECODE_CHUNKS && offsets[count] == expected) {
        // Every chunk decodes at its own place, on the pool; no chunk gives more than its whole length,
        // so the count holds only when every one of them decodes whole.
        DecodeTask task = {&texts[0], &characters[0], &offsets[0], out, std::vector<char>(count, 0)};
        VertexRange range;
        range.setToAllVerts(count);
        ParallelVertexRange::run(decodeChunkRange, range, task);
        if (std::find(task.shortChunks.begin(), task.shortChunks.end(), 1) != task.shortChunks.end()) {
            throwStatusException("Error decoding binary data", MStatus(MStatus::kInvalidParameter));
        }
        total = expected;
    } else {
        for (unsigned i = 0; i < count; i++) {
            if (total + base64_decoded_capacity(characters[i]) <= room) {
                total += base64_decode_into(texts[i], characters[i], out + total);
                continue;
            }
            // A chunk that may not fit (padding, or more data than stated) goes through a copy of its own.
            const std::string decoded = base64_decode(texts[i], characters[i]);
            if (total + decoded.size() > expected) {
                throwStatusException("Error decoding binary data", MStatus(MStatus::kInvalidParameter));
            }
            std::memcpy(out + total, decoded.data(), decoded.size());
            total += decoded.size();
        }
    }
    if (total != expected) {
        throwStatusException("Error decoding binary data", MStatus(MStatus::kInvalidParameter));
    }
    bytes = buffer;
    length = total;
}

void SkinLayerData::decodeChunks(const MStringArray& chunks, std::ostream& out, long& total) {
    total = 0;
    for (unsigned i = 0; i < chunks.length(); i++) {
        int length = 0;
        const char* text = chunks[i].asUTF8(length);
        const std::string bytes = base64_decode(text, static_cast<size_t>(length));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        total += static_cast<long>(bytes.size());
    }
}
