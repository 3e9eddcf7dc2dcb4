/*
 * Checks InfluenceWeightsMap, a row-per-vertex buffer of physical columns whose physicalToLogical
 * list maps each column to a logical influence. The tests cover reshaping with or without keeping
 * cells, and 64-bit sizes. They also check adding mappings into spare columns, or growing exactly
 * or by a quarter, plus copies of rows, column access, and row sums and caps. Writing one
 * influence's column rescales the other columns in its row. The parent table gives a child map
 * pointers into its parent's columns. That table becomes invalid when the parent widens, and
 * ensureParentHasAllInfluences re-checks after either mapping changes.
 */
#include "layers/InfluenceWeightsMap.h"
#include "layers/errors.h"
#include "mapTestSupport.h"

#include <gtest/gtest.h>

#include <new>

namespace {

// Lookups on a map with no rows or columns return false or null rather than failing.
TEST(InfluenceWeightsMap, EmptyMap) {
    InfluenceWeightsMap map;
    EXPECT_EQ(0u, map.getNumVerts());
    EXPECT_EQ(0u, map.getNumInfluences());
    EXPECT_FALSE(map.isInitialized());
    EXPECT_FALSE(map.hasLogicalInfluence(0));
    EXPECT_EQ(nullptr, map.getLogicalInfluence(0));
    EXPECT_FALSE(map.isParentMapValid());
}

TEST(InfluenceWeightsMap, ResizeToTheSameDimensionsKeepsEverything) {
    InfluenceWeightsMap map;
    fillMap(map, {{0.25, 0.75}, {1.0, 0.0}});
    const double* buffer = map.getVertWeights();
    // Resizing to the same shape keeps the same buffer pointer.
    map.resize(2, 2, false);
    EXPECT_EQ(buffer, map.getVertWeights());
    expectRow(map, 0, {0.25, 0.75});
    expectRow(map, 1, {1.0, 0.0});
}

TEST(InfluenceWeightsMap, ResizeWithKeepCopiesTheCellsBothShapesHave) {
    struct Case {
        unsigned oldVerts, oldColumns, verts, columns;
    } cases[] = {{10, 2, 10, 4}, {4, 3, 6, 2}, {4, 3, 2, 5}, {4, 3, 4, 3}, {4, 3, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.oldVerts << " x " << c.oldColumns << " to " << c.verts << " x " << c.columns);
        const unsigned oldVerts = c.oldVerts;
        const unsigned oldColumns = c.oldColumns;
        InfluenceWeightsMap map;
        map.resize(oldVerts, oldColumns, false);
        for (unsigned v = 0; v < oldVerts; v++) {
            for (unsigned k = 0; k < oldColumns; k++) {
                *map.getVertWeights(v, k) = 1 + v * 10 + k;
            }
        }
        map.resize(c.verts, c.columns, true);
        ASSERT_EQ(c.verts, map.getNumVerts());
        ASSERT_EQ(c.columns, map.getNumInfluences());
        for (unsigned v = 0; v < c.verts; v++) {
            for (unsigned k = 0; k < c.columns; k++) {
                // Cells hold 1 + v * 10 + k, so each is distinct and nonzero. Going from 4 x 3 to
                // 6 x 2, cell (3, 1) keeps 32, while the new row 5 and the dropped column 2 read
                // as 0.
                const double expected = v < oldVerts && k < oldColumns ? 1 + v * 10 + k : 0.0;
                EXPECT_EQ(expected, *map.getVertWeights(v, k)) << "vertex " << v << ", column " << k;
            }
        }
    }
}

TEST(InfluenceWeightsMap, ResizeWithoutKeepZeroesAndZeroDimensionFreesTheBuffer) {
    InfluenceWeightsMap map;
    fillMap(map, {{0.5, 0.5}});
    // Without keep, every cell becomes zero, even the cells that both shapes share.
    map.resize(3, 2, false);
    for (unsigned v = 0; v < 3; v++) {
        expectRow(map, v, {0.0, 0.0});
    }
    // Zero columns free the buffer, but the vertex count and the logical mapping stay.
    map.resize(3, 0, true);
    EXPECT_FALSE(map.isInitialized());
    EXPECT_EQ(3u, map.getNumVerts());
    EXPECT_TRUE(map.hasLogicalInfluence(1)) << "the mapping stays";
}

TEST(InfluenceWeightsMap, SizesAndOffsetsDoNotWrapAt32Bits) {
    // 65537 * 65537 is 4295098369, and 65536 * 65537 + 65536 is 4295098368. Both exceed 2^32, so
    // 32-bit arithmetic would wrap.
    EXPECT_EQ(4295098369ull, InfluenceWeightsMap::cellCount(65537, 65537));
    EXPECT_EQ(4295098368ull, InfluenceWeightsMap::cellOffset(65536, 65536, 65537));
}

TEST(InfluenceWeightsMap, AnImpossibleBufferRaisesAndLeavesTheMapAsItWas) {
    InfluenceWeightsMap map;
    fillMap(map, {{0.25, 0.75}, {0.5, 0.5}});
    const double* buffer = map.getVertWeights();
    // The requested cell count cannot be allocated. The bad_alloc must leave the shape, buffer and
    // contents as they were.
    EXPECT_THROW(map.resize(0xFFFFFFFFu, 0xFFFFFFFFu, true), std::bad_alloc);
    EXPECT_EQ(2u, map.getNumVerts());
    EXPECT_EQ(2u, map.getNumInfluences());
    EXPECT_EQ(buffer, map.getVertWeights());
    expectRow(map, 1, {0.5, 0.5});
}

TEST(InfluenceWeightsMap, MappingGrowsOneColumnAtATimeAndNeverRemaps) {
    InfluenceWeightsMap map;
    // Two unmapped spare columns take logicals 7 and 3 without any growth.
    map.resize(3, 2, false);
    map.addInfluenceMapping(7);
    map.addInfluenceMapping(3);
    EXPECT_EQ(2u, map.getNumInfluences()) << "two spare columns take the first two influences";
    *map.getLogicalInfluence(7, 2) = 0.4;
    *map.getLogicalInfluence(3, 2) = 0.6;

    // A full map grows to exactly three columns. Physical indices follow the order in which
    // influences were added, and existing cells stay in their columns.
    map.addInfluenceMapping(11);
    EXPECT_EQ(3u, map.getNumInfluences()) << "a third influence grows to three columns, not four";
    EXPECT_EQ(0u, map.getPhysicalIndex(7));
    EXPECT_EQ(1u, map.getPhysicalIndex(3));
    EXPECT_EQ(2u, map.getPhysicalIndex(11));
    EXPECT_EQ((std::vector<unsigned>{7, 3, 11}), map.physicalToLogical);
    expectRow(map, 2, {0.4, 0.6, 0.0});

    const double* buffer = map.getVertWeights();
    // Re-adding a logical that is already mapped neither reallocates nor appends.
    map.addInfluenceMapping(3);
    EXPECT_EQ(buffer, map.getVertWeights());
    EXPECT_EQ(3u, map.physicalToLogical.size());
    EXPECT_TRUE(map.hasPhysicalInfluence(2));
    EXPECT_FALSE(map.hasPhysicalInfluence(3));
}

// Columns added one at a time to a full map cost amortised time: the buffer grows by a quarter, so 20
// additions to 100 columns reallocate once, and every row keeps its cells in their columns.
TEST(InfluenceWeightsMap, OneAtATimeTheBufferGrowsByAQuarter) {
    InfluenceWeightsMap map;
    std::vector<Row> rows(3, Row(100, 0.0));
    // Rows 0, 1 and 2 hold 0.5, 1.5 and 2.5 at columns 0, 40 and 80, so a misplaced copy would
    // show.
    for (unsigned v = 0; v < 3; v++) rows[v][v * 40] = 0.5 + v;
    fillMap(map, rows);
    int reallocations = 0;
    for (unsigned logical = 100; logical < 120; logical++) {
        const double* before = map.getVertWeights();
        map.addInfluenceMapping(logical);
        reallocations += before != map.getVertWeights() ? 1 : 0;
        EXPECT_EQ(logical, map.getPhysicalIndex(logical));
    }
    // The first addition to the full 100 columns grows the buffer to 125. The other 19 additions
    // fit into spare columns.
    EXPECT_EQ(1, reallocations);
    EXPECT_EQ(125u, map.getNumInfluences());
    EXPECT_EQ(120u, map.physicalToLogical.size());
    for (unsigned v = 0; v < 3; v++) {
        Row expected(125, 0.0);
        expected[v * 40] = 0.5 + v;
        expectRow(map, v, expected);
    }
}

TEST(InfluenceWeightsMap, AddingToAMapWithoutRowsSizesItFirst) {
    InfluenceWeightsMap map;
    map.resize(0, 2, false);
    // The two-argument form gives the vertex count first, which sizes a map without rows to 5
    // rows. A later call with 8 leaves the rows alone.
    map.addInfluenceMapping(5, 9);
    EXPECT_EQ(5u, map.getNumVerts());
    EXPECT_EQ(2u, map.getNumInfluences());
    EXPECT_EQ(0u, map.getPhysicalIndex(9));
    map.addInfluenceMapping(8, 4);
    EXPECT_EQ(5u, map.getNumVerts()) << "rows stay once the map has them";
}

TEST(InfluenceWeightsMap, SeveralInfluencesAtOnceGiveTheResultOfOneByOne) {
    // The list holds a repeat of 2 and logicals already mapped. The expected mapping {0, 1, 2, 40,
    // 41, 42} shows both are skipped, and the new logicals are appended in first-seen order.
    const std::vector<unsigned> added{40, 2, 41, 2, 0, 42};
    InfluenceWeightsMap single;
    InfluenceWeightsMap batch;
    for (InfluenceWeightsMap* map : {&single, &batch}) {
        fillMap(*map, {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.0}}, 3);
    }
    for (unsigned l : added) {
        single.addInfluenceMapping(l);
    }
    batch.addInfluenceMappings(added);
    EXPECT_EQ(single.getNumInfluences(), batch.getNumInfluences());
    EXPECT_EQ(single.physicalToLogical, batch.physicalToLogical);
    EXPECT_EQ((std::vector<unsigned>{0, 1, 2, 40, 41, 42}), batch.physicalToLogical);
    for (unsigned v = 0; v < 2; v++) {
        EXPECT_EQ(rowOf(single, v), rowOf(batch, v)) << "vertex " << v;
    }

    // Spare columns are used before the buffer grows.
    InfluenceWeightsMap spare;
    // Five columns with none mapped take all three new logicals, so the width stays 5.
    spare.resize(2, 5, false);
    spare.addInfluenceMappings({1, 2, 3});
    EXPECT_EQ(5u, spare.getNumInfluences());
}

TEST(InfluenceWeightsMap, CopiesTakeRowsAndMapping) {
    InfluenceWeightsMap source;
    fillMap(source, {{0.1, 0.9, 0}, {0.2, 0.8, 0}, {0.3, 0.7, 0}, {0.4, 0.6, 0}}, 2);

    InfluenceWeightsMap range;
    // Rows 1 and 2 are copied, together with the source's width and mapping.
    range.copyFromRange(source, 1, 2);
    EXPECT_EQ(2u, range.getNumVerts());
    EXPECT_EQ(3u, range.getNumInfluences());
    EXPECT_EQ(source.physicalToLogical, range.physicalToLogical);
    expectRow(range, 0, {0.2, 0.8, 0});
    expectRow(range, 1, {0.3, 0.7, 0});

    const unsigned vertices[] = {3, 4, 0};
    InfluenceWeightsMap random;
    // Vertex 4 lies beyond the source's four rows, so its row comes out as zeros.
    random.copyFromRandomAccess(source, vertices, 3);
    expectRow(random, 0, {0.4, 0.6, 0});
    expectRow(random, 1, {0, 0, 0});
    expectRow(random, 2, {0.1, 0.9, 0});
    EXPECT_TRUE(random.hasLogicalInfluence(1));
}

TEST(InfluenceWeightsMap, CopyFromAMapWithoutRowsChangesNothing) {
    InfluenceWeightsMap empty;
    empty.addInfluenceMapping(5);
    InfluenceWeightsMap target;
    fillMap(target, {{0.5, 0.5}});
    // A source without rows leaves the target's rows and mapping untouched, so logical 5 is not
    // added.
    target.copyFromRange(empty, 0, 0);
    const unsigned vertices[] = {0};
    target.copyFromRandomAccess(empty, vertices, 1);
    EXPECT_FALSE(target.hasLogicalInfluence(5));
    EXPECT_EQ((std::vector<unsigned>{0, 1}), target.physicalToLogical);
    expectRow(target, 0, {0.5, 0.5});
}

TEST(InfluenceWeightsMap, ColumnAccess) {
    InfluenceWeightsMap map;
    map.resize(4, 3, false);
    map.addInfluenceMapping(6);
    map.addInfluenceMapping(2);
    // Logical 3 is unmapped, so both the column lookup and the cell lookup return null.
    EXPECT_EQ(nullptr, map.getLogicalInfluence(3));
    EXPECT_EQ(nullptr, map.getLogicalInfluence(3, 1));

    double* cell = map.getLogicalInfluence(2);
    // Cells of one column lie getNumInfluences apart, because rows are stored one after another.
    for (unsigned v = 0; v < 4; v++, cell += map.getNumInfluences()) {
        *cell = 0.1 * (v + 1);
    }
    // getLogicalInfluence takes (logical, vertex), while getVertWeights takes (vertex, physical).
    // Logical 2 is physical 1.
    EXPECT_EQ(map.getVertWeights(3, 1), map.getLogicalInfluence(2, 3));
    MDoubleArray column;
    map.getLogicalInfluenceWeights(2, column);
    ASSERT_EQ(4u, column.length());
    for (unsigned v = 0; v < 4; v++) {
        EXPECT_DOUBLE_EQ(0.1 * (v + 1), column[v]) << "vertex " << v;
    }

    *map.getVertWeights(1, 0) = -0.5;
    // Only a positive cell counts as use. Column 0 holds zeros and -0.5, and logical 99 is not
    // mapped.
    EXPECT_FALSE(map.isPhysicalInfluenceUsed(0)) << "zeros and negative values do not count";
    EXPECT_FALSE(map.isLogicalInfluenceUsed(6));
    EXPECT_TRUE(map.isLogicalInfluenceUsed(2));
    EXPECT_FALSE(map.isLogicalInfluenceUsed(99));
}

TEST(InfluenceWeightsMap, RowSumsAndCaps) {
    InfluenceWeightsMap map;
    fillMap(map, {{-0.2, 0.7, 1.4}, {0.25, 0.5, 0.25}});
    // The sum counts the negative cell: -0.2 + 0.7 + 1.4 = 1.9.
    EXPECT_DOUBLE_EQ(1.9, map.vertexWeightSum(0));
    // Capping clamps each cell to 0..1, giving 0, 0.7 and 1.0, and returns the new sum of 1.7.
    EXPECT_DOUBLE_EQ(1.7, map.forceWeightCap(0));
    expectRow(map, 0, {0.0, 0.7, 1.0});
    // Row 1 sums to exactly 1.0, so 1.000001 passes and 1.0000011 does not. The allowed difference
    // lies between 1e-6 and 1.1e-6.
    EXPECT_TRUE(map.isNormalized(1, 1.000001));
    EXPECT_FALSE(map.isNormalized(1, 1.0000011));

    *map.getVertWeights(1, 1) = std::numeric_limits<double>::quiet_NaN();
    // The NaN cell is set to 0, leaving 0.25 + 0.25.
    EXPECT_DOUBLE_EQ(0.5, map.forceWeightCap(1));
    expectRow(map, 1, {0.25, 0.0, 0.25});
}

TEST(InfluenceWeightsMap, SetInfluenceWeightsCapsTheOtherColumns) {
    InfluenceWeightsMap map;
    fillMap(map, {{0.0, 0.6, 0.2}, {0.0, 0.1, 0.1}, {0.5, 0.3, 0.2}});
    MDoubleArray values;
    values.append(0.7);
    values.append(0.7);
    values.append(1.0);
    // Column 0 takes each value, and the other columns share what remains up to 1. In row 0 they
    // sum to 0.8 and must fit into 0.3, so each is scaled by 3/8.
    map.setInfluenceWeights(0, values);
    expectRow(map, 0, {0.7, 0.6 * 3 / 8, 0.2 * 3 / 8});
    // In row 1 the other columns sum to 0.2, which fits under 0.3, so they are unchanged.
    expectRow(map, 1, {0.7, 0.1, 0.1});
    // A value of 1.0 leaves nothing, so the other columns become 0.
    expectRow(map, 2, {1.0, 0.0, 0.0});
}

TEST(InfluenceWeightsMap, SetInfluenceWeightsRefusesBadInputWithoutChanges) {
    InfluenceWeightsMap map;
    // Three columns with only two mapped, so column 2 is allocated but has no influence.
    fillMap(map, {{0.5, 0.5, 0.0}, {0.25, 0.75, 0.0}}, 2);
    MDoubleArray two(2, 1.0);
    MDoubleArray three(3, 1.0);
    struct Case {
        unsigned column;
        const MDoubleArray* values;
        const char* message;
    } cases[] = {
        {2, &two, "invalid influence specified"},  // allocated but not mapped
        {9, &two, "invalid influence specified"},
        {0, &three, "invalid source vertex count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            map.setInfluenceWeights(c.column, *c.values);
            ADD_FAILURE() << "no exception";
        } catch (const SkinLayerException& e) {
            EXPECT_EQ(c.message, e.message);
        }
        // Rows are checked after every case, so no rejected call has changed anything.
        expectRow(map, 0, {0.5, 0.5, 0.0});
        expectRow(map, 1, {0.25, 0.75, 0.0});
    }
}

TEST(InfluenceWeightsMap, SetLogicalInfluenceWeightsMapsANewInfluence) {
    InfluenceWeightsMap map;
    fillMap(map, {{0.6, 0.2}, {1.0, 0.0}});
    MDoubleArray values;
    values.append(0.5);
    values.append(0.0);
    // Logical 12 is new, so it is appended as physical column 2. In row 0 the other columns,
    // summing 0.8, are scaled to 0.5: 0.6 becomes 0.375 and 0.2 becomes 0.125.
    map.setLogicalInfluenceWeights(12, values);
    ASSERT_TRUE(map.hasLogicalInfluence(12));
    EXPECT_EQ(2u, map.getPhysicalIndex(12));
    expectRow(map, 0, {0.6 * 0.5 / 0.8, 0.2 * 0.5 / 0.8, 0.5});
    expectRow(map, 1, {1.0, 0.0, 0.0});
}

class ParentTable : public testing::Test {
protected:
    void SetUp() override {
        // The child maps logicals 1 and 5, and the parent lacks logical 5.
        fillMap(parent, {{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}});  // logical 0, 1
        child.resize(3, 2, false);
        child.addInfluenceMapping(1);
        child.addInfluenceMapping(5);
        child.setParentMap(&parent);
    }

    InfluenceWeightsMap parent;
    InfluenceWeightsMap child;
};

TEST_F(ParentTable, AMissingParentInfluenceGivesANullEntry) {
    // The table is invalid until initializeParentMapping builds it.
    EXPECT_FALSE(child.isParentMapValid());
    child.initializeParentMapping();
    EXPECT_TRUE(child.isParentMapValid());
    // Entry 0 is the child's physical 0, which is logical 1, and it points at the parent's column
    // for logical 1.
    EXPECT_EQ(parent.getLogicalInfluence(1), child.getParentInfluence(0));
    EXPECT_EQ(nullptr, child.getParentInfluence(1));
    EXPECT_EQ(nullptr, child.getParentInfluence(1, 2));
}

TEST_F(ParentTable, AfterEnsuringTheParentsInfluencesNoEntryIsNull) {
    child.initializeParentMapping();
    // Adding the missing logical 5 widens the parent, which invalidates the table built just
    // before.
    child.ensureParentHasAllInfluences();
    EXPECT_TRUE(parent.hasLogicalInfluence(5));
    EXPECT_FALSE(child.isParentMapValid()) << "the parent was widened";
    child.initializeParentMapping();
    for (unsigned j = 0; j < 2; j++) {
        ASSERT_NE(nullptr, child.getParentInfluence(j)) << "entry " << j;
        for (unsigned v = 0; v < 3; v++) {
            EXPECT_EQ(parent.getLogicalInfluence(child.physicalToLogical[j], v),
                      child.getParentInfluence(j, v));
        }
    }
    // Child column 0 maps to parent logical 1, whose vertex 2 holds 0.6.
    EXPECT_DOUBLE_EQ(0.6, *child.getParentInfluence(0, 2));
}

TEST_F(ParentTable, NewParentColumnInSpareSpaceIsSeenToo) {
    // Four columns with two mapped leave spares, so adding logical 5 does not reallocate. The
    // rebuilt table must still find the new column.
    parent.resize(3, 4, true);  // spare columns: adding logical 5 keeps the buffer
    child.initializeParentMapping();
    const double* buffer = parent.getVertWeights();
    child.ensureParentHasAllInfluences();
    EXPECT_EQ(buffer, parent.getVertWeights());
    child.initializeParentMapping();
    EXPECT_EQ(parent.getLogicalInfluence(5), child.getParentInfluence(1));
}

TEST_F(ParentTable, WideningTheParentInvalidatesTheTable) {
    child.ensureParentHasAllInfluences();
    child.initializeParentMapping();
    ASSERT_TRUE(child.isParentMapValid());
    // Any reshape of the parent invalidates the table, and rebuilding it points at the new buffer.
    parent.resize(3, parent.getNumInfluences() + 1, true);
    EXPECT_FALSE(child.isParentMapValid());
    child.initializeParentMapping();
    EXPECT_TRUE(child.isParentMapValid());
    EXPECT_EQ(parent.getLogicalInfluence(5, 1), child.getParentInfluence(1, 1));
}

TEST_F(ParentTable, TheParentIsWidenedToTheChildsColumnCountOnce) {
    InfluenceWeightsMap narrow;
    narrow.resize(3, 1, false);
    narrow.addInfluenceMapping(1);
    child.setParentMap(&narrow);
    // The one-column parent grows once, to the child's two columns, and gains logical 5.
    child.ensureParentHasAllInfluences();
    EXPECT_EQ(2u, narrow.getNumInfluences());
    EXPECT_EQ((std::vector<unsigned>{1, 5}), narrow.physicalToLogical);
}

// A check that found the parent complete holds only while neither mapping changes: a new child
// influence, a parent mapping replaced in place (same shape, so the same buffer), another parent.
TEST_F(ParentTable, TheParentIsCheckedAgainAfterEitherMappingChanged) {
    child.ensureParentHasAllInfluences();
    // A new child influence makes the next call check the parent again.
    child.addInfluenceMapping(7);
    child.ensureParentHasAllInfluences();
    EXPECT_TRUE(parent.hasLogicalInfluence(7));

    InfluenceWeightsMap other;
    other.resize(3, parent.getNumInfluences(), false);
    other.addInfluenceMapping(1);
    const double* buffer = parent.getVertWeights();
    // The other map has the same shape, so the parent keeps its buffer while its mapping is
    // replaced by logical 1 alone.
    parent.copyFromRange(other, 0, 2);
    ASSERT_EQ(buffer, parent.getVertWeights());
    child.ensureParentHasAllInfluences();
    EXPECT_TRUE(parent.hasLogicalInfluence(5));
    EXPECT_TRUE(parent.hasLogicalInfluence(7));

    InfluenceWeightsMap second;
    second.resize(3, 1, false);
    child.setParentMap(&second);
    child.ensureParentHasAllInfluences();
    // A fresh one-column parent receives all three child logicals: 1, 5 and 7.
    EXPECT_EQ(3u, second.physicalToLogical.size());
}

TEST_F(ParentTable, MappingAnInfluenceThatExistsKeepsTheTable) {
    child.ensureParentHasAllInfluences();
    child.initializeParentMapping();
    // Mapping logical 5 again changes nothing, so the table stays valid. A new logical 6
    // invalidates it.
    child.addInfluenceMapping(5);
    EXPECT_TRUE(child.isParentMapValid());
    child.addInfluenceMapping(6);
    EXPECT_FALSE(child.isParentMapValid());
}

}  // namespace
