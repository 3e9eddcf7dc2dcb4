// The row loops of the limit filter and of normalisation, which scan a row whose every entry is listed
// directly and other rows through their index list, against plain loops over the listed entries, bit for
// bit: rows of every length up to past two bitmask blocks, with zeros, -0, negative, NaN, infinite and
// tied weights, under each kind of index list.

#include "engineSupport.h"
#include "layers/defs.h"
#include "tools/LimitWeights.h"
#include "tools/SparseRows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

typedef std::vector<double> Row;

// The limit-th largest listed positive weight (ties counted), then every listed weight strictly between
// 0 and it zeroed.
void plainLimit(Row& row, const std::vector<unsigned>& listed, unsigned limit) {
    Row positive;
    for (unsigned i : listed) {
        if (row[i] > 0.0) {
            positive.push_back(row[i]);
        }
    }
    if (positive.size() <= limit) {
        return;
    }
    std::sort(positive.begin(), positive.end(), std::greater<double>());
    const double threshold = positive[limit - 1];
    for (unsigned i : listed) {
        if (row[i] > 0.0 && row[i] < threshold) {
            row[i] = 0.0;
        }
    }
}

// Every listed entry added up in order and, unless the sum is within 1e-6 of 1 or of 0, divided by it.
void plainNormalize(Row& row, const std::vector<unsigned>& listed) {
    double sum = 0.0;
    for (unsigned i : listed) {
        sum += row[i];
    }
    if (isCloseTo(sum, 1.0) || isCloseToZero(sum)) {
        return;
    }
    for (unsigned i : listed) {
        row[i] /= sum;
    }
}

std::vector<unsigned> plainNonZero(const Row& row, const std::vector<unsigned>& listed) {
    std::vector<unsigned> found;
    for (unsigned i : listed) {
        if (row[i] != 0.0) {
            found.push_back(i);
        }
    }
    return found;
}

enum ListKind { EVERY_ENTRY, LEADING_PART, SCATTERED, TRAILING_PART, NONE, LIST_KINDS };
const char* const LIST_NAMES[LIST_KINDS] = {"every entry", "a leading part", "scattered", "a trailing part",
                                           "none"};

struct Case {
    std::vector<bool> used;
    Row row;
    std::string what;
};

// Raw engine output only, so that the table is the same with any standard library.
class Table {
public:
    explicit Table(uint64_t seed) : random(seed) {}

    double unit() { return static_cast<double>(random() >> 11) * 0x1.0p-53; }
    unsigned below(unsigned n) { return static_cast<unsigned>(random() % n); }

    double weight() {
        // Few distinct positive values, so that many rows tie at their threshold.
        static const double ties[] = {0.5, 0.25, 0.125, 0.1};
        const unsigned pick = below(100);
        if (pick < 35) return 0.0;
        if (pick < 42) return -0.0;
        if (pick < 50) return -unit();
        if (pick < 54) return std::numeric_limits<double>::quiet_NaN();
        if (pick < 55) return std::numeric_limits<double>::infinity();
        if (pick < 56) return std::numeric_limits<double>::denorm_min();
        if (pick < 75) return ties[below(4)];
        return unit() + 1e-3;
    }

    Case make(size_t length, ListKind kind) {
        Case c;
        c.row.resize(length);
        for (double& w : c.row) {
            w = weight();
        }
        // Mostly positive or mostly zero rows as well as mixed ones.
        if (below(4) == 0) {
            for (double& w : c.row) {
                w = below(10) == 0 ? weight() : 0.0;
            }
        } else if (below(4) == 0) {
            for (double& w : c.row) {
                w = below(10) == 0 ? weight() : 0.05 + unit();
            }
        }
        c.used.assign(length, kind == EVERY_ENTRY);
        const size_t part = length > 1 ? 1 + below(static_cast<unsigned>(length - 1)) : 0;
        for (size_t i = 0; i < length; i++) {
            if (kind == LEADING_PART) c.used[i] = i < part;
            if (kind == TRAILING_PART) c.used[i] = i >= length - part;
            if (kind == SCATTERED) c.used[i] = below(4) != 0;
        }
        c.what = std::to_string(length) + " entries, " + LIST_NAMES[kind] + " listed";
        return c;
    }

private:
    std::mt19937_64 random;
};

std::vector<unsigned> listOf(const std::vector<bool>& used) {
    std::vector<unsigned> listed;
    for (size_t i = 0; i < used.size(); i++) {
        if (used[i]) {
            listed.push_back(static_cast<unsigned>(i));
        }
    }
    return listed;
}

// Bit for bit, unlisted entries included; the first entry that differs, if any.
::testing::AssertionResult sameBits(const Row& expected, const Row& actual) {
    if (expected.size() == actual.size() &&
        std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(double)) == 0) {
        return ::testing::AssertionSuccess();
    }
    for (size_t i = 0; i < std::min(expected.size(), actual.size()); i++) {
        if (std::memcmp(&expected[i], &actual[i], sizeof(double)) != 0) {
            return ::testing::AssertionFailure() << "entry " << i << ": " << expected[i] << " expected, got "
                                                 << actual[i];
        }
    }
    return ::testing::AssertionFailure() << "row lengths differ";
}

const size_t LONGEST = 130;
const int ROWS_PER_SHAPE = 4;

// Calls check(c, table) for ROWS_PER_SHAPE rows of every length and index list kind.
template <typename Check>
void forEachRow(uint64_t seed, Check check) {
    Table table(seed);
    for (size_t length = 1; length <= LONGEST; length++) {
        for (int kind = 0; kind < LIST_KINDS; kind++) {
            for (int k = 0; k < ROWS_PER_SHAPE; k++) {
                check(table.make(length, static_cast<ListKind>(kind)), table);
            }
        }
    }
}

TEST(RowLoops, RowBitsTestEachEntry) {
    forEachRow(5, [](const Case& c, Table&) {
        const size_t count = std::min(c.row.size(), ROW_MASK_BITS);
        uint64_t nonZero = 0, positive = 0, notPlusZero = 0;
        for (size_t k = 0; k < count; k++) {
            uint64_t bits;
            std::memcpy(&bits, &c.row[k], sizeof bits);
            nonZero |= static_cast<uint64_t>(c.row[k] != 0.0) << k;
            positive |= static_cast<uint64_t>(c.row[k] > 0.0) << k;
            notPlusZero |= static_cast<uint64_t>(bits != 0) << k;
        }
        EXPECT_EQ(nonZero, rowBits<NON_ZERO>(c.row.data(), count)) << c.what;
        EXPECT_EQ(positive, rowBits<POSITIVE>(c.row.data(), count)) << c.what;
        EXPECT_EQ(notPlusZero, rowBits<NOT_PLUS_ZERO>(c.row.data(), count)) << c.what;
    });
}

TEST(RowLoops, GatherFindsTheNonZeroListedEntries) {
    forEachRow(11, [](const Case& c, Table&) {
        const std::vector<unsigned> listed = listOf(c.used);
        std::vector<unsigned> found(listed.size() + 1, 0xdeadbeef);
        const size_t n = gatherNonZero(c.row.data(), listed.data(), listed.size(), found.data());
        found.resize(n);
        EXPECT_EQ(plainNonZero(c.row, listed), found) << c.what;
    });
}

TEST(RowLoops, LimitFilterMatchesThePlainRanking) {
    forEachRow(23, [](const Case& c, Table& table) {
        const std::vector<unsigned> listed = listOf(c.used);
        // Small limits, those around the block and array sizes of the ranking, and one at random.
        const unsigned limits[] = {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 64, 70, 1 + table.below(70)};
        for (unsigned limit : limits) {
            Row expected = c.row;
            plainLimit(expected, listed, limit);
            Row actual = c.row;
            LimitWeightsUtil filter;
            filter.limit = limit;
            filter.applyLimit(actual.data(), listed);
            EXPECT_TRUE(sameBits(expected, actual)) << c.what << ", limit " << limit;

            Row masked = c.row;
            filter.applyLimit(masked.data(), c.used);
            EXPECT_TRUE(sameBits(expected, masked)) << c.what << ", limit " << limit << ", as a mask";
        }
    });
}

TEST(RowLoops, NormalisationMatchesThePlainLoops) {
    enginetest::FrameworkEngine engine;
    forEachRow(37, [&engine](const Case& c, Table& table) {
        GeometryInfo mesh(&engine);
        mesh.usedInfluences = c.used;
        mesh.lockedInfluences.assign(c.used.size(), false);
        const std::vector<unsigned> listed = listOf(c.used);
        // As read, and as the limit tool leaves it before normalising.
        Row limited = c.row;
        plainLimit(limited, listed, 1 + table.below(8));
        const Row* starts[] = {&c.row, &limited};
        for (const Row* start : starts) {
            Row expected = *start;
            plainNormalize(expected, listed);
            Row actual = *start;
            WeightedVertex v(mesh);
            v.normalizeWeights(actual.data());
            EXPECT_TRUE(sameBits(expected, actual)) << c.what << (start == &c.row ? "" : ", limited");
        }
    });
}

}  // namespace
