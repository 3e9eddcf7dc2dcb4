// Undo records: range and list snapshots of maps and lists, per-vertex records, and a layer's bundle.

#include "roadSupport.h"

#include "layers/SkinLayerUndoRedo.h"
#include "layers/WeightsChange.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Fixture whose tests assume six mesh vertices, 0 to 5: the long-stroke test below expects odd
// vertices 5, 3 and 1 to survive, and its last sample 1199 lands on vertex 1199 % 6 = 5.
class UndoRecords : public UnboundManagerTest {
protected:
    UndoRecords() : UnboundManagerTest(6) {}
};

TEST_F(UndoRecords, RangeRecordRestoresItsRowsAndZeroesColumnsAddedSince) {
    SkinLayer* layer = addLayer("layer");
    for (unsigned v = 0; v < verts; v++) {
        // Vertex v gets logical 0 = 0.1 * v, so vertex 3 holds 0.3 there, and every vertex holds
        // 0.5 on logical 4.
        setRow(*layer, v, {{0, 0.1 * v}, {4, 0.5}});
    }
    WeightsChange change;
    change.initializeMapRange(2, 4, layer->influenceWeights);

    for (unsigned v = 0; v < verts; v++) {
        setRow(*layer, v, {{0, 0.9}, {4, 0.05}, {7, 0.05}});
    }
    change.restore();
    for (unsigned v = 2; v <= 4; v++) {
        SCOPED_TRACE(v);
        expectWeights(*layer, v, {{0, 0.1 * v}, {4, 0.5}, {7, 0.0}});
    }
    expectWeights(*layer, 5, {{0, 0.9}, {4, 0.05}, {7, 0.05}});
    expectWeights(*layer, 1, {{0, 0.9}, {4, 0.05}, {7, 0.05}});
    // Logicals 0, 4 and 7: restore zeroes the later column's cells but never unmaps it.
    EXPECT_EQ(3u, layer->influenceWeights.physicalToLogical.size()) << "the mapping stays";
}

// Vertex 3 is listed twice. Restore still leaves it at its one recorded value, 0.25. Vertex 5 had
// no weight on logical 1 when recorded, so it comes back as 0.0.
TEST_F(UndoRecords, ListModeRestoresDuplicatesInOrder) {
    SkinLayer* layer = addLayer("layer");
    setRow(*layer, 3, {{1, 0.25}});
    unsigned* vertices = new unsigned[3];
    vertices[0] = 3;
    vertices[1] = 5;
    vertices[2] = 3;
    WeightsChange change;
    change.initializeMapRandomAccess(vertices, 3, layer->influenceWeights);
    // The record keeps the very array it was given, not a copy; the test never frees it.
    EXPECT_EQ(vertices, change.getRandomAccess());
    setRow(*layer, 3, {{1, 0.75}});
    setRow(*layer, 5, {{1, 0.75}});
    change.restore();
    expectWeights(*layer, 3, {{1, 0.25}});
    expectWeights(*layer, 5, {{1, 0.0}});
}

// A weight tool's record lists the vertices of the mesh it read, which may have more than the layer's
// rows when another mesh was connected: restore writes the rows the map has and nothing past them (the
// memory checkers see any write outside), for a map and for a list alike.
TEST_F(UndoRecords, RecordsSkipVerticesPastTheTargetsRows) {
    // Entries verts and verts + 40 lie past the map's rows. Only rows 2 and verts - 1 are written
    // back, and the vertex count stays verts.
    SkinLayer* layer = addLayer("layer");
    setRow(*layer, 2, {{1, 0.25}});
    unsigned* vertices = new unsigned[4];
    vertices[0] = 2;
    vertices[1] = verts;
    vertices[2] = verts + 40;
    vertices[3] = verts - 1;
    WeightsChange change;
    change.initializeMapRandomAccess(vertices, 4, layer->influenceWeights);
    setRow(*layer, 2, {{1, 0.75}});
    setRow(*layer, verts - 1, {{1, 0.5}});
    change.restore();
    expectWeights(*layer, 2, {{1, 0.25}});
    // Row verts - 1 held nothing on logical 1 at record time, so the 0.5 written after it is
    // undone to 0.0.
    expectWeights(*layer, verts - 1, {{1, 0.0}});
    EXPECT_EQ(verts, layer->influenceWeights.getNumVerts());

    SkinLayerWeightList list;
    list.resize(verts, 0.5);
    WeightsChange listed;
    // The span runs 30 past the list's end. Restore brings back only verts - 2 and verts - 1, and
    // does not grow the list.
    listed.initializeListRange(verts - 2, verts + 30, list);
    list.setWeight(verts - 1, 0.125);
    listed.restore();
    EXPECT_EQ(0.5, list.getWeight(verts - 1));
    EXPECT_EQ(verts, list.getSize());
}

// A record made while the list is uninitialized restores by releasing it again. A record of a
// present list recreates it at full size after a release, with only the recorded span filled.
TEST_F(UndoRecords, ListRecordsOfAbsentAndPresentLists) {
    SkinLayerWeightList list;
    WeightsChange absent;
    absent.initializeListRange(0, 5, list);
    list.resize(6, 0.3);
    absent.restore();
    EXPECT_FALSE(list.isInitialized()) << "recorded absent: removed again";

    list.resize(6, 0.3);
    list.setWeight(2, 0.9);
    WeightsChange present;
    present.initializeListRange(1, 2, list);
    list.release();
    present.restore();
    ASSERT_TRUE(list.isInitialized());
    EXPECT_EQ(6u, list.getSize());
    // Indices 1 and 2 come from the record as 0.3 and 0.9. The rest of the recreated list is 0.0,
    // not the 0.3 it held before the release.
    const double expected[] = {0.0, 0.3, 0.9, 0.0, 0.0, 0.0};
    for (unsigned v = 0; v < 6; v++) {
        EXPECT_EQ(expected[v], list.getWeight(v)) << "vertex " << v;
    }

    // A record that was never initialized restores nothing, so the list keeps 0.3 at index 1.
    WeightsChange never;
    never.restore();
    EXPECT_EQ(0.3, list.getWeight(1));
}

// restoreWeights reflattens into the root layer and reports the changed vertices to the display
// updater. A listed record covers exactly vertices 1 and 4, reported as the span 1..4. Vertex 2
// lies inside that span but is not in the list, so the root still shows the layer's {2: 1.0}, not
// the hidden 0.5 edit.
TEST_F(UndoRecords, RestoreReportsListedVerticesOrTheWholeLayer) {
    SkinLayer* bottom = addLayer("bottom");
    SkinLayer* layer = addLayer("layer");
    for (unsigned v = 0; v < verts; v++) {
        setRow(*bottom, v, {{0, 1.0}});
    }
    unsigned* vertices = new unsigned[2];
    vertices[0] = 1;
    vertices[1] = 4;
    WeightsChange listed;
    listed.initializeMapRandomAccess(vertices, 2, layer->influenceWeights);
    for (unsigned v = 0; v < verts; v++) {
        setRow(*layer, v, {{2, 1.0}});
    }
    // An unreported edit of vertex 2 shows whether vertex 2 was flattened.
    *layer->influenceWeights.getLogicalInfluence(2, 2) = 0.5;
    manager->displayUpdater.reset();
    layer->restoreWeights(listed, NULL);
    // The layer had no rows at record time, so after restore the root shows only the bottom
    // layer's weight.
    expectWeights(*manager->rootLayer, 1, {{0, 1.0}});
    expectWeights(*manager->rootLayer, 4, {{0, 1.0}});
    expectWeights(*manager->rootLayer, 2, {{2, 1.0}});
    EXPECT_EQ(1u, manager->displayUpdater.range.first);
    EXPECT_EQ(4u, manager->displayUpdater.range.last);

    WeightsChange range;
    // The snapshot is taken after the 0.5 edit. A range restore reflattens every vertex, so vertex
    // 2 becomes 0.5 from the layer plus the remaining 0.5 from the bottom layer on logical 0.
    range.initializeMapRange(0, verts - 1, layer->influenceWeights);
    layer->restoreWeights(range, NULL);
    expectWeights(*manager->rootLayer, 2, {{0, 0.5}, {2, 0.5}});

    // A list record whose restore removes the mask reports the whole layer.
    unsigned* one = new unsigned[1];
    one[0] = 0;
    WeightsChange weights;
    weights.initializeMapRandomAccess(one, 1, layer->influenceWeights);
    WeightsChange mask;
    mask.initializeListRange(0, verts - 1, layer->maskWeights);
    // An all-zero mask hides the layer, so after wholeLayerChanged vertex 3 shows the bottom
    // layer's 1.0.
    layer->maskWeights.resize(verts, 0.0);
    layer->wholeLayerChanged(1);
    expectWeights(*manager->rootLayer, 3, {{0, 1.0}});
    // The weights record lists only vertex 0. The mask record releases the mask, and that forces a
    // whole-layer update, so vertex 3 returns to the layer's {2: 1.0}.
    layer->restoreWeights(weights, &mask);
    EXPECT_FALSE(layer->maskWeights.isInitialized());
    expectWeights(*manager->rootLayer, 3, {{2, 1.0}});
}

// Each step saves the vertex before editing it. Undo returns to the state before the first save,
// and redo to the state after the last edit. Two rounds show that both can be repeated.
TEST_F(UndoRecords, PerVertexRecordsUndoToTheFirstStateAndRedoToTheLast) {
    SkinLayer* layer = addLayer("layer");
    setRow(*layer, 1, {{0, 0.1}});
    LayerWeightsChange stroke;
    for (double value : {0.2, 0.3, 0.4}) {
        stroke.influenceRecord.saveUndoInfo(layer->influenceWeights, 1);
        stroke.maskRecord.saveUndoInfo(layer->maskWeights, 1);
        layer->maskWeights.resize(verts, 0.0);
        layer->maskWeights.setWeight(1, value);
        setRow(*layer, 1, {{0, value}, {5, value}});
    }
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        stroke.undo(*layer);
        expectWeights(*layer, 1, {{0, 0.1}, {5, 0.0}});
        // The mask was absent before the first save, so undo releases it again rather than zeroing
        // it.
        EXPECT_FALSE(layer->maskWeights.isInitialized()) << "the stroke created the mask";
        EXPECT_EQ(0.1, root(0, 1));
        stroke.redo(*layer);
        expectWeights(*layer, 1, {{0, 0.4}, {5, 0.4}});
        ASSERT_TRUE(layer->maskWeights.isInitialized());
        EXPECT_EQ(verts, layer->maskWeights.getSize());
        EXPECT_EQ(0.4, layer->maskWeights.getWeight(1));
        EXPECT_EQ(0.0, layer->maskWeights.getWeight(0));
        // The root's logical 5 is expected to be mask 0.4 times weight 0.4, which is 0.16.
        EXPECT_EQ(0.4 * 0.4, root(5, 1));
    }
    // Undo and redo must leave the flattener running.
    EXPECT_FALSE(manager->flattener.isSuspended());
}

// A count of zero records no vertex, and redo with no records leaves the row alone. A count of 2
// records vertices 0 and 1, and vertex 1, pushed last, is at the front.
TEST_F(UndoRecords, EmptyRecordsChangeNothing) {
    SkinLayer* layer = addLayer("layer");
    setRow(*layer, 0, {{0, 0.5}});
    SkinLayerUndoRedo::WeightsChange<SkinLayerUndoRedo::VertexInfluenceData, InfluenceWeightsMap> record;
    record.saveUndoInfoForAll(layer->influenceWeights, 0);
    EXPECT_TRUE(record.undoRecords.empty());
    record.redo(layer->influenceWeights);
    expectWeights(*layer, 0, {{0, 0.5}});
    record.saveUndoInfoForAll(layer->influenceWeights, 2);
    EXPECT_EQ(2u, record.undoRecords.size());
    EXPECT_EQ(1u, record.undoRecords.front().vertex) << "newest first";
}

// Exact bits of a whole map row by logical influence, so that signed zeros and NaN payloads count.
std::vector<uint64_t> rowBits(const InfluenceWeightsMap& map, unsigned v, const std::vector<unsigned>& logicals) {
    // The comparison uses bit patterns because == treats -0.0 as equal to 0.0 and NaN as unequal
    // to itself. A logical that is not mapped reads as +0.0 bits.
    std::vector<uint64_t> out;
    for (unsigned logical : logicals) {
        const double* cell = map.getLogicalInfluence(logical, v);
        const double value = cell == NULL ? 0.0 : *cell;
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        out.push_back(bits);
    }
    return out;
}

// Sparse pass: vertex v holds 0.125 * (v + 1) on logical v % 4, so vertex 5 has 0.75 on logical 1.
// The dense pass adds 0.01 to every cell; NaN stays NaN and -0.0 becomes 0.01. In both passes only
// rows 2 and 4 are edited, so dropUnchangedRows turns the range record into the list {2, 4}.
// Restore brings back every bit, including logical 9 as +0.0.
TEST_F(UndoRecords, RecordsKeepOnlyTheRowsAnEditChangedAndRestoreThemBitForBit) {
    // Sparse rows with a signed zero and a NaN, and a row with every cell set (kept whole, not cell by cell).
    SkinLayer* layer = addLayer("layer");
    InfluenceWeightsMap& map = layer->influenceWeights;
    for (unsigned logical : {0u, 1u, 2u, 3u}) map.addInfluenceMapping(logical);
    for (unsigned v = 0; v < verts; v++) *map.getLogicalInfluence(v % 4, v) = 0.125 * (v + 1);
    *map.getLogicalInfluence(1, 2) = -0.0;
    *map.getLogicalInfluence(3, 4) = std::nan("7");
    for (bool dense : {false, true}) {
        SCOPED_TRACE(dense ? "every cell set" : "sparse");
        if (dense)
            for (unsigned v = 0; v < verts; v++)
                for (unsigned logical : {0u, 1u, 2u, 3u}) *map.getLogicalInfluence(logical, v) += 0.01;
        const std::vector<unsigned> logicals = {0, 1, 2, 3, 9};
        std::vector<std::vector<uint64_t>> before;
        for (unsigned v = 0; v < verts; v++) before.push_back(rowBits(map, v, logicals));

        WeightsChange record;
        record.initializeMapRange(0, verts - 1, map);
        map.addInfluenceMapping(9);
        *map.getLogicalInfluence(9, 2) = 0.5;
        *map.getLogicalInfluence(0, 4) = 0.75;
        // Rows are compared with the current map, including a column mapped after the snapshot.
        record.dropUnchangedRows();
        ASSERT_NE(nullptr, record.getRandomAccess());
        EXPECT_EQ(std::vector<unsigned>({2, 4}),
                  std::vector<unsigned>(record.getRandomAccess(), record.getRandomAccess() + record.getRandomAccessLength()));
        record.restore();
        for (unsigned v = 0; v < verts; v++) EXPECT_EQ(before[v], rowBits(map, v, logicals)) << "vertex " << v;

        record.dropUnchangedRows();
        // After the restore the kept rows match the map again, so a second drop empties the list.
        EXPECT_EQ(0u, record.getRandomAccessLength()) << "nothing differs any more";
    }
}

TEST_F(UndoRecords, ListRecordsKeepTheSpanOfChangedValues) {
    SkinLayerWeightList list;
    list.resize(6, 0.25);
    WeightsChange record;
    record.initializeListRange(0, 5, list);
    list.setWeight(1, 0.5);
    list.setWeight(3, -0.0);
    record.dropUnchangedRows();
    EXPECT_EQ(1u, record.getFirstVert());
    EXPECT_EQ(3u, record.getLastVert());
    list.setWeight(0, 0.75);  // outside the span: restore leaves it
    record.restore();
    const double expected[] = {0.75, 0.25, 0.25, 0.25, 0.25, 0.25};
    for (unsigned v = 0; v < 6; v++) EXPECT_EQ(expected[v], list.getWeight(v)) << v;
    EXPECT_FALSE(std::signbit(list.getWeight(3)));
    record.dropUnchangedRows();
    // After the restore every value in the span matches, so dropping leaves an empty record.
    EXPECT_TRUE(record.isEmpty());

    SkinLayerWeightList absent;
    WeightsChange created;
    created.initializeListRange(0, 5, absent);
    absent.resize(6, 0.0);
    created.dropUnchangedRows();
    // A record of a list that was absent and now exists is never empty, even if every value is
    // 0.0.
    EXPECT_FALSE(created.isEmpty()) << "undo must remove the list again";
    WeightsChange stillAbsent;
    SkinLayerWeightList none;
    stillAbsent.initializeListRange(0, 5, none);
    stillAbsent.dropUnchangedRows();
    EXPECT_TRUE(stillAbsent.isEmpty());
}

TEST_F(UndoRecords, PerVertexRecordsForgetVerticesThatEndAsTheyStarted) {
    SkinLayer* layer = addLayer("layer");
    for (unsigned v = 0; v < verts; v++) setRow(*layer, v, {{0, 0.5}, {3, -0.0}});
    SkinLayerUndoRedo::WeightsChange<SkinLayerUndoRedo::VertexInfluenceData, InfluenceWeightsMap> record;
    record.saveUndoInfoForAll(layer->influenceWeights, verts);
    // Vertex 2 changes twice, vertex 4 changes and comes back, vertex 5 loses its signed zero.
    record.saveUndoInfo(layer->influenceWeights, 2);
    setRow(*layer, 2, {{0, 0.25}});
    record.saveUndoInfo(layer->influenceWeights, 2);
    setRow(*layer, 2, {{0, 0.125}});
    setRow(*layer, 4, {{0, 0.75}});
    setRow(*layer, 4, {{0, 0.5}, {3, -0.0}});
    setRow(*layer, 5, {{0, 0.5}});
    record.dropUnchanged(layer->influenceWeights);
    std::vector<unsigned> kept;
    for (const auto& r : record.undoRecords) kept.push_back(r.vertex);
    // The order is newest first among the survivors of the for-all save. Vertex 2's two later
    // records are dropped.
    EXPECT_EQ(std::vector<unsigned>({5, 2}), kept) << "row records: each vertex's oldest is all undo needs";
    record.undo(layer->influenceWeights);
    expectWeights(*layer, 2, {{0, 0.5}});
    EXPECT_TRUE(std::signbit(*layer->influenceWeights.getLogicalInfluence(3, 5)));
}

// initializeMapRowsOf snapshots the current map over exactly the rows the other record kept. A
// list record yields its own copy of the list. A range record yields the same span, 2..3, and no
// list.
TEST_F(UndoRecords, AfterRecordCoversTheRowsTheBeforeRecordKept) {
    SkinLayer* layer = addLayer("layer");
    InfluenceWeightsMap& map = layer->influenceWeights;
    for (unsigned v = 0; v < verts; v++) setRow(*layer, v, {{0, 0.5}, {2, 0.25}});
    // Logical 9 is mapped before the snapshot, so the before record holds it as +0.0 on each row.
    map.addInfluenceMapping(9);  // mapped, but +0.0 on every recorded row
    WeightsChange before;
    before.initializeMapRange(0, verts - 1, map);
    setRow(*layer, 4, {{0, 0.125}, {9, 0.5}});
    setRow(*layer, 1, {{2, 1.0}});
    before.dropUnchangedRows();

    WeightsChange after;
    after.initializeMapRowsOf(before, map);
    ASSERT_NE(nullptr, after.getRandomAccess());
    EXPECT_NE(before.getRandomAccess(), after.getRandomAccess()) << "a copy of the list, not a shared one";
    EXPECT_EQ(std::vector<unsigned>({1, 4}),
              std::vector<unsigned>(after.getRandomAccess(), after.getRandomAccess() + after.getRandomAccessLength()));

    // Unreported edits of a row neither record holds show that restores leave it alone.
    *map.getLogicalInfluence(0, 3) = 0.75;
    // Restoring before, then after, toggles rows 1 and 4 between their two states. Row 3, in
    // neither list, keeps its unreported 0.75 through both rounds.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        before.restore();
        expectWeights(*layer, 4, {{0, 0.5}, {2, 0.25}});
        expectWeights(*layer, 1, {{0, 0.5}, {2, 0.25}});
        after.restore();
        expectWeights(*layer, 4, {{0, 0.125}, {9, 0.5}});
        expectWeights(*layer, 1, {{2, 1.0}});
        expectWeights(*layer, 3, {{0, 0.75}, {2, 0.25}});
    }

    WeightsChange range;
    range.initializeMapRange(2, 3, map);
    WeightsChange rangeAfter;
    rangeAfter.initializeMapRowsOf(range, map);
    EXPECT_EQ(nullptr, rangeAfter.getRandomAccess());
    EXPECT_EQ(2u, rangeAfter.getFirstVert());
    EXPECT_EQ(3u, rangeAfter.getLastVert());
}

// A stroke's record outgrows several storage chunks; the queue must keep every record intact, newest
// first, across chunk boundaries, reserved chunks and compaction.
TEST_F(UndoRecords, PerVertexRecordsOfALongStrokeStayNewestFirst) {
    typedef SkinLayerUndoRedo::RecordQueue<SkinLayerUndoRedo::VertexInfluenceData> Queue;
    Queue queue;
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(0u, queue.size());
    const unsigned count = 1200;
    for (unsigned i = 0; i < count; i++) {
        if (i == 0) queue.reserve(3);  // a chunk of three, one of them used
        if (i == 1) {
            queue.reserve(10);  // left empty: iteration must step over it
            queue.reserve(20);
        }
        SkinLayerUndoRedo::VertexInfluenceData data;
        data.vertex = i;
        // Record i carries i % 5 + 1 copies of 0.5 * i. For example, record 1199 holds five copies
        // of 599.5.
        data.rowWeights.assign(i % 5 + 1, 0.5 * i);
        data.physicalToLogical.assign(i % 5 + 1, i);
        queue.push_front(std::move(data));
    }
    EXPECT_EQ(count, queue.size());
    EXPECT_EQ(count - 1, queue.front().vertex);
    // Counting down from 1200 checks that the records run 1199, 1198, ... 0 with nothing skipped
    // or repeated.
    unsigned expected = count;
    for (Queue::const_iterator i = queue.begin(); i != queue.end(); ++i) {
        ASSERT_EQ(--expected, i->vertex);
        ASSERT_EQ(std::vector<double>(expected % 5 + 1, 0.5 * expected), i->rowWeights);
        ASSERT_EQ(std::vector<unsigned>(expected % 5 + 1, expected), i->physicalToLogical);
    }
    EXPECT_EQ(0u, expected);
    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.begin(), queue.end());

    // The same through a layer's record: every vertex painted twice, half of them back where they were.
    SkinLayer* layer = addLayer("layer");
    for (unsigned v = 0; v < verts; v++) setRow(*layer, v, {{0, 0.5}});
    SkinLayerUndoRedo::WeightsChange<SkinLayerUndoRedo::VertexInfluenceData, InfluenceWeightsMap> record;
    // Sample s paints vertex s % 6. Even vertices are set back to 0.5 and odd vertices to 0.0005 *
    // s, so only 1, 3 and 5 end changed.
    for (unsigned sample = 0; sample < count; sample++) {
        const unsigned v = sample % verts;
        record.saveUndoInfo(layer->influenceWeights, v);
        setRow(*layer, v, {{0, v % 2 == 0 ? 0.5 : 0.0005 * sample}});
    }
    record.dropUnchanged(layer->influenceWeights);
    std::vector<unsigned> kept;
    for (const auto& r : record.undoRecords) kept.push_back(r.vertex);
    EXPECT_EQ(std::vector<unsigned>({5, 3, 1}), kept);
    record.undo(layer->influenceWeights);
    for (unsigned v = 0; v < verts; v++) expectWeights(*layer, v, {{0, 0.5}});
    record.redo(layer->influenceWeights);
    // The last sample, 1199, falls on vertex 5, so redo gives it 0.0005 * 1199 = 0.5995.
    expectWeights(*layer, 5, {{0, 0.0005 * (count - 1)}});
}

}  // namespace
