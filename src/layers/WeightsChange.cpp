#include "layers/WeightsChange.h"

#include <algorithm>
#include <vector>

WeightsChange::WeightsChange()
    : targetWeights(NULL),
      targetList(NULL),
      firstVert(0),
      lastVert(0),
      targetSize(0),
      randomAccess(NULL),
      randomAccessLength(0) {}

WeightsChange::~WeightsChange() { delete[] randomAccess; }

void WeightsChange::initializeMapRange(unsigned first, unsigned last, InfluenceWeightsMap& map) {
    firstVert = first;
    lastVert = last;
    targetWeights = &map;
    targetSize = map.getNumVerts();
    snapshotWeights.copyFromRange(map, first, last);
}

void WeightsChange::initializeMapRandomAccess(const unsigned* vertices, unsigned count, InfluenceWeightsMap& map) {
    if (vertices != randomAccess) {
        delete[] randomAccess;
    }
    randomAccess = vertices;
    randomAccessLength = count;
    targetWeights = &map;
    targetSize = map.getNumVerts();
    snapshotWeights.copyFromRandomAccess(map, vertices, count);
}

void WeightsChange::initializeListRange(unsigned first, unsigned last, SkinLayerWeightList& list) {
    firstVert = first;
    lastVert = last;
    targetList = &list;
    targetSize = list.getSize();
    // A record filled again (a redo repeating its edit) must not keep the values of the first run.
    snapshotList.release();
    if (list.isInitialized()) {
        snapshotList.copyFromRange(list, first, last);
    }
}

void WeightsChange::restore() const {
    VertIndexIteratorRange<unsigned> range(firstVert, lastVert);
    VertIndexIteratorRandom<unsigned> listed(randomAccess, randomAccessLength);
    AbstractVertIndexIterator<unsigned>& vertices =
        randomAccess != NULL ? static_cast<AbstractVertIndexIterator<unsigned>&>(listed) : range;

    if (targetWeights != NULL) {
        InfluenceWeightsMap& target = *targetWeights;
        // A record of a map without rows holds no mapping and restores nothing.
        if (snapshotWeights.getNumVerts() == 0 || target.getNumVerts() == 0) {
            return;
        }
        const unsigned columns = target.getNumInfluences();
        for (vertices.reset(); !vertices.isDone(); vertices.next()) {
            double* row = target.getVertWeights(vertices.index());
            std::fill(row, row + columns, 0.0);
        }
        // Target column of every recorded column, resolved once (NULL: the target lost that influence,
        // which maps never do).
        const std::vector<unsigned>& logicals = snapshotWeights.physicalToLogical;
        std::vector<double*> columnsTo(logicals.size());
        for (size_t physical = 0; physical < logicals.size(); physical++) {
            columnsTo[physical] = target.getLogicalInfluence(logicals[physical]);
        }
        unsigned k = 0;
        for (vertices.reset(); !vertices.isDone(); vertices.next(), k++) {
            const size_t offset = InfluenceWeightsMap::cellOffset(vertices.index(), 0, columns);
            const double* from = snapshotWeights.getVertWeights(k);
            for (size_t physical = 0; physical < columnsTo.size(); physical++) {
                if (columnsTo[physical] != NULL) {
                    columnsTo[physical][offset] = from[physical];
                }
            }
        }
        return;
    }

    if (targetList != NULL) {
        SkinLayerWeightList& target = *targetList;
        if (!snapshotList.isInitialized()) {
            target.release();
            return;
        }
        if (!target.isInitialized()) {
            target.resize(targetSize, 0.0);
        }
        unsigned k = 0;
        for (vertices.reset(); !vertices.isDone(); vertices.next(), k++) {
            target.setWeight(vertices.index(), snapshotList.getWeight(k));
        }
    }
}
