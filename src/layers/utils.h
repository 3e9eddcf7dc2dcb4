#ifndef LAYERS_UTILS_H
#define LAYERS_UTILS_H
// Readers of the comma-separated number lists that commands take as text ("0.5,1,0", "3,7,12").

#include <maya/MDoubleArray.h>
#include <maya/MIntArray.h>
#include <maya/MString.h>

// values becomes one number per comma-separated piece. Raises StatusException (invalid parameter,
// "invalid number list") when a piece converts to NaN or infinity; values is then unchanged.
void mStringToDoubleArray(const MString& text, MDoubleArray& values);

// values becomes one integer per comma-separated piece. Raises StatusException (invalid parameter,
// "invalid integer list") when a piece is not an integer; values is then unchanged.
void mStringToIntArray(const MString& text, MIntArray& values);

#endif
