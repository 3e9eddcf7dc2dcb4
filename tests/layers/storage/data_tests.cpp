// The layer data type's two scene-file forms: exact bytes and text, chunking, version gates, pending
// data, copies, and refusal of damaged data with the value left as it was.
#include "layers/SkinLayer.h"
#include "layers/SkinLayerData.h"
#include "layers/SkinLayerManager.h"
#include "layers/base64.h"
#include "layers/flattener.h"

#include "storageSupport.h"

#include <maya/MArgList.h>
#include <maya/MStatus.h>
#include <maya/MThreadPool.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>

namespace {

using standin::testing::MessageKind;

const char* const NEWER = "// Error: failed reading skin layer data: newer Quillmarrow plugin version required //";
const std::string EMPTY_TEXT = "7 20 {\n\"AAAAAAAAAAAAAAAAAAAAAAAAAAA=\"}";

std::vector<std::string> errorsShown() {
    std::vector<std::string> out;
    for (const auto& m : standin::testing::messages())
        if (m.kind == MessageKind::error) out.push_back(m.text);
    return out;
}

// A string and a list of strings as a scene file writes them.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string array(const std::vector<std::string>& texts) {
    std::string out = "{";
    for (size_t i = 0; i < texts.size(); i++) out += (i == 0 ? "" : ", ") + quoted(texts[i]);
    return out + "}";
}

// The argument list the host makes from a value's ASCII text.
MArgList args(const std::string& text) { return standin::testing::dataValueArguments(text); }

// Version, count, chunk list.
MArgList chunkedArgs(long long version, long long count, const std::vector<std::string>& chunks) {
    return args(std::to_string(version) + " " + std::to_string(count) + " " + array(chunks));
}

std::string binaryOf(SkinLayerData& value) {
    std::ostringstream out;
    EXPECT_TRUE(value.writeBinary(out));
    return out.str();
}

std::string asciiOf(SkinLayerData& value) {
    std::ostringstream out;
    EXPECT_TRUE(value.writeASCII(out));
    return out.str();
}

// The text form written into a stream whose buffer has room for all of it.
std::string asciiWithRoom(SkinLayerData& value) {
    struct Roomy : std::streambuf {
        explicit Roomy(std::vector<char>& b) { setp(b.data(), b.data() + b.size()); }
        std::string str() const { return std::string(pbase(), pptr()); }
    };
    std::vector<char> room(asciiOf(value).size() + 64);
    Roomy roomy(room);
    std::ostream out(&roomy);
    EXPECT_TRUE(value.writeASCII(out));
    return roomy.str();
}

MStatus readBinary(SkinLayerData& value, const std::string& bytes) {
    std::istringstream in(bytes);
    return value.readBinary(in, static_cast<unsigned>(bytes.size()));
}

// A segment of one layer named `name` over two vertices, in the form of that version.
std::string oneLayerSegment(unsigned version, const std::string& name) {
    Bytes s;
    s.u32(1).layer(version, name, true, 0.75, {}, {0.5, 0.5}, 2, {{4, {1.0, 0.25}}}).u32(0);
    return s.settings(version, {{1, 2}}, 3, 0.125).data;
}

class DataTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MThreadPool::init());
        standin::testing::clearMessages();
    }
    void TearDown() override { MThreadPool::release(); }
};

TEST_F(DataTest, AManagerWithoutLayersInBothForms) {
    SkinLayerData value;
    value.setValue(boost::shared_ptr<SkinLayerManager>(new SkinLayerManager()));
    EXPECT_EQ(hexOf(binaryOf(value)), "07000000" + std::string(40, '0'));
    EXPECT_EQ(asciiOf(value), EMPTY_TEXT);
}

TEST_F(DataTest, ANewValueWritesAnEmptyManager) {
    std::unique_ptr<SkinLayerData> value(static_cast<SkinLayerData*>(SkinLayerData::creator()));
    EXPECT_EQ(value->typeId(), SkinLayerData::id);
    EXPECT_EQ(value->name(), "qvSkinLayerDataStorage");
    EXPECT_FALSE(value->getValue());
    EXPECT_EQ(binaryOf(*value), Bytes().u32(7).data + std::string(20, '\0'));
    EXPECT_EQ(asciiOf(*value), EMPTY_TEXT);
}

TEST_F(DataTest, ChunksAreTheNext1024BytesOfTheSegment) {
    struct Case {
        size_t bytes;
        std::vector<size_t> chunkTexts;
    };
    const Case cases[] = {{1, {4}}, {1023, {1364}}, {1024, {1368}}, {1025, {1368, 4}}, {3 * 1024 + 2, {1368, 1368, 1368, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string bytes(c.bytes, '\0');
        for (size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<char>(i * 7 + 3);
        std::stringstream in(bytes);
        std::ostringstream out;
        SkinLayerData::encodeInChunks(in, out, 1024);

        std::string expected = std::to_string(c.bytes) + " {";
        for (size_t i = 0, at = 0; i < c.chunkTexts.size(); i++, at += 1024) {
            const std::string chunk = bytes.substr(at, 1024);
            const std::string text = base64_encode(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
            EXPECT_EQ(text.size(), c.chunkTexts[i]);
            expected += "\n\"" + text + "\"" + (i + 1 < c.chunkTexts.size() ? "," : "}");
        }
        EXPECT_EQ(out.str(), expected);
    }
    std::stringstream in(std::string(1025, 'x'));
    std::ostringstream out;
    SkinLayerData::encodeInChunks(in, out, 1024);
    EXPECT_EQ(out.str().substr(out.str().size() - 7), "\"eA==\"}");
}

TEST_F(DataTest, ReadingTheTextFormKeepsItPending) {
    SkinLayerData value;
    MArgList list = chunkedArgs(7, 20, {"AAAAAAAAAAAAAAAAAAAAAAAAAAA="});
    unsigned index = 0;
    ASSERT_TRUE(value.readASCII(list, index));
    EXPECT_EQ(index, 3u);
    EXPECT_TRUE(value.isPending());
    EXPECT_EQ(value.getPendingVersion(), 7u);
    EXPECT_EQ(asciiOf(value), EMPTY_TEXT);
}

TEST_F(DataTest, SegmentsRoundTripThroughBothForms) {
    const std::string segment = oneLayerSegment(7, "arm");
    SkinLayerData fromBinary;
    ASSERT_TRUE(readBinary(fromBinary, Bytes().u32(7).data + segment));
    EXPECT_EQ(binaryOf(fromBinary), Bytes().u32(7).data + segment);

    // The text of the same value, read back as the host hands it over.
    std::string text = asciiOf(fromBinary);
    const std::string head = "7 " + std::to_string(segment.size()) + " {\n\"";
    ASSERT_EQ(text.substr(0, head.size()), head);
    ASSERT_EQ(text.substr(text.size() - 2), "\"}");
    const std::string chunk = text.substr(head.size(), text.size() - head.size() - 2);
    SkinLayerData fromText;
    MArgList list = chunkedArgs(7, static_cast<long long>(segment.size()), {chunk});
    unsigned index = 0;
    ASSERT_TRUE(fromText.readASCII(list, index));
    EXPECT_EQ(binaryOf(fromText), Bytes().u32(7).data + segment);
}

// The text form of a bound manager is encoded while the segment is written: it must be exactly the
// chunked text of the binary form, over every kind of record and across chunk boundaries.
TEST_F(DataTest, TheTextFormIsTheChunkedBinaryForm) {
    boost::shared_ptr<SkinLayerManager> manager(new SkinLayerManager());
    const unsigned verts = 301;
    manager->setMeshVertCount(verts);
    {
        Flattener::FlattenerSuspendScope hold(manager->flattener);
        SkinLayer* group = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        group->setName("group");
        group->setParent(manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
        for (unsigned l = 0; l < 3; l++) {
            SkinLayer* layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
            layer->setName(l == 1 ? "" : ("layer" + std::to_string(l)).c_str());
            layer->setParent(l == 2 ? manager->rootLayer : group, SkinLayer::LAYER_POSITION_LAST);
            InfluenceWeightsMap& map = layer->influenceWeights;
            for (unsigned logical : {3u, 0u, 9u}) map.addInfluenceMapping(verts, logical);
            for (unsigned v = 0; v < verts; v++) {
                *map.getLogicalInfluence(3, v) = 0.001 * v;
                *map.getLogicalInfluence(0, v) = l == 0 ? -0.5 : 0.25;  // unused in layer 0
            }
            if (l != 1) layer->maskWeights.resize(verts, 0.5);
            if (l == 2) layer->dqWeights.resize(verts, 0.75);
        }
        manager->influenceMirrorMap[1] = 2;
        manager->influenceMirrorMap[4] = 0;
        manager->setInfluenceLimitPerVert(3);
    }
    SkinLayerData value;
    value.setValue(manager);
    const std::string binary = binaryOf(value);
    ASSERT_GT(binary.size(), 3 * 1024u);
    std::stringstream segment(binary.substr(4));
    std::ostringstream chunked;
    SkinLayerData::encodeInChunks(segment, chunked, 1024);
    EXPECT_EQ(asciiOf(value), "7 " + chunked.str());
}

// A segment of well over a thousand chunks: its text is encoded and decoded on the pool, a batch of
// chunks at a time, and must still be exactly the chunked binary form, whether the output's buffer has
// room for it or not, and however the host cut the chunk list.
TEST_F(DataTest, LargeSegmentsTakeTheSameTextBothWays) {
    boost::shared_ptr<SkinLayerManager> manager(new SkinLayerManager());
    const unsigned verts = 6001;
    manager->setMeshVertCount(verts);
    {
        Flattener::FlattenerSuspendScope hold(manager->flattener);
        SkinLayer* layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
        layer->setParent(manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
        for (unsigned c = 0; c < 40; c++) layer->influenceWeights.addInfluenceMapping(verts, c);
        for (unsigned v = 0; v < verts; v++)
            for (unsigned c = 0; c < 40; c++) *layer->influenceWeights.getVertWeights(v, c) = 1.0 + v * 40 + c;
    }
    SkinLayerData value;
    value.setValue(manager);
    const std::string binary = binaryOf(value);
    const std::string segment = binary.substr(4);
    ASSERT_GT(segment.size(), 1500 * 1024u);

    std::vector<std::string> chunks;
    auto chunkedText = [&chunks](const std::string& bytes) {
        chunks.clear();
        std::string text = std::to_string(bytes.size()) + " {";
        for (size_t at = 0; at < bytes.size(); at += 1024) {
            const std::string chunk = bytes.substr(at, 1024);
            chunks.push_back(base64_encode(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size()));
            text += "\n\"" + chunks.back() + "\"" + (at + 1024 < bytes.size() ? "," : "}");
        }
        return text;
    };
    // Whole chunks only: the closing brace comes with the last chunk of a batch.
    std::stringstream wholeChunks(segment.substr(0, 1500 * 1024));
    std::ostringstream wholeText;
    SkinLayerData::encodeInChunks(wholeChunks, wholeText, 1024);
    EXPECT_TRUE(wholeText.str() == chunkedText(segment.substr(0, 1500 * 1024))) << "whole chunks";
    const std::string expected = "7 " + chunkedText(segment);
    EXPECT_TRUE(asciiOf(value) == expected) << "through a string stream";
    EXPECT_TRUE(asciiWithRoom(value) == expected) << "into a buffer with room";
    std::stringstream pendingSegment(segment);
    std::ostringstream chunked;
    SkinLayerData::encodeInChunks(pendingSegment, chunked, 1024);
    EXPECT_TRUE("7 " + chunked.str() == expected) << "bytes as they came";

    const std::string whole = base64_encode(reinterpret_cast<const unsigned char*>(segment.data()), segment.size());
    std::vector<std::string> shorter;  // 1023 bytes a chunk: the chunks start at other places
    for (size_t at = 0; at < whole.size(); at += 1364) shorter.push_back(whole.substr(at, 1364));
    std::vector<std::string> badChar = chunks;
    badChar[700][100] = '\n';
    std::vector<std::string> padded = chunks;  // padding inside a chunk: it decodes only up to there
    padded[700] = padded[700].substr(0, 1360) + "AA==AAAA";
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        bool good;
    };
    const Case cases[] = {
        {"as written", chunks, true},
        {"cut otherwise", shorter, true},
        {"a line break in a chunk", badChar, false},
        {"padding in the middle", padded, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin::testing::clearMessages();
        SkinLayerData back;
        MArgList list = chunkedArgs(7, static_cast<long long>(segment.size()), c.chunks);
        unsigned index = 0;
        const MStatus status = back.readASCII(list, index);
        ASSERT_EQ(static_cast<bool>(status), c.good);
        if (c.good) {
            EXPECT_TRUE(binaryOf(back) == binary);
        } else {
            EXPECT_EQ(status.statusCode(), MStatus::kInvalidParameter);
            EXPECT_FALSE(back.isPending());
        }
    }
}

// Large map records are encoded from the map's rows, a band of rows of every column at a time: the text
// must still be exactly the chunked binary form, for records that start anywhere in a chunk, maps with
// spare and unused columns, and records whose text goes out in several parts.
TEST_F(DataTest, LargeMapRecordsEncodeToTheChunkedBinaryForm) {
    struct Case {
        const char* what;
        unsigned verts;
        unsigned columns;
        std::vector<std::string> layers;  // names of different lengths move the next record in its chunk
    };
    const Case cases[] = {
        {"records starting at different chunk offsets", 3001, 50, {"a", "bbb", "cccccc"}},
        {"a record of more text than the encoder holds", 20011, 70, {"wide"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boost::shared_ptr<SkinLayerManager> manager(new SkinLayerManager());
        manager->setMeshVertCount(c.verts);
        {
            Flattener::FlattenerSuspendScope hold(manager->flattener);
            for (size_t l = 0; l < c.layers.size(); l++) {
                SkinLayer* layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
                layer->setName(c.layers[l].c_str());
                layer->setParent(manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
                if (l == 1) layer->maskWeights.resize(c.verts, 0.5);
                InfluenceWeightsMap& map = layer->influenceWeights;
                // One at a time, in scattered logical order: the map keeps spare columns.
                for (unsigned k = 0; k < c.columns; k++) map.addInfluenceMapping(c.verts, (7 * k + l) % 101);
                for (unsigned v = 0; v < c.verts; v++)
                    for (unsigned k = 0; k < c.columns; k++)
                        *map.getLogicalInfluence((7 * k + l) % 101, v) =
                            k == 5 ? 0.0 : 1.0 + v * 0.001 + k + l * 1000;  // column 5 unused
            }
        }
        SkinLayerData value;
        value.setValue(manager);
        const std::string binary = binaryOf(value);
        std::stringstream segment(binary.substr(4));
        std::ostringstream chunked;
        SkinLayerData::encodeInChunks(segment, chunked, 1024);
        const std::string expected = "7 " + chunked.str();
        EXPECT_TRUE(asciiOf(value) == expected) << "through a string stream";
        EXPECT_TRUE(asciiWithRoom(value) == expected) << "into a buffer with room";
    }
}

// Old data is written back in the current version, through a temporary manager, and stays pending.
TEST_F(DataTest, OldVersionsAreRewrittenAsTheCurrentOne) {
    for (unsigned version = 0; version <= 7; version++) {
        SCOPED_TRACE(version);
        const std::string old = oneLayerSegment(version, "leg");
        SkinLayerData value;
        if (version <= 3) {
            // Before counted chunks: one string with the whole segment.
            const std::string text = base64_encode(reinterpret_cast<const unsigned char*>(old.data()), old.size());
            MArgList list = args(std::to_string(version) + " " + quoted(text));
            unsigned index = 0;
            ASSERT_TRUE(value.readASCII(list, index));
            EXPECT_EQ(index, 2u);
        } else {
            ASSERT_TRUE(readBinary(value, Bytes().u32(version).data + old));
        }
        // What the old data means in the current form: absent fields at their defaults.
        Bytes now;
        now.u32(1).layer(7, "leg", true, 0.75, {}, version >= 7 ? std::vector<double>{0.5, 0.5} : std::vector<double>{}, 2,
                         {{4, {1.0, 0.25}}});
        now.u32(0).settings(7, version >= 2 ? std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}}
                                            : std::vector<std::pair<uint32_t, uint32_t>>{},
                            version >= 5 ? 3 : 0, version >= 6 ? 0.125 : 0.0);
        EXPECT_EQ(hexOf(binaryOf(value)), hexOf(Bytes().u32(7).data + now.data));
        EXPECT_EQ(hexOf(binaryOf(value)), hexOf(Bytes().u32(7).data + now.data)) << "the second save is the same";
        EXPECT_TRUE(value.isPending());
        EXPECT_EQ(value.getPendingVersion(), version);
    }
}

TEST_F(DataTest, NewerVersionsAreRefusedWithTheirMessage) {
    struct Case {
        const char* what;
        std::function<MStatus(SkinLayerData&)> read;
    };
    const std::string empty(20, '\0');
    const std::string emptyText = "AAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    const Case cases[] = {
        {"binary 8", [&](SkinLayerData& v) { return readBinary(v, Bytes().u32(8).data + empty); }},
        {"binary 0xFFFFFFFF", [&](SkinLayerData& v) { return readBinary(v, Bytes().u32(0xFFFFFFFFu).data + empty); }},
        {"text 8", [&](SkinLayerData& v) {
             MArgList l = chunkedArgs(8, 20, {emptyText});
             unsigned i = 0;
             return v.readASCII(l, i);
         }},
        {"text -1, counted chunks", [&](SkinLayerData& v) {
             MArgList l = chunkedArgs(-1, 20, {emptyText});
             unsigned i = 0;
             return v.readASCII(l, i);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin::testing::clearMessages();
        SkinLayerData value;
        EXPECT_EQ(c.read(value), MStatus::kFailure);
        EXPECT_EQ(errorsShown(), std::vector<std::string>{NEWER});
        EXPECT_FALSE(value.isPending());
        EXPECT_EQ(value.getPendingVersion(), 0u);
    }
}

// A damaged container (a length beyond the stream, text that does not decode to its count, arguments of
// the wrong kind): a failure status, nothing stored; an error raised while reading shows one line.
TEST_F(DataTest, DamagedDataIsRefusedAndTheValueKeepsItsState) {
    const std::string good = oneLayerSegment(7, "kept");
    const std::string goodText = base64_encode(reinterpret_cast<const unsigned char*>(good.data()), good.size());
    const long long goodCount = static_cast<long long>(good.size());
    auto text = [](MArgList list) {
        return [list](SkinLayerData& v) {
            unsigned i = 0;
            return v.readASCII(list, i);
        };
    };
    auto binary = [](std::string bytes, unsigned stated) {
        return [bytes, stated](SkinLayerData& v) {
            std::istringstream in(bytes);
            return v.readBinary(in, stated);
        };
    };
    std::string badChar = goodText;
    badChar[10] = '\n';
    struct Case {
        const char* what;
        std::function<MStatus(SkinLayerData&)> read;
        MStatus::MStatusCode status;
        const char* shown = nullptr;
    };
    const char* const DECODING = "// Error: qvSkinLayerDataStorage: Error decoding binary data //";
    const char* const READING = "// Error: qvSkinLayerDataStorage: error reading input file //";
    const Case cases[] = {
        {"binary of 2 bytes", binary(std::string("\x07\x00", 2), 2), MStatus::kFailure},
        {"binary of 3 bytes", binary(std::string("\x07\x00\x00", 3), 3), MStatus::kFailure},
        {"stream shorter than its length", binary(Bytes().u32(7).data + good, static_cast<unsigned>(good.size() + 40)),
         MStatus::kFailure},
        {"line break inside a chunk", text(chunkedArgs(7, goodCount, {badChar})), MStatus::kInvalidParameter, DECODING},
        {"stated count too large", text(chunkedArgs(7, goodCount + 1, {goodText})), MStatus::kInvalidParameter, DECODING},
        {"stated count negative", text(chunkedArgs(7, -goodCount, {goodText})), MStatus::kInvalidParameter, DECODING},
        {"chunk list not a list", text(args("7 " + std::to_string(goodCount) + " " + quoted(goodText))),
         MStatus::kInvalidParameter, READING},
        {"chunk list missing", text(args("7 " + std::to_string(goodCount))), MStatus::kInvalidParameter, READING},
        {"count not a number", text(args("7 many " + array({goodText}))),
         MStatus::kInvalidParameter, READING},
        {"old form without its string", text(args("3")), MStatus::kInvalidParameter},
        {"version not a number", text(args("seven 20 " + array({"AAAA"}))),
         MStatus::kInvalidParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin::testing::clearMessages();
        SkinLayerData value;
        ASSERT_TRUE(readBinary(value, Bytes().u32(5).data + oneLayerSegment(5, "before")));
        const std::string before = binaryOf(value);
        const MStatus status = c.read(value);
        EXPECT_FALSE(status);
        EXPECT_EQ(status.statusCode(), c.status) << status.errorString().asChar();
        EXPECT_EQ(errorsShown(), c.shown ? std::vector<std::string>{c.shown} : std::vector<std::string>{});
        EXPECT_EQ(value.getPendingVersion(), 5u);
        EXPECT_EQ(binaryOf(value), before) << "the value keeps its data";
    }
}

// A damaged segment in a whole container is taken: what can be read of it becomes the pending data, in
// the current version, with one error line; the value then loads and saves only that.
TEST_F(DataTest, DamagedSegmentsKeepWhatCanBeRead) {
    const std::string good = oneLayerSegment(7, "kept");
    // The layer "kept" complete, the settings lost: a manager's defaults.
    Bytes keptOnly;
    keptOnly.u32(1).layer(7, "kept", true, 0.75, {}, {0.5, 0.5}, 2, {{4, {1.0, 0.25}}}).u32(0).settings(7, {}, 0, 0.0);
    const std::string noLayers(20, '\0');
    Bytes hugeColumns;
    hugeColumns.u32(1).u32(0).u32(1).f64(1.0).u32(0).u32(0).u32(2).u32(0xFFFFFFFFu).u32(0);
    Bytes hugeChildren;
    hugeChildren.u32(0xFFFFFFFFu).u32(0).u32(0).f64(0.0);
    Bytes trailing;
    trailing.data = good + "junk";
    Bytes nanThreshold;
    nanThreshold.u32(1).layer(7, "kept", true, 0.75, {}, {0.5, 0.5}, 2, {{4, {1.0, 0.25}}}).u32(0);
    nanThreshold.settings(7, {{1, 2}}, 3, std::nan(""));
    const std::string v3 = oneLayerSegment(3, "old");
    Bytes v3Kept;
    v3Kept.u32(1).layer(7, "old", true, 0.75, {}, {}, 2, {{4, {1.0, 0.25}}}).u32(0).settings(7, {}, 0, 0.0);
    struct Case {
        const char* what;
        unsigned version;
        std::string segment;
        std::string repaired;
    } cases[] = {
        {"segment cut short", 7, good.substr(0, good.size() - 1), keptOnly.data},
        {"column count beyond the data", 7, hugeColumns.data, noLayers},
        {"child count beyond the data", 7, hugeChildren.data, noLayers},
        {"bytes after the last field", 7, trailing.data, keptOnly.data},
        {"a threshold that is not a number", 7, nanThreshold.data, keptOnly.data},
        {"old version cut short", 3, v3.substr(0, v3.size() - 2), v3Kept.data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool asText : {false, true}) {
            SCOPED_TRACE(asText ? "text form" : "binary form");
            standin::testing::clearMessages();
            SkinLayerData value;
            MStatus status;
            const std::string text =
                base64_encode(reinterpret_cast<const unsigned char*>(c.segment.data()), c.segment.size());
            if (asText && c.version > 3) {
                unsigned i = 0;
                status = value.readASCII(chunkedArgs(c.version, static_cast<long long>(c.segment.size()), {text}), i);
            } else if (asText) {
                unsigned i = 0;
                status = value.readASCII(args(std::to_string(c.version) + " " + quoted(text)), i);
            } else {
                status = readBinary(value, Bytes().u32(c.version).data + c.segment);
            }
            EXPECT_TRUE(status) << status.errorString().asChar();
            EXPECT_EQ(errorsShown(),
                      std::vector<std::string>{"// Error: Quillmarrow: layer data is damaged; only part of it was loaded //"});
            EXPECT_TRUE(value.isPending());
            EXPECT_EQ(value.getPendingVersion(), 7u);
            std::ostringstream segment;
            EXPECT_TRUE(value.writeBinaryDataSegment(segment));
            EXPECT_EQ(hexOf(segment.str()), hexOf(c.repaired));
            // Saved before a bind loaded it, the data goes out as it came: opened again it is the same
            // damage, not whole data that would mix over the skinCluster's saved weights.
            const std::string saved = binaryOf(value);
            EXPECT_EQ(hexOf(saved), hexOf(Bytes().u32(c.version).data + c.segment));
            EXPECT_EQ(errorsShown().size(), 1u) << "saving shows nothing more";
            const std::string savedText = asciiOf(value);
            for (bool againAsText : {false, true}) {
                SCOPED_TRACE(againAsText ? "saved as text" : "saved as binary");
                standin::testing::clearMessages();
                SkinLayerData again;
                if (againAsText) {
                    unsigned i = 0;
                    EXPECT_TRUE(again.readASCII(args(savedText), i));
                } else {
                    EXPECT_TRUE(readBinary(again, saved));
                }
                EXPECT_EQ(errorsShown().size(), 1u) << "the same damage";
                std::ostringstream repaired;
                EXPECT_TRUE(again.writeBinaryDataSegment(repaired));
                EXPECT_EQ(hexOf(repaired.str()), hexOf(c.repaired));
                EXPECT_EQ(hexOf(binaryOf(again)), hexOf(saved));
            }
        }
    }
}

// The old text form states no byte count: a character outside the alphabet ends the text wherever it
// lies, and the load keeps what came before it and says so, also when nothing came before it.
TEST_F(DataTest, OldTextFormBrokenAnywhereKeepsWhatCameBefore) {
    Bytes twoLayers;
    twoLayers.u32(2).layer(3, "first", true, 1.0, {}, {}, 2, {{0, {1.0, 1.0}}}).u32(0);
    const size_t firstEnd = twoLayers.data.size();
    twoLayers.layer(3, "second", true, 1.0, {}, {}, 2, {{1, {0.5, 0.5}}}).u32(0).settings(3, {}, 0, 0.0);
    const std::string text =
        base64_encode(reinterpret_cast<const unsigned char*>(twoLayers.data.data()), twoLayers.data.size());
    Bytes firstOnly;
    firstOnly.u32(1).layer(7, "first", true, 1.0, {}, {}, 2, {{0, {1.0, 1.0}}}).u32(0).settings(7, {}, 0, 0.0);
    // Both layers, rewritten in the current version (the settings of version 3 are the defaults).
    Bytes both;
    both.u32(2).layer(7, "first", true, 1.0, {}, {}, 2, {{0, {1.0, 1.0}}}).u32(0);
    both.layer(7, "second", true, 1.0, {}, {}, 2, {{1, {0.5, 0.5}}}).u32(0).settings(7, {}, 0, 0.0);
    // Broken just after the first layer's record: the text of whole 3-byte groups up to there.
    const size_t firstText = (firstEnd + 2) / 3 * 4;
    struct Case {
        const char* what;
        std::string text;
        bool damaged;
        std::string saved;
    } cases[] = {
        {"whole", text, false, both.data},
        {"broken at the first character", "#" + text.substr(1), true, std::string(20, '\0')},
        {"broken after the first layer", text.substr(0, firstText) + "#" + text.substr(firstText + 1), true,
         firstOnly.data},
        // The pair count loses its last byte: both layers, and settings not read.
        {"broken in the last character", text.substr(0, text.size() - 1) + "\n", true, both.data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin::testing::clearMessages();
        SkinLayerData value;
        unsigned i = 0;
        ASSERT_TRUE(value.readASCII(args("3 " + quoted(c.text)), i));
        const std::vector<std::string> damage =
            c.damaged ? std::vector<std::string>{"// Error: Quillmarrow: layer data is damaged; only part of it was loaded //"}
                      : std::vector<std::string>{};
        EXPECT_EQ(errorsShown(), damage);
        std::ostringstream segment;
        EXPECT_TRUE(value.writeBinaryDataSegment(segment));
        EXPECT_EQ(hexOf(segment.str()), hexOf(c.saved));
        // A save writes damaged data as it came (what the text held before the break); read again, it
        // holds what was read the first time.
        const std::string saved = binaryOf(value);
        EXPECT_EQ(errorsShown(), damage) << "saving shows nothing more";
        if (!c.damaged) {
            EXPECT_EQ(hexOf(saved), hexOf(Bytes().u32(7).data + c.saved));
            continue;
        }
        EXPECT_EQ(saved.substr(0, 4), Bytes().u32(3).data);
        SkinLayerData again;
        ASSERT_TRUE(readBinary(again, saved));
        std::ostringstream reread;
        EXPECT_TRUE(again.writeBinaryDataSegment(reread));
        EXPECT_EQ(hexOf(reread.str()), hexOf(c.saved));
    }
}

// The host's stream of a binary scene file need not seek: the value takes its bytes reading forward.
TEST_F(DataTest, ABinaryValueReadsFromAStreamThatCannotSeek) {
    const std::string form = Bytes().u32(7).data + oneLayerSegment(7, "forward");
    for (bool tellsPosition : {true, false}) {
        SCOPED_TRACE(tellsPosition ? "tells its position" : "tells nothing");
        ForwardOnlySource source(form + "next value", tellsPosition);
        std::istream in(&source);
        SkinLayerData value;
        ASSERT_TRUE(value.readBinary(in, static_cast<unsigned>(form.size())));
        EXPECT_TRUE(value.isPending());
        EXPECT_EQ(binaryOf(value), form);
        std::string rest(10, '\0');
        in.read(&rest[0], 10);
        EXPECT_EQ(rest, "next value") << "no byte past the value was taken";
    }
    ForwardOnlySource shortSource(form.substr(0, form.size() - 1), true);
    std::istream in(&shortSource);
    SkinLayerData value;
    EXPECT_FALSE(value.readBinary(in, static_cast<unsigned>(form.size())));
    EXPECT_FALSE(value.isPending());
}

TEST_F(DataTest, ALengthOfZeroChangesNothing) {
    SkinLayerData value;
    std::istringstream in("ignored");
    EXPECT_TRUE(value.readBinary(in, 0));
    EXPECT_FALSE(value.isPending());
    EXPECT_EQ(in.tellg(), 0);
}

TEST_F(DataTest, APendingValueIsNotParsedIntoAnUnboundManager) {
    SkinLayerData value;
    ASSERT_TRUE(readBinary(value, Bytes().u32(7).data + oneLayerSegment(7, "a")));
    boost::shared_ptr<SkinLayerManager> unbound(new SkinLayerManager());
    value.setValue(unbound);
    EXPECT_EQ(value.getValue(), unbound);
    EXPECT_TRUE(unbound->rootLayer->children.empty());
    EXPECT_TRUE(value.isPending());
    EXPECT_EQ(binaryOf(value), Bytes().u32(7).data + oneLayerSegment(7, "a")) << "the pending bytes are written";
}

TEST_F(DataTest, CopiesShareTheManagerAndTakePendingBytes) {
    SkinLayerData source;
    ASSERT_TRUE(readBinary(source, Bytes().u32(3).data + oneLayerSegment(3, "c")));
    SkinLayerData copy;
    copy.copy(source);
    EXPECT_TRUE(copy.isPending());
    EXPECT_EQ(copy.getPendingVersion(), 3u);
    EXPECT_EQ(binaryOf(copy), binaryOf(source));

    SkinLayerData bound;
    boost::shared_ptr<SkinLayerManager> manager(new SkinLayerManager());
    bound.setValue(manager);
    SkinLayerData second;
    second.copy(bound);
    EXPECT_EQ(second.getValue(), manager);
    EXPECT_FALSE(second.isPending());
}

}  // namespace
