// The per-vertex building blocks on hand-made records (no host mesh): row normalisation, free weight,
// blending back, the cross-mesh multiplier, the limit filter, tensions and single relax steps.

#include "engineSupport.h"
#include "tools/LimitWeights.h"
#include "tools/RelaxEngine.h"

#include <cmath>
#include <limits>
#include <memory>

namespace {

using enginetest::expectRow;

// One weight row, indexed by global influence.
typedef std::vector<double> Row;

// Mesh records whose used and locked global indices are set by hand, with vertex records owning rows.
class HandRecords {
public:
    // Each mesh record gets a pointer to this engine, so engine settings changed later (such as
    // preserveLockedInfluences) are seen by the records that already exist.
    explicit HandRecords(WeightsModifierEngine& engine) : engine(engine) {}

    GeometryInfo& mesh(const std::vector<bool>& used, const std::vector<bool>& locked = {}) {
        meshes.emplace_back(new GeometryInfo(&engine));
        GeometryInfo& g = *meshes.back();
        g.usedInfluences = used;
        // With no locked list given, every influence is unlocked, sized to match the used list.
        g.lockedInfluences = locked.empty() ? std::vector<bool>(used.size(), false) : locked;
        return g;
    }
    template <class Vertex = WeightedVertex>
    Vertex& vertex(GeometryInfo& g, const Row& row) {
        Vertex* v = new Vertex(g);
        vertices.emplace_back(v);
        v->needsWeights = true;
        v->weights = g.newWeightRow(row.size());
        std::copy(row.begin(), row.end(), v->weights);
        return *v;
    }
    // Copies n values from a raw weight array into a Row, so that it can be compared with
    // expectRow.
    static Row row(const double* values, size_t n) { return Row(values, values + n); }

private:
    WeightsModifierEngine& engine;
    // Members are destroyed in reverse order, so declaring meshes before vertices lets every mesh
    // outlive the vertices that refer to it.
    std::vector<std::unique_ptr<GeometryInfo>> meshes;
    std::vector<std::unique_ptr<WeightedVertex>> vertices;  // destroyed before their meshes
};

// Cases: a sum within 1e-6 of 1 is left alone; 0.25 + 0.25 is doubled; an all-zero row stays zero;
// with index 1 unused, 0.2 + 0.2 = 0.4 is scaled by 2.5 while 5.0 is untouched; a locked entry is
// scaled like the rest.
TEST(VertexRecord, NormalizeScalesUsedEntriesUnlessFullOrEmpty) {
    struct Case {
        const char* what;
        std::vector<bool> used;
        Row row;
        Row expected;
    } cases[] = {
        {"within 1e-6 of 1", {true, true}, {0.5, 0.4999995}, {0.5, 0.4999995}},
        {"half full", {true, true}, {0.25, 0.25}, {0.5, 0.5}},
        {"empty", {true, true}, {0.0, 0.0}, {0.0, 0.0}},
        {"unused entries neither summed nor scaled", {true, false, true}, {0.2, 5.0, 0.2}, {0.5, 5.0, 0.5}},
        {"locked entries scaled like the others", {true, true}, {0.3, 0.3}, {0.5, 0.5}},
    };
    enginetest::FrameworkEngine engine;
    for (const Case& c : cases) {
        HandRecords records(engine);
        // Passing {true} and then resizing with false locks only index 0. This gives the "locked"
        // case a locked first entry that is still scaled.
        GeometryInfo& g = records.mesh(c.used, std::vector<bool>{true});
        g.lockedInfluences.resize(c.used.size(), false);
        WeightedVertex& v = records.vertex(g, c.row);
        v.normalizeWeights();
        expectRow(c.expected, HandRecords::row(v.weights, c.row.size()), 1e-15, c.what);
    }
}

// With preserve-locked off the free weight is 1 whatever is locked. With it on, locked index 0 is
// subtracted: 1 - 0.3 = 0.7. A locked 0.9999997 leaves 3e-7, which is snapped to exactly 0.
TEST(VertexRecord, FreeWeightLeavesOutLockedWeight) {
    enginetest::FrameworkEngine engine;
    HandRecords records(engine);
    GeometryInfo& g = records.mesh({true, true}, {true, false});
    WeightedVertex& v = records.vertex(g, {0.3, 0.7});
    v.initFreeWeight();
    EXPECT_DOUBLE_EQ(1.0, v.freeWeight) << "preserve-locked off";
    engine.preserveLockedInfluences = true;
    v.initFreeWeight();
    EXPECT_NEAR(0.7, v.freeWeight, 1e-15);
    v.weights[0] = 0.9999997;
    v.initFreeWeight();
    EXPECT_EQ(0.0, v.freeWeight) << "a remainder within 1e-6 is exactly 0";
}

TEST(VertexRecord, BlendingBackTowardsStartingWeights) {
    enginetest::FrameworkEngine engine;
    HandRecords records(engine);
    GeometryInfo& g = records.mesh({true, true});
    WeightedVertex& v = records.vertex(g, {1.0, 0.0});

    // Before initializeSecondaryWeightsBuffers there are no saved weights, so blending back
    // changes nothing.
    v.mixInOriginalWeights(0.25);
    expectRow({1.0, 0.0}, HandRecords::row(v.weights, 2), 0.0, "nothing saved yet: still the starting weights");

    // Saves {1, 0} as the starting weights. The writes that follow stand for a computed result of
    // {0, 1}.
    v.initializeSecondaryWeightsBuffers();
    v.weights[0] = 0.0;
    v.weights[1] = 1.0;  // the computed result
    v.mixInOriginalWeights(0.9999995);
    expectRow({0.0, 1.0}, HandRecords::row(v.weights, 2), 0.0, "within 1e-6 of a full blend");
    // A blend of 0.25 keeps a quarter of the result and three quarters of the start: 0.25·{0, 1} +
    // 0.75·{1, 0} = {0.75, 0.25}.
    v.mixInOriginalWeights(0.25);
    expectRow({0.75, 0.25}, HandRecords::row(v.weights, 2), 1e-15, "a quarter of the result");

    struct Case {
        double selection;
        Row expected;
    } cases[] = {{0.0, {1.0, 0.0}}, {std::numeric_limits<double>::quiet_NaN(), {1.0, 0.0}}, {0.5, {0.5, 0.5}}};
    for (const Case& c : cases) {
        v.weights[0] = 0.0;
        v.weights[1] = 1.0;
        v.selectionWeight = c.selection;
        v.applySelectionWeight();
        expectRow(c.expected, HandRecords::row(v.weights, 2), 1e-15, "selection " + std::to_string(c.selection));
    }

    WeightedVertex& twin = records.vertex(g, {1.0, 0.0});
    twin.initializeSecondaryWeightsBuffers();
    twin.weights[0] = 0.0;
    twin.weights[1] = 1.0;
    // The twin is welded to v. Although it asks for selection 1, it takes v's 0.5 and lands half
    // way, like its parent.
    twin.weldParent = &v;
    twin.selectionWeight = 1.0;
    v.selectionWeight = 0.5;
    twin.applySelectionWeight();
    EXPECT_EQ(0.5, twin.selectionWeight) << "a welded vertex takes its parent's selection";
    expectRow({0.5, 0.5}, HandRecords::row(twin.weights, 2), 1e-15, "welded twin");
}

// The multiplier is 1 over the neighbour's weight on influences the asking vertex's mesh also
// uses. Against A: B's 0.5 on J1 gives 2, C's 0.8 gives 1.25, and B's 5e-7 counts as none and
// gives 0. Against B: A's 0.6 on J2 is unshared, so 0.4 gives 2.5.
TEST(VertexRecord, CommonWeightMultiplierRescalesToSharedInfluences) {
    enginetest::FrameworkEngine engine;
    HandRecords records(engine);
    // Global indices: 0 J1, 1 J2, 2 J3.
    GeometryInfo& a = records.mesh({true, true});          // J1, J2
    GeometryInfo& b = records.mesh({true, false, true});   // J1, J3
    GeometryInfo& c = records.mesh({true, true, true});    // J1, J2, J3
    WeightedVertex& onA = records.vertex(a, {0.5, 0.5});
    WeightedVertex& sameMesh = records.vertex(a, {0.1, 0.9});
    WeightedVertex& halfUnshared = records.vertex(b, {0.5, 0.0, 0.5});
    WeightedVertex& allUnshared = records.vertex(b, {0.0000005, 0.0, 0.9999995});
    WeightedVertex& onC = records.vertex(c, {0.8, 0.0, 0.2});
    WeightedVertex& shortRow = records.vertex(a, {0.4, 0.6});

    // Two vertices on the same mesh share every influence, so the multiplier is exactly 1.
    EXPECT_EQ(1.0, onA.getCommonWeightMultiplier(sameMesh));
    EXPECT_NEAR(2.0, onA.getCommonWeightMultiplier(halfUnshared), 1e-15) << "J3 lies past A's rows and is unused there";
    EXPECT_EQ(0.0, onA.getCommonWeightMultiplier(allUnshared)) << "no weight on shared influences: no contribution";
    EXPECT_NEAR(1.25, onA.getCommonWeightMultiplier(onC), 1e-15);
    EXPECT_NEAR(1.0 / 0.4, halfUnshared.getCommonWeightMultiplier(shortRow), 1e-15)
        << "J2 is unused on B; the neighbour's row ends before J3";
}

// Cases: the threshold is the limit-th largest positive masked weight, and every weight at or
// above it stays. The 18 equal weights all tie, so all stay under limit 17. Unmasked entries
// (0.05) and negative ones (-0.5) are skipped in both ranking and zeroing. applyLimit only zeroes;
// it never renormalises.
TEST(LimitFilter, KeepsTheLargestMaskedWeights) {
    struct Case {
        const char* what;
        unsigned limit;
        std::vector<bool> mask;
        Row row;
        Row expected;
    } cases[] = {
        {"two of four", 2, {true, true, true, true}, {0.4, 0.3, 0.2, 0.1}, {0.4, 0.3, 0.0, 0.0}},
        {"ties at the threshold stay", 2, {true, true, true, true}, {0.4, 0.2, 0.2, 0.2}, {0.4, 0.2, 0.2, 0.2}},
        {"fewer positive weights than the limit", 4, {true, true, true, true}, {0.7, 0.3, 0.0, 0.0},
         {0.7, 0.3, 0.0, 0.0}},
        {"unmasked entries neither ranked nor changed", 2, {true, false, true, true}, {0.4, 0.05, 0.3, 0.2},
         {0.4, 0.05, 0.3, 0.0}},
        {"order of the row does not matter", 2, {true, true, true, true}, {0.1, 0.3, 0.2, 0.4}, {0.0, 0.3, 0.0, 0.4}},
        {"negative weights are never ranked or changed", 1, {true, true, true}, {-0.5, 0.6, 0.4}, {-0.5, 0.6, 0.0}},
        {"a limit above sixteen", 17, std::vector<bool>(18, true), Row(18, 1.0 / 18), Row(18, 1.0 / 18)},
    };
    for (const Case& c : cases) {
        LimitWeightsUtil filter;
        filter.limit = c.limit;
        Row row = c.row;
        filter.applyLimit(row.data(), c.mask);
        expectRow(c.expected, row, 0.0, c.what);
    }
}

TEST(LimitFilter, VertexLimitRenormalisesAndKeepsTheStart) {
    enginetest::FrameworkEngine engine;
    HandRecords records(engine);
    // Index 3 is locked, yet applyWeightLimit still drops it.
    GeometryInfo& g = records.mesh({true, true, true, true}, {false, false, false, true});
    LimitWeightsVertex& v = records.vertex<LimitWeightsVertex>(g, {0.4, 0.3, 0.2, 0.1});
    // Keeps 0.4 and 0.3, then normalises them by 0.7 to 4/7 and 3/7. originalWeights keeps the
    // untouched starting row.
    v.applyWeightLimit(2);
    expectRow({4.0 / 7, 3.0 / 7, 0.0, 0.0}, HandRecords::row(v.weights, 4), 1e-15, "a locked weight is limited too");
    expectRow({0.4, 0.3, 0.2, 0.1}, HandRecords::row(v.originalWeights, 4), 0.0, "starting weights");
}

// Rows far wider than a skinCluster usually has: the filter ranks them in pieces and the normalisation
// of very wide rows takes its plain path.
TEST(LimitFilter, WideRowsAreLimitedAndNormalisedWhole) {
    const size_t wide = 1500;
    enginetest::FrameworkEngine engine;
    HandRecords records(engine);
    std::vector<bool> used(wide, true);
    used[1] = false;
    // Index 1 is unused, so normalisation leaves it out of the sum.
    GeometryInfo& g = records.mesh(used);
    Row row(wide, 0.0);
    row[1] = 0.05;     // unused: stays, and is neither ranked nor summed
    row[10] = 0.1;     // first piece
    row[300] = 0.4;    // second piece
    row[700] = 0.2;    // third
    row[1400] = 0.3;   // last
    row[1450] = -0.1;  // negative: never ranked or changed
    LimitWeightsVertex& v = records.vertex<LimitWeightsVertex>(g, row);
    // Limit 3 drops the 0.1. The used sum is 0.4 + 0.2 + 0.3 - 0.1 = 0.8, and every used entry,
    // the negative one included, is divided by it; unused index 1 keeps 0.05.
    v.applyWeightLimit(3);
    Row expected(wide, 0.0);
    expected[1] = 0.05;
    expected[300] = 0.4 / 0.8;
    expected[700] = 0.2 / 0.8;
    expected[1400] = 0.3 / 0.8;
    expected[1450] = -0.1 / 0.8;
    expectRow(expected, HandRecords::row(v.weights, wide), 1e-15,
              "three kept across pieces, then normalised");
    expectRow(row, HandRecords::row(v.originalWeights, wide), 0.0, "starting weights");

    // A limit past the unrolled ones: the places walked, carried from piece to piece. Ten values, one
    // piece apart from the next, the smallest in the middle piece.
    Row many(wide, 0.0);
    // Places 2, 152, …, 1352 hold 0.11, except i = 4 (place 602), which holds the smallest value,
    // 0.01.
    for (size_t i = 0; i < 10; i++) many[2 + 150 * i] = i == 4 ? 0.01 : 0.11;
    LimitWeightsVertex& w = records.vertex<LimitWeightsVertex>(g, many);
    // Limit 9 drops only the 0.01. The nine 0.11 values sum to 0.99, and each row entry is divided
    // by that.
    w.applyWeightLimit(9);
    Row nine = many;
    nine[2 + 150 * 4] = 0.0;
    for (double& x : nine) x /= 0.99;
    expectRow(nine, HandRecords::row(w.weights, wide), 1e-15, "nine kept across pieces");
}
// Before initTension the map holds distances; after, tensions. Distances 1 and 3 give inverses 1
// and 1/3, summing to 4/3, so the tensions are 0.75 and 0.25.
TEST(RelaxStep, TensionsAreNormalisedInverseDistances) {
    RelaxEngine engine;
    HandRecords records(engine);
    GeometryInfo& g = records.mesh({true});
    VertexRelaxData& v = records.vertex<VertexRelaxData>(g, {1.0});
    WeightedVertex& near = records.vertex(g, {1.0});
    WeightedVertex& far = records.vertex(g, {1.0});
    WeightedVertex& twin = records.vertex(g, {1.0});
    v.neighbours[&near] = 1.0;
    v.neighbours[&far] = 3.0;
    v.initTension();
    EXPECT_NEAR(0.75, v.neighbours[&near], 1e-15);
    EXPECT_NEAR(0.25, v.neighbours[&far], 1e-15);

    VertexRelaxData& welded = records.vertex<VertexRelaxData>(g, {1.0});
    // A neighbour at distance 0 gets tension 0 here, and the only other neighbour takes all of it
    // (1).
    welded.neighbours[&near] = 2.0;
    welded.neighbours[&twin] = 0.0;
    welded.initTension();
    EXPECT_EQ(1.0, welded.neighbours[&near]);
    EXPECT_EQ(0.0, welded.neighbours[&twin]) << "a welded twin does not pull";

    VertexRelaxData& crowded = records.vertex<VertexRelaxData>(g, {1.0});
    // When every neighbour lies within a tiny distance (0 and 5e-7), none is dropped, and each
    // gets an equal share.
    crowded.neighbours[&near] = 0.0;
    crowded.neighbours[&far] = 5e-7;
    crowded.initTension();
    EXPECT_EQ(0.5, crowded.neighbours[&near]) << "all neighbours on the vertex pull alike";
    EXPECT_EQ(0.5, crowded.neighbours[&far]);
}

// One step of one vertex whose neighbours have the given rows and tensions.
struct StepCase {
    const char* what;
    double stepSize;
    Row start;
    std::vector<std::pair<Row, double>> neighbours;  // row, tension
    Row expected;
};

TEST(RelaxStep, MovesTowardsTheNeighboursAndKeepsTheFreeWeight) {
    // "half way": the tension-weighted average is 0.5·{0, 1} + 0.5·{0.5, 0.5} = {0.25, 0.75}, and
    // half a step from {1, 0} gives {0.625, 0.375}. Step 0 rescales {0.2, 0.3} (sum 0.5) to the
    // free weight 1, giving {0.4, 0.6}.
    const StepCase cases[] = {
        {"half way", 0.5, {1.0, 0.0}, {{{0.0, 1.0}, 0.5}, {{0.5, 0.5}, 0.5}}, {0.625, 0.375}},
        {"step 0 only rescales to the free weight", 0.0, {0.2, 0.3}, {{{0.0, 1.0}, 1.0}}, {0.4, 0.6}},
        {"step 1 takes the neighbours' average", 1.0, {1.0, 0.0}, {{{0.0, 1.0}, 0.75}, {{1.0, 0.0}, 0.25}},
         {0.25, 0.75}},
        // Nothing to relax towards: rescaling an emptied row would lose the free weight.
        {"no neighbours at step 1 keeps the row", 1.0, {0.6, 0.4}, {}, {0.6, 0.4}},
        {"neighbours without weight at step 1 keep the row", 1.0, {0.6, 0.4}, {{{0.0, 0.0}, 1.0}}, {0.6, 0.4}},
    };
    for (const StepCase& c : cases) {
        RelaxEngine engine;
        HandRecords records(engine);
        GeometryInfo& g = records.mesh({true, true});
        VertexRelaxData& v = records.vertex<VertexRelaxData>(g, c.start);
        // Each neighbour is a plain record on the same mesh, with its tension written directly and
        // initTension left out.
        for (const auto& n : c.neighbours) v.neighbours[&records.vertex(g, n.first)] = n.second;
        // The step rescales to the free weight, so the free weight must be set first.
        v.initFreeWeight();
        v.performRelaxStep(c.stepSize);
        // The stepped row is read from nextWeights, and the starting row is expected unchanged in
        // originalWeights.
        expectRow(c.expected, HandRecords::row(v.nextWeights, 2), 1e-15, c.what);
        expectRow(c.start, HandRecords::row(v.originalWeights, 2), 0.0, c.what);
    }
}

TEST(RelaxStep, LockedAndForeignInfluences) {
    RelaxEngine engine;
    engine.preserveLockedInfluences = true;
    HandRecords records(engine);
    // Global 0 and 1 on this mesh, 0 locked; the other mesh uses 0 and 2.
    GeometryInfo& g = records.mesh({true, true, true}, {true, false, false});
    GeometryInfo& other = records.mesh({true, false, true});

    VertexRelaxData& v = records.vertex<VertexRelaxData>(g, {0.3, 0.7, 0.0});
    v.neighbours[&records.vertex(g, {0.0, 0.0, 1.0})] = 0.5;
    // 0.5 on index 2 counts (rescaled by 1, nothing unshared); index 1 is not used on its mesh.
    v.neighbours[&records.vertex(other, {0.5, 0.9, 0.5})] = 0.5;
    // The free weight is 1 minus the locked 0.3, i.e. 0.7. The result below sums to the locked 0.3
    // plus that 0.7.
    v.initFreeWeight();
    v.performRelaxStep(1.0);
    // Unlocked: index 1 avg 0, index 2 avg 0.5 + 0.25 = 0.75, rescaled to 0.7.
    expectRow({0.3, 0.0, 0.7}, HandRecords::row(v.nextWeights, 3), 1e-15, "locked weight kept");

    // The locked influence holds the whole weight, so the free weight is 0 and the step cannot
    // move the row.
    VertexRelaxData& allLocked = records.vertex<VertexRelaxData>(g, {1.0, 0.0, 0.0});
    allLocked.neighbours[&records.vertex(g, {0.0, 1.0, 0.0})] = 1.0;
    allLocked.initFreeWeight();
    allLocked.performRelaxStep(1.0);
    expectRow({1.0, 0.0, 0.0}, HandRecords::row(allLocked.nextWeights, 3), 0.0, "entirely locked");

    // The limit runs after the step. Step 0 leaves {0.5, 0.3, 0.2} (already summing to the free
    // weight 1), and limit 2 keeps 0.5 and 0.3, which are divided by 0.8.
    engine.useWeightLimit = true;
    engine.weightLimit.limit = 2;
    engine.preserveLockedInfluences = false;
    GeometryInfo& three = records.mesh({true, true, true});
    VertexRelaxData& limited = records.vertex<VertexRelaxData>(three, {0.5, 0.3, 0.2});
    limited.initFreeWeight();
    limited.performRelaxStep(0.0);
    expectRow({0.625, 0.375, 0.0}, HandRecords::row(limited.nextWeights, 3), 1e-15, "limit 2 after the step");
}

}  // namespace
