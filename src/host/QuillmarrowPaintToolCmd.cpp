/*
 * Implements the command that reads or writes SkinLayerPaintGlobals::redistributeRemovedWeight
 * through one boolean flag. doIt runs run behind the entry guard, and run parses the arguments
 * against the syntax from syntaxCreator.
 */
#include "host/QuillmarrowPaintToolCmd.h"

#include "layers/SkinLayerPaintGlobals.h"
#include "layers/errors.h"

#include <maya/MArgDatabase.h>
#include <maya/MArgList.h>

#include <iostream>

namespace QuillmarrowPaintToolCmd {

namespace FlagNames {
const char* const REDISTRIBUTE_REMOVED_WEIGHT = "-redistributeRemovedWeight";
}  // namespace FlagNames

namespace {
const char* const REDISTRIBUTE_REMOVED_WEIGHT_SHORT = "-rrw";
}  // namespace

const char* const Cmd::COMMAND_NAME = "QuillmarrowPaintToolCmd";

Cmd::~Cmd() {}

void* Cmd::creator() { return new Cmd(); }

MSyntax Cmd::syntaxCreator() {
    MSyntax syntax;
    syntax.addFlag(REDISTRIBUTE_REMOVED_WEIGHT_SHORT, FlagNames::REDISTRIBUTE_REMOVED_WEIGHT, MSyntax::kBoolean);
    // With query enabled, the flag may be given without its boolean, so that its current value
    // comes back as the result.
    syntax.enableQuery(true);
    return syntax;
}

MStatus Cmd::doIt(const MArgList& args) {
    return guardEntryPoint(COMMAND_NAME, [&]() { return run(args); });
}

// Host failures are reported here and handed back, not raised.
MStatus Cmd::run(const MArgList& args) {
    MStatus status;
    MArgDatabase database(syntax(), args, &status);
    CHECK_MSTATUS_AND_RETURN_IT(status);
    // A call without the flag changes nothing and succeeds, in query mode too.
    if (!database.isFlagSet(FlagNames::REDISTRIBUTE_REMOVED_WEIGHT)) {
        return MStatus::kSuccess;
    }
    if (database.isQuery()) {
        setResult(SkinLayerPaintGlobals::redistributeRemovedWeight);
        return MStatus::kSuccess;
    }
    // The argument is written straight into the process-wide switch, so it applies to the next
    // samples and leaves no undo entry.
    status = database.getFlagArgument(FlagNames::REDISTRIBUTE_REMOVED_WEIGHT, 0,
                                      SkinLayerPaintGlobals::redistributeRemovedWeight);
    CHECK_MSTATUS_AND_RETURN_IT(status);
    return MStatus::kSuccess;
}

}  // namespace QuillmarrowPaintToolCmd
