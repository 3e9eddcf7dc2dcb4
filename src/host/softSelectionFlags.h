#ifndef HOST_SOFTSELECTIONFLAGS_H
#define HOST_SOFTSELECTIONFLAGS_H
// The soft-selection flags the weight-tool commands share: "-ssr" / "-softSelectionRadius" (the radius the
// tool spreads its own soft selection by) and "-nss" / "-nativeSoftSelection" (use the host's).

#include <maya/MArgDatabase.h>
#include <maya/MSyntax.h>

class WeightsModifierEngine;

namespace SoftSelectionFlags {

extern const char* const RADIUS;
extern const char* const NATIVE;

void addFlags(MSyntax& syntax);
// Sets the engine's radius and native choice from the flags given; the others keep the engine's values.
// Raises StatusException when a given flag cannot be read.
void readFlags(MArgDatabase& database, WeightsModifierEngine& engine);

}  // namespace SoftSelectionFlags

#endif
