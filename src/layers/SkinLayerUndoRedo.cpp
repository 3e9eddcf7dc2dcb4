/*
 * Records and puts back one vertex's state of a layer's weights map or weight list, so that undo
 * records can be kept small per painted sample. A map snapshot keeps only the row's cells that are
 * not exactly +0.0, each paired with its logical influence index. restore rebuilds the row from
 * that. holdsState tells, bit for bit, whether the current state still matches a snapshot.
 * LayerWeightsChange replays its three records on a layer while the flattener is suspended.
 */
#include "layers/SkinLayerUndoRedo.h"

#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/flattener.h"

#include <algorithm>
#include <cstring>
#include <stdint.h>

namespace SkinLayerUndoRedo {

namespace {

// Compares bits, so -0.0 counts as a value and is recorded. Only all-zero bits are left out, and
// restore writes those back as +0.0.
inline bool isPlusZero(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == 0;
}

}  // namespace

void snapshot(const InfluenceWeightsMap& map, VertexInfluenceData& data, unsigned vertex) {
    data.vertex = vertex;
    if (!map.isInitialized()) {
        return;
    }
    const double* row = map.getVertWeights(vertex);
    const std::vector<unsigned>& logicals = map.physicalToLogical;
    // Sized exactly: a stroke keeps one of these per painted sample.
    size_t count = 0;
    // The counting pass lets both vectors be reserved at their exact size before the second pass
    // fills them.
    for (size_t c = 0; c < logicals.size(); c++) {
        count += isPlusZero(row[c]) ? 0 : 1;
    }
    data.rowWeights.reserve(count);
    data.physicalToLogical.reserve(count);
    for (size_t c = 0; c < logicals.size(); c++) {
        if (!isPlusZero(row[c])) {
            data.rowWeights.push_back(row[c]);
            data.physicalToLogical.push_back(logicals[c]);
        }
    }
}

void restore(const VertexInfluenceData& data, InfluenceWeightsMap& map) {
    if (!map.isInitialized()) {
        return;
    }
    double* row = map.getVertWeights(data.vertex);
    std::fill(row, row + map.getNumInfluences(), 0.0);
    // The recorded cells; every other cell stays +0.0.
    const size_t count = std::min(data.physicalToLogical.size(), data.rowWeights.size());
    for (size_t i = 0; i < count; i++) {
        // Cells are found by logical index rather than by position, so the recorded order of
        // physical columns need not match the map's current one. A NULL cell is skipped.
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

bool holdsState(const InfluenceWeightsMap& map, const VertexInfluenceData& data) {
    if (data.rowWeights.size() != data.physicalToLogical.size()) {
        return false;
    }
    if (!map.isInitialized()) {
        // An uninitialized map matches only a snapshot that recorded no cells.
        return data.rowWeights.empty();
    }
    // The cells a snapshot would take, in the same order, compared as they are found.
    const double* row = map.getVertWeights(data.vertex);
    const std::vector<unsigned>& logicals = map.physicalToLogical;
    size_t j = 0;
    for (size_t c = 0; c < logicals.size(); c++) {
        if (isPlusZero(row[c])) {
            continue;
        }
        // Example: a row [0.0, 0.5, -0.0] with logicals [3, 1, 7] matches weights [0.5, -0.0] with
        // logicals [1, 7]; memcmp keeps -0.0 and NaN bits distinct.
        if (j == data.rowWeights.size() || data.physicalToLogical[j] != logicals[c] ||
            std::memcmp(&row[c], &data.rowWeights[j], sizeof(double)) != 0) {
            return false;
        }
        j++;
    }
    return j == data.rowWeights.size();
}

bool holdsState(const SkinLayerWeightList& list, const VertexWeightData& data) {
    VertexWeightData now;
    snapshot(list, now, data.vertex);
    return now.listSize == data.listSize && std::memcmp(&now.value, &data.value, sizeof now.value) == 0;
}

void restore(const VertexWeightData& data, SkinLayerWeightList& list) {
    // A recorded size of 0 stands for an absent list, which release brings back.
    if (data.listSize == 0) {
        list.release();
        return;
    }
    // Resizing first makes sure the vertex lies inside the list before its value is set.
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
    // The flattener is told once, after all three containers are back in step.
    layer.getManager().flattener.wholeLayerChanged(layer, VertexRange::CHANGE_ALL);
}

void LayerWeightsChange::redo(SkinLayer& layer) {
    Flattener::FlattenerSuspendScope suspend(layer.getManager().flattener);
    influenceRecord.redo(layer.influenceWeights);
    maskRecord.redo(layer.maskWeights);
    dqRecord.redo(layer.dqWeights);
    layer.getManager().flattener.wholeLayerChanged(layer, VertexRange::CHANGE_ALL);
}
