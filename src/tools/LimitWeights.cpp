#include "tools/LimitWeights.h"

#include "layers/errors.h"
#include "tools/GeometryInfo.h"
#include "tools/SparseRows.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Row entries looked at in one go; longer rows are ranked in pieces.
const size_t PIECE = 256;

// Enters w into places top[0..R), ascending: every place below w takes the value of the place above it
// (the lowest value is dropped) and w takes the place of the highest of them; a value equal to one in
// place does not pass it, and a value not above top[0] changes nothing. Between positive values, in
// ascending places, that step is min(above, max(here, w)): no branch, where w lands being as random as
// the weights. Unrolled by the template, so that the places stay in registers instead of a stored array
// whose reloads chain each value's entry to the previous one.
template <unsigned R>
struct Places {
    static void enter(double* top, double w) {
        top[0] = std::min(top[1], std::max(top[0], w));
        Places<R - 1>::enter(top + 1, w);
    }
};
template <>
struct Places<1> {
    static void enter(double* top, double w) { top[0] = std::max(top[0], w); }
};

// Enters the positive values[0..count) into the places from[0..L), for a limit L known when compiled,
// and puts the places into to[0..L).
template <unsigned L>
void enterPlaces(const double* from, double* to, const double* values, size_t count) {
    double top[L];
    for (unsigned p = 0; p < L; p++) {
        top[p] = from[p];
    }
    for (size_t j = 0; j < count; j++) {
        Places<L>::enter(top, values[j]);
    }
    for (unsigned p = 0; p < L; p++) {
        to[p] = top[p];
    }
}

// The places of a ranking that nothing has entered yet, for limits below PIECE. Read, not written just
// before, so that the usual row's places start without waiting on stores.
const double NO_PLACES[PIECE] = {};

// The ranking of a row: enters the positive values[0..count) into the places from[0..limit), the `limit`
// largest values entered so far in ascending order, 0 where none has been entered yet, and puts them into
// to[0..limit): to[0] is the threshold. Rows ranked in pieces enter each piece into the same places.
void rank(const double* from, double* to, unsigned limit, const double* values, size_t count) {
    switch (limit) {
        case 1: enterPlaces<1>(from, to, values, count); return;
        case 2: enterPlaces<2>(from, to, values, count); return;
        case 3: enterPlaces<3>(from, to, values, count); return;
        case 4: enterPlaces<4>(from, to, values, count); return;
        case 5: enterPlaces<5>(from, to, values, count); return;
        case 6: enterPlaces<6>(from, to, values, count); return;
        case 7: enterPlaces<7>(from, to, values, count); return;
        case 8: enterPlaces<8>(from, to, values, count); return;
        default: break;
    }
    // Larger limits, the places walked up as far as w passes them.
    double* top = to;
    if (from != to) {
        std::copy(from, from + limit, to);
    }
    for (size_t j = 0; j < count; j++) {
        const double w = values[j];
        for (unsigned p = 0; p < limit && w > top[p]; p++) {
            if (p > 0) {
                top[p - 1] = top[p];
            }
            top[p] = w;
        }
    }
}

// value, or +0 when it lies below the threshold, without a branch.
inline double keptValue(double value, double threshold) {
#if defined(__SSE2__)
    const __m128d v = _mm_set_sd(value);
    return _mm_cvtsd_f64(_mm_andnot_pd(_mm_cmplt_sd(v, _mm_set_sd(threshold)), v));
#else
    return value < threshold ? 0.0 : value;
#endif
}

// The filter over rows of more than PIECE listed entries, ranked a piece at a time.
void limitWideRow(double* weights, const unsigned* at, size_t count, unsigned limit) {
    size_t positive = 0;
    for (size_t k = 0; k < count; k++) {
        positive += weights[at[k]] > 0.0 ? 1 : 0;
    }
    if (positive <= limit) {
        return;  // see limitRow
    }
    // The usual limits need no allocation.
    double small[16];
    std::vector<double> large;
    double* top = small;
    if (limit > 16) {
        large.resize(limit);
        top = &large[0];
    }
    std::fill(top, top + limit, 0.0);
    double value[PIECE];
    for (size_t first = 0; first < count; first += PIECE) {
        const size_t end = std::min(count, first + PIECE);
        size_t found = 0;
        for (size_t k = first; k < end; k++) {
            const double w = weights[at[k]];
            value[found] = w;
            found += w > 0.0 ? 1 : 0;
        }
        rank(top, top, limit, value, found);
    }
    const double threshold = top[0];
    if (!(threshold > 0.0)) {
        return;  // nothing lies strictly between 0 and the threshold
    }
    for (size_t k = 0; k < count; k++) {
        double& w = weights[at[k]];
        if (w < threshold && w > 0.0) {
            w = 0.0;
        }
    }
}

// The filter over row entries at[0..count).
void limitRow(double* weights, const unsigned* at, size_t count, unsigned limit) {
    if (limit == 0 || count == 0) {
        return;  // no threshold to rank against (the engines refuse a limit of 0), or nothing to rank
    }
    if (count > PIECE) {
        limitWideRow(weights, at, count, limit);
        return;
    }
    // The threshold starts at 0 and never falls, so only positive values can enter the ranking. Rows are
    // mostly zeros: their positive entries are gathered first, and only those are ranked and, below the
    // threshold, zeroed.
    double value[PIECE];
    unsigned position[PIECE];
    size_t found = 0;
    if (isLeadingRun(at, count)) {
        // The usual row, every entry listed: tested a block at a time, its positive entries found
        // through the set bits.
        visitEntries<POSITIVE>(weights, count, [&](unsigned k) {
            value[found] = weights[k];
            position[found] = k;
            found++;
            return true;
        });
    } else {
        // Without a branch per entry.
        for (size_t k = 0; k < count; k++) {
            const double w = weights[at[k]];
            value[found] = w;
            position[found] = at[k];
            found += w > 0.0 ? 1 : 0;
        }
    }
    // With no more positive values than the limit, the threshold is 0 or the smallest of them: nothing
    // lies strictly between 0 and it. Otherwise the ranking needs `limit` places, fewer than the row's
    // positive entries, so a huge limit never asks for more than the row holds.
    if (found <= limit) {
        return;
    }
    // Positive, being the limit-th largest of more than limit positive values. The kept values are
    // written back as they are, so that no branch depends on the weights.
    double top[PIECE];
    rank(NO_PLACES, top, limit, value, found);
    const double threshold = top[0];
    for (size_t j = 0; j < found; j++) {
        weights[position[j]] = keptValue(value[j], threshold);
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
