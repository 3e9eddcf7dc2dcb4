/*
 * Checks SkinLayerWeightList: a per-vertex list of doubles that starts absent. It grows but never
 * shrinks, is written from host arrays that overwrite only a prefix, and is released by an empty
 * array. Copying a slice and pruning small weights are checked as well. Two helpers convert
 * between the list and std::vector or MDoubleArray for comparison.
 */
#include "layers/SkinLayerWeightList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<double> values(const SkinLayerWeightList& list) {
    std::vector<double> out;
    for (unsigned i = 0; i < list.getSize(); i++) {
        out.push_back(list.getWeight(i));
    }
    return out;
}

MDoubleArray array(const std::vector<double>& v) {
    MDoubleArray out;
    for (double x : v) {
        out.append(x);
    }
    return out;
}

TEST(SkinLayerWeightList, StartsAbsentAndGrowsButNeverShrinks) {
    SkinLayerWeightList list;
    EXPECT_FALSE(list.isInitialized());
    EXPECT_EQ(0u, list.getSize());
    EXPECT_EQ(nullptr, list.getWeights());

    list.resize(5, 0.5);
    EXPECT_TRUE(list.isInitialized());
    EXPECT_EQ(std::vector<double>(5, 0.5), values(list));

    list.setWeight(4, 0.9);
    // Resizing to fewer entries keeps all five entries, and the fill value 1.0 is not applied.
    list.resize(3, 1.0);
    EXPECT_EQ((std::vector<double>{0.5, 0.5, 0.5, 0.5, 0.9}), values(list));

    // Growing from 5 to 7 fills only the two new entries with 1.0.
    list.resize(7, 1.0);
    EXPECT_EQ((std::vector<double>{0.5, 0.5, 0.5, 0.5, 0.9, 1.0, 1.0}), values(list));

    list.release();
    EXPECT_FALSE(list.isInitialized());
    EXPECT_EQ(0u, list.getSize());
}

TEST(SkinLayerWeightList, SetWeightsFromHostArrays) {
    SkinLayerWeightList list;
    list.setWeights(array({0.1, 0.2, 0.3, 0.4, 0.5}));
    // A shorter array overwrites only the first three entries, so 0.4 and 0.5 remain at indices 3
    // and 4.
    list.setWeights(array({1.0, 0.0, 0.75}));
    EXPECT_EQ((std::vector<double>{1.0, 0.0, 0.75, 0.4, 0.5}), values(list));

    MDoubleArray out;
    list.getWeights(out);
    ASSERT_EQ(5u, out.length());
    EXPECT_EQ(0.75, out[2]);
    EXPECT_EQ(0.5, out[4]);

    // An empty array releases the list, and reading an absent list clears the output array.
    list.setWeights(MDoubleArray());
    EXPECT_FALSE(list.isInitialized());
    out.setLength(3);
    list.getWeights(out);
    EXPECT_EQ(0u, out.length());
}

TEST(SkinLayerWeightList, CopyFromRangeAndPrune) {
    SkinLayerWeightList source;
    source.setWeights(array({0.1, 0.2, 0.05, 0.7, 0.3}));

    SkinLayerWeightList snapshot;
    // The arguments are start and count: 1, 3 copies source entries 1 through 3.
    snapshot.copyFromRange(source, 1, 3);
    EXPECT_EQ((std::vector<double>{0.2, 0.05, 0.7}), values(snapshot));

    SkinLayerWeightList pruned;
    pruned.setWeights(array({0.1, 0.2, 0.05}));
    // Both 0.05 and 0.1 itself become 0, so a weight equal to the threshold is pruned.
    pruned.pruneWeights(0.1);
    EXPECT_EQ((std::vector<double>{0.0, 0.2, 0.0}), values(pruned));

    SkinLayerWeightList absent;
    absent.pruneWeights(0.5);
    EXPECT_FALSE(absent.isInitialized());
}

}  // namespace
