#include "layers/flattener.h"

#include "layers/InfluenceWeightsMap.h"
#include "layers/ParallelVertexRange.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/SkinLayerWeightList.h"
#include "layers/defs.h"
#include "layers/normalization.h"

#include <maya/MFnAttribute.h>
#include <maya/MFnCompoundAttribute.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MGlobal.h>
#include <maya/MPlug.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

#include <algorithm>
#include <cstring>

namespace Flattener {

MObject attrDqWeights;

namespace {

// Vertices are mixed in blocks: each group row of a block stays in cache while all of the group's
// children are added into it, instead of streaming the group once per child. Rows of different
// vertices never meet, so the order of the work does not change any result.
const unsigned BLOCK = 64;

// The vertices of one block, ascending: given, or first..first+count-1.
struct Block {
    const unsigned* ids;
    unsigned count;
    // ids are consecutive (a block of a whole range).
    bool consecutive;
};

void resetBlock(InfluenceWeightsMap& weights, const Block& block) {
    if (!weights.isInitialized()) {
        return;
    }
    const unsigned width = weights.getNumInfluences();
    const unsigned rows = weights.getNumVerts();
    if (block.consecutive && block.ids[block.count - 1] < rows) {
        std::memset(weights.getVertWeights(block.ids[0]), 0,
                    InfluenceWeightsMap::cellCount(block.count, width) * sizeof(double));
        return;
    }
    for (unsigned i = 0; i < block.count; i++) {
        if (block.ids[i] < rows) {
            std::memset(weights.getVertWeights(block.ids[i]), 0, width * sizeof(double));
        }
    }
}

void mixBlock(SkinLayer& layer, const Block& block) {
    if (!layer.dirty || layer.children.empty()) {
        return;
    }
    InfluenceWeightsMap& weights = layer.influenceWeights;
    resetBlock(weights, block);
    const unsigned rows = weights.getNumVerts();
    for (size_t c = 0; c < layer.children.size(); c++) {
        SkinLayer& child = *layer.children[c];
        mixBlock(child, block);
        InfluenceWeightsMap& childWeights = child.influenceWeights;
        const unsigned childRows = childWeights.getNumVerts();
        if (childRows == 0 || !child.isEnabled()) {
            continue;
        }
        for (unsigned i = 0; i < block.count; i++) {
            const unsigned v = block.ids[i];
            if (v < childRows && v < rows) {
                addLayerWeightsToParent(child, childWeights, weights, v);
            }
        }
    }
}

void filterBlock(SkinLayerManager& manager, InfluenceWeightsMap& weights, const Block& block) {
    const unsigned limit = manager.getInfluenceLimitPerVert();
    const double threshold = manager.getPruneWeightsFilterThreshold();
    const unsigned rows = weights.getNumVerts();
    if (limit != 0) {
        for (unsigned i = 0; i < block.count; i++) {
            if (block.ids[i] < rows) {
                weights.limitNumberOfInfluences(static_cast<int>(block.ids[i]), limit);
            }
        }
    }
    if (threshold > 0.0) {
        for (unsigned i = 0; i < block.count; i++) {
            if (block.ids[i] < rows) {
                weights.pruneWeights(static_cast<int>(block.ids[i]), threshold);
            }
        }
    }
}

void blendBlock(SkinLayer& root, const std::vector<BlendWeightSource>& sources, const Block& block) {
    SkinLayerWeightList& result = root.dqWeights;
    for (unsigned i = 0; i < block.count; i++) {
        const unsigned v = block.ids[i];
        if (v >= result.getSize()) {
            continue;
        }
        double sum = result.getWeight(v);
        for (size_t s = 0; s < sources.size(); s++) {
            const BlendWeightSource& source = sources[s];
            if (v >= source.leaf->dqWeights.getSize()) {
                continue;
            }
            double opacity = source.leaf->getVertexOpacity(v);
            for (size_t a = 0; a < source.ancestors.size(); a++) {
                opacity *= source.ancestors[a]->getVertexOpacity(v);
            }
            sum += opacity * source.leaf->dqWeights.getWeight(v);
        }
        result.setWeight(v, sum);
    }
}

// All of a flattening's work for some vertices: mixing, filters, blend weights.
void applyToBlock(ApplyChangesTask& task, unsigned changeType, const Block& block) {
    SkinLayerManager& manager = *task.manager;
    SkinLayer& root = *manager.rootLayer;
    if ((changeType & 1u) != 0) {
        mixBlock(root, block);
        // A root without rows (no layer ever attached) has nothing to filter.
        if (root.influenceWeights.getNumVerts() != 0) {
            filterBlock(manager, root.influenceWeights, block);
        }
    }
    if ((changeType & 2u) != 0) {
        blendBlock(root, task.blendSources, block);
    }
}

// The vertices first..last (positions in task.vertices when it is set), in blocks.
void applyToSection(ApplyChangesTask& task, const VertexRange& section) {
    if (section.empty()) {
        return;
    }
    unsigned ids[BLOCK];
    for (unsigned start = 0; start < section.length; start += BLOCK) {
        Block block;
        block.count = std::min(BLOCK, section.length - start);
        if (task.vertices != NULL) {
            block.ids = task.vertices + section.first + start;
            block.consecutive = false;
        } else {
            for (unsigned i = 0; i < block.count; i++) {
                ids[i] = section.first + start + i;
            }
            block.ids = ids;
            block.consecutive = true;
        }
        applyToBlock(task, section.changeType, block);
    }
}

void collectSources(const SkinLayer& layer, std::vector<const SkinLayer*>& ancestors,
                    std::vector<BlendWeightSource>& sources) {
    for (size_t c = 0; c < layer.children.size(); c++) {
        const SkinLayer& child = *layer.children[c];
        if (!child.isEnabled()) {
            continue;
        }
        if (child.children.empty()) {
            if (child.dqWeights.isInitialized()) {
                BlendWeightSource source;
                source.leaf = &child;
                source.ancestors = ancestors;
                sources.push_back(source);
            }
            continue;
        }
        ancestors.push_back(&child);
        collectSources(child, ancestors, sources);
        ancestors.pop_back();
    }
}

MObject attrWeightList;
MObject attrWeights;

// The child attribute of parent with that long name, or the null object.
MObject findChildAttribute(const MObject& parent, const MString& name) {
    MStatus status;
    MFnCompoundAttribute compound(parent, &status);
    if (!status) {
        return MObject::kNullObj;
    }
    for (unsigned i = 0; i < compound.numChildren(); i++) {
        MObject child = compound.child(i);
        if (MFnAttribute(child).name() == name) {
            return child;
        }
    }
    return MObject::kNullObj;
}

// The attributes describe the skinCluster node type, so one lookup serves every skinCluster.
void discoverSkinClusterAttributes(MObject& skinCluster) {
    if (!attrWeights.isNull()) {
        return;
    }
    MFnDependencyNode node(skinCluster);
    attrWeightList = node.findPlug("weightList").attribute();
    attrWeights = findChildAttribute(attrWeightList, "weights");
}

void showWriteFailure() { MGlobal::displayWarning("Quillmarrow: could not write weights to the skinCluster"); }

}  // namespace

// Flattener ------------------------------------------------------------------------------------------------

Flattener::Flattener(SkinLayerManager& manager) : suspendCount(0), manager(manager), allChanged(false) {}

Flattener::~Flattener() {}

void Flattener::forgetChanges() {
    for (size_t i = 0; i < changedVertices.size(); i++) {
        marks[changedVertices[i]] = 0;
    }
    changedVertices.clear();
    allChanged = false;
    pendingRange.reset();
}

void Flattener::wholeLayerChanged(SkinLayer& layer, unsigned changeType) {
    pendingRange.setToAllVerts(manager.getMeshVertCount());
    pendingRange.changeType |= changeType;
    if (!allChanged) {
        for (size_t i = 0; i < changedVertices.size(); i++) {
            marks[changedVertices[i]] = 0;
        }
        changedVertices.clear();
        allChanged = true;
    }
    setLayerDirty(layer);
    applyChangesIfNotSuspended();
}

void Flattener::vertexChanged(SkinLayer& layer, unsigned vertex, unsigned changeType) {
    pendingRange.addVertex(vertex);
    pendingRange.changeType |= changeType;
    // A vertex outside the mesh has no rows to mix and is not remembered.
    const unsigned count = manager.getMeshVertCount();
    if (!allChanged && vertex < count) {
        if (marks.size() < count) {
            marks.resize(count, 0);
        }
        if (marks[vertex] == 0) {
            marks[vertex] = 1;
            changedVertices.push_back(vertex);
        }
    }
    setLayerDirty(layer);
    applyChangesIfNotSuspended();
}

// The pending changes are not emptied here: outside a suspension they are empty anyway, except after
// a failed flattening, whose changes must survive until they are flattened.
void Flattener::suspend() { suspendCount++; }

void Flattener::resume() {
    // An unpaired resume must not make the count negative, which would stop flattening for good.
    if (suspendCount > 0) {
        suspendCount--;
    }
    applyChangesIfNotSuspended();
}

void Flattener::applyChangesIfNotSuspended() {
    if (isSuspended()) {
        return;
    }
    applyChanges();
    forgetChanges();
}

void Flattener::applyChanges() {
    if (pendingRange.empty()) {
        return;
    }
    SkinLayer& root = *manager.rootLayer;
    const unsigned count = manager.getMeshVertCount();
    const unsigned changeType = pendingRange.changeType;

    // The work: the hull clipped to the mesh, or the vertices reported inside it when they are fewer.
    VertexRange work;
    work.changeType = changeType;
    const std::vector<unsigned>* listed = NULL;
    if (count != 0 && pendingRange.first < count) {
        work.first = pendingRange.first;
        work.last = std::min(pendingRange.last, count - 1);
        work.recalcLength();
        if (!allChanged && changedVertices.size() < work.length) {
            if (changedVertices.size() * 16 >= work.length) {
                // Dense enough: one pass over the marks of the hull gives them in order.
                changedVertices.clear();
                for (unsigned v = work.first; v <= work.last; v++) {
                    if (marks[v] != 0) {
                        changedVertices.push_back(v);
                    }
                }
            } else {
                std::sort(changedVertices.begin(), changedVertices.end());
            }
            listed = &changedVertices;
        }
    }

    if (!work.empty()) {
        if (pendingRange.isChangeType(2)) {
            root.dqWeights.resize(count, 0.0);
            if (listed != NULL) {
                for (size_t i = 0; i < listed->size(); i++) {
                    root.dqWeights.setWeight((*listed)[i], 0.0);
                }
            } else {
                resetWeights(root.dqWeights, work);
            }
        }

        initializeMemoryBeforeDirtyHierarchyMixing(manager, root);

        ApplyChangesTask task;
        task.manager = &manager;
        if (pendingRange.isChangeType(2)) {
            collectBlendWeightSources(root, task.blendSources);
        }
        VertexRange sections = work;
        if (listed != NULL) {
            task.vertices = &(*listed)[0];
            sections.first = 0;
            sections.last = static_cast<unsigned>(listed->size()) - 1;
            sections.recalcLength();
        }
        if (sections.length == 1) {
            applyToSection(task, sections);
        } else {
            ParallelVertexRange::run(applyChangesInRange_parallel, sections, task);
        }
    }

    cleanDirtyFlag(manager, root);

    if (!work.empty()) {
        bool written = true;
        if (pendingRange.isChangeType(1) && root.influenceWeights.getNumVerts() != 0) {
            written = writeWeightsToSkinCluster(manager, work, root.influenceWeights, listed) && written;
        }
        if (pendingRange.isChangeType(2)) {
            written = writeDqWeightsToSkinCluster(manager, static_cast<int>(work.first), static_cast<int>(work.last),
                                                  root.dqWeights, listed) &&
                      written;
        }
        if (!written) {
            showWriteFailure();
        }
    }

    manager.displayUpdater.updateRange(pendingRange);
}

// FlattenerSuspendScope ------------------------------------------------------------------------------------

FlattenerSuspendScope::FlattenerSuspendScope(Flattener& flattener) : flattener(flattener) { flattener.suspend(); }

FlattenerSuspendScope::~FlattenerSuspendScope() {
    // An error here would end the process (destructors must not throw); the pending changes stay and
    // the next report flattens them.
    try {
        flattener.resume();
    } catch (...) {
    }
}

// Functions of the mixing ----------------------------------------------------------------------------------

void setLayerDirty(SkinLayer& layer) {
    for (SkinLayer* up = &layer; up != NULL && !up->dirty; up = up->getParent()) {
        up->dirty = true;
    }
}

void initializeMemoryBeforeDirtyHierarchyMixing(SkinLayerManager& manager, SkinLayer& layer) {
    if (layer.children.empty()) {
        return;
    }
    InfluenceWeightsMap& weights = layer.influenceWeights;
    if (weights.getNumVerts() == 0) {
        weights.resize(manager.getMeshVertCount(), 0, true);
    }
    for (size_t c = 0; c < layer.children.size(); c++) {
        SkinLayer& child = *layer.children[c];
        initializeMemoryBeforeDirtyHierarchyMixing(manager, child);
        child.influenceWeights.ensureParentHasAllInfluences();
    }
    for (size_t c = 0; c < layer.children.size(); c++) {
        SkinLayer& child = *layer.children[c];
        if (child.influenceWeights.getNumVerts() != 0 && child.isEnabled()) {
            child.influenceWeights.initializeParentMapping();
        }
    }
}

void mixDirtyHierarchy(SkinLayerManager& manager, SkinLayer& layer, const VertexRange& range) {
    (void)manager;
    if (range.empty() || !range.isChangeType(1)) {
        return;
    }
    unsigned ids[BLOCK];
    for (unsigned start = 0; start < range.length; start += BLOCK) {
        Block block;
        block.count = std::min(BLOCK, range.length - start);
        for (unsigned i = 0; i < block.count; i++) {
            ids[i] = range.first + start + i;
        }
        block.ids = ids;
        block.consecutive = true;
        mixBlock(layer, block);
    }
}

void addLayerWeightsToParent(SkinLayer& child, InfluenceWeightsMap& childWeights, InfluenceWeightsMap& parentWeights,
                             unsigned vertex) {
    double* row = childWeights.getVertWeights(vertex);
    const unsigned width = childWeights.getNumInfluences();

    // Clamped into 0..1 (NaN to 0) and summed in column order; the row is written only where that
    // changed a cell, so that well-formed layers are only read.
    double b = 0.0;
    bool clamped = false;
    for (unsigned c = 0; c < width; c++) {
        const double x = row[c];
        double y = x > 0.0 ? x : 0.0;
        y = y < 1.0 ? y : 1.0;
        b += y;
        clamped |= !(y == x);
    }
    if (clamped) {
        for (unsigned c = 0; c < width; c++) {
            const double x = row[c];
            double y = x > 0.0 ? x : 0.0;
            row[c] = y < 1.0 ? y : 1.0;
        }
    }
    if (!childWeights.isNormalized(vertex, b)) {
        Normalization::capWeightsToMaxValue(childWeights, static_cast<int>(vertex), 1.0);
        b = 1.0;
    }

    const double o = child.getVertexOpacity(vertex);
    double* parentRow = parentWeights.getVertWeights(vertex);
    const unsigned parentWidth = parentWeights.getNumInfluences();
    double s = 0.0;
    for (unsigned c = 0; c < parentWidth; c++) {
        s += parentRow[c];
    }
    const double k = s < SMALL_NUMBER_LAMBDA ? 0.0 : (1.0 - b * o) / s;
    // Lower layers are scaled down to leave room, never up.
    if (k < 1.0) {
        for (unsigned c = 0; c < parentWidth; c++) {
            parentRow[c] *= k;
        }
    }
    const size_t mapped = childWeights.physicalToLogical.size();
    for (size_t j = 0; j < mapped; j++) {
        const double value = row[j];
        if (value != 0.0) {
            *childWeights.getParentInfluence(static_cast<unsigned>(j), vertex) += value * o;
        }
    }
}

void resetWeights(InfluenceWeightsMap& weights, const VertexRange& range) {
    if (!weights.isInitialized() || range.empty()) {
        return;
    }
    const unsigned last = std::min(range.last, weights.getNumVerts() - 1);
    if (range.first > last) {
        return;
    }
    std::memset(weights.getVertWeights(range.first), 0,
                InfluenceWeightsMap::cellCount(last - range.first + 1, weights.getNumInfluences()) * sizeof(double));
}

void resetWeights(SkinLayerWeightList& weights, const VertexRange& range) {
    if (!weights.isInitialized() || range.empty()) {
        return;
    }
    for (unsigned v = range.first; v <= range.last && v < weights.getSize(); v++) {
        weights.setWeight(v, 0.0);
    }
}

void applyPreSkinClusterFilters(SkinLayerManager& manager, SkinLayer& layer, const VertexRange& range) {
    unsigned ids[BLOCK];
    for (unsigned start = 0; start < range.length; start += BLOCK) {
        Block block;
        block.count = std::min(BLOCK, range.length - start);
        for (unsigned i = 0; i < block.count; i++) {
            ids[i] = range.first + start + i;
        }
        block.ids = ids;
        block.consecutive = true;
        filterBlock(manager, layer.influenceWeights, block);
    }
}

void cleanDirtyFlag(SkinLayerManager& manager, SkinLayer& layer) {
    if (!layer.dirty) {
        return;
    }
    layer.dirty = false;
    for (size_t c = 0; c < layer.children.size(); c++) {
        cleanDirtyFlag(manager, *layer.children[c]);
    }
}

void collectBlendWeightSources(const SkinLayer& root, std::vector<BlendWeightSource>& sources) {
    std::vector<const SkinLayer*> ancestors;
    collectSources(root, ancestors, sources);
}

void applyChangesInRange(SkinLayerManager& manager, const VertexRange& range) {
    ApplyChangesTask task;
    task.manager = &manager;
    if (range.isChangeType(2)) {
        collectBlendWeightSources(*manager.rootLayer, task.blendSources);
    }
    applyToSection(task, range);
}

void applyChangesInRange_parallel(const VertexRange& section, ApplyChangesTask& task) { applyToSection(task, section); }

// Writing -------------------------------------------------------------------------------------------------

bool writeWeightsToSkinCluster(SkinLayerManager& manager, const VertexRange& range, const InfluenceWeightsMap& weights,
                               const std::vector<unsigned>* vertices) {
    if (!manager.hasSkinCluster() || range.empty()) {
        return true;
    }
    const size_t count = vertices != NULL ? vertices->size() : range.length;
    if (count == 1) {
        const unsigned vertex = vertices != NULL ? (*vertices)[0] : range.first;
        return writeWeightsViaPlugs(manager.skinCluster, static_cast<int>(vertex), weights);
    }
    return writeWeightsViaSkinFn(manager, range, weights, vertices);
}

bool writeWeightsViaPlugs(MObject& skinCluster, int vertex, const InfluenceWeightsMap& weights) {
    if (vertex < 0 || static_cast<unsigned>(vertex) >= weights.getNumVerts()) {
        return true;
    }
    discoverSkinClusterAttributes(skinCluster);
    // Always the element of the vertex itself: on a sparse weightList, physical index `vertex` belongs to
    // another vertex.
    MStatus status;
    MPlug vertexWeights =
        MPlug(skinCluster, attrWeightList).elementByLogicalIndex(static_cast<unsigned>(vertex), &status).child(attrWeights, &status);
    if (!status) {
        return false;
    }
    bool written = true;
    const unsigned existing = vertexWeights.numElements();
    for (unsigned i = 0; i < existing; i++) {
        written = vertexWeights.elementByPhysicalIndex(i).setValue(0.0) && written;
    }
    // Only influences of the skinCluster (connected "matrix" elements), as the range path writes them: a
    // weight stored under a free index would act again once a new influence takes that index.
    MPlug matrix = MFnDependencyNode(skinCluster).findPlug("matrix");
    const double* row = weights.getVertWeights(static_cast<unsigned>(vertex));
    for (size_t c = 0; c < weights.physicalToLogical.size(); c++) {
        if (row[c] > 0.0) {
            const unsigned logical = weights.physicalToLogical[c];
            if (!matrix.elementByLogicalIndex(logical).isDestination()) {
                continue;
            }
            written = vertexWeights.elementByLogicalIndex(logical).setValue(row[c]) && written;
        }
    }
    return written;
}

bool writeWeightsViaSkinFn(SkinLayerManager& manager, const VertexRange& range, const InfluenceWeightsMap& weights,
                           const std::vector<unsigned>* vertices) {
    (void)manager;
    (void)range;
    (void)weights;
    (void)vertices;
    return false;
}

bool writeDqWeightsToSkinCluster(SkinLayerManager& manager, int first, int last, const SkinLayerWeightList& blendWeights,
                                 const std::vector<unsigned>* vertices) {
    if (!blendWeights.isInitialized() || !manager.hasSkinCluster() || last < first) {
        return true;
    }
    const size_t count = vertices != NULL ? vertices->size() : static_cast<size_t>(last - first) + 1;
    if (count == 1) {
        const unsigned vertex = vertices != NULL ? (*vertices)[0] : static_cast<unsigned>(first);
        if (attrDqWeights.isNull()) {
            attrDqWeights = MFnDependencyNode(manager.skinCluster).findPlug("blendWeights").attribute();
        }
        const double value = vertex < blendWeights.getSize() ? blendWeights.getWeight(vertex) : 0.0;
        return MPlug(manager.skinCluster, attrDqWeights).elementByLogicalIndex(vertex).setValue(clamp(value, 0.0, 1.0));
    }
    return false;
}

}  // namespace Flattener
