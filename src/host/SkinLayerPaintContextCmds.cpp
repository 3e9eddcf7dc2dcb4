/*
 * Implements the paint tool's callbacks and the stroke list they share. Initialize closes a
 * finishing stroke, adds the surface to currStrokeInfo, checks that the current layer can be
 * painted, starts the manager's stroke and binds a new undo record both to the entry and to
 * itself. Each SetValue looks the entry up by id and paints one vertex into that record. Finalize
 * ends the entry's stroke and empties the list once every live entry is finalised. Undo and redo
 * of initialize first close the open strokes and then replay the record on the bound layer.
 */
#include "host/SkinLayerPaintContextCmds.h"

#include "host/weightToolChecks.h"

#include "layers/DisplayUpdater.h"
#include "layers/SelectionWeight.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/SkinLayerPaintGlobals.h"
#include "layers/SkinLayerUndoRedo.h"
#include "layers/defs.h"
#include "layers/errors.h"
#include "layers/qvSkinLayerDataNode.h"
#include "layers/utils.h"

#include <maya/MArgDatabase.h>
#include <maya/MArgList.h>
#include <maya/MDagPath.h>
#include <maya/MSelectionList.h>

#include <algorithm>

namespace LayerPaintCmds {

namespace {

// One failure status is passed to every refusal in this file, so each refusal reaches the host as
// a plain failure.
const MStatus FAILURE(MStatus::kFailure);

const char* const CONTROL_FLAG = "-c";
const char* const CONTROL_FLAG_LONG = "-control";
const char* const SHIFT_FLAG = "-s";
const char* const SHIFT_FLAG_LONG = "-shift";

}  // namespace

// The one stroke list that all four commands share; it outlives each command, so one stroke spans
// many calls.
LayerPaintStrokeInfo currStrokeInfo;

// Resolves the name to a DAG path extended to its shape and finds the manager from it. The data
// node is found through the skin cluster the manager attaches to and is held by handle, so later
// lookups can tell that it was deleted. Ids follow the order of addition: the first surface gets
// 0, the second 1.
int LayerPaintStrokeInfo::addSurface(const MString& name) {
    MSelectionList list;
    list.add(name);
    MDagPath path;
    list.getDagPath(0, path);
    Utils::saferExtendToShape(path);
    SkinLayerManager* manager = SkinLayerManager::findManager(path);
    if (manager == NULL) {
        return NO_MANAGER;
    }
    StrokeData entry;
    entry.manager = manager;
    MObject skinCluster = SkinLayerManager::findManagerAttachPoint(path);
    MObject dataNode;
    SkinLayerManager::findRelatedDataNode(skinCluster, &dataNode);
    entry.dataNode = MObjectHandle(dataNode);
    surfaces.push_back(entry);
    manager->selectionWeight.init();
    return static_cast<int>(surfaces.size()) - 1;
}

StrokeData* LayerPaintStrokeInfo::getManager(int id) {
    // Negative ids, NO_MANAGER among them, and ids past the end give NULL. So does an entry whose
    // data node was deleted, because its manager pointer can no longer be followed.
    if (id < 0 || static_cast<size_t>(id) >= surfaces.size() || !surfaces[static_cast<size_t>(id)].dataNode.isValid()) {
        return NULL;
    }
    return &surfaces[static_cast<size_t>(id)];
}

// Marks the entry ended even when its data node is gone, so that later samples on it are refused.
// Only the first entry of a manager to end calls endPaintStroke.
void LayerPaintStrokeInfo::endStroke(StrokeData& entry) {
    if (entry.ended) {
        return;
    }
    // Two surfaces of one stroke may share a manager (the same mesh named twice): it ends once.
    bool endedBefore = false;
    // The scan runs before this entry is marked, so the entry never counts itself. Example:
    // surfaces 0 and 1 share a manager. Ending 0 calls endPaintStroke; ending 1 then finds 0 ended
    // and skips the call.
    for (size_t i = 0; i < surfaces.size(); i++) {
        endedBefore = endedBefore || (surfaces[i].ended && surfaces[i].manager == entry.manager);
    }
    entry.ended = true;
    if (!endedBefore && entry.dataNode.isValid()) {
        entry.manager->endPaintStroke();
    }
}

// Finalised entries and entries whose data node is gone both count as done. The first entry still
// pending keeps the list, so the list empties only when the host has finalised every live surface.
void LayerPaintStrokeInfo::finalize(StrokeData& entry) {
    endStroke(entry);
    entry.finalized = true;
    for (size_t i = 0; i < surfaces.size(); i++) {
        // A surface whose data node is gone can never be finalised.
        if (!surfaces[i].finalized && surfaces[i].dataNode.isValid()) {
            return;
        }
    }
    // Clearing drops every id handed out, so a later call with an old id gets NULL.
    clear();
}

// A stroke is finishing once any of its entries has ended. The remaining entries then end their
// managers' strokes, and the list empties before the new surface is added. With no entry ended the
// list is kept, so the initialize calls of one multi-surface stroke add to the same list.
void LayerPaintStrokeInfo::closeFinishingStroke() {
    bool finishing = false;
    for (size_t i = 0; i < surfaces.size(); i++) {
        finishing = finishing || surfaces[i].ended;
    }
    if (!finishing) {
        return;
    }
    for (size_t i = 0; i < surfaces.size(); i++) {
        endStroke(surfaces[i]);
    }
    clear();
}

void LayerPaintStrokeInfo::closeOpenStrokes() {
    for (size_t i = 0; i < surfaces.size(); i++) {
        // A surface whose data node is gone has nothing to close.
        if (surfaces[i].dataNode.isValid()) {
            endStroke(surfaces[i]);
        }
    }
}

// Initialize ---------------------------------------------------------------------------------------------

const char* const InitializeCmd::COMMAND_NAME = "qvLayerPaintCtxInitialize";

// layer stays NULL when the surface has no manager, and undo and redo then replay nothing.
InitializeCmd::InitializeCmd() : layer(NULL) {}

InitializeCmd::~InitializeCmd() {}

void* InitializeCmd::creator() { return new InitializeCmd(); }

// One string argument, the surface name. -control and -shift set the keyboard overrides that
// SetValue reads during the stroke.
MSyntax InitializeCmd::syntaxCreator() {
    MSyntax syntax;
    syntax.addArg(MSyntax::kString);
    syntax.addFlag(CONTROL_FLAG, CONTROL_FLAG_LONG, MSyntax::kBoolean);
    syntax.addFlag(SHIFT_FLAG, SHIFT_FLAG_LONG, MSyntax::kBoolean);
    return syntax;
}

MStatus InitializeCmd::doIt(const MArgList& args) {
    return guardEntryPoint(COMMAND_NAME, [&]() { return run(args); });
}

MStatus InitializeCmd::run(const MArgList& args) {
    MStatus status;
    MArgDatabase database(syntax(), args, &status);
    CHECK_STATUS("initialize arg data", status);
    MString surfaceName;
    CHECK_STATUS("failed getting args", database.getCommandArgument(0, surfaceName));

    // The overrides are static and written only when their flag is given, so an omitted flag keeps
    // the value from an earlier stroke.
    if (database.isFlagSet(CONTROL_FLAG)) {
        CHECK_STATUS("failed getting args",
                     database.getFlagArgument(CONTROL_FLAG, 0, SetValueCmd::keyboardOverrideInverse));
    }
    if (database.isFlagSet(SHIFT_FLAG)) {
        CHECK_STATUS("failed getting args",
                     database.getFlagArgument(SHIFT_FLAG, 0, SetValueCmd::keyboardOverrideSmooth));
    }

    // Must run before addSurface: otherwise the first surface of a new stroke would join a list
    // whose earlier entries have already ended.
    currStrokeInfo.closeFinishingStroke();
    const int id = currStrokeInfo.addSurface(surfaceName);
    // For NO_MANAGER nothing is checked or started. The id -1 then makes getManager return NULL,
    // so every sample for it is refused with "no layers for surface".
    if (id != LayerPaintStrokeInfo::NO_MANAGER) {
        StrokeData& entry = *currStrokeInfo.getManager(id);
        // A layer removed from the tree is no layer to paint: its weights would reach nothing.
        if (!entry.manager->isInTree(entry.manager->currentLayer)) {
            // A refusal here or in the checks below leaves the added entry with no record and no
            // layer, so its samples fail with "current layer not available".
            throwStatusException("no current layer", FAILURE);
        }
        // A stroke that would paint nothing, or weights that the next mix of the layer's children
        // overwrites, is refused before it starts.
        const SkinLayerPaintGlobals::PaintMode mode = SetValueCmd::keyboardOverrideSmooth
                                                          ? SkinLayerPaintGlobals::PAINT_MODE_SMOOTH
                                                          : SkinLayerPaintGlobals::currentPaintMode;
        WeightToolChecks::requirePaintable(*entry.manager->currentLayer, mode, FAILURE);
        if (SkinLayerPaintGlobals::paintMirrorMode && entry.manager->mirrorAssociation.isInitialized()) {
            WeightToolChecks::requireMirrorMatches(*entry.manager, *entry.manager->currentLayer, FAILURE);
        }
        // The record is made and the stroke started before the surface is bound: a start that fails
        // leaves a surface without a record, on which no sample paints.
        boost::shared_ptr<LayerWeightsChange> record(new LayerWeightsChange());
        entry.manager->startPaintStroke();
        layer = entry.manager->currentLayer;
        change = record;
        entry.layer = layer;
        entry.change = change;
    }
    setResult(MString("-id ") + static_cast<double>(id));
    return MStatus::kSuccess;
}

// Strokes are closed first so that the record is complete, then followLinksBeforeUndo runs, and
// only then is the record undone. The record is undone on the layer bound at initialize, not on
// whichever layer is current now.
MStatus InitializeCmd::undoIt() {
    return guardEntryPoint(COMMAND_NAME, [&]() {
        // A stroke still open would go on recording into a record that undo and redo have replayed.
        currStrokeInfo.closeOpenStrokes();
        qvSkinLayerDataNode::followLinksBeforeUndo();
        // layer is NULL when initialize found no manager or was refused before binding, and then
        // nothing is replayed.
        if (layer != NULL) {
            change->undo(*layer);
        }
    });
}

// Takes the same steps as undoIt, in the same order, but replays the record forward.
MStatus InitializeCmd::redoIt() {
    return guardEntryPoint(COMMAND_NAME, [&]() {
        currStrokeInfo.closeOpenStrokes();
        qvSkinLayerDataNode::followLinksBeforeUndo();
        if (layer != NULL) {
            change->redo(*layer);
        }
    });
}

// Set value ----------------------------------------------------------------------------------------------

const char* const SetValueCmd::COMMAND_NAME = "qvLayerPaintCtxSetValue";
// Both overrides start off and persist until an initialize gives their flag.
bool SetValueCmd::keyboardOverrideInverse = false;
bool SetValueCmd::keyboardOverrideSmooth = false;

SetValueCmd::~SetValueCmd() {}

void* SetValueCmd::creator() { return new SetValueCmd(); }

// The stroke id answered by initialize, the vertex index and the brush value.
MSyntax SetValueCmd::syntaxCreator() {
    MSyntax syntax;
    syntax.addArg(MSyntax::kLong);
    syntax.addArg(MSyntax::kLong);
    syntax.addArg(MSyntax::kDouble);
    return syntax;
}

namespace {

// Reads the arguments straight from the list, without an MArgDatabase. It then refuses the sample
// unless the entry exists, has a record and a layer, has not ended, still has its layer in the
// tree and names a vertex of the mesh. Only after all of that does it count the sample and paint.
MStatus paintSample(const MArgList& args) {
    using namespace SkinLayerPaintGlobals;

    // Every argument is read before anything changes: a call that cannot be read paints nothing.
    MStatus status;
    const int id = args.asInt(0, &status);
    CHECK_STATUS("failed getting args", status);
    const int vertex = args.asInt(1, &status);
    CHECK_STATUS("failed getting args", status);
    // A brush value is a weight: kept within 0..1 as every weight the commands take.
    const double brushValue = clampUnit(args.asDouble(2, &status));
    CHECK_STATUS("failed getting args", status);

    StrokeData* entry = currStrokeInfo.getManager(id);
    if (entry == NULL) {
        throwStatusException("no layers for surface", FAILURE);
    }
    // Empty when initialize was refused after adding the surface.
    if (!entry->change || entry->layer == NULL) {
        throwStatusException("current layer not available", FAILURE);
    }
    // Another edit ended the stroke (its record is complete and may already be behind that edit in the
    // undo queue), or the host finalised this surface.
    if (entry->ended) {
        throwStatusException("paint stroke has ended", FAILURE);
    }
    if (!entry->manager->isInTree(entry->layer)) {
        throwStatusException("current layer not available", FAILURE);
    }
    // With 500 mesh vertices, indices 0 to 499 pass and 500 or -1 are refused. The negative test
    // comes first, so -1 cannot wrap to a large unsigned index.
    if (vertex < 0 || static_cast<unsigned>(vertex) >= entry->manager->getMeshVertCount()) {
        throwStatusException("vertex index out of range", FAILURE);
    }
    // Counts only samples that passed every check.
    entry->setValueCount++;

    PaintMode mode = currentPaintMode;
    double intensity = brushIntensity;
    // Shift wins over control: smoothing uses the smooth mode's own intensity. Control inverts
    // only in replace mode, so 0.3 becomes 0.7, and an intensity above 1 gives 0 rather than a
    // negative value.
    if (SetValueCmd::keyboardOverrideSmooth) {
        mode = PAINT_MODE_SMOOTH;
        intensity = brushIntensities[PAINT_MODE_SMOOTH];
    } else if (SetValueCmd::keyboardOverrideInverse && mode == PAINT_MODE_REPLACE) {
        intensity = std::max(0.0, 1.0 - intensity);
    }
    // The paint mode or the layer's paint target may have changed since the stroke began.
    WeightToolChecks::requirePaintable(*entry->layer, mode, FAILURE);
    // Mirroring needs both the global switch and an initialised mirror association. Without
    // either, the sample paints unmirrored and raises no error.
    const bool mirror = paintMirrorMode && entry->manager->mirrorAssociation.isInitialized();
    if (mirror) {
        WeightToolChecks::requireMirrorMatches(*entry->manager, *entry->layer, FAILURE);
    }

    // The change goes into the stroke's record, so undoing initialize restores it. Only this
    // vertex is then redrawn.
    entry->layer->setPaintValue(mode, mirror, intensity, brushValue, static_cast<unsigned>(vertex), *entry->change);
    entry->manager->displayUpdater.updateVertex(static_cast<unsigned>(vertex));
    return MStatus::kSuccess;
}

}  // namespace

MStatus SetValueCmd::doIt(const MArgList& args) {
    return guardEntryPoint(COMMAND_NAME, [&]() { return paintSample(args); });
}

// Get value ----------------------------------------------------------------------------------------------

const char* const GetValueCmd::COMMAND_NAME = "qvLayerPaintCtxGetValue";

GetValueCmd::~GetValueCmd() {}

void* GetValueCmd::creator() { return new GetValueCmd(); }

MSyntax GetValueCmd::syntaxCreator() {
    MSyntax syntax;
    syntax.addArg(MSyntax::kLong);
    syntax.addArg(MSyntax::kLong);
    return syntax;
}

// The arguments are never read; every call answers 0.0.
MStatus GetValueCmd::doIt(const MArgList&) {
    return guardEntryPoint(COMMAND_NAME, [&]() { setResult(0.0); });
}

// Finalize -----------------------------------------------------------------------------------------------

const char* const FinalizeCmd::COMMAND_NAME = "qvLayerPaintCtxFinalize";

FinalizeCmd::~FinalizeCmd() {}

void* FinalizeCmd::creator() { return new FinalizeCmd(); }

MSyntax FinalizeCmd::syntaxCreator() {
    MSyntax syntax;
    syntax.addArg(MSyntax::kLong);
    return syntax;
}

// An unknown id, an id from a list that has already emptied, or a surface whose data node is gone
// raises. Otherwise the entry's stroke ends, and the list may empty.
MStatus FinalizeCmd::doIt(const MArgList& args) {
    return guardEntryPoint(COMMAND_NAME, [&]() {
        MStatus status;
        MArgDatabase database(syntax(), args, &status);
        CHECK_STATUS("initialize arg data", status);
        int id = LayerPaintStrokeInfo::NO_MANAGER;
        CHECK_STATUS("failed getting args", database.getCommandArgument(0, id));
        StrokeData* entry = currStrokeInfo.getManager(id);
        if (entry == NULL) {
            throwStatusException("No manager for shape id", FAILURE);
        }
        currStrokeInfo.finalize(*entry);
    });
}

}  // namespace LayerPaintCmds
