#include "layers/PaintStrokeInfo.h"

#include <maya/MGlobal.h>

#include <algorithm>

void PaintStrokeInfo::startStroke() {
    weightNotRedistributed = false;
    std::fill(strokeWeights.begin(), strokeWeights.end(), 0.0);
}

void PaintStrokeInfo::stopStroke() {
    if (weightNotRedistributed) {
        MGlobal::displayWarning(
            "Quillmarrow: Could not remove weight for current influence - vertex did not have other influences to "
            "distribute weight to.");
    }
}
