#include "layers/SkinLayerPaintGlobals.h"

#include "layers/defs.h"

#include <cmath>

namespace SkinLayerPaintGlobals {

namespace {

// Loading the library must not fail: a static initialiser that throws ends the host inside its library
// loader. Without the memory the map starts empty, and the load, which sets every value again, reports
// the failure.
std::map<PaintMode, double> valuesAtLibraryLoad() {
    try {
        return defaultValues();
    } catch (...) {
        return std::map<PaintMode, double>();
    }
}

}  // namespace

PaintMode currentPaintMode = PAINT_MODE_REPLACE;
double brushIntensity = 1.0;
std::map<PaintMode, double> brushIntensities = valuesAtLibraryLoad();
bool paintMirrorMode = false;
bool redistributeRemovedWeight = false;
std::map<int, MColor> influencesColorPallete;

void restoreLoadValues() {
    currentPaintMode = PAINT_MODE_REPLACE;
    brushIntensity = 1.0;
    brushIntensities = defaultValues();
    paintMirrorMode = false;
    redistributeRemovedWeight = false;
    influencesColorPallete.clear();
}

std::map<PaintMode, double> defaultValues() {
    std::map<PaintMode, double> values;
    values[PAINT_MODE_SMOOTH] = 0.5;
    return values;
}

void setIntensity(double intensity) {
    // Kept within 0..1, as every weight the commands take: the paint arithmetic has no meaning outside it.
    const double kept = clampUnit(intensity);
    brushIntensity = kept;
    brushIntensities[currentPaintMode] = kept;
}

void apply(PaintMode mode, double& value, double brushWeight, double intensity) {
    switch (mode) {
        case PAINT_MODE_REPLACE:
            value = value * (1.0 - brushWeight) + intensity * brushWeight;
            break;
        case PAINT_MODE_ADD:
            value = value + intensity * brushWeight;
            break;
        case PAINT_MODE_SCALE:
            value = value * ((1.0 - brushWeight) + intensity * brushWeight);
            break;
        default:
            break;
    }
}

double blendValue(double a, double b, double t) { return b * t + (1.0 - t) * a; }

void applySmooth(double& value, double brushWeight, double intensity, double target) {
    value = blendValue(value, target, brushWeight * intensity);
}

double applySharpen(double a, double t) { return blendValue(a, a * a, t); }

double remapOnCos(double x) {
    // Deliberately 3.14159, not pi: the curve's end values depend on it.
    return -std::cos(3.14159 * x) / 2.0 + 0.5;
}

double applySharpenList(double a, double t) { return blendValue(a, remapOnCos(remapOnCos(a)), t); }

}  // namespace SkinLayerPaintGlobals
