#ifndef LAYERS_SKINLAYERMANAGER_H
#define LAYERS_SKINLAYERMANAGER_H
// The layer model of one skinned mesh: hands out layer ids and owns every layer it created (attached,
// detached and removed alike), holds the root of the tree (id 0, "<root layer>") and the current layer,
// knows the skinCluster and the two meshes it is bound to, keeps the filters of the flattened result
// (influence limit per vertex, prune threshold; 0 = off), and carries the per-mesh machinery: the
// flattener, the display updater and the neighbour cache. Main thread only.

#include "layers/DisplayUpdater.h"
#include "layers/NeighbourAssociationInfo.h"
#include "layers/PaintStrokeInfo.h"
#include "layers/SelectionWeight.h"
#include "layers/WeightTransferAssociation.h"
#include "layers/flattener.h"

#include <maya/MObject.h>
#include <maya/MObjectHandle.h>

#include <map>
#include <vector>

class MDGModifier;
class MDagPath;
class MIntArray;
class MMatrix;
class MString;
class MStringArray;
class SkinLayer;
class qvSkinLayerDataNode;

class SkinLayerManager {
public:
    // Asks createLayer for a fresh id.
    static const int UNDEFINED_LAYER_ID = -1;

    // Colour display nodes that the plug-in inserted itself, process-wide.
    static std::vector<MObjectHandle> autoDisplayNodes;

    SkinLayerManager();
    // Deletes every layer it created, then the root; changes nothing in the scene.
    virtual ~SkinLayerManager();
    SkinLayerManager(const SkinLayerManager&) = delete;
    SkinLayerManager& operator=(const SkinLayerManager&) = delete;

    // Finding the manager of a mesh through its data node (defined with the data node). The skinCluster
    // upstream of the mesh the path leads to (the path moves to its shape where it can), or the null
    // object.
    static MObject findManagerAttachPoint(MDagPath& path);
    // The first data node connected to the skinCluster's message plug, or NULL; dataNode, when given,
    // receives its object (the null object without one).
    static qvSkinLayerDataNode* findRelatedDataNode(MObject& skinCluster, MObject* dataNode);
    // The data node's manager, bound on its first request; NULL when any link is missing.
    static SkinLayerManager* findManager(MDagPath& path);

    // A new layer without parent, #vertices rows and two spare columns. A requested id at or above the
    // next one is granted and becomes the counter; anything else gets the next id.
    SkinLayer* createLayer(int requestedId);
    // The root for ids below 1, else the registered layer (removed ones included) or NULL.
    SkinLayer* getLayerByID(int id);
    // True for a layer below the root: false for the root, for NULL and for a layer that was removed from
    // the tree (or lies below one), whose edits would reach neither the skinCluster nor a saved scene.
    bool isInTree(const SkinLayer* layer) const;

    // Appends id, name and parent id of every layer below parent, top of the stack first, depth first.
    void listLayers(MStringArray& out) const;
    void listLayers(MStringArray& out, const SkinLayer& parent) const;

    // The root means none. Asks for a display refresh of the whole mesh.
    void setCurrentLayer(SkinLayer* layer);
    // Without a current layer, the bottom layer of the top level becomes current.
    void findDefaultCurrentLayer();

    // Binding --------------------------------------------------------------------------------------------

    void setTargetMesh(MObject& mesh);
    // Binds the skinCluster and its first input geometry. All or nothing: raises StatusException
    // ("skinCluster has no input geometry", or the input mesh's error) and leaves the manager as it was
    // when the input cannot be bound.
    void setSkinCluster(MObject& skinCluster);
    // Takes the mesh's vertex count, drops the neighbour cache and rebuilds the mirror association (x,
    // closest point). Raises StatusException ("could not read mesh for SkinLayerManager::setInputMesh")
    // when it is not a readable mesh; the mesh and count are then already stored.
    void setInputMesh(MObject& mesh);
    bool hasSkinCluster() const { return !skinCluster.isNull(); }
    // Forgets the skinCluster (it is no longer in the scene) and keeps everything else: the layers, their
    // vertex count and the meshes, so that binding again (rebindSkinCluster) is possible.
    void unbindSkinCluster();
    // Raises StatusException (failure, "the layers belong to sk, not to skq").
    [[noreturn]] static void refuseOtherSkinCluster(const MObject& own, const MObject& other);
    // True once the manager was bound to a mesh, even when it was unbound since.
    bool wasBound() const { return !targetMesh.isNull(); }
    // Binds a manager that was bound before to this skinCluster and its output mesh, as opening a scene
    // binds it: the layers keep their rows and, when there are any, are written whole into the
    // skinCluster. Raises StatusException, leaving the manager unbound, when the skinCluster it was bound
    // to is still in the scene and is another one (its layers are not another rig's to overwrite), when
    // the skinCluster's input mesh has another vertex count than the layers (see requireMeshVertCount)
    // or cannot be read.
    void rebindSkinCluster(MObject& skinCluster, MObject& mesh);
    // The vertex count of the skinCluster's input mesh as it is now. Raises StatusException when there is
    // none or it cannot be read.
    static unsigned inputVertCount(const MObject& skinCluster);
    // Raises StatusException (failure, "the mesh has 45 vertices but its layers have 15") when the bound
    // skinCluster's input mesh no longer has the vertex count the layers were made for (another mesh was
    // connected, or its geometry replaced): every row index of the layers, the neighbour cache and the
    // mirror association would miss the mesh. Nothing is bound or changed by the check.
    void requireMeshVertCount() const;
    // The same check against a count the caller read.
    void requireVertCount(unsigned meshCount) const;
    unsigned getMeshVertCount() const { return meshVertCount; }
    void setMeshVertCount(unsigned count) { meshVertCount = count; }
    void getOutputMeshPath(MDagPath& path) const;
    void getOutputMeshTransform(MMatrix& matrix) const;
    // The path of the influence with that logical index; path unchanged when there is none.
    void getInfluencePath(int logicalIndex, MDagPath& path);

    // Filters of the flattened result; setting one re-flattens the whole mesh (unless suspended).
    void setInfluenceLimitPerVert(unsigned limit);
    unsigned getInfluenceLimitPerVert() const { return influenceLimitPerVert; }
    void setPruneWeightsFilterThreshold(double threshold);
    double getPruneWeightsFilterThreshold() const { return pruneWeightsFilterThreshold; }

    // True when the bound skinCluster uses the weight-blended skinning method (2).
    bool isDqBlendMode() const;

    // Mirror and transfer set-up -------------------------------------------------------------------------

    // Rebuilds the vertex part of the mirror association: the input mesh against itself in its object
    // space, mirrored across the axis. Every binding of an input mesh runs it with (x, closest point).
    void configureVertexMirror(MarrowkitGlobal::Axis axis, VertexTransferAssociationType mode);
    // The mirror association's influence records become the skinCluster's influences, each fed by the
    // influences the mapping pairs with it (for a mirror: the one on the other side).
    void configureInfluenceMirror(std::map<unsigned, unsigned>& mapping);
    // Replaces the association's influence records by the skinCluster's influences, in its order, with
    // logical index, bind-pose pivot and full path. Without a skinCluster the records stay as they are.
    // Raises StatusException ("input mesh handle was not available") without an input mesh.
    void populateWTA(WeightTransferAssociation& association);
    // True while the mirror's influence records list exactly the skinCluster's influences, in order.
    bool isInfluenceMirrorMapValid();
    // The manual influence mirror map becomes the pairs (source, destination, ...); a trailing odd
    // number is ignored, a repeated source keeps its last destination.
    void setMirrorInfluenceAssociations(const MIntArray& pairs);
    // Copies the whole layer tree of the source above this manager's layers, matching the meshes where
    // their output shapes stand in the world and the influences by the mapping (source logical index to
    // destination logical index). createdLayers receives the new layers, each parent before its children.
    void transferWeights(SkinLayerManager& source, std::map<unsigned, unsigned>& mapping,
                         std::vector<SkinLayer*>& createdLayers, VertexTransferAssociationType mode);
    // Whether the manager has the logical influence: its skinCluster's, or for a manager without one (the
    // reference mesh) one that a layer carries.
    bool hasInfluence(unsigned logical) const;
    // Refuses (status 3, naming the pair) an influence mapping, given as its numbers (source, destination,
    // ...), any pair of which names an influence that the source or the destination lacks: the weights of
    // such a source influence, or those meant for such a destination, would go nowhere. A trailing odd
    // number is ignored, as by the readers of mappings.
    static void checkInfluenceMapping(const MIntArray& pairs, const SkinLayerManager& source,
                                      const SkinLayerManager& destination);

    // Paint strokes: the stroke record sized to the mesh and cleared; at the end the redistribution
    // warning once when a sample could not give its removed weight away.
    void startPaintStroke();
    void endPaintStroke();

    // Colour display (defined with the display updater) ---------------------------------------------------

    // The display node feeding the target mesh, inserted between the mesh and its source when there is
    // none; the null object when the mesh has no skinCluster or no source. The modifier keeps the edits
    // for undo. Raises StatusException after reconnecting the mesh when the node cannot be hooked up.
    MObject insertDisplayNode(MDGModifier& modifier);
    // True, with node set, when a display node upstream of the target mesh feeds this very mesh.
    bool detectDisplayNode(MObject& node);
    // Deletes every display node the plug-in inserted (of every manager), also those a scene file brought
    // (adoptSceneDisplayNodes), and empties autoDisplayNodes. Display nodes made otherwise stay.
    static void deleteDisplayNodes(MDGModifier& modifier);
    // Lists in autoDisplayNodes the display nodes of the scene that the plug-in inserted (their
    // "autoInserted" mark is set) and that it lacks: those that came from a file (the list is not saved)
    // are then removed like those inserted since the scene was opened.
    static void adoptSceneDisplayNodes();
    // Vertex-colour display on or off for the selected meshes.
    static void displayColorOnSelection(bool enable);

private:
    int lastLayerId;
    std::map<unsigned, SkinLayer*> layers;
    unsigned meshVertCount;
    unsigned influenceLimitPerVert;
    double pruneWeightsFilterThreshold;

public:
    SkinLayer* rootLayer;
    Flattener::Flattener flattener;
    DisplayUpdater displayUpdater;
    // The input mesh associated with itself across the mirror axis; its vertex part is built at binding,
    // its influence part by configureInfluenceMirror.
    WeightTransferAssociation mirrorAssociation;
    // Manual influence mirror pairs, logical source to logical destination.
    std::map<unsigned, unsigned> influenceMirrorMap;
    NeighbourAssociationInfo neighbourInfo;
    PaintStrokeInfo paintStroke;
    // Read from the host's soft selection by init() before a stroke, flood or mirror.
    SelectionWeight selectionWeight;
    // NULL or a layer other than the root.
    SkinLayer* currentLayer;
    // The deformed mesh shape the user sees and paints.
    MObject targetMesh;
    // The skinCluster's input geometry.
    MObject inputMesh;
    // The null object while unbound.
    MObject skinCluster;
    // The stored layers of the node's value were not loaded, since fitted to the mesh they would take
    // more memory than they justify: they stay as stored and are saved so, and the stack takes no layers
    // of its own meanwhile.
    bool storedLayersHeldBack;

private:
    // The skinCluster the manager was last bound to, kept while it is unbound.
    MObjectHandle unboundFrom;
};

// Copies every child of source (bottom first, with its subtree) on top of destinationParent's children:
// name, opacity, enabled flag, weights, mask and blend weights through the association. The new layers
// are appended to createdLayers, each parent before its children.
void recursiveTransfer(const SkinLayer& source, SkinLayer& destinationParent, std::vector<SkinLayer*>& createdLayers,
                       WeightTransferAssociation& association);

#endif
