#include "layers/DisplayUpdater.h"

#include "layers/SkinLayerManager.h"
#include "layers/SkinLayerPaintGlobals.h"
#include "layers/errors.h"
#include "layers/qvLayerColorDisplayNode.h"
#include "layers/utils.h"

#include <maya/MDGModifier.h>
#include <maya/MDagPath.h>
#include <maya/MFn.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnNumericData.h>
#include <maya/MGlobal.h>
#include <maya/MItDependencyGraph.h>
#include <maya/MItSelectionList.h>
#include <maya/MObjectArray.h>
#include <maya/MPlug.h>
#include <maya/MPlugArray.h>
#include <maya/MSelectionList.h>
#include <maya/MStringArray.h>

#include <algorithm>

DisplayUpdater::DisplayUpdater(SkinLayerManager& manager)
    : manager(manager), signalPending(false), paintMode(false) {}

void DisplayUpdater::updateVertex(unsigned vertex) {
    range.addVertex(vertex);
    signal();
}

void DisplayUpdater::updateRange(const VertexRange& other) {
    if (!other.empty()) {
        range.expandWith(other);
    }
    signal();
}

void DisplayUpdater::updateWholeMesh() {
    range.setToAllVerts(manager.getMeshVertCount());
    signal();
}

void DisplayUpdater::setPaintMode(bool on) {
    // Switching off always clears the selected meshes' colours: a scene saved while painting reopens with
    // them shown and with a manager that was never in paint mode.
    if (on && paintMode) {
        return;
    }
    paintMode = on;
    SkinLayerManager::displayColorOnSelection(on);
    if (on) {
        reset();
    }
}

void DisplayUpdater::reset() {
    signalPending = false;
    range.reset();
}

void DisplayUpdater::signal() {
    if (!paintMode || signalPending) {
        return;
    }
    MObject node;
    if (!manager.detectDisplayNode(node)) {
        return;
    }
    MPlug trigger(node, qvLayerColorDisplayNode::attrInEvalTrigger);
    const int value = trigger.asInt();
    trigger.setValue((value + 1) % 10);
    signalPending = true;
}

// The manager's display operations ----------------------------------------------------------------------

namespace {

// Copies the palette colours of influences that use their object colour into the node's tints.
void updateDisplayNodeColors(MObject& displayNode, MObject skinCluster) {
    MPlug tints(displayNode, qvLayerColorDisplayNode::attrInfluenceColors);
    MPlug matrix = MFnDependencyNode(skinCluster).findPlug("matrix");
    const unsigned count = matrix.numConnectedElements();
    for (unsigned i = 0; i < count; i++) {
        MPlug element = matrix.connectionByPhysicalIndex(i);
        MPlugArray sources;
        if (!element.connectedTo(sources, true, false) || sources.length() == 0) {
            continue;
        }
        MFnDependencyNode influence(sources[0].node());
        if (!influence.findPlug("useObjectColor").asBool()) {
            continue;
        }
        const int key = influence.findPlug("objectColor").asInt() + 24;
        std::map<int, MColor>::const_iterator colour = SkinLayerPaintGlobals::influencesColorPallete.find(key);
        if (colour == SkinLayerPaintGlobals::influencesColorPallete.end()) {
            continue;
        }
        MFnNumericData data;
        MObject value = data.create(MFnNumericData::k3Float);
        data.setData(colour->second.r, colour->second.g, colour->second.b);
        tints.elementByLogicalIndex(element.logicalIndex()).setValue(value);
    }
}

// Undoes the modifier (the mesh gets its source back, a created node goes), forgets the node and raises.
[[noreturn]] void abandonDisplayNode(MDGModifier& modifier, const MObject& node, const char* message) {
    modifier.undoIt();
    if (!node.isNull()) {
        std::vector<MObjectHandle>& handles = SkinLayerManager::autoDisplayNodes;
        handles.erase(std::remove(handles.begin(), handles.end(), MObjectHandle(node)), handles.end());
    }
    throwStatusException(message, MStatus(MStatus::kFailure));
}

}  // namespace

bool SkinLayerManager::detectDisplayNode(MObject& node) {
    MStatus status;
    MItDependencyGraph walk(targetMesh, MFn::kDependencyNode, MItDependencyGraph::kUpstream,
                            MItDependencyGraph::kBreadthFirst, MItDependencyGraph::kNodeLevel, &status);
    if (!status) {
        return false;
    }
    for (; !walk.isDone(); walk.next()) {
        MObject current = walk.thisNode();
        if (MFnDependencyNode(current).typeId() != qvLayerColorDisplayNode::NODEID) {
            continue;
        }
        // A display node of another mesh that feeds this one's deformation (a blendShape target, a wrap
        // driver) is not this mesh's.
        MPlug outMesh(current, qvLayerColorDisplayNode::attrOutMesh);
        MObject mesh;
        if (Utils::findOutputMesh(outMesh, mesh) && mesh == targetMesh) {
            node = current;
            return true;
        }
    }
    return false;
}

MObject SkinLayerManager::insertDisplayNode(MDGModifier& modifier) {
    MObject existing;
    if (detectDisplayNode(existing)) {
        return existing;
    }
    if (skinCluster.isNull()) {
        return MObject::kNullObj;
    }
    MPlug meshInMesh = MFnDependencyNode(targetMesh).findPlug("inMesh");
    if (meshInMesh.isNull()) {
        return MObject::kNullObj;
    }
    MPlugArray sources;
    meshInMesh.connectedTo(sources, true, false);
    if (sources.length() == 0) {
        return MObject::kNullObj;
    }
    MPlug source = sources[0];
    // Room first: listing the new node must not fail once the mesh is cut off.
    autoDisplayNodes.reserve(autoDisplayNodes.size() + 1);

    CHECK_STATUS("failed to disconnect", modifier.disconnect(source, meshInMesh));
    if (!modifier.doIt()) {
        return MObject::kNullObj;
    }

    // From here on the mesh is cut off from its source: every failure reconnects it before raising.
    MStatus status;
    MObject node = modifier.createNode(qvLayerColorDisplayNode::NODEID, &status);
    if (!status) {
        abandonDisplayNode(modifier, MObject::kNullObj, "node not created");
    }
    if (!modifier.doIt()) {
        abandonDisplayNode(modifier, MObject::kNullObj, "modifier failed");
    }
    autoDisplayNodes.push_back(MObjectHandle(node));

    MPlug nodeInMesh(node, qvLayerColorDisplayNode::attrInMesh);
    MPlug nodeOutMesh(node, qvLayerColorDisplayNode::attrOutMesh);
    if (nodeInMesh.isNull() || nodeOutMesh.isNull()) {
        abandonDisplayNode(modifier, node, "color display node not connected");
    }
    // The mark goes into the scene file with the node: after a reopen it is still known as the plug-in's.
    if (!modifier.newPlugValueBool(MPlug(node, qvLayerColorDisplayNode::attrAutoInserted), true)) {
        abandonDisplayNode(modifier, node, "color display node not marked");
    }
    if (!modifier.connect(source, nodeInMesh)) {
        abandonDisplayNode(modifier, node, "color display in mesh plug not connected");
    }
    if (!modifier.connect(nodeOutMesh, meshInMesh)) {
        abandonDisplayNode(modifier, node, "color display out mesh plug not connected");
    }
    if (!modifier.doIt()) {
        abandonDisplayNode(modifier, node, "color display node not connected");
    }
    try {
        updateDisplayNodeColors(node, skinCluster);
    } catch (...) {
        modifier.undoIt();
        autoDisplayNodes.erase(
            std::remove(autoDisplayNodes.begin(), autoDisplayNodes.end(), MObjectHandle(node)),
            autoDisplayNodes.end());
        throw;
    }
    return node;
}

void SkinLayerManager::adoptSceneDisplayNodes() {
    MStringArray names;
    if (!MGlobal::executeCommand(MString("ls -type \"") + qvLayerColorDisplayNode::NODENAME + "\"", names)) {
        return;
    }
    for (unsigned i = 0; i < names.length(); i++) {
        MSelectionList list;
        MObject node;
        if (!list.add(names[i]) || !list.getDependNode(0, node) ||
            MFnDependencyNode(node).typeId() != qvLayerColorDisplayNode::NODEID) {
            continue;
        }
        // A node that the rigger made is the rigger's.
        if (!MPlug(node, qvLayerColorDisplayNode::attrAutoInserted).asBool()) {
            continue;
        }
        const MObjectHandle handle(node);
        if (std::find(autoDisplayNodes.begin(), autoDisplayNodes.end(), handle) == autoDisplayNodes.end()) {
            autoDisplayNodes.push_back(handle);
        }
    }
}

void SkinLayerManager::deleteDisplayNodes(MDGModifier& modifier) {
    adoptSceneDisplayNodes();
    // All or nothing: the nodes go in one step of the host, and a step it refuses leaves them, their
    // meshes' colour display and the list as they were.
    MObjectArray meshes;
    for (size_t i = 0; i < autoDisplayNodes.size(); i++) {
        // A node deleted by hand (held by the undo queue) is no node of the scene to delete.
        if (!autoDisplayNodes[i].isValid()) {
            continue;
        }
        MObject node = autoDisplayNodes[i].object();
        MPlug outMesh(node, qvLayerColorDisplayNode::attrOutMesh);
        MObject mesh;
        if (Utils::findOutputMesh(outMesh, mesh)) {
            meshes.append(mesh);
        }
        CHECK_STATUS("could not delete the colour display nodes", modifier.deleteNode(node));
    }
    CHECK_STATUS("could not delete the colour display nodes", modifier.doIt());
    for (unsigned i = 0; i < meshes.length(); i++) {
        Utils::enableDisplayColors(meshes[i], false);
    }
    autoDisplayNodes.clear();
}

void SkinLayerManager::displayColorOnSelection(bool enable) {
    MSelectionList selection;
    MGlobal::getActiveSelectionList(selection);
    for (MItSelectionList item(selection); !item.isDone(); item.next()) {
        MObject node;
        if (!item.getDependNode(node) || !node.hasFn(MFn::kDagNode)) {
            continue;
        }
        MDagPath path;
        if (!item.getDagPath(path)) {
            continue;
        }
        Utils::saferExtendToShape(path);
        MObject shape = path.node();
        if (shape.hasFn(MFn::kMesh)) {
            Utils::enableDisplayColors(shape, enable);
        }
    }
}
