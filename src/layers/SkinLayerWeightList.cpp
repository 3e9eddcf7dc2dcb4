/*
 * Keeps one optional double per vertex in a heap array that grows by copying into a new array and
 * is freed only by release(); the MDoubleArray copies, the range copy, pruning and the neighbour
 * sum all read or write that array directly.
 */
#include "layers/SkinLayerWeightList.h"

#include "layers/NeighbourAssociationInfo.h"

#include <algorithm>

void SkinLayerWeightList::release() {
    delete[] weights;
    weights = NULL;
    size = 0;
}

void SkinLayerWeightList::resize(unsigned newSize, double value) {
    if (size >= newSize) {
        return;
    }
    // The new array is allocated before the old one is freed, so a throwing new leaves the list as
    // it was.
    double* grown = new double[newSize];
    if (weights != NULL) {
        std::copy(weights, weights + size, grown);
    }
    std::fill(grown + size, grown + newSize, value);
    delete[] weights;
    weights = grown;
    size = newSize;
}

void SkinLayerWeightList::getWeights(MDoubleArray& out) const {
    out.setLength(size);
    for (unsigned i = 0; i < size; i++) {
        out[i] = weights[i];
    }
}

void SkinLayerWeightList::setWeights(const MDoubleArray& in) {
    const unsigned count = in.length();
    if (count == 0) {
        release();
        return;
    }
    // The list only grows here: a list longer than `in` keeps its old values past `count`.
    resize(count, 0.0);
    for (unsigned i = 0; i < count; i++) {
        weights[i] = in[i];
    }
}

void SkinLayerWeightList::copyFromRange(const SkinLayerWeightList& source, unsigned first, unsigned last) {
    // first..last is inclusive: first 2, last 5 gives a count of 4 and fills values 0..3.
    const unsigned count = last - first + 1;
    resize(count, 0.0);
    std::copy(source.weights + first, source.weights + first + count, weights);
}

void SkinLayerWeightList::pruneWeights(double threshold) {
    for (unsigned i = 0; i < size; i++) {
        // A value equal to the threshold is cleared too: with threshold 0, zeros and negatives
        // become 0.
        if (weights[i] <= threshold) {
            weights[i] = 0.0;
        }
    }
}

double SkinLayerWeightList::neighbourSum(unsigned v, NeighbourAssociationInfo& neighbours) const {
    const NeighbourAssociationInfo::Neighbours& around = neighbours.getVertexNeighbours(v);
    double sum = 0.0;
    for (NeighbourAssociationInfo::Neighbours::const_iterator n = around.begin(); n != around.end(); ++n) {
        if (n->first < size) {
            sum += n->second * weights[n->first];
        }
    }
    return sum;
}
