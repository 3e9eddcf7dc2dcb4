#include "layers/SkinLayerData.h"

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
#include <cstring>
#include <iterator>
#include <streambuf>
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
// that are there: a stated length is not trusted with an allocation.
bool copyStream(std::istream& in, boost::shared_array<char>& out, unsigned long count) {
    out.reset();
    if (count == 0) {
        return true;
    }
    const std::streampos start = in.tellg();
    if (start != std::streampos(-1)) {
        in.seekg(0, std::ios::end);
        const std::streampos end = in.tellg();
        in.seekg(start);
        if (end != std::streampos(-1) && end >= start) {
            if (static_cast<unsigned long long>(end - start) < count) {
                return false;
            }
            out.reset(new char[count]);
            in.read(out.get(), static_cast<std::streamsize>(count));
            return static_cast<unsigned long>(in.gcount()) == count;
        }
    }
    // A stream that cannot tell its length: grow with what arrives.
    std::string arrived;
    char block[COPY_BLOCK];
    for (unsigned long left = count; left > 0;) {
        const unsigned long step = std::min(left, COPY_BLOCK);
        in.read(block, static_cast<std::streamsize>(step));
        const unsigned long got = static_cast<unsigned long>(in.gcount());
        arrived.append(block, got);
        if (got != step) {
            return false;
        }
        left -= step;
    }
    out.reset(new char[count]);
    std::memcpy(out.get(), arrived.data(), count);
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

// Loading state shared by the records of one segment.
struct LoadContext {
    SkinLayerManager& manager;
    BinaryStreamReader& reader;
    std::vector<SkinLayer*> created;
    // The vertex count the data was saved for: that of the first stored map with columns or list.
    unsigned storedVertexCount;

    LoadContext(SkinLayerManager& manager, BinaryStreamReader& reader)
        : manager(manager), reader(reader), storedVertexCount(0) {}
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
    const double opacity = reader.readValue<double>();
    if (!reader.good()) {
        return false;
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
        SkinLayer* child = context.manager.createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        context.created.push_back(child);
        // On top of the children read so far, which rebuilds the stored order.
        child->setParent(&layer, SkinLayer::LAYER_POSITION_LAST);
        if (!loadLayerFields(context, *child)) {
            child->setParent(NULL, SkinLayer::LAYER_POSITION_LAST);
            return false;
        }
        noteStoredVertexCount(context, *child);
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

// Brings the layers of a load to the manager's vertex count, which every reader of a layer goes up to:
// rows past the stored ones are 0, stored rows past the count are dropped, and masks and blend weights
// grow with 0.
void fitToVertexCount(const std::vector<SkinLayer*>& layers, unsigned vertexCount) {
    for (size_t i = 0; i < layers.size(); i++) {
        SkinLayer& layer = *layers[i];
        InfluenceWeightsMap& map = layer.influenceWeights;
        if (map.getNumVerts() != vertexCount) {
            map.resize(vertexCount, std::max(map.getNumInfluences(), 1u), true);
        }
        if (layer.maskWeights.isInitialized()) {
            layer.maskWeights.resize(vertexCount, 0.0);
        }
        if (layer.dqWeights.isInitialized()) {
            layer.dqWeights.resize(vertexCount, 0.0);
        }
    }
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
    LoadContext context(manager, reader);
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

void SkinLayerData::loadManager(SkinLayerManager& manager, std::istream& in, unsigned version) {
    if (in.tellg() == std::streampos(-1)) {
        // The reader measures the bytes left, which needs a stream it can seek in.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        MemorySource source(bytes.data(), bytes.size());
        std::istream buffered(&source);
        loadManager(manager, buffered, version);
        return;
    }
    BinaryStreamReader reader(in, version);
    const bool empty = reader.good() && reader.bytesLeft() == 0;
    Flattener::FlattenerSuspendScope suspend(manager.flattener);

    LoadContext context(manager, reader);
    bool complete = loadRecord(context, *manager.rootLayer);

    if (manager.hasSkinCluster()) {
        // The mesh decides the row count: the data may be older than the mesh.
        const unsigned meshCount = manager.getMeshVertCount();
        const unsigned stored = context.storedVertexCount;
        fitToVertexCount(context.created, meshCount);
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
        fitToVertexCount(context.created, manager.getMeshVertCount());
    }
    manager.findDefaultCurrentLayer();

    if (complete && version > 1) {
        complete = loadManualOverrides(reader, manager.influenceMirrorMap);
    }
    if (complete && version > 4) {
        const unsigned limit = reader.readValue<unsigned int>();
        complete = reader.good();
        if (complete) {
            manager.setInfluenceLimitPerVert(limit);
        }
    }
    if (complete && version > 5) {
        const double threshold = reader.readValue<double>();
        complete = reader.good();
        if (complete) {
            manager.setPruneWeightsFilterThreshold(threshold);
        }
    }
    if (!complete && !empty) {
        MGlobal::displayError("Quillmarrow: layer data is damaged; only part of it was loaded");
    }
}

// The data type ---------------------------------------------------------------------------------------------

SkinLayerData::SkinLayerData() : pendingSize(0), pendingVersion(0), pending(false) {}

SkinLayerData::~SkinLayerData() {}

void* SkinLayerData::creator() {
    void* value = NULL;
    guardEntryPoint(typeName, [&]() { value = new SkinLayerData(); });
    return value;
}

MTypeId SkinLayerData::typeId() const { return id; }

MString SkinLayerData::name() const { return typeName; }

void SkinLayerData::parsePending(SkinLayerManager& target) {
    // A fresh stream over the bytes each time: no state left by an earlier parse can cut this one short.
    MemorySource source(pendingData.get(), pendingSize);
    std::istream in(&source);
    loadManager(target, in, pendingVersion);
}

void SkinLayerData::setValue(const boost::shared_ptr<SkinLayerManager>& value) {
    manager = value;
    if (pending && manager && manager->hasSkinCluster()) {
        pending = false;
        parsePending(*manager);
    }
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
    }
    pending = source.pending;
    pendingVersion = source.pendingVersion;
    setValue(source.manager);
}

MStatus SkinLayerData::writeBinary(std::ostream& out) {
    return guardEntryPoint(typeName, [&]() {
        writeValue<unsigned int>(out, LAYER_DATA_VERSION);
        return writeBinaryDataSegment(out);
    });
}

MStatus SkinLayerData::writeBinaryDataSegment(std::ostream& out) {
    boost::shared_ptr<SkinLayerManager> source = manager;
    if (!source || pending) {
        source.reset(new SkinLayerManager());
        parsePending(*source);
    }
    saveManager(*source, out);
    // A stream that broke (a full disk) must not pass for a saved scene.
    return out ? MStatus(MStatus::kSuccess) : MStatus(MStatus::kFailure);
}

MStatus SkinLayerData::writeASCII(std::ostream& out) {
    return guardEntryPoint(typeName, [&]() { return writeASCIIForm(out); });
}

MStatus SkinLayerData::writeASCIIForm(std::ostream& out) {
    out << LAYER_DATA_VERSION << " ";
    std::string bytes;
    StringSink sink(bytes);
    std::ostream segment(&sink);
    const MStatus status = writeBinaryDataSegment(segment);
    if (!status) {
        return status;
    }
    MemorySource source(bytes.data(), bytes.size());
    std::istream in(&source);
    encodeInChunks(in, out, ASCII_CHUNK_SIZE);
    return out ? MStatus(MStatus::kSuccess) : MStatus(MStatus::kFailure);
}

void SkinLayerData::encodeInChunks(std::istream& in, std::ostream& out, long chunkSize) {
    std::vector<unsigned char> buffer(static_cast<size_t>(chunkSize));
    in.seekg(0, std::ios::end);
    const long long total = static_cast<long long>(in.tellg());
    out << total << " {";
    in.seekg(0, std::ios::beg);

    // Whole lines of text go out in one call each.
    std::string line;
    long long remaining = total;
    while (remaining > 0) {
        const long step = static_cast<long>(std::min<long long>(remaining, chunkSize));
        in.read(reinterpret_cast<char*>(&buffer[0]), step);
        remaining -= step;
        line.assign("\n\"");
        line += base64_encode(&buffer[0], static_cast<unsigned long>(step));
        line += remaining > 0 ? "\"," : "\"}";
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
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
    if (length != 0 && !isCompleteSegment(bytes.get(), length, version)) {
        return MStatus::kFailure;
    }
    pendingVersion = version;
    pending = length != 0;
    pendingData = bytes;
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
        std::string bytes;
        StringSink sink(bytes);
        std::ostream decoded(&sink);
        decodeChunks(args, index, decoded);
        MemorySource source(bytes.data(), bytes.size());
        std::istream segment(&source);
        return readBinaryDataSegment(version, segment, static_cast<unsigned>(bytes.size()));
    }

    const MString text = args.asString(index, &status);
    if (!status) {
        return status;
    }
    index++;
    int textLength = 0;
    const char* chars = text.asChar(textLength);
    const std::string decoded = base64_decode(chars, static_cast<size_t>(textLength));
    MemorySource source(decoded.data(), decoded.size());
    std::istream segment(&source);
    return readBinaryDataSegment(version, segment, static_cast<unsigned>(decoded.size()));
}

void SkinLayerData::decodeChunks(const MArgList& args, unsigned int& index, std::ostream& out) {
    MStatus status;
    const int stated = args.asInt(index, &status);
    CHECK_STATUS("error reading input file", status);
    index++;
    const MStringArray chunks = args.asStringArray(index, &status);
    CHECK_STATUS("error reading input file", status);
    long total = 0;
    decodeChunks(chunks, out, total);
    if (total != stated) {
        throwStatusException("Error decoding binary data", MStatus(MStatus::kInvalidParameter));
    }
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
