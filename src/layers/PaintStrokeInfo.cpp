/*
 * Records the per-vertex weights of one brush stroke between startStroke and stopStroke. At the
 * end of the stroke, it judges which side of the mirror plane was painted. startStroke must come
 * first, since it binds the association that stopStroke reads. A stroke without a clear side
 * leaves the previous lastSide in place.
 */
#include "layers/PaintStrokeInfo.h"

#include "layers/WeightTransferAssociation.h"
#include "layers/defs.h"

#include <maya/MGlobal.h>

#include <algorithm>

void PaintStrokeInfo::startStroke(const WeightTransferAssociation& mirror) {
    association = &mirror;
    weightNotRedistributed = false;
    // Keeps the size set by setSize; only the values are reset.
    std::fill(strokeWeights.begin(), strokeWeights.end(), 0.0);
}

void PaintStrokeInfo::stopStroke() {
    if (weightNotRedistributed) {
        MGlobal::displayWarning(
            "Quillmarrow: Could not remove weight for current influence - vertex did not have other influences to "
            "distribute weight to.");
    }
    if (association != NULL && association->isInitialized()) {
        const double side = calculateSide(*association);
        // A zero result means no clear side, so the earlier side is kept.
        if (side != 0.0) {
            lastSide = side;
        }
    }
}

double PaintStrokeInfo::calculateSide(const WeightTransferAssociation& mirror) const {
    double positive = 0.0;
    double negative = 0.0;
    unsigned positiveCount = 0;
    unsigned negativeCount = 0;
    // An association built for fewer vertices than the stroke judges only the vertices it knows.
    const size_t count = std::min<size_t>(strokeWeights.size(), mirror.vertices.getNumVertices());
    for (size_t k = 0; k < count; k++) {
        const double weight = strokeWeights[k];
        if (isCloseToZero(weight)) {
            continue;
        }
        if (mirror.vertices.getVertexTransferInfo(static_cast<unsigned>(k)).isPositiveSide()) {
            positive += weight;
            positiveCount++;
        } else {
            negative += weight;
            negativeCount++;
        }
    }
    const double positiveMean = positiveCount == 0 ? 0.0 : positive / positiveCount;
    const double negativeMean = negativeCount == 0 ? 0.0 : negative / negativeCount;
    // Neither side was painted.
    if (positiveMean == 0.0 && negativeMean == 0.0) {
        return 0.0;
    }
    // Example: means 0.4 and 0.3 give a ratio of 1.33, which is too close, so 0; means 0.6 and 0.3
    // give a ratio of 2, which passes.
    if (positiveMean != 0.0 && negativeMean != 0.0 &&
        std::max(positiveMean, negativeMean) / std::min(positiveMean, negativeMean) < 1.5) {
        return 0.0;
    }
    // The sign gives the side: with means 0.6 and 0.3 this returns 0.3, i.e. the positive side.
    return positiveMean - negativeMean;
}
