#include "layers/qvSkinLayerDataNode.h"

#include "layers/SkinClusterWeightsRecord.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerData.h"
#include "layers/SkinLayerManager.h"
#include "layers/flattener.h"
#include "layers/errors.h"
#include "layers/typeIds.h"
#include "layers/utils.h"

#include <maya/MDataBlock.h>
#include <maya/MDagPath.h>
#include <maya/MDataHandle.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFn.h>
#include <maya/MFnMessageAttribute.h>
#include <maya/MFnPluginData.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MObjectArray.h>
#include <maya/MObjectHandle.h>
#include <maya/MPlug.h>
#include <maya/MPlugArray.h>

#include <algorithm>
#include <utility>
#include <vector>

const char* const qvSkinLayerDataNode::NODENAME = "qvSkinLayerData";
const MTypeId qvSkinLayerDataNode::NODEID(TypeIds::SKIN_LAYER_DATA_NODE);
MObject qvSkinLayerDataNode::attrData;
MObject qvSkinLayerDataNode::attrSkinCluster;

namespace {

// The layer data value inside a plug-in data object, or NULL when it holds another type or nothing.
SkinLayerData* layerDataOf(const MObject& object) {
    MStatus status;
    MFnPluginData data(object, &status);
    if (!status) {
        return NULL;
    }
    MPxData* value = data.data(&status);
    if (!status || value == NULL || value->typeId() != SkinLayerData::id) {
        return NULL;
    }
    return static_cast<SkinLayerData*>(value);
}

// A new value bound to the manager, stored in the node's "layerData".
void storeNewValue(MPxNode& node, const boost::shared_ptr<SkinLayerManager>& manager) {
    MStatus status;
    MFnPluginData data;
    MObject object = data.create(SkinLayerData::id, &status);
    SkinLayerData* value = status ? layerDataOf(object) : NULL;
    if (value == NULL) {
        return;
    }
    value->setValue(manager);
    MDataBlock block = node.forceCache();
    MDataHandle handle = block.outputValue(qvSkinLayerDataNode::attrData, &status);
    if (status) {
        handle.set(object);
    }
}

// The object held in the node's "layerData", or the null object.
MObject storedObject(MPxNode& node) {
    MStatus status;
    MDataBlock block = node.forceCache();
    MDataHandle handle = block.inputValue(qvSkinLayerDataNode::attrData, &status);
    return status ? handle.data() : MObject::kNullObj;
}

// The manager's tree and settings become the held ones: the root's children are taken off and the held
// layers attached in their order; an unheld state is an empty stack with default settings.
void putLayers(SkinLayerManager& manager, const SkinLayerData::HeldLayers& held) {
    SkinLayer& root = *manager.rootLayer;
    while (!root.children.empty()) {
        root.children.back()->setParent(NULL, SkinLayer::LAYER_POSITION_UNDEFINED);
    }
    for (size_t i = 0; i < held.layers.size(); i++) {
        held.layers[i]->setParent(&root, SkinLayer::LAYER_POSITION_LAST);
    }
    manager.influenceMirrorMap = held.pairs;
    manager.setInfluenceLimitPerVert(held.limit);
    manager.setPruneWeightsFilterThreshold(held.threshold);
    manager.setCurrentLayer(held.current);
}

}  // namespace

std::vector<qvSkinLayerDataNode*>& qvSkinLayerDataNode::liveNodes() {
    static std::vector<qvSkinLayerDataNode*> nodes;
    return nodes;
}

qvSkinLayerDataNode::qvSkinLayerDataNode() : manager(new SkinLayerManager()) { liveNodes().push_back(this); }

qvSkinLayerDataNode::~qvSkinLayerDataNode() {
    std::vector<qvSkinLayerDataNode*>& nodes = liveNodes();
    nodes.erase(std::remove(nodes.begin(), nodes.end(), this), nodes.end());
}

void* qvSkinLayerDataNode::creator() {
    void* node = NULL;
    guardEntryPoint(NODENAME, [&]() { node = new qvSkinLayerDataNode(); });
    return node;
}

MStatus qvSkinLayerDataNode::initialize() { return guardEntryPoint(NODENAME, addAttributes); }

MStatus qvSkinLayerDataNode::addAttributes() {
    MStatus status;
    MFnTypedAttribute typedAttribute;
    attrData = typedAttribute.create("layerData", "ld", SkinLayerData::id, MObject::kNullObj, &status);
    typedAttribute.setStorable(true);
    typedAttribute.setConnectable(false);
    // Every value set (setAttr, its undo and redo) is offered to the node first, so the manager takes
    // it when it is set, not when the manager is next asked for.
    typedAttribute.setInternal(true);
    CHECK_STATUS("problem adding data attribute to node", addAttribute(attrData));

    MFnMessageAttribute messageAttribute;
    attrSkinCluster = messageAttribute.create("skinCluster", "sc", &status);
    messageAttribute.setConnectable(true);
    CHECK_STATUS("problem adding skin cluster attribute to node", addAttribute(attrSkinCluster));
    return MStatus::kSuccess;
}

void qvSkinLayerDataNode::postConstructor() {
    guardEntryPoint(NODENAME, [&]() {
        storeNewValue(*this, manager);
        // Kept by the host with nothing connected: the layers live here even before the link is made.
        setExistWithoutInConnections(true);
        setExistWithoutOutConnections(true);
    });
}

MStatus qvSkinLayerDataNode::compute(const MPlug& plug, MDataBlock& block) {
    return guardEntryPoint(NODENAME, [&]() { block.setClean(plug); });
}

void qvSkinLayerDataNode::copyInternalData(MPxNode*) {
    guardEntryPoint(NODENAME, [&]() { updateLayerData(); });
}

void qvSkinLayerDataNode::updateLayerData() {
    MStatus status;
    MDataBlock block = forceCache();
    MDataHandle handle = block.inputValue(attrData, &status);
    SkinLayerData* value = status ? layerDataOf(handle.data()) : NULL;
    if (value != NULL) {
        value->setValue(manager);
    } else {
        storeNewValue(*this, manager);
    }
}

bool qvSkinLayerDataNode::setInternalValueInContext(const MPlug& plug, const MDataHandle& handle, MDGContext&) {
    const MStatus taken = guardEntryPoint(NODENAME, [&]() {
        if (plug.attribute() != attrData) {
            return;
        }
        MDataHandle value(handle);
        const MObject incoming = value.data();
        if (manager->hasSkinCluster()) {
            // While the node leads elsewhere the value waits: the manager writes no skinCluster that its
            // node does not lead to, and takes the value when the link leads back.
            if (linkedNode() == manager->skinCluster) {
                // A mesh of another vertex count refuses the value, as it refuses every edit.
                manager->requireMeshVertCount();
                followReplacedValue(incoming);
            }
            return;
        }
        // Unbound, the value waits for the bind as it would in a scene file. On a linked node the one it
        // displaces may come back by undo once the bind has loaded another: it must then give back the
        // empty stack it had, with the skinCluster's weights from before the bind.
        MObject outgoing = storedObject(*this);
        if (!manager->wasBound() && layerDataOf(outgoing) != NULL &&
            MPlug(thisMObject(), attrSkinCluster).isConnected()) {
            displacedBeforeBind.push_back(outgoing);
        }
    });
    // The host stores the value as usual. A value the manager could not take (its error shown) is kept
    // from the data block too, so that the node saves the layers the manager still holds.
    return !taken;
}

MObject qvSkinLayerDataNode::linkedNode() {
    MStatus status;
    MPlugArray sources;
    MPlug(thisMObject(), attrSkinCluster).connectedTo(sources, true, false, &status);
    CHECK_STATUS("could not get connections from skin cluster", status);
    return sources.length() == 1 ? sources[0].node() : MObject::kNullObj;
}

SkinLayerManager* qvSkinLayerDataNode::getManager() {
    MObject skinCluster = linkedNode();
    if (manager->hasSkinCluster()) {
        if (skinCluster == manager->skinCluster) {
            manager->requireMeshVertCount();
            // Values are taken as they are set; this only catches one whose taking failed.
            followReplacedValue(storedObject(*this));
            return manager.get();
        }
        // While its skinCluster is in the scene the manager stays bound to it, whatever the link leads to:
        // the host undoes a change of the link before the edits made under the old one, and their undo
        // and redo must reach that skinCluster. Requests through the node are refused meanwhile.
        if (MObjectHandle(manager->skinCluster).isValid()) {
            if (skinCluster.isNull() || !skinCluster.hasFn(MFn::kSkinClusterFilter)) {
                return NULL;
            }
            manager->refuseOtherSkinCluster(manager->skinCluster, skinCluster);
        }
        manager->unbindSkinCluster();
    }
    if (skinCluster.isNull() || !skinCluster.hasFn(MFn::kSkinClusterFilter)) {
        return NULL;
    }

    MStatus status;
    MFnSkinCluster skinFn(skinCluster, &status);
    CHECK_STATUS("could not read skin cluster", status);
    MObjectArray outputs;
    CHECK_STATUS("could not get output geometry of skin cluster", skinFn.getOutputGeometry(outputs));
    if (outputs.length() != 1 || !outputs[0].hasFn(MFn::kMesh)) {
        return NULL;
    }
    MObject mesh = outputs[0];

    if (manager->wasBound()) {
        // Linked again: bound as opening the scene would bind it, with the layers it has. A failure
        // leaves it unbound; the next request tries again.
        manager->rebindSkinCluster(skinCluster, mesh);
        followReplacedValue(storedObject(*this));
        return manager.get();
    }

    // All or nothing: a half-bound manager would take edits against a mesh it cannot read, and a
    // half-loaded one would save fewer layers than the scene holds. On any error the node starts over
    // with a new, unbound manager and the stored layers stay pending; the next request tries again.
    try {
        manager->setTargetMesh(mesh);
        manager->setSkinCluster(skinCluster);
        boost::shared_ptr<SkinClusterWeightsRecord> unboundWeights;
        if (!displacedBeforeBind.empty()) {
            unboundWeights.reset(new SkinClusterWeightsRecord());
            unboundWeights->record(*manager);
        }
        updateLayerData();
        loadedValue = storedObject(*this);
        for (size_t i = 0; i < displacedBeforeBind.size(); i++) {
            SkinLayerData* displaced = layerDataOf(displacedBeforeBind[i]);
            if (displaced != NULL && displacedBeforeBind[i] != loadedValue) {
                // Held: an empty stack with default settings and the weights from before the bind; pending
                // layers of its own are loaded when it comes back.
                SkinLayerData::HeldLayers unbound;
                unbound.held = true;
                unbound.skinWeights = unboundWeights;
                displaced->heldLayers = unbound;
            }
        }
        displacedBeforeBind.clear();
    } catch (...) {
        manager.reset(new SkinLayerManager());
        updateLayerData();
        throw;
    }
    return manager.get();
}

void qvSkinLayerDataNode::followReplacedValue(const MObject& object) {
    SkinLayerData* value = layerDataOf(object);
    if (value == NULL || object == loadedValue) {
        return;
    }
    SkinLayerData* previous = layerDataOf(loadedValue);
    if (!value->heldLayers.held && value->getValue() == manager && !value->isPending()) {
        // A copy of the loaded value: the same layers.
        loadedValue = object;
        return;
    }
    SkinLayerManager& m = *manager;
    SkinLayer& root = *m.rootLayer;
    SkinLayerData::HeldLayers outgoing;
    outgoing.held = true;
    if (root.children.empty()) {
        // Layers coming in will own the skinCluster's weights; these are given back with the empty stack.
        outgoing.skinWeights.reset(new SkinClusterWeightsRecord());
        outgoing.skinWeights->record(m);
    }
    outgoing.layers = root.children;
    outgoing.current = m.currentLayer;
    outgoing.pairs = m.influenceMirrorMap;
    outgoing.limit = m.getInfluenceLimitPerVert();
    outgoing.threshold = m.getPruneWeightsFilterThreshold();
    if (value->getValue() && value->getValue() != manager && !value->isPending()) {
        // Shares another node's manager: it brings that node's layers, not its manager.
        value->keepLayersAsPending();
    }
    SkinLayerData::HeldLayers incoming = value->heldLayers;
    bool restored = false;
    {
        Flattener::FlattenerSuspendScope suspend(m.flattener);
        try {
            putLayers(m, SkinLayerData::HeldLayers());
            if (incoming.held) {
                putLayers(m, incoming);
            }
            if (incoming.held && incoming.skinWeights && incoming.layers.empty() && value->isPending()) {
                // Its layers load onto the weights it held, not onto the mix going out: damaged data
                // keeps the skinCluster's weights as a layer. After a failure below, outgoing layers
                // are mixed in again when the scope ends, and an empty stack gets its weights back.
                restored = true;
                incoming.skinWeights->restoreIfStackEmpty(m);
            }
            // Pending bytes are parsed into the manager as a bind parses them.
            value->setValue(manager);
        } catch (...) {
            putLayers(m, outgoing);
            if (restored && outgoing.skinWeights) {
                outgoing.skinWeights->restoreIfStackEmpty(m);
            }
            throw;
        }
    }
    // From here on nothing may fail: the manager holds the new layers. Swaps take no memory.
    SkinLayerData::HeldLayers taken;
    value->heldLayers.swap(taken);
    if (previous != NULL) {
        previous->heldLayers.swap(outgoing);
    }
    loadedValue = object;
    if (incoming.held && incoming.skinWeights) {
        incoming.skinWeights->restoreIfStackEmpty(m);
    }
}

SkinLayerManager* qvSkinLayerDataNode::getBoundManager() {
    // Not while the link leads elsewhere: the layers are not that skinCluster's.
    return manager->hasSkinCluster() && linkedNode() == manager->skinCluster ? manager.get() : NULL;
}

void qvSkinLayerDataNode::followLinksBeforeUndo() {
    // Copied: a request may make or delete nothing, but the list must not change under the loop.
    const std::vector<qvSkinLayerDataNode*> nodes = liveNodes();
    for (size_t i = 0; i < nodes.size(); i++) {
        qvSkinLayerDataNode& data = *nodes[i];
        const SkinLayerManager& m = *data.manager;
        if (!m.wasBound() || (m.hasSkinCluster() && MObjectHandle(m.skinCluster).isValid()) ||
            !MObjectHandle(data.thisMObject()).isValid()) {
            continue;
        }
        try {
            data.getManager();
        } catch (const StatusException&) {
            // Not bound then: the edit changes the layers and writes no skinCluster, as before.
        }
    }
}

// Finding the manager of a mesh ----------------------------------------------------------------------------

MObject SkinLayerManager::findManagerAttachPoint(MDagPath& path) {
    Utils::saferExtendToShape(path);
    if (!path.hasFn(MFn::kMesh)) {
        return MObject::kNullObj;
    }
    return Utils::findSkinCluster(MDagPath(path));
}

qvSkinLayerDataNode* SkinLayerManager::findRelatedDataNode(MObject& skinCluster, MObject* dataNode) {
    if (dataNode != NULL) {
        *dataNode = MObject::kNullObj;
    }
    MStatus status;
    MPlugArray destinations;
    MPlug(skinCluster, MPxNode::message).connectedTo(destinations, false, true, &status);
    if (!status) {
        return NULL;
    }
    for (unsigned i = 0; i < destinations.length(); i++) {
        MObject node = destinations[i].node();
        MFnDependencyNode nodeFn(node, &status);
        if (!status || nodeFn.typeId() != qvSkinLayerDataNode::NODEID) {
            continue;
        }
        if (dataNode != NULL) {
            *dataNode = node;
        }
        MPxNode* user = nodeFn.userNode(&status);
        return status ? static_cast<qvSkinLayerDataNode*>(user) : NULL;
    }
    return NULL;
}

SkinLayerManager* SkinLayerManager::findManager(MDagPath& path) {
    MObject skinCluster = findManagerAttachPoint(path);
    if (skinCluster.isNull()) {
        return NULL;
    }
    qvSkinLayerDataNode* dataNode = findRelatedDataNode(skinCluster, NULL);
    if (dataNode == NULL) {
        return NULL;
    }
    return dataNode->getManager();
}
