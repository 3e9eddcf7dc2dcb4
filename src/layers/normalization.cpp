/*
 * Scales one vertex row of an InfluenceWeightsMap by a single factor, in one template whose two
 * flags pick the variant. SkipOne splits the columns into a part before and a part after the
 * skipped column. Exact scales to the target whether the sum is above or below it; otherwise only
 * a sum above the target is scaled down. The four named functions each fix the flags, and the
 * explicit instantiations let other files call the template itself.
 */
#include "layers/normalization.h"

#include "layers/InfluenceWeightsMap.h"
#include "layers/defs.h"

namespace Normalization {

template <bool SkipOne, bool Exact>
void normalize_genericCase(InfluenceWeightsMap& map, int vertex, double target, unsigned skipped) {
    const unsigned numInfluences = map.getNumInfluences();
    if (numInfluences == 0) {
        return;
    }
    double* row = map.getVertWeights(static_cast<unsigned>(vertex));
    // With skipped at or past the end, every column takes part.
    const unsigned split = SkipOne && skipped < numInfluences ? skipped : numInfluences;
    // Example: 5 columns and skipped 2 give split 2 and resume 3, so columns 0-1 and 3-4 take
    // part. Skipped 7, or SkipOne false, gives split and resume both 5, so the second loops run
    // empty.
    const unsigned resume = split < numInfluences ? split + 1 : numInfluences;

    if (target < SMALL_NUMBER_LAMBDA) {
        for (unsigned c = 0; c < split; c++) {
            row[c] = 0.0;
        }
        for (unsigned c = resume; c < numInfluences; c++) {
            row[c] = 0.0;
        }
        return;
    }

    double sum = 0.0;
    for (unsigned c = 0; c < split; c++) {
        sum += row[c];
    }
    for (unsigned c = resume; c < numInfluences; c++) {
        sum += row[c];
    }
    if (isCloseToZero(sum)) {
        return;
    }
    if (!Exact && target > sum) {
        return;
    }

    // Example: sum 1.6 and target 1.0 give factor 0.625. With sum 0.8 the cap form has already
    // returned, while the exact form scales by 1.25.
    const double factor = target / sum;
    for (unsigned c = 0; c < split; c++) {
        row[c] *= factor;
    }
    for (unsigned c = resume; c < numInfluences; c++) {
        row[c] *= factor;
    }
}

template void normalize_genericCase<false, false>(InfluenceWeightsMap&, int, double, unsigned);
template void normalize_genericCase<false, true>(InfluenceWeightsMap&, int, double, unsigned);
template void normalize_genericCase<true, false>(InfluenceWeightsMap&, int, double, unsigned);
template void normalize_genericCase<true, true>(InfluenceWeightsMap&, int, double, unsigned);

void capWeightsToMaxValue(InfluenceWeightsMap& map, int vertex, double maxValue) {
    normalize_genericCase<false, false>(map, vertex, maxValue, 0);
}

void normalizeToExactSum(InfluenceWeightsMap& map, int vertex, double sum) {
    normalize_genericCase<false, true>(map, vertex, sum, 0);
}

void capOthersToMaxValue(InfluenceWeightsMap& map, int vertex, double maxValue, unsigned skipped) {
    normalize_genericCase<true, false>(map, vertex, maxValue, skipped);
}

void normalizeOthersToExactSum(InfluenceWeightsMap& map, int vertex, double sum, unsigned skipped) {
    normalize_genericCase<true, true>(map, vertex, sum, skipped);
}

}  // namespace Normalization
