/*
 * Parses the qvAssignWeights flags, builds the single engine they select and runs it once in doIt.
 * The command then owns that engine: undoIt and redoIt write its old or new weights again, and the
 * destructor deletes it. run fills in the tool-specific fields first, then the shared ones:
 * objects, locked influences, intensity and soft selection. It then checks the targets and closes
 * any open stroke, and only after that executes and writes.
 */
#include "host/qvAssignWeightsCmd.h"

#include "host/softSelectionFlags.h"
#include "host/weightToolChecks.h"
#include "layers/errors.h"
#include "layers/qvSkinLayerDataNode.h"
#include "layers/utils.h"
#include "tools/LimitWeights.h"
#include "tools/MakeRigidWeights.h"
#include "tools/WeightsByClosestJoint.h"

#include <maya/MArgDatabase.h>
#include <maya/MArgList.h>
#include <maya/MString.h>

namespace AssignWeights {
namespace FlagNames {
const char* const PRESERVE_LOCKED_INFLUENCES = "-pli";
const char* const INTENSITY = "-i";
// Bound by reference to SoftSelectionFlags' own name objects, so these names are the ones
// SoftSelectionFlags::addFlags puts on the syntax.
const char* const& SOFT_SELECTION_RADIUS = SoftSelectionFlags::RADIUS;
const char* const& NATIVE_SOFT_SELECTION = SoftSelectionFlags::NATIVE;
const char* const MAKERIGID = "-mr";
const char* const SINGLE_CLUSTER = "-sc";
const char* const BYNEARESTJOINT = "-bnj";
const char* const USE_INTERSECTIONS = "-isc";
const char* const INCLUDEJOINTS = "-ij";
const char* const LIMITWEIGHTS = "-lw";
const char* const LIMIT_AMOUNT = "-la";
const char* const BYNEARESTJOINTD = "-njd";
}  // namespace FlagNames
}  // namespace AssignWeights

using namespace AssignWeights;

const char* const qvAssignWeightsCmd::COMMAND_NAME = "qvAssignWeights";

qvAssignWeightsCmd::~qvAssignWeightsCmd() { delete engine; }

void* qvAssignWeightsCmd::creator() { return new qvAssignWeightsCmd(); }

MSyntax qvAssignWeightsCmd::syntaxCreator() {
    MSyntax syntax;
    // At least one object is required; with useSelectionAsDefault the current selection supplies
    // it when the call names none.
    syntax.setObjectType(MSyntax::kSelectionList, 1);
    syntax.useSelectionAsDefault(true);
    syntax.addFlag(FlagNames::PRESERVE_LOCKED_INFLUENCES, "-preserveLockedInfluences", MSyntax::kNoArg);
    syntax.addFlag(FlagNames::INTENSITY, "-intensity", MSyntax::kDouble);
    SoftSelectionFlags::addFlags(syntax);
    syntax.addFlag(FlagNames::BYNEARESTJOINT, "-byNearestJoint", MSyntax::kNoArg);
    syntax.addFlag(FlagNames::USE_INTERSECTIONS, "-useIntersections", MSyntax::kNoArg);
    syntax.addFlag(FlagNames::INCLUDEJOINTS, "-includeJoints", MSyntax::kString);
    syntax.addFlag(FlagNames::MAKERIGID, "-makeRigid", MSyntax::kNoArg);
    syntax.addFlag(FlagNames::SINGLE_CLUSTER, "-singleCluster", MSyntax::kNoArg);
    syntax.addFlag(FlagNames::LIMITWEIGHTS, "-limitWeights", MSyntax::kNoArg);
    syntax.addFlag(FlagNames::LIMIT_AMOUNT, "-limitAmount", MSyntax::kUnsigned);
    syntax.addFlag(FlagNames::BYNEARESTJOINTD, "-byNearestJointD", MSyntax::kNoArg);
    return syntax;
}

MStatus qvAssignWeightsCmd::run(const MArgList& args) {
    MStatus status;
    MArgDatabase database(syntax(), args, &status);
    CHECK_STATUS("initialize arg data", status);

    // chosen and engine point at the same new object; chosen keeps the type through which
    // setIntensity is called.
    AssignWeightsEngineBase* chosen = NULL;
    if (database.isFlagSet(FlagNames::BYNEARESTJOINT)) {
        WeightsByClosestJoint* closestJoint = new WeightsByClosestJoint();
        // engine is set as soon as the object exists, so if a later step of run refuses the call,
        // the destructor still deletes it.
        engine = chosen = closestJoint;
        closestJoint->useIntersections = database.isFlagSet(FlagNames::USE_INTERSECTIONS);
        if (database.isFlagSet(FlagNames::INCLUDEJOINTS)) {
            MString names;
            database.getFlagArgument(FlagNames::INCLUDEJOINTS, 0, names);
            Utils::getSelectionFromString(names, closestJoint->includeJoints);
        }
    } else if (database.isFlagSet(FlagNames::MAKERIGID)) {
        MakeRigidWeights* makeRigid = new MakeRigidWeights();
        engine = chosen = makeRigid;
        makeRigid->singleCluster = database.isFlagSet(FlagNames::SINGLE_CLUSTER);
    } else if (database.isFlagSet(FlagNames::LIMITWEIGHTS)) {
        LimitWeights* limit = new LimitWeights();
        engine = chosen = limit;
        // Without -la the engine keeps its own default limit, and the range check below is
        // skipped.
        if (database.isFlagSet(FlagNames::LIMIT_AMOUNT)) {
            CHECK_STATUS("reading limit amount", database.getFlagArgument(FlagNames::LIMIT_AMOUNT, 0, limit->limit));
            // Keeping no influence at all has no meaning (and the filter cannot rank against it).
            if (limit->limit < 1) {
                throwStatusException("invalid influence limit", MStatus(MStatus::kInvalidParameter));
            }
        }
    } else {
        // No tool flag was given, so nothing is allocated. engine stays null, which makes
        // isUndoable false and turns undoIt and redoIt into no-ops.
        return MStatus(MStatus::kInvalidParameter);
    }

    CHECK_STATUS("arg data: get objects", database.getObjects(engine->objects));
    engine->preserveLockedInfluences = database.isFlagSet(FlagNames::PRESERVE_LOCKED_INFLUENCES);
    // Intensity is passed on only when given; otherwise the engine keeps the intensity it was
    // built with.
    if (database.isFlagSet(FlagNames::INTENSITY)) {
        double intensity = 1.0;
        CHECK_STATUS("reading intensity", database.getFlagArgument(FlagNames::INTENSITY, 0, intensity));
        chosen->setIntensity(intensity);
    }
    SoftSelectionFlags::readFlags(database, *engine);
    // Targets are checked and any open paint stroke is closed before the engine runs, so a refused
    // target leaves every weight as it was.
    WeightToolChecks::checkTargets(*engine);
    WeightToolChecks::closeOpenPaintStroke();

    // execute computes the new weights and writeSkinWeights stores them; redoIt repeats only the
    // write.
    engine->execute();
    engine->writeSkinWeights();
    return MStatus(MStatus::kSuccess);
}

MStatus qvAssignWeightsCmd::doIt(const MArgList& args) {
    return guardEntryPoint(COMMAND_NAME, [&]() { return run(args); });
}

MStatus qvAssignWeightsCmd::undoIt() {
    return guardEntryPoint(COMMAND_NAME, [&]() {
        if (engine != NULL) {
            // Undo and redo share one order: close the stroke, call followLinksBeforeUndo, then
            // write the kept weights.
            WeightToolChecks::closeOpenPaintStroke();
            qvSkinLayerDataNode::followLinksBeforeUndo();
            engine->writeOldSkinWeights();
        }
    });
}

MStatus qvAssignWeightsCmd::redoIt() {
    return guardEntryPoint(COMMAND_NAME, [&]() {
        if (engine != NULL) {
            WeightToolChecks::closeOpenPaintStroke();
            qvSkinLayerDataNode::followLinksBeforeUndo();
            engine->writeSkinWeights();
        }
    });
}

// False when doIt chose no engine; otherwise the engine's canUndo decides. The host keeps only a
// command that answers true for undo.
bool qvAssignWeightsCmd::isUndoable() const { return engine != NULL && engine->canUndo(); }
