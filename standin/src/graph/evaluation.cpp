// Dirty propagation, pull evaluation through MPxNode::compute, and the data block and handles.
//
// Dirtiness: every instance carries a clean generation; an attribute's generation on a node is bumped
// to dirty all its instances at once (O(1)), and an instance is also dirtied on its own when a
// connection into it carries dirtiness. Propagation stops at what is already dirty, except at plugs
// of the current pull (under computation or waiting for a source): dirtiness passes them and they end
// their read dirty, so that no clean plug is left below a dirty one.

#include "graph/graph.h"
#include "mesh/data.h"
#include "support/exceptionBoundary.h"
#include "support/testHooks.h"

#include <maya/MArrayDataHandle.h>
#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MPxNode.h>

#include <algorithm>

namespace standin {
namespace detail {

namespace {

// One frame of the current pull: the plug being read, the last dirtiness wave that reached it, and
// whether any wave passed through it while it was on the stack.
struct EvalEntry {
    Node* node;
    PlugPath path;
    uint64_t wave;
    bool redirtied;
};

// The stack of plugs under computation or waiting for a source, innermost last. It is a
// function-local static, so it is built on first use.
std::vector<EvalEntry>& evalStack() {
    static std::vector<EvalEntry> s;
    return s;
}

// Counts dirtiness waves. Each write or attribute-wide dirtying takes the next value, and stack
// entries record it, so one wave passes a given entry at most once. That ends the recursion when
// propagation loops back through plugs of the current pull.
uint64_t gWave = 0;
// Number of nested runCompute calls; inCompute reports whether it is above zero.
int gComputeDepth = 0;
std::vector<Node*> gComputing;  // innermost last

// Two paths of one attribute lineage whose given indices agree (unset indices match anything).
bool related(const PlugPath& a, const PlugPath& b) {
    const Attribute* x = a.attr;
    const Attribute* y = b.attr;
    if (x != y && !x->isAncestorOf(y) && !y->isAncestorOf(x)) return false;
    unsigned n = std::min(x->arrayLevel, y->arrayLevel);
    for (unsigned i = 0; i < n; ++i)
        if (a.idx[i] != kUnsetIndex && b.idx[i] != kUnsetIndex && a.idx[i] != b.idx[i]) return false;
    return true;
}

// Attribute-only form of related, used when a whole attribute is dirtied and there is no path to
// compare indices with.
bool lineage(const Attribute* x, const Attribute* y) { return x == y || x->isAncestorOf(y) || y->isAncestorOf(x); }

// An instance is dirty if its own flag is set or its clean generation lags the attribute's.
// Example: the attribute is at gen 5 and the instance was cleaned at gen 4, so it reads dirty
// without ever being visited.
bool instDirty(Node* n, const Attribute* a, const Instance& i) { return i.dirty || i.cleanGen != n->states[a->index].gen; }

// Sets only the per-instance flags, down through every compound child and every array element.
// Generations are left alone, so other instances of the attribute are not affected.
void markSubtreeDirty(Instance& inst, const Attribute* a) {
    inst.dirty = true;
    if (!inst.children) return;
    for (size_t k = 0; k < a->children.size(); ++k) {
        Slot& s = inst.children[k];
        if (a->children[k]->array) {
            for (Element& e : s.elems) markSubtreeDirty(e.inst, a->children[k]);
        } else {
            markSubtreeDirty(s.one, a->children[k]);
        }
    }
}

// Records the current generation in each instance so that a later bump dirties it again. It clears
// allDirty so that the next markAll on the attribute bumps and propagates again instead of
// stopping.
void cleanSubtree(Node* n, Instance& inst, const Attribute* a) {
    AttrState& st = n->states[a->index];
    inst.dirty = false;
    inst.cleanGen = st.gen;
    st.allDirty = false;
    if (!inst.children) return;
    for (size_t k = 0; k < a->children.size(); ++k) {
        Slot& s = inst.children[k];
        if (a->children[k]->array) {
            for (Element& e : s.elems) cleanSubtree(n, e.inst, a->children[k]);
        } else {
            cleanSubtree(n, s.one, a->children[k]);
        }
    }
}

// Entries of the current pull related to the plug; true when dirtiness must pass on through them.
// *seen tells whether there was any.
bool hitEntries(Node* node, const PlugPath* path, const Attribute* attr, uint64_t wave, bool* seen) {
    // Stamping the wave before returning means a second visit in the same wave reports no new hit.
    // An entry that is hit keeps redirtied set, and whoever pops it reads that flag.
    bool newHit = false;
    *seen = false;
    for (EvalEntry& e : evalStack()) {
        if (e.node != node) continue;
        if (path ? !related(e.path, *path) : !lineage(e.path.attr, attr)) continue;
        *seen = true;
        if (e.wave != wave) {
            e.wave = wave;
            e.redirtied = true;
            newHit = true;
        }
    }
    return newHit;
}

// Returns whether propagation goes on past this plug. If the plug is part of the current pull, it
// passes only on the first hit of this wave. Otherwise it passes if the plug has no instance yet
// (nothing to mark, but downstream may have instances) or if it was clean. An already dirty
// instance stops it.
bool markInstance(Node* node, const PlugPath& path, uint64_t wave) {
    bool seen = false;
    bool newHit = hitEntries(node, &path, nullptr, wave, &seen);
    Instance* inst = findInstance(node, path);
    if (seen) {
        // Already passed in this wave; going on would loop.
        if (!newHit) return false;
        if (inst) markSubtreeDirty(*inst, path.attr);
        return true;
    }
    // With no instance there is nothing to flag here, but plugs fed by it may hold clean values,
    // so propagation continues.
    if (!inst) return true;
    if (instDirty(node, path.attr, *inst)) return false;
    markSubtreeDirty(*inst, path.attr);
    return true;
}

// Dirties every instance of the attribute and its descendants in one step by bumping their
// generations. The descendant loop relies on descendants taking the indices right after their
// ancestor; it stops at the first attribute that is not a descendant.
bool markAll(Node* node, const Attribute* attr, uint64_t wave) {
    AttrState& st = node->states[attr->index];
    bool seen = false;
    bool newHit = hitEntries(node, nullptr, attr, wave, &seen);
    // Off the stack, an attribute already marked all-dirty stops the wave. On the stack, only a
    // new hit lets it through, even though allDirty may already be set.
    if (seen ? !newHit : st.allDirty) return false;
    const std::vector<Attribute*>& attrs = node->type->attrs;
    ++st.gen;
    st.allDirty = true;
    for (unsigned i = attr->index + 1; i < attrs.size() && attr->isAncestorOf(attrs[i]); ++i) {
        ++node->states[i].gen;
        node->states[i].allDirty = true;
    }
    return true;
}

// Declared ahead because propagate and propagateAll call each other.
void propagate(Node* node, const PlugPath& path, uint64_t wave, bool all);

// With all set, every outgoing connection of the attribute, its ancestors or its descendants is
// followed, whatever the source indices. DAG-inherited attributes also dirty the same attribute on
// each DAG child that has it, recursively down the hierarchy.
void propagateAll(Node* node, Attribute* attr, uint64_t wave) {
    PlugPath p;
    p.attr = attr;
    propagate(node, p, wave, true);
    if (attr->dagInherited) {
        // The loop runs over a copy, so it does not depend on node->children staying unchanged
        // while the recursion runs.
        std::vector<Node*> kids = node->children;
        for (Node* c : kids)
            if (c->type->has(attr) && markAll(c, attr, wave)) propagateAll(c, attr, wave);
    }
}

// Spreads dirtiness from one plug. First, every attribute affected by the plug's attribute, an
// ancestor or a descendant is dirtied as a whole and propagated. Then each outgoing connection
// from the same set of attributes has its destination marked, and propagation continues from each
// destination that marking lets through. The plug itself is not marked here.
void propagate(Node* node, const PlugPath& path, uint64_t wave, bool all) {
    NodeType* t = node->type;
    const std::vector<Attribute*>& attrs = t->attrs;
    const Attribute* a = path.attr;
    // descEnd is one past the last descendant, which relies on the same contiguous ordering as
    // markAll.
    unsigned descEnd = a->index + 1;
    while (descEnd < attrs.size() && a->isAncestorOf(attrs[descEnd])) ++descEnd;

    auto visitAffects = [&](const Attribute* x) {
        for (Attribute* b : t->affects[x->index])
            if (markAll(node, b, wave)) propagateAll(node, b, wave);
    };
    for (const Attribute* x = a; x; x = x->parent) visitAffects(x);
    for (unsigned i = a->index + 1; i < descEnd; ++i) visitAffects(attrs[i]);

    // Connections are collected before any destination is visited, so the recursion never runs
    // while outByAttr is being iterated.
    std::vector<Connection*> targets;
    auto collect = [&](const Attribute* x) {
        auto it = node->outByAttr.find(x->index);
        if (it == node->outByAttr.end()) return;
        for (Connection* c : it->second)
            if (all || related(c->srcPath, path)) targets.push_back(c);
    };
    for (const Attribute* x = a; x; x = x->parent) collect(x);
    for (unsigned i = a->index + 1; i < descEnd; ++i) collect(attrs[i]);
    for (Connection* c : targets)
        if (markInstance(c->dst, c->dstPath, wave)) propagate(c->dst, c->dstPath, wave, false);
}

// Cycle detection needs an exact match. A related plug, such as a parent of the one being read, is
// not a cycle.
bool stackHasExact(Node* node, const PlugPath& path) {
    for (const EvalEntry& e : evalStack())
        if (e.node == node && e.path == path) return true;
    return false;
}

MStatus cycle(Node* node, const PlugPath& path) {
    STANDIN_COUNT("evaluationCycle");
    return Access::status(MStatus::kFailure, "evaluation cycle at " + plugName(makePlug(node, path)));
}

// Copies a source instance, or the source attribute's defaults where the source has no instance,
// into the destination. Numeric leaves are converted to the destination's numeric type, with
// booleans going through asBool. For compounds, children are paired by position up to the smaller
// count. Example: a source with three children feeding a destination with two copies only the
// first two.
void copyAcross(Instance& dst, const Attribute* da, const Instance* src, const Attribute* sa) {
    if (da->children.empty()) {
        const Value& v = src ? src->value : sa->defaultValue;
        if (da->kind == AttrKind::Numeric && v.isNumeric()) {
            dst.value = da->numeric == MFnNumericData::kBoolean ? Value::ofBool(v.asBool())
                                                                : numericValue(da->numeric, v.number());
        } else {
            dst.value = v;
        }
        return;
    }
    // A destination compound without a child table gets one before its children are written.
    if (!dst.children) initInstance(dst, da);
    size_t n = std::min(da->children.size(), sa->children.size());
    for (size_t k = 0; k < n; ++k) {
        const Attribute* dc = da->children[k];
        const Attribute* sc = sa->children[k];
        Slot& ds = dst.children[k];
        const Slot* ss = src && src->children ? &src->children[k] : nullptr;
        if (dc->array) {
            // Array children are rebuilt from the source's elements, so destination elements that
            // the source lacks are dropped.
            ds.elems.clear();
            if (ss)
                for (const Element& e : ss->elems) {
                    ds.elems.push_back(Element{e.index, Instance()});
                    initInstance(ds.elems.back().inst, dc);
                    copyAcross(ds.elems.back().inst, dc, &e.inst, sc);
                }
        } else {
            copyAcross(ds.one, dc, ss ? &ss->one : nullptr, sc);
        }
    }
}

// Reads a connected input: it evaluates the source, copies its value across and cleans the
// destination.
MStatus pull(Connection* c) {
    Node* dn = c->dst;
    PlugPath dp = c->dstPath;
    Node* sn = c->src;
    PlugPath sp = c->srcPath;
    // The destination, not the source, goes on the stack. A read that comes back to this input
    // before the source is done is then reported as a cycle.
    if (stackHasExact(dn, dp)) return cycle(dn, dp);
    evalStack().push_back(EvalEntry{dn, dp, 0, false});
    MStatus st = evaluate(sn, sp);
    // The entry is copied before popping because its redirtied flag is needed after the pop.
    // Popping before the status check keeps the stack balanced on failure too.
    EvalEntry e = evalStack().back();
    evalStack().pop_back();
    if (!st) return st;
    Instance* si = findInstance(sn, sp);
    // The destination instance is created if missing, so the copied value and its clean generation
    // have a place to live.
    Instance* di = ensureInstance(dn, dp);
    if (!di) return MStatus::kFailure;
    copyAcross(*di, dp.attr, si, sp.attr);
    cleanSubtree(dn, *di, dp.attr);
    // A source its compute left dirty is computed again at the next read; so is what it feeds.
    if (e.redirtied || isDirty(sn, sp)) markSubtreeDirty(*di, dp.attr);
    return MStatus();
}

// The compute is called inside guardedStatus, with depth and the computing-node list raised around
// it. inCompute and noteDataWrite see this node for the whole call. Each call is counted under
// both the type name and the node name.
MStatus runCompute(Node* node, const PlugPath& path) {
    MPxNode* px = node->px;
    if (!px) return notAlive();
    MPlug plug = makePlug(node, path);
    MDataBlock block = makeDataBlock(node);
    ++gComputeDepth;
    gComputing.push_back(node);
    MStatus st = guardedStatus([&]() { return px->compute(plug, block); });
    gComputing.pop_back();
    --gComputeDepth;
    count("compute." + node->type->name);
    count("compute." + node->name);
    return st;
}

// A typed output a plug-in compute left unset holds its type's empty value, as the data block of a
// real host does: a mesh downstream then has (empty) geometry rather than none. A value set before
// stays. Built-in nodes keep their own rules (a mesh shape with nothing to show has no data).
void fillUnsetOutput(Node* node, const PlugPath& path) {
    // A new empty value is made only for leaf, non-array mesh or plug-in data outputs of plug-in
    // nodes.
    if (node->type->builtin) return;
    const Attribute* a = path.attr;
    if (a->kind != AttrKind::Typed || !a->children.empty() || path.isArrayPlug()) return;
    if (a->dataType != MFnData::kMesh && a->dataType != MFnData::kPlugin) return;
    Instance* inst = findInstance(node, path);
    if (inst && inst->value.kind() != Value::kNone) return;
    MObject empty;
    if (a->dataType == MFnData::kMesh) {
        empty = makeEmptyMeshData();
    } else {
        PluginData* d = makePluginData(a->pluginDataId, nullptr);
        // If no plug-in data of that id can be made, the output is left unset.
        if (!d) return;
        empty = Access::makeObject(d);
    }
    inst = ensureInstance(node, path);
    if (inst) inst->value = Value::ofData(empty);
}

// Connected inputs of the node at or below `a`, each added to `pulled`; the first failure.
MStatus pullInputsUnder(Node* node, const Attribute* a, std::vector<PlugPath>& pulled) {
    // The paths collected are the node's connected destination plugs that are at or under `a`;
    // each one is then evaluated, which pulls it if dirty.
    if (node->in.empty()) return MStatus();
    size_t first = pulled.size();
    for (auto& kv : node->in)
        if (kv.first.attr == a || a->isAncestorOf(kv.first.attr)) pulled.push_back(kv.first);
    // Only the paths added by this call are evaluated. Earlier entries of `pulled` were already
    // read by previous calls.
    for (size_t i = first; i < pulled.size(); ++i) {
        MStatus st = evaluate(node, pulled[i]);
        if (!st) return st;
    }
    return MStatus();
}

// Computes an output plug. Inputs that affect it or any of its ancestors are pulled first, then
// MPxNode::compute runs. The plug is never cleaned here; unless the compute cleans it through the
// data block or a handle, it stays dirty and is computed again at the next read.
MStatus compute(Node* node, const PlugPath& path) {
    if (stackHasExact(node, path)) return cycle(node, path);
    evalStack().push_back(EvalEntry{node, path, 0, false});
    NodeType* t = node->type;
    // Inputs are pulled first; a failing one (an upstream failure, a cycle) fails this read too.
    MStatus st;
    std::vector<PlugPath> pulled;
    // The outer condition on st ends the walk up the ancestors once an inner pull has failed.
    for (const Attribute* a = path.attr; a && st; a = a->parent)
        for (Attribute* b : t->affectedBy[a->index]) {
            st = pullInputsUnder(node, b, pulled);
            if (!st) break;
        }
    // The stack entry is popped on this early return as well, so a failed read leaves the stack as
    // it found it.
    if (!st) {
        evalStack().pop_back();
        return st;
    }
    // A compute returning kUnknownParameter did not handle this plug. Example: reading out.x with
    // no result retries with out, then with out's parent, and so on.
    st = runCompute(node, path);
    // A child the node does not compute by itself is computed with its parent.
    for (const Attribute* a = path.attr->parent; st == MStatus::kUnknownParameter && a; a = a->parent)
        st = runCompute(node, ancestorPath(path, a));
    // Only the plug that was asked for is filled, even when an ancestor's compute is the one that
    // ran.
    if (st) fillUnsetOutput(node, path);
    EvalEntry e = evalStack().back();
    evalStack().pop_back();
    // An input that stayed dirty (its source's compute did not clean it) leaves this output dirty.
    bool stale = e.redirtied;
    for (size_t i = 0; i < pulled.size() && !stale; ++i) stale = isDirty(node, pulled[i]);
    if (stale) {
        Instance* inst = findInstance(node, path);
        if (inst) markSubtreeDirty(*inst, path.attr);
    }
    // If no ancestor handled it either, the read still succeeds and the plug keeps whatever value
    // it already held.
    if (st == MStatus::kUnknownParameter) return MStatus();
    return st;
}

// Relies on descendants following their ancestor contiguously in the type's attribute list, as in
// markAll.
bool descendantsConnected(Node* node, const Attribute* a) {
    const std::vector<Attribute*>& attrs = node->type->attrs;
    for (unsigned i = a->index + 1; i < attrs.size() && a->isAncestorOf(attrs[i]); ++i)
        if (node->states[i].incoming) return true;
    return false;
}

// Reads an array plug element by element. The logical indices are copied before any element is
// evaluated, so the loop does not read the slot while evaluation runs.
MStatus evaluateArray(Node* node, const PlugPath& arr) {
    const Slot* slot = findArraySlot(node, arr);
    std::vector<uint32_t> indices;
    if (slot)
        for (const Element& e : slot->elems) indices.push_back(e.index);
    bool output = node->type->isOutput(arr.attr);
    // An output array that has no elements yet and is marked all-dirty is computed as a whole, so
    // the compute can create its elements.
    if (output && indices.empty() && node->states[arr.attr->index].allDirty) return compute(node, arr);
    // An input array with no connection on it or on any descendant has nothing to pull.
    if (!output && node->states[arr.attr->index].incoming == 0 && !descendantsConnected(node, arr.attr))
        return MStatus();
    MStatus result;
    for (uint32_t i : indices) {
        PlugPath p = arr;
        p.idx[arr.attr->arrayLevel - 1] = i;
        MStatus st = evaluate(node, p);
        // Only the first failure is returned, but the remaining elements are still evaluated.
        if (!st && result) result = st;
    }
    return result;
}

}  // namespace

bool inCompute() { return gComputeDepth > 0; }

namespace {

bool slotHolds(const Slot& s, const Attribute* a, const Object* data);

// Searches an instance's whole value tree for a typed leaf that holds exactly this data object.
// Pointers are compared, not contents.
bool holds(const Instance& inst, const Attribute* a, const Object* data) {
    if (a->children.empty())
        return a->kind == AttrKind::Typed && inst.value.kind() == Value::kData &&
               Access::object(inst.value.data()) == data;
    if (!inst.children) return false;
    for (size_t k = 0; k < a->children.size(); ++k)
        if (slotHolds(inst.children[k], a->children[k], data)) return true;
    return false;
}

bool slotHolds(const Slot& s, const Attribute* a, const Object* data) {
    if (!a->array) return holds(s.one, a, data);
    for (const Element& e : s.elems)
        if (holds(e.inst, a, data)) return true;
    return false;
}

// Walks every top-level attribute of the node.
bool nodeHolds(Node* node, const Object* data) {
    for (const Attribute* root : node->type->topLevel)
        if (slotHolds(node->topSlot(root), root, data)) return true;
    return false;
}

}  // namespace

// During a compute, a data object being written that some other node also holds is counted once,
// at the first such node found. The write itself is neither blocked nor changed. The innermost
// computing node is the one excluded.
void noteDataWrite(const Object* data) {
    if (gComputing.empty() || !data) return;
    Node* self = gComputing.back();
    for (auto& kv : currentScene().nodes)
        if (kv.second != self && nodeHolds(kv.second, data)) {
            STANDIN_COUNT("writeDuringCompute");
            return;
        }
}

// Invalid paths read as clean. For an array plug the answer is all-dirty or any element dirty;
// with no slot it is clean.
bool isDirty(Node* node, const PlugPath& path) {
    if (!node || !path.attr || path.hasUnsetAncestor()) return false;
    const AttrState& st = node->states[path.attr->index];
    if (path.isArrayPlug()) {
        if (st.allDirty) return true;
        const Slot* slot = findArraySlot(node, path);
        if (slot)
            for (const Element& e : slot->elems)
                if (instDirty(node, path.attr, e.inst)) return true;
        return false;
    }
    Instance* inst = findInstance(node, path);
    // A plug that has no instance is dirty once its attribute's generation has ever been bumped.
    // Example: on a new node gen is 0, so the plug reads clean; after one markAll gen is 1, and it
    // reads dirty until an instance is made and cleaned.
    if (!inst) return st.gen != 0;
    return instDirty(node, path.attr, *inst);
}

// Cleaning creates what is missing: the array slot, or the instance whose clean generation must
// record the current one. Otherwise isDirty would keep answering from gen alone.
void setClean(Node* node, const PlugPath& path) {
    if (!node || !path.attr || path.hasUnsetAncestor()) return;
    if (path.isArrayPlug()) {
        // An empty slot still clears allDirty, so an element-less array reads clean afterwards.
        Slot* slot = ensureArraySlot(node, path);
        if (slot)
            for (Element& e : slot->elems) cleanSubtree(node, e.inst, path.attr);
        node->states[path.attr->index].allDirty = false;
        return;
    }
    Instance* inst = ensureInstance(node, path);
    if (inst) cleanSubtree(node, *inst, path.attr);
}

// Used after a value is written. The written plug keeps its new value and is not marked; only what
// depends on it is dirtied, in a fresh wave.
void propagateFromWrite(Node* node, const PlugPath& path) {
    if (!node || !path.attr) return;
    uint64_t wave = ++gWave;
    propagate(node, path, wave, false);
}

void markAttributeDirty(Node* node, Attribute* attr) {
    if (!node || !node->type->has(attr)) return;
    uint64_t wave = ++gWave;
    if (markAll(node, attr, wave)) propagateAll(node, attr, wave);
}

// A DAG move dirties every DAG-inherited attribute of the node, and through propagateAll the same
// attributes on all of its DAG descendants.
void dagMoved(Node* node) {
    for (Attribute* a : node->type->attrs)
        if (a->dagInherited) markAttributeDirty(node, a);
}

// Brings a plug up to date. A dirty plug is pulled from its driving connection if it has one,
// otherwise computed if it is an output, otherwise cleaned as it stands. A compound that is not
// driven as a whole but has connected descendants then has each child read in turn, so those
// connections are pulled.
MStatus evaluate(Node* node, const PlugPath& path) {
    if (!node) return notAlive();
    if (!path.attr) return Access::status(MStatus::kInvalidParameter, "null plug");
    if (path.hasUnsetAncestor()) return Access::status(MStatus::kFailure, "plug has an unset ancestor index");
    if (path.isArrayPlug()) return evaluateArray(node, path);
    if (isDirty(node, path)) {
        MStatus st;
        Connection* c = drivingConnection(node, path);
        if (c)
            st = pull(c);
        else if (node->type->isOutput(path.attr))
            st = compute(node, path);
        else
            setClean(node, path);
        if (!st) return st;
    }
    const Attribute* a = path.attr;
    // A compound driven as a whole was already copied in full by pull, so its children need no
    // separate reads.
    if (!a->children.empty() && !drivingConnection(node, path) && descendantsConnected(node, a)) {
        Instance* inst = findInstance(node, path);
        // With no instance there are no child values to read, and the compound still succeeds.
        if (!inst || !inst->children) return MStatus();
        for (size_t k = 0; k < a->children.size(); ++k) {
            Attribute* c = a->children[k];
            PlugPath cp = childPath(path, c);
            if (c->array) {
                MStatus st = evaluateArray(node, cp);
                if (!st) return st;
            } else {
                MStatus st = evaluate(node, cp);
                if (!st) return st;
            }
        }
    }
    return MStatus();
}

// The block shares the node's object and retains it. The block's destructor releases it, so the
// object stays alive for as long as any copy of the block does.
MDataBlock makeDataBlock(Node* node) {
    MDataBlock b;
    b.fImpl = node ? node->object : nullptr;
    if (b.fImpl) b.fImpl->retain();
    return b;
}

// ---------------------------------------------------------------------------------------------
// Handles

// Values handed out by reference for converted kinds live in a ring rather than in the handle, so
// that `float3& c = block.inputValue(a).asFloat3();` stays valid after the temporary handle is gone
// (the real host gives references into the block).
union Scratch {
    bool b;
    char c;
    short s;
    int i;
    float f;
    double d;
    double d3[3];
    float f3[3];
    int i3[3];
};

// One ring per type and size per thread, handed out round robin. Example: with N = 64, the 65th
// call on a thread reuses the first slot, so a reference stays valid only until N more calls of
// the same instantiation on that thread.
template <class T, size_t N>
T& ringSlot() {
    static thread_local T ring[N];
    static thread_local size_t next = 0;
    T& slot = ring[next];
    next = (next + 1) % N;
    return slot;
}

Scratch& scratch() {
    // A reference from scratch() therefore lasts for 1024 further scratch() calls on the same
    // thread.
    Scratch& s = ringSlot<Scratch, 1024>();
    s.d3[0] = s.d3[1] = s.d3[2] = 0;
    return s;
}

// The state behind a data handle. It keeps the node's MObject and resolves the node again at each
// use, caches the instance it addresses, and can hold a private value instead of reading the data
// block.
struct HandleImpl {
    MObject node;  // null: an invalid handle
    PlugPath path;
    // The cached instance pointer is valid only while the node's structVersion equals `version`.
    // ~0 marks an empty cache.
    mutable Instance* cache = nullptr;
    mutable uint64_t version = ~0ull;
    // A value outside the data block, which the handle reads and writes instead.
    std::shared_ptr<Instance> held;

    HandleImpl() {}
    // The cache is not copied; a copy looks its instance up again on first use.
    HandleImpl(const HandleImpl& o) : node(o.node), path(o.path), held(o.held) {}

    Node* n() const { return nodeOf(node); }
    // Array plugs never resolve to an instance. A held value comes before the data block. With
    // create set, a missing instance is made, and the new pointer is cached like a found one.
    Instance* inst(bool create) const {
        Node* nd = n();
        if (!nd || !path.attr || path.isArrayPlug()) return nullptr;
        if (held) return held.get();
        if (cache && version == nd->structVersion) return cache;
        cache = create ? ensureInstance(nd, path) : findInstance(nd, path);
        version = nd->structVersion;
        return cache;
    }
    const Value& value() const {
        Instance* i = inst(false);
        // Without an instance the attribute's default is read; nothing is created.
        return i ? i->value : path.attr->defaultValue;
    }
    // Values of the numeric children (defaults where missing).
    double childNumber(size_t k) const {
        const Attribute* c = path.attr->children[k];
        Instance* i = inst(false);
        // Child k is read through its single-instance slot. An instance without a child table
        // falls back to the child's default.
        if (i && i->children) return i->children[k].one.value.number();
        return c->defaultValue.number();
    }
};

struct ArrayHandleImpl {
    MObject node;
    PlugPath path;  // the array plug
    // A position in the slot's element list, not a logical index.
    unsigned pos = 0;
    Node* n() const { return nodeOf(node); }
    const Slot* slot() const { return findArraySlot(n(), path); }
};

MDataHandle makeHandle(Node* node, const PlugPath& path) {
    MDataHandle h;
    HandleImpl* impl = Access::impl(h);
    // A null node gives a handle whose handleAttr is null, so every read returns a zero or empty
    // value and every write is ignored.
    impl->node = node ? node->mobject() : MObject();
    impl->path = path;
    return h;
}

MDataHandle makeValueHandle(Node* node, const PlugPath& path, const Value& value) {
    MDataHandle h = makeHandle(node, path);
    HandleImpl* impl = Access::impl(h);
    // The value is copied into a private instance, so writes through this handle never reach the
    // node.
    impl->held = std::make_shared<Instance>();
    impl->held->value = value;
    return h;
}

MArrayDataHandle makeArrayHandle(Node* node, const PlugPath& path) {
    // The impl filled by the constructor is then overwritten field by field with this node and
    // path.
    MArrayDataHandle h{MDataHandle()};
    ArrayHandleImpl* impl = Access::impl(h);
    impl->node = node ? node->mobject() : MObject();
    impl->path = path;
    impl->pos = 0;
    return h;
}

}  // namespace detail
}  // namespace standin

using standin::detail::Access;
using standin::detail::ArrayHandleImpl;
using standin::detail::Attribute;
using standin::detail::AttrKind;
using standin::detail::HandleImpl;
using standin::detail::Instance;
using standin::detail::Node;
using standin::detail::PlugPath;
using standin::detail::Value;
using standin::detail::kUnsetIndex;
using standin::detail::setStatus;

// ---------------------------------------------------------------------------------------------
// MDataBlock

namespace {

Node* blockNode(const MDataBlock& b) {
    // The block's impl is the node's object, created by makeDataBlock; a default block yields no
    // node.
    standin::detail::NodeObject* no = static_cast<standin::detail::NodeObject*>(Access::impl(b));
    return no ? no->node : nullptr;
}

// The path a data block call addresses: a plug of this node, or an attribute outside arrays.
bool blockPath(Node* node, const MPlug* plug, const MObject* attr, bool wantArray, PlugPath& out, MStatus* s) {
    if (!node) {
        setStatus(s, standin::detail::notAlive());
        return false;
    }
    if (plug) {
        const PlugPath* p = standin::detail::plugPath(*plug);
        if (!p || !node->type->has(p->attr)) {
            setStatus(s, Access::status(MStatus::kInvalidParameter, "plug of another node"));
            return false;
        }
        out = *p;
    } else {
        Attribute* a = standin::detail::attributeOf(*attr);
        if (!a || !node->type->has(a)) {
            setStatus(s, Access::status(MStatus::kInvalidParameter, "attribute not on this node"));
            return false;
        }
        out = PlugPath();
        out.attr = a;
    }
    if (out.hasUnsetAncestor() || out.isArrayPlug() != wantArray) {
        setStatus(s, Access::status(MStatus::kInvalidParameter,
                                    wantArray ? "not an array" : "an array or an element under an unset index"));
        return false;
    }
    setStatus(s, MStatus());
    return true;
}

}  // namespace

MDataBlock::MDataBlock() : fImpl(nullptr) {}
MDataBlock::MDataBlock(const MDataBlock& other) : fImpl(other.fImpl) {
    if (fImpl) fImpl->retain();
}
// Retaining before releasing keeps self-assignment from freeing the object while it is still in
// use.
MDataBlock& MDataBlock::operator=(const MDataBlock& other) {
    if (other.fImpl) other.fImpl->retain();
    if (fImpl) fImpl->release();
    fImpl = other.fImpl;
    return *this;
}
MDataBlock::~MDataBlock() {
    if (fImpl) fImpl->release();
}

namespace {

// The handle is returned even when evaluation failed. The caller sees the failure only through the
// status.
MDataHandle inputOf(MDataBlock& b, const MPlug* plug, const MObject* attr, MStatus* s) {
    Node* node = blockNode(b);
    PlugPath path;
    if (!blockPath(node, plug, attr, false, path, s)) return MDataHandle();
    MStatus st = standin::detail::evaluate(node, path);
    setStatus(s, st);
    return standin::detail::makeHandle(node, path);
}

// Output access never evaluates. It creates the instance so that writes through the handle, which
// also create on demand, find one.
MDataHandle outputOf(MDataBlock& b, const MPlug* plug, const MObject* attr, MStatus* s) {
    Node* node = blockNode(b);
    PlugPath path;
    if (!blockPath(node, plug, attr, false, path, s)) return MDataHandle();
    standin::detail::ensureInstance(node, path);
    return standin::detail::makeHandle(node, path);
}

// Only input access evaluates. Both kinds create the slot so the handle has an element list to
// walk.
MArrayDataHandle arrayOf(MDataBlock& b, const MPlug* plug, const MObject* attr, bool input, MStatus* s) {
    Node* node = blockNode(b);
    PlugPath path;
    if (!blockPath(node, plug, attr, true, path, s)) return standin::detail::makeArrayHandle(nullptr, PlugPath());
    if (input) setStatus(s, standin::detail::evaluate(node, path));
    standin::detail::ensureArraySlot(node, path);
    return standin::detail::makeArrayHandle(node, path);
}

}  // namespace

MDataHandle MDataBlock::inputValue(const MPlug& plug, MStatus* s) { return inputOf(*this, &plug, nullptr, s); }
MDataHandle MDataBlock::inputValue(const MObject& attribute, MStatus* s) {
    return inputOf(*this, nullptr, &attribute, s);
}
MDataHandle MDataBlock::outputValue(const MPlug& plug, MStatus* s) { return outputOf(*this, &plug, nullptr, s); }
MDataHandle MDataBlock::outputValue(const MObject& attribute, MStatus* s) {
    return outputOf(*this, nullptr, &attribute, s);
}
MArrayDataHandle MDataBlock::inputArrayValue(const MPlug& plug, MStatus* s) {
    return arrayOf(*this, &plug, nullptr, true, s);
}
MArrayDataHandle MDataBlock::inputArrayValue(const MObject& attribute, MStatus* s) {
    return arrayOf(*this, nullptr, &attribute, true, s);
}
MArrayDataHandle MDataBlock::outputArrayValue(const MPlug& plug, MStatus* s) {
    return arrayOf(*this, &plug, nullptr, false, s);
}
MArrayDataHandle MDataBlock::outputArrayValue(const MObject& attribute, MStatus* s) {
    return arrayOf(*this, nullptr, &attribute, false, s);
}

// The node is checked before the plug, so a dead block reports notAlive even when the plug is also
// bad.
MStatus MDataBlock::setClean(const MPlug& plug) {
    Node* node = blockNode(*this);
    const PlugPath* p = standin::detail::plugPath(plug);
    if (!node) return standin::detail::notAlive();
    if (!p || !node->type->has(p->attr)) return MStatus::kInvalidParameter;
    if (p->hasUnsetAncestor()) return MStatus::kInvalidParameter;
    standin::detail::setClean(node, *p);
    return MStatus();
}

MStatus MDataBlock::setClean(const MObject& attribute) {
    Node* node = blockNode(*this);
    Attribute* a = standin::detail::attributeOf(attribute);
    if (!node) return standin::detail::notAlive();
    // Only attributes with no array ancestor are accepted: a non-array attribute at arrayLevel 0,
    // or an array attribute at level 1. Example: a child of an array compound has arrayLevel 1 but
    // is not itself an array, so it is rejected.
    if (!a || !node->type->has(a) || a->arrayLevel > (a->array ? 1u : 0u)) return MStatus::kInvalidParameter;
    PlugPath p;
    p.attr = a;
    standin::detail::setClean(node, p);
    return MStatus();
}

bool MDataBlock::isClean(const MPlug& plug) {
    Node* node = blockNode(*this);
    const PlugPath* p = standin::detail::plugPath(plug);
    // Anything invalid is reported as not clean.
    if (!node || !p || !node->type->has(p->attr)) return false;
    return !standin::detail::isDirty(node, *p);
}

bool MDataBlock::isClean(const MObject& attribute, MStatus* s) {
    Node* node = blockNode(*this);
    Attribute* a = standin::detail::attributeOf(attribute);
    if (!node || !a || !node->type->has(a)) {
        setStatus(s, MStatus(MStatus::kInvalidParameter));
        return false;
    }
    setStatus(s, MStatus());
    PlugPath p;
    p.attr = a;
    // The path has no indices, so an array attribute is asked about as a whole array plug.
    return !standin::detail::isDirty(node, p);
}

// ---------------------------------------------------------------------------------------------
// MDataHandle

MDataHandle::MDataHandle() : fImpl(new HandleImpl) {}
// The copy shares a held value, if any, and rebuilds its cache.
MDataHandle::MDataHandle(const MDataHandle& other) : fImpl(new HandleImpl(*other.fImpl)) {}
MDataHandle& MDataHandle::operator=(const MDataHandle& other) {
    if (this != &other) {
        fImpl->node = other.fImpl->node;
        fImpl->path = other.fImpl->path;
        // The cache belonged to the old path, so it is dropped.
        fImpl->cache = nullptr;
        fImpl->version = ~0ull;
    }
    return *this;
}
MDataHandle::~MDataHandle() { delete fImpl; }

namespace {

// Every query goes through this, so a handle whose node is gone behaves as one with no attribute.
const Attribute* handleAttr(const HandleImpl* h) { return h->n() ? h->path.attr : nullptr; }

bool numericLeaf(const Attribute* a) { return a && a->kind == AttrKind::Numeric && a->children.empty(); }

bool matrixKind(const Attribute* a) {
    return a && (a->kind == AttrKind::Matrix || (a->kind == AttrKind::Typed && a->dataType == MFnData::kMatrix));
}

}  // namespace

bool MDataHandle::isNumeric() const { return numericLeaf(handleAttr(fImpl)); }

// Always false; the flags still report whether the attribute is a numeric leaf and whether the
// handle is invalid.
bool MDataHandle::isGeneric(bool& isNumeric, bool& isNull) const {
    isNumeric = this->isNumeric();
    isNull = handleAttr(fImpl) == nullptr;
    return false;
}

MFnNumericData::Type MDataHandle::numericType() const {
    const Attribute* a = handleAttr(fImpl);
    return a && a->kind == AttrKind::Numeric ? a->numeric : MFnNumericData::kInvalid;
}

MFnData::Type MDataHandle::type() const {
    const Attribute* a = handleAttr(fImpl);
    if (!a) return MFnData::kInvalid;
    if (a->kind == AttrKind::Numeric) return MFnData::kNumeric;
    if (a->kind == AttrKind::Matrix) return MFnData::kMatrix;
    if (a->kind == AttrKind::Typed) return a->dataType;
    return MFnData::kInvalid;
}

MObject MDataHandle::attribute() {
    const Attribute* a = handleAttr(fImpl);
    return a ? standin::detail::objectOf(const_cast<Attribute*>(a)) : MObject();
}

// Matrices and numeric compounds get a new data object filled with the current values, at most
// four children. Changing that object does not change the block. Other kinds return the stored
// object itself.
MObject MDataHandle::data() {
    const Attribute* a = handleAttr(fImpl);
    if (!a) return MObject();
    if (matrixKind(a)) return Access::makeObject(new standin::detail::MatrixData(fImpl->value().matrix()));
    if (a->kind == AttrKind::Numeric && !a->children.empty()) {
        auto* d = new standin::detail::NumericData(a->numeric);
        for (size_t k = 0; k < a->children.size() && k < 4; ++k) d->v[k] = fImpl->childNumber(k);
        return Access::makeObject(d);
    }
    return fImpl->value().data();
}

// The reference points into the block only when the stored value is already a bool. Otherwise it
// points to a scratch copy, and a write through it is lost.
bool& MDataHandle::asBool() const {
    Instance* i = fImpl->inst(false);
    if (i && numericLeaf(fImpl->path.attr) && i->value.kind() == Value::kBool) return i->value.boolRef();
    bool& r = standin::detail::scratch().b;
    r = numericLeaf(handleAttr(fImpl)) && fImpl->value().asBool();
    return r;
}

char& MDataHandle::asChar() const {
    char& r = standin::detail::scratch().c;
    // Char and short are never stored as such, so these always return a scratch copy.
    r = numericLeaf(handleAttr(fImpl)) ? static_cast<char>(static_cast<int>(fImpl->value().number())) : 0;
    return r;
}

short& MDataHandle::asShort() const {
    short& r = standin::detail::scratch().s;
    r = numericLeaf(handleAttr(fImpl)) ? static_cast<short>(static_cast<int>(fImpl->value().number())) : 0;
    return r;
}

int& MDataHandle::asInt() const {
    Instance* i = fImpl->inst(false);
    // Example: an int attribute holding an int hands back a reference into the block; a float
    // attribute read with asInt gets a truncated copy in scratch.
    if (i && numericLeaf(fImpl->path.attr) && i->value.kind() == Value::kInt) return i->value.intRef();
    int& r = standin::detail::scratch().i;
    r = numericLeaf(handleAttr(fImpl)) ? static_cast<int>(fImpl->value().number()) : 0;
    return r;
}

float& MDataHandle::asFloat() const {
    Instance* i = fImpl->inst(false);
    if (i && numericLeaf(fImpl->path.attr) && i->value.kind() == Value::kFloat) return i->value.floatRef();
    float& r = standin::detail::scratch().f;
    r = numericLeaf(handleAttr(fImpl)) ? static_cast<float>(fImpl->value().number()) : 0.0f;
    return r;
}

double& MDataHandle::asDouble() const {
    Instance* i = fImpl->inst(false);
    if (i && numericLeaf(fImpl->path.attr) && i->value.kind() == Value::kDouble) return i->value.doubleRef();
    double& r = standin::detail::scratch().d;
    r = numericLeaf(handleAttr(fImpl)) ? fImpl->value().number() : 0.0;
    return r;
}

MMatrix& MDataHandle::asMatrix() const {
    const Attribute* a = handleAttr(fImpl);
    if (matrixKind(a)) {
        Instance* i = fImpl->inst(false);
        if (i) {
            // A value of another kind is replaced by the attribute's default matrix, so a
            // reference into the block can always be handed out.
            if (i->value.kind() != Value::kMatrix) i->value = Value::ofMatrix(a->defaultValue.matrix());
            return i->value.matrixRef();
        }
    }
    // An invalid or non-matrix handle gets a ring slot holding the default or an identity MMatrix.
    MMatrix& r = standin::detail::ringSlot<MMatrix, 64>();
    r = matrixKind(a) ? a->defaultValue.matrix() : MMatrix();
    return r;
}

// Triples are always built in scratch from the children's values, so a write through the result
// never reaches the block. Missing children read 0.
double3& MDataHandle::asDouble3() const {
    const Attribute* a = handleAttr(fImpl);
    double3& r = standin::detail::scratch().d3;
    for (size_t k = 0; k < 3; ++k)
        r[k] = a && a->kind == AttrKind::Numeric && k < a->children.size() ? fImpl->childNumber(k) : 0.0;
    return r;
}

float3& MDataHandle::asFloat3() const {
    const Attribute* a = handleAttr(fImpl);
    float v[3];
    for (size_t k = 0; k < 3; ++k)
        v[k] = a && a->kind == AttrKind::Numeric && k < a->children.size() ? static_cast<float>(fImpl->childNumber(k)) : 0.0f;
    float3& r = standin::detail::scratch().f3;
    for (size_t k = 0; k < 3; ++k) r[k] = v[k];
    return r;
}

int3& MDataHandle::asInt3() const {
    const Attribute* a = handleAttr(fImpl);
    int v[3];
    for (size_t k = 0; k < 3; ++k)
        v[k] = a && a->kind == AttrKind::Numeric && k < a->children.size() ? static_cast<int>(fImpl->childNumber(k)) : 0;
    int3& r = standin::detail::scratch().i3;
    for (size_t k = 0; k < 3; ++k) r[k] = v[k];
    return r;
}

MString& MDataHandle::asString() const {
    const Attribute* a = handleAttr(fImpl);
    const std::string& s = a && a->kind == AttrKind::Typed && a->dataType == MFnData::kString
                               ? fImpl->value().string()
                               : Value().string();
    // A fresh MString built from the value, in a ring of 64 per thread.
    MString& r = standin::detail::ringSlot<MString, 64>();
    r = MString(s.c_str(), static_cast<int>(s.size()));
    return r;
}

MObject MDataHandle::asMesh() const {
    const Attribute* a = handleAttr(fImpl);
    if (!a || a->kind != AttrKind::Typed || a->dataType != MFnData::kMesh) return MObject();
    return fImpl->value().data();
}

MPxData* MDataHandle::asPluginData() const {
    const Attribute* a = handleAttr(fImpl);
    if (!a || a->kind != AttrKind::Typed) return nullptr;
    // Non-plug-in data fails the cast and gives null.
    auto* d = dynamic_cast<standin::detail::PluginData*>(Access::object(fImpl->value().data()));
    return d ? d->px : nullptr;
}

namespace {

// Writes only numeric leaves, creating the instance if needed. The value is converted to the
// attribute's numeric type; a boolean attribute stores whether the value is non-zero. Example:
// set(2.5) on a boolean attribute stores true.
void setNumber(HandleImpl* h, double v, bool isBool) {
    const Attribute* a = handleAttr(h);
    if (!numericLeaf(a)) return;
    Instance* i = h->inst(true);
    if (!i) return;
    i->value = a->numeric == MFnNumericData::kBoolean ? Value::ofBool(isBool ? v != 0.0 : v != 0.0)
                                                      : standin::detail::numericValue(a->numeric, v);
}

// The child count must match exactly. Example: set(1, 2, 3) on a two-child compound is ignored.
void setChildren(HandleImpl* h, const double* v, size_t n) {
    const Attribute* a = handleAttr(h);
    if (!a || a->kind != AttrKind::Numeric || a->children.size() != n) return;
    Instance* i = h->inst(true);
    if (!i || !i->children) return;
    for (size_t k = 0; k < n; ++k)
        i->children[k].one.value = standin::detail::numericValue(a->children[k]->numeric, v[k]);
}

// The kind of data object decides the case. Numeric data must match the child count, and matrix
// data a matrix attribute. Any other data needs a typed attribute that is neither string nor
// matrix. There, a null object clears the value, plug-in data must carry the attribute's plug-in
// data id, and other data must have the attribute's data type.
MStatus setData(HandleImpl* h, const MObject& data) {
    const Attribute* a = handleAttr(h);
    if (!a) return standin::detail::notAlive();
    auto* d = dynamic_cast<standin::detail::Data*>(Access::object(data));
    if (auto* nd = dynamic_cast<standin::detail::NumericData*>(d)) {
        if (a->kind != AttrKind::Numeric || a->children.size() != nd->count()) return MStatus::kInvalidParameter;
        setChildren(h, nd->v, nd->count());
        return MStatus();
    }
    if (auto* md = dynamic_cast<standin::detail::MatrixData*>(d)) {
        if (!matrixKind(a)) return MStatus::kInvalidParameter;
        Instance* i = h->inst(true);
        if (!i) return MStatus::kFailure;
        i->value = Value::ofMatrix(md->matrix);
        return MStatus();
    }
    if (a->kind != AttrKind::Typed || a->dataType == MFnData::kString || a->dataType == MFnData::kMatrix)
        return MStatus::kInvalidParameter;
    if (data.isNull()) {
        Instance* i = h->inst(true);
        if (i) i->value = Value();
        return MStatus();
    }
    if (!d) return MStatus::kInvalidParameter;
    if (a->dataType == MFnData::kPlugin) {
        auto* p = dynamic_cast<standin::detail::PluginData*>(d);
        if (!p || p->type->id != a->pluginDataId) return MStatus::kInvalidParameter;
    } else if (d->dataType() != a->dataType) {
        return MStatus::kInvalidParameter;
    }
    Instance* i = h->inst(true);
    if (!i) return MStatus::kFailure;
    i->value = Value::ofData(data);
    return MStatus();
}

}  // namespace

void MDataHandle::set(bool v) { setNumber(fImpl, v ? 1.0 : 0.0, true); }
void MDataHandle::set(char v) { setNumber(fImpl, v, false); }
void MDataHandle::set(short v) { setNumber(fImpl, v, false); }
void MDataHandle::set(int v) { setNumber(fImpl, v, false); }
void MDataHandle::set(float v) { setNumber(fImpl, v, false); }
void MDataHandle::set(double v) { setNumber(fImpl, v, false); }
void MDataHandle::set(const MMatrix& v) {
    if (!matrixKind(handleAttr(fImpl))) return;
    Instance* i = fImpl->inst(true);
    if (i) i->value = Value::ofMatrix(v);
}
void MDataHandle::set(int v1, int v2, int v3) {
    double d[3] = {double(v1), double(v2), double(v3)};
    setChildren(fImpl, d, 3);
}
void MDataHandle::set(float v1, float v2, float v3) {
    double d[3] = {v1, v2, v3};
    setChildren(fImpl, d, 3);
}
void MDataHandle::set(double v1, double v2, double v3) {
    double d[3] = {v1, v2, v3};
    setChildren(fImpl, d, 3);
}
void MDataHandle::set(const MString& v) {
    const Attribute* a = handleAttr(fImpl);
    if (!a || a->kind != AttrKind::Typed || a->dataType != MFnData::kString) return;
    Instance* i = fImpl->inst(true);
    if (i) i->value = Value::ofString(Access::text(v));
}
MStatus MDataHandle::set(const MObject& data) { return setData(fImpl, data); }

// The type id is read under guarded, falling back to 0 if that call fails. An id with no
// registered data type is rejected. The MPxData is wrapped, not copied.
MStatus MDataHandle::set(MPxData* data) {
    if (!data) return MStatus::kInvalidParameter;
    unsigned id = standin::detail::guarded([&]() { return data->typeId().id(); }, 0u);
    standin::detail::DataType* t = standin::detail::findDataType(id);
    if (!t) return MStatus::kInvalidParameter;
    MObject o = Access::makeObject(new standin::detail::PluginData(t, data));
    return setData(fImpl, o);
}

void MDataHandle::setBool(bool v) { set(v); }
void MDataHandle::setChar(char v) { set(v); }
void MDataHandle::setShort(short v) { set(v); }
void MDataHandle::setInt(int v) { set(v); }
void MDataHandle::setFloat(float v) { set(v); }
void MDataHandle::setDouble(double v) { set(v); }
void MDataHandle::setMMatrix(const MMatrix& v) { set(v); }
void MDataHandle::setString(const MString& v) { set(v); }
MStatus MDataHandle::setMObject(const MObject& data) { return set(data); }
MStatus MDataHandle::setMPxData(MPxData* data) { return set(data); }

MDataHandle MDataHandle::child(const MPlug& plug) {
    const PlugPath* p = standin::detail::plugPath(plug);
    return p ? child(standin::detail::objectOf(p->attr)) : MDataHandle();
}

// Only a direct child of the handle's attribute is accepted, and never from an array plug. The
// child handle addresses the same node, with the child appended to the path.
MDataHandle MDataHandle::child(const MObject& attribute) {
    const Attribute* a = handleAttr(fImpl);
    Attribute* c = standin::detail::attributeOf(attribute);
    if (!a || !c || c->parent != a || fImpl->path.isArrayPlug()) return MDataHandle();
    return standin::detail::makeHandle(fImpl->n(), standin::detail::childPath(fImpl->path, c));
}

namespace {

// Like copyAcross, but data whose type asks to be copied by handles gets its own copy, and the
// destination is left empty if that copy fails. Array children are skipped on both sides.
void copyValues(Instance& dst, const Attribute* da, const Instance* src, const Attribute* sa) {
    if (da->children.empty()) {
        const Value& v = src ? src->value : sa->defaultValue;
        if (v.kind() == Value::kData) {
            auto* d = dynamic_cast<standin::detail::Data*>(Access::object(v.data()));
            if (d && d->copiedByHandles()) {
                standin::detail::Data* c = d->copyValue();
                dst.value = c ? Value::ofData(Access::makeObject(c)) : Value();
                return;
            }
        }
        if (da->kind == AttrKind::Numeric && v.isNumeric())
            dst.value = standin::detail::numericValue(da->numeric, v.number());
        else
            dst.value = v;
        return;
    }
    if (!dst.children) standin::detail::initInstance(dst, da);
    size_t n = std::min(da->children.size(), sa->children.size());
    for (size_t k = 0; k < n; ++k) {
        if (da->children[k]->array || sa->children[k]->array) continue;
        const Instance* sc = src && src->children ? &src->children[k].one : nullptr;
        copyValues(dst.children[k].one, da->children[k], sc, sa->children[k]);
    }
}

// Numeric leaves match each other whatever their numeric type, and so do the two matrix kinds.
// Other leaves need the same kind, data type and plug-in data id. Compounds need the same child
// count and matching children by position.
bool sameShape(const Attribute* a, const Attribute* b) {
    if (a->children.size() != b->children.size()) return false;
    if (a->children.empty()) {
        if (a->kind == AttrKind::Numeric && b->kind == AttrKind::Numeric) return true;
        if (matrixKind(a) && matrixKind(b)) return true;
        return a->kind == b->kind && a->dataType == b->dataType && a->pluginDataId == b->pluginDataId;
    }
    for (size_t k = 0; k < a->children.size(); ++k)
        if (!sameShape(a->children[k], b->children[k])) return false;
    return true;
}

}  // namespace

MStatus MDataHandle::copy(const MDataHandle& src) {
    const Attribute* da = handleAttr(fImpl);
    const Attribute* sa = handleAttr(src.fImpl);
    if (!da || !sa) return MStatus::kInvalidParameter;
    if (!sameShape(da, sa)) return MStatus::kInvalidParameter;
    Instance* d = fImpl->inst(true);
    if (!d) return MStatus::kFailure;
    const Instance* s = src.fImpl->inst(false);
    // Both handles address the same instance, so there is nothing to copy.
    if (s == d) return MStatus();
    copyValues(*d, da, s, sa);
    return MStatus();
}

void MDataHandle::setClean() {
    Node* n = fImpl->n();
    if (n && fImpl->path.attr) standin::detail::setClean(n, fImpl->path);
}

// ---------------------------------------------------------------------------------------------
// MArrayDataHandle

MArrayDataHandle::MArrayDataHandle() : fImpl(new ArrayHandleImpl) {}

// Only a handle on a whole array plug with all ancestor indices given can be viewed as an array.
// Any other handle leaves this one invalid.
MArrayDataHandle::MArrayDataHandle(const MDataHandle& in, MStatus* s) : fImpl(new ArrayHandleImpl) {
    const HandleImpl* h = Access::impl(in);
    if (h->n() && h->path.attr && h->path.isArrayPlug() && !h->path.hasUnsetAncestor()) {
        fImpl->node = h->node;
        fImpl->path = h->path;
        setStatus(s, MStatus());
    } else {
        setStatus(s, MStatus(MStatus::kInvalidParameter));
    }
}

MArrayDataHandle::MArrayDataHandle(const MArrayDataHandle& other) : fImpl(new ArrayHandleImpl(*other.fImpl)) {}

MArrayDataHandle& MArrayDataHandle::operator=(const MArrayDataHandle& other) {
    if (this != &other) *fImpl = *other.fImpl;
    return *this;
}

MArrayDataHandle::~MArrayDataHandle() { delete fImpl; }

namespace {

// Builds the path of the element at the current position by filling in the innermost array index
// with that element's logical index.
bool elementPath(const ArrayHandleImpl* h, PlugPath& out, MStatus* s) {
    const standin::detail::Slot* slot = h->slot();
    if (!h->n() || !slot || h->pos >= slot->elems.size()) {
        setStatus(s, Access::status(MStatus::kInvalidParameter, "no current element"));
        return false;
    }
    out = h->path;
    out.idx[h->path.attr->arrayLevel - 1] = slot->elems[h->pos].index;
    setStatus(s, MStatus());
    return true;
}

}  // namespace

// The element is evaluated before the handle is made, and a failure is reported through the
// status. outputValue below skips evaluation.
MDataHandle MArrayDataHandle::inputValue(MStatus* s) {
    PlugPath p;
    if (!elementPath(fImpl, p, s)) return MDataHandle();
    MStatus st = standin::detail::evaluate(fImpl->n(), p);
    setStatus(s, st);
    return standin::detail::makeHandle(fImpl->n(), p);
}

MDataHandle MArrayDataHandle::outputValue(MStatus* s) {
    PlugPath p;
    if (!elementPath(fImpl, p, s)) return MDataHandle();
    return standin::detail::makeHandle(fImpl->n(), p);
}

// Nested array access from an array handle always fails with an invalid handle.
MArrayDataHandle MArrayDataHandle::inputArrayValue(MStatus* s) {
    setStatus(s, MStatus(MStatus::kInvalidParameter));
    return standin::detail::makeArrayHandle(nullptr, PlugPath());
}

MArrayDataHandle MArrayDataHandle::outputArrayValue(MStatus* s) {
    setStatus(s, MStatus(MStatus::kInvalidParameter));
    return standin::detail::makeArrayHandle(nullptr, PlugPath());
}

// Advances until one past the last element. Example: with 3 elements and pos 2, next moves pos to
// 3 and reports failure; further calls stay there.
MStatus MArrayDataHandle::next() {
    const standin::detail::Slot* slot = fImpl->slot();
    size_t n = slot ? slot->elems.size() : 0;
    if (fImpl->pos < n) ++fImpl->pos;
    return fImpl->pos < n ? MStatus() : MStatus(MStatus::kFailure);
}

unsigned int MArrayDataHandle::elementCount(MStatus* s) {
    if (!fImpl->n()) {
        setStatus(s, MStatus(MStatus::kInvalidParameter));
        return 0;
    }
    setStatus(s, MStatus());
    const standin::detail::Slot* slot = fImpl->slot();
    return slot ? static_cast<unsigned>(slot->elems.size()) : 0;
}

unsigned int MArrayDataHandle::elementIndex(MStatus* s) {
    PlugPath p;
    // kUnsetIndex is returned when there is no current element.
    if (!elementPath(fImpl, p, s)) return kUnsetIndex;
    return p.idx[fImpl->path.attr->arrayLevel - 1];
}

MStatus MArrayDataHandle::jumpToElement(unsigned int index) {
    const standin::detail::Slot* slot = fImpl->slot();
    // Looked up by logical index; the position is the element's offset in the element list.
    const standin::detail::Element* e = slot ? slot->find(index) : nullptr;
    if (!e) return Access::status(MStatus::kInvalidParameter, "no element with logical index " + std::to_string(index));
    fImpl->pos = static_cast<unsigned>(e - slot->elems.data());
    return MStatus();
}

MStatus MArrayDataHandle::jumpToArrayElement(unsigned int position) {
    const standin::detail::Slot* slot = fImpl->slot();
    if (!slot || position >= slot->elems.size()) return MStatus::kInvalidParameter;
    fImpl->pos = position;
    return MStatus();
}

MStatus MArrayDataHandle::setClean() {
    Node* n = fImpl->n();
    if (!n) return MStatus::kInvalidParameter;
    standin::detail::setClean(n, fImpl->path);
    return MStatus();
}

// Same as setClean: every element and the array's allDirty are cleaned.
MStatus MArrayDataHandle::setAllClean() { return setClean(); }
