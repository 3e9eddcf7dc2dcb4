#ifndef LAYERS_QVSKINLAYERDATANODE_H
#define LAYERS_QVSKINLAYERDATANODE_H
// The node that keeps the layers of one skinCluster in the scene: it owns a layer manager from its
// creation on, holds the stored layer data in its "layerData" attribute, and is linked to its
// skinCluster by a connection from the skinCluster's message plug to its "skinCluster" attribute. The
// manager is bound to that skinCluster and its mesh on the first request, which also parses the layer
// data a scene file left pending. Nothing is computed.

#include <maya/MDGContext.h>
#include <maya/MDataHandle.h>
#include <maya/MObject.h>
#include <maya/MPxNode.h>
#include <maya/MStatus.h>
#include <maya/MTypeId.h>

#include <boost/shared_ptr.hpp>

#include <vector>

class MDataBlock;
class MPlug;
class SkinLayerManager;

class qvSkinLayerDataNode : public MPxNode {
public:
    static const char* const NODENAME;
    static const MTypeId NODEID;
    static MObject attrData;
    static MObject attrSkinCluster;

    qvSkinLayerDataNode();
    ~qvSkinLayerDataNode() override;
    void postConstructor() override;
    MStatus compute(const MPlug& plug, MDataBlock& block) override;
    // A duplicate keeps its own new manager and rebinds the copied layer data value to it.
    void copyInternalData(MPxNode* source) override;
    // A layer data value being set (setAttr, its undo and redo) is taken by the manager of a bound node
    // at once; the host then stores the value as usual. When the manager cannot take it (a failed
    // allocation), it keeps what it had and the value is not stored (true): nothing changes.
    bool setInternalValueInContext(const MPlug& plug, const MDataHandle& dataHandle, MDGContext& ctx) override;

    static void* creator();
    // Adds the attributes; a failure status when one cannot be added.
    static MStatus initialize();

    // Makes the value held in "layerData" share this node's manager (a new value when there is none).
    void updateLayerData();
    // The manager, bound on the first request to the one skinCluster connected to "skinCluster" and
    // its one output mesh; NULL while that link is missing or not a skinCluster deforming one mesh.
    // Once bound, a value set in "layerData" since the last request is loaded into it first, so the
    // layers the commands edit are always the ones the node saves.
    // A bound manager stays bound to its skinCluster while that is in the scene: while the link is cut
    // the answer is NULL, and a link to another skinCluster raises StatusException; both change nothing.
    // Once its skinCluster is no longer in the scene the manager is unbound, and linked to another
    // skinCluster (or to its own again) it is bound with its layers, which are then written whole, as
    // opening the scene would. A bound manager whose skinCluster's input mesh has another vertex count
    // than its layers raises StatusException and changes nothing.
    // The first binding is all or nothing: when it, or parsing the pending layer data into the bound manager,
    // fails, the node goes on with a new unbound manager, the layer data stays pending and the error
    // leaves; the next request tries again.
    SkinLayerManager* getManager();
    // The manager when it is bound to the skinCluster the node is linked to, else NULL; never binds.
    SkinLayerManager* getBoundManager();
    // Called before the host undoes or redoes an edit of the plug-in: every data node whose manager's
    // skinCluster left the scene since it was bound (deleted, or the undo of its creation) follows its
    // link as a request would, so that the edit reaches the skinCluster the host's queue brought back.
    // A link that cannot be followed leaves the manager as it was.
    static void followLinksBeforeUndo();

private:
    // Every node of this type that exists (in the scene or held by the undo queue).
    static std::vector<qvSkinLayerDataNode*>& liveNodes();
    // Raises StatusException when an attribute cannot be added.
    static MStatus addAttributes();
    // The one node connected to "skinCluster", or the null object (none or several).
    MObject linkedNode();
    // The bound manager takes the layers of a value that replaced the one it loaded (the host's setAttr,
    // its undo and redo): the layers it had are held by the value they came from, and the new value's
    // are loaded as a bind would load them, or given back when that value held them before.
    void followReplacedValue(const MObject& object);

    boost::shared_ptr<SkinLayerManager> manager;
    // The data object whose layers the bound manager holds; kept alive, so that it is never mistaken for
    // a later value at the same address.
    MObject loadedValue;
    // Values that later ones replaced on the linked node before its manager was bound, oldest first.
    std::vector<MObject> displacedBeforeBind;
};

#endif
