/*
 * Registers and reads the two soft-selection flags shared by the weight-tool commands. addFlags
 * puts them on a command's syntax, and readFlags copies any given values into a
 * WeightsModifierEngine, so it must run after argument parsing and before the engine executes.
 */
#include "host/softSelectionFlags.h"

#include "layers/errors.h"
#include "tools/WeightsModifierEngine.h"

namespace SoftSelectionFlags {

const char* const RADIUS = "-ssr";
const char* const NATIVE = "-nss";

void addFlags(MSyntax& syntax) {
    syntax.addFlag(RADIUS, "-softSelectionRadius", MSyntax::kDouble);
    syntax.addFlag(NATIVE, "-nativeSoftSelection", MSyntax::kBoolean);
}

void readFlags(MArgDatabase& database, WeightsModifierEngine& engine) {
    if (database.isFlagSet(RADIUS)) {
        CHECK_STATUS("reading soft selection radius", database.getFlagArgument(RADIUS, 0, engine.softSelectionRadius));
    }
    if (database.isFlagSet(NATIVE)) {
        CHECK_STATUS("reading native soft selection flag",
                     database.getFlagArgument(NATIVE, 0, engine.useNativeSoftSelection));
    }
}

}  // namespace SoftSelectionFlags
