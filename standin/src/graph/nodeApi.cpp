// MPxNode, MPxData, MDGContext, MObjectHandle, MFnDependencyNode, the plug-in type registries, and
// the host entry points newScene/refresh.

#include "support/exceptionBoundary.h"
#include "support/object.h"
#include "graph/graph.h"
#include "support/testHooks.h"
#include "plugins/loader.h"

#include <maya/MDGContext.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MObjectHandle.h>
#include <maya/MPlugArray.h>
#include <maya/MPxData.h>
#include <maya/MPxNode.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <algorithm>
#include <cstdint>

using standin::detail::toM;

using standin::detail::Access;
using standin::detail::Attribute;
using standin::detail::Node;
using standin::detail::NodeType;
using standin::detail::setStatus;

namespace {
}  // namespace

// ---------------------------------------------------------------------------------------------
// MPxNode

MObject MPxNode::message = standin::detail::makeMessageAttribute();

// fImpl stays null until buildNode links the Node. Until then, every accessor below returns an
// empty value.
MPxNode::MPxNode() : fImpl(nullptr) {}
MPxNode::~MPxNode() {}
void MPxNode::postConstructor() {}
// Returning kUnknownParameter signals that this node does not handle the requested plug.
MStatus MPxNode::compute(const MPlug&, MDataBlock&) { return MStatus::kUnknownParameter; }
MPlug MPxNode::passThroughToOne(const MPlug&) const { return MPlug(); }
void MPxNode::copyInternalData(MPxNode*) {}
bool MPxNode::setInternalValueInContext(const MPlug&, const MDataHandle&, MDGContext&) { return false; }

MObject MPxNode::thisMObject() const { return fImpl ? fImpl->mobject() : MObject(); }
MString MPxNode::name() const { return fImpl ? toM(fImpl->name) : MString(); }
MTypeId MPxNode::typeId() const { return fImpl ? MTypeId(fImpl->type->id) : MTypeId(); }
MString MPxNode::typeName() const { return fImpl ? toM(fImpl->type->name) : MString(); }
// The context is ignored, and the block is built from fImpl even when it is null.
MDataBlock MPxNode::forceCache(MDGContext&) { return standin::detail::makeDataBlock(fImpl); }

void MPxNode::setExistWithoutInConnections(bool flag) {
    if (fImpl) fImpl->existWithoutIn = flag;
}
// An unattached MPxNode reports kFailure and false.
bool MPxNode::existWithoutInConnections(MStatus* s) const {
    setStatus(s, fImpl ? MStatus() : MStatus(MStatus::kFailure));
    return fImpl && fImpl->existWithoutIn;
}
void MPxNode::setExistWithoutOutConnections(bool flag) {
    if (fImpl) fImpl->existWithoutOut = flag;
}
bool MPxNode::existWithoutOutConnections(MStatus* s) const {
    setStatus(s, fImpl ? MStatus() : MStatus(MStatus::kFailure));
    return fImpl && fImpl->existWithoutOut;
}

// Both calls pass the work to the registry helpers that extend the type named by r.initializing.
// They therefore only make sense during a type's initialize.
MStatus MPxNode::addAttribute(const MObject& attr) { return standin::detail::addAttributeDuringInit(attr); }
MStatus MPxNode::attributeAffects(const MObject& whenChanges, const MObject& isAffected) {
    return standin::detail::affectsDuringInit(whenChanges, isAffected);
}

// ---------------------------------------------------------------------------------------------
// MPxData

MPxData::MPxData() {}
MPxData::~MPxData() {}
// Every serialisation hook reports kNotImplemented unless a subclass overrides it.
MStatus MPxData::readASCII(const MArgList&, unsigned int&) { return MStatus::kNotImplemented; }
MStatus MPxData::readBinary(std::istream&, unsigned int) { return MStatus::kNotImplemented; }
MStatus MPxData::writeASCII(std::ostream&) { return MStatus::kNotImplemented; }
MStatus MPxData::writeBinary(std::ostream&) { return MStatus::kNotImplemented; }

// ---------------------------------------------------------------------------------------------
// MDGContext

MDGContext MDGContext::fsNormal;
// fImpl is only copied around. isNormal below always answers true, so every context is treated as
// the normal one.
MDGContext::MDGContext() : fImpl(0) {}
MDGContext::MDGContext(const MDGContext& other) : fImpl(other.fImpl) {}
MDGContext::~MDGContext() {}
MDGContext& MDGContext::operator=(const MDGContext& other) {
    fImpl = other.fImpl;
    return *this;
}
bool MDGContext::isNormal(MStatus* s) const {
    setStatus(s, MStatus());
    return true;
}

// ---------------------------------------------------------------------------------------------
// MObjectHandle

MObjectHandle::MObjectHandle() {}
// A handle is only a stored MObject. Liveness is worked out again from the underlying object on
// every query.
MObjectHandle::MObjectHandle(const MObject& object) : fImpl(object) {}
MObjectHandle::MObjectHandle(const MObjectHandle& other) : fImpl(other.fImpl) {}
MObjectHandle::~MObjectHandle() {}
MObjectHandle& MObjectHandle::operator=(const MObjectHandle& other) {
    fImpl = other.fImpl;
    return *this;
}
MObjectHandle& MObjectHandle::operator=(const MObject& object) {
    fImpl = object;
    return *this;
}
MObject MObjectHandle::object() const { return fImpl; }
const MObject& MObjectHandle::objectRef() const { return fImpl; }

// A null MObject, or an object that reports itself dead, gives false.
bool MObjectHandle::isAlive() const {
    standin::detail::Object* o = Access::object(fImpl);
    return o && o->isAlive();
}

// Node objects must also be in the scene, so a node in limbo is alive but not valid. Other objects
// are valid for as long as they are alive.
bool MObjectHandle::isValid() const {
    if (!isAlive()) return false;
    if (dynamic_cast<standin::detail::NodeObject*>(Access::object(fImpl)))
        return standin::detail::nodeInScene(fImpl) != nullptr;
    return true;
}

unsigned int MObjectHandle::hashCode() const {
    // The object's address is hashed: the low 4 bits are dropped and bits from 36 up are folded
    // in. For p = 0x1000 the result is 0x100.
    uintptr_t p = reinterpret_cast<uintptr_t>(Access::object(fImpl));
    return static_cast<unsigned int>((p >> 4) ^ (p >> 36));
}

// Equality compares the stored MObjects, whatever the liveness of the object.
bool MObjectHandle::operator==(const MObject& object) const { return fImpl == object; }
bool MObjectHandle::operator==(const MObjectHandle& other) const { return fImpl == other.fImpl; }
bool MObjectHandle::operator!=(const MObject& object) const { return fImpl != object; }
bool MObjectHandle::operator!=(const MObjectHandle& other) const { return fImpl != other.fImpl; }

// ---------------------------------------------------------------------------------------------
// MFnDependencyNode

namespace standin {
namespace detail {

// The alive node a node function set is attached to; a failure status otherwise (also on pool
// threads).
Node* fnNode(const MFnBase& fn, MStatus* status, const char* call) {
    MStatus st;
    // The pool-thread check comes first, so worker threads fail before the object is touched.
    if (refuseFromPool(call, &st)) {
        setStatus(status, st);
        return nullptr;
    }
    MObject o = fn.object();
    if (o.isNull()) {
        setStatus(status, notAttached());
        return nullptr;
    }
    // nodeOf also returns nodes in limbo, so function sets keep working on nodes outside the
    // scene. Only destroyed nodes fail.
    Node* n = nodeOf(o);
    setStatus(status, n ? MStatus() : notAlive());
    return n;
}

}  // namespace detail
}  // namespace standin

using standin::detail::fnNode;

MFnDependencyNode::MFnDependencyNode() {}
MFnDependencyNode::MFnDependencyNode(const MObject& object, MStatus* ReturnStatus) {
    // The constructor's status is whatever setObject reports.
    setStatus(ReturnStatus, setObject(object));
}
MFnDependencyNode::~MFnDependencyNode() {}
MFn::Type MFnDependencyNode::type() const { return MFn::kDependencyNode; }

namespace {

// The checks run in order: pool thread, unknown type, DAG type, invalid name. If building or
// entering the scene fails, the node is destroyed, the status is passed on, and the function set
// stays unattached. destroyNode returns at once on a null node, which covers a failed build.
MObject createInScene(MFnBase& fn, NodeType* t, const std::string& name, MStatus* s) {
    MStatus st;
    if (standin::detail::refuseFromPool("MFnDependencyNode::create", &st)) {
        setStatus(s, st);
        return MObject();
    }
    if (!t) {
        setStatus(s, Access::status(MStatus::kInvalidParameter, "unknown node type"));
        return MObject();
    }
    if (t->dag) {
        setStatus(s, Access::status(MStatus::kInvalidParameter, "DAG nodes are created with MFnDagNode"));
        return MObject();
    }
    if (!name.empty() && !standin::detail::isValidName(name)) {
        setStatus(s, Access::status(MStatus::kInvalidParameter, "invalid name \"" + name + "\""));
        return MObject();
    }
    Node* n = nullptr;
    st = standin::detail::buildNode(t, n);
    // An empty name makes enterScene keep the generated name, such as "type1".
    if (st) st = standin::detail::enterScene(n, name);
    if (!st) {
        standin::detail::destroyNode(n);
        setStatus(s, st);
        return MObject();
    }
    MObject o = n->mobject();
    fn.setObject(o);
    setStatus(s, MStatus());
    return o;
}

}  // namespace

MObject MFnDependencyNode::create(const MTypeId& typeId, MStatus* s) {
    // An unknown id or type name makes findNodeType return nullptr, which createInScene reports as
    // "unknown node type".
    return createInScene(*this, standin::detail::findNodeType(typeId.id()), "", s);
}
MObject MFnDependencyNode::create(const MTypeId& typeId, const MString& name, MStatus* s) {
    return createInScene(*this, standin::detail::findNodeType(typeId.id()), Access::text(name), s);
}
MObject MFnDependencyNode::create(const MString& type, MStatus* s) {
    return createInScene(*this, standin::detail::findNodeType(Access::text(type)), "", s);
}
MObject MFnDependencyNode::create(const MString& type, const MString& name, MStatus* s) {
    return createInScene(*this, standin::detail::findNodeType(Access::text(type)), Access::text(name), s);
}

MTypeId MFnDependencyNode::typeId(MStatus* s) const {
    Node* n = fnNode(*this, s, "MFnDependencyNode::typeId");
    return n ? MTypeId(n->type->id) : MTypeId();
}

MString MFnDependencyNode::typeName(MStatus* s) const {
    Node* n = fnNode(*this, s, "MFnDependencyNode::typeName");
    return n ? toM(n->type->name) : MString();
}

MString MFnDependencyNode::name(MStatus* s) const {
    Node* n = fnNode(*this, s, "MFnDependencyNode::name");
    return n ? toM(n->name) : MString();
}

// The node's current name is returned even when renaming fails, so an invalid name gives back the
// unchanged name. The bool argument is ignored.
MString MFnDependencyNode::setName(const MString& name, bool, MStatus* s) {
    Node* n = fnNode(*this, s, "MFnDependencyNode::setName");
    if (!n) return MString();
    std::string final;
    MStatus st = standin::detail::renameNode(n, Access::text(name), &final);
    setStatus(s, st);
    return toM(n->name);
}

// Each distinct plug path of this node that takes part in a connection, as source or destination,
// is added once. An output feeding two nodes gives one plug. A connection from the node to itself
// can add both of its paths. The array is cleared even when the call fails.
MStatus MFnDependencyNode::getConnections(MPlugArray& array) const {
    array.clear();
    MStatus st;
    Node* n = fnNode(*this, &st, "MFnDependencyNode::getConnections");
    if (!n) return st;
    std::vector<standin::detail::Connection*> conns;
    standin::detail::connectionsOf(n, conns);
    std::vector<standin::detail::PlugPath> seen;
    for (standin::detail::Connection* c : conns) {
        // Side 0 looks at the destination end of the connection and side 1 at the source end.
        for (int side = 0; side < 2; ++side) {
            Node* owner = side == 0 ? c->dst : c->src;
            const standin::detail::PlugPath& p = side == 0 ? c->dstPath : c->srcPath;
            if (owner != n || std::find(seen.begin(), seen.end(), p) != seen.end()) continue;
            seen.push_back(p);
            array.append(standin::detail::makePlug(n, p));
        }
    }
    return MStatus();
}

unsigned int MFnDependencyNode::attributeCount(MStatus* s) const {
    Node* n = fnNode(*this, s, "MFnDependencyNode::attributeCount");
    // The count covers inherited attributes and the message attribute, in the order of the type's
    // attrs.
    return n ? static_cast<unsigned>(n->type->attrs.size()) : 0;
}

MObject MFnDependencyNode::attribute(unsigned int index, MStatus* s) const {
    Node* n = fnNode(*this, s, "MFnDependencyNode::attribute");
    if (!n) return MObject();
    // Indices follow the type's attrs, and an index past the end fails with kInvalidParameter.
    if (index >= n->type->attrs.size()) {
        setStatus(s, MStatus(MStatus::kInvalidParameter));
        return MObject();
    }
    return standin::detail::objectOf(n->type->attrs[index]);
}

MObject MFnDependencyNode::attribute(const MString& attrName, MStatus* s) const {
    Node* n = fnNode(*this, s, "MFnDependencyNode::attribute");
    if (!n) return MObject();
    Attribute* a = n->type->find(Access::text(attrName));
    if (!a) {
        setStatus(s, Access::status(MStatus::kInvalidParameter,
                                    "no attribute named \"" + Access::text(attrName) + "\" on " + n->name));
        return MObject();
    }
    return standin::detail::objectOf(a);
}

bool MFnDependencyNode::hasAttribute(const MString& name, MStatus* s) const {
    Node* n = fnNode(*this, s, "MFnDependencyNode::hasAttribute");
    return n && n->type->find(Access::text(name)) != nullptr;
}

// These overloads ignore their bool argument and forward to the two-argument forms.
MPlug MFnDependencyNode::findPlug(const MObject& attr, bool, MStatus* s) const { return findPlug(attr, s); }
MPlug MFnDependencyNode::findPlug(const MString& attrName, bool, MStatus* s) const { return findPlug(attrName, s); }

MPlug MFnDependencyNode::findPlug(const MObject& attr, MStatus* s) const {
    MStatus injected;
    // The test injection hook is checked before anything else, so a test can force this call to
    // fail.
    if (STANDIN_INJECT("MFnDependencyNode::findPlug", &injected)) {
        setStatus(s, injected);
        return MPlug();
    }
    Node* n = fnNode(*this, s, "MFnDependencyNode::findPlug");
    if (!n) return MPlug();
    Attribute* a = standin::detail::attributeOf(attr);
    // The attribute must belong to this node's type, including inherited ones. An attribute of
    // another type fails.
    if (!a || !n->type->has(a)) {
        setStatus(s, Access::status(MStatus::kInvalidParameter, "attribute is not on " + n->name));
        return MPlug();
    }
    return standin::detail::makePlug(n, a);
}

MPlug MFnDependencyNode::findPlug(const MString& attrName, MStatus* s) const {
    MStatus injected;
    if (STANDIN_INJECT("MFnDependencyNode::findPlug", &injected)) {
        setStatus(s, injected);
        return MPlug();
    }
    Node* n = fnNode(*this, s, "MFnDependencyNode::findPlug");
    if (!n) return MPlug();
    Attribute* a = n->type->find(Access::text(attrName));
    if (!a) {
        setStatus(s, Access::status(MStatus::kInvalidParameter,
                                    "no attribute named \"" + Access::text(attrName) + "\" on " + n->name));
        return MPlug();
    }
    return standin::detail::makePlug(n, a);
}

MPxNode* MFnDependencyNode::userNode(MStatus* s) const {
    Node* n = fnNode(*this, s, "MFnDependencyNode::userNode");
    if (!n) return nullptr;
    // Built-in nodes also have an MPxNode, but only plug-in nodes hand theirs out.
    if (n->type->builtin) {
        setStatus(s, Access::status(MStatus::kFailure, n->name + " is not a plug-in node"));
        return nullptr;
    }
    return n->px;
}

bool MFnDependencyNode::isShared(MStatus* s) const {
    // The attachment check still sets the status, but the answer is always false.
    fnNode(*this, s, "MFnDependencyNode::isShared");
    return false;
}

// ---------------------------------------------------------------------------------------------
// Plug-in type registries

namespace standin {
namespace detail {

namespace {

// Ownership is cleared before the type is erased, so Attribute objects that remain reachable no
// longer point at the deleted type.
void releaseAttributes(NodeType* t) {
    for (Attribute* a : t->attrs)
        if (a->owner == t) a->owner = nullptr;
}

void eraseType(NodeType* t) {
    auto& types = reg().types;
    for (auto it = types.begin(); it != types.end(); ++it)
        if (it->get() == t) {
            // Erasing the unique_ptr destroys the NodeType itself.
            types.erase(it);
            return;
        }
}

bool reservedDataName(const std::string& n) {
    // registerDataType refuses these names.
    static const char* names[] = {"mesh", "matrix", "string", "double3", "float3", "double2", "float2",
                                  "doubleArray", "Int32Array", "stringArray", "pointArray"};
    for (const char* x : names)
        if (n == x) return true;
    return false;
}

}  // namespace

// Only kDependNode is accepted. The checks run in order: name valid, name free, id free, creator
// present. Built-ins are built first, so clashes with their names and ids are caught.
MStatus registerNodeType(const std::string& plugin, const MString& typeName, const MTypeId& id,
                         MCreatorFunction creator, MInitializeFunction initialize, MPxNode::Type kind) {
    if (kind != MPxNode::kDependNode)
        return Access::status(MStatus::kNotImplemented, "only plain dependency node types are supported");
    ensureBuiltins();
    std::string name = Access::text(typeName);
    if (!isValidName(name)) return Access::status(MStatus::kFailure, "invalid node type name \"" + name + "\"");
    if (findNodeType(name)) return Access::status(MStatus::kFailure, "node type " + name + " already exists");
    if (findNodeType(id.id())) return Access::status(MStatus::kFailure, "node type id already in use");
    if (!creator) return Access::status(MStatus::kFailure, "no creator");
    Registry& r = reg();
    auto type = std::unique_ptr<NodeType>(new NodeType);
    NodeType* t = type.get();
    t->name = name;
    t->id = id.id();
    t->plugin = plugin;
    t->builtin = false;
    t->apiType = MFn::kPluginDependNode;
    t->apiTypeName = "kPluginDependNode";
    // Plug-in node types have no base. They get the two function types here, plus the message
    // attribute added next.
    t->fnTypes = {MFn::kDependencyNode, MFn::kPluginDependNode};
    t->creator = creator;
    addMessageAttribute(t);
    // The type is registered before initialize runs, so it can already be found during initialize.
    // On failure, its attributes are released and it is erased again.
    r.types.push_back(std::move(type));
    if (initialize) {
        // The previous value is saved and restored, so a registration made inside another type's
        // initialize does not lose the outer type.
        NodeType* previous = r.initializing;
        r.initializing = t;
        MStatus st = guardedStatus([&]() { return initialize(); });
        r.initializing = previous;
        if (!st) {
            releaseAttributes(t);
            eraseType(t);
            return Access::status(MStatus::kFailure, "initialize of " + name + " failed: " +
                                                         Access::text(st.errorString()));
        }
    }
    finishNodeType(t);
    return MStatus();
}

// Only a plug-in type owned by the given plugin can be removed, and only while no node of it is
// alive. The live count comes from the Node constructor and destructor.
MStatus deregisterNodeType(const std::string& plugin, const MTypeId& id) {
    ensureBuiltins();
    NodeType* t = findNodeType(id.id());
    if (!t || t->builtin || t->plugin != plugin)
        return Access::status(MStatus::kFailure, "no node type with that id belongs to " + plugin);
    if (t->liveNodes)
        return Access::status(MStatus::kFailure, std::to_string(t->liveNodes) + " nodes of " + t->name + " still exist");
    releaseAttributes(t);
    eraseType(t);
    return MStatus();
}

MStatus registerDataType(const std::string& plugin, const MString& typeName, const MTypeId& id,
                         MCreatorFunction creator, MPxData::Type kind) {
    if (kind != MPxData::kData) return Access::status(MStatus::kNotImplemented, "only plain data types are supported");
    std::string name = Access::text(typeName);
    // Empty names, reserved names and names already in use are all refused.
    if (name.empty() || reservedDataName(name) || findDataType(name))
        return Access::status(MStatus::kFailure, "data type name \"" + name + "\" is taken");
    if (findDataType(id.id())) return Access::status(MStatus::kFailure, "data type id already in use");
    if (!creator) return Access::status(MStatus::kFailure, "no creator");
    auto t = std::unique_ptr<DataType>(new DataType);
    t->name = name;
    t->id = id.id();
    t->plugin = plugin;
    t->creator = creator;
    reg().dataTypes.push_back(std::move(t));
    return MStatus();
}

MStatus deregisterDataType(const std::string& plugin, const MTypeId& id) {
    DataType* t = findDataType(id.id());
    if (!t || t->plugin != plugin) return Access::status(MStatus::kFailure, "no data type with that id belongs to " + plugin);
    // The live counter is kept by the PluginData constructor and destructor, so the call refuses
    // while any value of the type still exists.
    if (t->live) return Access::status(MStatus::kFailure, std::to_string(t->live) + " values of " + t->name + " still exist");
    auto& types = reg().dataTypes;
    for (auto it = types.begin(); it != types.end(); ++it)
        if (it->get() == t) {
            types.erase(it);
            break;
        }
    return MStatus();
}

// The live node counts of all plug-in types owned by the plugin are summed.
unsigned liveNodesOfPlugin(const std::string& plugin) {
    unsigned n = 0;
    for (auto& t : reg().types)
        if (!t->builtin && t->plugin == plugin) n += t->liveNodes;
    return n;
}

// The live value counts of all data types owned by the plugin are summed.
unsigned liveDataOfPlugin(const std::string& plugin) {
    unsigned n = 0;
    for (auto& t : reg().dataTypes)
        if (t->plugin == plugin) n += t->live;
    return n;
}

}  // namespace detail

MStatus newScene() {
    MStatus st;
    if (detail::refuseFromPool("newScene", &st)) return st;
    // The undo queue is flushed before the current scene's nodes are destroyed. Only the current
    // scene is cleared, even when it is not the host scene.
    detail::flushUndoQueue();
    detail::currentScene().destroyAll();
    return MStatus();
}

MStatus refresh() {
    MStatus st;
    if (detail::refuseFromPool("refresh", &st)) return st;
    // The nodes are a snapshot of the current scene. Each node's state is checked again before its
    // callback, since an earlier refresh may have taken it out of the scene.
    for (Node* n : detail::sceneNodes())
        if (n->type->refresh && n->state == Node::kScene) n->type->refresh(n);
    return MStatus();
}

namespace testing {

bool isDirty(const MPlug& plug) {
    Node* n = detail::plugNode(plug);
    const detail::PlugPath* p = detail::plugPath(plug);
    // A plug with no node or no path reads as not dirty.
    return n && p && detail::isDirty(n, *p);
}

}  // namespace testing
}  // namespace standin
