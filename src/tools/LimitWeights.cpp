#include "tools/LimitWeights.h"

#include "layers/errors.h"
#include "tools/GeometryInfo.h"

#include <algorithm>
#include <vector>

namespace {

// The filter over the entries that `at` lists (at.size() of them, at[k] the row index of the k-th).
template <class Indices>
void limitRow(double* weights, const Indices& at, size_t count, unsigned limit) {
    if (limit == 0) {
        return;  // no threshold to rank against; the engines refuse such a limit
    }
    // The `limit` largest values so far, ascending: top[0] is the threshold. Limits are small, so the
    // usual ones need no allocation.
    double small[16];
    std::vector<double> large;
    double* top = small;
    if (limit > 16) {
        large.assign(limit, 0.0);
        top = &large[0];
    } else {
        std::fill(small, small + limit, 0.0);
    }
    for (size_t k = 0; k < count; k++) {
        const double w = weights[at(k)];
        if (!(w >= top[0])) {
            continue;
        }
        for (unsigned p = 0; p < limit && w > top[p]; p++) {
            if (p > 0) {
                top[p - 1] = top[p];
            }
            top[p] = w;
        }
    }
    const double threshold = top[0];
    for (size_t k = 0; k < count; k++) {
        double& w = weights[at(k)];
        if (w < threshold && w > 0.0) {
            w = 0.0;
        }
    }
}

// Masked positions of a flag vector, walked as a list.
struct MaskedIndices {
    explicit MaskedIndices(const std::vector<bool>& mask) {
        for (size_t i = 0; i < mask.size(); i++) {
            if (mask[i]) {
                list.push_back(static_cast<unsigned>(i));
            }
        }
    }
    size_t operator()(size_t k) const { return list[k]; }
    std::vector<unsigned> list;
};

struct ListedIndices {
    explicit ListedIndices(const std::vector<unsigned>& list) : list(list) {}
    size_t operator()(size_t k) const { return list[k]; }
    const std::vector<unsigned>& list;
};

}  // namespace

void LimitWeightsUtil::applyLimit(double* weights, const std::vector<bool>& mask) const {
    const MaskedIndices at(mask);
    limitRow(weights, at, at.list.size(), limit);
}

void LimitWeightsUtil::applyLimit(double* weights, const std::vector<unsigned>& indices) const {
    limitRow(weights, ListedIndices(indices), indices.size(), limit);
}

void LimitWeightsVertex::applyWeightLimit(unsigned int limit) {
    initializeSecondaryWeightsBuffers();
    LimitWeightsUtil filter;
    filter.limit = limit;
    filter.applyLimit(weights, geometry->usedIndexList());
    normalizeWeights(weights);
}

WeightedVertex* LimitWeights::createVertexInfoInstance(GeometryInfo& geometry) {
    return new LimitWeightsVertex(geometry);
}

void LimitWeights::execute() {
    // Keeping no influence at all has no threshold to rank against.
    if (limit < 1) {
        throwStatusException("invalid influence limit", MStatus(MStatus::kInvalidParameter));
    }
    solveEachVertex("Limit Weights");
}

void LimitWeights::solveVertex(WeightedVertex& v) {
    static_cast<LimitWeightsVertex&>(v).applyWeightLimit(static_cast<unsigned>(limit));
}
