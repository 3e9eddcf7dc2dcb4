/*
 * Implements the qvSkinRelax command on a RelaxEngine member. syntaxCreator declares the flags,
 * readArgs parses them into the engine, and doIt checks the targets, ends any open paint stroke,
 * runs the engine and writes the weights it computed. undoIt and redoIt only write back the old or
 * new weights the engine kept, so they rely on doIt having run first on the same instance.
 * isUndoable leaves to the engine whether the host keeps the command for undo.
 */
#include "host/qvSkinRelaxCmd.h"

#include "host/softSelectionFlags.h"
#include "host/weightToolChecks.h"
#include "layers/errors.h"
#include "layers/qvSkinLayerDataNode.h"

#include <maya/MArgList.h>
#include <maya/MString.h>

#include <algorithm>

namespace SkinRelax {
namespace FlagNames {
const char* const NUMSTEPS = "-ns";
const char* const STEPSIZE = "-ss";
const char* const PRESERVE_LOCKED_INFLUENCES = "-pli";
const char* const LOCKED_VERTS = "-lv";
const char* const INVISIBLE_VERTS = "-iv";
const char* const ASSOCIATE_VOLUME = "-abv";
const char* const ASSOCIATE_VOLUME_RADIUS = "-avr";
// References bind to the shared soft-selection names, so this command's flag names cannot drift
// from the ones SoftSelectionFlags registers and reads.
const char* const& SOFT_SELECTION_RADIUS = SoftSelectionFlags::RADIUS;
const char* const& NATIVE_SOFT_SELECTION = SoftSelectionFlags::NATIVE;
const char* const WEIGHT_LIMIT = "-wl";
}  // namespace FlagNames
}  // namespace SkinRelax

using namespace SkinRelax;

// Each use carries one string, and adding it to list resolves it against the scene, so a name that
// matches nothing raises instead of being dropped. Returns true whenever the flag is set.
bool readMultiUseFlag(const char* flag, MArgDatabase& database, MSelectionList& list) {
    if (!database.isFlagSet(flag)) {
        return false;
    }
    const unsigned uses = database.numberOfFlagUses(flag);
    for (unsigned k = 0; k < uses; k++) {
        MArgList use;
        CHECK_STATUS("problem reading multi flag", database.getFlagArgumentList(flag, k, use));
        MStatus status;
        const MString item = use.asString(0, &status);
        CHECK_STATUS("problem reading multi flag (2)", status);
        CHECK_STATUS("problem adding item to selection", list.add(item));
    }
    return true;
}

const char* const qvSkinRelax::COMMAND_NAME = "qvSkinRelax";

void* qvSkinRelax::creator() { return new qvSkinRelax(); }

MSyntax qvSkinRelax::syntaxCreator() {
    MSyntax syntax;
    // At least one object is needed, and with useSelectionAsDefault the active selection fills
    // that in when the call names none.
    syntax.setObjectType(MSyntax::kSelectionList, 1);
    syntax.useSelectionAsDefault(true);
    syntax.addFlag(FlagNames::NUMSTEPS, "-numSteps", MSyntax::kLong);
    syntax.addFlag(FlagNames::STEPSIZE, "-stepSize", MSyntax::kDouble);
    syntax.addFlag(FlagNames::PRESERVE_LOCKED_INFLUENCES, "-preserveLockedInfluences", MSyntax::kBoolean);
    syntax.addFlag(FlagNames::ASSOCIATE_VOLUME, "-associateByVolume", MSyntax::kBoolean);
    syntax.addFlag(FlagNames::ASSOCIATE_VOLUME_RADIUS, "-associateByVolumeRadius", MSyntax::kDouble);
    SoftSelectionFlags::addFlags(syntax);
    syntax.addFlag(FlagNames::WEIGHT_LIMIT, "-weightLimit", MSyntax::kLong);
    // Multi-use, so the flag can be repeated once per vertex; readMultiUseFlag collects every
    // repeat.
    syntax.addFlag(FlagNames::LOCKED_VERTS, "-lockedVert", MSyntax::kSelectionItem);
    syntax.makeFlagMultiUse(FlagNames::LOCKED_VERTS);
    syntax.addFlag(FlagNames::INVISIBLE_VERTS, "-invisibleVert", MSyntax::kSelectionItem);
    syntax.makeFlagMultiUse(FlagNames::INVISIBLE_VERTS);
    return syntax;
}

void qvSkinRelax::readArgs(const MArgList& args) {
    MStatus status;
    MArgDatabase database(syntax(), args, &status);
    CHECK_STATUS("initialize arg data", status);
    // The targets land in engine.objects, which checkTargets later walks to decide what the run
    // may edit.
    CHECK_STATUS("arg data: get objects", database.getObjects(engine.objects));

    if (database.isFlagSet(FlagNames::STEPSIZE)) {
        double value = 0.0;
        // Values above 1 are capped: -ss 2.5 gives a step size of 1.0, while -ss 0.3 is kept as
        // 0.3.
        CHECK_STATUS("get step size", database.getFlagArgument(FlagNames::STEPSIZE, 0, value));
        // The engine also keeps it from going below 0.
        engine.stepSize = std::min(value, 1.0);
    }
    if (database.isFlagSet(FlagNames::NUMSTEPS)) {
        // Stored as given; no range is enforced at this point.
        CHECK_STATUS("get num steps", database.getFlagArgument(FlagNames::NUMSTEPS, 0, engine.numSteps));
    }
    if (database.isFlagSet(FlagNames::PRESERVE_LOCKED_INFLUENCES)) {
        CHECK_STATUS("reading PLI flag", database.getFlagArgument(FlagNames::PRESERVE_LOCKED_INFLUENCES, 0,
                                                                   engine.preserveLockedInfluences));
    }
    // The radius is read only when -abv is true: -avr 2.0 without -abv, or with -abv false, leaves
    // the engine's radius unchanged. The -abv value itself is not stored in the engine here.
    if (database.isFlagSet(FlagNames::ASSOCIATE_VOLUME)) {
        bool byVolume = false;
        database.getFlagArgument(FlagNames::ASSOCIATE_VOLUME, 0, byVolume);
        if (byVolume && database.isFlagSet(FlagNames::ASSOCIATE_VOLUME_RADIUS)) {
            CHECK_STATUS("associate volume radius", database.getFlagArgument(FlagNames::ASSOCIATE_VOLUME_RADIUS, 0,
                                                                              engine.volumeAssociationRadius));
        }
    }
    // Must run before checkTargets, which reads useNativeSoftSelection to choose between the named
    // objects and the host's soft selection.
    SoftSelectionFlags::readFlags(database, engine);
    if (database.isFlagSet(FlagNames::WEIGHT_LIMIT)) {
        int limit = 0;
        CHECK_STATUS("soft selection radius", database.getFlagArgument(FlagNames::WEIGHT_LIMIT, 0, limit));
        // The limit is unsigned: a value below 1 would keep nothing or wrap round to a huge one.
        if (limit < 1) {
            throwStatusException("invalid influence limit", MStatus(MStatus::kInvalidParameter));
        }
        // For example, -wl 4 turns the limit on with 4, while -wl 0 or -wl -2 raise before the
        // engine is touched.
        engine.useWeightLimit = true;
        engine.weightLimit.limit = static_cast<unsigned>(limit);
    }

    // Locked vertices are accepted, and each must name something, but relax has no use for them.
    MSelectionList lockedVerts;
    readMultiUseFlag(FlagNames::LOCKED_VERTS, database, lockedVerts);
    // Unlike locked vertices, these go straight into the engine.
    readMultiUseFlag(FlagNames::INVISIBLE_VERTS, database, engine.invisibleVerts);
}

MStatus qvSkinRelax::doIt(const MArgList& args) {
    // Every check comes before the stroke is closed and anything is written, so a refused target
    // leaves the scene and any open stroke untouched.
    return guardEntryPoint(COMMAND_NAME, [&]() {
        readArgs(args);
        WeightToolChecks::checkTargets(engine);
        WeightToolChecks::closeOpenPaintStroke();
        engine.execute();
        engine.writeSkinWeights();
    });
}

// The open stroke is closed before the old weights go back, so that its own undo record is
// complete first.
MStatus qvSkinRelax::undoIt() {
    return guardEntryPoint(COMMAND_NAME, [&]() {
        WeightToolChecks::closeOpenPaintStroke();
        qvSkinLayerDataNode::followLinksBeforeUndo();
        engine.writeOldSkinWeights();
    });
}

MStatus qvSkinRelax::redoIt() {
    return guardEntryPoint(COMMAND_NAME, [&]() {
        WeightToolChecks::closeOpenPaintStroke();
        qvSkinLayerDataNode::followLinksBeforeUndo();
        engine.writeSkinWeights();
    });
}

// When the engine reports it cannot undo, the command is not kept on the host's undo queue.
bool qvSkinRelax::isUndoable() const { return engine.canUndo(); }
