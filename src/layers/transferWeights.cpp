// Applying a weight transfer association to the weight containers: rows of an influence weights map and
// values of a weight list blended from their source vertices.

#include "layers/InfluenceWeightsMap.h"
#include "layers/SkinLayerWeightList.h"
#include "layers/WeightTransferAssociation.h"
#include "layers/defs.h"
#include "layers/normalization.h"

#include <cstddef>
#include <vector>

namespace {

const unsigned NOT_MAPPED = 0xFFFFFFFFu;

// The source's physical columns of each destination record's source influences, resolved once per
// call; influences the source lacks are left out.
void resolveSourceColumns(const InfluenceWeightsMap& source, const InfluenceTransferInfoVec& records,
                          std::vector<std::vector<unsigned> >& columns) {
    columns.assign(records.size(), std::vector<unsigned>());
    if (!source.isInitialized()) {
        return;
    }
    for (size_t r = 0; r < records.size(); r++) {
        const std::vector<unsigned>& sources = records[r]->sourceInfluences;
        for (size_t i = 0; i < sources.size(); i++) {
            const unsigned physical = source.getPhysicalIndex(sources[i]);
            if (physical != NOT_MAPPED) {
                columns[r].push_back(physical);
            }
        }
    }
}

// The blended value of one destination record at a vertex: for each source column, for each source
// vertex, weight times cell. Source vertices outside the source add nothing.
double recordSum(const InfluenceWeightsMap& source, const std::vector<unsigned>& columns,
                 const std::vector<VertexWeight>& pairs) {
    double sum = 0.0;
    const unsigned rows = source.getNumVerts();
    for (size_t i = 0; i < columns.size(); i++) {
        for (size_t k = 0; k < pairs.size(); k++) {
            if (pairs[k].vertex < rows) {
                sum += pairs[k].weight * *source.getVertWeights(pairs[k].vertex, columns[i]);
            }
        }
    }
    return sum;
}

}  // namespace

void InfluenceWeightsMap::transferWeights(const InfluenceWeightsMap& source, unsigned v,
                                          const WeightTransferAssociation& association, double amount) {
    const std::vector<VertexWeight>& pairs = association.vertices.getVertexTransferInfo(v).sources;
    const InfluenceTransferInfoVec& records = association.influences;
    std::vector<std::vector<unsigned> > columns;
    resolveSourceColumns(source, records, columns);

    // All sums first: when the source is this map, a record must not read what an earlier record of the
    // same row wrote, and widening the buffer must not move cells still to be read.
    std::vector<double> sums(records.size(), 0.0);
    for (size_t r = 0; r < records.size(); r++) {
        sums[r] = recordSum(source, columns[r], pairs);
    }

    for (size_t r = 0; r < records.size(); r++) {
        const unsigned logical = records[r]->logicalIndex;
        if (isCloseToZero(sums[r]) && !hasLogicalInfluence(logical)) {
            continue;
        }
        addInfluenceMapping(logical);
        if (v >= numVerts) {
            continue;
        }
        double* cell = getLogicalInfluence(logical, v);
        *cell = amount == 1.0 ? sums[r] : (1.0 - amount) * *cell + amount * sums[r];
    }
    if (v < numVerts) {
        Normalization::capWeightsToMaxValue(*this, static_cast<int>(v), 1.0);
    }
}

void InfluenceWeightsMap::transferWeights(const InfluenceWeightsMap& source,
                                          const WeightTransferAssociation& association) {
    if (&source == this) {
        // Later rows then read rows already rewritten, as row-by-row transfers do.
        for (unsigned v = 0; v < numVerts; v++) {
            transferWeights(source, v, association, 1.0);
        }
        return;
    }

    const InfluenceTransferInfoVec& records = association.influences;
    const size_t count = records.size();
    std::vector<std::vector<unsigned> > columns;
    resolveSourceColumns(source, records, columns);

    // A column missing here appears at the first row whose sum is not zero; rows before it are left
    // alone. Find those rows first, so that every new column comes in one widening and in the order
    // the rows would have added them one by one.
    std::vector<unsigned> columnFrom(count, 0);
    std::vector<char> pending(count, 0);
    size_t pendingCount = 0;
    for (size_t r = 0; r < count; r++) {
        if (!hasLogicalInfluence(records[r]->logicalIndex)) {
            columnFrom[r] = NOT_MAPPED;
            // Without source columns the sum stays 0 and the column never appears.
            if (!columns[r].empty()) {
                pending[r] = 1;
                pendingCount++;
            }
        }
    }
    std::vector<unsigned> added;
    for (unsigned v = 0; v < numVerts && pendingCount > 0; v++) {
        const std::vector<VertexWeight>& pairs = association.vertices.getVertexTransferInfo(v).sources;
        for (size_t r = 0; r < count; r++) {
            if (!pending[r] || isCloseToZero(recordSum(source, columns[r], pairs))) {
                continue;
            }
            // Every record of that influence has the column from this row on.
            const unsigned logical = records[r]->logicalIndex;
            added.push_back(logical);
            for (size_t other = 0; other < count; other++) {
                if (records[other]->logicalIndex == logical && columnFrom[other] == NOT_MAPPED) {
                    columnFrom[other] = v;
                    if (pending[other]) {
                        pending[other] = 0;
                        pendingCount--;
                    }
                }
            }
        }
    }
    addInfluenceMappings(added);

    std::vector<unsigned> destination(count, NOT_MAPPED);
    for (size_t r = 0; r < count; r++) {
        if (columnFrom[r] != NOT_MAPPED) {
            destination[r] = getPhysicalIndex(records[r]->logicalIndex);
        }
    }
    for (unsigned v = 0; v < numVerts; v++) {
        const std::vector<VertexWeight>& pairs = association.vertices.getVertexTransferInfo(v).sources;
        double* row = getVertWeights(v);
        for (size_t r = 0; r < count; r++) {
            if (destination[r] == NOT_MAPPED || v < columnFrom[r]) {
                continue;
            }
            row[destination[r]] = recordSum(source, columns[r], pairs);
        }
        Normalization::capWeightsToMaxValue(*this, static_cast<int>(v), 1.0);
    }
}

void SkinLayerWeightList::transferWeights(const SkinLayerWeightList& source, unsigned v, const VertexTransferInfo& info,
                                          double amount) {
    double sum = 0.0;
    const std::vector<VertexWeight>& pairs = info.sources;
    for (size_t k = 0; k < pairs.size(); k++) {
        if (pairs[k].vertex < source.getSize()) {
            sum += pairs[k].weight * source.getWeight(pairs[k].vertex);
        }
    }
    weights[v] = (1.0 - amount) * weights[v];
    weights[v] += amount * sum;
}

void SkinLayerWeightList::transferWeights(const SkinLayerWeightList& source,
                                          const WeightTransferAssociation& association) {
    for (unsigned v = 0; v < size; v++) {
        transferWeights(source, v, association.vertices.getVertexTransferInfo(v), 1.0);
    }
}
