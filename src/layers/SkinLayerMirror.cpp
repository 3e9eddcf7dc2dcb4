#include "layers/MirrorSetup.h"

#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/WeightTransferAssociation.h"
#include "layers/defs.h"

MirrorSetup::MirrorSetup(SkinLayer& layer)
    : flip(false),
      positiveToNegative(true),
      guessDirection(false),
      seamWidth(0.0),
      mirrorLayerWeights(true),
      mirrorLayerMask(true),
      mirrorLayerDq(true),
      layer(&layer) {}

void MirrorSetup::initUndoInfo() {
    if (mirrorLayerWeights) {
        influenceRecord.saveUndoInfoForAll(layer->influenceWeights, layer->influenceWeights.getNumVerts());
    }
    if (mirrorLayerMask) {
        maskRecord.saveUndoInfoForAll(layer->maskWeights, layer->maskWeights.getSize());
    }
    if (mirrorLayerDq) {
        dqRecord.saveUndoInfoForAll(layer->dqWeights, layer->dqWeights.getSize());
    }
}

void MirrorSetup::undo() {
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

void SkinLayer::mirrorWeights(MirrorSetup& setup) {
    Flattener::FlattenerSuspendScope suspend(manager.flattener);
    const unsigned rows = influenceWeights.getNumVerts();

    // Every vertex reads the values from before the mirror, also those the loop has rewritten already.
    InfluenceWeightsMap frozenWeights;
    if (rows > 0) {
        frozenWeights.copyFromRange(influenceWeights, 0, rows - 1);
    }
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
    for (unsigned v = 0; v < rows; v++) {
        const VertexTransferInfo& info = mirror.vertices.getVertexTransferInfo(v);
        double fraction = mirrorBlendWeight(setup.flip, setup.positiveToNegative, setup.seamWidth, info.axisCoordinate);
        fraction = manager.selectionWeight.multipliedByVertexWeight(v, fraction);
        if (isCloseToZero(fraction)) {
            continue;
        }
        if (setup.mirrorLayerWeights) {
            influenceWeights.transferWeights(frozenWeights, v, mirror, fraction);
        }
        if (mirrorMask && v < maskWeights.getSize()) {
            maskWeights.transferWeights(frozenMask, v, info, fraction);
        }
        if (mirrorDq && v < dqWeights.getSize()) {
            dqWeights.transferWeights(frozenDq, v, info, fraction);
        }
    }
    wholeLayerChanged(3);
}
