#include "tools/LimitWeights.h"

#include "layers/errors.h"
#include "tools/GeometryInfo.h"
#include "tools/ProgressWindow.h"

#include <algorithm>
#include <vector>

void LimitWeightsUtil::applyLimit(double* weights, const std::vector<bool>& mask) const {
    if (limit == 0) {
        return;  // no threshold to rank against; the engines refuse such a limit
    }
    // The `limit` largest masked values so far, ascending: top[0] is the threshold. Limits are small, so
    // the usual ones need no allocation.
    double small[16];
    std::vector<double> large;
    double* top = small;
    if (limit > 16) {
        large.assign(limit, 0.0);
        top = &large[0];
    } else {
        std::fill(small, small + limit, 0.0);
    }
    const size_t n = mask.size();
    for (size_t i = 0; i < n; i++) {
        if (!mask[i] || !(weights[i] >= top[0])) {
            continue;
        }
        const double w = weights[i];
        for (unsigned p = 0; p < limit && w > top[p]; p++) {
            if (p > 0) {
                top[p - 1] = top[p];
            }
            top[p] = w;
        }
    }
    const double threshold = top[0];
    for (size_t i = 0; i < n; i++) {
        if (mask[i] && weights[i] < threshold && weights[i] > 0.0) {
            weights[i] = 0.0;
        }
    }
}

void LimitWeightsVertex::applyWeightLimit(unsigned int limit) {
    initializeSecondaryWeightsBuffers();
    LimitWeightsUtil filter;
    filter.limit = limit;
    filter.applyLimit(weights, geometry->usedInfluences);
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
    initVertList();
    initVertSoftSelection();
    initSkinWeights();

    const std::vector<WeightedVertex*>& list = getVertList();
    ProgressWindow progress("Limit Weights", static_cast<int>(list.size()));
    for (size_t i = 0; i < list.size(); i++) {
        static_cast<LimitWeightsVertex*>(list[i])->applyWeightLimit(static_cast<unsigned>(limit));
        progress.add(1);
        if (progress.isCanceled()) {
            return;
        }
    }
    applyEffectIntensity();
    applySelectionWeights();
    finished();
}
