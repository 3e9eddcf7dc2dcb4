/*
 * Keeps a tree of skin layers under a root layer it creates itself, plus a map of every created
 * layer by id; it deletes all of them when destroyed. Binding sets the skinCluster and reads the
 * vertex count of its first input geometry, and puts the old binding back if that read fails. A
 * rebind first refuses a skinCluster other than the one the manager was unbound from, then
 * requires the mesh's count to match the layers'. Changing the influence limit or prune threshold,
 * or rebinding with layers present, sends the whole root through the flattener.
 */
#include "layers/SkinLayerManager.h"

#include "layers/SkinLayer.h"
#include "layers/VertexRange.h"
#include "layers/defs.h"
#include "layers/errors.h"

#include <maya/MDagPath.h>
#include <maya/MDagPathArray.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnMesh.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MMatrix.h>
#include <maya/MObjectArray.h>
#include <maya/MPlug.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MStringArray.h>

// Out-of-class definition of the in-class constant, needed wherever it is bound to a reference or
// its address is taken.
const int SkinLayerManager::UNDEFINED_LAYER_ID;
std::vector<MObjectHandle> SkinLayerManager::autoDisplayNodes;

SkinLayerManager::SkinLayerManager()
    : lastLayerId(0),
      meshVertCount(0),
      influenceLimitPerVert(0),
      pruneWeightsFilterThreshold(0.0),
      rootLayer(NULL),
      flattener(*this),
      displayUpdater(*this),
      selectionWeight(*this),
      currentLayer(NULL),
      storedLayersHeldBack(false) {
    // The root has id 0, and getLayerByID hands it back for any id below 1, so created layers are
    // never given 0.
    rootLayer = new SkinLayer(0, *this);
    rootLayer->setName("<root layer>");
}

SkinLayerManager::~SkinLayerManager() {
    for (std::map<unsigned, SkinLayer*>::iterator i = layers.begin(); i != layers.end(); ++i) {
        delete i->second;
    }
    delete rootLayer;
}

// Ids only grow. With lastLayerId 4, a request for 10 yields 10, while a request for 3 yields 5.
// The next plain request after that goes one past the highest id so far.
SkinLayer* SkinLayerManager::createLayer(int requestedId) {
    lastLayerId++;
    if (requestedId >= lastLayerId) {
        lastLayerId = requestedId;
    }
    SkinLayer* layer = new SkinLayer(lastLayerId, *this);
    try {
        // The new layer gets rows for the manager's current vertex count, which is the count of
        // the bound mesh or the count taken from loaded data.
        layer->influenceWeights.resize(meshVertCount, 2, false);
        // Registered last: the layer is the manager's to delete only once it is in the list.
        layers[static_cast<unsigned>(lastLayerId)] = layer;
    } catch (...) {
        delete layer;
        throw;
    }
    return layer;
}

// An id that was never created, or whose layer was removed from the map, yields NULL, not the
// root.
SkinLayer* SkinLayerManager::getLayerByID(int id) {
    if (id < 1) {
        return rootLayer;
    }
    std::map<unsigned, SkinLayer*>::const_iterator found = layers.find(static_cast<unsigned>(id));
    return found == layers.end() ? NULL : found->second;
}

// By this test the root itself is never in the tree.
bool SkinLayerManager::isInTree(const SkinLayer* layer) const {
    return layer != NULL && layer != rootLayer && layer->hasParent(rootLayer);
}

void SkinLayerManager::listLayers(MStringArray& out) const { listLayers(out, *rootLayer); }

// Appends three entries per layer (id, name, parent id), taking children from last to first, each
// one followed by its own subtree. Example: root children A(1) and B(2), with C(3) under B, gives
// 2,B,0,3,C,2,1,A,0.
void SkinLayerManager::listLayers(MStringArray& out, const SkinLayer& parent) const {
    // Counting down with i-- > 0 keeps the unsigned index from wrapping when there are no
    // children.
    for (size_t i = parent.children.size(); i-- > 0;) {
        const SkinLayer& child = *parent.children[i];
        MString id;
        toMString(child.getID(), id);
        MString parentId;
        toMString(parent.getID(), parentId);
        out.append(id);
        out.append(child.getName());
        out.append(parentId);
        listLayers(out, child);
    }
}

// Choosing the root means no current layer. The whole mesh display is refreshed even when the
// layer did not change.
void SkinLayerManager::setCurrentLayer(SkinLayer* layer) {
    currentLayer = layer == rootLayer ? NULL : layer;
    displayUpdater.updateWholeMesh();
}

// Only fills an empty choice, and takes the first of the root's children.
void SkinLayerManager::findDefaultCurrentLayer() {
    if (currentLayer == NULL && !rootLayer->children.empty()) {
        currentLayer = rootLayer->children[0];
    }
}

void SkinLayerManager::setTargetMesh(MObject& mesh) { targetMesh = mesh; }

void SkinLayerManager::setSkinCluster(MObject& newSkinCluster) {
    MFnSkinCluster skinFn(newSkinCluster);
    MObjectArray inputs;
    skinFn.getInputGeometry(inputs);
    if (inputs.length() == 0) {
        throwStatusException("skinCluster has no input geometry", MStatus(MStatus::kFailure));
    }
    // All or nothing: a manager that could not read its mesh must not look bound.
    const MObject oldSkinCluster = skinCluster;
    const MObject oldInputMesh = inputMesh;
    const unsigned oldVertCount = meshVertCount;
    skinCluster = newSkinCluster;
    try {
        setInputMesh(inputs[0]);
    } catch (...) {
        skinCluster = oldSkinCluster;
        inputMesh = oldInputMesh;
        meshVertCount = oldVertCount;
        throw;
    }
}

// Takes the vertex count, neighbour info and an X-axis closest-point mirror from mesh. A failed
// mesh read throws, and setSkinCluster answers that by restoring its previous mesh, count and
// skinCluster.
void SkinLayerManager::setInputMesh(MObject& mesh) {
    inputMesh = mesh;
    MStatus status;
    MFnMesh meshFn(mesh, &status);
    meshVertCount = static_cast<unsigned>(meshFn.numVertices());
    CHECK_STATUS("could not read mesh for SkinLayerManager::setInputMesh", status);
    neighbourInfo.initialize(mesh);
    configureVertexMirror(MarrowkitGlobal::AXIS_X, VERTEX_TRANSFER_CLOSEST_POINT);
}

unsigned SkinLayerManager::inputVertCount(const MObject& skinCluster) {
    MStatus status;
    MFnSkinCluster skinFn(skinCluster, &status);
    CHECK_STATUS("could not read skin cluster", status);
    MObjectArray inputs;
    skinFn.getInputGeometry(inputs);
    if (inputs.length() == 0) {
        throwStatusException("skinCluster has no input geometry", MStatus(MStatus::kFailure));
    }
    MFnMesh meshFn(inputs[0], &status);
    // The count stays 0 only when the mesh could not be opened, and the check below then throws.
    const int count = status ? meshFn.numVertices(&status) : 0;
    CHECK_STATUS("could not read the input mesh of the skinCluster", status);
    return static_cast<unsigned>(count);
}

// A mismatch throws with both counts, e.g. "the mesh has 500 vertices but its layers have 482".
void SkinLayerManager::requireVertCount(unsigned meshCount) const {
    if (meshCount == meshVertCount) {
        return;
    }
    MString message;
    MString meshText;
    MString layerText;
    meshText += meshCount;
    layerText += meshVertCount;
    message.format("the mesh has ^1s vertices but its layers have ^2s", meshText, layerText);
    throwStatusException(message.asChar(), MStatus(MStatus::kFailure));
}

// Does nothing while the manager has no skinCluster.
void SkinLayerManager::requireMeshVertCount() const {
    if (hasSkinCluster()) {
        requireVertCount(inputVertCount(skinCluster));
    }
}

// The handle is kept so that rebindSkinCluster can refuse any other skinCluster later.
void SkinLayerManager::unbindSkinCluster() {
    unboundFrom = MObjectHandle(skinCluster);
    skinCluster = MObject::kNullObj;
}

void SkinLayerManager::refuseOtherSkinCluster(const MObject& own, const MObject& other) {
    MString message;
    message.format("the layers belong to ^1s, not to ^2s", MFnDependencyNode(own).name(), MFnDependencyNode(other).name());
    throwStatusException(message.asChar(), MStatus(MStatus::kFailure));
}

// The order matters here. Both refusals come before any field changes, and the target mesh is
// restored if binding throws. Only then is the whole tree remixed, which pushes the layers'
// weights to the skinCluster.
void SkinLayerManager::rebindSkinCluster(MObject& newSkinCluster, MObject& mesh) {
    if (unboundFrom.isValid() && !(unboundFrom.object() == newSkinCluster)) {
        refuseOtherSkinCluster(unboundFrom.object(), newSkinCluster);
    }
    // Checked before anything is bound: every layer, and every layer that undo records hold, has rows
    // for this count.
    requireVertCount(inputVertCount(newSkinCluster));
    const MObject oldTarget = targetMesh;
    setTargetMesh(mesh);
    try {
        setSkinCluster(newSkinCluster);
    } catch (...) {
        targetMesh = oldTarget;
        throw;
    }
    if (!rootLayer->children.empty()) {
        flattener.wholeLayerChanged(*rootLayer, VertexRange::CHANGE_ALL);
    }
}

void SkinLayerManager::getOutputMeshPath(MDagPath& path) const {
    MFnDagNode dagNode(targetMesh);
    dagNode.getPath(path);
}

void SkinLayerManager::getOutputMeshTransform(MMatrix& matrix) const {
    MDagPath path;
    getOutputMeshPath(path);
    matrix = path.inclusiveMatrix();
}

// The path is left untouched when the manager is unbound or no influence has that logical index.
void SkinLayerManager::getInfluencePath(int logicalIndex, MDagPath& path) {
    if (!hasSkinCluster()) {
        return;
    }
    MFnSkinCluster skinFn(skinCluster);
    MDagPathArray influences;
    skinFn.influenceObjects(influences);
    for (unsigned i = 0; i < influences.length(); i++) {
        MStatus status;
        const unsigned logical = skinFn.indexForInfluenceObject(influences[i], &status);
        if (status && static_cast<int>(logical) == logicalIndex) {
            path = influences[i];
            return;
        }
    }
}

// Every vertex is remixed, since the limit applies to the final weights of the whole tree.
void SkinLayerManager::setInfluenceLimitPerVert(unsigned limit) {
    influenceLimitPerVert = limit;
    flattener.wholeLayerChanged(*rootLayer, VertexRange::CHANGE_WEIGHTS);
}

void SkinLayerManager::setPruneWeightsFilterThreshold(double threshold) {
    pruneWeightsFilterThreshold = threshold;
    flattener.wholeLayerChanged(*rootLayer, VertexRange::CHANGE_WEIGHTS);
}

bool SkinLayerManager::isDqBlendMode() const {
    if (!hasSkinCluster()) {
        return false;
    }
    return MFnDependencyNode(skinCluster).findPlug("skinningMethod").asInt() == 2;
}

// The stroke is sized to the current vertex count and takes the mirror association set up when the
// mesh was read.
void SkinLayerManager::startPaintStroke() {
    paintStroke.setSize(meshVertCount);
    paintStroke.startStroke(mirrorAssociation);
}

void SkinLayerManager::endPaintStroke() { paintStroke.stopStroke(); }
