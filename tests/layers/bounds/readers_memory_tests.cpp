// Crafted input into every reader of outside data in the layer model: whatever its counts claim, the
// memory a reader asks for stays within a small multiple of the input's own size.
#define QV_DEFINE_COUNTING_ALLOCATOR
#include "allocationLimit.h"

#include "layers/SkinLayerData.h"
#include "layers/SkinLayerManager.h"
#include "layers/base64.h"
#include "layers/errors.h"
#include "layers/utils.h"

#include "../storage/storageSupport.h"

#include "commands/commands.h"

#include <maya/MArgList.h>
#include <maya/MThreadPool.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

using allocation::AllocationLimit;
using standin::detail::Arg;

const uint32_t HUGE_COUNT = 0xFFFFFFFFu;
// What any reader may take besides its share per input byte: buffers of streams, a manager's layers.
const size_t OVERHEAD = 256 * 1024;

class ReaderMemory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MThreadPool::init());
        standin::testing::clearMessages();
    }
    void TearDown() override { MThreadPool::release(); }
};

// The scene path (readBinary checks the segment and keeps what can be read of a damaged one) and the load
// straight into a manager.
void readBothWays(const std::string& segment, size_t limit, bool expectAccepted) {
    std::unique_ptr<SkinLayerData> value(new SkinLayerData());
    SkinLayerManager manager;
    const std::string stored = Bytes().u32(7).data + segment;
    std::istringstream in(stored);
    std::istringstream direct(segment);
    AllocationLimit scope(limit);
    EXPECT_EQ(static_cast<bool>(value->readBinary(in, static_cast<unsigned>(stored.size()))), expectAccepted);
    SkinLayerData::loadManager(manager, direct, 7);
    EXPECT_EQ(scope.refused(), 0u) << "peak " << scope.peak() << " for " << segment.size() << " bytes";
}

TEST_F(ReaderMemory, LayerDataCountsBeyondItsBytesTakeNoMemory) {
    const std::vector<double> two = {0.5, 0.5};
    struct Case {
        const char* what;
        Bytes segment;
    } cases[] = {
        {"children of the root", Bytes().u32(HUGE_COUNT)},
        {"name length", Bytes().u32(1).u32(HUGE_COUNT).text("abc")},
        {"mask size", Bytes().u32(1).u32(0).u32(1).f64(1.0).u32(HUGE_COUNT).f64(0.5)},
        {"blend weights size", Bytes().u32(1).u32(0).u32(1).f64(1.0).list(two).u32(HUGE_COUNT)},
        {"map vertices", Bytes().u32(1).u32(0).u32(1).f64(1.0).u32(0).u32(0).u32(HUGE_COUNT).u32(1).u32(0).f64(1)},
        {"map columns", Bytes().u32(1).u32(0).u32(1).f64(1.0).u32(0).u32(0).u32(1).u32(HUGE_COUNT).u32(0).f64(1)},
        {"map of both", Bytes().u32(1).u32(0).u32(1).f64(1.0).u32(0).u32(0).u32(HUGE_COUNT).u32(HUGE_COUNT)},
        {"children of a layer", Bytes().u32(1).layer(7, "a", true, 1, {}, {}, 0, {}).u32(HUGE_COUNT)},
        {"mirror pairs", Bytes().u32(0).u32(HUGE_COUNT).u32(1).u32(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        readBothWays(c.segment.data, OVERHEAD, true);
    }

    // A stated length far past the stream's bytes.
    SkinLayerData value;
    const std::string stored = Bytes().u32(7).u32(0).data;
    AllocationLimit scope(OVERHEAD);
    std::istringstream in(stored);
    EXPECT_FALSE(value.readBinary(in, HUGE_COUNT));
    EXPECT_EQ(scope.refused(), 0u);
}

// Maps of one layer data with different vertex counts: a load must not multiply one map's columns by
// another map's rows.
TEST_F(ReaderMemory, LayerDataMapsOfDifferentVertexCountsStayWithinTheirBytes) {
    const unsigned rows = 20000;
    const unsigned columns = 5000;
    Bytes segment;
    segment.u32(2);
    segment.layer(7, "tall", true, 1, {}, {}, rows, {{0, std::vector<double>(rows, 1.0)}}).u32(0);
    std::vector<Bytes::Column> wide;
    for (unsigned c = 0; c < columns; c++) wide.push_back({c, {0.5}});
    segment.layer(7, "wide", true, 1, {}, {}, 1, wide).u32(0);
    segment.settings(7, {}, 0, 0);
    // rows x columns cells would be 800 MB from 220 kB.
    readBothWays(segment.data, 16 * segment.data.size() + OVERHEAD, true);
}

TEST_F(ReaderMemory, LayerDataGrowsInProportionToItsSize) {
    const unsigned rows = 4096;
    std::vector<Bytes::Column> columns;
    for (unsigned c = 0; c < 32; c++) columns.push_back({c, std::vector<double>(rows, 1.0 / 32)});
    Bytes segment;
    segment.u32(1).layer(7, "base", true, 1, std::vector<double>(rows, 1.0), {}, rows, columns).u32(0);
    segment.settings(7, {}, 4, 0.01);
    ASSERT_GT(segment.data.size(), 1000000u);
    // The kept bytes, the loaded map and the reader's scratch.
    readBothWays(segment.data, 4 * segment.data.size() + OVERHEAD, true);

    // The same bytes as text: 4 characters per 3 bytes in chunks, read back through the chunk decoder.
    const std::string stored = Bytes().u32(7).data + segment.data;
    std::stringstream bytes(stored.substr(4));
    std::ostringstream text;
    SkinLayerData::encodeInChunks(bytes, text, 1024);
    Arg chunks;
    chunks.kind = standin::detail::ArgKind::Array;
    const std::string all = text.str();
    for (size_t open = all.find('"'); open != std::string::npos; open = all.find('"', all.find('"', open + 1) + 1)) {
        const size_t close = all.find('"', open + 1);
        chunks.elements.push_back(Arg::string(all.substr(open + 1, close - open - 1)));
    }
    MArgList args = standin::detail::makeArgList(
        {Arg::integer(7), Arg::integer(static_cast<long long>(segment.data.size())), chunks});
    SkinLayerData value;
    AllocationLimit scope(4 * all.size() + OVERHEAD);
    unsigned index = 0;
    EXPECT_TRUE(value.readASCII(args, index));
    EXPECT_EQ(scope.refused(), 0u) << "peak " << scope.peak();
}

TEST_F(ReaderMemory, TextOfLayerDataClaimingMoreBytesTakesNoMemory) {
    SkinLayerData value;
    MArgList args = standin::detail::makeArgList({Arg::integer(7), Arg::integer(0x7FFFFFFF), Arg::string("AAAA")});
    AllocationLimit scope(OVERHEAD);
    unsigned index = 0;
    EXPECT_FALSE(value.readASCII(args, index));
    EXPECT_EQ(scope.refused(), 0u);
}

TEST_F(ReaderMemory, Base64AndNumberListsStayInProportionToTheirText) {
    const size_t size = 1 << 20;
    std::string text;
    for (size_t i = 0; text.size() < size; i++) text += "QUJD";
    {
        AllocationLimit scope(size + OVERHEAD);
        EXPECT_EQ(base64_decode(text).size(), text.size() / 4 * 3);
        EXPECT_EQ(scope.refused(), 0u) << "peak " << scope.peak();
    }

    std::string numbers;
    unsigned count = 1;
    for (; numbers.size() < size; count += 2) numbers += "0.25,7,";
    numbers += "1.5";
    const MString list(numbers.c_str());
    // Each number becomes a piece of text on its way: a few dozen bytes per 2-character number.
    const size_t perByte = 64;
    MDoubleArray doubles;
    MIntArray ints;
    AllocationLimit scope(perByte * size + OVERHEAD);
    mStringToDoubleArray(list, doubles);
    EXPECT_EQ(doubles.length(), count);
    EXPECT_THROW(mStringToIntArray(list, ints), StatusException);
    EXPECT_EQ(scope.refused(), 0u) << "peak " << scope.peak();
}

}  // namespace
