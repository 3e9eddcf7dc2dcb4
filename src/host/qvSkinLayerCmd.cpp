/*
 * Implements qvSkinLayer, one command that queries and edits the skin layers of up to two selected
 * meshes. runCommand parses the arguments into a database that args points at for the rest of the
 * call, then finds the layer managers. In query mode, handleQuery answers one flag. Otherwise the
 * non-undoable settings apply first, and an exclusive setting or a palette colour may end the
 * call. A reference mesh may then be replaced, and createUndoableBit builds at most one
 * SkinLayerChange, kept in change for undoIt and redoIt. Flags are tested in a fixed order, so the
 * first match wins.
 */
#include "host/qvSkinLayerCmd.h"

#include "host/SkinLayerPaintContextCmds.h"
#include "host/weightToolChecks.h"
#include "layers/MirrorSetup.h"
#include "layers/ReferenceMeshHolder.h"
#include "layers/SelectionWeight.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerChanges.h"
#include "layers/SkinLayerManager.h"
#include "layers/SkinLayerPaintGlobals.h"
#include "layers/defs.h"
#include "layers/errors.h"
#include "layers/qvSkinLayerDataNode.h"
#include "layers/utils.h"

#include <maya/MArgList.h>
#include <maya/MColor.h>
#include <maya/MDagPathArray.h>
#include <maya/MDoubleArray.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MStringArray.h>

#include <iostream>

namespace SkinLayerCmd {
namespace FlagNames {
// Short flag names, each paired with its long name and argument type in FLAGS below.
const char* const UNDO_ENABLED = "-ue";
const char* const ADDLAYER = "-add";
const char* const FORCEEMPTY = "-fe";
const char* const REMOVELAYER = "-rm";
const char* const LAYERNAME = "-n";
const char* const LAYEROPACITY = "-o";
const char* const LAYERENABLED = "-e";
const char* const LISTLAYERS = "-ll";
const char* const LISTLAYERINFLUENCES = "-lli";
const char* const ACTIVEINFLUENCES = "-ai";
const char* const LAYERID = "-id";
const char* const LAYERPARENT = "-p";
const char* const CURRLAYER = "-cl";
const char* const PAINTTARGET = "-pt";
const char* const HAS_PAINT_TARGET = "-hi";
const char* const PAINTTARGETPATH = "-ptp";
const char* const DISPLAY_UPDATE = "-du";
const char* const PAINTINGMODE = "-pm";
const char* const COLORDISPLAYNODE = "-cdn";
const char* const LAYERDATAATTACH = "-lda";
const char* const LAYERDATAATTACHTARGET = "-ldt";
const char* const INFLUENCEMAPPING = "-im";
const char* const MIRRORLAYERWEIGHTS = "-mlw";
const char* const MIRRORLAYERMASK = "-mlm";
const char* const MIRRORLAYER_DQ = "-mld";
const char* const MIRRORWIDTH = "-mw";
const char* const MIRRORAXIS = "-ma";
const char* const MIRRORDIRECTION = "-md";
const char* const MANUAL_INFLUENCE_MAPPINGS = "-mim";
const char* const CONFIGURE_MIRROR_MAPPING = "-cmm";
const char* const TRANSFER_SKIN_DATA = "-tsd";
const char* const VERTEX_TRANSFER_MODE = "-vtm";
const char* const PAINTFLOOD = "-pf";
const char* const PAINTOPERATION = "-po";
const char* const PAINTINTENSITY = "-pi";
const char* const PAINTMIRROR = "-pmi";
const char* const TRANSPARENCYTOMASK = "-ttm";
const char* const MASKTOTRANSPARENCY = "-mtt";
const char* const LAYERINDEX = "-li";
const char* const NUM_CHILDREN = "-nch";
const char* const VERTEXWEIGHTS = "-w";
const char* const CREATE_WEIGHTS_SNAPSHOT = "-ws";
const char* const VERTCOUNT = "-vc";
const char* const BEGINDATAUPDATE = "-bdu";
const char* const ENDDATAUPDATE = "-edu";
const char* const INFLUENCE_LIMIT_PER_VERTEX = "-il";
const char* const REFERENCE_MESH_VERTICES = "-rmv";
const char* const REFERENCE_MESH_TRIANGLES = "-rmt";
const char* const TARGET_REFERENCE_MESH = "-trm";
const char* const INFLUENCE_INDEXES = "-ini";
const char* const INFLUENCE_PATHS = "-inp";
const char* const INFLUENCE_PIVOTS = "-ipp";
const char* const MERGE_DOWN = "-lmd";
const char* const PRUNE_WEIGHTS = "-pw";
const char* const PRUNE_MASK = "-plm";
const char* const PRUNE_WEIGHTS_THRESHOLD = "-pwt";
const char* const PRUNE_WEIGHTS_FILTER_THRESHOLD = "-pft";
const char* const VERTEX_SELECTION_WEIGHTS = "-vsw";
const char* const WEIGHTS_BUFFER_SIZE = "-wbs";
const char* const INDEXED_COLOR_INDEX = "-ici";
const char* const INDEXED_COLOR_VALUE = "-icv";
}  // namespace FlagNames

namespace PaintTargetNames {
// Words the paint-target flag accepts, and that queries answer, in place of SkinLayer's mask and
// dq target constants.
const char* const MASK = "mask";
const char* const DQ = "dq";
}  // namespace PaintTargetNames
}  // namespace SkinLayerCmd

using namespace SkinLayerCmd::FlagNames;

namespace {

// One syntax flag: its short name, its long name and the single argument type that MArgDatabase
// checks.
struct FlagSpec {
    const char* shortName;
    const char* longName;
    MSyntax::MArgType argument;
};

// Declaration order of the syntax.
const FlagSpec FLAGS[] = {
    {UNDO_ENABLED, "-undoEnabled", MSyntax::kBoolean},
    {ADDLAYER, "-addLayer", MSyntax::kNoArg},
    {FORCEEMPTY, "-forceEmpty", MSyntax::kBoolean},
    {REMOVELAYER, "-removeLayer", MSyntax::kNoArg},
    {LAYERNAME, "-name", MSyntax::kString},
    {LAYEROPACITY, "-opacity", MSyntax::kDouble},
    {LAYERENABLED, "-enabled", MSyntax::kBoolean},
    {LISTLAYERS, "-listLayers", MSyntax::kNoArg},
    {LISTLAYERINFLUENCES, "-listLayerInfluences", MSyntax::kNoArg},
    {ACTIVEINFLUENCES, "-activeInfluences", MSyntax::kNoArg},
    {LAYERID, "-layerId", MSyntax::kLong},
    {LAYERPARENT, "-parent", MSyntax::kLong},
    {CURRLAYER, "-currentLayer", MSyntax::kLong},
    {PAINTTARGET, "-paintTarget", MSyntax::kString},
    {HAS_PAINT_TARGET, "-hasPaintTarget", MSyntax::kBoolean},
    {PAINTTARGETPATH, "-paintTargetPath", MSyntax::kString},
    {DISPLAY_UPDATE, "-displayUpdate", MSyntax::kNoArg},
    {PAINTINGMODE, "-paintingMode", MSyntax::kBoolean},
    {COLORDISPLAYNODE, "-colorDisplayNode", MSyntax::kBoolean},
    {LAYERDATAATTACH, "-layerDataAttach", MSyntax::kNoArg},
    {LAYERDATAATTACHTARGET, "-layerDataAttachTarget", MSyntax::kNoArg},
    {INFLUENCEMAPPING, "-influencesMapping", MSyntax::kString},
    {MIRRORLAYERWEIGHTS, "-mirrorLayerWeights", MSyntax::kBoolean},
    {MIRRORLAYERMASK, "-mirrorLayerMask", MSyntax::kBoolean},
    {MIRRORLAYER_DQ, "-mirrorLayerDq", MSyntax::kBoolean},
    {MIRRORWIDTH, "-mirrorWidth", MSyntax::kDouble},
    {MIRRORAXIS, "-mirrorAxis", MSyntax::kString},
    {MIRRORDIRECTION, "-mirrorDirection", MSyntax::kUnsigned},
    {MANUAL_INFLUENCE_MAPPINGS, "-manualInfluenceMappings", MSyntax::kString},
    {CONFIGURE_MIRROR_MAPPING, "-configureMirrorMapping", MSyntax::kNoArg},
    {TRANSFER_SKIN_DATA, "-transferSkinData", MSyntax::kNoArg},
    {VERTEX_TRANSFER_MODE, "-vertexTransferMode", MSyntax::kString},
    {PAINTFLOOD, "-paintFlood", MSyntax::kNoArg},
    {PAINTOPERATION, "-paintOperation", MSyntax::kLong},
    {PAINTINTENSITY, "-paintIntensity", MSyntax::kDouble},
    {PAINTMIRROR, "-paintMirror", MSyntax::kBoolean},
    {TRANSPARENCYTOMASK, "-transparencyToMask", MSyntax::kNoArg},
    {MASKTOTRANSPARENCY, "-maskToTransparency", MSyntax::kNoArg},
    {LAYERINDEX, "-layerIndex", MSyntax::kLong},
    {NUM_CHILDREN, "-numChildren", MSyntax::kLong},
    {VERTEXWEIGHTS, "-vertexWeights", MSyntax::kString},
    {CREATE_WEIGHTS_SNAPSHOT, "-createWeightsSnapshot", MSyntax::kNoArg},
    {VERTCOUNT, "-vertexCount", MSyntax::kLong},
    {BEGINDATAUPDATE, "-beginDataUpdate", MSyntax::kNoArg},
    {ENDDATAUPDATE, "-endDataUpdate", MSyntax::kNoArg},
    {INFLUENCE_LIMIT_PER_VERTEX, "-influenceLimitPerVertex", MSyntax::kLong},
    {REFERENCE_MESH_VERTICES, "-referenceMeshVertices", MSyntax::kString},
    {REFERENCE_MESH_TRIANGLES, "-referenceMeshTriangles", MSyntax::kString},
    {TARGET_REFERENCE_MESH, "-targetReferenceMesh", MSyntax::kNoArg},
    {INFLUENCE_INDEXES, "-influenceIndexes", MSyntax::kNoArg},
    {INFLUENCE_PATHS, "-influencePaths", MSyntax::kNoArg},
    {INFLUENCE_PIVOTS, "-influencePivots", MSyntax::kNoArg},
    {MERGE_DOWN, "-layerMergeDown", MSyntax::kNoArg},
    {PRUNE_WEIGHTS, "-pruneWeights", MSyntax::kNoArg},
    {PRUNE_MASK, "-pruneMask", MSyntax::kNoArg},
    {PRUNE_WEIGHTS_THRESHOLD, "-pruneWeightsThreshold", MSyntax::kDouble},
    {PRUNE_WEIGHTS_FILTER_THRESHOLD, "-pruneWeightsFilterThreshold", MSyntax::kDouble},
    {VERTEX_SELECTION_WEIGHTS, "-vertexSelectionWeights", MSyntax::kNoArg},
    {WEIGHTS_BUFFER_SIZE, "-weightsBufferSize", MSyntax::kLong},
    {INDEXED_COLOR_INDEX, "-indexedColorIndex", MSyntax::kLong},
    {INDEXED_COLOR_VALUE, "-indexedColorValue", MSyntax::kString},
};

// The statuses used for refusals: INVALID_PARAMETER for bad or missing arguments, FAILURE for a
// missing target, an unknown word or a transfer onto itself.
const MStatus INVALID_PARAMETER(MStatus::kInvalidParameter);
const MStatus FAILURE(MStatus::kFailure);

// Arguments are type-checked by the argument database, so a read fails only for a missing argument
// (possible in query mode, where arguments are optional).
bool boolArgument(const MArgDatabase& args, const char* flag) {
    bool value = false;
    // The flag name doubles as the CHECK_STATUS message, so a failed read names the flag whose
    // argument was missing.
    CHECK_STATUS(flag, args.getFlagArgument(flag, 0, value));
    return value;
}

int intArgument(const MArgDatabase& args, const char* flag) {
    int value = 0;
    CHECK_STATUS(flag, args.getFlagArgument(flag, 0, value));
    return value;
}

double doubleArgument(const MArgDatabase& args, const char* flag) {
    double value = 0.0;
    CHECK_STATUS(flag, args.getFlagArgument(flag, 0, value));
    return value;
}

unsigned unsignedArgument(const MArgDatabase& args, const char* flag) {
    unsigned value = 0;
    CHECK_STATUS(flag, args.getFlagArgument(flag, 0, value));
    return value;
}

MString stringArgument(const MArgDatabase& args, const char* flag) {
    MString value;
    CHECK_STATUS(flag, args.getFlagArgument(flag, 0, value));
    return value;
}

// The "-im" numbers as given, before pairs with the same source replace each other.
void influenceMappingNumbers(const MArgDatabase& args, MIntArray& values) {
    // An absent -im leaves values empty; readCheckedMapping refuses that, while
    // getInfluenceMapping turns it into an empty map.
    if (args.isFlagSet(INFLUENCEMAPPING)) {
        mStringToIntArray(stringArgument(args, INFLUENCEMAPPING), values);
    }
}

// "-im" read into mapping, refused when it pairs nothing (every weight received would become 0) or when
// any of its pairs names an influence that the source or the destination lacks (that pair's weights
// would go nowhere).
void readCheckedMapping(const MArgDatabase& args, const SkinLayerManager& source,
                        const SkinLayerManager& destination, std::map<unsigned int, unsigned int>& mapping,
                        const char* pairsNothing) {
    MIntArray values;
    influenceMappingNumbers(args, values);
    // Fewer than two numbers cannot form even one source/destination pair. For example, "3" alone
    // is refused here, while "3 5" pairs influence 3 with influence 5.
    if (values.length() < 2) {
        throwStatusException(pairsNothing, INVALID_PARAMETER);
    }
    // The pairs are checked against both managers first; mapping is written only after that check
    // returns.
    SkinLayerManager::checkInfluenceMapping(values, source, destination);
    getInfluenceMapping(args, mapping);
}

// Whether the change edits layer weights or the tree, so that a paint stroke still open must end first.
// Named by the changes that do neither: a new kind of change ends the stroke unless it is listed here.
bool editsLayerData(SkinLayerChanges::SkinLayerChange& change) {
    using namespace SkinLayerChanges;
    // built lets each dynamic_cast test the change's dynamic type. A subclass of any listed kind
    // also counts as settings-only.
    SkinLayerChange* built = &change;
    const bool settingOnly = dynamic_cast<ChangeLayerName*>(built) != NULL ||
                             dynamic_cast<ChangeOpacity*>(built) != NULL ||
                             dynamic_cast<ChangeEnabled*>(built) != NULL ||
                             dynamic_cast<ChangeCurrentLayer*>(built) != NULL ||
                             dynamic_cast<ChangeCurrentInfluence*>(built) != NULL ||
                             dynamic_cast<ChangeLayerIndex*>(built) != NULL ||
                             dynamic_cast<SetMaxInfluencesPerVert*>(built) != NULL ||
                             dynamic_cast<SetPruneFilterValue*>(built) != NULL ||
                             dynamic_cast<AddDisplay*>(built) != NULL || dynamic_cast<RemoveDisplay*>(built) != NULL ||
                             dynamic_cast<AttachData*>(built) != NULL;
    return !settingOnly;
}

}  // namespace

// Resolves a paint-target argument. Text that is a whole number is returned as it stands, so "4"
// gives influence 4 and "-1" gives -1, left for the caller to check. "mask" and "dq" map to
// SkinLayer's constants, and any other word is refused with FAILURE. The comparison is
// case-sensitive, so "Mask" is refused.
int getPaintTarget(const MArgDatabase& args, const char* flag) {
    MString text;
    if (args.isFlagSet(flag)) {
        args.getFlagArgument(flag, 0, text);
    }
    if (text.isInt()) {
        return text.asInt();
    }
    if (text == SkinLayerCmd::PaintTargetNames::MASK) {
        return SkinLayer::PAINT_TARGET_MASK;
    }
    if (text == SkinLayerCmd::PaintTargetNames::DQ) {
        return SkinLayer::PAINT_TARGET_DQ;
    }
    throwStatusException("no paint target specified", FAILURE);
}

bool isCommandUndoable(const MArgDatabase& args) {
    // Undo is on by default; only an explicit -ue false turns it off. That value becomes the
    // change's undoEnabled and so decides isUndoable.
    if (!args.isFlagSet(UNDO_ENABLED)) {
        return true;
    }
    return boolArgument(args, UNDO_ENABLED);
}

void getInfluenceMapping(const MArgDatabase& args, std::map<unsigned int, unsigned int>& mapping) {
    MIntArray values;
    influenceMappingNumbers(args, values);
    // Numbers are read in pairs, source then destination. An odd trailing number is ignored, and a
    // repeated source keeps its last destination. For example, "1 4 2 5 1 6" gives the map {1 to
    // 6, 2 to 5}.
    for (unsigned i = 0; i + 1 < values.length(); i += 2) {
        mapping[static_cast<unsigned>(values[i])] = static_cast<unsigned>(values[i + 1]);
    }
}

// Without -vtm the mode is closest point. Only the three exact words are accepted; MString
// comparison is case-sensitive, so "UVSpace" is refused.
VertexTransferAssociationType getVertexTransferAssociationType(const MArgDatabase& args) {
    if (!args.isFlagSet(VERTEX_TRANSFER_MODE)) {
        return VERTEX_TRANSFER_CLOSEST_POINT;
    }
    const MString mode = stringArgument(args, VERTEX_TRANSFER_MODE);
    if (mode == "uvSpace") {
        return VERTEX_TRANSFER_UV_SPACE;
    }
    if (mode == "vertexId") {
        return VERTEX_TRANSFER_VERTEX_ID;
    }
    if (mode == "closestPoint") {
        return VERTEX_TRANSFER_CLOSEST_POINT;
    }
    throwStatusException("invalid vertex transfer mode", FAILURE);
}

void initInfluenceMirrorData(const MArgDatabase& args, SkinLayerManager& manager) {
    std::map<unsigned int, unsigned int> mapping;
    // The pairs reach the manager as parsed; the -cmm branch validates them with
    // readCheckedMapping before calling this.
    getInfluenceMapping(args, mapping);
    manager.configureInfluenceMirror(mapping);
}

void initVertexMirrorData(const MArgDatabase& args, SkinLayerManager& manager) {
    // The axis defaults to X. The text is lower-cased first, so "Y" selects Y, while any other
    // value, such as "w", leaves X.
    MarrowkitGlobal::Axis axis = MarrowkitGlobal::AXIS_X;
    if (args.isFlagSet(MIRRORAXIS)) {
        const MString text = stringArgument(args, MIRRORAXIS).toLowerCase();
        if (text == "y") {
            axis = MarrowkitGlobal::AXIS_Y;
        } else if (text == "z") {
            axis = MarrowkitGlobal::AXIS_Z;
        }
    }
    manager.configureVertexMirror(axis, getVertexTransferAssociationType(args));
}

// Names the mirror axis for the -ma query; a value outside the three axes gives "undefined".
const char* axisToString(MarrowkitGlobal::Axis axis) {
    switch (axis) {
        case MarrowkitGlobal::AXIS_X:
            return "x";
        case MarrowkitGlobal::AXIS_Y:
            return "y";
        case MarrowkitGlobal::AXIS_Z:
            return "z";
        default:
            return "undefined";
    }
}

const char* const qvSkinLayerCmd::COMMAND_NAME = "qvSkinLayer";

// All pointers start null; args is valid only while runCommand is running, and editsLayers stays
// false until a change is built.
qvSkinLayerCmd::qvSkinLayerCmd() : manager(NULL), secondManager(NULL), args(NULL), editsLayers(false) {}

qvSkinLayerCmd::~qvSkinLayerCmd() {}

void* qvSkinLayerCmd::creator() {
    void* command = NULL;
    // command stays NULL unless the lambda's assignment runs, and that NULL goes back to the host.
    guardEntryPoint(COMMAND_NAME, [&]() { command = new qvSkinLayerCmd(); });
    return command;
}

MSyntax qvSkinLayerCmd::syntaxCreator() {
    MSyntax syntax;
    // Zero objects are allowed because some flags need no mesh, such as the reference-mesh
    // queries, -ici and -cdn false. When no object is named, the selection fills in.
    syntax.setObjectType(MSyntax::kSelectionList, 0);
    syntax.useSelectionAsDefault(true);
    for (unsigned i = 0; i < sizeof(FLAGS) / sizeof(FLAGS[0]); i++) {
        syntax.addFlag(FLAGS[i].shortName, FLAGS[i].longName, FLAGS[i].argument);
    }
    // Query and edit modes are both enabled. -n, -o, -e, -lmd, -pw and -plm build changes only in
    // edit mode, while -add, -p, -rm and the others do not require it.
    syntax.enableQuery(true);
    syntax.enableEdit(true);
    return syntax;
}

MStatus qvSkinLayerCmd::doIt(const MArgList& argList) {
    MStatus result = guardEntryPoint(COMMAND_NAME, [&]() { return runCommand(argList); });
    // args points at the database local to runCommand, which no longer exists once runCommand
    // returns. It is cleared whether the call succeeded or was refused.
    args = NULL;
    return result;
}

MStatus qvSkinLayerCmd::undoIt() {
    return guardEntryPoint(COMMAND_NAME, [&]() {
        // Only a change built with undo enabled is replayed. The paint stroke is closed only when
        // that change edits layer data, as decided by editsLayers.
        if (isUndoable()) {
            closeOpenPaintStroke();
            qvSkinLayerDataNode::followLinksBeforeUndo();
            change->undo();
        }
    });
}

MStatus qvSkinLayerCmd::redoIt() {
    return guardEntryPoint(COMMAND_NAME, [&]() {
        if (isUndoable()) {
            closeOpenPaintStroke();
            qvSkinLayerDataNode::followLinksBeforeUndo();
            change->redo();
        }
    });
}

// change is null when the call built nothing, as with queries, exclusive settings, palette colours
// and flags that match no branch.
bool qvSkinLayerCmd::isUndoable() const { return change && change->undoEnabled; }

void qvSkinLayerCmd::closeOpenPaintStroke() {
    // A change that only alters settings, such as a rename or a new current layer, leaves a paint
    // stroke in progress open.
    if (editsLayers) {
        LayerPaintCmds::currStrokeInfo.closeOpenStrokes();
    }
}

MStatus qvSkinLayerCmd::runCommand(const MArgList& argList) {
    MStatus status;
    MArgDatabase database(syntax(), argList, &status);
    CHECK_STATUS("initialize arg data", status);
    // Every helper below reads the arguments through args, so it must be set before
    // detectLayerManager runs.
    args = &database;

    detectLayerManager();

    // Query mode only answers: no setting, reference mesh or change is touched.
    if (database.isQuery()) {
        return handleQuery();
    }

    // Immediate settings apply on every call that is not a query, and none of them is undoable. If
    // an exclusive setting is then set, the call ends there. For example, "-po 2 -bdu" sets the
    // paint mode to add, suspends the flattener and builds no change.
    applyImmediateSettings();
    if (applyExclusiveSetting()) {
        return MStatus::kSuccess;
    }
    // Either flag leads here, and setUpReferenceMesh then requires both, so giving only -rmv is
    // refused.
    if (database.isFlagSet(REFERENCE_MESH_VERTICES) || database.isFlagSet(REFERENCE_MESH_TRIANGLES)) {
        setUpReferenceMesh();
    }
    // A palette colour is a global setting: it is not undoable and ends the call before any change
    // is built.
    if (database.isFlagSet(INDEXED_COLOR_INDEX)) {
        applyIndexedColor();
        return MStatus::kSuccess;
    }
    change = createUndoableBit();
    if (change) {
        // Decided from the built change's type before anything runs, so undo and redo close the
        // stroke on the same terms as this first execution.
        editsLayers = editsLayerData(*change);
        change->manager = manager;
        change->command = this;
        // manager may be null here for changes that need none; for example, -cdn false builds
        // RemoveDisplay whether or not a mesh was found.
        change->undoEnabled = isCommandUndoable(database);
        closeOpenPaintStroke();
        change->execute();
    }
    return MStatus::kSuccess;
}

void qvSkinLayerCmd::detectLayerManager() {
    // Both are reset so that a second call, made after setUpReferenceMesh replaces the mesh, finds
    // them afresh.
    manager = NULL;
    secondManager = NULL;
    // With -trm, manager is filled from the reference mesh first, so the loop below puts a
    // selected object's manager into secondManager instead; if two objects are given, the second
    // object's manager ends up there.
    if (args->isFlagSet(TARGET_REFERENCE_MESH)) {
        manager = ReferenceMeshHolder::getInstance()->getManager();
    }
    CHECK_STATUS("arg data: get objects", args->getObjects(objects));
    // Only the first two objects count. An object without layers yields NULL, so if the first has
    // none, the second's manager becomes manager. objectPath keeps the last path read, which the
    // -lda and -ldt branches use.
    for (unsigned i = 0; i < objects.length() && i < 2; i++) {
        objects.getDagPath(i, objectPath);
        SkinLayerManager* found = SkinLayerManager::findManager(objectPath);
        if (manager == NULL) {
            manager = found;
        } else {
            secondManager = found;
        }
    }
}

// Refuses the call when no layer info was found, so callers can dereference manager after this
// returns.
SkinLayerManager* qvSkinLayerCmd::requireManager() const {
    if (manager == NULL) {
        throwStatusException("no layer info detected", FAILURE);
    }
    return manager;
}

SkinLayerManager* qvSkinLayerCmd::requireSecondManager() const {
    if (secondManager == NULL) {
        throwStatusException("no second mesh detected", FAILURE);
    }
    return secondManager;
}

// With -id the layer must exist; without it the current layer is returned, which may be NULL.
// manager must be non-null here; callers establish that first, most of them through
// requireManager.
SkinLayer* qvSkinLayerCmd::getOptionalLayer() {
    if (args->isFlagSet(LAYERID)) {
        return getLayerFromArgId(LAYERID, "no layer under given ID");
    }
    return manager->currentLayer;
}

SkinLayer* qvSkinLayerCmd::requireLayer() {
    SkinLayer* layer = getOptionalLayer();
    if (layer == NULL) {
        throwStatusException("target layer is not available", INVALID_PARAMETER);
    }
    return layer;
}

SkinLayer* qvSkinLayerCmd::requireEditableLayer() {
    return requireEditable(requireLayer());
}

SkinLayer* qvSkinLayerCmd::requireEditable(SkinLayer* layer) const {
    // The root is only the mix of the tree, and a removed layer reaches neither the skinCluster nor a saved
    // scene: an edit of either would succeed and keep nothing.
    if (layer == manager->rootLayer) {
        throwStatusException("cannot edit the root layer", INVALID_PARAMETER);
    }
    if (!manager->isInTree(layer)) {
        throwStatusException("target layer is not available", INVALID_PARAMETER);
    }
    return layer;
}

SkinLayer* qvSkinLayerCmd::requireParentInTree(const char* flag, const char* message) {
    // The root is accepted without the isInTree test, so new layers and moved layers can go
    // directly under it.
    SkinLayer* parent = getLayerFromArgId(flag, message);
    // Under a removed layer a layer leaves the tree with it.
    if (parent != manager->rootLayer && !manager->isInTree(parent)) {
        throwStatusException(message, INVALID_PARAMETER);
    }
    return parent;
}

void qvSkinLayerCmd::requireFlag(const char* flag, const char* message) const {
    if (!args->isFlagSet(flag)) {
        throwStatusException(message, INVALID_PARAMETER);
    }
}

// An unreadable argument and an id with no layer both raise the caller's message.
SkinLayer* qvSkinLayerCmd::getLayerFromArgId(const char* flag, const char* message) {
    int id = 0;
    if (!args->getFlagArgument(flag, 0, id)) {
        throwStatusException(message, INVALID_PARAMETER);
    }
    SkinLayer* layer = manager->getLayerByID(id);
    if (layer == NULL) {
        throwStatusException(message, INVALID_PARAMETER);
    }
    return layer;
}

bool qvSkinLayerCmd::isVirtualTarget() const {
    // True when this call's manager belongs to the reference mesh; the -cdn and -lda branches
    // treat that mesh apart from scene meshes.
    return manager != NULL && manager == ReferenceMeshHolder::getInstance()->getManager();
}

void qvSkinLayerCmd::applyImmediateSettings() {
    const MArgDatabase& a = *args;
    // Checked before any setting is applied: a refused call changes nothing.
    const int paintMode = a.isFlagSet(PAINTOPERATION) ? intArgument(a, PAINTOPERATION) : 0;
    // Only modes from PAINT_MODE_REPLACE to PAINT_MODE_SHARPEN are accepted. For example, "-po 6
    // -du" is refused before the display update runs.
    if (a.isFlagSet(PAINTOPERATION) && (paintMode < SkinLayerPaintGlobals::PAINT_MODE_REPLACE ||
                                        paintMode > SkinLayerPaintGlobals::PAINT_MODE_SHARPEN)) {
        throwStatusException("invalid paint operation (-po): 1 replace, 2 add, 3 scale, 4 smooth, 5 sharpen",
                             INVALID_PARAMETER);
    }
    // The display flags need a manager, but without one they are skipped rather than refused.
    if (a.isFlagSet(DISPLAY_UPDATE) && manager != NULL) {
        manager->displayUpdater.updateWholeMesh();
    }
    if (a.isFlagSet(PAINTINGMODE) && manager != NULL) {
        manager->displayUpdater.setPaintMode(boolArgument(a, PAINTINGMODE));
    }
    if (a.isFlagSet(PAINTOPERATION)) {
        // These settings live in SkinLayerPaintGlobals rather than in any manager, so they apply
        // whichever mesh was found.
        SkinLayerPaintGlobals::currentPaintMode = static_cast<SkinLayerPaintGlobals::PaintMode>(paintMode);
    }
    if (a.isFlagSet(PAINTMIRROR)) {
        SkinLayerPaintGlobals::paintMirrorMode = boolArgument(a, PAINTMIRROR);
    }
    // After the paint mode, so that the intensity is remembered for the new mode.
    if (a.isFlagSet(PAINTINTENSITY)) {
        SkinLayerPaintGlobals::setIntensity(doubleArgument(a, PAINTINTENSITY));
    }
}

// Applies the first of -cmm, -mim, -wbs, -bdu and -edu that is set, then returns true. None of
// these is undoable. false lets runCommand go on to build a change.
bool qvSkinLayerCmd::applyExclusiveSetting() {
    const MArgDatabase& a = *args;
    if (a.isFlagSet(CONFIGURE_MIRROR_MAPPING)) {
        SkinLayerManager* layers = requireManager();
        if (a.isFlagSet(INFLUENCEMAPPING)) {
            // Checked before the vertex part changes: a mirror whose mapping pairs nothing, or sends an
            // influence nowhere, would empty its receiving side or lose that influence's weights there.
            if (!layers->hasSkinCluster()) {
                throwStatusException("the reference mesh has no influences to mirror (-im)", INVALID_PARAMETER);
            }
            std::map<unsigned int, unsigned int> mapping;
            // Source and destination are the same manager, because a mirror pairs influences
            // within one skinCluster.
            readCheckedMapping(a, *layers, *layers, mapping, "-im pairs no two influences of the skinCluster");
        }
        // Vertex mirror data is reconfigured only when -ma or -vtm is given. The influence mapping
        // follows only after both checks have passed.
        if (a.isFlagSet(MIRRORAXIS) || a.isFlagSet(VERTEX_TRANSFER_MODE)) {
            initVertexMirrorData(a, *layers);
        }
        if (a.isFlagSet(INFLUENCEMAPPING)) {
            initInfluenceMirrorData(a, *layers);
        }
        return true;
    }
    if (a.isFlagSet(MANUAL_INFLUENCE_MAPPINGS)) {
        SkinLayerManager* layers = requireManager();
        MIntArray pairs;
        // The -mim pairs are passed to the manager as parsed, without the checks that -cmm
        // applies.
        mStringToIntArray(stringArgument(a, MANUAL_INFLUENCE_MAPPINGS), pairs);
        layers->setMirrorInfluenceAssociations(pairs);
        return true;
    }
    if (a.isFlagSet(WEIGHTS_BUFFER_SIZE)) {
        SkinLayerManager* layers = requireManager();
        SkinLayer* layer = requireEditableLayer();
        const int columns = intArgument(a, WEIGHTS_BUFFER_SIZE);
        // Only ever grows; the resize allocates before it changes anything.
        if (columns >= static_cast<int>(layer->influenceWeights.getNumInfluences())) {
            // Rows are the mesh's vertex count. For example, a layer with 3 influence columns
            // becomes 8 columns with -wbs 8, while -wbs 2 leaves it as it is.
            layer->influenceWeights.resize(layers->getMeshVertCount(), static_cast<unsigned>(columns), true);
        }
        return true;
    }
    if (a.isFlagSet(BEGINDATAUPDATE)) {
        // Suspend and resume bracket a batch of data updates; -edu is refused unless a suspend is
        // in effect.
        requireManager()->flattener.suspend();
        return true;
    }
    if (a.isFlagSet(ENDDATAUPDATE)) {
        Flattener::Flattener& flattener = requireManager()->flattener;
        if (!flattener.isSuspended()) {
            throwStatusException("cannot unsuspend: layer manager is not suspended", INVALID_PARAMETER);
        }
        flattener.resume();
        return true;
    }
    return false;
}

void qvSkinLayerCmd::setUpReferenceMesh() {
    // Both strings are required. They are parsed into numbers and handed to ReferenceMeshHolder.
    requireFlag(REFERENCE_MESH_VERTICES, "specify vertices when creating reference mesh");
    requireFlag(REFERENCE_MESH_TRIANGLES, "specify triangles when creating reference mesh");
    MDoubleArray vertices;
    mStringToDoubleArray(stringArgument(*args, REFERENCE_MESH_VERTICES), vertices);
    MIntArray triangles;
    mStringToIntArray(stringArgument(*args, REFERENCE_MESH_TRIANGLES), triangles);
    ReferenceMeshHolder::getInstance()->setMesh(vertices, triangles);
    // With "-trm" the managers found before belong to the mesh just replaced; a change built in this
    // call acts on the new one.
    detectLayerManager();
}

void qvSkinLayerCmd::applyIndexedColor() {
    // The value must hold exactly three numbers, used as red, green and blue with alpha fixed at
    // 1. For example, "-ici 2 -icv "1 0 0"" makes palette entry 2 red.
    const int index = intArgument(*args, INDEXED_COLOR_INDEX);
    MDoubleArray values;
    if (args->isFlagSet(INDEXED_COLOR_VALUE)) {
        mStringToDoubleArray(stringArgument(*args, INDEXED_COLOR_VALUE), values);
    }
    if (values.length() != 3) {
        throwStatusException("invalid color value", INVALID_PARAMETER);
    }
    SkinLayerPaintGlobals::influencesColorPallete[index] =
        MColor(static_cast<float>(values[0]), static_cast<float>(values[1]), static_cast<float>(values[2]), 1.0f);
}

// Builds at most one change, from the first flag group that matches in this order. Each new change
// is wrapped in the shared pointer before the checks that follow it, so a refusal frees it. An
// empty pointer means the call has nothing undoable to do.
boost::shared_ptr<SkinLayerChanges::SkinLayerChange> qvSkinLayerCmd::createUndoableBit() {
    typedef boost::shared_ptr<SkinLayerChanges::SkinLayerChange> Change;
    const MArgDatabase& a = *args;
    const bool edit = a.isEdit();

    if (a.isFlagSet(ADDLAYER)) {
        SkinLayerManager* layers = requireManager();
        requireFlag(LAYERNAME, "layer name is required when adding layer");
        // Without -p the new layer goes under the layer with id 0. With -p the parent must be the
        // root or in the tree.
        SkinLayer* parent = a.isFlagSet(LAYERPARENT) ? requireParentInTree(LAYERPARENT, "no parent under given ID")
                                                      : layers->getLayerByID(0);
        // -fe counts only when it is given as true.
        const bool forceEmpty = a.isFlagSet(FORCEEMPTY) && boolArgument(a, FORCEEMPTY);
        return Change(SkinLayerChanges::addLayer(stringArgument(a, LAYERNAME), parent, forceEmpty));
    }
    if (a.isFlagSet(LAYERPARENT)) {
        requireManager();
        // A removed layer may come back into the tree this way; moving the root is refused by the change.
        SkinLayer* layer = requireLayer();
        // The root skips the in-tree test on its new parent; any other layer must move under the
        // root or a layer in the tree.
        SkinLayer* newParent = layer == manager->rootLayer
                                   ? getLayerFromArgId(LAYERPARENT, "no parent under given ID")
                                   : requireParentInTree(LAYERPARENT, "no parent under given ID");
        return Change(SkinLayerChanges::changeLayerParent(*layer, *newParent));
    }
    if (a.isFlagSet(REMOVELAYER)) {
        requireManager();
        SkinLayerChanges::RemoveLayer* removal = new SkinLayerChanges::RemoveLayer();
        // Wrapped before requireEditableLayer runs, so a refused layer frees the new change.
        Change built(removal);
        removal->layer = requireEditableLayer();
        return built;
    }
    // -n, -o and -e edit only in edit mode with a manager. Outside edit mode they fall through to
    // later branches, and -n is also read by -add above.
    if (edit && manager != NULL && a.isFlagSet(LAYERNAME)) {
        SkinLayerChanges::ChangeLayerName* rename = new SkinLayerChanges::ChangeLayerName();
        Change built(rename);
        rename->newName = stringArgument(a, LAYERNAME);
        rename->layer = requireEditableLayer();
        return built;
    }
    if (edit && manager != NULL && a.isFlagSet(LAYEROPACITY)) {
        SkinLayerChanges::ChangeOpacity* opacity = new SkinLayerChanges::ChangeOpacity();
        Change built(opacity);
        // Stored as given; mixing clamps each vertex's opacity into 0..1.
        opacity->newOpacity = doubleArgument(a, LAYEROPACITY);
        opacity->layer = requireEditableLayer();
        return built;
    }
    if (edit && manager != NULL && a.isFlagSet(LAYERENABLED)) {
        SkinLayerChanges::ChangeEnabled* enabled = new SkinLayerChanges::ChangeEnabled();
        Change built(enabled);
        enabled->newEnabled = boolArgument(a, LAYERENABLED);
        enabled->layer = requireEditableLayer();
        return built;
    }
    if (a.isFlagSet(CURRLAYER)) {
        SkinLayerManager* layers = requireManager();
        SkinLayer* layer = getLayerFromArgId(CURRLAYER, "no layer under given ID");
        // Any id below 1 clears the current layer.
        SkinLayer* current = layer == layers->rootLayer ? NULL : requireEditable(layer);
        return Change(SkinLayerChanges::changeCurrentLayer(current));
    }
    // Sets weights only when -pt is also given. -w alone falls through here, and in query mode the
    // same pair of flags reads weights instead.
    if (a.isFlagSet(VERTEXWEIGHTS) && a.isFlagSet(PAINTTARGET)) {
        requireManager();
        SkinLayer* layer = requireEditableLayer();
        const int target = getPaintTarget(a, PAINTTARGET);
        WeightToolChecks::requireOwnWeights(*layer, target, INVALID_PARAMETER);
        MDoubleArray weights;
        mStringToDoubleArray(stringArgument(a, VERTEXWEIGHTS), weights);
        return Change(SkinLayerChanges::setLayerWeights(*layer, weights, target));
    }
    if (a.isFlagSet(CREATE_WEIGHTS_SNAPSHOT)) {
        requireManager();
        SkinLayer* layer = requireEditableLayer();
        return Change(SkinLayerChanges::createLayerWeightsSnapshot(*layer));
    }
    // Reached only without -w, so -pt here chooses the layer's current paint target.
    if (a.isFlagSet(PAINTTARGET)) {
        SkinLayerManager* layers = requireManager();
        SkinLayer* layer = requireEditableLayer();
        const int target = getPaintTarget(a, PAINTTARGET);
        // A target that is neither a word nor an influence of the skinCluster would paint into a column
        // that deforms nothing.
        if (target < 0 && target != SkinLayer::PAINT_TARGET_UNDEFINED && target != SkinLayer::PAINT_TARGET_MASK &&
            target != SkinLayer::PAINT_TARGET_DQ) {
            throwStatusException("invalid paint target", INVALID_PARAMETER);
        }
        // The influence check runs only when the manager has a skinCluster. For example, -pt 7 on
        // a skinCluster without logical index 7 is refused.
        if (target >= 0 && layers->hasSkinCluster() &&
            !SkinLayerChanges::skinClusterHasLogicalInfluence(layers->skinCluster, target)) {
            throwStatusException("Skin cluster does not have provided logical influence", INVALID_PARAMETER);
        }
        return Change(new SkinLayerChanges::ChangeCurrentInfluence(*layer, target));
    }
    // -cdn true needs a scene mesh with a manager, and -cdn false builds RemoveDisplay with or
    // without one. -cdn true without a manager matches nothing here and falls through to the later
    // branches.
    if (a.isFlagSet(COLORDISPLAYNODE)) {
        const bool add = boolArgument(a, COLORDISPLAYNODE);
        if (add && isVirtualTarget()) {
            throwStatusException("the reference mesh has no colour display", INVALID_PARAMETER);
        }
        if (add && manager != NULL) {
            return Change(new SkinLayerChanges::AddDisplay());
        }
        if (!add) {
            return Change(new SkinLayerChanges::RemoveDisplay());
        }
    }
    if (a.isFlagSet(LAYERDATAATTACH)) {
        if (isVirtualTarget()) {
            // The reference mesh needs no data node, so the call succeeds without building a
            // change.
            MGlobal::displayInfo("no need to init layers for reference mesh");
            return Change();
        }
        if (!objectPath.isValid()) {
            throwStatusException("no valid shape selected", INVALID_PARAMETER);
        }
        // A second data node on the same skinCluster would hold no layers, and the mesh would go to it once
        // the first is deleted.
        MDagPath shape(objectPath);
        MObject skinCluster = SkinLayerManager::findManagerAttachPoint(shape);
        MObject dataNode;
        if (!skinCluster.isNull()) {
            SkinLayerManager::findRelatedDataNode(skinCluster, &dataNode);
        }
        // A data node already related to the skinCluster means the mesh is attached, so nothing is
        // built.
        if (!dataNode.isNull()) {
            return Change();
        }
        // Without a skinCluster the attach would make nothing and still be queued.
        if (skinCluster.isNull()) {
            const MString message =
                objectPath.partialPathName() + " is not deformed by a skinCluster: no layer data to attach";
            throwStatusException(message.asChar(), INVALID_PARAMETER);
        }
        return Change(new SkinLayerChanges::AttachData(objectPath));
    }
    if (a.isFlagSet(MIRRORLAYERWEIGHTS) || a.isFlagSet(MIRRORLAYERMASK) || a.isFlagSet(MIRRORLAYER_DQ)) {
        SkinLayerManager* layers = requireManager();
        // Mirroring needs the mirror association set up earlier by -cmm; otherwise nothing is
        // built.
        if (!layers->mirrorAssociation.isInitialized()) {
            throwStatusException("Mirror data is not initialized", INVALID_PARAMETER);
        }
        SkinLayer* layer = requireEditableLayer();
        // Own weights are required only for the parts actually mirrored. For example, -mlm true
        // alone runs neither of these checks.
        if (a.isFlagSet(MIRRORLAYERWEIGHTS) && boolArgument(a, MIRRORLAYERWEIGHTS)) {
            WeightToolChecks::requireOwnWeights(*layer, 0, INVALID_PARAMETER);
        }
        if (a.isFlagSet(MIRRORLAYER_DQ) && boolArgument(a, MIRRORLAYER_DQ)) {
            WeightToolChecks::requireOwnWeights(*layer, SkinLayer::PAINT_TARGET_DQ, INVALID_PARAMETER);
        }
        const double seamWidth = a.isFlagSet(MIRRORWIDTH) ? doubleArgument(a, MIRRORWIDTH) : 0.0;
        // A negative width turns the blend ramp around: the receiving side would overwrite the painted one.
        if (!(seamWidth >= 0.0)) {
            throwStatusException("mirror width (-mw) must not be negative", INVALID_PARAMETER);
        }
        // mirrorLayer hands back the change's settings object, which the lines below fill before
        // the change executes.
        MirrorSetup* setup = NULL;
        Change built(SkinLayerChanges::mirrorLayer(*layer, &setup));
        layers->selectionWeight.init();
        setup->seamWidth = seamWidth;
        // A part whose flag is absent or false is not mirrored.
        setup->mirrorLayerMask = a.isFlagSet(MIRRORLAYERMASK) && boolArgument(a, MIRRORLAYERMASK);
        setup->mirrorLayerWeights = a.isFlagSet(MIRRORLAYERWEIGHTS) && boolArgument(a, MIRRORLAYERWEIGHTS);
        setup->mirrorLayerDq = a.isFlagSet(MIRRORLAYER_DQ) && boolArgument(a, MIRRORLAYER_DQ);
        // -md 1 mirrors from positive to negative, 2 guesses the direction and 3 flips. Any other
        // value, such as 0, clears all three. Without -md the setup keeps its own defaults.
        if (a.isFlagSet(MIRRORDIRECTION)) {
            const unsigned direction = unsignedArgument(a, MIRRORDIRECTION);
            setup->flip = direction == 3;
            setup->positiveToNegative = direction == 1;
            setup->guessDirection = direction == 2;
        }
        return built;
    }
    if (a.isFlagSet(PAINTFLOOD)) {
        requireManager();
        SkinLayer* layer = requireEditableLayer();
        // The flood acts in the global paint mode set by -po, so the layer must be paintable in
        // that mode.
        WeightToolChecks::requirePaintable(*layer, SkinLayerPaintGlobals::currentPaintMode, INVALID_PARAMETER);
        return Change(new SkinLayerChanges::FloodWeights(*layer));
    }
    if (a.isFlagSet(TRANSPARENCYTOMASK)) {
        requireManager();
        SkinLayer* layer = requireEditableLayer();
        // Both conversions run requireOwnWeights with target 0, as -mlw and -pw do.
        WeightToolChecks::requireOwnWeights(*layer, 0, INVALID_PARAMETER);
        return Change(new SkinLayerChanges::TransparencyToMask(*layer));
    }
    if (a.isFlagSet(MASKTOTRANSPARENCY)) {
        requireManager();
        SkinLayer* layer = requireEditableLayer();
        WeightToolChecks::requireOwnWeights(*layer, 0, INVALID_PARAMETER);
        return Change(new SkinLayerChanges::MaskToTransparency(*layer));
    }
    if (a.isFlagSet(LAYERINDEX)) {
        requireManager();
        // Unlike requireLayer, a missing layer here gets its own message.
        SkinLayer* layer = getOptionalLayer();
        if (layer == NULL) {
            throwStatusException("no layer specified", INVALID_PARAMETER);
        }
        SkinLayer* moved = requireEditable(layer);
        return Change(SkinLayerChanges::changeLayerIndex(*moved, intArgument(a, LAYERINDEX)));
    }
    if (a.isFlagSet(INFLUENCE_LIMIT_PER_VERTEX)) {
        requireManager();
        const int limit = intArgument(a, INFLUENCE_LIMIT_PER_VERTEX);
        // A negative limit would be stored as a huge unsigned one, which limits nothing.
        if (limit < 0) {
            throwStatusException("influence limit (-il) must not be negative (0 switches it off)", INVALID_PARAMETER);
        }
        return Change(new SkinLayerChanges::SetMaxInfluencesPerVert(static_cast<unsigned>(limit)));
    }
    if (a.isFlagSet(PRUNE_WEIGHTS_FILTER_THRESHOLD)) {
        std::cout << "Setting prune weights filter threshold" << std::endl;
        requireManager();
        return Change(new SkinLayerChanges::SetPruneFilterValue(doubleArgument(a, PRUNE_WEIGHTS_FILTER_THRESHOLD)));
    }
    if (a.isFlagSet(TRANSFER_SKIN_DATA)) {
        requireManager();
        requireSecondManager();
        // Source and destination must be different managers; for example, selecting the same mesh
        // twice is refused.
        if (manager == secondManager) {
            throwStatusException("cannot transfer onto self", FAILURE);
        }
        // A root with no children means the source has no layers, so nothing would be transferred.
        if (manager->rootLayer->children.empty()) {
            throwStatusException("the source has no layers to transfer", INVALID_PARAMETER);
        }
        SkinLayerChanges::TransferWeightsChange* transfer = new SkinLayerChanges::TransferWeightsChange();
        Change built(transfer);
        // The vertex association follows -vtm and falls back to closest point when it is absent.
        transfer->associationType = getVertexTransferAssociationType(a);
        readCheckedMapping(a, *manager, *secondManager, transfer->influenceMapping,
                           "no influence of the source is paired with one of the destination (-im)");
        // The first manager, which the change gets as its own, is the source.
        transfer->targetManager = secondManager;
        return built;
    }
    // Merging down and pruning act only in edit mode; outside it these flags build nothing.
    if (edit && a.isFlagSet(MERGE_DOWN)) {
        requireManager();
        SkinLayer* layer = requireEditableLayer();
        return Change(new SkinLayerChanges::MergeLayerChange(*layer));
    }
    if (edit && (a.isFlagSet(PRUNE_WEIGHTS) || a.isFlagSet(PRUNE_MASK))) {
        requireManager();
        // -pwt is required for both kinds of pruning. Only -pw requires the layer's own weights,
        // so -plm alone does not.
        requireFlag(PRUNE_WEIGHTS_THRESHOLD, "prune threshold is required");
        SkinLayer* layer = requireEditableLayer();
        if (a.isFlagSet(PRUNE_WEIGHTS)) {
            WeightToolChecks::requireOwnWeights(*layer, 0, INVALID_PARAMETER);
        }
        SkinLayerChanges::PruneWeightsChange* prune = new SkinLayerChanges::PruneWeightsChange(*layer);
        Change built(prune);
        prune->pruneWeights = a.isFlagSet(PRUNE_WEIGHTS);
        prune->pruneMask = a.isFlagSet(PRUNE_MASK);
        prune->threshold = doubleArgument(a, PRUNE_WEIGHTS_THRESHOLD);
        return built;
    }
    return Change();
}

MStatus qvSkinLayerCmd::handleQuery() {
    // Answers the first matching query flag and returns. Some flags leave the result unset rather
    // than fail when they find no layer or no target. A query with none of these flags returns
    // kInvalidParameter.
    const MArgDatabase& a = *args;

    if (a.isFlagSet(LISTLAYERS)) {
        MStringArray layers;
        requireManager()->listLayers(layers);
        setResult(layers);
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(LISTLAYERINFLUENCES)) {
        requireManager();
        SkinLayer* layer = getOptionalLayer();
        // Only a leaf lists influences. A layer with children, or no current layer, answers
        // success with no result.
        if (layer != NULL && layer->children.empty()) {
            MDagPathArray paths;
            MIntArray indices;
            layer->listInfluences(paths, indices, a.isFlagSet(ACTIVEINFLUENCES));
            MStringArray result;
            // The result is a flat list of path and index pairs; for example, two influences give
            // {"pathA","0","pathB","3"}. An index with no matching path gets an empty name.
            for (unsigned i = 0; i < indices.length(); i++) {
                result.append(i < paths.length() ? paths[i].partialPathName() : MString());
                MString index;
                toMString(indices[i], index);
                result.append(index);
            }
            // A leaf answers a string array even when it lists nothing.
            setResult(result);
        }
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(INFLUENCE_INDEXES)) {
        WeightTransferAssociation association;
        requireManager()->populateWTA(association);
        MIntArray indices;
        // -ini, -inp and -ipp each walk populateWTA's influences in list order.
        for (size_t i = 0; i < association.influences.size(); i++) {
            indices.append(static_cast<int>(association.influences[i]->logicalIndex));
        }
        setResult(indices);
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(PAINTTARGETPATH)) {
        SkinLayerManager* layers = requireManager();
        SkinLayer* layer = getOptionalLayer();
        if (layer != NULL && layer->currTargetIsDefined() && layer->currTargetIsInfluence()) {
            MDagPath path;
            layers->getInfluencePath(layer->getCurrPaintTarget(), path);
            setResult(path.fullPathName());
        }
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(INFLUENCE_PATHS)) {
        WeightTransferAssociation association;
        requireManager()->populateWTA(association);
        MStringArray paths;
        for (size_t i = 0; i < association.influences.size(); i++) {
            paths.append(association.influences[i]->path);
        }
        setResult(paths);
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(INFLUENCE_PIVOTS)) {
        WeightTransferAssociation association;
        requireManager()->populateWTA(association);
        MDoubleArray pivots;
        for (size_t i = 0; i < association.influences.size(); i++) {
            // Three numbers per influence, x then y then z, so influence i's pivot starts at
            // position 3*i.
            const MVector& pivot = association.influences[i]->pivot;
            pivots.append(pivot.x);
            pivots.append(pivot.y);
            pivots.append(pivot.z);
        }
        setResult(pivots);
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(LAYERDATAATTACH)) {
        // Answers whether a layer manager was found for this call; it is never refused.
        setResult(manager != NULL);
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(CURRLAYER)) {
        SkinLayerManager* layers = requireManager();
        // Without a current layer the answer is UNDEFINED_LAYER_ID.
        setResult(layers->currentLayer == NULL ? SkinLayerManager::UNDEFINED_LAYER_ID : layers->currentLayer->getID());
        return MStatus::kSuccess;
    }
    // Without a manager this branch is skipped, and the -pt branch below refuses the query.
    if (a.isFlagSet(VERTEXWEIGHTS) && a.isFlagSet(PAINTTARGET) && manager != NULL) {
        SkinLayer* layer = requireLayer();
        const int target = getPaintTarget(a, PAINTTARGET);
        MDoubleArray weights;
        if (target == SkinLayer::PAINT_TARGET_MASK) {
            layer->maskWeights.getWeights(weights);
        } else if (target == SkinLayer::PAINT_TARGET_DQ) {
            layer->dqWeights.getWeights(weights);
        } else if (target >= 0 && layer->influenceWeights.hasLogicalInfluence(static_cast<unsigned>(target))) {
            layer->influenceWeights.getLogicalInfluenceWeights(static_cast<unsigned>(target), weights);
        }
        setResult(weights);
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(HAS_PAINT_TARGET)) {
        SkinLayerManager* layers = requireManager();
        // -hi takes its target from -pt. Every target except dq answers true; dq is true only for
        // a leaf while the manager is in dq blend mode.
        const int target = getPaintTarget(a, PAINTTARGET);
        SkinLayer* layer = requireLayer();
        bool has = true;
        if (target == SkinLayer::PAINT_TARGET_DQ) {
            has = layer->children.empty() && layers->isDqBlendMode();
        }
        setResult(has);
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(PAINTTARGET)) {
        requireManager();
        SkinLayer* layer = getOptionalLayer();
        // An undefined target, or no layer, leaves the result unset. Influences answer their
        // index, while mask and dq answer their words.
        if (layer != NULL && layer->currTargetIsDefined()) {
            const int target = layer->getCurrPaintTarget();
            if (target >= 0) {
                setResult(target);
            } else if (target == SkinLayer::PAINT_TARGET_MASK) {
                setResult(SkinLayerCmd::PaintTargetNames::MASK);
            } else if (target == SkinLayer::PAINT_TARGET_DQ) {
                setResult(SkinLayerCmd::PaintTargetNames::DQ);
            }
        }
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(LAYERNAME)) {
        requireManager();
        // The -n query needs -id; the current layer is not used here.
        requireFlag(LAYERID, "provide layer ID to query name");
        setResult(getLayerFromArgId(LAYERID, "no layer under given ID")->getName());
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(LAYERPARENT)) {
        requireManager();
        SkinLayer* layer = getOptionalLayer();
        SkinLayer* parent = layer == NULL ? NULL : layer->getParent();
        // Answers -1 when there is no layer or the layer has no parent.
        setResult(parent == NULL ? -1 : parent->getID());
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(LAYEROPACITY)) {
        requireManager();
        setResult(requireLayer()->getOpacity());
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(LAYERENABLED)) {
        requireManager();
        setResult(requireLayer()->isEnabled());
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(LAYERDATAATTACHTARGET)) {
        // Answers [shape, skinCluster] for the last object read when a skinCluster is found, and
        // an empty array when none is found. Without a valid object the cleared result stays.
        clearResult();
        if (objectPath.isValid()) {
            MStringArray target;
            MObject skinCluster = SkinLayerManager::findManagerAttachPoint(objectPath);
            if (!skinCluster.isNull()) {
                target.append(objectPath.partialPathName());
                target.append(MFnDependencyNode(skinCluster).name());
            }
            setResult(target);
        }
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(MIRRORAXIS)) {
        clearResult();
        // Without a manager the result stays cleared.
        if (manager != NULL) {
            setResult(axisToString(manager->mirrorAssociation.vertices.getMirrorAxis()));
        }
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(LAYERINDEX)) {
        requireManager();
        SkinLayer* layer = getOptionalLayer();
        if (layer != NULL) {
            setResult(layer->getIndex());
        }
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(NUM_CHILDREN)) {
        requireManager();
        setResult(static_cast<int>(requireLayer()->children.size()));
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(VERTCOUNT)) {
        setResult(static_cast<int>(requireManager()->getMeshVertCount()));
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(MANUAL_INFLUENCE_MAPPINGS)) {
        SkinLayerManager* layers = requireManager();
        MIntArray pairs;
        // The mirror map as flat source and destination pairs in ascending source order, the same
        // flat form that -mim parses.
        for (std::map<unsigned, unsigned>::const_iterator it = layers->influenceMirrorMap.begin();
             it != layers->influenceMirrorMap.end(); ++it) {
            pairs.append(static_cast<int>(it->first));
            pairs.append(static_cast<int>(it->second));
        }
        setResult(pairs);
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(INFLUENCE_LIMIT_PER_VERTEX)) {
        setResult(static_cast<int>(requireManager()->getInfluenceLimitPerVert()));
        return MStatus::kSuccess;
    }
    // The reference-mesh queries need neither a manager nor a selection.
    if (a.isFlagSet(REFERENCE_MESH_TRIANGLES)) {
        MIntArray triangles;
        ReferenceMeshHolder::getInstance()->getTriangles(triangles);
        setResult(triangles);
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(REFERENCE_MESH_VERTICES)) {
        MDoubleArray vertices;
        ReferenceMeshHolder::getInstance()->getVertices(vertices);
        setResult(vertices);
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(PRUNE_WEIGHTS_FILTER_THRESHOLD)) {
        setResult(requireManager()->getPruneWeightsFilterThreshold());
        return MStatus::kSuccess;
    }
    if (a.isFlagSet(VERTEX_SELECTION_WEIGHTS)) {
        SelectionWeight selection(*requireManager());
        selection.init();
        MDoubleArray weights;
        selection.getWeights(weights);
        // An empty selection-weight array leaves the result unset.
        if (weights.length() != 0) {
            setResult(weights);
        }
        return MStatus::kSuccess;
    }
    return MStatus::kInvalidParameter;
}
