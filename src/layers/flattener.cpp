#include "layers/flattener.h"

#include "layers/InfluenceWeightsMap.h"
#include "layers/ParallelVertexRange.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/SkinLayerWeightList.h"
#include "layers/defs.h"
#include "layers/errors.h"
#include "layers/normalization.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

namespace Flattener {

namespace {

// Vertices are mixed in blocks: each group row of a block stays in cache while all of the group's
// children are added into it, instead of streaming the group once per child. Rows of different
// vertices never meet, so the order of the work does not change any result.
const unsigned BLOCK = 64;
const unsigned BLOCKS_PER_CLAIM = 8;
// Up to this many vertices are mixed on the calling thread: waking the pool costs more than the work of
// the few rows that one brush sample (with its mirrored vertices) changes.
const unsigned INLINE_VERTICES = 32;

// The vertices of one block, ascending: given, or first..first+count-1.
struct Block {
    const unsigned* ids;
    unsigned count;
    // ids are consecutive (a block of a whole range).
    bool consecutive;
};

// Zeroes count cells with plain stores: the string instruction a library memset picks for blocks of
// this size is slow on some virtual machines, and the rows are read right after anyway.
inline void zeroCells(double* cells, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    // Through intrinsics, which the compiler does not turn back into a memset call.
    const __m128d zero = _mm_setzero_pd();
    for (; i + 2 <= count; i += 2) {
        _mm_storeu_pd(cells + i, zero);
    }
#endif
    for (; i < count; i++) {
        cells[i] = 0.0;
    }
}

void resetBlock(InfluenceWeightsMap& weights, const Block& block) {
    if (!weights.isInitialized()) {
        return;
    }
    const unsigned width = weights.getNumInfluences();
    const unsigned rows = weights.getNumVerts();
    if (block.consecutive && block.ids[block.count - 1] < rows) {
        zeroCells(weights.getVertWeights(block.ids[0]), InfluenceWeightsMap::cellCount(block.count, width));
        return;
    }
    for (unsigned i = 0; i < block.count; i++) {
        if (block.ids[i] < rows) {
            zeroCells(weights.getVertWeights(block.ids[i]), width);
        }
    }
}

// Sum of count cells in four partial sums, one per column modulo 4, each in column order, added as
// (0 + 2) + (1 + 3). Zero cells past the end change no partial sum, so a row sums to the same bits
// however wide its buffer is (buffers only grow: an undo gives values back, not the old width). The
// additions of the four sums do not wait for each other.
inline double laneSum(const double* cells, unsigned count) {
    double s0 = 0.0;
    double s1 = 0.0;
    double s2 = 0.0;
    double s3 = 0.0;
    unsigned c = 0;
    for (; c + 4 <= count; c += 4) {
        s0 += cells[c];
        s1 += cells[c + 1];
        s2 += cells[c + 2];
        s3 += cells[c + 3];
    }
    if (c < count) {
        s0 += cells[c];
    }
    if (c + 1 < count) {
        s1 += cells[c + 1];
    }
    if (c + 2 < count) {
        s2 += cells[c + 2];
    }
    return (s0 + s2) + (s1 + s3);
}

// Where a child's mapped columns land in its parent's rows: physical parent columns, resolved once per
// block instead of once per cell. `offset` is set when they are consecutive (the common case of a layer
// whose influences the parent took in the same order), so that the addition runs as one plain loop.
struct ParentColumns {
    ParentColumns() : consecutive(true), offset(0) {}
    ParentColumns(const InfluenceWeightsMap& childWeights, const InfluenceWeightsMap& parentWeights)
        : consecutive(true), offset(0) {
        const size_t mapped = childWeights.physicalToLogical.size();
        columns.resize(mapped);
        const double* base = parentWeights.getVertWeights();
        for (size_t j = 0; j < mapped; j++) {
            columns[j] = static_cast<unsigned>(childWeights.getParentInfluence(static_cast<unsigned>(j)) - base);
            consecutive = consecutive && columns[j] == columns[0] + j;
        }
        offset = mapped == 0 ? 0 : columns[0];
    }

    std::vector<unsigned> columns;
    bool consecutive;
    unsigned offset;
};

// Sum (as laneSum), smallest and largest cell of a row (low and high start at 0; a NaN cell shows only
// in the sum).
inline double scanRow(const double* row, unsigned width, double& low, double& high) {
#if defined(__SSE2__)
    // Lanes 0 and 1 of sum0 are the partial sums of columns 0 and 1 modulo 4, those of sum1 of columns
    // 2 and 3; the last columns go in padded with zeros, which leaves low and high as they are.
    __m128d sum0 = _mm_setzero_pd();
    __m128d sum1 = _mm_setzero_pd();
    __m128d min0 = _mm_setzero_pd();
    __m128d max0 = _mm_setzero_pd();
    unsigned c = 0;
    for (; c + 4 <= width; c += 4) {
        const __m128d x0 = _mm_loadu_pd(row + c);
        const __m128d x1 = _mm_loadu_pd(row + c + 2);
        sum0 = _mm_add_pd(sum0, x0);
        sum1 = _mm_add_pd(sum1, x1);
        min0 = _mm_min_pd(x1, _mm_min_pd(x0, min0));
        max0 = _mm_max_pd(x1, _mm_max_pd(x0, max0));
    }
    if (c < width) {
        const unsigned left = width - c;
        const __m128d x0 = left >= 2 ? _mm_loadu_pd(row + c) : _mm_load_sd(row + c);
        const __m128d x1 = left == 3 ? _mm_load_sd(row + c + 2) : _mm_setzero_pd();
        sum0 = _mm_add_pd(sum0, x0);
        sum1 = _mm_add_pd(sum1, x1);
        min0 = _mm_min_pd(x1, _mm_min_pd(x0, min0));
        max0 = _mm_max_pd(x1, _mm_max_pd(x0, max0));
    }
    double even[2];
    double odd[2];
    // (0 + 2) + (1 + 3), as laneSum.
    _mm_storeu_pd(even, _mm_add_pd(sum0, sum1));
    const double sum = even[0] + even[1];
    _mm_storeu_pd(even, min0);
    low = even[0] < even[1] ? even[0] : even[1];
    _mm_storeu_pd(odd, max0);
    high = odd[0] > odd[1] ? odd[0] : odd[1];
    return sum;
#else
    low = 0.0;
    high = 0.0;
    for (unsigned c = 0; c < width; c++) {
        const double x = row[c];
        low = x < low ? x : low;
        high = x > high ? x : high;
    }
    return laneSum(row, width);
#endif
}

// A group row while its children are added: the true row is `scale` times the stored cells, and `sum`
// is the true row's sum. Scaling the lower layers down then costs one multiplication per child instead
// of one per cell; the cells are scaled once, at the end (settle).
struct RowState {
    RowState() : sum(0.0), scale(1.0), empty(true) {}

    double sum;
    double scale;
    // Nothing added since the row was last zeroed.
    bool empty;
};

void settle(double* row, unsigned width, RowState& state) {
    if (state.scale != 1.0) {
        for (unsigned p = 0; p < width; p++) {
            row[p] *= state.scale;
        }
        state.scale = 1.0;
    }
}

// The mixing rule for one vertex: the child row is clamped into 0..1 and capped to sum 1 in its own
// data; the parent row is scaled by k = (1 - b o) / s to leave room for it (b the child row's sum, o its
// vertex opacity, s the parent row's sum; 0 when s < 1e-6; never above 1), then the child row times o
// is added.
void addChildRow(SkinLayer& child, InfluenceWeightsMap& childWeights, InfluenceWeightsMap& parentWeights,
                 unsigned vertex, RowState& state, const ParentColumns& target) {
    double* row = childWeights.getVertWeights(vertex);
    const unsigned width = childWeights.getNumInfluences();

    // A row inside 0..1 is only read; a row with a cell outside (or NaN) is clamped in place.
    double low = 0.0;
    double high = 0.0;
    double b = scanRow(row, width, low, high);
    const bool outside = !(low >= 0.0 && high <= 1.0 && b == b);
    if (outside) {
        b = childWeights.forceWeightCap(vertex);
    }
    if (!childWeights.isNormalized(vertex, b)) {
        Normalization::capWeightsToMaxValue(childWeights, static_cast<int>(vertex), 1.0);
        b = 1.0;
    }

    const double o = child.getVertexOpacity(vertex);
    double* parentRow = parentWeights.getVertWeights(vertex);
    const unsigned parentWidth = parentWeights.getNumInfluences();
    const double k = state.sum < SMALL_NUMBER_LAMBDA ? 0.0 : (1.0 - b * o) / state.sum;
    // Lower layers are scaled down to leave room, never up.
    if (k < 1.0) {
        if (k > 0.0) {
            state.scale *= k;
            state.sum *= k;
            // Far below any weight that matters: settled before the division below could overflow.
            if (state.scale < 1e-100) {
                settle(parentRow, parentWidth, state);
            }
        } else {
            if (!state.empty) {
                zeroCells(parentRow, parentWidth);
            }
            state.scale = 1.0;
            state.sum = 0.0;
            state.empty = true;
        }
    }
    if (o == 0.0) {
        return;
    }
    // Zero cells add nothing, so every mapped cell is added without a test.
    const size_t mapped = target.columns.size();
    const double stored = o / state.scale;
    if (target.consecutive) {
        double* to = parentRow + target.offset;
        for (size_t j = 0; j < mapped; j++) {
            to[j] += row[j] * stored;
        }
    } else {
        const unsigned* columns = &target.columns[0];
        for (size_t j = 0; j < mapped; j++) {
            parentRow[columns[j]] += row[j] * stored;
        }
    }
    // Spare columns hold zeros, so a row whose columns are all mapped adds b; summed the same way
    // otherwise, so that the result does not depend on the spare columns.
    const double added = mapped == width ? b : laneSum(row, static_cast<unsigned>(mapped));
    state.sum += added * o;
    state.empty = state.empty && added == 0.0;
}

}  // namespace

// What a flattening mixes, found once on the main thread: the dirty groups, and for each the children
// to add with their parent columns. The sections only walk it.
struct MixPlan {
    struct Child {
        SkinLayer* layer;
        // Index of the child's own group in `groups`, or -1 when it is no dirty group.
        int group;
        // Enabled and with rows: its weights are added.
        bool added;
        ParentColumns columns;
    };
    struct Group {
        SkinLayer* layer;
        std::vector<Child> children;
    };

    // groups[0] is the group the mixing starts at; empty when that layer is no dirty group.
    std::vector<Group> groups;

    explicit MixPlan(SkinLayer& top) { add(top); }

private:
    int add(SkinLayer& layer) {
        if (!layer.dirty || layer.children.empty()) {
            return -1;
        }
        const int index = static_cast<int>(groups.size());
        groups.push_back(Group());
        groups[index].layer = &layer;
        for (size_t c = 0; c < layer.children.size(); c++) {
            SkinLayer& childLayer = *layer.children[c];
            Child child;
            child.layer = &childLayer;
            child.group = add(childLayer);
            child.added = childLayer.influenceWeights.getNumVerts() != 0 && childLayer.isEnabled();
            if (child.added) {
                child.columns = ParentColumns(childLayer.influenceWeights, layer.influenceWeights);
            }
            groups[index].children.push_back(child);
        }
        return index;
    }
};

namespace {

// Asks for the rows of scattered vertices (a brush sample and its mirrored vertices) in the group and
// every child at once: each row is a cache miss, and one after the other they would cost the mixing
// most of its time.
void prefetchChildRows(const MixPlan::Group& group, const Block& block) {
    for (unsigned i = 0; i < block.count; i++) {
        group.layer->influenceWeights.prefetchRow(block.ids[i]);
    }
    for (size_t c = 0; c < group.children.size(); c++) {
        const MixPlan::Child& child = group.children[c];
        if (child.added) {
            for (unsigned i = 0; i < block.count; i++) {
                child.layer->influenceWeights.prefetchRow(block.ids[i]);
            }
        }
    }
}

void mixGroup(const MixPlan& plan, int index, const Block& block) {
    const MixPlan::Group& group = plan.groups[static_cast<size_t>(index)];
    InfluenceWeightsMap& weights = group.layer->influenceWeights;
    if (!block.consecutive || block.count == 1) {
        prefetchChildRows(group, block);
    }
    resetBlock(weights, block);
    // The rows start at 0; their sums and scales are carried along.
    RowState states[BLOCK];
    const unsigned rows = weights.getNumVerts();
    for (size_t c = 0; c < group.children.size(); c++) {
        const MixPlan::Child& child = group.children[c];
        if (child.group >= 0) {
            mixGroup(plan, child.group, block);
        }
        if (!child.added) {
            continue;
        }
        InfluenceWeightsMap& childWeights = child.layer->influenceWeights;
        const unsigned childRows = childWeights.getNumVerts();
        for (unsigned i = 0; i < block.count; i++) {
            const unsigned v = block.ids[i];
            if (v < childRows && v < rows) {
                addChildRow(*child.layer, childWeights, weights, v, states[i], child.columns);
            }
        }
    }
    const unsigned width = weights.getNumInfluences();
    for (unsigned i = 0; i < block.count; i++) {
        if (block.ids[i] < rows) {
            settle(weights.getVertWeights(block.ids[i]), width, states[i]);
        }
    }
}

// Returns whether the block's rows of the plan's top group were mixed afresh.
bool mixBlock(const MixPlan* plan, const Block& block) {
    if (plan == NULL || plan->groups.empty()) {
        return false;
    }
    mixGroup(*plan, 0, block);
    return true;
}

void filterBlock(SkinLayerManager& manager, InfluenceWeightsMap& weights, const Block& block) {
    const unsigned limit = manager.getInfluenceLimitPerVert();
    const double threshold = manager.getPruneWeightsFilterThreshold();
    const unsigned rows = weights.getNumVerts();
    if (limit != 0) {
        // Every mixed row is limited and normalised, also while the root has fewer columns than the
        // limit (all kept, normalised): a vertex's weights must not depend on which influences the root
        // happened to collect, or an incremental flattening and a reopened scene would differ from a
        // full one. Only mapped columns hold weight, so limiting to their count keeps every weight.
        const unsigned mapped = static_cast<unsigned>(weights.physicalToLogical.size());
        const unsigned effective = std::min(limit, mapped);
        for (unsigned i = 0; i < block.count && effective != 0; i++) {
            if (block.ids[i] < rows) {
                weights.limitNumberOfInfluences(static_cast<int>(block.ids[i]), effective);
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
    if ((changeType & VertexRange::CHANGE_WEIGHTS) != 0) {
        // Only freshly mixed rows are filtered: normalising a row again can change its last bits, so a
        // flattening that mixes nothing (an edit of a layer outside the tree) must leave the root's rows
        // as they are, and every row's result depends on the layers alone. A root without rows (no
        // layer ever attached) has nothing to filter.
        if (mixBlock(task.plan, block) && root.influenceWeights.getNumVerts() != 0) {
            filterBlock(manager, root.influenceWeights, block);
        }
    }
    if ((changeType & VertexRange::CHANGE_BLEND_WEIGHTS) != 0) {
        blendBlock(root, task.blendSources, block);
    }
}

// Block `start`..`start` + BLOCK - 1 (or fewer at the end) of the range (positions in task.vertices
// when it is set, else vertices).
void applyToBlockAt(ApplyChangesTask& task, const VertexRange& range, unsigned start) {
    unsigned ids[BLOCK];
    Block block;
    block.count = std::min(BLOCK, range.length - start);
    if (task.vertices != NULL) {
        block.ids = task.vertices + range.first + start;
        block.consecutive = false;
    } else {
        for (unsigned i = 0; i < block.count; i++) {
            ids[i] = range.first + start + i;
        }
        block.ids = ids;
        block.consecutive = true;
    }
    applyToBlock(task, range.changeType, block);
}

void applyToSection(ApplyChangesTask& task, const VertexRange& section) {
    for (unsigned start = 0; start < section.length; start += BLOCK) {
        applyToBlockAt(task, section, start);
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

}  // namespace

// Flattener ------------------------------------------------------------------------------------------------

Flattener::Flattener(SkinLayerManager& manager) : suspendCount(0), manager(manager), allChanged(false) {}

Flattener::~Flattener() {}

void Flattener::forgetChanges() {
    const unsigned count = manager.getMeshVertCount();
    if (marks.size() != count) {
        // Bound to another mesh meanwhile: the marks are made again for it.
        marks.assign(count, 0);
    } else {
        for (size_t i = 0; i < changedVertices.size(); i++) {
            marks[changedVertices[i]] = 0;
        }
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
                const unsigned end = std::min(work.last + 1, static_cast<unsigned>(marks.size()));
                for (unsigned v = work.first; v < end; v++) {
                    if (marks[v] != 0) {
                        changedVertices.push_back(v);
                    }
                }
            } else {
                std::sort(changedVertices.begin(), changedVertices.end());
                // The mesh may have been bound again, with fewer vertices, since they were reported.
                changedVertices.erase(std::lower_bound(changedVertices.begin(), changedVertices.end(), count),
                                      changedVertices.end());
            }
            listed = &changedVertices;
            if (changedVertices.empty()) {
                // Only vertices the mesh does not have were reported.
                work.reset();
            }
        }
    }

    // An empty stack mixes nothing: the root's rows are the last mix of layers that have left (or none
    // at all), and filtering or writing them would change the skinCluster's weights behind the rigger's
    // back. The skinCluster keeps what it shows; the filters apply once a layer is attached again.
    if (root.children.empty()) {
        work.reset();
    }

    if (!work.empty()) {
        if (pendingRange.isChangeType(VertexRange::CHANGE_BLEND_WEIGHTS)) {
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
        const MixPlan plan(root);
        task.plan = &plan;
        if (pendingRange.isChangeType(VertexRange::CHANGE_BLEND_WEIGHTS)) {
            collectBlendWeightSources(root, task.blendSources);
        }
        VertexRange sections = work;
        if (listed != NULL) {
            task.vertices = &(*listed)[0];
            sections.first = 0;
            sections.last = static_cast<unsigned>(listed->size()) - 1;
            sections.recalcLength();
        }
        if (sections.length <= INLINE_VERTICES) {
            applyToSection(task, sections);
        } else {
            task.shared = sections;
            ParallelVertexRange::run(applyChangesInRange_parallel, sections, task);
        }
    }

    cleanDirtyFlag(manager, root);

    if (!work.empty()) {
        bool written = true;
        if (pendingRange.isChangeType(VertexRange::CHANGE_WEIGHTS) && root.influenceWeights.getNumVerts() != 0) {
            written = writeWeightsToSkinCluster(manager, work, root.influenceWeights, listed, &buffers, &influences) &&
                      written;
        }
        if (pendingRange.isChangeType(VertexRange::CHANGE_BLEND_WEIGHTS)) {
            written = writeDqWeightsToSkinCluster(manager, static_cast<int>(work.first), static_cast<int>(work.last),
                                                  root.dqWeights, listed, &buffers) &&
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
    // the next report flattens them. The skinCluster is stale until then, which the user is told.
    try {
        flattener.resume();
    } catch (...) {
        EntryGuard::warnOfCurrentException("Quillmarrow: the skinCluster was not updated");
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
    if (range.empty() || !range.isChangeType(VertexRange::CHANGE_WEIGHTS)) {
        return;
    }
    const MixPlan plan(layer);
    unsigned ids[BLOCK];
    for (unsigned start = 0; start < range.length; start += BLOCK) {
        Block block;
        block.count = std::min(BLOCK, range.length - start);
        for (unsigned i = 0; i < block.count; i++) {
            ids[i] = range.first + start + i;
        }
        block.ids = ids;
        block.consecutive = true;
        mixBlock(&plan, block);
    }
}

void addLayerWeightsToParent(SkinLayer& child, InfluenceWeightsMap& childWeights, InfluenceWeightsMap& parentWeights,
                             unsigned vertex) {
    const double* parentRow = parentWeights.getVertWeights(vertex);
    RowState state;
    state.sum = laneSum(parentRow, parentWeights.getNumInfluences());
    state.empty = false;
    addChildRow(child, childWeights, parentWeights, vertex, state, ParentColumns(childWeights, parentWeights));
    settle(parentWeights.getVertWeights(vertex), parentWeights.getNumInfluences(), state);
}

void resetWeights(InfluenceWeightsMap& weights, const VertexRange& range) {
    if (!weights.isInitialized() || range.empty()) {
        return;
    }
    const unsigned last = std::min(range.last, weights.getNumVerts() - 1);
    if (range.first > last) {
        return;
    }
    zeroCells(weights.getVertWeights(range.first),
              InfluenceWeightsMap::cellCount(last - range.first + 1, weights.getNumInfluences()));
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
    const MixPlan plan(*manager.rootLayer);
    task.plan = &plan;
    if (range.isChangeType(VertexRange::CHANGE_BLEND_WEIGHTS)) {
        collectBlendWeightSources(*manager.rootLayer, task.blendSources);
    }
    applyToSection(task, range);
}

void applyChangesInRange_parallel(const VertexRange& section, ApplyChangesTask& task) {
    if (task.shared.empty()) {
        applyToSection(task, section);
        return;
    }
    // The sections share the work block by block: a section whose thread the system holds up delays
    // one block, not a sixteenth of the flattening. Every block goes to exactly one section.
    // Claims of several consecutive blocks keep the memory streams long enough for the prefetcher.
    const unsigned claim = BLOCK * BLOCKS_PER_CLAIM;
    for (;;) {
        const unsigned first = task.nextBlock.fetch_add(1) * claim;
        if (first >= task.shared.length) {
            return;
        }
        const unsigned end = std::min(task.shared.length, first + claim);
        for (unsigned start = first; start < end; start += BLOCK) {
            applyToBlockAt(task, task.shared, start);
        }
    }
}

}  // namespace Flattener
