// MItDependencyGraph: depth- or breadth-first walks over nodes or plugs, each visited once.

#include "graph/graph.h"
#include "support/testHooks.h"

#include <maya/MItDependencyGraph.h>
#include <maya/MObjectArray.h>
#include <maya/MPlugArray.h>

#include <algorithm>
#include <deque>
#include <set>

namespace standin {
namespace detail {

namespace {

// Every existing instance of attribute a on the node (all indices set), ascending.
void instancesOf(Node* node, Attribute* a, std::vector<PlugPath>& out) {
    // attributeChain fills chain with n attributes, and chain[0] is the one the walk starts from,
    // because only k > 0 descends with childPath. The walk keeps a set of partial paths and widens
    // it at every array level to the elements that exist. For example, if a is a child of a
    // compound array that holds elements 0 and 3, the result is two paths, with indices 0 and 3.
    const Attribute* chain[32];
    int n = attributeChain(a, chain);
    std::vector<PlugPath> cur(1);
    cur[0].attr = const_cast<Attribute*>(chain[0]);
    for (int k = 0; k < n; ++k) {
        const Attribute* x = chain[k];
        std::vector<PlugPath> next;
        for (PlugPath p : cur) {
            p = k == 0 ? p : childPath(p, const_cast<Attribute*>(x));
            if (!x->array) {
                next.push_back(p);
                continue;
            }
            const Slot* slot = findArraySlot(node, p);
            // An array level with no slot on this node has no instances, so that partial path is
            // dropped rather than kept with an unset index.
            if (!slot) continue;
            for (const Element& e : slot->elems) {
                PlugPath q = p;
                // arrayLevel is 1-based, so it addresses idx by arrayLevel - 1.
                q.idx[x->arrayLevel - 1] = e.index;
                next.push_back(q);
            }
        }
        cur.swap(next);
    }
    for (PlugPath& p : cur) {
        // The last path is retagged with a, so every result names the requested attribute.
        p.attr = a;
        out.push_back(p);
    }
}

// p is q or below it (indices of q's levels equal).
bool atOrBelow(const PlugPath& p, const PlugPath& q) {
    // p must be on q's attribute or one of its descendants. Projecting p up to q's attribute must
    // then give q exactly, which makes the indices on their shared array levels match.
    if (p.attr != q.attr && !q.attr->isAncestorOf(p.attr)) return false;
    return ancestorPath(p, q.attr) == q;
}

// Orders connections by their source or destination path, chosen by src, and breaks ties with
// serial. Connections that share a path therefore still come out in a fixed order.
bool byAddress(Connection* a, Connection* b, bool src) {
    const PlugPath& x = src ? a->srcPath : a->dstPath;
    const PlugPath& y = src ? b->srcPath : b->dstPath;
    if (x < y) return true;
    if (y < x) return false;
    return a->serial < b->serial;
}

}  // namespace

// Holds the walk settings, the pending frontier and the seen sets. done stays true until reset or
// advance finds an item that passes the filter. Only one of seenNodes and seenPlugs is used,
// chosen by level.
class GraphWalk {
public:
    struct Item {
        MObject node;
        MPlug plug;  // plug level, or the root plug of a node-level walk
        // The root flag is true only for the start item. It is expanded even when it fails the
        // filter, and at node level it limits the exits to the root plug.
        bool root;
    };

    MObject rootNode;
    MPlug rootPlug;
    bool plugRoot = false;
    MFn::Type filter = MFn::kInvalid;
    MItDependencyGraph::Direction direction = MItDependencyGraph::kDownstream;
    MItDependencyGraph::Traversal traversal = MItDependencyGraph::kDepthFirst;
    MItDependencyGraph::Level level = MItDependencyGraph::kNodeLevel;
    bool pruneOnFilter = true;
    bool valid = false;

    bool done = true;
    Item current;
    // Set by prune and consumed by the following next, which then skips expanding the current
    // item.
    bool pruneCurrent = false;
    std::deque<Item> frontier;
    std::set<Node*> seenNodes;
    std::set<std::pair<Node*, PlugPath>> seenPlugs;
    std::vector<MObject> visitedNodes;
    std::vector<MPlug> visitedPlugs;

    // Reset clears every seen set and visited list, so a restart reports items again from the
    // beginning. An invalid walk, or a root whose node no longer resolves, ends with done set to
    // true.
    void reset() {
        frontier.clear();
        seenNodes.clear();
        seenPlugs.clear();
        visitedNodes.clear();
        visitedPlugs.clear();
        done = true;
        if (!valid) return;
        Node* n = plugRoot ? plugNode(rootPlug) : nodeOf(rootNode);
        if (!n) return;
        Item root{n->mobject(), plugRoot ? rootPlug : MPlug(), true};
        // Breadth-first marks items as seen when they are queued, so each item enters the queue
        // once. Depth-first marks them only when they are popped, at the check in advance.
        if (traversal == MItDependencyGraph::kBreadthFirst) markSeen(root);
        frontier.push_back(root);
        advance();
    }

    // Neighbours are expanded lazily, here rather than when an item is reported. That lets a prune
    // call between reporting and next suppress the expansion.
    void next() {
        if (done) return;
        if (!pruneCurrent) expand(current);
        pruneCurrent = false;
        advance();
    }

private:
    bool plugLevel() const { return level == MItDependencyGraph::kPlugLevel; }
    bool downstream() const { return direction == MItDependencyGraph::kDownstream; }

    // Returns false when already seen.
    bool markSeen(const Item& it) {
        Node* n = nodeOf(it.node);
        if (plugLevel()) return seenPlugs.insert({n, *plugPath(it.plug)}).second;
        return seenNodes.insert(n).second;
    }
    bool isSeen(const Item& it) const {
        Node* n = nodeOf(it.node);
        if (plugLevel()) return seenPlugs.count({n, *plugPath(it.plug)}) != 0;
        return seenNodes.count(n) != 0;
    }

    bool passes(const Item& it) const { return filter == MFn::kInvalid || it.node.hasFn(filter); }

    void advance() {
        bool bfs = traversal == MItDependencyGraph::kBreadthFirst;
        while (!frontier.empty()) {
            // Breadth-first takes from the front of the frontier and depth-first takes from the
            // back.
            Item it = bfs ? frontier.front() : frontier.back();
            if (bfs)
                frontier.pop_front();
            else
                frontier.pop_back();
            // Items whose node no longer resolves are dropped without being reported or expanded.
            if (!nodeOf(it.node)) continue;
            // In depth-first order an item can be queued more than once. Only the first pop
            // reports it, and later copies are skipped.
            if (!bfs && !markSeen(it)) continue;
            if (passes(it)) {
                current = it;
                done = false;
                visitedNodes.push_back(it.node);
                if (plugLevel()) visitedPlugs.push_back(it.plug);
                return;
            }
            // An item that fails the filter is not reported. When pruning is on, the walk does not
            // pass through it, except at the root, so a non-matching start still leads somewhere.
            if (!pruneOnFilter || it.root) expand(it);
        }
        done = true;
    }

    void expand(const Item& it) {
        std::vector<Item> nbrs;
        neighbours(it, nbrs);
        bool bfs = traversal == MItDependencyGraph::kBreadthFirst;
        if (bfs) {
            for (Item& n : nbrs)
                if (markSeen(n)) frontier.push_back(n);
        } else {
            // Neighbours are pushed in reverse, so nbrs[0] lands at the back and is popped first.
            // Depth-first therefore follows neighbours in the same order as breadth-first. The
            // isSeen test only trims the frontier; the markSeen check in advance is the one that
            // decides.
            for (auto r = nbrs.rbegin(); r != nbrs.rend(); ++r)
                if (!isSeen(*r)) frontier.push_back(*r);
        }
    }

    void neighbours(const Item& it, std::vector<Item>& out) {
        Node* n = nodeOf(it.node);
        if (!n) return;
        if (!plugLevel()) {
            // A node-level walk from a plug leaves the root through that plug only.
            const PlugPath* only = it.root && !it.plug.isNull() ? plugPath(it.plug) : nullptr;
            std::vector<Connection*> conns;
            if (downstream()) {
                // Downstream edges are sorted by source path for a stable order. Upstream edges
                // follow the order of n->in.
                conns = n->out;
                std::sort(conns.begin(), conns.end(), [](Connection* a, Connection* b) { return byAddress(a, b, true); });
            } else {
                for (auto& kv : n->in) conns.push_back(kv.second);
            }
            std::vector<Node*> seen;
            for (Connection* c : conns) {
                const PlugPath& own = downstream() ? c->srcPath : c->dstPath;
                // An edge is kept when its path on this node is at, above or below the root plug.
                // A connection on a parent compound or on a child of the root plug therefore also
                // counts.
                if (only && !atOrBelow(own, *only) && !atOrBelow(*only, own)) continue;
                Node* other = downstream() ? c->dst : c->src;
                // Several connections to the same node yield a single neighbour.
                if (std::find(seen.begin(), seen.end(), other) != seen.end()) continue;
                seen.push_back(other);
                out.push_back(Item{other->mobject(), MPlug(), false});
            }
            return;
        }
        const PlugPath& p = *plugPath(it.plug);
        // Connected plugs.
        std::vector<Connection*> conns;
        if (downstream()) {
            // Downstream, the edges come from p and from every plug below it.
            for (Connection* c : n->out)
                if (atOrBelow(c->srcPath, p)) conns.push_back(c);
            std::sort(conns.begin(), conns.end(), [](Connection* a, Connection* b) { return byAddress(a, b, true); });
        } else {
            if (Connection* c = drivingConnection(n, p)) conns.push_back(c);
            for (auto& kv : n->in)
                if (atOrBelow(kv.first, p) && kv.first != p) conns.push_back(kv.second);
        }
        for (Connection* c : conns) {
            Node* other = downstream() ? c->dst : c->src;
            out.push_back(Item{other->mobject(), makePlug(other, downstream() ? c->dstPath : c->srcPath), false});
        }
        // Plugs of the node that this one affects (downstream) or that affect it (upstream).
        NodeType* t = n->type;
        std::vector<Attribute*> attrs;
        // The affects data is gathered for p's attribute and each of its ancestors. For example,
        // for a child c of compound x, the lists of both c and x are merged without duplicates.
        // They are then sorted by attribute index.
        for (const Attribute* a = p.attr; a; a = a->parent) {
            const auto& list = downstream() ? t->affects[a->index] : t->affectedBy[a->index];
            for (Attribute* b : list)
                if (std::find(attrs.begin(), attrs.end(), b) == attrs.end()) attrs.push_back(b);
        }
        std::sort(attrs.begin(), attrs.end(), [](Attribute* a, Attribute* b) { return a->index < b->index; });
        for (Attribute* b : attrs) {
            std::vector<PlugPath> inst;
            instancesOf(n, b, inst);
            // Each affected attribute gives every instance that exists on the node, not only those
            // sharing p's indices.
            for (const PlugPath& q : inst) out.push_back(Item{it.node, makePlug(n, q), false});
        }
    }
};

}  // namespace detail
}  // namespace standin

using standin::detail::Access;
using standin::detail::GraphWalk;
using standin::detail::setStatus;

namespace {

// The settings are stored before the checks, so the query methods report them even when
// construction fails. A refusal from the pool or the test hook leaves the walk invalid with that
// status.
MStatus setup(GraphWalk* w, MFn::Type filter, MItDependencyGraph::Direction d, MItDependencyGraph::Traversal t,
              MItDependencyGraph::Level l) {
    w->filter = filter;
    w->direction = d;
    w->traversal = t;
    w->level = l;
    MStatus st;
    if (standin::detail::refuseFromPool("MItDependencyGraph::MItDependencyGraph", &st) ||
        STANDIN_INJECT("MItDependencyGraph::MItDependencyGraph", &st)) {
        w->valid = false;
        return st;
    }
    return MStatus();
}

}  // namespace

MItDependencyGraph::MItDependencyGraph(MObject& rootNode, MFn::Type filter, Direction direction,
                                       Traversal traversal, Level level, MStatus* ReturnStatus)
    : fImpl(new GraphWalk) {
    MStatus st = setup(fImpl, filter, direction, traversal, level);
    if (st) {
        standin::detail::Node* n = standin::detail::nodeInScene(rootNode);
        if (!n) {
            st = standin::detail::badNodeStatus(rootNode);
        } else {
            fImpl->valid = true;
            fImpl->rootNode = rootNode;
            if (level == kPlugLevel) {
                // A plug-level walk from a node starts at its message plug.
                fImpl->plugRoot = true;
                fImpl->rootPlug = standin::detail::makePlug(n, n->type->attrs[0]);
            }
        }
    }
    // Reset runs even after a failure. It leaves done set to true, so isDone reports the walk as
    // finished.
    fImpl->reset();
    setStatus(ReturnStatus, st);
}

MItDependencyGraph::MItDependencyGraph(MPlug& rootPlug, MFn::Type filter, Direction direction, Traversal traversal,
                                       Level level, MStatus* ReturnStatus)
    : fImpl(new GraphWalk) {
    MStatus st = setup(fImpl, filter, direction, traversal, level);
    if (st) {
        standin::detail::Node* n = standin::detail::plugNode(rootPlug);
        const standin::detail::PlugPath* p = standin::detail::plugPath(rootPlug);
        // A plug with no path is a bad parameter. A plug on a node that is not in the scene gets
        // the not-alive status instead.
        if (!p) {
            st = Access::status(MStatus::kInvalidParameter, "null plug");
        } else if (!n || n->state != standin::detail::Node::kScene) {
            st = standin::detail::notAlive();
        } else {
            fImpl->valid = true;
            fImpl->plugRoot = true;
            fImpl->rootPlug = rootPlug;
            fImpl->rootNode = n->mobject();
        }
    }
    fImpl->reset();
    setStatus(ReturnStatus, st);
}

MItDependencyGraph::~MItDependencyGraph() { delete fImpl; }

// A walk that failed construction stays done and reports kInvalidParameter on every reset.
MStatus MItDependencyGraph::reset() {
    fImpl->reset();
    return fImpl->valid ? MStatus() : MStatus(MStatus::kInvalidParameter);
}

bool MItDependencyGraph::isDone(MStatus* s) const {
    setStatus(s, MStatus());
    return fImpl->done;
}

MStatus MItDependencyGraph::next() {
    if (fImpl->done) return MStatus::kFailure;
    fImpl->next();
    return MStatus();
}

// The current item has already been reported. Pruning only stops its neighbours from being queued
// at the following next.
MStatus MItDependencyGraph::prune() {
    if (fImpl->done) return MStatus::kFailure;
    fImpl->pruneCurrent = true;
    return MStatus();
}

MObject MItDependencyGraph::rootNode(MStatus* s) const {
    setStatus(s, fImpl->valid ? MStatus() : MStatus(MStatus::kInvalidParameter));
    return fImpl->rootNode;
}

MPlug MItDependencyGraph::rootPlug(MStatus* s) const {
    setStatus(s, fImpl->valid ? MStatus() : MStatus(MStatus::kInvalidParameter));
    return fImpl->rootPlug;
}

MObject MItDependencyGraph::currentItem(MStatus* s) const { return thisNode(s); }

MObject MItDependencyGraph::thisNode(MStatus* s) const {
    if (fImpl->done) {
        setStatus(s, MStatus(MStatus::kFailure));
        return MObject();
    }
    setStatus(s, MStatus());
    return fImpl->current.node;
}

// In a node-level walk, the plug is the root plug on the root item and a null MPlug on every other
// item.
MPlug MItDependencyGraph::thisPlug(MStatus* s) const {
    if (fImpl->done) {
        setStatus(s, MStatus(MStatus::kFailure));
        return MPlug();
    }
    setStatus(s, MStatus());
    return fImpl->current.plug;
}

MPlug MItDependencyGraph::previousPlug(MStatus* s) const {
    // previousPlug always reports kNotImplemented and returns a null plug.
    setStatus(s, MStatus(MStatus::kNotImplemented));
    return MPlug();
}

MFn::Type MItDependencyGraph::currentFilter(MStatus* s) const {
    setStatus(s, MStatus());
    return fImpl->filter;
}

// A new filter restarts the walk and clears the visited lists. kInvalid means no filtering, and
// resetFilter sets it.
MStatus MItDependencyGraph::setCurrentFilter(MFn::Type filter) {
    fImpl->filter = filter;
    return reset();
}

MStatus MItDependencyGraph::resetFilter() { return setCurrentFilter(MFn::kInvalid); }

bool MItDependencyGraph::isPrunedOnFilter(MStatus* s) const {
    setStatus(s, MStatus());
    return fImpl->pruneOnFilter;
}

// Changing pruning restarts the walk, so that what was skipped before is reconsidered.
void MItDependencyGraph::enablePruningOnFilter() {
    fImpl->pruneOnFilter = true;
    fImpl->reset();
}

void MItDependencyGraph::disablePruningOnFilter() {
    fImpl->pruneOnFilter = false;
    fImpl->reset();
}

MItDependencyGraph::Direction MItDependencyGraph::currentDirection(MStatus* s) const {
    setStatus(s, MStatus());
    return fImpl->direction;
}

MItDependencyGraph::Traversal MItDependencyGraph::currentTraversal(MStatus* s) const {
    setStatus(s, MStatus());
    return fImpl->traversal;
}

MItDependencyGraph::Level MItDependencyGraph::currentLevel(MStatus* s) const {
    setStatus(s, MStatus());
    return fImpl->level;
}

// The list holds only items reported since the last reset, in order. Filtered-out items that were
// passed through are not included.
MStatus MItDependencyGraph::getNodesVisited(MObjectArray& nodes) const {
    nodes.clear();
    for (const MObject& o : fImpl->visitedNodes) nodes.append(o);
    return MStatus();
}

// The plug list stays empty at node level, because only plug-level walks record plugs.
MStatus MItDependencyGraph::getPlugsVisited(MPlugArray& plugs) const {
    plugs.clear();
    for (const MPlug& p : fImpl->visitedPlugs) plugs.append(p);
    return MStatus();
}
