#include "layers/utils.h"

#include "layers/errors.h"

#include <maya/MStringArray.h>

#include <cmath>

void mStringToDoubleArray(const MString& text, MDoubleArray& values) {
    MStringArray pieces;
    CHECK_STATUS("split number list", text.split(',', pieces));
    const unsigned count = pieces.length();
    MDoubleArray parsed(count, 0.0);
    for (unsigned i = 0; i < count; i++) {
        const double value = pieces[i].asDouble();
        // Non-finite values would spread into weights and positions and survive every clamp.
        if (!std::isfinite(value)) {
            throwStatusException("invalid number list", MStatus(MStatus::kInvalidParameter));
        }
        parsed[i] = value;
    }
    values = parsed;
}

void mStringToIntArray(const MString& text, MIntArray& values) {
    MStringArray pieces;
    CHECK_STATUS("split integer list", text.split(',', pieces));
    const unsigned count = pieces.length();
    MIntArray parsed(count, 0);
    for (unsigned i = 0; i < count; i++) {
        if (!pieces[i].isInt()) {
            throwStatusException("invalid integer list", MStatus(MStatus::kInvalidParameter));
        }
        parsed[i] = pieces[i].asInt();
    }
    values = parsed;
}
