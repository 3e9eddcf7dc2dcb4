// Plugs: addresses, storage lookup, connections, values, text forms, and the MPlug class.

#include "graph/graph.h"
#include "support/exceptionBoundary.h"
#include "support/object.h"
#include "support/testHooks.h"

#include <maya/MFnMatrixData.h>
#include <maya/MIntArray.h>
#include <maya/MPlug.h>
#include <maya/MPlugArray.h>
#include <maya/MPxNode.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

using standin::detail::toM;

namespace standin {
namespace detail {

// ---------------------------------------------------------------------------------------------
// Paths

int attributeChain(const Attribute* a, const Attribute** chain) {
    // Collects the attribute and its parents into rev (leaf first), then reverses them into chain
    // so chain[0] is the top-level root and chain[n-1] is a itself. At most 32 levels are walked,
    // so chain must have room for 32 entries. A null a gives 0.
    const Attribute* rev[32];
    int n = 0;
    for (const Attribute* x = a; x && n < 32; x = x->parent) rev[n++] = x;
    for (int i = 0; i < n; ++i) chain[i] = rev[n - 1 - i];
    return n;
}

// Checks only the index slots of array ancestors. When attr is an array itself, its own slot
// (idx[arrayLevel-1]) is left out, so a whole-array plug does not count as having an unset
// ancestor. For example, an array attribute at arrayLevel 2 checks idx[0] only.
bool PlugPath::hasUnsetAncestor() const {
    if (!attr) return false;
    unsigned n = attr->arrayLevel - (attr->array ? 1 : 0);
    for (unsigned i = 0; i < n; ++i)
        if (idx[i] == kUnsetIndex) return true;
    return false;
}

// Two paths are equal when they share the attribute and the first arrayLevel indices. Index
// entries past that depth are ignored, so leftover values there never split two plugs apart.
bool PlugPath::operator==(const PlugPath& o) const {
    if (attr != o.attr) return false;
    unsigned n = attr ? attr->arrayLevel : 0;
    for (unsigned i = 0; i < n; ++i)
        if (idx[i] != o.idx[i]) return false;
    return true;
}

// Orders by attribute index first, then by attribute pointer for distinct attributes that share an
// index, then by the indices in use from the outside in. It looks at the same fields as
// operator==, so the ordering agrees with equality.
bool PlugPath::operator<(const PlugPath& o) const {
    unsigned ai = attr ? attr->index : 0, bi = o.attr ? o.attr->index : 0;
    if (ai != bi) return ai < bi;
    if (attr != o.attr) return attr < o.attr;
    unsigned n = attr ? attr->arrayLevel : 0;
    for (unsigned i = 0; i < n; ++i)
        if (idx[i] != o.idx[i]) return idx[i] < o.idx[i];
    return false;
}

// Builds the plug of an ancestor (or of path.attr itself) by copying only the first
// ancestor->arrayLevel indices. The ancestor's own array index is kept and deeper indices stay at
// their PlugPath defaults. ancestor must be non-null and lie on path.attr's parent chain.
PlugPath ancestorPath(const PlugPath& path, const Attribute* ancestor) {
    PlugPath p;
    p.attr = const_cast<Attribute*>(ancestor);
    for (unsigned i = 0; i < ancestor->arrayLevel; ++i) p.idx[i] = path.idx[i];
    return p;
}

// Indices at and past child->arrayLevel are set to unset. The rest are kept from path, including
// the child's own index slot when the child is an array.
PlugPath childPath(const PlugPath& path, Attribute* child) {
    PlugPath p = path;
    p.attr = child;
    for (unsigned i = child->arrayLevel; i < kMaxArrayDepth; ++i) p.idx[i] = kUnsetIndex;
    return p;
}

// ---------------------------------------------------------------------------------------------
// Storage lookup

namespace {

// The slot of path.attr inside its parent instance; creates missing ancestor elements when asked.
Slot* slotOf(Node* node, const PlugPath& path, bool create) {
    // Walks the chain from the root slot: each array attribute on the way consumes the next index
    // and steps into that element, and each non-array attribute steps into its single instance.
    // Then it moves to the child's slot by childIndex. The leaf's own index is never resolved
    // here, so the result is the slot that holds the leaf's value or elements.
    const Attribute* chain[32];
    int n = attributeChain(path.attr, chain);
    Slot* slot = &node->slots[chain[0]->topIndex];
    unsigned level = 0;
    for (int k = 0; k + 1 < n; ++k) {
        const Attribute* a = chain[k];
        Instance* inst;
        if (a->array) {
            // level counts the array attributes passed so far, so this array's index is
            // idx[level], which matches the idx[arrayLevel-1] numbering used elsewhere.
            uint32_t i = path.idx[level++];
            // An unset index on the way can name no storage, even when create is true.
            if (i == kUnsetIndex) return nullptr;
            Element* e = slot->find(i);
            if (!e) {
                if (!create) return nullptr;
                // Inserting at the lower_bound position keeps elems sorted by logical index.
                // Physical indices and the existing-index lists rely on that order.
                auto it = std::lower_bound(slot->elems.begin(), slot->elems.end(), i,
                                           [](const Element& el, uint32_t v) { return el.index < v; });
                it = slot->elems.insert(it, Element{i, Instance()});
                initInstance(it->inst, a);
                // Adding an element changes the node's structure, so structVersion is bumped once
                // per element created.
                ++node->structVersion;
                e = &*it;
            }
            inst = &e->inst;
        } else {
            inst = &slot->one;
        }
        // An instance with no children storage cannot lead further down the chain.
        if (!inst->children) return nullptr;
        slot = &inst->children[chain[k + 1]->childIndex];
    }
    return slot;
}

}  // namespace

// Lookup only; nothing is created. For an array attribute the element is picked by the plug's own
// index, so a whole-array plug (own index unset) or an absent element yields nullptr.
Instance* findInstance(Node* node, const PlugPath& path) {
    if (!node || !path.attr) return nullptr;
    Slot* slot = slotOf(node, path, false);
    if (!slot) return nullptr;
    if (!path.attr->array) return &slot->one;
    uint32_t i = path.idx[path.attr->arrayLevel - 1];
    if (i == kUnsetIndex) return nullptr;
    Element* e = slot->find(i);
    return e ? &e->inst : nullptr;
}

// Returns the slot that holds the array's elements, or nullptr when a non-array plug is given or
// an ancestor element is missing.
const Slot* findArraySlot(Node* node, const PlugPath& arrayPlug) {
    if (!node || !arrayPlug.attr || !arrayPlug.attr->array) return nullptr;
    return slotOf(node, arrayPlug, false);
}

// Like findArraySlot but creates missing ancestor elements, so the returned slot can receive new
// elements.
Slot* ensureArraySlot(Node* node, const PlugPath& arrayPlug) {
    if (!node || !arrayPlug.attr || !arrayPlug.attr->array) return nullptr;
    return slotOf(node, arrayPlug, true);
}

// Unset ancestors are refused before anything is created, so a failed call never leaves half-built
// ancestors behind. The final element is inserted sorted and initialised the same way as in
// slotOf.
Instance* ensureInstance(Node* node, const PlugPath& path) {
    if (!node || !path.attr || path.hasUnsetAncestor()) return nullptr;
    Slot* slot = slotOf(node, path, true);
    if (!slot) return nullptr;
    if (!path.attr->array) return &slot->one;
    uint32_t i = path.idx[path.attr->arrayLevel - 1];
    // A whole-array plug has no single instance to create.
    if (i == kUnsetIndex) return nullptr;
    Element* e = slot->find(i);
    if (e) return &e->inst;
    auto it = std::lower_bound(slot->elems.begin(), slot->elems.end(), i,
                               [](const Element& el, uint32_t v) { return el.index < v; });
    it = slot->elems.insert(it, Element{i, Instance()});
    initInstance(it->inst, path.attr);
    ++node->structVersion;
    return &it->inst;
}

namespace {
// True when anything in the subtree rooted at path is connected. That covers the plug or an
// ancestor driven from outside, any descendant plug under this exact element as a destination, and
// this plug or any descendant as a source. Descendants are matched by cutting their path back to
// path.attr and comparing with path.
bool subtreeConnected(Node* node, const PlugPath& path) {
    if (drivingConnection(node, path)) return true;
    for (auto& kv : node->in) {
        const PlugPath& d = kv.first;
        if (path.attr->isAncestorOf(d.attr) && ancestorPath(d, path.attr) == path) return true;
    }
    std::vector<Connection*> outs;
    // Only path.attr and its descendants are looked at. outByAttr is keyed by attribute index, and
    // each source path is still compared so that other elements of the same array do not match.
    for (Attribute* a : node->type->attrs) {
        if (a != path.attr && !path.attr->isAncestorOf(a)) continue;
        auto it = node->outByAttr.find(a->index);
        if (it == node->outByAttr.end()) continue;
        for (Connection* c : it->second)
            if (ancestorPath(c->srcPath, path.attr) == path) return true;
    }
    return false;
}
}  // namespace

// Removes one existing element of an array. It refuses non-array plugs, elements that do not
// exist, and elements whose subtree has any connection. Returns true only when the element was
// erased.
bool removeElement(Node* node, const PlugPath& element) {
    if (!node || !element.attr || !element.attr->array) return false;
    Slot* slot = slotOf(node, element, false);
    if (!slot) return false;
    uint32_t i = element.idx[element.attr->arrayLevel - 1];
    auto it = std::lower_bound(slot->elems.begin(), slot->elems.end(), i,
                               [](const Element& el, uint32_t v) { return el.index < v; });
    if (it == slot->elems.end() || it->index != i) return false;
    // A connected element is kept so that no connection is left pointing at erased storage.
    if (subtreeConnected(node, element)) return false;
    slot->elems.erase(it);
    ++node->structVersion;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Plug objects

Node* plugNode(const MPlug& p) {
    // nullptr for a null plug, and whatever nodeOf gives for the stored node object (used
    // elsewhere as the dead-node signal).
    const PlugImpl* impl = Access::impl(p);
    return impl ? nodeOf(impl->node) : nullptr;
}

const PlugPath* plugPath(const MPlug& p) {
    const PlugImpl* impl = Access::impl(p);
    return impl ? &impl->path : nullptr;
}

// A null node or attribute gives a null plug. Otherwise the new PlugImpl is owned by the returned
// MPlug and freed by its destructor.
MPlug makePlug(Node* node, const PlugPath& path) {
    MPlug p;
    if (!node || !path.attr) return p;
    Access::impl(p) = new PlugImpl{node->mobject(), path};
    return p;
}

// Only attr is set; every index keeps its PlugPath default.
MPlug makePlug(Node* node, Attribute* attr) {
    PlugPath path;
    path.attr = attr;
    return makePlug(node, path);
}

// ---------------------------------------------------------------------------------------------
// Connections

Connection* insertConnection(Node* src, const PlugPath& srcPath, Node* dst, const PlugPath& dstPath,
                             uint64_t serial) {
    // A serial of 0 takes the next serial from the registry. A non-zero serial is used as given,
    // such as the one disconnectPlugs reports.
    Registry& r = reg();
    Connection* c = new Connection{serial ? serial : r.nextConnectionSerial++, src, srcPath, dst, dstPath};
    auto bySerial = [](Connection* a, Connection* b) { return a->serial < b->serial; };
    // upper_bound keeps out and the per-attribute list sorted by serial, and a connection with an
    // equal serial goes after the existing ones.
    src->out.insert(std::upper_bound(src->out.begin(), src->out.end(), c, bySerial), c);
    auto& list = src->outByAttr[srcPath.attr->index];
    list.insert(std::upper_bound(list.begin(), list.end(), c, bySerial), c);
    // The destination map holds one connection per exact path, and assigning replaces any entry,
    // so callers erase an existing incoming connection first.
    dst->in[dstPath] = c;
    // The per-attribute incoming count lets incomingOf and drivingConnection skip the map lookup
    // when no element of that attribute is driven.
    ++dst->states[dstPath.attr->index].incoming;
    return c;
}

// Undoes each step of insertConnection and then deletes c. Callers must not touch c afterwards and
// must copy any fields they still need first.
void eraseConnection(Connection* c) {
    auto& out = c->src->out;
    out.erase(std::remove(out.begin(), out.end(), c), out.end());
    auto it = c->src->outByAttr.find(c->srcPath.attr->index);
    if (it != c->src->outByAttr.end()) {
        auto& l = it->second;
        l.erase(std::remove(l.begin(), l.end(), c), l.end());
        // Empty lists are dropped so outByAttr holds only attributes that are sources.
        if (l.empty()) c->src->outByAttr.erase(it);
    }
    c->dst->in.erase(c->dstPath);
    --c->dst->states[c->dstPath.attr->index].incoming;
    delete c;
}

namespace {
// The endpoints are copied because eraseConnection frees c before the notification is sent.
void dropAndNotify(Connection* c) {
    Node* src = c->src;
    Node* dst = c->dst;
    const PlugPath srcPath = c->srcPath;
    const PlugPath dstPath = c->dstPath;
    eraseConnection(c);
    notifyConnection(src, srcPath, dst, dstPath, false);
}
}  // namespace

// Each drop changes the containers, so the loops re-read begin()/back() until the containers are
// empty. A connection from the node to itself sits in both in and out and is dropped once, by the
// first loop.
void dropConnections(Node* node) {
    while (!node->in.empty()) dropAndNotify(node->in.begin()->second);
    while (!node->out.empty()) dropAndNotify(node->out.back());
}

// Incoming connections come from in. Outgoing ones whose destination is this node are skipped
// because they were already taken from in, so each connection appears once. The result is ordered
// by serial.
void connectionsOf(Node* node, std::vector<Connection*>& out) {
    out.clear();
    for (auto& kv : node->in) out.push_back(kv.second);
    for (Connection* c : node->out)
        if (c->dst != node) out.push_back(c);
    std::sort(out.begin(), out.end(), [](Connection* a, Connection* b) { return a->serial < b->serial; });
}

// Each connection is listed once, since it lives only in its source node's out list. The result is
// sorted by serial across the whole scene.
void sceneConnections(std::vector<Connection*>& out) {
    out.clear();
    for (auto& kv : currentScene().nodes)
        for (Connection* c : kv.second->out) out.push_back(c);
    std::sort(out.begin(), out.end(), [](Connection* a, Connection* b) { return a->serial < b->serial; });
}

// Exact-path lookup only: a connection into an ancestor or a child does not count here. The
// incoming counter short-circuits the common unconnected case.
Connection* incomingOf(Node* node, const PlugPath& path) {
    if (!node || !path.attr || node->states[path.attr->index].incoming == 0) return nullptr;
    auto it = node->in.find(path);
    return it == node->in.end() ? nullptr : it->second;
}

// Walks from the plug's own attribute up to the root and returns the first connection found. The
// nearest driven plug wins, and a connection into an ancestor element also drives this plug.
Connection* drivingConnection(Node* node, const PlugPath& path) {
    if (!node || !path.attr) return nullptr;
    for (const Attribute* a = path.attr; a; a = a->parent) {
        if (node->states[a->index].incoming == 0) continue;
        // For ancestors the path is cut back with ancestorPath, so only the ancestor element on
        // this plug's own index chain is looked up.
        auto it = node->in.find(a == path.attr ? path : ancestorPath(path, a));
        if (it != node->in.end()) return it->second;
    }
    return nullptr;
}

bool isConnectedDestination(Node* node, const PlugPath& path) { return drivingConnection(node, path) != nullptr; }

// Collects the connections whose source is exactly this path, in serial order. Other elements of
// the same array share the per-attribute list and are filtered out by the path comparison.
void outgoingOf(Node* node, const PlugPath& path, std::vector<Connection*>& out) {
    out.clear();
    if (!node || !path.attr) return;
    auto it = node->outByAttr.find(path.attr->index);
    if (it == node->outByAttr.end()) return;
    for (Connection* c : it->second)
        if (c->srcPath == path) out.push_back(c);
}

namespace {

bool isMatrixKind(const Attribute* a) {
    return a->kind == AttrKind::Matrix || (a->kind == AttrKind::Typed && a->dataType == MFnData::kMatrix);
}

// Message attributes only pair with message attributes. Compounds, including numeric compounds
// with children, must have the same number of children, and each child pair must match in
// array-ness and be compatible in turn. Empty compounds never match. Example: a three-child double
// compound and a three-child float compound pass because every child pair is numeric.
bool compatible(const Attribute* a, const Attribute* b) {
    if (a->kind == AttrKind::Message || b->kind == AttrKind::Message)
        return a->kind == AttrKind::Message && b->kind == AttrKind::Message;
    if (!a->children.empty() || !b->children.empty() || a->kind == AttrKind::Compound ||
        b->kind == AttrKind::Compound) {
        if (a->children.size() != b->children.size() || a->children.empty()) return false;
        for (size_t i = 0; i < a->children.size(); ++i)
            if (a->children[i]->array != b->children[i]->array || !compatible(a->children[i], b->children[i]))
                return false;
        return true;
    }
    // Any numeric type connects to any other; the value is converted when written.
    if (a->kind == AttrKind::Numeric && b->kind == AttrKind::Numeric) return true;
    // A matrix attribute and a typed attribute holding matrix data connect to each other.
    if (isMatrixKind(a) && isMatrixKind(b)) return true;
    if (a->kind == AttrKind::Typed && b->kind == AttrKind::Typed) {
        if (a->dataType != b->dataType) return false;
        // Typed data must share a data type, and plug-in data must also share the plug-in data id.
        return a->dataType != MFnData::kPlugin || a->pluginDataId == b->pluginDataId;
    }
    return false;
}

MStatus invalid(const std::string& why) { return Access::status(MStatus::kInvalidParameter, why); }

}  // namespace

// Checks only; nothing changes. The order of the checks decides which error is reported, so a null
// plug is reported before a dead node, and structural faults before attribute flags.
MStatus checkConnectable(const MPlug& src, const MPlug& dst) {
    Node* sn = plugNode(src);
    Node* dn = plugNode(dst);
    const PlugPath* sp = plugPath(src);
    const PlugPath* dp = plugPath(dst);
    if (!sp || !dp) return invalid("null plug");
    if (!sn || !dn) return notAlive();
    if (sp->hasUnsetAncestor() || dp->hasUnsetAncestor()) return invalid("plug with an unset ancestor index");
    if (sp->isArrayPlug() || dp->isArrayPlug()) return invalid("whole arrays do not connect; connect elements");
    const Attribute* sa = sp->attr;
    const Attribute* da = dp->attr;
    if (!sa->connectable || !da->connectable)
        return invalid("attribute " + (sa->connectable ? da->longName : sa->longName) + " is not connectable");
    if (!sa->readable) return invalid("attribute " + sa->longName + " is not readable");
    if (!da->writable) return invalid("attribute " + da->longName + " is not writable");
    // Output attributes of the destination's type are computed, so they can never be driven.
    if (dn->type->isOutput(da)) return invalid("attribute " + da->longName + " is computed and cannot be a destination");
    if (!compatible(sa, da))
        return invalid("cannot connect " + plugName(src) + " to " + plugName(dst) + ": incompatible attributes");
    // Only the exact same plug on the same node is refused; connecting two different plugs of one
    // node is allowed.
    if (sn == dn && *sp == *dp) return invalid("a plug cannot connect to itself");
    return MStatus();
}

// Validates, then handles an existing connection into the exact destination. Without force, any
// existing connection is an error, and the same pair is an error even with force. With force, the
// old source is reported through replaced and its connection erased. Then the destination is
// marked dirty, the change is propagated, and notifications are sent.
MStatus connectPlugs(const MPlug& src, const MPlug& dst, bool force, MPlug* replaced, uint64_t serial) {
    MStatus st = checkConnectable(src, dst);
    if (!st) return st;
    Node* sn = plugNode(src);
    Node* dn = plugNode(dst);
    if (sn->state != Node::kScene || dn->state != Node::kScene || sn->scene != dn->scene)
        return Access::status(MStatus::kFailure, "both nodes must be in the scene");
    const PlugPath& sp = *plugPath(src);
    const PlugPath& dp = *plugPath(dst);
    // replaced is reset first, so a caller sees a null plug unless a connection was actually
    // replaced.
    if (replaced) *replaced = MPlug();
    Node* replacedSrc = nullptr;
    PlugPath replacedSrcPath;
    Connection* existing = incomingOf(dn, dp);
    if (existing) {
        if (existing->src == sn && existing->srcPath == sp)
            return Access::status(MStatus::kFailure, plugName(src) + " is already connected to " + plugName(dst));
        if (!force)
            return Access::status(MStatus::kFailure, plugName(dst) + " already has an incoming connection from " +
                                                         plugName(makePlug(existing->src, existing->srcPath)));
        if (replaced) *replaced = makePlug(existing->src, existing->srcPath);
        replacedSrc = existing->src;
        replacedSrcPath = existing->srcPath;
        eraseConnection(existing);
    } else {
        // Without an exact existing connection, a connected ancestor or a connected descendant of
        // the destination blocks the call. force does not override these cases.
        for (const Attribute* a = dp.attr->parent; a; a = a->parent)
            if (incomingOf(dn, ancestorPath(dp, a)))
                return Access::status(MStatus::kFailure, "a parent of " + plugName(dst) + " is connected");
        for (auto& kv : dn->in)
            if (dp.attr->isAncestorOf(kv.first.attr) && ancestorPath(kv.first, dp.attr) == dp)
                return Access::status(MStatus::kFailure, "a child of " + plugName(dst) + " is connected");
    }
    // Storage is created on both ends before the connection exists. The destination instance is
    // then marked dirty so its stored value is known to be out of date.
    ensureInstance(sn, sp);
    Instance* di = ensureInstance(dn, dp);
    insertConnection(sn, sp, dn, dp, serial);
    if (di) di->dirty = true;
    propagateFromWrite(dn, dp);
    dn->scene->modified = true;
    // The replaced connection's disconnect notice goes out before the new connection's notice.
    if (replacedSrc) notifyConnection(replacedSrc, replacedSrcPath, dn, dp, false);
    notifyConnection(sn, sp, dn, dp, true);
    return MStatus();
}

// The pair must match exactly: the destination's incoming connection must come from this source
// path. The removed connection's serial is reported through serial, so insertConnection can
// recreate it with the same serial.
MStatus disconnectPlugs(const MPlug& src, const MPlug& dst, uint64_t* serial) {
    Node* sn = plugNode(src);
    Node* dn = plugNode(dst);
    const PlugPath* sp = plugPath(src);
    const PlugPath* dp = plugPath(dst);
    if (!sp || !dp) return invalid("null plug");
    if (!sn || !dn) return notAlive();
    Connection* c = incomingOf(dn, *dp);
    if (!c || c->src != sn || c->srcPath != *sp)
        return Access::status(MStatus::kFailure, plugName(src) + " is not connected to " + plugName(dst));
    if (serial) *serial = c->serial;
    eraseConnection(c);
    // The destination keeps the value it last received.
    setClean(dn, *dp);
    propagateFromWrite(dn, *dp);
    dn->scene->modified = true;
    notifyConnection(sn, *sp, dn, *dp, false);
    return MStatus();
}

// ---------------------------------------------------------------------------------------------
// Names and text forms

namespace {

// Appends the attribute name and, for arrays, its index. An unset index on an ancestor prints as
// "[-1]", while an unset own index (a whole-array plug) prints nothing. Example: element 2 of pts
// gives "pts[2]", and the whole array gives "pts".
void appendName(std::string& s, const Attribute* a, const PlugPath& path, bool longNames) {
    s += longNames ? a->longName : a->shortName;
    if (a->array) {
        uint32_t i = path.idx[a->arrayLevel - 1];
        bool own = a == path.attr;
        if (i != kUnsetIndex)
            s += "[" + std::to_string(i) + "]";
        else if (!own)
            s += "[-1]";
    }
}

}  // namespace

// A null plug gives an empty string, and a plug whose node cannot be resolved gets the prefix
// "<dead>.". When no ancestor is an array, only the leaf name is written (e.g. "tx"). Under an
// array the whole chain is written with dots and indices, e.g. "pts[3].px".
std::string plugName(const MPlug& plug, bool longNames, bool withNode) {
    const PlugPath* path = plugPath(plug);
    if (!path) return "";
    std::string s;
    if (withNode) {
        Node* n = plugNode(plug);
        s = (n ? n->name : std::string("<dead>")) + ".";
    }
    const Attribute* chain[32];
    int n = attributeChain(path->attr, chain);
    bool underArray = false;
    for (int k = 0; k + 1 < n; ++k)
        if (chain[k]->array) underArray = true;
    if (!underArray) {
        appendName(s, path->attr, *path, longNames);
        return s;
    }
    for (int k = 0; k < n; ++k) {
        if (k) s += ".";
        appendName(s, chain[k], *path, longNames);
    }
    return s;
}

namespace {

// One dotted part of an attribute path. first and last form an inclusive index range, and a single
// index sets both to the same value.
struct PathPart {
    std::string name;
    bool hasIndex = false;
    uint32_t first = 0, last = 0;
};

// Accepts decimal digits only, so signs, spaces and empty text fail. errno catches strtoul
// overflow, and values at or above kUnsetIndex are refused so a parsed index can never mean unset.
bool parseIndex(const std::string& t, uint32_t& out) {
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    errno = 0;
    unsigned long v = std::strtoul(t.c_str(), nullptr, 10);
    if (errno || v >= kUnsetIndex) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// Splits on dots after an optional leading dot. Each token is a name, optionally followed by "[n]"
// or "[first:last]" with last >= first. Example: ".pts[0:2].px" gives {pts,0..2} and {px}.
// "a[1]x", "a[1][2]", "[3]" and "a..b" all fail.
bool splitPath(const std::string& path, std::vector<PathPart>& parts) {
    size_t i = 0;
    if (!path.empty() && path[0] == '.') i = 1;
    // Using <= lets a trailing dot produce a final empty token, which the empty-name check then
    // rejects.
    while (i <= path.size()) {
        size_t dot = path.find('.', i);
        std::string tok = path.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
        PathPart part;
        size_t br = tok.find('[');
        if (br != std::string::npos) {
            if (tok.back() != ']') return false;
            std::string inside = tok.substr(br + 1, tok.size() - br - 2);
            part.name = tok.substr(0, br);
            part.hasIndex = true;
            size_t colon = inside.find(':');
            if (colon == std::string::npos) {
                if (!parseIndex(inside, part.first)) return false;
                part.last = part.first;
            } else {
                if (!parseIndex(inside.substr(0, colon), part.first) ||
                    !parseIndex(inside.substr(colon + 1), part.last) || part.last < part.first)
                    return false;
            }
        } else {
            part.name = tok;
        }
        if (part.name.empty()) return false;
        parts.push_back(part);
        if (dot == std::string::npos) break;
        i = dot + 1;
    }
    return !parts.empty();
}

}  // namespace

// Resolves each part and expands every index range into the cross product of plugs. Example:
// "pts[0:1].xy[2:3]" yields four plugs. The first part is looked up on the node type; later parts
// must be children of the previous attribute, and if several children match, the last one wins. A
// part with no index keeps whatever index childPath leaves.
MStatus parseAttributePath(Node* node, const std::string& path, std::vector<MPlug>& out) {
    out.clear();
    if (!node) return notAlive();
    std::vector<PathPart> parts;
    if (!splitPath(path, parts)) return invalid("malformed attribute path \"" + path + "\"");
    std::vector<PlugPath> current(1);
    Attribute* prev = nullptr;
    for (const PathPart& part : parts) {
        Attribute* a = nullptr;
        if (!prev) {
            a = node->type->find(part.name);
        } else {
            for (Attribute* c : prev->children)
                if (c->longName == part.name || c->shortName == part.name) a = c;
        }
        if (!a) return invalid("no attribute named \"" + part.name + "\" on " + node->name);
        // Brackets on a non-array attribute are an error rather than being ignored.
        if (part.hasIndex && !a->array) return invalid("attribute " + a->longName + " is not an array");
        std::vector<PlugPath> next;
        for (const PlugPath& p : current) {
            PlugPath base = childPath(p, a);
            if (!part.hasIndex) {
                next.push_back(base);
                continue;
            }
            // A 64-bit counter cannot wrap while stepping up to last.
            for (uint64_t i = part.first; i <= part.last; ++i) {
                PlugPath q = base;
                q.idx[a->arrayLevel - 1] = static_cast<uint32_t>(i);
                next.push_back(q);
            }
        }
        current.swap(next);
        prev = a;
    }
    for (const PlugPath& p : current) out.push_back(makePlug(node, p));
    return MStatus();
}

// The node name is everything before the first dot and must match exactly one node, with no
// wildcards. The rest must name one plug, so "n.a[0:1]" fails but "n.a[2:2]" succeeds.
MStatus parsePlug(const std::string& text, MPlug& out) {
    out = MPlug();
    size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0) return invalid("\"" + text + "\" is not a plug name");
    std::vector<Node*> nodes;
    matchNodes(text.substr(0, dot), nodes);
    if (nodes.size() != 1 || text.substr(0, dot).find_first_of("*?") != std::string::npos)
        return invalid("no object named \"" + text.substr(0, dot) + "\"");
    std::vector<MPlug> plugs;
    MStatus st = parseAttributePath(nodes[0], text.substr(dot + 1), plugs);
    if (!st) return st;
    if (plugs.size() != 1) return invalid("\"" + text + "\" names more than one plug");
    out = plugs[0];
    return MStatus();
}

// ---------------------------------------------------------------------------------------------
// Values

void noteWrite(Node* node, const Attribute* attr) {
    STANDIN_COUNT("plugWrite");
    Attribute* a = const_cast<Attribute*>(attr);
    if (!a->writeCounter) a->writeCounter = counterRecord("plugWrite." + a->longName);
    count(a->writeCounter);
    if (inCompute()) STANDIN_COUNT("writeDuringCompute");
    node->scene->modified = true;
}

namespace {

// The value v converted to what attr stores; false when the kinds do not match.
bool convertFor(const Attribute* attr, const Value& v, Value& out) {
    switch (attr->kind) {
        case AttrKind::Numeric:
            if (!attr->children.empty() || !v.isNumeric()) return false;
            if (attr->numeric == MFnNumericData::kBoolean)
                out = Value::ofBool(v.asBool());
            else
                out = numericValue(attr->numeric, v.number());
            return true;
        case AttrKind::Matrix:
            if (v.kind() != Value::kMatrix) return false;
            out = v;
            return true;
        case AttrKind::Typed:
            if (attr->dataType == MFnData::kString) {
                if (v.kind() != Value::kString) return false;
                out = v;
                return true;
            }
            if (attr->dataType == MFnData::kMatrix) {
                if (v.kind() != Value::kMatrix) return false;
                out = v;
                return true;
            }
            if (v.kind() == Value::kNone) {
                out = v;
                return true;
            }
            if (v.kind() == Value::kData) {
                Data* d = dynamic_cast<Data*>(Access::object(v.data()));
                if (!d) return false;
                if (attr->dataType == MFnData::kPlugin) {
                    PluginData* p = dynamic_cast<PluginData*>(d);
                    if (!p || p->type->id != attr->pluginDataId) return false;
                } else if (d->dataType() != attr->dataType) {
                    return false;
                }
                out = v;
                return true;
            }
            return false;
        default: return false;
    }
}

// Refuses null plugs, dead nodes, unset ancestors and whole arrays. It also refuses computed
// attributes and plugs driven through themselves or any ancestor, since drivingConnection walks
// upward.
MStatus checkWritable(Node* node, const PlugPath* path) {
    if (!path) return invalid("null plug");
    if (!node) return notAlive();
    if (path->hasUnsetAncestor()) return Access::status(MStatus::kFailure, "plug has an unset ancestor index");
    if (path->isArrayPlug()) return invalid("an array plug has no value; write its elements");
    if (node->type->isOutput(path->attr))
        return Access::status(MStatus::kFailure, "attribute " + path->attr->longName + " is computed");
    if (drivingConnection(node, *path))
        return Access::status(MStatus::kFailure, "attribute " + path->attr->longName + " has an incoming connection");
    return MStatus();
}

// The value offered to the node of an internal attribute before it is stored; true when the node took it.
bool takenInternally(Node* node, const PlugPath& path, const Value& v) {
    if (!path.attr->internal || !node->px) return false;
    MPxNode* px = node->px;
    MPlug plug = makePlug(node, path);
    MDataHandle handle = makeValueHandle(node, path, v);
    bool taken = false;
    guardedStatus([&]() {
        taken = px->setInternalValueInContext(plug, handle, MDGContext::fsNormal);
        return MStatus();
    });
    return taken;
}

// cleanGen records the attribute state's generation at the time of the write, tying the stored
// value to that generation.
void storeClean(Node* node, const PlugPath& path, Instance* inst, Value&& v) {
    inst->value = std::move(v);
    inst->dirty = false;
    inst->cleanGen = node->states[path.attr->index].gen;
}

}  // namespace

// Order matters: writability, then conversion, then the internal offer, then storage. Propagation
// and the write note run whether the node took the value or storage did.
MStatus writeValue(const MPlug& plug, const Value& v) {
    Node* node = plugNode(plug);
    const PlugPath* path = plugPath(plug);
    MStatus st = checkWritable(node, path);
    if (!st) return st;
    const Attribute* a = path->attr;
    Value stored;
    if (!convertFor(a, v, stored))
        return invalid("value of the wrong kind for " + a->longName);
    if (!takenInternally(node, *path, stored)) {
        Instance* inst = ensureInstance(node, *path);
        // ensureInstance returns nullptr only in cases checkWritable has already ruled out, apart
        // from the leaf's own index being unset.
        if (!inst) return MStatus::kFailure;
        storeClean(node, *path, inst, std::move(stored));
    }
    propagateFromWrite(node, *path);
    noteWrite(node, a);
    return MStatus();
}

namespace {

// Writes the children of a numeric compound from numeric data.
MStatus writeNumericCompound(Node* node, const PlugPath& path, const NumericData& d) {
    const Attribute* a = path.attr;
    if (a->kind != AttrKind::Numeric || a->children.size() != d.count()) return invalid("value of the wrong kind");
    Instance* inst = ensureInstance(node, path);
    if (!inst) return MStatus::kFailure;
    for (size_t i = 0; i < a->children.size(); ++i) {
        PlugPath cp = childPath(path, a->children[i]);
        // Reads children[i].one, the single instance of each child.
        Instance* ci = &inst->children[i].one;
        storeClean(node, cp, ci, numericValue(a->children[i]->numeric, d.v[i]));
    }
    inst->dirty = false;
    inst->cleanGen = node->states[a->index].gen;
    propagateFromWrite(node, path);
    noteWrite(node, a);
    return MStatus();
}

}  // namespace

// Chooses the write by data class. Numeric data is accepted only for attributes with children.
// Matrix data becomes a matrix value, and other data objects are stored as data values. A null or
// non-data object reaches the "not a data object" error, because its casts give nullptr.
MStatus writeObject(const MPlug& plug, const MObject& o) {
    Node* node = plugNode(plug);
    const PlugPath* path = plugPath(plug);
    MStatus st = checkWritable(node, path);
    if (!st) return st;
    Data* d = dynamic_cast<Data*>(Access::object(o));
    const Attribute* a = path->attr;
    if (NumericData* nd = dynamic_cast<NumericData*>(d)) {
        if (!a->children.empty()) return writeNumericCompound(node, *path, *nd);
        return invalid("value of the wrong kind for " + a->longName);
    }
    if (MatrixData* md = dynamic_cast<MatrixData*>(d)) return writeValue(plug, Value::ofMatrix(md->matrix));
    if (!d) return invalid("not a data object");
    return writeValue(plug, Value::ofData(o));
}

// evaluate runs first so computed or driven plugs are brought up to date before the read. When no
// instance exists the attribute default is returned, and nothing is created.
MStatus readValue(const MPlug& plug, Value& out) {
    Node* node = plugNode(plug);
    const PlugPath* path = plugPath(plug);
    if (!path) return invalid("null plug");
    if (!node) return notAlive();
    if (path->hasUnsetAncestor()) return Access::status(MStatus::kFailure, "plug has an unset ancestor index");
    if (path->isArrayPlug()) return invalid("an array plug has no value");
    MStatus st = evaluate(node, *path);
    if (!st) return st;
    Instance* inst = findInstance(node, *path);
    out = inst ? inst->value : path->attr->defaultValue;
    return MStatus();
}

// Records whether the instance existed, plus a deep copy made with copyInstance. Null or dead
// plugs yield existed = false.
void takeSnapshot(const MPlug& plug, PlugSnapshot& out) {
    Node* node = plugNode(plug);
    const PlugPath* path = plugPath(plug);
    out.existed = false;
    out.inst = Instance();
    if (!node || !path) return;
    Instance* inst = findInstance(node, *path);
    if (!inst) return;
    out.existed = true;
    copyInstance(out.inst, *inst, path->attr);
}

// An element that did not exist at snapshot time is removed again; removeElement's refusal for
// connected elements is not reported. For internal attributes only the value is offered to the
// node, and if the node takes it, storage is left alone. In every case propagation and the write
// note still run.
MStatus restoreSnapshot(const MPlug& plug, const PlugSnapshot& snap) {
    Node* node = plugNode(plug);
    const PlugPath* path = plugPath(plug);
    if (!node || !path) return notAlive();
    if (!snap.existed) {
        if (path->attr->array) removeElement(node, *path);
    } else if (!takenInternally(node, *path, snap.inst.value)) {
        Instance* inst = ensureInstance(node, *path);
        if (!inst) return MStatus::kFailure;
        copyInstance(*inst, snap.inst, path->attr);
        setClean(node, *path);
    }
    propagateFromWrite(node, *path);
    noteWrite(node, path->attr);
    return MStatus();
}

// ---------------------------------------------------------------------------------------------
// Values from script tokens

namespace {

// A function-local static is created on first use, so registrations made during static
// initialisation find the map ready.
std::map<std::string, TypedValueParser>& typedParsers() {
    static std::map<std::string, TypedValueParser> m;
    return m;
}

// Accepts yes/true/on as 1 and no/false/off as 0. Otherwise strtod must consume the whole token,
// so "1.5x" fails. strtod skips leading whitespace, so " 2" passes.
bool tokenNumber(const std::string& t, double& out) {
    if (t == "yes" || t == "true" || t == "on") {
        out = 1;
        return true;
    }
    if (t == "no" || t == "false" || t == "off") {
        out = 0;
        return true;
    }
    if (t.empty()) return false;
    char* end = nullptr;
    out = std::strtod(t.c_str(), &end);
    return end && *end == '\0';
}

}  // namespace

// Registering a type name again replaces the earlier parser.
void registerTypedValueParser(const std::string& typeName, TypedValueParser parser) {
    typedParsers()[typeName] = parser;
}

// Reads tokens starting at pos and returns plug/value pairs to write. The built-in branches
// advance pos only after all their tokens parsed. A registered parser advances pos itself.
MStatus valueFromTokens(const MPlug& plug, const std::vector<std::string>& tokens, size_t& pos,
                        const std::string& typeName, std::vector<std::pair<MPlug, Value>>& out) {
    out.clear();
    Node* node = plugNode(plug);
    const PlugPath* path = plugPath(plug);
    if (!path) return invalid("null plug");
    if (!node) return notAlive();
    const Attribute* a = path->attr;
    auto need = [&](size_t n) { return pos + n <= tokens.size(); };
    // Any of these names reads one number per child (or one for a scalar); the 2 or 3 in the name
    // is not checked against the child count. A compound's values come back as one pair per child
    // plug, e.g. tokens "1 2 3" on a three-child plug give three child pairs.
    if (typeName.empty() || typeName == "double3" || typeName == "float3" || typeName == "double2" ||
        typeName == "float2") {
        if (a->kind != AttrKind::Numeric) return invalid("attribute " + a->longName + " needs -type");
        size_t n = a->children.empty() ? 1 : a->children.size();
        if (!need(n)) return invalid("too few values for " + a->longName);
        std::vector<double> v(n);
        for (size_t i = 0; i < n; ++i)
            if (!tokenNumber(tokens[pos + i], v[i])) return invalid("\"" + tokens[pos + i] + "\" is not a number");
        pos += n;
        if (a->children.empty()) {
            out.emplace_back(plug, Value::ofDouble(v[0]));
        } else {
            for (size_t i = 0; i < n; ++i)
                out.emplace_back(makePlug(node, childPath(*path, a->children[i])), Value::ofDouble(v[i]));
        }
        return MStatus();
    }
    if (typeName == "matrix") {
        if (!isMatrixKind(a)) return invalid("attribute " + a->longName + " is not a matrix");
        if (!need(16)) return invalid("a matrix needs 16 values");
        MMatrix m;
        // Sixteen values fill the matrix row by row: token i goes to row i/4, column i%4, so the
        // sixth token (i=5) lands at [1][1].
        for (int i = 0; i < 16; ++i)
            if (!tokenNumber(tokens[pos + i], m.matrix[i / 4][i % 4]))
                return invalid("\"" + tokens[pos + i] + "\" is not a number");
        pos += 16;
        out.emplace_back(plug, Value::ofMatrix(m));
        return MStatus();
    }
    if (typeName == "string") {
        if (a->kind != AttrKind::Typed || a->dataType != MFnData::kString)
            return invalid("attribute " + a->longName + " is not a string");
        if (!need(1)) return invalid("a string value is missing");
        out.emplace_back(plug, Value::ofString(tokens[pos++]));
        return MStatus();
    }
    // Any other type name must have a registered parser; an empty-handed lookup is an error, not a
    // fallback.
    auto it = typedParsers().find(typeName);
    if (it == typedParsers().end()) return invalid("unknown data type \"" + typeName + "\"");
    Value v;
    MStatus st = it->second(plug, tokens, pos, v);
    if (!st) return st;
    out.emplace_back(plug, v);
    return MStatus();
}

// ---------------------------------------------------------------------------------------------
// Stored values for saving

bool isDefaultValue(const Attribute* attr, const Value& v) {
    if (v == attr->defaultValue) return true;
    if (isMatrixKind(attr)) return v.matrix() == attr->defaultValue.matrix();
    return false;
}

namespace {

// Walks the instance tree depth-first. Non-storable and computed attributes are skipped together
// with their whole subtree. Compounds recurse into their children, visiting each existing element
// of array children with its index set. Leaves are saved unless they are defaults outside an
// array. Array elements are always saved, so the elements themselves are kept.
void collectStored(Node* node, const Attribute* a, const Instance& inst, const PlugPath& path, bool inArray,
                   std::vector<StoredValue>& out) {
    if (!a->storable || node->type->isOutput(a)) return;
    if (!a->children.empty()) {
        if (!inst.children) return;
        for (size_t i = 0; i < a->children.size(); ++i) {
            Attribute* c = a->children[i];
            PlugPath cp = childPath(path, c);
            const Slot& s = inst.children[i];
            if (c->array) {
                for (const Element& e : s.elems) {
                    PlugPath ep = cp;
                    ep.idx[c->arrayLevel - 1] = e.index;
                    collectStored(node, c, e.inst, ep, true, out);
                }
            } else {
                collectStored(node, c, s.one, cp, inArray, out);
            }
        }
        return;
    }
    if (a->kind == AttrKind::Message || a->kind == AttrKind::Compound) return;
    // Typed data other than strings and matrices is skipped when it holds no value.
    if (a->kind == AttrKind::Typed && a->dataType != MFnData::kString && a->dataType != MFnData::kMatrix &&
        inst.value.kind() == Value::kNone)
        return;
    if (!inArray && isDefaultValue(a, inst.value)) return;
    // The stored pointer refers into the node's own storage, so it is valid only while that
    // storage is left as it is.
    out.push_back(StoredValue{makePlug(node, path), a, &inst.value});
}

}  // namespace

// Top-level arrays have arrayLevel 1, so each element's index goes in idx[0].
void storedValues(Node* node, std::vector<StoredValue>& out) {
    out.clear();
    if (!node) return;
    for (Attribute* root : node->type->topLevel) {
        PlugPath p;
        p.attr = root;
        const Slot& s = node->topSlot(root);
        if (root->array) {
            for (const Element& e : s.elems) {
                PlugPath ep = p;
                ep.idx[0] = e.index;
                collectStored(node, root, e.inst, ep, true, out);
            }
        } else {
            collectStored(node, root, s.one, p, false, out);
        }
    }
}

}  // namespace detail
}  // namespace standin

// ---------------------------------------------------------------------------------------------
// MPlug

using standin::detail::Access;
using standin::detail::Attribute;
using standin::detail::AttrKind;
using standin::detail::Connection;
using standin::detail::Node;
using standin::detail::PlugImpl;
using standin::detail::PlugPath;
using standin::detail::Value;
using standin::detail::kUnsetIndex;
using standin::detail::setStatus;

namespace {

MStatus nullPlug() { return Access::status(MStatus::kInvalidParameter, "null plug"); }

// The node and path of a usable plug; a failure status otherwise.
bool resolve(const MPlug& p, Node*& node, const PlugPath*& path, MStatus* status) {
    path = standin::detail::plugPath(p);
    node = standin::detail::plugNode(p);
    if (!path) {
        setStatus(status, nullPlug());
        return false;
    }
    if (!node) {
        setStatus(status, standin::detail::notAlive());
        return false;
    }
    setStatus(status, MStatus());
    return true;
}

// As resolve, for a plug of a whole array.
bool resolveArray(const MPlug& p, Node*& node, const PlugPath*& path, MStatus* status) {
    if (!resolve(p, node, path, status)) return false;
    if (path->isArrayPlug()) return true;
    setStatus(status, MStatus(MStatus::kInvalidParameter));
    return false;
}

// The status is written only on refusal. When refuseFromPool lets the call through, status is left
// untouched.
bool sceneCall(const char* fn, MStatus* status) {
    MStatus st;
    if (standin::detail::refuseFromPool(fn, &st)) {
        setStatus(status, st);
        return false;
    }
    return true;
}


// Refusal from the pool is checked first, then the injected failure, then the plug itself. Only
// scalar numeric attributes are read; compounds and non-numeric kinds fail before any evaluation.
MStatus readNumber(const MPlug& p, double& out) {
    MStatus st;
    if (!sceneCall("MPlug::getValue", &st)) return st;
    if (STANDIN_INJECT("MPlug::getValue", &st)) return st;
    Node* node;
    const PlugPath* path;
    if (!resolve(p, node, path, &st)) return st;
    const Attribute* a = path->attr;
    if (a->kind != AttrKind::Numeric || !a->children.empty())
        return Access::status(MStatus::kInvalidParameter, "attribute " + a->longName + " is not a single number");
    Value v;
    st = standin::detail::readValue(p, v);
    if (!st) return st;
    out = v.number();
    return MStatus();
}

// No kind check here: writeValue's conversion accepts or refuses the value, which is why string
// writes can use this path too.
MStatus writeNumber(const MPlug& p, const Value& v) {
    MStatus st;
    if (!sceneCall("MPlug::setValue", &st)) return st;
    if (STANDIN_INJECT("MPlug::setValue", &st)) return st;
    return standin::detail::writeValue(p, v);
}

}  // namespace

MPlug::MPlug() : fImpl(nullptr) {}
// Each MPlug owns a separate PlugImpl, so copies never share state.
MPlug::MPlug(const MPlug& other) : fImpl(other.fImpl ? new PlugImpl(*other.fImpl) : nullptr) {}

// Gives a null plug unless the node resolves, the attribute resolves, and the node's type has the
// attribute. The path sets only attr, with default indices.
MPlug::MPlug(const MObject& node, const MObject& attribute) : fImpl(nullptr) {
    Node* n = standin::detail::nodeOf(node);
    Attribute* a = standin::detail::attributeOf(attribute);
    if (!n || !a || !n->type->has(a)) return;
    PlugPath path;
    path.attr = a;
    fImpl = new PlugImpl{node, path};
}

MPlug::~MPlug() { delete fImpl; }

// The copy is made before the old impl is deleted, so a failed allocation leaves this plug
// unchanged.
MPlug& MPlug::operator=(const MPlug& other) {
    if (this == &other) return *this;
    PlugImpl* copy = other.fImpl ? new PlugImpl(*other.fImpl) : nullptr;
    delete fImpl;
    fImpl = copy;
    return *this;
}

// Returns the stored node object without checking that the node is still alive.
MObject MPlug::node(MStatus* s) const {
    setStatus(s, fImpl ? MStatus() : nullPlug());
    return fImpl ? fImpl->node : MObject();
}

MObject MPlug::attribute(MStatus* s) const {
    setStatus(s, fImpl ? MStatus() : nullPlug());
    return fImpl ? standin::detail::objectOf(fImpl->path.attr) : MObject();
}

// Full name with the node prefix and long names. A null plug yields an empty name.
MString MPlug::name(MStatus* s) const {
    setStatus(s, fImpl ? MStatus() : nullPlug());
    return toM(standin::detail::plugName(*this, true, true));
}

// Only includeNodeName and useLongNames affect the result; the other flags are ignored.
MString MPlug::partialName(bool includeNodeName, bool, bool, bool, bool, bool useLongNames, MStatus* s) const {
    setStatus(s, fImpl ? MStatus() : nullPlug());
    return toM(standin::detail::plugName(*this, useLongNames, includeNodeName));
}

MString MPlug::info(MStatus* s) const { return name(s); }

bool MPlug::isNull(MStatus* s) const {
    setStatus(s, MStatus());
    return fImpl == nullptr;
}

bool MPlug::isArray(MStatus* s) const {
    setStatus(s, fImpl ? MStatus() : nullPlug());
    return fImpl && fImpl->path.isArrayPlug();
}

bool MPlug::isElement(MStatus* s) const {
    setStatus(s, fImpl ? MStatus() : nullPlug());
    // An element is an array attribute whose own index is set.
    return fImpl && fImpl->path.attr->array && !fImpl->path.isArrayPlug();
}

bool MPlug::isCompound(MStatus* s) const {
    setStatus(s, fImpl ? MStatus() : nullPlug());
    return fImpl && fImpl->path.attr->isCompound();
}

bool MPlug::isChild(MStatus* s) const {
    setStatus(s, fImpl ? MStatus() : nullPlug());
    return fImpl && fImpl->path.attr->parent != nullptr;
}

// isSource sets the status first, and when it finds no outgoing connection, isDestination
// overwrites that status.
bool MPlug::isConnected(MStatus* s) const { return isSource(s) || isDestination(s); }

// Exact-path sources only; a connected child or element does not make this plug a source.
bool MPlug::isSource(MStatus* s) const {
    Node* node;
    const PlugPath* path;
    if (!resolve(*this, node, path, s)) return false;
    std::vector<Connection*> out;
    standin::detail::outgoingOf(node, *path, out);
    return !out.empty();
}

// Exact-path only: a plug driven through a connected ancestor is not reported as a destination
// here.
bool MPlug::isDestination(MStatus* s) const {
    Node* node;
    const PlugPath* path;
    if (!resolve(*this, node, path, s)) return false;
    return standin::detail::incomingOf(node, *path) != nullptr;
}

bool MPlug::isNetworked(MStatus* s) const { return isConnected(s); }

unsigned int MPlug::numChildren(MStatus* s) const {
    setStatus(s, fImpl ? MStatus() : nullPlug());
    return fImpl ? static_cast<unsigned>(fImpl->path.attr->children.size()) : 0;
}

// The attribute must be a direct child of this plug's attribute. The lookup then goes through the
// index form, so the injection point is passed once.
MPlug MPlug::child(const MObject& attr, MStatus* s) const {
    Attribute* c = standin::detail::attributeOf(attr);
    if (!fImpl || !c || c->parent != fImpl->path.attr) {
        setStatus(s, fImpl ? MStatus(MStatus::kInvalidParameter) : nullPlug());
        return MPlug();
    }
    return child(c->childIndex, s);
}

MPlug MPlug::child(unsigned int index, MStatus* s) const {
    MStatus injected;
    if (STANDIN_INJECT("MPlug::child", &injected)) {  // both forms, counted once
        setStatus(s, injected);
        return MPlug();
    }
    // index must be below the child count; a null plug reports nullPlug rather than an invalid
    // parameter.
    if (!fImpl || index >= fImpl->path.attr->children.size()) {
        setStatus(s, fImpl ? MStatus(MStatus::kInvalidParameter) : nullPlug());
        return MPlug();
    }
    setStatus(s, MStatus());
    MPlug p;
    p.fImpl = new PlugImpl{fImpl->node, standin::detail::childPath(fImpl->path, fImpl->path.attr->children[index])};
    return p;
}

// ancestorPath keeps indices up to the parent's depth, so the child's own array index is dropped.
MPlug MPlug::parent(MStatus* s) const {
    if (!fImpl || !fImpl->path.attr->parent) {
        setStatus(s, fImpl ? MStatus(MStatus::kInvalidParameter) : nullPlug());
        return MPlug();
    }
    setStatus(s, MStatus());
    MPlug p;
    p.fImpl = new PlugImpl{fImpl->node, standin::detail::ancestorPath(fImpl->path, fImpl->path.attr->parent)};
    return p;
}

// Only element plugs qualify. The copy's own index is cleared, which turns it into the whole-array
// plug.
MPlug MPlug::array(MStatus* s) const {
    if (!fImpl || !fImpl->path.attr->array || fImpl->path.isArrayPlug()) {
        setStatus(s, fImpl ? MStatus(MStatus::kInvalidParameter) : nullPlug());
        return MPlug();
    }
    setStatus(s, MStatus());
    MPlug p(*this);
    p.fImpl->path.idx[fImpl->path.attr->arrayLevel - 1] = kUnsetIndex;
    return p;
}

// Returns kUnsetIndex on any failure, a value no real element uses.
unsigned int MPlug::logicalIndex(MStatus* s) const {
    if (!fImpl || !fImpl->path.attr->array || fImpl->path.isArrayPlug()) {
        setStatus(s, fImpl ? MStatus(MStatus::kInvalidParameter) : nullPlug());
        return kUnsetIndex;
    }
    setStatus(s, MStatus());
    return fImpl->path.idx[fImpl->path.attr->arrayLevel - 1];
}

// Changes this plug in place. With a null attribute the nearest array ancestor (not the attribute
// itself) is chosen. Otherwise the given attribute must be this plug's attribute or an ancestor of
// it, and it must be an array. kUnsetIndex is refused as an index.
MStatus MPlug::selectAncestorLogicalIndex(unsigned int index, const MObject& attribute) {
    if (!fImpl) return nullPlug();
    if (index == kUnsetIndex) return MStatus::kInvalidParameter;
    const Attribute* target = nullptr;
    if (attribute.isNull()) {
        for (const Attribute* a = fImpl->path.attr->parent; a && !target; a = a->parent)
            if (a->array) target = a;
    } else {
        target = standin::detail::attributeOf(attribute);
        if (!target || !(target == fImpl->path.attr || target->isAncestorOf(fImpl->path.attr)))
            return MStatus::kInvalidParameter;
    }
    if (!target || !target->array) return MStatus::kInvalidParameter;
    fImpl->path.idx[target->arrayLevel - 1] = index;
    return MStatus();
}

// Counts existing elements only; an array whose slot cannot be found counts as 0.
unsigned int MPlug::numElements(MStatus* s) const {
    Node* node;
    const PlugPath* path;
    if (!resolveArray(*this, node, path, s)) return 0;
    const standin::detail::Slot* slot = standin::detail::findArraySlot(node, *path);
    return slot ? static_cast<unsigned>(slot->elems.size()) : 0;
}

// Computed whole arrays are evaluated first so their elements exist. The evaluation status is not
// returned; numElements sets the final status, including for non-array plugs.
unsigned int MPlug::evaluateNumElements(MStatus* s) const {
    Node* node;
    const PlugPath* path;
    if (!resolve(*this, node, path, s)) return 0;
    if (path->isArrayPlug() && node->type->isOutput(path->attr)) standin::detail::evaluate(node, *path);
    return numElements(s);
}

// Builds the element plug without creating storage, so any index except kUnsetIndex is accepted,
// even for an element that does not exist yet.
MPlug MPlug::elementByLogicalIndex(unsigned int logicalIndex, MStatus* s) const {
    MStatus injected;
    if (STANDIN_INJECT("MPlug::elementByLogicalIndex", &injected)) {
        setStatus(s, injected);
        return MPlug();
    }
    if (!fImpl || !fImpl->path.isArrayPlug() || logicalIndex == kUnsetIndex) {
        setStatus(s, fImpl ? MStatus(MStatus::kInvalidParameter) : nullPlug());
        return MPlug();
    }
    setStatus(s, MStatus());
    MPlug p(*this);
    p.fImpl->path.idx[fImpl->path.attr->arrayLevel - 1] = logicalIndex;
    return p;
}

// A physical index is a position in the sorted list of existing elements. For elements {0, 5, 9},
// physical index 1 gives logical index 5.
MPlug MPlug::elementByPhysicalIndex(unsigned int physicalIndex, MStatus* s) const {
    MStatus injected;
    if (STANDIN_INJECT("MPlug::elementByPhysicalIndex", &injected)) {
        setStatus(s, injected);
        return MPlug();
    }
    Node* node;
    const PlugPath* path;
    if (!resolve(*this, node, path, s)) return MPlug();
    const standin::detail::Slot* slot = path->isArrayPlug() ? standin::detail::findArraySlot(node, *path) : nullptr;
    if (!path->isArrayPlug() || !slot || physicalIndex >= slot->elems.size()) {
        setStatus(s, Access::status(MStatus::kInvalidParameter, "no element at physical index " +
                                                                    std::to_string(physicalIndex)));
        return MPlug();
    }
    MPlug p(*this);
    p.fImpl->path.idx[path->attr->arrayLevel - 1] = slot->elems[physicalIndex].index;
    return p;
}

MPlug MPlug::operator[](unsigned int physicalIndex) const { return elementByPhysicalIndex(physicalIndex); }

namespace {
// Logical indices of the elements of this array plug with a connection into or out of them (or
// their descendants), ascending, each once.
std::vector<uint32_t> connectedElementIndices(Node* node, const PlugPath& arr) {
    std::vector<uint32_t> out;
    const Attribute* a = arr.attr;
    auto inArray = [&](const PlugPath& p, uint32_t& index) {
        if (p.attr != a && !a->isAncestorOf(p.attr)) return false;
        for (unsigned i = 0; i + 1 < a->arrayLevel; ++i)
            if (p.idx[i] != arr.idx[i]) return false;
        index = p.idx[a->arrayLevel - 1];
        return true;
    };
    uint32_t index;
    for (auto& kv : node->in)
        if (inArray(kv.first, index)) out.push_back(index);
    for (Connection* c : node->out)
        if (inArray(c->srcPath, index)) out.push_back(index);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}
}  // namespace

unsigned int MPlug::numConnectedElements(MStatus* s) const {
    Node* node;
    const PlugPath* path;
    if (!resolveArray(*this, node, path, s)) return 0;
    return static_cast<unsigned>(connectedElementIndices(node, *path).size());
}

// The nth entry of the sorted connected-element list. Non-array plugs get an empty list and fail
// with kInvalidParameter.
MPlug MPlug::connectionByPhysicalIndex(unsigned int physicalIndex, MStatus* s) const {
    Node* node;
    const PlugPath* path;
    if (!resolve(*this, node, path, s)) return MPlug();
    std::vector<uint32_t> indices;
    if (path->isArrayPlug()) indices = connectedElementIndices(node, *path);
    if (physicalIndex >= indices.size()) {
        setStatus(s, MStatus(MStatus::kInvalidParameter));
        return MPlug();
    }
    MPlug p(*this);
    p.fImpl->path.idx[path->attr->arrayLevel - 1] = indices[physicalIndex];
    return p;
}

// Fills indices with the logical indices of existing elements in ascending order and returns how
// many there are. It clears the array first, so failure leaves it empty.
unsigned int MPlug::getExistingArrayAttributeIndices(MIntArray& indices, MStatus* s) {
    indices.clear();
    Node* node;
    const PlugPath* path;
    if (!resolveArray(*this, node, path, s)) return 0;
    const standin::detail::Slot* slot = standin::detail::findArraySlot(node, *path);
    if (!slot) return 0;
    indices.setLength(static_cast<unsigned>(slot->elems.size()));
    for (size_t i = 0; i < slot->elems.size(); ++i) indices[static_cast<unsigned>(i)] = static_cast<int>(slot->elems[i].index);
    return indices.length();
}

// A whole-array plug returns false with the success status resolve set. Both directions use
// exact-path matching; the incoming source comes first, then destinations in serial order.
bool MPlug::connectedTo(MPlugArray& array, bool asDst, bool asSrc, MStatus* s) const {
    array.clear();
    MStatus st;
    if (!sceneCall("MPlug::connectedTo", &st) || STANDIN_INJECT("MPlug::connectedTo", &st)) {
        setStatus(s, st);
        return false;
    }
    Node* node;
    const PlugPath* path;
    if (!resolve(*this, node, path, s)) return false;
    if (path->isArrayPlug()) return false;
    if (asDst) {
        Connection* c = standin::detail::incomingOf(node, *path);
        if (c) array.append(standin::detail::makePlug(c->src, c->srcPath));
    }
    if (asSrc) {
        std::vector<Connection*> out;
        standin::detail::outgoingOf(node, *path, out);
        for (Connection* c : out) array.append(standin::detail::makePlug(c->dst, c->dstPath));
    }
    return array.length() > 0;
}

// Values

MStatus MPlug::getValue(bool& v, MDGContext&) const {
    // Any non-zero number reads as true.
    double d = 0;
    MStatus s = readNumber(*this, d);
    if (s) v = d != 0.0;
    return s;
}
MStatus MPlug::getValue(char& v, MDGContext&) const {
    double d = 0;
    MStatus s = readNumber(*this, d);
    // The number is rounded by toStoredInt and then narrowed to char, so values outside char's
    // range do not survive.
    if (s) v = static_cast<char>(standin::detail::toStoredInt(d));
    return s;
}
MStatus MPlug::getValue(short& v, MDGContext&) const {
    double d = 0;
    MStatus s = readNumber(*this, d);
    if (s) v = static_cast<short>(standin::detail::toStoredInt(d));
    return s;
}
MStatus MPlug::getValue(int& v, MDGContext&) const {
    double d = 0;
    MStatus s = readNumber(*this, d);
    if (s) v = standin::detail::toStoredInt(d);
    return s;
}
MStatus MPlug::getValue(float& v, MDGContext&) const {
    double d = 0;
    MStatus s = readNumber(*this, d);
    if (s) v = standin::detail::toStoredFloat(d);
    return s;
}
MStatus MPlug::getValue(double& v, MDGContext&) const { return readNumber(*this, v); }

// Same refusal, injection and resolve order as readNumber, limited to typed string attributes.
MStatus MPlug::getValue(MString& v, MDGContext&) const {
    MStatus st;
    if (!sceneCall("MPlug::getValue", &st)) return st;
    if (STANDIN_INJECT("MPlug::getValue", &st)) return st;
    Node* node;
    const PlugPath* path;
    if (!resolve(*this, node, path, &st)) return st;
    if (path->attr->kind != AttrKind::Typed || path->attr->dataType != MFnData::kString)
        return Access::status(MStatus::kInvalidParameter, "attribute " + path->attr->longName + " is not a string");
    Value val;
    st = standin::detail::readValue(*this, val);
    if (st) v = toM(val.string());
    return st;
}

// Numeric compounds are returned as numeric data holding up to four child values. Each child is
// evaluated, and a child with no instance contributes its default. The partly filled data is freed
// when any evaluation fails.
MStatus MPlug::getValue(MObject& v, MDGContext&) const {
    MStatus st;
    if (!sceneCall("MPlug::getValue", &st)) return st;
    if (STANDIN_INJECT("MPlug::getValue", &st)) return st;
    // Data-object reads (matrices, meshes, plug-in data) also answer a name of their own, so that a
    // test can fail the nth matrix read among many number reads.
    if (STANDIN_INJECT("MPlug::asMObject", &st)) return st;
    Node* node;
    const PlugPath* path;
    if (!resolve(*this, node, path, &st)) return st;
    const Attribute* a = path->attr;
    if (a->kind == AttrKind::Numeric && !a->children.empty()) {
        if (path->hasUnsetAncestor()) return Access::status(MStatus::kFailure, "plug has an unset ancestor index");
        st = standin::detail::evaluate(node, *path);
        if (!st) return st;
        auto* d = new standin::detail::NumericData(a->numeric);
        for (size_t i = 0; i < a->children.size() && i < 4; ++i) {
            PlugPath cp = standin::detail::childPath(*path, a->children[i]);
            st = standin::detail::evaluate(node, cp);
            if (!st) {
                delete d;
                return st;
            }
            standin::detail::Instance* ci = standin::detail::findInstance(node, cp);
            d->v[i] = ci ? ci->value.number() : a->children[i]->defaultValue.number();
        }
        v = Access::makeObject(d);
        return MStatus();
    }
    // Matrices come back as new matrix data. Other non-string typed values are copied with
    // copyValue, so the caller's object never shares storage with the plug.
    bool matrix = a->kind == AttrKind::Matrix || (a->kind == AttrKind::Typed && a->dataType == MFnData::kMatrix);
    if (!matrix && !(a->kind == AttrKind::Typed && a->dataType != MFnData::kString))
        return Access::status(MStatus::kInvalidParameter, "attribute " + a->longName + " holds no data object");
    Value val;
    st = standin::detail::readValue(*this, val);
    if (!st) return st;
    if (matrix) {
        v = Access::makeObject(new standin::detail::MatrixData(val.matrix()));
        return MStatus();
    }
    // A typed plug with no data value yields a null object and success.
    if (val.kind() != Value::kData) {
        v = MObject();
        return MStatus();
    }
    auto* d = dynamic_cast<standin::detail::Data*>(Access::object(val.data()));
    standin::detail::Data* copy = d ? d->copyValue() : nullptr;
    if (!copy) return Access::status(MStatus::kFailure, "the value of " + a->longName + " could not be copied");
    v = Access::makeObject(copy);
    return MStatus();
}

MStatus MPlug::setValue(bool v) { return writeNumber(*this, Value::ofBool(v)); }
// char and short are widened to int values; conversion to the attribute's numeric type happens in
// writeValue.
MStatus MPlug::setValue(char v) { return writeNumber(*this, Value::ofInt(v)); }
MStatus MPlug::setValue(short v) { return writeNumber(*this, Value::ofInt(v)); }
MStatus MPlug::setValue(int v) { return writeNumber(*this, Value::ofInt(v)); }
MStatus MPlug::setValue(float v) { return writeNumber(*this, Value::ofFloat(v)); }
MStatus MPlug::setValue(double v) { return writeNumber(*this, Value::ofDouble(v)); }
MStatus MPlug::setValue(const MString& v) { return writeNumber(*this, Value::ofString(Access::text(v))); }

MStatus MPlug::setValue(MObject& v) { return setMObject(v); }

namespace {
// On failure the status is set and a value-initialised T is returned (false, 0 or an empty
// string).
template <class T>
T valueAs(const MPlug& p, MDGContext& c, MStatus* s) {
    T v = T();
    setStatus(s, p.getValue(v, c));
    return v;
}
}  // namespace

bool MPlug::asBool(MDGContext& c, MStatus* s) const { return valueAs<bool>(*this, c, s); }
char MPlug::asChar(MDGContext& c, MStatus* s) const { return valueAs<char>(*this, c, s); }
short MPlug::asShort(MDGContext& c, MStatus* s) const { return valueAs<short>(*this, c, s); }
int MPlug::asInt(MDGContext& c, MStatus* s) const { return valueAs<int>(*this, c, s); }
float MPlug::asFloat(MDGContext& c, MStatus* s) const { return valueAs<float>(*this, c, s); }
double MPlug::asDouble(MDGContext& c, MStatus* s) const { return valueAs<double>(*this, c, s); }
MString MPlug::asString(MDGContext& c, MStatus* s) const { return valueAs<MString>(*this, c, s); }
// On failure a null object is returned even if getValue had partly filled v.
MObject MPlug::asMObject(MDGContext& c, MStatus* s) const {
    MObject v;
    MStatus st = getValue(v, c);
    setStatus(s, st);
    return st ? v : MObject();
}

MStatus MPlug::setBool(bool v) { return setValue(v); }
MStatus MPlug::setChar(char v) { return setValue(v); }
MStatus MPlug::setShort(short v) { return setValue(v); }
MStatus MPlug::setInt(int v) { return setValue(v); }
MStatus MPlug::setFloat(float v) { return setValue(v); }
MStatus MPlug::setDouble(double v) { return setValue(v); }
MStatus MPlug::setString(const MString& v) { return setValue(v); }

// Same refusal and injection points as the numeric setters, then dispatch by data class in
// writeObject.
MStatus MPlug::setMObject(const MObject& v) {
    MStatus st;
    if (!sceneCall("MPlug::setValue", &st)) return st;
    if (STANDIN_INJECT("MPlug::setValue", &st)) return st;
    return standin::detail::writeObject(*this, v);
}

bool MPlug::operator==(const MPlug& other) const {
    // Two null plugs are equal; a null and a non-null plug are not.
    if (!fImpl || !other.fImpl) return fImpl == other.fImpl;
    return fImpl->node == other.fImpl->node && fImpl->path == other.fImpl->path;
}

// Compares the attribute only, ignoring the node and every index, so any element of an array
// attribute matches that attribute.
bool MPlug::operator==(const MObject& attribute) const {
    return fImpl && standin::detail::attributeOf(attribute) == fImpl->path.attr;
}

bool MPlug::operator!=(const MPlug& other) const { return !(*this == other); }
bool MPlug::operator!=(const MObject& attribute) const { return !(*this == attribute); }
