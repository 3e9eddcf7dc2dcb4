#ifndef LAYERS_NORMALIZATION_H
#define LAYERS_NORMALIZATION_H
// Per-vertex row operations on an InfluenceWeightsMap: scale one row to an exact sum, or down to a
// maximum sum, over all allocated columns or over all but one (the skipped column is never read or
// written; a skipped column not below the column count leaves every column taking part).
//
// A target below 1e-6 zeroes the taking-part cells; a row whose taking-part cells sum to within 1e-6 of
// zero is left unchanged; the cap forms leave a row whose sum is below the target unchanged.

class InfluenceWeightsMap;

namespace Normalization {

// SkipOne: leave the column `skipped` out. Exact: scale to exactly `target`, else only cap to it.
template <bool SkipOne, bool Exact>
void normalize_genericCase(InfluenceWeightsMap& map, int vertex, double target, unsigned skipped);

void capWeightsToMaxValue(InfluenceWeightsMap& map, int vertex, double maxValue);
void normalizeToExactSum(InfluenceWeightsMap& map, int vertex, double sum);
void capOthersToMaxValue(InfluenceWeightsMap& map, int vertex, double maxValue, unsigned skipped);
void normalizeOthersToExactSum(InfluenceWeightsMap& map, int vertex, double sum, unsigned skipped);

}  // namespace Normalization

#endif
