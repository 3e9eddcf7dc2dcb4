#ifndef LAYERS_SKINLAYERPAINTGLOBALS_H
#define LAYERS_SKINLAYERPAINTGLOBALS_H
// Process-wide paint settings shared by every layer manager (main thread only), and the arithmetic of the
// paint modes. None of the functions clamps; the painting code clamps to 0..1.

#include <maya/MColor.h>

#include <map>

namespace SkinLayerPaintGlobals {

// Any integer may be stored (the layer command does not check it); values outside 1..5 paint nothing.
enum PaintMode : int {
    PAINT_MODE_REPLACE = 1,
    PAINT_MODE_ADD = 2,
    PAINT_MODE_SCALE = 3,
    PAINT_MODE_SMOOTH = 4,
    PAINT_MODE_SHARPEN = 5
};

extern PaintMode currentPaintMode;
extern double brushIntensity;
// Intensity remembered per mode; the smooth entry is the keyboard smooth override's intensity.
extern std::map<PaintMode, double> brushIntensities;
extern bool paintMirrorMode;
extern bool redistributeRemovedWeight;
// Colours by palette index.
extern std::map<int, MColor> influencesColorPallete;

// The per-mode intensities at load: smooth 0.5.
std::map<PaintMode, double> defaultValues();

// Sets brushIntensity and remembers it for the current mode, clamped to 0..1 (NaN gives 0).
void setIntensity(double intensity);

// Replace, add and scale (modes 1 to 3); any other mode leaves value unchanged.
void apply(PaintMode mode, double& value, double brushWeight, double intensity);

// b*t + (1 - t)*a.
double blendValue(double a, double b, double t);

// value moves toward target by brushWeight*intensity.
void applySmooth(double& value, double brushWeight, double intensity, double target);

// a pulled toward its square by t (influence weights).
double applySharpen(double a, double t);

// -cos(3.14159 x)/2 + 0.5.
double remapOnCos(double x);

// a pulled toward an S-curve of itself by t (masks and blend weights).
double applySharpenList(double a, double t);

}  // namespace SkinLayerPaintGlobals

#endif
