#ifndef HOST_QVSKINLAYERCMD_H
#define HOST_QVSKINLAYERCMD_H
// "qvSkinLayer": the scripting face of the layer model. In query mode it answers the first query flag
// present, in a fixed order. Otherwise it applies the immediate settings present (display update,
// painting mode, paint mode, paint mirror, brush intensity, in that order), then either carries out the
// first exclusive setting present, or builds at most one undoable layer change, chosen by a fixed flag
// order, and executes it. The host keeps a command whose change is undoable and sends its undo and redo
// to that change. Main thread only.

#include "layers/WeightTransferAssociation.h"

#include <maya/MArgDatabase.h>
#include <maya/MDagPath.h>
#include <maya/MPxCommand.h>
#include <maya/MSelectionList.h>
#include <maya/MStatus.h>
#include <maya/MSyntax.h>

#include <boost/shared_ptr.hpp>

#include <map>

class MArgList;
class SkinLayer;
class SkinLayerManager;

namespace SkinLayerChanges {
class SkinLayerChange;
}

namespace SkinLayerCmd {

// Short names of the flags; the syntax declares each with its long name and argument type.
namespace FlagNames {
extern const char* const UNDO_ENABLED;
extern const char* const ADDLAYER;
extern const char* const FORCEEMPTY;
extern const char* const REMOVELAYER;
extern const char* const LAYERNAME;
extern const char* const LAYEROPACITY;
extern const char* const LAYERENABLED;
extern const char* const LISTLAYERS;
extern const char* const LISTLAYERINFLUENCES;
extern const char* const ACTIVEINFLUENCES;
extern const char* const LAYERID;
extern const char* const LAYERPARENT;
extern const char* const CURRLAYER;
extern const char* const PAINTTARGET;
extern const char* const HAS_PAINT_TARGET;
extern const char* const PAINTTARGETPATH;
extern const char* const DISPLAY_UPDATE;
extern const char* const PAINTINGMODE;
extern const char* const COLORDISPLAYNODE;
extern const char* const LAYERDATAATTACH;
extern const char* const LAYERDATAATTACHTARGET;
extern const char* const INFLUENCEMAPPING;
extern const char* const MIRRORLAYERWEIGHTS;
extern const char* const MIRRORLAYERMASK;
extern const char* const MIRRORLAYER_DQ;
extern const char* const MIRRORWIDTH;
extern const char* const MIRRORAXIS;
extern const char* const MIRRORDIRECTION;
extern const char* const MANUAL_INFLUENCE_MAPPINGS;
extern const char* const CONFIGURE_MIRROR_MAPPING;
extern const char* const TRANSFER_SKIN_DATA;
extern const char* const VERTEX_TRANSFER_MODE;
extern const char* const PAINTFLOOD;
extern const char* const PAINTOPERATION;
extern const char* const PAINTINTENSITY;
extern const char* const PAINTMIRROR;
extern const char* const TRANSPARENCYTOMASK;
extern const char* const MASKTOTRANSPARENCY;
extern const char* const LAYERINDEX;
extern const char* const NUM_CHILDREN;
extern const char* const VERTEXWEIGHTS;
extern const char* const CREATE_WEIGHTS_SNAPSHOT;
extern const char* const VERTCOUNT;
extern const char* const BEGINDATAUPDATE;
extern const char* const ENDDATAUPDATE;
extern const char* const INFLUENCE_LIMIT_PER_VERTEX;
extern const char* const REFERENCE_MESH_VERTICES;
extern const char* const REFERENCE_MESH_TRIANGLES;
extern const char* const TARGET_REFERENCE_MESH;
extern const char* const INFLUENCE_INDEXES;
extern const char* const INFLUENCE_PATHS;
extern const char* const INFLUENCE_PIVOTS;
extern const char* const MERGE_DOWN;
extern const char* const PRUNE_WEIGHTS;
extern const char* const PRUNE_MASK;
extern const char* const PRUNE_WEIGHTS_THRESHOLD;
extern const char* const PRUNE_WEIGHTS_FILTER_THRESHOLD;
extern const char* const VERTEX_SELECTION_WEIGHTS;
extern const char* const WEIGHTS_BUFFER_SIZE;
extern const char* const INDEXED_COLOR_INDEX;
extern const char* const INDEXED_COLOR_VALUE;
}  // namespace FlagNames

// The words a paint target may be given as, besides an influence's logical index.
namespace PaintTargetNames {
extern const char* const MASK;
extern const char* const DQ;
}  // namespace PaintTargetNames

}  // namespace SkinLayerCmd

// Argument readers shared by the dispatch, the changes and the queries.

// The flag's text as a paint target: an integer (negative ones included), "mask" or "dq"; an absent
// flag reads as empty text. Anything else raises StatusException (failure, "no paint target specified").
int getPaintTarget(const MArgDatabase& args, const char* flag);
// The argument of "-ue", true when absent.
bool isCommandUndoable(const MArgDatabase& args);
// "-im" read as integers, stored in pairs: the destination under the source, later pairs winning. A last
// number without partner is ignored.
void getInfluenceMapping(const MArgDatabase& args, std::map<unsigned int, unsigned int>& mapping);
// "-vtm": closest point when absent; "uvSpace", "vertexId" or "closestPoint", compared case-sensitively;
// anything else raises StatusException (failure, "invalid vertex transfer mode").
VertexTransferAssociationType getVertexTransferAssociationType(const MArgDatabase& args);
// The "-im" pairs become the manager's influence mirror mapping.
void initInfluenceMirrorData(const MArgDatabase& args, SkinLayerManager& manager);
// Rebuilds the manager's vertex mirror across the "-ma" axis (lower-cased "y" or "z"; x otherwise) with the
// "-vtm" matching.
void initVertexMirrorData(const MArgDatabase& args, SkinLayerManager& manager);
// "x", "y", "z", or "undefined".
const char* axisToString(MarrowkitGlobal::Axis axis);

class qvSkinLayerCmd : public MPxCommand {
public:
    static const char* const COMMAND_NAME;

    qvSkinLayerCmd();
    ~qvSkinLayerCmd() override;
    MStatus doIt(const MArgList& argList) override;
    MStatus undoIt() override;
    MStatus redoIt() override;
    bool isUndoable() const override;

    static void* creator();
    static MSyntax syntaxCreator();

private:
    MStatus runCommand(const MArgList& argList);
    void detectLayerManager();

    // Query mode: answers the first query flag present; status 3 when there is none.
    MStatus handleQuery();
    // The settings applied before anything else, each on its own.
    void applyImmediateSettings();
    // Carries out the first exclusive setting present; false when there is none.
    bool applyExclusiveSetting();
    void setUpReferenceMesh();
    void applyIndexedColor();
    // The change of the first change flag present; empty when none applies.
    boost::shared_ptr<SkinLayerChanges::SkinLayerChange> createUndoableBit();

    // The checks of the dispatch and the queries; each raises StatusException with its status and message.
    SkinLayerManager* requireManager() const;
    SkinLayerManager* requireSecondManager() const;
    // The layer of "-id", else the current layer (possibly none). Needs a manager.
    SkinLayer* getOptionalLayer();
    SkinLayer* requireLayer();
    // requireLayer(), refused when it is the root or not in the tree (status 3): edits of either would
    // succeed and keep nothing.
    SkinLayer* requireEditableLayer();
    SkinLayer* requireEditable(SkinLayer* layer) const;
    // getLayerFromArgId(), also refused with the message when the layer is not the root and not in the
    // tree (a layer below a removed one leaves the tree with it).
    SkinLayer* requireParentInTree(const char* flag, const char* message);
    void requireFlag(const char* flag, const char* message) const;
    SkinLayer* getLayerFromArgId(const char* flag, const char* message);
    bool isVirtualTarget() const;
    // A change that edits layer weights or the tree first closes a paint stroke that is still open, so
    // that the stroke's undo record is complete before it.
    void closeOpenPaintStroke();

    // Kept for as long as the host keeps the command for undo.
    boost::shared_ptr<SkinLayerChanges::SkinLayerChange> change;
    // The first and second layer manager of this invocation; not owned.
    SkinLayerManager* manager;
    SkinLayerManager* secondManager;
    MSelectionList objects;
    // The last object examined while finding the managers.
    MDagPath objectPath;
    // Valid only while doIt runs.
    const MArgDatabase* args;
    // Whether the change built edits layer weights or the tree (see closeOpenPaintStroke), derived from the
    // kind of change once it is built.
    bool editsLayers;
};

#endif
