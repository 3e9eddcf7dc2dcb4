#include "layers/SkinLayerPaint.h"

#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/VertexRange.h"
#include "layers/WeightTransferAssociation.h"
#include "layers/defs.h"
#include "layers/errors.h"
#include "layers/normalization.h"

using SkinLayerPaintGlobals::PaintMode;

namespace {

bool isSmoothOrSharpen(PaintMode mode) {
    return mode == SkinLayerPaintGlobals::PAINT_MODE_SMOOTH || mode == SkinLayerPaintGlobals::PAINT_MODE_SHARPEN;
}

void smoothRow(SkinLayerManager& manager, InfluenceWeightsMap& map, unsigned vertex, double weight,
               double intensity, double rowSum) {
    double* row = map.getVertWeights(vertex);
    const unsigned mapped = static_cast<unsigned>(map.physicalToLogical.size());
    for (unsigned c = 0; c < mapped; c++) {
        const double target = map.sumNeighbourInfluenceWeight(vertex, c, manager.neighbourInfo);
        SkinLayerPaintGlobals::applySmooth(row[c], weight, intensity, target);
        row[c] = clamp(row[c], 0.0, 1.0);
    }
    double sum = rowSum;
    SkinLayerPaintGlobals::applySmooth(sum, weight, intensity, map.sumNeightbourOpacity(vertex, manager.neighbourInfo));
    Normalization::normalizeToExactSum(map, static_cast<int>(vertex), sum);
}

// Weights and the row's transparency are sharpened together, then scaled back to a whole.
void sharpenRow(InfluenceWeightsMap& map, unsigned vertex, double amount, double rowSum) {
    if (isCloseToZero(rowSum)) {
        return;
    }
    double* row = map.getVertWeights(vertex);
    const unsigned columns = map.getNumInfluences();
    const double transparency = SkinLayerPaintGlobals::applySharpen(1.0 - clamp(rowSum, 0.0, 1.0), amount);
    double sum = 0.0;
    for (unsigned c = 0; c < columns; c++) {
        row[c] = SkinLayerPaintGlobals::applySharpen(row[c], amount);
        sum += row[c];
    }
    const double scale = 1.0 / (transparency + sum);
    for (unsigned c = 0; c < columns; c++) {
        row[c] *= scale;
    }
}

void paintColumn(SkinLayerManager& manager, InfluenceWeightsMap& map, PaintMode mode, unsigned vertex,
                 unsigned column, double weight, double intensity, double rowSum) {
    double& cell = *map.getVertWeights(vertex, column);
    const double old = cell;
    SkinLayerPaintGlobals::apply(mode, cell, weight, intensity);
    cell = clamp(cell, 0.0, 1.0);
    const int v = static_cast<int>(vertex);
    if (!SkinLayerPaintGlobals::redistributeRemovedWeight || cell >= old) {
        Normalization::capOthersToMaxValue(map, v, 1.0 - cell, column);
    } else if (!isCloseTo(rowSum, old)) {
        // The row keeps its sum: the removed weight goes to the other influences in proportion.
        Normalization::normalizeOthersToExactSum(map, v, rowSum - cell, column);
    } else {
        // The painted influence held the whole row: no other influence can take the weight.
        cell = old;
        manager.paintStroke.setWeightNotRedistributed();
    }
}

// The rows the dependents' transfers read and write lie anywhere in the map: asked for together, before
// the first transfer.
void prefetchTransferRows(const InfluenceWeightsMap& map, const WeightTransferAssociation& mirror,
                          const std::vector<unsigned>& dependents) {
    for (size_t i = 0; i < dependents.size(); i++) {
        const unsigned u = dependents[i];
        if (u >= mirror.vertices.getNumVertices()) {
            continue;
        }
        map.prefetchRow(u);
        const std::vector<VertexWeight>& sources = mirror.vertices.getVertexTransferInfo(u).sources;
        for (size_t k = 0; k < sources.size(); k++) {
            map.prefetchRow(sources[k].vertex);
        }
    }
}

// The vertices whose mirror sources include the painted one take their rows from the layer's own map.
// The painted vertex itself (on or next to the plane it is its own dependent) keeps the painted value.
void paintMirroredDependents(SkinLayer& layer, unsigned vertex, LayerWeightsChange& change) {
    const WeightTransferAssociation& mirror = layer.getManager().mirrorAssociation;
    if (vertex >= mirror.vertices.getNumVertices()) {
        return;
    }
    InfluenceWeightsMap& map = layer.influenceWeights;
    const std::vector<unsigned>& dependents = mirror.vertices.getVertexTransferInfo(vertex).dependents;
    prefetchTransferRows(map, mirror, dependents);
    for (size_t i = 0; i < dependents.size(); i++) {
        const unsigned u = dependents[i];
        if (u == vertex || u >= map.getNumVerts()) {
            continue;
        }
        change.influenceRecord.saveUndoInfo(map, u);
        map.transferWeights(map, u, mirror, 1.0);
        layer.vertexChanged(u, VertexRange::CHANGE_WEIGHTS);
    }
}

}  // namespace

void setInfluencePaintValue(SkinLayer& layer, PaintMode mode, double intensity, double brushValue,
                            unsigned vertex, LayerWeightsChange& change) {
    SkinLayerManager& manager = layer.getManager();
    InfluenceWeightsMap& map = layer.influenceWeights;
    const bool hasTarget = layer.currTargetIsInfluence();
    if (!hasTarget && !isSmoothOrSharpen(mode)) {
        return;
    }
    unsigned column = 0;
    if (hasTarget) {
        const unsigned logical = static_cast<unsigned>(layer.getCurrPaintTarget());
        map.addInfluenceMapping(manager.getMeshVertCount(), logical);
        column = map.getPhysicalIndex(logical);
    }

    change.influenceRecord.saveUndoInfo(map, vertex);

    const double weight = manager.selectionWeight.multipliedByVertexWeight(vertex, brushValue);
    manager.paintStroke.setWeight(vertex, intensity * weight);
    if (isCloseToZero(weight)) {
        return;
    }

    const double rowSum = map.vertexWeightSum(vertex);
    if (mode == SkinLayerPaintGlobals::PAINT_MODE_SMOOTH) {
        smoothRow(manager, map, vertex, weight, intensity, rowSum);
    } else if (mode == SkinLayerPaintGlobals::PAINT_MODE_SHARPEN) {
        sharpenRow(map, vertex, weight * intensity, rowSum);
    } else {
        paintColumn(manager, map, mode, vertex, column, weight, intensity, rowSum);
    }
}

void setListPaintValue(SkinLayer& layer, SkinLayerWeightList& list, PaintMode mode, double intensity,
                       double brushValue, unsigned vertex,
                       SkinLayerUndoRedo::WeightsChange<SkinLayerUndoRedo::VertexWeightData, SkinLayerWeightList>& record,
                       unsigned changeType) {
    SkinLayerManager& manager = layer.getManager();
    const bool creates = mode == SkinLayerPaintGlobals::PAINT_MODE_REPLACE || mode == SkinLayerPaintGlobals::PAINT_MODE_ADD;
    if (!list.isInitialized() && !creates) {
        return;
    }

    record.saveUndoInfo(list, vertex);

    if (!list.isInitialized()) {
        // A new list starts at 0 everywhere (a new mask: fully transparent), not at the implied 1.
        list.resize(manager.getMeshVertCount(), 0.0);
        layer.wholeLayerChanged(changeType);
    }

    const double weight = manager.selectionWeight.multipliedByVertexWeight(vertex, brushValue);
    manager.paintStroke.setWeight(vertex, intensity * weight);
    if (isCloseToZero(weight)) {
        return;
    }

    double value = list.getWeight(vertex);
    if (mode == SkinLayerPaintGlobals::PAINT_MODE_SMOOTH) {
        SkinLayerPaintGlobals::applySmooth(value, weight, intensity, list.neighbourSum(vertex, manager.neighbourInfo));
    } else if (mode == SkinLayerPaintGlobals::PAINT_MODE_SHARPEN) {
        value = SkinLayerPaintGlobals::applySharpenList(value, weight * intensity);
    } else {
        SkinLayerPaintGlobals::apply(mode, value, weight, intensity);
    }
    list.setWeight(vertex, clamp(value, 0.0, 1.0));
    layer.vertexChanged(vertex, changeType);
}

namespace {

void paintSample(SkinLayer& layer, PaintMode mode, bool mirror, double intensity, double brushValue, unsigned vertex,
                 LayerWeightsChange& change) {
    if (!isSmoothOrSharpen(mode) && !layer.currTargetIsDefined()) {
        return;
    }
    if (layer.currPaintTarget == SkinLayer::PAINT_TARGET_DQ) {
        setListPaintValue(layer, layer.dqWeights, mode, intensity, brushValue, vertex, change.dqRecord,
                          VertexRange::CHANGE_BLEND_WEIGHTS);
        return;
    }
    if (layer.currPaintTarget == SkinLayer::PAINT_TARGET_MASK) {
        // The mask weighs the blend weights as well as the skin weights.
        setListPaintValue(layer, layer.maskWeights, mode, intensity, brushValue, vertex, change.maskRecord,
                          VertexRange::CHANGE_ALL);
        return;
    }
    setInfluencePaintValue(layer, mode, intensity, brushValue, vertex, change);
    if (mirror) {
        paintMirroredDependents(layer, vertex, change);
    }
    layer.vertexChanged(vertex, VertexRange::CHANGE_WEIGHTS);
}

}  // namespace

void SkinLayer::setPaintValue(PaintMode mode, bool mirror, double intensity, double brushValue, unsigned vertex,
                              LayerWeightsChange& change) {
    if (vertex >= manager.getMeshVertCount() || vertex >= influenceWeights.getNumVerts()) {
        throwStatusException("vertex index out of range", MStatus(MStatus::kFailure));
    }
    // The vertices this sample changes are flattened together when it ends (or with an outer scope).
    Flattener::FlattenerSuspendScope suspend(manager.flattener);
    // Every value a sample changes is recorded before it changes: a sample that fails part way (an
    // allocation) puts back what it wrote, so that no vertex is left painted and not mixed.
    const size_t influenceRecords = change.influenceRecord.undoRecordCount();
    const size_t maskRecords = change.maskRecord.undoRecordCount();
    const size_t dqRecords = change.dqRecord.undoRecordCount();
    try {
        paintSample(*this, mode, mirror, intensity, brushValue, vertex, change);
    } catch (...) {
        change.influenceRecord.takeBackTo(influenceWeights, influenceRecords);
        change.maskRecord.takeBackTo(maskWeights, maskRecords);
        change.dqRecord.takeBackTo(dqWeights, dqRecords);
        throw;
    }
}
