// The records of stored layer data (weight lists, weights maps, mirror pairs), the bounded reader, and
// the structure check that refuses damaged segments before anything is kept.
#include "layers/InfluenceWeightsMap.h"
#include "layers/SkinLayerStorage.h"
#include "layers/SkinLayerWeightList.h"

#include "storageSupport.h"

#include <gtest/gtest.h>

#include <maya/MThreadPool.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the given save function into a fresh string stream, so a test can compare the exact bytes
// of a map record with the format's own encoding.
std::string written(void (*save)(BinaryStreamWriter&, const InfluenceWeightsMap&), const InfluenceWeightsMap& map) {
    std::ostringstream out;
    BinaryStreamWriter writer(out);
    save(writer, map);
    return out.str();
}

// Gives the exact bytes of a weight list record, the same way that written gives them for a map.
std::string listBytes(const SkinLayerWeightList& list) {
    std::ostringstream out;
    BinaryStreamWriter writer(out);
    saveWeightsList(writer, list);
    return out.str();
}

// A map of `rows` rows over the given logical influences, cell (v, c) = values[v][c].
void fill(InfluenceWeightsMap& map, const std::vector<unsigned>& logicals, const std::vector<std::vector<double>>& values,
          unsigned spare = 0) {
    // Sizes the map to one row per entry of values and to the logical influences plus the spare
    // columns. Mappings are added in the order given, so column c holds logicals[c] and spare
    // columns stay unmapped. For example, fill(map, {7, 2, 4}, two rows, 1) makes a 2 by 4 map
    // whose last column has no logical influence.
    map.resize(static_cast<unsigned>(values.size()), static_cast<unsigned>(logicals.size()) + spare, false);
    for (unsigned l : logicals) map.addInfluenceMapping(l);
    for (unsigned v = 0; v < values.size(); v++)
        for (unsigned c = 0; c < logicals.size(); c++) *map.getVertWeights(v, c) = values[v][c];
}

// A list that was never sized writes only its four-byte size of zero, with no values after it.
TEST(WeightListRecord, AbsentListIsASizeOfZero) {
    SkinLayerWeightList list;
    EXPECT_EQ(hexOf(listBytes(list)), "00000000");
}

TEST(WeightListRecord, ValuesComeBackBitForBit) {
    // Negative zero and the subnormal 1e-310 are here because == would treat -0.0 as 0.0. Only
    // sameBits shows whether a value was normalized on the way out or back.
    const std::vector<double> values = {0.25, -1.5, 3.0, -0.0, 1e-310};
    SkinLayerWeightList list;
    list.resize(static_cast<unsigned>(values.size()), 0.0);
    for (unsigned i = 0; i < values.size(); i++) list.setWeight(i, values[i]);
    const std::string bytes = listBytes(list);
    EXPECT_EQ(bytes, Bytes().list(values).data);

    std::istringstream in(bytes);
    // The second argument is the data version, which getVersion reports back. Every record test
    // here reads as version 7.
    BinaryStreamReader reader(in, 7);
    SkinLayerWeightList back;
    ASSERT_TRUE(loadWeightsList(reader, back));
    ASSERT_EQ(back.getSize(), values.size());
    for (unsigned i = 0; i < values.size(); i++) EXPECT_TRUE(sameBits(back.getWeight(i), values[i])) << "value " << i;
    // A byte count of zero left shows that the loader took exactly the record and nothing past it.
    EXPECT_EQ(reader.bytesLeft(), 0u);
}

// A value that is not finite is damage: it becomes 0, reading goes on, and the reader says so.
TEST(WeightListRecord, ValuesThatAreNotFiniteBecomeZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Both record kinds carry a non-finite value in positions 1 and 2. Each expects those
    // positions to be zero while the finite neighbours survive.
    struct Case {
        const char* what;
        std::string bytes;
        bool map;
    } cases[] = {
        {"list", Bytes().list({0.5, nan, -inf, 0.25}).data, false},
        {"map", Bytes().map(4, {{3, {0.5, inf, nan, 0.25}}}).data, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.bytes);
        BinaryStreamReader reader(in, 7);
        std::vector<double> back;
        if (c.map) {
            InfluenceWeightsMap map;
            ASSERT_TRUE(loadWeightsMap(reader, map));
            // The map is read by logical influence 3, the key its only block was stored under, not
            // by physical column.
            for (unsigned v = 0; v < 4; v++) back.push_back(*map.getLogicalInfluence(3, v));
        } else {
            SkinLayerWeightList list;
            ASSERT_TRUE(loadWeightsList(reader, list));
            for (unsigned v = 0; v < 4; v++) back.push_back(list.getWeight(v));
        }
        EXPECT_EQ(back, (std::vector<double>{0.5, 0.0, 0.0, 0.25}));
        EXPECT_TRUE(reader.sawNonFinite());
        EXPECT_TRUE(reader.good());
    }
    // 1e308 is close to the largest double but finite, so it must not set the flag that NaN and
    // infinity set.
    std::istringstream in(Bytes().list({0.5, 1e308}).data);
    BinaryStreamReader reader(in, 7);
    SkinLayerWeightList list;
    ASSERT_TRUE(loadWeightsList(reader, list));
    EXPECT_FALSE(reader.sawNonFinite()) << "large values are numbers";
}

TEST(WeightListRecord, SizeZeroLeavesAnAbsentListAbsent) {
    // A size of zero loads as success but does not initialize the list. This matches what an
    // unsized list writes.
    std::istringstream in(Bytes().u32(0).data);
    BinaryStreamReader reader(in, 7);
    SkinLayerWeightList list;
    ASSERT_TRUE(loadWeightsList(reader, list));
    EXPECT_FALSE(list.isInitialized());
}

TEST(WeightsMapRecord, UnusedColumnsAreLeftOutAndBlocksFollowPhysicalOrder) {
    // Logical 7 in column 0, 2 in column 1 (all zero or negative: unused), 4 in column 2; one spare.
    InfluenceWeightsMap map;
    // Column 1 (logical 2) holds only 0.0 and -0.25, so it counts as unused. Column 2 (logical 4)
    // keeps its block, zero included, because one of its values is positive. The spare column is
    // never written.
    fill(map, {7, 2, 4}, {{0.5, 0.0, 0.5}, {1.0, -0.25, 0.0}}, 1);
    const std::string expected = Bytes().map(2, {{7, {0.5, 1.0}}, {4, {0.5, 0.0}}}).data;
    EXPECT_EQ(hexOf(written(saveWeightsMap, map)), hexOf(expected));

    // Read back, the remaining influences take physical columns in block order.
    std::istringstream in(expected);
    BinaryStreamReader reader(in, 7);
    InfluenceWeightsMap back;
    ASSERT_TRUE(loadWeightsMap(reader, back));
    // Only the stored blocks come back, in block order. So 7 takes column 0 and 4 takes column 1,
    // and the dropped influence and the spare column are gone.
    EXPECT_EQ(back.physicalToLogical, (std::vector<unsigned>{7, 4}));
    EXPECT_FALSE(back.hasLogicalInfluence(2));
    EXPECT_EQ(back.getNumVerts(), 2u);
    EXPECT_EQ(*back.getLogicalInfluence(7, 1), 1.0);
    EXPECT_EQ(*back.getLogicalInfluence(4, 0), 0.5);
}

TEST(WeightsMapRecord, ManyColumnsAndOddVertexCountsRoundTrip) {
    // More columns than one gathering group, with used and unused ones interleaved.
    const unsigned verts = 37;
    const unsigned columns = 21;
    std::vector<unsigned> logicals;
    // The logical numbers fall from 100 to 40. A record in ascending logical order would therefore
    // differ from one in physical column order.
    for (unsigned c = 0; c < columns; c++) logicals.push_back(100 - 3 * c);
    std::vector<std::vector<double>> values(verts, std::vector<double>(columns, 0.0));
    for (unsigned v = 0; v < verts; v++)
        for (unsigned c = 0; c < columns; c++)
            if (c % 4 != 1) values[v][c] = std::ldexp(static_cast<double>(v * columns + c + 1), -11);
    InfluenceWeightsMap map;
    fill(map, logicals, values, 3);

    // Builds the expected blocks by the same rule the saver keeps: used columns only, in physical
    // order, each holding one value per row.
    std::vector<Bytes::Column> blocks;
    for (unsigned c = 0; c < columns; c++) {
        if (c % 4 == 1) continue;
        Bytes::Column block{logicals[c], {}};
        for (unsigned v = 0; v < verts; v++) block.values.push_back(values[v][c]);
        blocks.push_back(block);
    }
    const std::string expected = Bytes().map(verts, blocks).data;
    ASSERT_EQ(written(saveWeightsMap, map), expected);

    std::istringstream in(expected);
    BinaryStreamReader reader(in, 7);
    InfluenceWeightsMap back;
    ASSERT_TRUE(loadWeightsMap(reader, back));
    for (unsigned c = 0; c < columns; c++) {
        if (c % 4 == 1) {
            EXPECT_FALSE(back.hasLogicalInfluence(logicals[c]));
            continue;
        }
        for (unsigned v = 0; v < verts; v++)
            ASSERT_TRUE(sameBits(*back.getLogicalInfluence(logicals[c], v), values[v][c]))
                << "vertex " << v << ", influence " << logicals[c];
    }
}

TEST(WeightsMapRecord, EmptyMapsAndMapsWithoutUsedColumns) {
    InfluenceWeightsMap empty;
    // A map with no rows and no columns is two zero counts. A map whose only nonzero value is
    // negative keeps its row count of 3 but stores zero blocks.
    EXPECT_EQ(hexOf(written(saveWeightsMap, empty)), "0000000000000000");
    InfluenceWeightsMap zeros;
    fill(zeros, {0, 1}, {{0.0, 0.0}, {0.0, -1.0}, {0.0, 0.0}});
    EXPECT_EQ(written(saveWeightsMap, zeros), Bytes().u32(3).u32(0).data);
}

TEST(WeightsMapRecord, NoVerticesOrNoColumnsLeaveTheMapAsItWas) {
    // The cases are no rows and no blocks, rows but no blocks, and no rows with three blocks
    // claimed. The loader stops after the two counts and returns success, and the map loaded
    // before it keeps its 2 by 1 contents.
    for (const Bytes& record : {Bytes().u32(0).u32(0), Bytes().u32(5).u32(0), Bytes().u32(0).u32(3)}) {
        InfluenceWeightsMap map;
        fill(map, {3}, {{0.5}, {0.25}});
        std::istringstream in(record.data);
        BinaryStreamReader reader(in, 7);
        ASSERT_TRUE(loadWeightsMap(reader, map));
        EXPECT_EQ(map.getNumVerts(), 2u);
        EXPECT_EQ(*map.getLogicalInfluence(3, 1), 0.25);
        EXPECT_EQ(reader.bytesLeft(), 0u) << "nothing more is read for such a map";
    }
}

TEST(WeightsMapRecord, ARepeatedInfluenceKeepsItsLastBlock) {
    // Two blocks for influence 5 give a single column holding the values of the second block.
    std::istringstream in(Bytes().map(2, {{5, {0.1, 0.2}}, {5, {0.3, 0.4}}}).data);
    BinaryStreamReader reader(in, 7);
    InfluenceWeightsMap map;
    ASSERT_TRUE(loadWeightsMap(reader, map));
    EXPECT_EQ(map.physicalToLogical, std::vector<unsigned>{5});
    EXPECT_EQ(*map.getLogicalInfluence(5, 0), 0.3);
    EXPECT_EQ(*map.getLogicalInfluence(5, 1), 0.4);
}

// An output stream whose buffer has room for everything written: the writer may fill it in place.
class RoomySink : public std::streambuf {
public:
    // The put area covers the whole vector. A writer that fits in it can store bytes directly,
    // without overflow being called.
    explicit RoomySink(size_t capacity) : bytes(capacity) { setp(bytes.data(), bytes.data() + bytes.size()); }
    // Returns only what was written, from the start of the buffer up to the put pointer.
    std::string str() const { return std::string(pbase(), pptr()); }

private:
    std::vector<char> bytes;
};

// An output stream without a buffer: every write is a call.
class CallSink : public std::streambuf {
public:
    // No put area is ever set, so each character reaches this string through xsputn or overflow.
    std::string bytes;

protected:
    // Reports all n characters as taken, so the stream never sees a short write.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        bytes.append(s, static_cast<size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override {
        // An eof argument is only a flush request and appends nothing. not_eof then returns
        // success.
        if (c != traits_type::eof()) bytes.push_back(static_cast<char>(c));
        return traits_type::not_eof(c);
    }
};

// Records taken from memory and through a stream that hands out a few bytes at a time, and written into
// a buffer with room and through calls, agree with the format's own encoding bit for bit. The shapes
// take every path: small and large maps (the large ones on the pool, with stores past the cache), odd
// row and column counts, unused columns between used ones, and a repeated influence.
TEST(WeightsMapRecord, EveryReadAndWritePathGivesTheSameRecord) {
    // The pool must be ready before the large cases save and load. It is released after all the
    // cases.
    ASSERT_TRUE(MThreadPool::init());
    struct Case {
        const char* what;
        unsigned verts;
        unsigned columns;
        bool repeat;  // the last block repeats the first block's influence
    };
    // Each case gives rows, columns and whether to append a repeated block. The rows and columns
    // are picked to land on different write and read paths.
    const Case cases[] = {
        {"small", 9, 5, false},
        {"small, repeated influence", 11, 4, true},
        {"row blocks and a tail, odd columns", 1001, 7, false},
        {"past the cache", 5001, 30, false},
        {"large, even columns", 20001, 60, false},
        {"large, odd columns", 40003, 27, false},
        {"large, repeated influence", 30001, 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Column 1 is all zero (left out); values carry their row and column in their bits.
        std::vector<unsigned> logicals;
        // The logicals are 2, 5, 8 and so on, so (logical - 2) / 3 recovers the original column
        // when the map is checked later.
        for (unsigned j = 0; j < c.columns; j++) logicals.push_back(3 * j + 2);
        InfluenceWeightsMap map;
        map.resize(c.verts, c.columns, false);
        for (unsigned l : logicals) map.addInfluenceMapping(l);
        std::vector<Bytes::Column> blocks;
        for (unsigned j = 0; j < c.columns; j++) {
            if (j == 1) continue;
            Bytes::Column block{logicals[j], {}};
            for (unsigned v = 0; v < c.verts; v++) {
                // The value is unique per cell and exact in binary. For example, v = 1000 and j =
                // 6 with 7 columns gives 7007 · 2^-30.
                const double value = std::ldexp(static_cast<double>(v) * c.columns + j + 1, -30);
                *map.getVertWeights(v, j) = value;
                block.values.push_back(value);
            }
            blocks.push_back(block);
        }
        const std::string expected = Bytes().map(c.verts, blocks).data;

        // The capacity is sixteen bytes more than the record, so the whole record fits in the put
        // area.
        RoomySink roomy(expected.size() + 16);
        std::ostream inPlace(&roomy);
        BinaryStreamWriter toRoomy(inPlace);
        saveWeightsMap(toRoomy, map);
        // Comparing with == keeps a failure from printing both records, which reach megabytes in
        // the large cases.
        ASSERT_TRUE(roomy.str() == expected) << "written in place";
        CallSink calls;
        std::ostream through(&calls);
        BinaryStreamWriter toCalls(through);
        saveWeightsMap(toCalls, map);
        ASSERT_TRUE(calls.bytes == expected) << "written through calls";

        std::string record = expected;
        if (c.repeat) {
            // The first stored block's influence again, with other values: the later block wins.
            Bytes::Column again{logicals[0], std::vector<double>(c.verts, -2.5)};
            std::vector<Bytes::Column> repeated = blocks;
            repeated.push_back(again);
            record = Bytes().map(c.verts, repeated).data;
        }
        for (bool fromMemory : {true, false}) {
            SCOPED_TRACE(fromMemory ? "from memory" : "a few bytes at a time");
            std::istringstream memory(record);
            ForwardOnlySource trickle(record, true);
            std::istream forward(&trickle);
            std::istream& in = fromMemory ? static_cast<std::istream&>(memory) : forward;
            // The reader is given the record's length as its bound, for both the memory stream and
            // the stream that hands out a few bytes at a time.
            BinaryStreamReader reader(in, 7, record.size());
            InfluenceWeightsMap back;
            ASSERT_TRUE(loadWeightsMap(reader, back));
            EXPECT_EQ(reader.bytesLeft(), 0u);
            // The stream must stand exactly at the end of the record. A loader that read ahead or
            // stopped short would fail here.
            EXPECT_EQ(static_cast<size_t>(in.tellg()), record.size()) << "the stream is past the record";
            ASSERT_EQ(back.getNumVerts(), c.verts);
            ASSERT_EQ(back.physicalToLogical.size(), blocks.size());
            // The loop runs over every physical column the loaded map has. Columns past the mapped
            // ones must read 0.0.
            for (unsigned p = 0; p < back.getNumInfluences(); p++) {
                const bool mapped = p < back.physicalToLogical.size();
                for (unsigned v = 0; v < c.verts; v++) {
                    double value = 0.0;
                    if (mapped) {
                        const unsigned logical = back.physicalToLogical[p];
                        // In the repeat cases j = 0 is the influence whose later block of -2.5
                        // values wins. Every other column keeps its encoded value.
                        const unsigned j = (logical - 2) / 3;
                        value = c.repeat && j == 0
                                    ? -2.5
                                    : std::ldexp(static_cast<double>(v) * c.columns + j + 1, -30);
                    }
                    ASSERT_TRUE(sameBits(*back.getVertWeights(v, p), value))
                        << "row " << v << ", column " << p;
                }
            }
        }
    }
    MThreadPool::release();
}

TEST(MirrorPairRecord, AscendingKeysAndLastValueOfARepeatedKey) {
    // The std::map is written as a count and then its pairs in ascending key order, whatever order
    // the initializer used.
    std::map<unsigned, unsigned> pairs = {{9, 1}, {2, 8}, {5, 5}};
    std::ostringstream out;
    BinaryStreamWriter writer(out);
    saveManualOverrides(writer, pairs);
    EXPECT_EQ(out.str(), Bytes().u32(3).u32(2).u32(8).u32(5).u32(5).u32(9).u32(1).data);

    // The record holds three pairs, and key 4 appears twice with values 1 and 2. Loading keeps
    // value 2 and also replaces the earlier {77, 77} content, giving {0, 6} and {4, 2}.
    std::istringstream in(Bytes().u32(3).u32(4).u32(1).u32(4).u32(2).u32(0).u32(6).data);
    BinaryStreamReader reader(in, 7);
    std::map<unsigned, unsigned> back = {{77, 77}};
    ASSERT_TRUE(loadManualOverrides(reader, back));
    EXPECT_EQ(back, (std::map<unsigned, unsigned>{{0, 6}, {4, 2}}));
}

TEST(MirrorPairRecord, ShortDataLeavesThePairsAsTheyWere) {
    // The record promises two pairs but holds one pair and half of another. Loading fails and
    // leaves the target's old content in place.
    std::istringstream in(Bytes().u32(2).u32(4).u32(1).u32(4).data);
    BinaryStreamReader reader(in, 7);
    std::map<unsigned, unsigned> pairs = {{77, 78}};
    EXPECT_FALSE(loadManualOverrides(reader, pairs));
    EXPECT_EQ(pairs, (std::map<unsigned, unsigned>{{77, 78}}));
}

// Counts that promise more than the data holds fail before anything is allocated or looped over.
TEST(BoundedReader, CountsThatDoNotFitTheBytesFailUpFront) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool map;
    };
    // Each case either claims more values than its bytes could hold or is cut inside a field. "one
    // value short" keeps the counts, the influence and two of the three doubles, and "size cut"
    // holds only two bytes of the four-byte size.
    const Case cases[] = {
        {"map: 0xFFFFFFFF columns", Bytes().u32(4).u32(0xFFFFFFFFu).u32(0), true},
        {"map: 0xFFFFFFFF rows", Bytes().u32(0xFFFFFFFFu).u32(2).f64(1.0), true},
        {"map: both huge (product beyond 64 bits)", Bytes().u32(0xFFFFFFFFu).u32(0xFFFFFFFFu), true},
        {"map: one value short", Bytes().map(3, {{0, {1.0, 1.0, 1.0}}}).data.substr(0, 8 + 4 + 16), true},
        {"map: counts cut", Bytes().u32(3), true},
        {"list: 0xFFFFFFFF values", Bytes().u32(0xFFFFFFFFu).f64(1.0), false},
        {"list: size cut", Bytes().text(std::string("\x02\x00", 2)), false},
        {"list: one value short", Bytes().u32(2).f64(0.5), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.bytes.data);
        BinaryStreamReader reader(in, 7);
        if (c.map) {
            InfluenceWeightsMap map;
            EXPECT_FALSE(loadWeightsMap(reader, map));
            // Even after a failure, the cells the map was given must fit in the bytes that were
            // there. So no size came from the bad count.
            EXPECT_LE(InfluenceWeightsMap::cellCount(map.getNumVerts(), map.getNumInfluences()) * 8, c.bytes.data.size());
        } else {
            SkinLayerWeightList list;
            EXPECT_FALSE(loadWeightsList(reader, list));
            EXPECT_LE(list.getSize() * 8ull, c.bytes.data.size());
        }
        // A failed load leaves the reader not good, which callers can test after a record.
        EXPECT_FALSE(reader.good());
    }
}

TEST(BoundedReader, ReadsOnlyFromTheCurrentPositionToTheEnd) {
    std::istringstream in(Bytes().u32(1).u32(2).f64(0.5).data);
    uint32_t skipped = 0;
    // The first word is read with a plain stream read before the reader is built.
    ASSERT_TRUE(read<unsigned int>(in, skipped));
    BinaryStreamReader reader(in, 3);
    EXPECT_EQ(reader.getVersion(), 3u);
    // The reader counts only the bytes from the stream's current position to its end: one
    // four-byte word and one double, so 12.
    EXPECT_EQ(reader.bytesLeft(), 12u);
    EXPECT_EQ(reader.readValue<unsigned int>(), 2u);
    EXPECT_EQ(reader.readValue<double>(), 0.5);
    EXPECT_TRUE(reader.good());
    // Reading past the end yields a zero value and turns the reader not good. It does not throw.
    EXPECT_EQ(reader.readValue<char>(), 0) << "past the end: no value";
    EXPECT_FALSE(reader.good());
}

TEST(PlainStreamWord, FourRawBytes) {
    std::ostringstream out;
    // The word is written as four raw bytes, lowest byte first, with nothing around them.
    writeValue<unsigned int>(out, 7u);
    EXPECT_EQ(hexOf(out.str()), "07000000");
    // With only three of the four bytes present, the read fails and the target keeps its old
    // value.
    std::istringstream in(out.str().substr(0, 3));
    unsigned value = 42;
    EXPECT_FALSE(read<unsigned int>(in, value));
    EXPECT_EQ(value, 42u);
}

// A version-7 segment of two layers below the root; the second has a child.
Bytes twoLayerSegment() {
    Bytes s;
    // Starts with a root child count of 2. Each layer record is followed by its own child count,
    // so a child comes straight after its parent, and the settings close the segment.
    s.u32(2);
    s.layer(7, "a", true, 1.0, {}, {}, 2, {{0, {1.0, 1.0}}}).u32(0);
    s.layer(7, "group", false, 0.5, {1.0, 0.0}, {0.5, 0.5}, 0, {}).u32(1);
    s.layer(7, "", true, 1.0, {}, {}, 2, {{1, {0.5, 0.5}}, {2, {0.5, 0.5}}}).u32(0);
    return s.settings(7, {{1, 2}}, 4, 0.01);
}

TEST(SegmentCheck, WholeSegmentsOfEveryVersionPass) {
    // Twenty zero bytes at version 7 pass as a whole segment with no layers.
    EXPECT_TRUE(isCompleteSegment(std::string(20, '\0').data(), 20, 7)) << "a manager without layers";
    for (unsigned version = 0; version <= 7; version++) {
        SCOPED_TRACE(version);
        Bytes s;
        // The same one-layer segment is built in each version's own encoding, from 0 through 7.
        s.u32(1).layer(version, "x", true, 1.0, {0.5}, {0.25}, 1, {{3, {1.0}}}).u32(0).settings(version, {{0, 1}}, 2, 0.5);
        EXPECT_TRUE(isCompleteSegment(s.data.data(), s.data.size(), version));
        // Bytes after the last field do not make it damaged.
        s.u32(99);
        EXPECT_TRUE(isCompleteSegment(s.data.data(), s.data.size(), version));
    }
    const std::string two = twoLayerSegment().data;
    EXPECT_TRUE(isCompleteSegment(two.data(), two.size(), 7));
}

TEST(SegmentCheck, EveryCutOfASegmentFails) {
    const std::string bytes = twoLayerSegment().data;
    // Every strict prefix must fail, including the empty one, so no trailing field can be left out
    // unnoticed.
    for (size_t cut = 0; cut < bytes.size(); cut++)
        EXPECT_FALSE(isCompleteSegment(bytes.data(), cut, 7)) << "cut at " << cut;
}

TEST(SegmentCheck, AbsurdCountsAndDeepNestingFail) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes deep;
    // Each step adds a child count of 1 and then a layer. This nests LAYER_DATA_MAX_DEPTH + 1
    // layers before the closing child count of 0.
    for (unsigned d = 0; d <= LAYER_DATA_MAX_DEPTH; d++) deep.u32(1).layer(7, "", true, 1.0, {}, {}, 0, {});
    deep.u32(0);
    // Each case claims a count that the bytes after it cannot hold, or nests too deep. The check
    // has to refuse these from the counts and the depth without walking the claimed items.
    const Case cases[] = {
        {"child count beyond the bytes", Bytes().u32(0xFFFFFFFFu).u32(0).u32(0).u32(0)},
        {"name longer than the data", Bytes().u32(1).u32(0xFFFFFFF0u).text("ab")},
        {"mask longer than the data", Bytes().u32(1).u32(0).u32(1).f64(1).u32(0x20000000u)},
        {"map blocks beyond the data", Bytes().u32(1).u32(0).u32(1).f64(1).u32(0).u32(0).u32(0x10000).u32(0x10000)},
        {"mirror pairs beyond the data", Bytes().u32(0).u32(0x40000000u).u32(0).f64(0)},
        {"nesting one level past the limit", deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(isCompleteSegment(c.bytes.data.data(), c.bytes.data.size(), 7));
    }
}

TEST(SegmentCheck, NestingUpToTheLimitPasses) {
    Bytes deep;
    // Exactly LAYER_DATA_MAX_DEPTH nested layers, closed and followed by settings, are still
    // accepted.
    for (unsigned d = 0; d < LAYER_DATA_MAX_DEPTH; d++) deep.u32(1).layer(7, "", true, 1.0, {}, {}, 0, {});
    deep.u32(0).settings(7, {}, 0, 0.0);
    EXPECT_TRUE(isCompleteSegment(deep.data.data(), deep.data.size(), 7));
}

}  // namespace
