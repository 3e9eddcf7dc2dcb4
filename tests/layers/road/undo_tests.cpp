// Undo records: range and list snapshots of maps and lists, per-vertex records, and a layer's bundle.

#include "roadSupport.h"

#include "layers/SkinLayerUndoRedo.h"
#include "layers/WeightsChange.h"

namespace {

class UndoRecords : public UnboundManagerTest {
protected:
    UndoRecords() : UnboundManagerTest(6) {}
};

TEST_F(UndoRecords, RangeRecordRestoresItsRowsAndZeroesColumnsAddedSince) {
    SkinLayer* layer = addLayer("layer");
    for (unsigned v = 0; v < verts; v++) {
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
    EXPECT_EQ(3u, layer->influenceWeights.physicalToLogical.size()) << "the mapping stays";
}

TEST_F(UndoRecords, ListModeRestoresDuplicatesInOrder) {
    SkinLayer* layer = addLayer("layer");
    setRow(*layer, 3, {{1, 0.25}});
    unsigned* vertices = new unsigned[3];
    vertices[0] = 3;
    vertices[1] = 5;
    vertices[2] = 3;
    WeightsChange change;
    change.initializeMapRandomAccess(vertices, 3, layer->influenceWeights);
    EXPECT_EQ(vertices, change.getRandomAccess());
    setRow(*layer, 3, {{1, 0.75}});
    setRow(*layer, 5, {{1, 0.75}});
    change.restore();
    expectWeights(*layer, 3, {{1, 0.25}});
    expectWeights(*layer, 5, {{1, 0.0}});
}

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
    const double expected[] = {0.0, 0.3, 0.9, 0.0, 0.0, 0.0};
    for (unsigned v = 0; v < 6; v++) {
        EXPECT_EQ(expected[v], list.getWeight(v)) << "vertex " << v;
    }

    WeightsChange never;
    never.restore();
    EXPECT_EQ(0.3, list.getWeight(1));
}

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
    expectWeights(*manager->rootLayer, 1, {{0, 1.0}});
    expectWeights(*manager->rootLayer, 4, {{0, 1.0}});
    expectWeights(*manager->rootLayer, 2, {{2, 1.0}});
    EXPECT_EQ(1u, manager->displayUpdater.range.first);
    EXPECT_EQ(4u, manager->displayUpdater.range.last);

    WeightsChange range;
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
    layer->maskWeights.resize(verts, 0.0);
    layer->wholeLayerChanged(1);
    expectWeights(*manager->rootLayer, 3, {{0, 1.0}});
    layer->restoreWeights(weights, &mask);
    EXPECT_FALSE(layer->maskWeights.isInitialized());
    expectWeights(*manager->rootLayer, 3, {{2, 1.0}});
}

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
        EXPECT_FALSE(layer->maskWeights.isInitialized()) << "the stroke created the mask";
        EXPECT_EQ(0.1, root(0, 1));
        stroke.redo(*layer);
        expectWeights(*layer, 1, {{0, 0.4}, {5, 0.4}});
        ASSERT_TRUE(layer->maskWeights.isInitialized());
        EXPECT_EQ(verts, layer->maskWeights.getSize());
        EXPECT_EQ(0.4, layer->maskWeights.getWeight(1));
        EXPECT_EQ(0.0, layer->maskWeights.getWeight(0));
        EXPECT_EQ(0.4 * 0.4, root(5, 1));
    }
    EXPECT_FALSE(manager->flattener.isSuspended());
}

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

}  // namespace
