#include "layers/SkinLayerUndoRedo.h"

#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/flattener.h"

#include <algorithm>

namespace SkinLayerUndoRedo {

void snapshot(const InfluenceWeightsMap& map, VertexInfluenceData& data, unsigned vertex) {
    data.vertex = vertex;
    if (map.isInitialized()) {
        const double* row = map.getVertWeights(vertex);
        data.rowWeights.insert(data.rowWeights.end(), row, row + map.getNumInfluences());
    }
    data.physicalToLogical = map.physicalToLogical;
}

void restore(const VertexInfluenceData& data, InfluenceWeightsMap& map) {
    if (!map.isInitialized()) {
        return;
    }
    double* row = map.getVertWeights(data.vertex);
    std::fill(row, row + map.getNumInfluences(), 0.0);
    // A record holds a value for each of its mapped columns (they are allocated columns of its map).
    const size_t count = std::min(data.physicalToLogical.size(), data.rowWeights.size());
    for (size_t i = 0; i < count; i++) {
        double* cell = map.getLogicalInfluence(data.physicalToLogical[i], data.vertex);
        if (cell != NULL) {
            *cell = data.rowWeights[i];
        }
    }
}

void snapshot(const SkinLayerWeightList& list, VertexWeightData& data, unsigned vertex) {
    data.vertex = vertex;
    data.value = list.isInitialized() ? list.getWeight(vertex) : 0.0;
    data.listSize = list.getSize();
}

void restore(const VertexWeightData& data, SkinLayerWeightList& list) {
    if (data.listSize == 0) {
        list.release();
        return;
    }
    list.resize(data.listSize, 0.0);
    list.setWeight(data.vertex, data.value);
}

}  // namespace SkinLayerUndoRedo

// A scope rather than a suspend/resume pair, so that an error between them cannot leave the flattener
// suspended for good.
void LayerWeightsChange::undo(SkinLayer& layer) {
    Flattener::FlattenerSuspendScope suspend(layer.getManager().flattener);
    influenceRecord.undo(layer.influenceWeights);
    maskRecord.undo(layer.maskWeights);
    dqRecord.undo(layer.dqWeights);
    layer.getManager().flattener.wholeLayerChanged(layer, 3);
}

void LayerWeightsChange::redo(SkinLayer& layer) {
    Flattener::FlattenerSuspendScope suspend(layer.getManager().flattener);
    influenceRecord.redo(layer.influenceWeights);
    maskRecord.redo(layer.maskWeights);
    dqRecord.redo(layer.dqWeights);
    layer.getManager().flattener.wholeLayerChanged(layer, 3);
}
