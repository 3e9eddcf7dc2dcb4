#include "layers/SkinLayer.h"

#include "layers/ParallelVertexRange.h"
#include "layers/SkinClusterWeightsRecord.h"
#include "layers/SkinLayerManager.h"
#include "layers/VertexRange.h"
#include "layers/WeightsChange.h"
#include "layers/errors.h"
#include "layers/flattener.h"
#include "layers/skinClusterWriter.h"

#include <maya/MDagPathArray.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <maya/MPlug.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

#include <algorithm>
#include <atomic>
#include <set>

namespace {

MString numberText(unsigned value) {
    MString text;
    text.set(static_cast<double>(value));
    return text;
}

}  // namespace

const int SkinLayer::PAINT_TARGET_UNDEFINED;
const int SkinLayer::PAINT_TARGET_MASK;
const int SkinLayer::PAINT_TARGET_DQ;
const int SkinLayer::LAYER_POSITION_LAST;
const int SkinLayer::LAYER_POSITION_UNDEFINED;

SkinLayer::SkinLayer(int id, SkinLayerManager& manager)
    : opacity(1.0),
      enabled(true),
      manager(manager),
      name("<untitled>"),
      id(id),
      parent(NULL),
      currPaintTarget(PAINT_TARGET_UNDEFINED),
      dirty(false) {}

SkinLayer::~SkinLayer() {}

void SkinLayer::setOpacity(double newOpacity) {
    opacity = newOpacity;
    wholeLayerChanged(VertexRange::CHANGE_ALL);
}

void SkinLayer::setEnabled(bool enable) {
    enabled = enable;
    wholeLayerChanged(VertexRange::CHANGE_ALL);
}

void SkinLayer::setCurrPaintTarget(int target) {
    currPaintTarget = target;
    manager.displayUpdater.updateWholeMesh();
}

double SkinLayer::getVertexOpacity(unsigned v) const {
    double result = opacity;
    if (maskWeights.isInitialized()) {
        result *= maskWeights.getWeight(v);
    }
    // Written so that NaN fails both tests and becomes 0.
    if (!(result > 0.0)) {
        return 0.0;
    }
    return result < 1.0 ? result : 1.0;
}

bool SkinLayer::hasParent(const SkinLayer* layer) const {
    for (const SkinLayer* up = parent; up != NULL; up = up->parent) {
        if (up == layer) {
            return true;
        }
    }
    return false;
}

int SkinLayer::getChildIndex(const SkinLayer* child) const {
    std::vector<SkinLayer*>::const_iterator found = std::find(children.begin(), children.end(), child);
    if (found == children.end()) {
        return LAYER_POSITION_UNDEFINED;
    }
    return static_cast<int>(found - children.begin());
}

int SkinLayer::getIndex() const { return parent == NULL ? LAYER_POSITION_UNDEFINED : parent->getChildIndex(this); }

void SkinLayer::setParent(SkinLayer* newParent, int position) {
    if (newParent != NULL && (newParent == this || newParent->hasParent(this))) {
        throwStatusException("Can't create circular dependency", MStatus(MStatus::kInvalidParameter));
    }

    // The one step that can fail comes first: with room for this layer among the new siblings, the
    // tree is never left with the layer unlinked from one parent and missing from the other.
    if (newParent != NULL) {
        newParent->children.reserve(newParent->children.size() + 1);
    }

    Flattener::FlattenerSuspendScope suspend(manager.flattener);

    if (parent != NULL) {
        SkinLayer* oldParent = parent;
        oldParent->children.erase(std::find(oldParent->children.begin(), oldParent->children.end(), this));
        // A group that loses its last child would otherwise keep that child's last mix and from then on
        // add it as weights of its own. The root of an empty stack holds no mix either: nothing is
        // written from it (the skinCluster keeps what it shows), and an undo that empties the stack
        // again finds it as it was. Columns and mapping stay, so that a re-attached layer is mixed into
        // the same columns as before.
        if (oldParent->children.empty()) {
            InfluenceWeightsMap& weights = oldParent->influenceWeights;
            if (weights.isInitialized()) {
                double* cells = weights.getVertWeights();
                std::fill(cells,
                          cells + InfluenceWeightsMap::cellCount(weights.getNumVerts(), weights.getNumInfluences()),
                          0.0);
            }
            if (oldParent == manager.rootLayer) {
                oldParent->dqWeights.release();
            }
        }
        oldParent->wholeLayerChanged(VertexRange::CHANGE_ALL);
    }

    parent = newParent;

    if (newParent != NULL) {
        std::vector<SkinLayer*>& siblings = newParent->children;
        if (position < 0 || static_cast<size_t>(position) >= siblings.size()) {
            siblings.push_back(this);
        } else {
            siblings.insert(siblings.begin() + position, this);
        }
        influenceWeights.setParentMap(&newParent->influenceWeights);
        newParent->wholeLayerChanged(VertexRange::CHANGE_ALL);
    } else if (manager.currentLayer != NULL &&
               (manager.currentLayer == this || manager.currentLayer->hasParent(this))) {
        // Also when the current layer lies below this one: it left the tree with it.
        manager.setCurrentLayer(NULL);
    }
}

void SkinLayer::wholeLayerChanged(unsigned changeKind) { manager.flattener.wholeLayerChanged(*this, changeKind); }

void SkinLayer::vertexChanged(unsigned vertex, unsigned changeKind) {
    manager.flattener.vertexChanged(*this, vertex, changeKind);
}

void SkinLayer::mergeDown(WeightsChange& change) {
    if (parent == NULL) {
        return;
    }
    const int index = getIndex();
    if (index <= 0 || influenceWeights.getNumVerts() == 0) {
        return;
    }
    SkinLayer& lower = *parent->children[static_cast<size_t>(index - 1)];
    InfluenceWeightsMap& lowerMap = lower.influenceWeights;
    change.initializeMapRange(0, lowerMap.getNumVerts() - 1, lowerMap);

    // Columns first, so that the lower buffer is widened once and not per row.
    lowerMap.addInfluenceMappings(influenceWeights.physicalToLogical);

    const unsigned rows = std::min(influenceWeights.getNumVerts(), lowerMap.getNumVerts());
    const std::vector<unsigned>& logicals = influenceWeights.physicalToLogical;
    std::vector<unsigned> lowerColumns(logicals.size());
    for (size_t i = 0; i < logicals.size(); i++) {
        lowerColumns[i] = lowerMap.getPhysicalIndex(logicals[i]);
    }
    const unsigned lowerWidth = lowerMap.getNumInfluences();
    for (unsigned v = 0; v < rows; v++) {
        const double b = influenceWeights.forceWeightCap(v);
        const double o = getVertexOpacity(v);
        const double s = lowerMap.vertexWeightSum(v);
        const double k = s < SMALL_NUMBER_LAMBDA ? 0.0 : (1.0 - b * o) / s;
        double* lowerRow = lowerMap.getVertWeights(v);
        if (k <= 1.0) {
            for (unsigned c = 0; c < lowerWidth; c++) {
                lowerRow[c] *= k;
            }
        }
        const double* upperRow = influenceWeights.getVertWeights(v);
        for (size_t i = 0; i < lowerColumns.size(); i++) {
            lowerRow[lowerColumns[i]] += upperRow[i] * o;
        }
    }
}

void SkinLayer::transparencyToMask(WeightsChange* maskChange) {
    initializeWeightsChanges(NULL, maskChange);
    const unsigned count = manager.getMeshVertCount();
    maskWeights.resize(count, 0.0);
    const unsigned rows = std::min(count, influenceWeights.getNumVerts());
    for (unsigned v = 0; v < rows; v++) {
        maskWeights.setWeight(v, influenceWeights.vertexWeightSum(v));
    }
}

void SkinLayer::floodToTransparency(WeightsChange* weightsChange) {
    initializeWeightsChanges(weightsChange, NULL);
    influenceWeights.floodToTransparency(manager.neighbourInfo);
}

void SkinLayer::maskToTransparency(WeightsChange* weightsChange, WeightsChange* maskChange) {
    if (!maskWeights.isInitialized()) {
        return;
    }
    initializeWeightsChanges(weightsChange, maskChange);
    const unsigned rows =
        std::min(std::min(manager.getMeshVertCount(), influenceWeights.getNumVerts()), maskWeights.getSize());
    const unsigned columns = influenceWeights.getNumInfluences();
    for (unsigned v = 0; v < rows; v++) {
        double* row = influenceWeights.getVertWeights(v);
        const double mask = maskWeights.getWeight(v);
        for (unsigned c = 0; c < columns; c++) {
            row[c] *= mask;
        }
    }
    maskWeights.release();
}

void SkinLayer::initializeWeightsChanges(WeightsChange* weightsChange, WeightsChange* maskChange) {
    const unsigned count = manager.getMeshVertCount();
    if (count == 0) {
        // Nothing to record on a manager without vertices (the records stay empty).
        return;
    }
    if (weightsChange != NULL) {
        weightsChange->initializeMapRange(0, count - 1, influenceWeights);
    }
    if (maskChange != NULL) {
        maskChange->initializeListRange(0, count - 1, maskWeights);
    }
}

void SkinLayer::restoreWeights(const WeightsChange& change, const WeightsChange* second) {
    const bool hadMask = maskWeights.isInitialized();
    change.restore();
    if (second != NULL) {
        second->restore();
    }
    // Flattened once, when the scope ends; a flattening that fails there stays pending with its
    // warning, and the restored values stay restored.
    Flattener::FlattenerSuspendScope suspend(manager.flattener);
    if (hadMask != maskWeights.isInitialized() || change.getRandomAccess() == NULL) {
        wholeLayerChanged(VertexRange::CHANGE_ALL);
        return;
    }
    const unsigned* vertices = change.getRandomAccess();
    for (unsigned i = 0; i < change.getRandomAccessLength(); i++) {
        vertexChanged(vertices[i], VertexRange::CHANGE_ALL);
    }
}

namespace {

// Rows of the skinCluster's weights as read, narrowed to single precision, written by the pool's
// sections (each its own rows).
// Values that are not finite (left by another tool, or a double past a float's range) are taken as 0,
// as stored layer data takes them: nothing the plug-in saves may be damaged by its own reading.
struct NarrowedCopy {
    const double* from;
    double* to;
    unsigned width;
    std::atomic<unsigned long long>* nonFinite;
    bool exact;

    static void rows(const VertexRange& range, NarrowedCopy& copy) {
        const size_t begin = InfluenceWeightsMap::cellOffset(range.first, 0, copy.width);
        const size_t end = InfluenceWeightsMap::cellOffset(range.last + 1, 0, copy.width);
        unsigned long long replaced = 0;
        for (size_t i = begin; i < end; i++) {
            const double value = copy.exact ? copy.from[i] : static_cast<double>(static_cast<float>(copy.from[i]));
            const bool finite = value - value == 0.0;
            copy.to[i] = finite ? value : 0.0;
            replaced += finite ? 0 : 1;
        }
        if (replaced != 0) {
            copy.nonFinite->fetch_add(replaced);
        }
    }
};

// A host value (narrowed to single precision unless exact), 0 (and counted) when it is not finite.
double finiteHostValue(double value, bool exact, unsigned long long& nonFinite) {
    const double wide = exact ? value : static_cast<double>(static_cast<float>(value));
    if (wide - wide == 0.0) {
        return wide;
    }
    nonFinite++;
    return 0.0;
}

void warnNonFinite(unsigned long long count) {
    if (count == 0) {
        return;
    }
    MString text;
    text.set(static_cast<double>(count));
    MString warning;
    warning.format("Quillmarrow: ^1s weight values of the skinCluster were not finite and were taken as 0", text);
    MGlobal::displayWarning(warning);
}

// The import element by element through the skinCluster's plugs.
void importElementByElement(SkinLayer& layer, bool exact) {
    SkinLayerManager& manager = layer.getManager();
    InfluenceWeightsMap& influenceWeights = layer.influenceWeights;
    SkinLayerWeightList& dqWeights = layer.dqWeights;
    MObject& skinCluster = manager.skinCluster;
    Flattener::discoverSkinClusterAttributes(skinCluster);
    MFnSkinCluster skinFn(skinCluster);
    MPlug weightList = skinFn.findPlug(Flattener::attrWeightList);

    MDagPathArray influences;
    skinFn.influenceObjects(influences);
    influenceWeights.resize(influenceWeights.getNumVerts(), influences.length(), false);
    for (unsigned i = 0; i < influences.length(); i++) {
        influenceWeights.addInfluenceMapping(skinFn.indexForInfluenceObject(influences[i]));
    }

    const unsigned rows = influenceWeights.getNumVerts();
    std::set<unsigned> unknownInfluences;
    unsigned long long nonFinite = 0;
    const unsigned elements = weightList.numElements();
    for (unsigned e = 0; e < elements; e++) {
        MPlug element = weightList.elementByPhysicalIndex(e);
        const unsigned vertex = element.logicalIndex();
        if (vertex >= rows) {
            MString warning;
            warning.format("Quillmarrow: weight values were found for vertex ^1s but mesh only has ^2s vertices",
                           numberText(vertex), numberText(rows));
            MGlobal::displayWarning(warning);
            continue;
        }
        MPlug weights = element.child(Flattener::attrWeights);
        const unsigned count = weights.numElements();
        for (unsigned w = 0; w < count; w++) {
            MPlug weight = weights.elementByPhysicalIndex(w);
            const unsigned logical = weight.logicalIndex();
            double* cell = influenceWeights.getLogicalInfluence(logical, vertex);
            if (cell != NULL) {
                *cell = finiteHostValue(exact ? weight.asDouble() : weight.asFloat(), exact, nonFinite);
            } else {
                unknownInfluences.insert(logical);
            }
        }
    }
    for (std::set<unsigned>::const_iterator i = unknownInfluences.begin(); i != unknownInfluences.end(); ++i) {
        MString warning;
        warning.format("Quillmarrow: weight values were found for invalid influence index ^1s", numberText(*i));
        MGlobal::displayWarning(warning);
    }

    MPlug blendWeights = skinFn.findPlug(Flattener::attrDqWeights);
    const unsigned blendElements = blendWeights.numElements();
    // An exact copy has blend weights even where the skinCluster has none (0), so that it covers the
    // blend weights of layers below it too.
    if (blendElements > 0 || exact) {
        const unsigned count = manager.getMeshVertCount();
        dqWeights.resize(count, 0.0);
        for (unsigned e = 0; e < blendElements; e++) {
            MPlug element = blendWeights.elementByPhysicalIndex(e);
            const unsigned vertex = element.logicalIndex();
            if (vertex < count && vertex < dqWeights.getSize()) {
                dqWeights.setWeight(vertex,
                                    finiteHostValue(exact ? element.asDouble() : element.asFloat(), exact, nonFinite));
            }
        }
    }
    warnNonFinite(nonFinite);

    layer.wholeLayerChanged(VertexRange::CHANGE_ALL);
}

}  // namespace


void SkinLayer::initializeFromSkinCluster(bool exact) {
    // All weights in one host call and the blend weights in another; the elements are looked at only for
    // what the import reports. A skinCluster that cannot be read so is read element by element.
    SkinClusterWeightsRead read;
    bool readable = manager.hasSkinCluster() && influenceWeights.getNumVerts() == manager.getMeshVertCount();
    if (readable) {
        try {
            read.read(manager, true);
        } catch (const StatusException&) {
            readable = false;
        }
    }
    if (!readable) {
        importElementByElement(*this, exact);
        return;
    }
    initializeFromSkinCluster(read, exact);
}

void SkinLayer::initializeFromSkinCluster(const SkinClusterWeightsRead& read, bool exact) {
    const unsigned rows = influenceWeights.getNumVerts();
    if (rows != read.vertexCount || !read.elementsRead || !influenceWeights.physicalToLogical.empty() ||
        (read.cells == NULL && InfluenceWeightsMap::cellCount(rows, read.width) != 0)) {
        importElementByElement(*this, exact);
        return;
    }
    // Influence k of the skinCluster gets column k; every cell is written, in single precision as the
    // plugs give it (0 where the skinCluster holds no element).
    const unsigned width = read.width;
    influenceWeights.resizeForOverwrite(rows, width);
    influenceWeights.addInfluenceMappings(read.logicals);
    std::atomic<unsigned long long> nonFiniteCells(0);
    if (InfluenceWeightsMap::cellCount(rows, width) != 0) {
        NarrowedCopy copy = {read.cells, influenceWeights.getVertWeights(), width, &nonFiniteCells, exact};
        VertexRange all;
        all.setToAllVerts(rows);
        ParallelVertexRange::run(NarrowedCopy::rows, all, copy);
    }
    unsigned long long nonFinite = nonFiniteCells.load();

    for (size_t i = 0; i < read.outsideVertices.size(); i++) {
        MString warning;
        warning.format("Quillmarrow: weight values were found for vertex ^1s but mesh only has ^2s vertices",
                       numberText(read.outsideVertices[i]), numberText(rows));
        MGlobal::displayWarning(warning);
    }
    for (std::set<unsigned>::const_iterator i = read.unknownInfluences.begin(); i != read.unknownInfluences.end();
         ++i) {
        MString warning;
        warning.format("Quillmarrow: weight values were found for invalid influence index ^1s", numberText(*i));
        MGlobal::displayWarning(warning);
    }

    if (read.hasBlendElements || exact) {
        const unsigned count = manager.getMeshVertCount();
        dqWeights.resize(count, 0.0);
        for (size_t e = 0; e < read.blendElements.size(); e++) {
            const unsigned vertex = read.blendElements[e];
            if (vertex < count && vertex < dqWeights.getSize() && vertex < read.blend.length()) {
                dqWeights.setWeight(vertex, finiteHostValue(read.blend[vertex], exact, nonFinite));
            }
        }
    }
    warnNonFinite(nonFinite);

    wholeLayerChanged(VertexRange::CHANGE_ALL);
}

void SkinLayer::listInfluences(MDagPathArray& paths, MIntArray& logicalIndices, bool onlyUsed) {
    if (manager.hasSkinCluster()) {
        MStatus status;
        MFnSkinCluster skinFn(manager.skinCluster, &status);
        if (!status) {
            return;
        }
        MDagPathArray influences;
        skinFn.influenceObjects(influences);
        for (unsigned i = 0; i < influences.length(); i++) {
            const unsigned logical = skinFn.indexForInfluenceObject(influences[i]);
            if (!onlyUsed || influenceWeights.isLogicalInfluenceUsed(logical)) {
                paths.append(influences[i]);
                logicalIndices.append(static_cast<int>(logical));
            }
        }
        return;
    }
    for (size_t c = 0; c < influenceWeights.physicalToLogical.size(); c++) {
        const unsigned logical = influenceWeights.physicalToLogical[c];
        if (!onlyUsed || influenceWeights.isLogicalInfluenceUsed(logical)) {
            logicalIndices.append(static_cast<int>(logical));
        }
    }
}
