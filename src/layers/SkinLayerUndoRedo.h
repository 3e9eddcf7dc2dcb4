#ifndef LAYERS_SKINLAYERUNDOREDO_H
#define LAYERS_SKINLAYERUNDOREDO_H
// Per-vertex undo records, filled one vertex at a time while an edit runs whose vertices are found only
// as it goes (a brush stroke, a mirror). Callers save a vertex before every change of it; nothing is
// merged. The first undo takes the redo records (the state after the last change of every recorded
// vertex); undo and redo may then alternate any number of times.
//
// LayerWeightsChange bundles the records of a layer's weights, mask and blend weights.

#include "layers/InfluenceWeightsMap.h"
#include "layers/SkinLayerWeightList.h"

#include <algorithm>
#include <deque>
#include <vector>

class SkinLayer;

namespace SkinLayerUndoRedo {

// A row as its cells that are not +0.0 (every restore starts from a row of +0.0), in physical order, each
// with its logical index.
struct VertexInfluenceData {
    VertexInfluenceData() : vertex(0) {}

    unsigned vertex;
    std::vector<double> rowWeights;
    std::vector<unsigned> physicalToLogical;
};

// One value of a list, with the list's size of the time (0: the list was absent).
struct VertexWeightData {
    VertexWeightData() : vertex(0), listSize(0), value(0.0) {}

    unsigned vertex;
    unsigned listSize;
    double value;
};

void snapshot(const InfluenceWeightsMap& map, VertexInfluenceData& data, unsigned vertex);
// The row becomes 0, then every recorded influence gets its recorded value. The map must map every
// recorded influence (maps only gain columns, so the map the record was taken from always does).
void restore(const VertexInfluenceData& data, InfluenceWeightsMap& map);
void snapshot(const SkinLayerWeightList& list, VertexWeightData& data, unsigned vertex);
// A record of an absent list releases the list; otherwise the list grows to the recorded size (fill 0)
// and the vertex takes its value.
void restore(const VertexWeightData& data, SkinLayerWeightList& list);

// True when restoring one record would give what the other holds, bit for bit.
bool sameState(const VertexInfluenceData& a, const VertexInfluenceData& b);
bool sameState(const VertexWeightData& a, const VertexWeightData& b);

// Whether a restore touches only its own vertex. A row restore does; a list record of an absent list
// releases the whole list, so the order of list records across vertices matters.
inline bool restoresOnlyItsVertex(const VertexInfluenceData*) { return true; }
inline bool restoresOnlyItsVertex(const VertexWeightData*) { return false; }

template <typename Data, typename Container>
class WeightsChange {
public:
    WeightsChange() : redoTaken(false) {}

    void saveUndoInfo(const Container& container, unsigned vertex) {
        Data data;
        snapshot(container, data, vertex);
        undoRecords.push_front(data);
    }

    // saveUndoInfo for vertices 0..count-1.
    void saveUndoInfoForAll(const Container& container, unsigned count) {
        for (unsigned v = 0; v < count; v++) {
            saveUndoInfo(container, v);
        }
    }

    void undo(Container& container) {
        if (!redoTaken) {
            // Taken before anything is restored: every redo record holds the state after the last change.
            for (typename std::deque<Data>::const_iterator i = undoRecords.begin(); i != undoRecords.end(); ++i) {
                Data data;
                snapshot(container, data, i->vertex);
                redoRecords.push_front(data);
            }
            redoTaken = true;
        }
        // Newest first, so the oldest record of a vertex (its state before the first change) wins.
        for (typename std::deque<Data>::const_iterator i = undoRecords.begin(); i != undoRecords.end(); ++i) {
            restore(*i, container);
        }
    }

    void redo(Container& container) {
        for (typename std::deque<Data>::const_iterator i = redoRecords.begin(); i != redoRecords.end(); ++i) {
            restore(*i, container);
        }
    }

    // Forgets the undo records of every vertex that the container holds as its oldest record has it: undo
    // would leave such a vertex as it is. Where a restore touches only its own vertex, also the newer
    // records of the other vertices: undo ends with each vertex's oldest record. Called right after an
    // edit, so that the record keeps what the edit changed rather than every vertex it visited. Before
    // the first undo, or by owners that repeat their edit instead of calling redo() (the redo records of
    // forgotten vertices are not touched).
    void dropUnchanged(const Container& container) {
        unsigned end = 0;
        for (typename std::deque<Data>::const_iterator i = undoRecords.begin(); i != undoRecords.end(); ++i) {
            end = std::max(end, i->vertex + 1);
        }
        // The oldest record of a vertex is the last one in the queue.
        std::vector<const Data*> oldest(end, static_cast<const Data*>(NULL));
        for (typename std::deque<Data>::const_iterator i = undoRecords.begin(); i != undoRecords.end(); ++i) {
            oldest[i->vertex] = &*i;
        }
        std::vector<bool> unchanged(end, false);
        bool any = false;
        for (unsigned v = 0; v < end; v++) {
            if (oldest[v] != NULL) {
                Data now;
                snapshot(container, now, v);
                unchanged[v] = sameState(now, *oldest[v]);
                any = any || unchanged[v];
            }
        }
        const bool oldestOnly = restoresOnlyItsVertex(static_cast<const Data*>(NULL));
        if (!any && !(oldestOnly && undoRecords.size() > end)) {
            return;
        }
        std::deque<Data> kept;
        for (typename std::deque<Data>::iterator i = undoRecords.begin(); i != undoRecords.end(); ++i) {
            if (!unchanged[i->vertex] && (!oldestOnly || oldest[i->vertex] == &*i)) {
                kept.push_back(Data());
                std::swap(kept.back(), *i);
            }
        }
        undoRecords.swap(kept);
    }

    // Newest at the front.
    std::deque<Data> undoRecords;
    std::deque<Data> redoRecords;
    bool redoTaken;
};

}  // namespace SkinLayerUndoRedo

// The undo record of one paint stroke or flood: one per-vertex record for each kind of weight data of a
// layer. Undo and redo flatten the whole layer once.
class LayerWeightsChange {
public:
    LayerWeightsChange() {}
    LayerWeightsChange(const LayerWeightsChange&) = delete;
    LayerWeightsChange& operator=(const LayerWeightsChange&) = delete;

    void undo(SkinLayer& layer);
    void redo(SkinLayer& layer);

    SkinLayerUndoRedo::WeightsChange<SkinLayerUndoRedo::VertexInfluenceData, InfluenceWeightsMap> influenceRecord;
    SkinLayerUndoRedo::WeightsChange<SkinLayerUndoRedo::VertexWeightData, SkinLayerWeightList> maskRecord;
    SkinLayerUndoRedo::WeightsChange<SkinLayerUndoRedo::VertexWeightData, SkinLayerWeightList> dqRecord;
};

#endif
