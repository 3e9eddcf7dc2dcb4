// Undoable graph edits, the edit list the host's commands keep, and MDGModifier.

#include "support/exceptionBoundary.h"
#include "graph/graph.h"
#include "support/testHooks.h"

#include <maya/MDGModifier.h>

#include <algorithm>
#include <set>

namespace standin {
namespace detail {

namespace {

// A node that was created in limbo and enters the scene when applied.
class CreateEdit : public Edit {
public:
    // Handles are stored instead of pointers so that every later nodeOf lookup notices a destroyed
    // node. An empty name keeps the node's current name. Marking itself as limboOwner lets the
    // destructor tell whether this edit still owns the unplaced node.
    CreateEdit(Node* n, const std::string& name, Node* parent)
        : node_(n->mobject()), name_(name.empty() ? n->name : name), parent_(parent ? parent->mobject() : MObject()) {
        n->limboOwner = this;
    }
    // Destroys the node only while it sits in limbo with this edit as owner. A node in the scene,
    // or one whose limboOwner has moved to another edit, is left alone.
    ~CreateEdit() override {
        Node* n = nodeOf(node_);
        if (n && n->state == Node::kLimbo && n->limboOwner == this) destroyNode(n);
    }
    // Fails if the node is gone or already in the scene, and if a given parent has left the scene.
    // Because revert returns the node to limbo under this edit, apply can run again for redo.
    MStatus apply() override {
        Node* n = nodeOf(node_);
        if (!n) return notAlive();
        if (n->state == Node::kScene) return Access::status(MStatus::kFailure, n->name + " is already in the scene");
        Node* p = nullptr;
        if (!parent_.isNull()) {
            p = nodeInScene(parent_);
            if (!p) return badNodeStatus(parent_);
        }
        return enterScene(n, name_, p);
    }
    // Does nothing unless the node is in the scene. The children are copied first because reparent
    // changes n->children during the loop. Connections and children are cleared before the node
    // leaves the scene.
    void revert() override {
        Node* n = nodeOf(node_);
        if (!n || n->state != Node::kScene) return;
        dropConnections(n);
        for (Node* c : std::vector<Node*>(n->children)) reparent(c, nullptr);
        leaveScene(n, this);
    }

private:
    MObject node_;
    std::string name_;
    MObject parent_;
};

// The serial is kept so that a restored connection can be recreated with its old serial through
// connectPlugs' last argument.
struct ConnRecord {
    MPlug src, dst;
    uint64_t serial;
};

// Deletes nodes with their DAG descendants; their connections are recorded and removed, and the
// sources of pass-through inputs are connected to the pass-through outputs' destinations.
class DeleteEdit : public Edit {
public:
    // Only handles are stored here. Whether the nodes are still alive and in the scene is checked
    // at apply.
    explicit DeleteEdit(const std::vector<Node*>& roots) {
        for (Node* n : roots) roots_.push_back(n->mobject());
    }
    // Only an applied delete holds nodes in limbo. Records list each root before its descendants,
    // so walking them in reverse destroys children before their parents.
    ~DeleteEdit() override {
        if (!applied_) return;
        for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
            Node* n = nodeOf(it->node);
            if (n && n->state == Node::kLimbo && n->limboOwner == this) destroyNode(n);
        }
    }

    // Every root is checked before anything changes, so a stale root fails the whole edit without
    // side effects. Duplicate roots are collapsed.
    MStatus apply() override {
        std::vector<Node*> roots;
        for (const MObject& o : roots_) {
            Node* n = nodeInScene(o);
            if (!n) {
                Node* dead = nodeOf(o);
                return Access::status(MStatus::kFailure, dead ? dead->name + " is already deleted" : "object is no longer alive");
            }
            if (std::find(roots.begin(), roots.end(), n) == roots.end()) roots.push_back(n);
        }
        // Nodes below another root go with it; siblings by position, so that restoring parents
        // first and each node at its old position reproduces the order.
        std::set<Node*> rootSet(roots.begin(), roots.end());
        // Drops any root that has an ancestor among the roots, since dagDescendants will collect
        // it anyway.
        roots.erase(std::remove_if(roots.begin(), roots.end(), [&](Node* n) {
                        for (Node* p = n->parent; p; p = p->parent)
                            if (rootSet.count(p)) return true;
                        return false;
                    }),
                    roots.end());
        // Sorts by parent serial, with world nodes using 0, and then by child position. For
        // example, siblings at positions 2 and 0 end up as 0 then 2, so revert reinserts 0 first
        // and 2 then lands at its old index.
        std::stable_sort(roots.begin(), roots.end(), [](Node* a, Node* b) {
            uint64_t pa = a->parent ? a->parent->serial : 0, pb = b->parent ? b->parent->serial : 0;
            if (pa != pb) return pa < pb;
            return childPosition(a) < childPosition(b);
        });
        // all holds each root followed by its descendants. gone filters out repeats and later
        // tells deleted nodes from survivors.
        std::vector<Node*> all;
        std::set<Node*> gone;
        for (Node* r : roots) {
            std::vector<Node*> sub{r};
            dagDescendants(r, sub);
            for (Node* n : sub)
                if (gone.insert(n).second) all.push_back(n);
        }
        records_.clear();
        removed_.clear();
        added_.clear();
        // Parent, position and name are recorded before any change, so they describe the original
        // layout.
        for (Node* n : all) records_.push_back(Record{n->mobject(), n->parent ? n->parent->mobject() : MObject(),
                                                      childPosition(n), n->name});
        // Keying by serial merges a connection between two deleted nodes, which is seen from both
        // ends, and orders the removals by serial.
        std::map<uint64_t, Connection*> conns;
        for (Node* n : all) {
            std::vector<Connection*> cs;
            connectionsOf(n, cs);
            for (Connection* c : cs) conns[c->serial] = c;
        }
        // Pass-through: input p of a deleted node, fed by s from outside, passing through to q.
        std::vector<std::pair<MPlug, MPlug>> through;
        // Only inputs fed from a surviving node are considered. The plugin's passThroughToOne runs
        // guarded, so an exception yields a null plug and the input is skipped. The answer counts
        // only if it is a plug on this same node. Each surviving destination of that plug is then
        // paired with the outside source.
        for (Node* n : all) {
            for (auto& kv : n->in) {
                Connection* c = kv.second;
                if (gone.count(c->src)) continue;
                MPlug p = makePlug(n, c->dstPath);
                MPxNode* px = n->px;
                MPlug q = guarded([&]() { return px->passThroughToOne(p); }, MPlug());
                if (q.isNull() || plugNode(q) != n) continue;
                std::vector<Connection*> outs;
                outgoingOf(n, *plugPath(q), outs);
                for (Connection* o : outs)
                    if (!gone.count(o->dst))
                        through.emplace_back(makePlug(c->src, c->srcPath), makePlug(o->dst, o->dstPath));
            }
        }
        // Every recorded connection is broken before any pass-through link is made, so the
        // destinations' inputs are free by then.
        for (auto& kv : conns) {
            Connection* c = kv.second;
            removed_.push_back(ConnRecord{makePlug(c->src, c->srcPath), makePlug(c->dst, c->dstPath), c->serial});
        }
        for (ConnRecord& r : removed_) disconnectPlugs(r.src, r.dst);
        for (auto& st : through) {
            // Only links that connectPlugs actually made are recorded, with the serial read back
            // from the new incoming connection, or 0 if none is found.
            if (connectPlugs(st.first, st.second)) {
                Connection* c = incomingOf(plugNode(st.second), *plugPath(st.second));
                added_.push_back(ConnRecord{st.first, st.second, c ? c->serial : 0});
            }
        }
        // Reverse order takes descendants out of the scene before their ancestors.
        for (auto it = all.rbegin(); it != all.rend(); ++it) leaveScene(*it, this);
        applied_ = true;
        return MStatus();
    }

    // Pass-through links are undone first so their destinations are free again. Nodes then
    // re-enter parents first at their old positions, and finally the original connections are
    // restored with their old serials.
    void revert() override {
        if (!applied_) return;
        for (auto it = added_.rbegin(); it != added_.rend(); ++it) disconnectPlugs(it->src, it->dst);
        for (const Record& r : records_) {
            Node* n = nodeOf(r.node);
            if (!n) continue;
            // A recorded parent that is no longer in the scene yields nullptr, so the node
            // re-enters at the world level.
            Node* p = r.parent.isNull() ? nullptr : nodeInScene(r.parent);
            enterScene(n, r.name, p, r.childIndex);
        }
        for (const ConnRecord& r : removed_) connectPlugs(r.src, r.dst, false, nullptr, r.serial);
        applied_ = false;
    }

private:
    // childIndex is the position under the parent from childPosition. name is the name the node
    // had when deleted.
    struct Record {
        MObject node;
        MObject parent;
        int childIndex;
        std::string name;
    };
    std::vector<MObject> roots_;
    std::vector<Record> records_;
    std::vector<ConnRecord> removed_;
    std::vector<ConnRecord> added_;
    bool applied_ = false;
};

// The old name is captured on every apply, so a redo after a revert records the name current at
// that time. revert ignores renameNode's result.
class RenameEdit : public Edit {
public:
    RenameEdit(Node* n, const std::string& name) : node_(n->mobject()), name_(name) {}
    MStatus apply() override {
        Node* n = nodeOf(node_);
        if (!n) return notAlive();
        old_ = n->name;
        return renameNode(n, name_);
    }
    void revert() override {
        Node* n = nodeOf(node_);
        if (n) renameNode(n, old_);
    }

private:
    MObject node_;
    std::string name_, old_;
};

// With force, an existing input into dst may be replaced. Its serial is taken before connectPlugs
// runs, and connectPlugs reports the replaced source in replaced_, so revert can reconnect it as
// before.
class ConnectEdit : public Edit {
public:
    ConnectEdit(const MPlug& src, const MPlug& dst, bool force) : src_(src), dst_(dst), force_(force) {}
    MStatus apply() override {
        Node* dn = plugNode(dst_);
        const PlugPath* dp = plugPath(dst_);
        replacedSerial_ = 0;
        if (force_ && dn && dp)
            if (Connection* c = incomingOf(dn, *dp)) replacedSerial_ = c->serial;
        return connectPlugs(src_, dst_, force_, &replaced_);
    }
    // Breaks the new link, then reconnects the replaced source, if any, with its old serial.
    void revert() override {
        disconnectPlugs(src_, dst_);
        if (!replaced_.isNull()) connectPlugs(replaced_, dst_, false, nullptr, replacedSerial_);
    }

private:
    MPlug src_, dst_, replaced_;
    bool force_;
    uint64_t replacedSerial_ = 0;
};

// disconnectPlugs reports the serial of the removed connection, which revert uses to recreate it
// identically.
class DisconnectEdit : public Edit {
public:
    DisconnectEdit(const MPlug& src, const MPlug& dst) : src_(src), dst_(dst) {}
    MStatus apply() override { return disconnectPlugs(src_, dst_, &serial_); }
    void revert() override { connectPlugs(src_, dst_, false, nullptr, serial_); }

private:
    MPlug src_, dst_;
    uint64_t serial_ = 0;
};

// Each apply takes a fresh snapshot first, so revert restores the state from just before the
// latest apply.
class SetValueEdit : public Edit {
public:
    SetValueEdit(const MPlug& plug, const Value& v) : plug_(plug), value_(v) {}
    MStatus apply() override {
        takeSnapshot(plug_, old_);
        return writeValue(plug_, value_);
    }
    void revert() override { restoreSnapshot(plug_, old_); }

private:
    MPlug plug_;
    Value value_;
    PlugSnapshot old_;
};

// Takes one element of an array plug out (with its children); revert puts it back as it was. An
// element that does not exist is nothing to remove; one with connections is refused.
class RemoveElementEdit : public Edit {
public:
    // Snapshots the element before touching it. A missing element is a successful no-op, and
    // revert then does nothing either. After a removal, the change is propagated and noted as a
    // write on the attribute, like a value write.
    explicit RemoveElementEdit(const MPlug& element) : plug_(element) {}
    MStatus apply() override {
        Node* node = plugNode(plug_);
        const PlugPath* path = plugPath(plug_);
        if (!node || !path) return notAlive();
        takeSnapshot(plug_, old_);
        if (!old_.existed) return MStatus();
        if (!removeElement(node, *path))
            return Access::status(MStatus::kFailure, plug_.name().asChar() + std::string(" has connections"));
        propagateFromWrite(node, *path);
        noteWrite(node, path->attr);
        return MStatus();
    }
    void revert() override {
        if (old_.existed) restoreSnapshot(plug_, old_);
    }

private:
    MPlug plug_;
    PlugSnapshot old_;
};

// The old parent and position are captured at apply. If the old parent has left the scene by
// revert time, the node goes back to the world level.
class ReparentEdit : public Edit {
public:
    ReparentEdit(Node* n, Node* parent, int index)
        : node_(n->mobject()), parent_(parent ? parent->mobject() : MObject()), index_(index) {}
    MStatus apply() override {
        Node* n = nodeInScene(node_);
        if (!n) return badNodeStatus(node_);
        Node* p = nullptr;
        if (!parent_.isNull()) {
            p = nodeInScene(parent_);
            if (!p) return badNodeStatus(parent_);
        }
        oldParent_ = n->parent ? n->parent->mobject() : MObject();
        oldIndex_ = childPosition(n);
        return reparent(n, p, index_);
    }
    void revert() override {
        Node* n = nodeInScene(node_);
        if (!n) return;
        reparent(n, oldParent_.isNull() ? nullptr : nodeInScene(oldParent_), oldIndex_);
    }

private:
    MObject node_, parent_, oldParent_;
    // oldIndex_ stays -1 until an apply has recorded a position.
    int index_, oldIndex_ = -1;
};

}  // namespace

// These factories hide the edit classes from the other files. RemoveElementEdit has no factory and
// is built directly by MDGModifier.
std::unique_ptr<Edit> createEdit(Node* limboNode, const std::string& name, Node* parent) {
    return std::unique_ptr<Edit>(new CreateEdit(limboNode, name, parent));
}
std::unique_ptr<Edit> deleteEdit(const std::vector<Node*>& nodes) { return std::unique_ptr<Edit>(new DeleteEdit(nodes)); }
std::unique_ptr<Edit> renameEdit(Node* node, const std::string& name) {
    return std::unique_ptr<Edit>(new RenameEdit(node, name));
}
std::unique_ptr<Edit> connectEdit(const MPlug& src, const MPlug& dst, bool force) {
    return std::unique_ptr<Edit>(new ConnectEdit(src, dst, force));
}
std::unique_ptr<Edit> disconnectEdit(const MPlug& src, const MPlug& dst) {
    return std::unique_ptr<Edit>(new DisconnectEdit(src, dst));
}
std::unique_ptr<Edit> setValueEdit(const MPlug& plug, const Value& v) {
    return std::unique_ptr<Edit>(new SetValueEdit(plug, v));
}
std::unique_ptr<Edit> reparentEdit(Node* node, Node* newParent, int childIndex) {
    return std::unique_ptr<Edit>(new ReparentEdit(node, newParent, childIndex));
}

// ---------------------------------------------------------------------------------------------
// EditList

EditList::~EditList() {
    while (!edits_.empty()) edits_.pop_back();
}

// Only a successful edit is kept. A failed one is destroyed on return, and for a CreateEdit that
// destroys its limbo node.
MStatus EditList::run(std::unique_ptr<Edit> edit) {
    if (!edit) return MStatus::kFailure;
    MStatus st = edit->apply();
    if (st) edits_.push_back(std::move(edit));
    return st;
}

// Both outputs are cleared first, so they stay null on any failure. A shape without a parent first
// gets a new transform through its own edit, and parentMade reports it as soon as that edit
// succeeds.
MStatus EditList::createNode(const std::string& typeName, const std::string& name, Node* parent, Node** created,
                             Node** parentMade) {
    if (created) *created = nullptr;
    if (parentMade) *parentMade = nullptr;
    NodeType* t = findNodeType(typeName);
    if (!t) return Access::status(MStatus::kInvalidParameter, "unknown node type \"" + typeName + "\"");
    if (!name.empty() && !isValidName(name)) return Access::status(MStatus::kInvalidParameter, "invalid name \"" + name + "\"");
    // A parent is allowed only for DAG types, and it must be a transform that is currently in the
    // scene.
    if (parent && (!t->dag || !isTransformNode(parent) || parent->state != Node::kScene))
        return Access::status(MStatus::kInvalidParameter, "the parent must be a transform in the scene");
    if (t->shape && !parent) {
        Node* tr = nullptr;
        MStatus st = buildNode(findNodeType("transform"), tr);
        if (!st) return st;
        st = run(createEdit(tr, "", nullptr));
        if (!st) return st;
        parent = tr;
        if (parentMade) *parentMade = tr;
    }
    Node* n = nullptr;
    MStatus st = buildNode(t, n);
    if (!st) return st;
    st = run(createEdit(n, name, parent));
    if (st && created) *created = n;
    return st;
}

MStatus EditList::deleteNodes(const std::vector<Node*>& nodes) { return run(deleteEdit(nodes)); }

MStatus EditList::rename(Node* node, const std::string& name) {
    if (!node) return notAlive();
    if (!isValidName(name)) return Access::status(MStatus::kInvalidParameter, "invalid name \"" + name + "\"");
    return run(renameEdit(node, name));
}

MStatus EditList::connect(const MPlug& src, const MPlug& dst, bool force) { return run(connectEdit(src, dst, force)); }
MStatus EditList::disconnect(const MPlug& src, const MPlug& dst) { return run(disconnectEdit(src, dst)); }
MStatus EditList::setValue(const MPlug& plug, const Value& v) { return run(setValueEdit(plug, v)); }
MStatus EditList::reparent(Node* node, Node* newParent, int childIndex) {
    if (!node) return notAlive();
    return run(reparentEdit(node, newParent, childIndex));
}

// Reverts every edit, newest first. The list is kept so that redo can apply the edits again.
void EditList::undo() {
    for (auto it = edits_.rbegin(); it != edits_.rend(); ++it) (*it)->revert();
}

// Applies the edits oldest first. If one fails, all earlier ones are reverted newest first: with
// three edits and a failure at index 2, edits 1 and then 0 are reverted, leaving nothing in
// effect.
MStatus EditList::redo() {
    for (size_t i = 0; i < edits_.size(); ++i) {
        MStatus st = edits_[i]->apply();
        if (!st) {
            while (i-- > 0) edits_[i]->revert();
            return st;
        }
    }
    return MStatus();
}

// ---------------------------------------------------------------------------------------------
// MDGModifier

class ModifierImpl {
public:
    // Ops go before dropped, each newest first, so later edits release their limbo nodes before
    // the edits that created them.
    ~ModifierImpl() {
        while (!ops.empty()) ops.pop_back();
        while (!dropped.empty()) dropped.pop_back();
    }
    // A node this modifier created and has not put in the scene yet.
    bool ownsPending(const Node* n) const {
        // Only ops not yet in effect are checked. Once a create op has been applied, its node no
        // longer counts as pending.
        for (size_t k = done; k < ops.size(); ++k)
            if (n->limboOwner == ops[k].get()) return true;
        return false;
    }

    std::vector<std::unique_ptr<Edit>> ops;
    size_t done = 0;       // ops[0, done) are in effect
    size_t committed = 0;  // ops[0, committed) were part of a successful doIt
    // Edits of failed doIt batches: they keep their limbo nodes until the modifier goes.
    std::vector<std::unique_ptr<Edit>> dropped;
};

}  // namespace detail
}  // namespace standin

using standin::detail::Access;
using standin::detail::ModifierImpl;
using standin::detail::Node;
using standin::detail::setStatus;

namespace {

// A call is refused either by the pool check or by an injected failure for that function name.
bool refuse(const char* fn, MStatus& st) {
    return standin::detail::refuseFromPool(fn, &st) || standin::detail::injectFailure(fn, &st);
}

// Looks the type up once the call is allowed; the node is built at once and queued.
template <class FindType>
MObject queueCreate(ModifierImpl* m, FindType findType, MStatus* s) {
    // The node is built now so its MObject can be returned at once. It stays in limbo until doIt
    // applies the queued create. DAG types are rejected.
    MStatus st;
    if (refuse("MDGModifier::createNode", st)) {
        setStatus(s, st);
        return MObject();
    }
    standin::detail::NodeType* t = findType();
    if (!t) {
        setStatus(s, Access::status(MStatus::kInvalidParameter, "unknown node type"));
        return MObject();
    }
    if (t->dag) {
        setStatus(s, Access::status(MStatus::kInvalidParameter, "DAG nodes are not created by MDGModifier"));
        return MObject();
    }
    Node* n = nullptr;
    st = standin::detail::buildNode(t, n);
    if (!st) {
        setStatus(s, st);
        return MObject();
    }
    m->ops.push_back(standin::detail::createEdit(n, "", nullptr));
    setStatus(s, MStatus());
    return n->mobject();
}

}  // namespace

// The modifier owns its impl and deletes it in the destructor, which tears down all queued and
// dropped edits.
MDGModifier::MDGModifier() : fImpl(new ModifierImpl) {}
MDGModifier::~MDGModifier() { delete fImpl; }

MObject MDGModifier::createNode(const MTypeId& typeId, MStatus* s) {
    return queueCreate(fImpl, [&]() { return standin::detail::findNodeType(typeId.id()); }, s);
}

MObject MDGModifier::createNode(const MString& type, MStatus* s) {
    return queueCreate(fImpl, [&]() { return standin::detail::findNodeType(Access::text(type)); }, s);
}

// Accepts a node in the scene, or one this modifier has queued but not yet created. apply checks
// again at doIt time.
MStatus MDGModifier::deleteNode(const MObject& node) {
    MStatus st;
    if (refuse("MDGModifier::deleteNode", st)) return st;
    Node* n = standin::detail::nodeOf(node);
    if (!n) return standin::detail::badNodeStatus(node);
    if (n->state != Node::kScene && !fImpl->ownsPending(n))
        return Access::status(MStatus::kFailure, n->name + " is already deleted");
    fImpl->ops.push_back(standin::detail::deleteEdit({n}));
    return MStatus();
}

// The name is validated when queued. Whether the node is still alive is checked again when the
// edit applies.
MStatus MDGModifier::renameNode(const MObject& node, const MString& newName) {
    MStatus st;
    if (refuse("MDGModifier::renameNode", st)) return st;
    Node* n = standin::detail::nodeOf(node);
    if (!n) return standin::detail::badNodeStatus(node);
    if (!standin::detail::isValidName(Access::text(newName)))
        return Access::status(MStatus::kInvalidParameter, "invalid name \"" + Access::text(newName) + "\"");
    fImpl->ops.push_back(standin::detail::renameEdit(n, Access::text(newName)));
    return MStatus();
}

namespace {

// The attribute must belong to the node's type. Otherwise out is left untouched and
// kInvalidParameter is returned.
MStatus nodePlug(const MObject& node, const MObject& attr, MPlug& out) {
    Node* n = standin::detail::nodeOf(node);
    if (!n) return standin::detail::badNodeStatus(node);
    standin::detail::Attribute* a = standin::detail::attributeOf(attr);
    if (!a || !n->type->has(a)) return Access::status(MStatus::kInvalidParameter, "attribute is not on " + n->name);
    out = standin::detail::makePlug(n, a);
    return MStatus();
}

// checkConnectable validates the pair when queued. The edit is queued without force.
MStatus queueConnect(ModifierImpl* m, const MPlug& src, const MPlug& dst) {
    MStatus st = standin::detail::checkConnectable(src, dst);
    if (!st) return st;
    m->ops.push_back(standin::detail::connectEdit(src, dst));
    return MStatus();
}

// Only null plugs and dead nodes are rejected here. Whether the connection exists is settled at
// doIt.
MStatus queueDisconnect(ModifierImpl* m, const MPlug& src, const MPlug& dst) {
    if (src.isNull() || dst.isNull()) return Access::status(MStatus::kInvalidParameter, "null plug");
    if (!standin::detail::plugNode(src) || !standin::detail::plugNode(dst)) return standin::detail::notAlive();
    m->ops.push_back(standin::detail::disconnectEdit(src, dst));
    return MStatus();
}

}  // namespace

// The destination plug is looked up only if the source lookup succeeded. The first failure is
// returned.
MStatus MDGModifier::connect(const MObject& sourceNode, const MObject& sourceAttr, const MObject& destNode,
                             const MObject& destAttr) {
    MStatus st;
    if (refuse("MDGModifier::connect", st)) return st;
    MPlug src, dst;
    st = nodePlug(sourceNode, sourceAttr, src);
    if (st) st = nodePlug(destNode, destAttr, dst);
    return st ? queueConnect(fImpl, src, dst) : st;
}

MStatus MDGModifier::connect(const MPlug& source, const MPlug& dest) {
    MStatus st;
    if (refuse("MDGModifier::connect", st)) return st;
    return queueConnect(fImpl, source, dest);
}

MStatus MDGModifier::disconnect(const MObject& sourceNode, const MObject& sourceAttr, const MObject& destNode,
                                const MObject& destAttr) {
    MStatus st;
    if (refuse("MDGModifier::disconnect", st)) return st;
    MPlug src, dst;
    st = nodePlug(sourceNode, sourceAttr, src);
    if (st) st = nodePlug(destNode, destAttr, dst);
    return st ? queueDisconnect(fImpl, src, dst) : st;
}

MStatus MDGModifier::disconnect(const MPlug& source, const MPlug& dest) {
    MStatus st;
    if (refuse("MDGModifier::disconnect", st)) return st;
    return queueDisconnect(fImpl, source, dest);
}

namespace {

// Only the pool check applies here, not the injection hook that refuse adds.
MStatus queueValue(ModifierImpl* m, const MPlug& plug, const standin::detail::Value& v) {
    MStatus st;
    if (standin::detail::refuseFromPool("MDGModifier::newPlugValue", &st)) return st;
    if (plug.isNull()) return Access::status(MStatus::kInvalidParameter, "null plug");
    if (!standin::detail::plugNode(plug)) return standin::detail::notAlive();
    m->ops.push_back(standin::detail::setValueEdit(plug, v));
    return MStatus();
}

}  // namespace

// Matrix data is queued as a matrix value. Numeric data and objects that are not data are
// rejected. Any other data object is queued as a reference to that MObject.
MStatus MDGModifier::newPlugValue(const MPlug& plug, const MObject& plugValue) {
    auto* md = dynamic_cast<standin::detail::MatrixData*>(Access::object(plugValue));
    if (md) return queueValue(fImpl, plug, standin::detail::Value::ofMatrix(md->matrix));
    if (!dynamic_cast<standin::detail::Data*>(Access::object(plugValue)) ||
        dynamic_cast<standin::detail::NumericData*>(Access::object(plugValue)))
        return MStatus::kInvalidParameter;
    return queueValue(fImpl, plug, standin::detail::Value::ofData(plugValue));
}
MStatus MDGModifier::newPlugValueBool(const MPlug& plug, bool v) {
    return queueValue(fImpl, plug, standin::detail::Value::ofBool(v));
}
MStatus MDGModifier::newPlugValueInt(const MPlug& plug, int v) {
    return queueValue(fImpl, plug, standin::detail::Value::ofInt(v));
}
MStatus MDGModifier::newPlugValueFloat(const MPlug& plug, float v) {
    return queueValue(fImpl, plug, standin::detail::Value::ofFloat(v));
}
MStatus MDGModifier::newPlugValueDouble(const MPlug& plug, double v) {
    return queueValue(fImpl, plug, standin::detail::Value::ofDouble(v));
}
MStatus MDGModifier::newPlugValueString(const MPlug& plug, const MString& v) {
    return queueValue(fImpl, plug, standin::detail::Value::ofString(Access::text(v)));
}

// Only element plugs on a live node are accepted.
MStatus MDGModifier::removeMultiInstance(const MPlug& plugToRemove, bool breakConnections) {
    MStatus st;
    if (refuse("MDGModifier::removeMultiInstance", st)) return st;
    (void)breakConnections;  // connected elements are refused at doIt either way
    if (plugToRemove.isNull()) return Access::status(MStatus::kInvalidParameter, "null plug");
    if (!standin::detail::plugNode(plugToRemove)) return standin::detail::notAlive();
    if (!plugToRemove.isElement())
        return Access::status(MStatus::kInvalidParameter, plugToRemove.name().asChar() + std::string(" is not an element"));
    fImpl->ops.push_back(std::unique_ptr<standin::detail::Edit>(new standin::detail::RemoveElementEdit(plugToRemove)));
    return MStatus();
}

// Applies the queued ops from done onward. On a failure, this batch is reverted newest first and
// done goes back to start. Ops past max(start, committed) move to dropped. Example: after undoIt,
// done is 0 and committed is 3, with two more ops queued. If op 1 fails, op 0 is reverted and keep
// is 3, so the three committed ops stay while ops 3 and 4 are dropped.
MStatus MDGModifier::doIt() {
    MStatus st;
    if (refuse("MDGModifier::doIt", st)) return st;
    ModifierImpl* m = fImpl;
    size_t start = m->done;
    for (size_t i = start; i < m->ops.size(); ++i) {
        st = m->ops[i]->apply();
        if (st) continue;
        for (size_t k = i; k-- > start;) m->ops[k]->revert();
        m->done = start;
        size_t keep = std::max(start, m->committed);
        for (size_t k = keep; k < m->ops.size(); ++k) m->dropped.push_back(std::move(m->ops[k]));
        m->ops.resize(keep);
        return st;
    }
    // Everything queued is now both in effect and committed.
    m->done = m->committed = m->ops.size();
    return MStatus();
}

// Reverts every op in effect, newest first. The ops are kept, so a later doIt starts again at 0
// and reapplies them.
MStatus MDGModifier::undoIt() {
    MStatus st;
    if (refuse("MDGModifier::undoIt", st)) return st;
    for (size_t k = fImpl->done; k-- > 0;) fImpl->ops[k]->revert();
    fImpl->done = 0;
    return MStatus();
}
