#include "tools/LimitWeights.h"

#include "layers/errors.h"
#include "tools/GeometryInfo.h"

#include <algorithm>
#include <vector>

namespace {

// Row entries looked at in one go; longer rows are ranked in pieces.
const size_t PIECE = 256;

// Enters w into top[0..limit), the largest values so far in ascending order: every value below w moves
// one place down (the lowest is dropped) and w takes the place of the highest of them. A value equal to
// one in place does not pass it, and a value not above top[0] changes nothing.
inline void insert(double* top, unsigned limit, double w) {
    if (!(w > top[0])) {
        return;
    }
    // Branch-free for the usual small limits: where w lands is as random as the weights.
    if (limit <= 8) {
        for (unsigned p = 0; p + 1 < limit; p++) {
            const double here = top[p];
            const double above = top[p + 1];
            top[p] = w > above ? above : (w > here ? w : here);
        }
        const double last = top[limit - 1];
        top[limit - 1] = w > last ? w : last;
        return;
    }
    for (unsigned p = 0; p < limit && w > top[p]; p++) {
        if (p > 0) {
            top[p - 1] = top[p];
        }
        top[p] = w;
    }
}

// The filter over row entries at[0..count).
void limitRow(double* weights, const unsigned* at, size_t count, unsigned limit) {
    if (limit == 0 || count == 0) {
        return;  // no threshold to rank against (the engines refuse a limit of 0), or nothing to rank
    }
    // The threshold starts at 0 and never falls, so only positive values can enter the ranking. Rows are
    // mostly zeros: their positive entries are gathered first, without a branch per entry, and only
    // those are ranked and, below the threshold, zeroed.
    double value[PIECE];
    unsigned position[PIECE];
    size_t found = 0;
    size_t positive = 0;
    if (count <= PIECE) {
        for (size_t k = 0; k < count; k++) {
            const double w = weights[at[k]];
            value[found] = w;
            position[found] = at[k];
            found += w > 0.0 ? 1 : 0;
        }
        positive = found;
    } else {
        for (size_t k = 0; k < count; k++) {
            positive += weights[at[k]] > 0.0 ? 1 : 0;
        }
    }
    // With no more positive values than the limit, the threshold is 0 or the smallest of them: nothing
    // lies strictly between 0 and it. Otherwise the ranking needs `limit` places, fewer than the row's
    // positive entries, so a huge limit never asks for more than the row holds.
    if (positive <= limit) {
        return;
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
    if (count <= PIECE) {
        for (size_t j = 0; j < found; j++) {
            insert(top, limit, value[j]);
        }
    } else {
        for (size_t first = 0; first < count; first += PIECE) {
            const size_t end = std::min(count, first + PIECE);
            found = 0;
            for (size_t k = first; k < end; k++) {
                const double w = weights[at[k]];
                value[found] = w;
                found += w > 0.0 ? 1 : 0;
            }
            for (size_t j = 0; j < found; j++) {
                insert(top, limit, value[j]);
            }
        }
    }
    const double threshold = top[0];
    if (!(threshold > 0.0)) {
        return;  // nothing lies strictly between 0 and the threshold
    }
    if (count <= PIECE) {
        for (size_t j = 0; j < found; j++) {
            if (value[j] < threshold) {
                weights[position[j]] = 0.0;
            }
        }
        return;
    }
    for (size_t k = 0; k < count; k++) {
        double& w = weights[at[k]];
        if (w < threshold && w > 0.0) {
            w = 0.0;
        }
    }
}

}  // namespace

void LimitWeightsUtil::applyLimit(double* weights, const std::vector<bool>& mask) const {
    std::vector<unsigned> masked;
    for (size_t i = 0; i < mask.size(); i++) {
        if (mask[i]) {
            masked.push_back(static_cast<unsigned>(i));
        }
    }
    applyLimit(weights, masked);
}

void LimitWeightsUtil::applyLimit(double* weights, const std::vector<unsigned>& indices) const {
    limitRow(weights, indices.empty() ? NULL : &indices[0], indices.size(), limit);
}

void LimitWeightsVertex::applyWeightLimit(unsigned int limit, bool keepStart) {
    if (keepStart && nextWeights == NULL) {
        // The row as read becomes the saved starting row and the limited row is a new one: one copy
        // instead of two. This engine never writes nextWeights, so it shares the saved row, which holds
        // the very copy of the starting weights it is meant to hold.
        const size_t n = geometry->numVertWeights();
        double* limited = geometry->newWeightRow(n, false);
        std::copy(weights, weights + n, limited);
        originalWeights = weights;
        nextWeights = weights;
        weights = limited;
    }
    LimitWeightsUtil filter;
    filter.limit = limit;
    filter.applyLimit(weights, geometry->usedIndexList());
    normalizeWeights(weights);
}

WeightedVertex* LimitWeights::createVertexInfoInstance(GeometryInfo& geometry) {
    return new (geometry) LimitWeightsVertex(geometry);
}

void LimitWeights::execute() {
    // Keeping no influence at all has no threshold to rank against.
    if (limit < 1) {
        throwStatusException("invalid influence limit", MStatus(MStatus::kInvalidParameter));
    }
    solveEachVertex("Limit Weights");
}

void LimitWeights::solveVertex(WeightedVertex& v) {
    // The starting weights are read back only by the blends by intensity and by selection weight, which
    // run under exactly these conditions (applyEffectIntensity, applySelectionWeights); the write
    // compares with the weights read, which it keeps itself.
    const bool blends = getIntensity() < 1.0 || softSelectionRadius > 0.0 || useNativeSoftSelection;
    static_cast<LimitWeightsVertex&>(v).applyWeightLimit(static_cast<unsigned>(limit), blends);
}
