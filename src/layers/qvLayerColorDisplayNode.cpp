/*
 * A dependency node that passes its input mesh through to outMesh and paints vertex colours on the
 * copy, showing the current layer of the layer manager bound to the mesh it feeds. computeOutMesh
 * finds that manager through outMesh's connections. It then has calculateColors fill a cached
 * colour array over the manager's display range, chosen by the layer's paint target: mask, DQ
 * weights, one influence, or all influences tinted. Finally it writes either only that range or
 * the whole array onto the output and resets the range. passedInput, passedOutput and
 * outputColoured remember what the output already holds, which decides whether the range alone may
 * be written.
 */
#include "layers/qvLayerColorDisplayNode.h"

#include "layers/SkinLayerManager.h"
#include "layers/defs.h"
#include "layers/errors.h"
#include "layers/qvSkinLayerDataNode.h"
#include "layers/typeIds.h"

#include <maya/MArrayDataHandle.h>
#include <maya/MDagPath.h>
#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MFn.h>
#include <maya/MFnData.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnMatrixAttribute.h>
#include <maya/MFnMesh.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnNumericData.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MPlugArray.h>

#include <algorithm>
#include <exception>

const char* const qvLayerColorDisplayNode::NODENAME = "qvSkinLayerDisplay";
const MTypeId qvLayerColorDisplayNode::NODEID(TypeIds::LAYER_COLOR_DISPLAY_NODE);
MObject qvLayerColorDisplayNode::attrInMesh;
MObject qvLayerColorDisplayNode::attrPreSkinClusterMesh;
MObject qvLayerColorDisplayNode::attrOutMesh;
MObject qvLayerColorDisplayNode::attrInfluenceColors;
MObject qvLayerColorDisplayNode::attrInEvalTrigger;
MObject qvLayerColorDisplayNode::attrBindPreMatrix;
MObject qvLayerColorDisplayNode::attrInfluenceMatrix;
MObject qvLayerColorDisplayNode::attrInfluenceWeightsMode;
MObject qvLayerColorDisplayNode::attrAutoInserted;

namespace DisplayColors {
// Flat colours for targets with nothing to show. zeroValueColor and colorUnknownVertice are both
// black: they mark zero mask values and vertices past the weight rows.
const MColor emptyMaskColor(34.0f / 255.0f, 159.0f / 255.0f, 211.0f / 255.0f, 1.0f);
const MColor emptyInfluenceColor(0.5f, 0.5f, 0.5f, 1.0f);
const MColor zeroValueColor(0.0f, 0.0f, 0.0f, 1.0f);
const MColor currentInfluenceColor(1.0f, 1.0f, 1.0f, 1.0f);
const MColor colorUnknownVertice(0.0f, 0.0f, 0.0f, 1.0f);
}  // namespace DisplayColors

namespace {

// Default tints, by physical column modulo 10: a constant table, so that loading the library allocates
// nothing (a static initialiser that fails would end the host inside its library loader).
const float influenceColors[10][3] = {{1, 0, 0},   {0, 1, 0}, {0, 0, 1}, {1, 0.5f, 0}, {0.5f, 0, 1},
                                      {1, 1, 0},   {1, 0, 1}, {0.5f, 1, 0}, {0, 0.5f, 1}, {1, 0, 0.5f}};

// Used while the node's attributes are created. The attribute is not stored with the scene but can
// be connected, and a failed create returns before anything is added.
MStatus createMeshAttribute(MString longName, MString shortName, MObject& attribute) {
    MStatus status;
    MFnTypedAttribute typedAttribute;
    attribute = typedAttribute.create(longName, shortName, MFnData::kMesh, MObject::kNullObj, &status);
    CHECK_MSTATUS_AND_RETURN_IT(status);
    typedAttribute.setStorable(false);
    typedAttribute.setConnectable(true);
    status = MPxNode::addAttribute(attribute);
    CHECK_MSTATUS_AND_RETURN_IT(status);
    return status;
}

// Keys are the colour array's sparse element indices, which getInactiveInfluenceColor matches
// against logical influence indices. An unreadable or empty array leaves the map empty, so every
// later evaluation reads it again until it holds a colour.
void calculateInfluenceColors(MDataBlock& data, InfluenceColorMap& map) {
    if (!map.empty()) {
        return;
    }
    MStatus status;
    MArrayDataHandle elements = data.inputArrayValue(qvLayerColorDisplayNode::attrInfluenceColors, &status);
    if (!status || elements.elementCount() == 0) {
        return;
    }
    // Filled aside and kept whole: a map that is not empty is never read again.
    InfluenceColorMap read;
    // A do-while: with at least one element the handle already stands on the first, and next()
    // fails after the last.
    do {
        const float3& rgb = elements.inputValue().asFloat3();
        read[elements.elementIndex()] = MColor(rgb[0], rgb[1], rgb[2], 1.0f);
    } while (elements.next());
    map.swap(read);
}

// The vertices of range that the colour array (and the source rows) hold; none when the range is empty.
void rangeWithin(const VertexRange& range, unsigned count, unsigned& first, unsigned& end) {
    // Example: range 5..9 with count 8 gives first 5 and end 8, so vertices 5-7. Range 10..12 with
    // count 8 gives first 10 above end 8, so first becomes 8 and nothing is visited.
    first = range.first;
    end = range.length == 0 ? first : std::min(range.last + 1, count);
    if (first > end) {
        first = end;
    }
}

void displayWhiteWeightRamp(const VertexRange& range, MColorArray& colors, const double* values, unsigned stride,
                            unsigned rows) {
    unsigned first;
    unsigned end;
    rangeWithin(range, std::min(colors.length(), rows), first, end);
    for (unsigned v = first; v < end; v++, values += stride) {
        const float w = static_cast<float>(*values);
        colors[v] = MColor(w, w, w, 1.0f);
    }
}

// A mask value on a vertex without influence weights shows in red.
void displayInvalidMask(MColorArray& colors, float value, int vertex) { colors[vertex] = MColor(value, 0.0f, 0.0f, 1.0f); }

// Any column above the small-number threshold counts; the row must hold count doubles.
bool vertexHasInfluenceWeights(const double* row, unsigned count) {
    for (unsigned c = 0; c < count; c++) {
        if (row[c] > SMALL_NUMBER_LAMBDA) {
            return true;
        }
    }
    return false;
}

// Colours the whole mask whatever the display range, which is why coloursEveryVertex reports the
// mask target. Without initialised influence weights, every mask vertex shows red. Otherwise zero
// shows black, a vertex with weights shows grey (yellowish below 0.99, so m 0.5 gives 0.5, 0.5,
// 0.3), and one without weights shows red. Colours past count keep what they held.
void displayMaskWeights(MColorArray& colors, const SkinLayer& layer, const double* mask) {
    const InfluenceWeightsMap& map = layer.influenceWeights;
    const unsigned maskSize = layer.maskWeights.getSize();
    if (!map.isInitialized()) {
        const unsigned count = std::min(colors.length(), maskSize);
        for (unsigned i = 0; i < count; i++) {
            displayInvalidMask(colors, static_cast<float>(mask[i]), static_cast<int>(i));
        }
        return;
    }
    // Bounded by the mesh, the colour array, the mask and the weight rows, so none of them is read
    // or written past its end.
    const unsigned count =
        std::min(std::min(layer.getManager().getMeshVertCount(), colors.length()), std::min(maskSize, map.getNumVerts()));
    const unsigned columns = map.getNumInfluences();
    for (unsigned v = 0; v < count; v++) {
        const double m = mask[v];
        const float f = static_cast<float>(m);
        if (isCloseToZero(m)) {
            colors[v] = DisplayColors::zeroValueColor;
        } else if (vertexHasInfluenceWeights(map.getVertWeights(v), columns)) {
            colors[v] = m > 0.99 ? MColor(f, f, f, 1.0f) : MColor(f, f, 0.6f * f, 1.0f);
        } else {
            displayInvalidMask(colors, f, static_cast<int>(v));
        }
    }
}

// Each vertex gets the sum of tint times weight over the mapped columns with weight 0.001 or more.
// Weights 0.7 and 0.3 on red and green tints give an RGB of 0.7, 0.3, 0. The painted influence
// shows white, but only on a leaf layer whose target the map holds.
void displayColorizedWeights(const VertexRange& range, MColorArray& colors, const InfluenceColorMap& tints,
                             const SkinLayer& layer) {
    const InfluenceWeightsMap& map = layer.influenceWeights;
    // No column reaches this index, so nothing is highlighted unless a column is set below.
    unsigned current = 0xFFFFFFFFu;
    if (layer.currTargetIsInfluence() && layer.children.empty()) {
        const unsigned logical = static_cast<unsigned>(layer.getCurrPaintTarget());
        if (map.hasLogicalInfluence(logical)) {
            current = map.getPhysicalIndex(logical);
        }
    }
    unsigned first;
    unsigned end;
    rangeWithin(range, colors.length(), first, end);
    const unsigned mapped = static_cast<unsigned>(map.physicalToLogical.size());
    for (unsigned v = first; v < end; v++) {
        // Vertices past the weight rows but inside the colour array show black. With uninitialised
        // weights, in-range vertices get black too, from the empty sum.
        if (v >= map.getNumVerts()) {
            colors[v] = DisplayColors::colorUnknownVertice;
            continue;
        }
        MColor sum(0.0f, 0.0f, 0.0f, 1.0f);
        if (map.isInitialized()) {
            const double* row = map.getVertWeights(v);
            for (unsigned j = 0; j < mapped; j++) {
                const double w = row[j];
                if (w < 0.001) {
                    continue;
                }
                const MColor tint = j == current ? DisplayColors::currentInfluenceColor
                                                 : getInactiveInfluenceColor(map.physicalToLogical[j], j, tints);
                sum += tint * static_cast<float>(w);
            }
        }
        colors[v] = sum;
    }
}

void displayFlatColor(MColorArray& colors, const MColor& color) {
    const unsigned count = colors.length();
    for (unsigned i = 0; i < count; i++) {
        colors[i] = color;
    }
}

void displayNoWeightsColor(MColorArray& colors) { displayFlatColor(colors, DisplayColors::emptyInfluenceColor); }

// Keeps indexes as 0..n-1 at the colour array's length. Growing writes only the new tail and
// shrinking just cuts it, so a repeated full write reuses the array.
void expandVertexIndexes(MIntArray& indexes, MColorArray& colors) {
    const unsigned old = indexes.length();
    const unsigned count = colors.length();
    if (old == count) {
        return;
    }
    indexes.setLength(count);
    for (unsigned i = old; i < count; i++) {
        indexes[i] = static_cast<int>(i);
    }
}

// True when the colouring of the layer's target sets every vertex, whatever the range.
bool coloursEveryVertex(const SkinLayer& layer, DisplayWeightsMode mode) {
    // Each case here is one where calculateColors paints the whole array with a flat colour or the
    // whole mask. Writing only the range would then leave the other vertices showing old colours.
    const int target = layer.getCurrPaintTarget();
    if (target == SkinLayer::PAINT_TARGET_MASK) {
        return true;
    }
    if (target == SkinLayer::PAINT_TARGET_DQ) {
        return !layer.dqWeights.isInitialized();
    }
    if (!layer.currTargetIsInfluence()) {
        return true;
    }
    return mode == DISPLAY_CURRENT_INFLUENCE && !layer.influenceWeights.hasLogicalInfluence(static_cast<unsigned>(target));
}

}  // namespace

// A colour from the influenceColors attribute, keyed by logical index, comes first. Otherwise the
// default tint is taken by physical column, so column 12 shares column 2's tint.
MColor getInactiveInfluenceColor(unsigned int logicalIndex, unsigned int column, const InfluenceColorMap& map) {
    InfluenceColorMap::const_iterator found = map.find(logicalIndex);
    if (found != map.end()) {
        return found->second;
    }
    const float* tint = influenceColors[column % 10];
    return MColor(tint[0], tint[1], tint[2], 1.0f);
}

// Dispatches on the paint target. Only the DQ and single-influence ramps and the all-influences
// colouring keep to the range; the other cases set the whole array.
void calculateColors(const VertexRange& range, const SkinLayer& layer, MColorArray& colors, DisplayWeightsMode mode,
                     const InfluenceColorMap& map) {
    const int target = layer.getCurrPaintTarget();
    if (target == SkinLayer::PAINT_TARGET_MASK) {
        if (layer.maskWeights.isInitialized()) {
            displayMaskWeights(colors, layer, layer.maskWeights.getWeights());
        } else {
            displayFlatColor(colors, DisplayColors::emptyMaskColor);
        }
        return;
    }
    if (target == SkinLayer::PAINT_TARGET_DQ) {
        if (layer.dqWeights.isInitialized()) {
            // The ramp starts at range.first's DQ value with stride 1 and is clipped to the list's
            // size. A range starting past the list leaves the colours as they were.
            if (range.length != 0 && range.first < layer.dqWeights.getSize()) {
                displayWhiteWeightRamp(range, colors, layer.dqWeights.getWeightPtr(range.first), 1,
                                       layer.dqWeights.getSize());
            }
        } else {
            displayFlatColor(colors, DisplayColors::emptyMaskColor);
        }
        return;
    }
    if (!layer.currTargetIsInfluence()) {
        displayNoWeightsColor(colors);
        return;
    }
    if (mode != DISPLAY_CURRENT_INFLUENCE) {
        displayColorizedWeights(range, colors, map, layer);
        return;
    }
    const InfluenceWeightsMap& weights = layer.influenceWeights;
    const unsigned logical = static_cast<unsigned>(target);
    // A missing influence or uninitialised rows show flat grey over every vertex.
    if (!weights.hasLogicalInfluence(logical) || !weights.isInitialized()) {
        displayNoWeightsColor(colors);
        return;
    }
    // getLogicalInfluence gives the cell of that influence in range.first's row; stepping by the
    // column count reaches the same cell of the next row.
    if (range.length != 0 && range.first < weights.getNumVerts()) {
        displayWhiteWeightRamp(range, colors, weights.getLogicalInfluence(logical, range.first),
                               weights.getNumInfluences(), weights.getNumVerts());
    }
}

// The node -----------------------------------------------------------------------------------------------

qvLayerColorDisplayNode::qvLayerColorDisplayNode() : layerManager(NULL), outputColoured(false) {}

qvLayerColorDisplayNode::~qvLayerColorDisplayNode() {}

// node is only set when the construction completes inside the guard.
void* qvLayerColorDisplayNode::creator() {
    void* node = NULL;
    guardEntryPoint(NODENAME, [&]() { node = new qvLayerColorDisplayNode(); });
    return node;
}

MStatus qvLayerColorDisplayNode::initialize() { return guardEntryPoint(NODENAME, addAttributes); }

// The three mesh attributes are created in turn, and the first failure is returned.
// influenceColors and inEvalTrigger are neither stored nor connectable; the matrix arrays and
// influenceWeightsMode are both.
MStatus qvLayerColorDisplayNode::addAttributes() {
    MStatus status;
    status = createMeshAttribute("inMesh", "im", attrInMesh);
    if (!status) {
        return status;
    }
    status = createMeshAttribute("preSkinClusterMesh", "psm", attrPreSkinClusterMesh);
    if (!status) {
        return status;
    }
    status = createMeshAttribute("outMesh", "om", attrOutMesh);
    if (!status) {
        return status;
    }

    MFnNumericAttribute numeric;
    attrInfluenceColors = numeric.createColor("influenceColors", "ic", &status);
    CHECK_MSTATUS_AND_RETURN_IT(status);
    numeric.setStorable(false);
    numeric.setConnectable(false);
    numeric.setArray(true);
    CHECK_MSTATUS_AND_RETURN_IT(addAttribute(attrInfluenceColors));

    attrInEvalTrigger = numeric.create("inEvalTrigger", "iet", MFnNumericData::kInt, 0, &status);
    CHECK_MSTATUS_AND_RETURN_IT(status);
    numeric.setStorable(false);
    numeric.setConnectable(false);
    CHECK_MSTATUS_AND_RETURN_IT(addAttribute(attrInEvalTrigger));

    MFnMatrixAttribute matrix;
    attrBindPreMatrix = matrix.create("bindPreMatrix", "bpm", MFnMatrixAttribute::kDouble, &status);
    CHECK_MSTATUS_AND_RETURN_IT(status);
    matrix.setStorable(true);
    matrix.setConnectable(true);
    matrix.setArray(true);
    CHECK_MSTATUS_AND_RETURN_IT(addAttribute(attrBindPreMatrix));

    attrInfluenceMatrix = matrix.create("matrix", "mtx", MFnMatrixAttribute::kDouble, &status);
    CHECK_MSTATUS_AND_RETURN_IT(status);
    matrix.setStorable(true);
    matrix.setConnectable(true);
    matrix.setArray(true);
    CHECK_MSTATUS_AND_RETURN_IT(addAttribute(attrInfluenceMatrix));

    attrInfluenceWeightsMode = numeric.create("influenceWeightsMode", "iwm", MFnNumericData::kInt, 0, &status);
    CHECK_MSTATUS_AND_RETURN_IT(status);
    numeric.setStorable(true);
    numeric.setConnectable(true);
    status = addAttribute(attrInfluenceWeightsMode);
    CHECK_MSTATUS_AND_RETURN_IT(status);

    attrAutoInserted = numeric.create("autoInserted", "ain", MFnNumericData::kBoolean, 0, &status);
    CHECK_MSTATUS_AND_RETURN_IT(status);
    numeric.setStorable(true);
    numeric.setConnectable(false);
    CHECK_MSTATUS_AND_RETURN_IT(addAttribute(attrAutoInserted));

    // Every input dirties outMesh, so a change to any of them, a new value of inEvalTrigger
    // included, runs computeOutMesh again.
    attributeAffects(attrInMesh, attrOutMesh);
    attributeAffects(attrInEvalTrigger, attrOutMesh);
    attributeAffects(attrInfluenceWeightsMode, attrOutMesh);
    attributeAffects(attrBindPreMatrix, attrOutMesh);
    attributeAffects(attrInfluenceMatrix, attrOutMesh);
    attributeAffects(attrInfluenceColors, attrOutMesh);
    attributeAffects(attrPreSkinClusterMesh, attrOutMesh);
    return status;
}

// Only inMesh passes through, to outMesh; any other plug gets a null plug.
MPlug qvLayerColorDisplayNode::passThroughToOne(const MPlug& plug) const {
    MPlug through;
    guardEntryPoint(NODENAME, [&]() {
        if (plug.attribute() == attrInMesh) {
            through = MPlug(thisMObject(), attrOutMesh);
        }
    });
    return through;
}

void qvLayerColorDisplayNode::detectLayerManager() {
    // A manager whose data node has left the scene may be destroyed at any time.
    if (layerManager != NULL && !dataNode.isValid()) {
        // Dropped before anything dereferences it, then looked up again below.
        layerManager = NULL;
        dataNode = MObjectHandle();
    }
    if (layerManager != NULL) {
        return;
    }
    MStatus status;
    MPlugArray destinations;
    // Looks at the plugs outMesh feeds, keeping only mesh DAG nodes that have a path.
    MPlug(thisMObject(), attrOutMesh).connectedTo(destinations, false, true, &status);
    for (unsigned i = 0; i < destinations.length(); i++) {
        MObject node = destinations[i].node();
        if (!node.hasFn(MFn::kMesh) || !node.hasFn(MFn::kDagNode)) {
            continue;
        }
        MDagPath path;
        if (!MFnDagNode(node).getPath(path)) {
            continue;
        }
        // The last mesh wins, also when it has no manager.
        layerManager = NULL;
        dataNode = MObjectHandle();
        // A mesh without an attach point leaves the manager NULL, which a later mesh in the list
        // may still replace.
        MObject skinCluster = SkinLayerManager::findManagerAttachPoint(path);
        if (skinCluster.isNull()) {
            continue;
        }
        MObject dataObject;
        qvSkinLayerDataNode* data = SkinLayerManager::findRelatedDataNode(skinCluster, &dataObject);
        // Binding stays with the commands: binding here would write the skinCluster during evaluation.
        if (data != NULL && data->getBoundManager() != NULL) {
            layerManager = data->getBoundManager();
            dataNode = MObjectHandle(dataObject);
        }
    }
}

MStatus qvLayerColorDisplayNode::compute(const MPlug& plug, MDataBlock& data) {
    return guardEntryPoint(NODENAME, [&]() { return computeOutMesh(plug, data); });
}

MStatus qvLayerColorDisplayNode::computeOutMesh(const MPlug& plug, MDataBlock& data) {
    // Only outMesh is computed here; any other plug is marked clean untouched.
    if (plug.attribute() != attrOutMesh) {
        data.setClean(plug);
        return MStatus::kSuccess;
    }
    // Clean only once the colours are written: an evaluation that fails (an allocation) is reported by
    // the guard, and the next one tries again.

    // The mesh always passes through, so it is never left without geometry. While the input is the one
    // the output was copied from and the output holds every colour, only the changed colours are written.
    MDataHandle inMesh = data.inputValue(attrInMesh);
    MDataHandle outMesh = data.outputValue(attrOutMesh);
    const MObject input = inMesh.data();
    // Incremental only when the last compute coloured the output and both the input object and the
    // output's object are the ones it saw then. Otherwise the input is copied afresh, wiping the
    // colours, so every vertex must be written.
    bool incremental = outputColoured && !input.isNull() && input == passedInput && outMesh.data() == passedOutput;
    if (!incremental) {
        outMesh.copy(inMesh);
        passedInput = input;
        passedOutput = outMesh.data();
        outputColoured = false;
    }

    calculateInfluenceColors(data, influenceColorMap);
    try {
        detectLayerManager();
    } catch (StatusException&) {
        // A lookup the host refuses counts as no manager: the mesh shows without colours.
        layerManager = NULL;
        dataNode = MObjectHandle();
    }
    if (layerManager == NULL) {
        if (incremental) {
            // The output shows colours of a manager that is gone: pass the mesh on without them.
            outMesh.copy(inMesh);
            passedOutput = outMesh.data();
        }
        outputColoured = false;
        data.setClean(plug);
        return MStatus::kSuccess;
    }

    SkinLayerManager& manager = *layerManager;
    const unsigned count = manager.getMeshVertCount();
    VertexRange& range = manager.displayUpdater.range;
    // An evaluation with no pending display range recolours every vertex, as does a change of the
    // mesh's vertex count.
    if (range.empty() || vertexColors.length() != count) {
        // A colour array of a new length holds no earlier colours to keep.
        range.setToAllVerts(count);
        vertexColors.setLength(count);
        incremental = false;
    }

    const int mode = data.inputValue(attrInfluenceWeightsMode).asInt();
    // Any mode value other than DISPLAY_CURRENT_INFLUENCE means all influences.
    const DisplayWeightsMode displayMode = mode == DISPLAY_CURRENT_INFLUENCE ? DISPLAY_CURRENT_INFLUENCE : DISPLAY_ALL_INFLUENCES;
    if (manager.currentLayer != NULL) {
        calculateColors(range, *manager.currentLayer, vertexColors, displayMode, influenceColorMap);
    } else {
        displayNoWeightsColor(vertexColors);
    }

    MFnMesh meshFn(outMesh.data());
    unsigned first;
    unsigned end;
    rangeWithin(range, count, first, end);
    // Writes only the range: range 10..12 gives three colours with indices 10, 11 and 12. Targets
    // that colour every vertex need the full write even when incremental.
    if (incremental && manager.currentLayer != NULL && !coloursEveryVertex(*manager.currentLayer, displayMode)) {
        MColorArray changed(end - first);
        MIntArray changedIndexes(end - first);
        for (unsigned v = first; v < end; v++) {
            changed[v - first] = vertexColors[v];
            changedIndexes[v - first] = static_cast<int>(v);
        }
        meshFn.setVertexColors(changed, changedIndexes);
    } else {
        expandVertexIndexes(vertexIndexes, vertexColors);
        // Full write with indices 0..n-1, needed after a fresh copy of the input.
        meshFn.setVertexColors(vertexColors, vertexIndexes);
    }
    outputColoured = true;

    // Reset only after the colours are on the mesh, so an evaluation that throws before here keeps
    // the range for the next one.
    manager.displayUpdater.reset();
    data.setClean(plug);
    return MStatus::kSuccess;
}
