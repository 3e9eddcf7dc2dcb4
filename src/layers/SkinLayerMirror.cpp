#include "layers/MirrorSetup.h"

#include "layers/ParallelVertexRange.h"
#include "layers/RowTransfer.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/WeightTransferAssociation.h"
#include "layers/defs.h"

#include <algorithm>
#include <utility>
#include <vector>

MirrorSetup::MirrorSetup(SkinLayer& layer)
    : flip(false),
      positiveToNegative(true),
      guessDirection(false),
      seamWidth(0.0),
      mirrorLayerWeights(true),
      mirrorLayerMask(true),
      mirrorLayerDq(true),
      layer(&layer) {}

namespace {

// Snapshots of rows taken by the pool's sections, each into its own rows' records.
struct RowSnapshots {
    const InfluenceWeightsMap* map;
    std::vector<SkinLayerUndoRedo::VertexInfluenceData>* records;

    static void take(const VertexRange& range, RowSnapshots& data) {
        for (unsigned v = range.first; v <= range.last; v++) {
            SkinLayerUndoRedo::snapshot(*data.map, (*data.records)[v], v);
        }
    }
};

}  // namespace

void MirrorSetup::initUndoInfo() {
    if (mirrorLayerWeights) {
        // As saveUndoInfoForAll: every row, vertex 0 first; the snapshots, each its own allocations, are
        // taken on the pool and queued here in that order.
        const InfluenceWeightsMap& map = layer->influenceWeights;
        const unsigned rows = map.getNumVerts();
        std::vector<SkinLayerUndoRedo::VertexInfluenceData> records(rows);
        if (rows > 0) {
            RowSnapshots data = {&map, &records};
            VertexRange all;
            all.setToAllVerts(rows);
            ParallelVertexRange::run(RowSnapshots::take, all, data);
        }
        influenceRecord.undoRecords.reserve(rows);
        for (unsigned v = 0; v < rows; v++) {
            influenceRecord.undoRecords.push_front(std::move(records[v]));
        }
    }
    if (mirrorLayerMask) {
        maskRecord.saveUndoInfoForAll(layer->maskWeights, layer->maskWeights.getSize());
    }
    if (mirrorLayerDq) {
        dqRecord.saveUndoInfoForAll(layer->dqWeights, layer->dqWeights.getSize());
    }
}

void MirrorSetup::undo() {
    // Whatever allocates before the first value is restored: an undo that fails changes nothing.
    influenceRecord.prepareUndo(layer->influenceWeights);
    maskRecord.prepareUndo(layer->maskWeights);
    dqRecord.prepareUndo(layer->dqWeights);
    influenceRecord.undo(layer->influenceWeights);
    maskRecord.undo(layer->maskWeights);
    dqRecord.undo(layer->dqWeights);
}

void MirrorSetup::redo() {
    influenceRecord.redo(layer->influenceWeights);
    maskRecord.redo(layer->maskWeights);
    dqRecord.redo(layer->dqWeights);
}

double mirrorBlendWeight(bool flip, bool positiveToNegative, double seamWidth, double axisCoordinate) {
    if (flip) {
        return 1.0;
    }
    double result;
    if (seamWidth == 0.0) {
        result = axisCoordinate > 0.0 ? 1.0 : 0.0;
    } else {
        // 0 at -width/4, 0.5 on the plane, 1 at +width/4.
        result = clamp(2.0 * axisCoordinate / seamWidth + 0.5, 0.0, 1.0);
    }
    return positiveToNegative ? 1.0 - result : result;
}

namespace {

// The rows of a mirror that take a part of their mirrored values, written by the pool's sections, each
// with its own column sums; only when no row can give the layer a new column (whose place would depend
// on the order of the rows).
struct MirrorRows {
    InfluenceWeightsMap* weights;
    const SparseRows* frozen;
    const WeightTransferAssociation* mirror;
    const std::vector<double>* fractions;
};

void mirrorRowsTask(const VertexRange& range, MirrorRows& data) {
    RowTransfer rows(*data.weights, *data.frozen, *data.mirror);
    for (unsigned v = range.first; v <= range.last; v++) {
        const double fraction = (*data.fractions)[v];
        if (!isCloseToZero(fraction)) {
            rows.transfer(v, fraction);
        }
    }
}

}  // namespace

void SkinLayer::mirrorWeights(MirrorSetup& setup) {
    Flattener::FlattenerSuspendScope suspend(manager.flattener);
    const unsigned rows = influenceWeights.getNumVerts();

    // Every vertex reads the values from before the mirror, also those the loop has rewritten already: a
    // copy of the layer's cells that are not 0 (the sums pass over 0 cells).
    SparseRows frozenWeights;
    frozenWeights.copyFrom(influenceWeights);
    const bool mirrorMask = setup.mirrorLayerMask && maskWeights.isInitialized();
    SkinLayerWeightList frozenMask;
    if (mirrorMask) {
        frozenMask.copyFromRange(maskWeights, 0, maskWeights.getSize() - 1);
    }
    const bool mirrorDq = setup.mirrorLayerDq && dqWeights.isInitialized();
    SkinLayerWeightList frozenDq;
    if (mirrorDq) {
        frozenDq.copyFromRange(dqWeights, 0, dqWeights.getSize() - 1);
    }

    setup.initUndoInfo();

    const WeightTransferAssociation& mirror = manager.mirrorAssociation;
    RowTransfer weights(influenceWeights, frozenWeights, mirror);
    // Rows are independent when every record that can receive weight has its column already and the
    // association has a record for every row (a short one fails at its first missing row, as below).
    if (setup.mirrorLayerWeights && rows > 0 && !weights.mayAddColumns() && mirror.vertices.getNumVertices() >= rows) {
        std::vector<double> fractions(rows);
        for (unsigned v = 0; v < rows; v++) {
            const VertexTransferInfo& info = mirror.vertices.getVertexTransferInfo(v);
            const double fraction =
                mirrorBlendWeight(setup.flip, setup.positiveToNegative, setup.seamWidth, info.axisCoordinate);
            fractions[v] = manager.selectionWeight.multipliedByVertexWeight(v, fraction);
        }
        MirrorRows data = {&influenceWeights, &frozenWeights, &mirror, &fractions};
        VertexRange all;
        all.setToAllVerts(rows);
        ParallelVertexRange::run(mirrorRowsTask, all, data);
        for (unsigned v = 0; v < rows; v++) {
            if (isCloseToZero(fractions[v])) {
                continue;
            }
            const VertexTransferInfo& info = mirror.vertices.getVertexTransferInfo(v);
            if (mirrorMask && v < maskWeights.getSize()) {
                maskWeights.transferWeights(frozenMask, v, info, fractions[v]);
            }
            if (mirrorDq && v < dqWeights.getSize()) {
                dqWeights.transferWeights(frozenDq, v, info, fractions[v]);
            }
        }
        wholeLayerChanged(VertexRange::CHANGE_ALL);
        return;
    }
    for (unsigned v = 0; v < rows; v++) {
        const VertexTransferInfo& info = mirror.vertices.getVertexTransferInfo(v);
        double fraction = mirrorBlendWeight(setup.flip, setup.positiveToNegative, setup.seamWidth, info.axisCoordinate);
        fraction = manager.selectionWeight.multipliedByVertexWeight(v, fraction);
        if (isCloseToZero(fraction)) {
            continue;
        }
        if (setup.mirrorLayerWeights) {
            weights.transfer(v, fraction);
        }
        if (mirrorMask && v < maskWeights.getSize()) {
            maskWeights.transferWeights(frozenMask, v, info, fraction);
        }
        if (mirrorDq && v < dqWeights.getSize()) {
            dqWeights.transferWeights(frozenDq, v, info, fraction);
        }
    }
    wholeLayerChanged(VertexRange::CHANGE_ALL);
}
