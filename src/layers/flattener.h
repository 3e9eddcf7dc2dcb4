#ifndef LAYERS_FLATTENER_H
#define LAYERS_FLATTENER_H
// Blends a layer tree into its skinCluster. Edits report the vertices they changed and what changed
// (VertexRange::ChangeKind bits); the flattener marks the changed layer and its ancestors dirty
// and, unless suspended, re-mixes the dirty groups bottom-up over the changed vertices, applies the
// manager's influence limit and prune threshold to the root's weights, writes the root's weights and
// blend weights into the skinCluster, and hands the changed range to the display updater.
//
// The pending range is a hull (what callers and the display see), but the flattener also remembers which
// vertices inside it were reported: only those are mixed and written, so a painted vertex and its mirror
// partner at the other end of the mesh cost two vertices, not the mesh. A whole-layer report makes the
// whole mesh the work.
//
// A group's weights (a layer with children, the root included) are the cached mix of its enabled
// children and are recomputed only where it is dirty. The root's weights are the final skin weights, its
// blend-weight list the final blend weights. A root without children (an empty stack) mixes, filters
// and writes nothing: the skinCluster then keeps its own weights.
//
// Threads: more than one changed vertex is mixed in parallel sections on the host pool. Every buffer the
// sections write is prepared on the main thread first; a section writes only its own vertices' rows,
// takes no lock and makes no host call.

#include "layers/VertexRange.h"
#include "layers/skinClusterWriter.h"

#include <atomic>
#include <vector>

class InfluenceWeightsMap;
class SkinLayer;
class SkinLayerManager;
class SkinLayerWeightList;

namespace Flattener {

class Flattener {
public:
    explicit Flattener(SkinLayerManager& manager);
    ~Flattener();
    Flattener(const Flattener&) = delete;
    Flattener& operator=(const Flattener&) = delete;

    // Every vertex of the mesh changed in layer.
    void wholeLayerChanged(SkinLayer& layer, unsigned changeType);
    // One vertex changed in layer.
    void vertexChanged(SkinLayer& layer, unsigned vertex, unsigned changeType);

    void suspend();
    // Flattens what was collected when the last level ends.
    void resume();
    bool isSuspended() const { return suspendCount != 0; }

    void applyChangesIfNotSuspended();
    // Flattens the pending changes. When it is left by an error, the pending changes and the dirty flags
    // stay and are flattened again with the next report.
    void applyChanges();

    // Forgets the changes reported since the last flattening without flattening them; the layers stay
    // dirty and are mixed with the next flattening that covers their vertices.
    void dropChanges() { forgetChanges(); }

    // The hull of every change reported since the last flattening, with the or-ed change bits.
    const VertexRange& getPendingRange() const { return pendingRange; }

    // What the flattener hands to the skinCluster writers, kept from one flattening to the next; other
    // readers and writers of the bound skinCluster share them.
    WriteBuffers& writeBuffers() { return buffers; }
    InfluenceIndices& influenceIndices() { return influences; }

private:
    void forgetChanges();

    int suspendCount;
    VertexRange pendingRange;
    SkinLayerManager& manager;

    // Vertices reported one by one since the last flattening, each once, in report order; marks[v] is
    // set for the listed ones. Unused (and empty) once allChanged is set.
    std::vector<unsigned> changedVertices;
    std::vector<unsigned char> marks;
    bool allChanged;
    WriteBuffers buffers;
    InfluenceIndices influences;
};

// Suspends the flattener for its lifetime; the outermost scope's end flattens everything collected. An
// error of that flattening is not let out of the destructor: the changes stay pending and the next
// report flattens them.
class FlattenerSuspendScope {
public:
    explicit FlattenerSuspendScope(Flattener& flattener);
    ~FlattenerSuspendScope();
    FlattenerSuspendScope(const FlattenerSuspendScope&) = delete;
    FlattenerSuspendScope& operator=(const FlattenerSuspendScope&) = delete;

private:
    Flattener& flattener;
};

// A leaf whose blend weights reach the root: the leaf and its ancestors below the root, all enabled.
struct BlendWeightSource {
    const SkinLayer* leaf;
    std::vector<const SkinLayer*> ancestors;
};

struct MixPlan;

// Task data of the parallel flattening. Ranges are positions in `vertices` when it is set, else
// vertices. With `shared` set, the sections take the blocks of that whole range in turn (nextBlock)
// instead of their own sub-ranges.
struct ApplyChangesTask {
    ApplyChangesTask() : manager(NULL), plan(NULL), vertices(NULL), nextBlock(0) {}

    SkinLayerManager* manager;
    // The dirty groups to mix (made by the flattener).
    const MixPlan* plan;
    const unsigned* vertices;
    std::vector<BlendWeightSource> blendSources;
    VertexRange shared;
    std::atomic<unsigned> nextBlock;
};

// Marks the layer and its ancestors dirty (stops at the first one that already is).
void setLayerDirty(SkinLayer& layer);
// Gives every group below layer its rows, every group the columns of all its children, and every
// enabled child its parent column table, so that the mixing allocates nothing.
void initializeMemoryBeforeDirtyHierarchyMixing(SkinLayerManager& manager, SkinLayer& layer);
// Re-mixes the dirty groups at and below layer over the range (when range.changeType has
// VertexRange::CHANGE_WEIGHTS).
void mixDirtyHierarchy(SkinLayerManager& manager, SkinLayer& layer, const VertexRange& range);
// Adds child row vertex into the parent row: the child row is clamped into 0..1 and capped to sum 1
// in place, the parent row is scaled down to leave room for it, then the child row times the child's
// vertex opacity is added.
void addLayerWeightsToParent(SkinLayer& child, InfluenceWeightsMap& childWeights,
                             InfluenceWeightsMap& parentWeights, unsigned vertex);
void resetWeights(InfluenceWeightsMap& weights, const VertexRange& range);
void resetWeights(SkinLayerWeightList& weights, const VertexRange& range);
// The influence limit, then the prune threshold, on the root's rows of the range.
void applyPreSkinClusterFilters(SkinLayerManager& manager, SkinLayer& layer, const VertexRange& range);
// Clears the dirty flags at and below layer.
void cleanDirtyFlag(SkinLayerManager& manager, SkinLayer& layer);
// The leaves whose blend weights the root's list holds, in tree order (bottom to top, depth first).
void collectBlendWeightSources(const SkinLayer& root, std::vector<BlendWeightSource>& sources);
// Mixing and filtering of one range on the calling thread (blend weights only with the task's
// sources).
void applyChangesInRange(SkinLayerManager& manager, const VertexRange& range);
void applyChangesInRange_parallel(const VertexRange& section, ApplyChangesTask& task);

}  // namespace Flattener

#endif
