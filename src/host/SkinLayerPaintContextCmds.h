#ifndef HOST_SKINLAYERPAINTCONTEXTCMDS_H
#define HOST_SKINLAYERPAINTCONTEXTCMDS_H
// The callbacks of the host's scripted paint tool. A stroke begins with qvLayerPaintCtxInitialize per
// painted surface (answering "-id N", the surface's index in the stroke, -1 for a surface without
// layers), goes on with one qvLayerPaintCtxSetValue per painted vertex and sample, and ends with
// qvLayerPaintCtxFinalize per surface. The initialize command is the stroke's one undo entry on its
// surface: it shares the stroke's undo record with the stroke list, so the record outlives a command the
// host discards at once (undo queue off). Host main thread only.

#include <maya/MObjectHandle.h>
#include <maya/MPxCommand.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MSyntax.h>

#include <boost/shared_ptr.hpp>

#include <vector>

class LayerWeightsChange;
class MArgList;
class SkinLayer;
class SkinLayerManager;

namespace LayerPaintCmds {

// One painted surface of the current stroke.
struct StrokeData {
    StrokeData() : setValueCount(0), manager(NULL), layer(NULL), ended(false), finalized(false) {}

    int setValueCount;
    // Not owned: it lives as long as its data node, which is checked before every use.
    SkinLayerManager* manager;
    MObjectHandle dataNode;
    // The stroke's undo record, shared with the initialize command; empty when that initialize failed,
    // and then nothing is painted on the surface.
    boost::shared_ptr<LayerWeightsChange> change;
    // The layer the record belongs to, bound at initialize: samples go there even when the current
    // layer changes during the stroke. Not owned.
    SkinLayer* layer;
    // The manager's stroke has ended: by the surface's finalize, or by an edit of the layers while the
    // stroke was open. Samples are refused from then on.
    bool ended;
    // The host's finalize for the surface has come.
    bool finalized;
};

class LayerPaintStrokeInfo {
public:
    static const int NO_MANAGER = -1;

    // The id of a new entry for the named surface's layer manager, or NO_MANAGER (nothing added) when
    // the surface has none. The manager re-reads the soft selection.
    int addSurface(const MString& name);
    // The entry of the id, or NULL; also NULL when the surface's data node has left the scene since the
    // stroke began (its manager may be gone).
    StrokeData* getManager(int id);
    // Ends the stroke of the entry's manager unless it has ended already (also through another entry of
    // the same manager), and marks the entry finalised; once every entry is, the list empties.
    void finalize(StrokeData& entry);
    // An initialize after some surface of the stroke has ended starts a new stroke: the surfaces still
    // open (a host that finalises once per stroke) end their strokes and the list empties.
    void closeFinishingStroke();
    // Ends the stroke of every surface: a change of the layers while a stroke is open closes the stroke
    // first, so that its record is complete before the change and undo and redo stay exact. Later samples
    // of the stroke are refused; its finalize calls still succeed.
    void closeOpenStrokes();
    void clear() { surfaces.clear(); }
    bool empty() const { return surfaces.empty(); }

private:
    void endStroke(StrokeData& entry);

    std::vector<StrokeData> surfaces;
};

extern LayerPaintStrokeInfo currStrokeInfo;

class InitializeCmd : public MPxCommand {
public:
    static const char* const COMMAND_NAME;

    InitializeCmd();
    virtual ~InitializeCmd();
    virtual MStatus doIt(const MArgList& args);
    virtual MStatus undoIt();
    virtual MStatus redoIt();
    virtual bool isUndoable() const { return true; }

    static void* creator();
    static MSyntax syntaxCreator();

private:
    MStatus run(const MArgList& args);

    // Not owned; NULL until a stroke is bound.
    SkinLayer* layer;
    boost::shared_ptr<LayerWeightsChange> change;
};

class SetValueCmd : public MPxCommand {
public:
    static const char* const COMMAND_NAME;
    // Set by the initialize command's "-control" and "-shift", kept between strokes.
    static bool keyboardOverrideInverse;
    static bool keyboardOverrideSmooth;

    virtual ~SetValueCmd();
    virtual MStatus doIt(const MArgList& args);
    virtual bool isUndoable() const { return false; }

    static void* creator();
    static MSyntax syntaxCreator();
};

class GetValueCmd : public MPxCommand {
public:
    static const char* const COMMAND_NAME;

    virtual ~GetValueCmd();
    virtual MStatus doIt(const MArgList& args);
    virtual bool isUndoable() const { return false; }

    static void* creator();
    static MSyntax syntaxCreator();
};

class FinalizeCmd : public MPxCommand {
public:
    static const char* const COMMAND_NAME;

    virtual ~FinalizeCmd();
    virtual MStatus doIt(const MArgList& args);
    virtual bool isUndoable() const { return false; }

    static void* creator();
    static MSyntax syntaxCreator();
};

}  // namespace LayerPaintCmds

#endif
