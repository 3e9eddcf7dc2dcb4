// Values, data objects, the type registries, nodes and scenes.

#include "support/exceptionBoundary.h"
#include "graph/graph.h"
#include "support/testHooks.h"

#include <maya/MPxData.h>
#include <maya/MPxNode.h>

#include <algorithm>
#include <cctype>

namespace standin {
namespace detail {

// ---------------------------------------------------------------------------------------------
// Value

Value::Value(const Value& other) : kind_(kNone) {
    // The copy starts as an empty kNone value with a zeroed union, so the reset() inside operator=
    // finds nothing to free before the real copy is made.
    u_.d = 0;
    *this = other;
}

// The union is taken over as it is, including any owned string or matrix pointer and the retained
// data object. The source is left as kNone with a zero union, so its own reset() frees nothing a
// second time.
Value::Value(Value&& other) noexcept : kind_(other.kind_), u_(other.u_) {
    other.kind_ = kNone;
    other.u_.d = 0;
}

Value& Value::operator=(const Value& other) {
    // Without this check, reset() would free the string or matrix of the source before it is
    // copied.
    if (this == &other) return *this;
    reset();
    kind_ = other.kind_;
    switch (kind_) {
        // Strings and matrices are copied into new heap storage, so each Value owns its own copy.
        // Data objects are shared instead, and each sharer takes a retain that reset() later
        // balances with a release.
        case kString: u_.s = new std::string(*other.u_.s); break;
        case kMatrix: u_.m = new MMatrix(*other.u_.m); break;
        case kData:
            u_.o = other.u_.o;
            u_.o->retain();
            break;
        // kNone and the scalar kinds hold no owned storage, so copying the union bit for bit is
        // enough.
        default: u_ = other.u_; break;
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    // Without this check, reset() would delete the payload and the next line would copy back a
    // dangling pointer.
    if (this == &other) return *this;
    reset();
    kind_ = other.kind_;
    u_ = other.u_;
    other.kind_ = kNone;
    other.u_.d = 0;
    return *this;
}

// Only kString, kMatrix and kData own anything, through a deleted pointer or a released reference.
// Every path ends as kNone with a zero union, so a second reset() is harmless.
void Value::reset() {
    switch (kind_) {
        case kString: delete u_.s; break;
        case kMatrix: delete u_.m; break;
        case kData: u_.o->release(); break;
        default: break;
    }
    kind_ = kNone;
    u_.d = 0;
}

Value Value::ofBool(bool v) {
    Value r;
    r.kind_ = kBool;
    r.u_.b = v;
    return r;
}
Value Value::ofInt(int v) {
    Value r;
    r.kind_ = kInt;
    r.u_.i = v;
    return r;
}
Value Value::ofFloat(float v) {
    Value r;
    r.kind_ = kFloat;
    r.u_.f = v;
    return r;
}
Value Value::ofDouble(double v) {
    Value r;
    r.kind_ = kDouble;
    r.u_.d = v;
    return r;
}
Value Value::ofString(const std::string& v) {
    Value r;
    r.kind_ = kString;
    r.u_.s = new std::string(v);
    return r;
}
Value Value::ofMatrix(const MMatrix& v) {
    Value r;
    r.kind_ = kMatrix;
    r.u_.m = new MMatrix(v);
    return r;
}
// When the MObject carries no internal object, the result is an empty kNone value and not kData.
// The retain taken here is the one that reset() releases.
Value Value::ofData(const MObject& v) {
    Value r;
    Object* o = Access::object(v);
    if (!o) return r;
    r.kind_ = kData;
    r.u_.o = o;
    o->retain();
    return r;
}

// Each numeric kind is widened to double, and a bool becomes 1.0 or 0.0. Every other kind gives
// 0.0, so a string holding "3" reads as 0.0.
double Value::number() const {
    switch (kind_) {
        case kBool: return u_.b ? 1.0 : 0.0;
        case kInt: return u_.i;
        case kFloat: return u_.f;
        case kDouble: return u_.d;
        default: return 0.0;
    }
}

const std::string& Value::string() const {
    // A function-local static lets a reference be returned for non-string kinds without pointing
    // at a temporary.
    static const std::string empty;
    return kind_ == kString ? *u_.s : empty;
}

// A Value that holds no matrix reads as the identity matrix instead of failing.
const MMatrix& Value::matrix() const { return kind_ == kMatrix ? *u_.m : MMatrix::identity; }

// Each call wraps the shared object in a fresh MObject. Any kind other than kData gives a null
// MObject.
MObject Value::data() const { return kind_ == kData ? Access::makeObject(u_.o) : MObject(); }

bool Value::operator==(const Value& other) const {
    // Values of different kinds never compare equal, so ofInt(1) differs from ofDouble(1.0).
    // Floats use ==, so a NaN is not equal to itself.
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case kNone: return true;
        case kBool: return u_.b == other.u_.b;
        case kInt: return u_.i == other.u_.i;
        case kFloat: return u_.f == other.u_.f;
        case kDouble: return u_.d == other.u_.d;
        case kString: return *u_.s == *other.u_.s;
        case kMatrix: return *u_.m == *other.u_.m;
        // Data compares by object identity, not content: two separate objects with equal contents
        // are unequal.
        case kData: return u_.o == other.u_.o;
    }
    // This is reached only when kind_ holds a value outside the listed cases.
    return false;
}

// ---------------------------------------------------------------------------------------------
// Data objects

unsigned NumericData::count() const {
    // The result is the component count of a compound numeric type, such as 3 for k3Float. Every
    // other type counts as 1.
    switch (type) {
        case MFnNumericData::k2Short:
        case MFnNumericData::k2Long:
        case MFnNumericData::k2Float:
        case MFnNumericData::k2Double: return 2;
        case MFnNumericData::k3Short:
        case MFnNumericData::k3Long:
        case MFnNumericData::k3Float:
        case MFnNumericData::k3Double: return 3;
        case MFnNumericData::k4Double: return 4;
        default: return 1;
    }
}

Data* NumericData::copyValue() const {
    NumericData* d = new NumericData(type);
    // All four slots are copied whatever count() says, so unused slots carry over as well.
    std::copy(v, v + 4, d->v);
    return d;
}

// Each live instance adds to its DataType's live counter, and the destructor takes it off again.
// deregisterDataType refuses while that counter is not zero.
PluginData::PluginData(DataType* t, MPxData* p) : type(t), px(p) { ++type->live; }

PluginData::~PluginData() {
    --type->live;
    // PluginData owns its MPxData and deletes it together with itself.
    delete px;
}

// A fresh instance is built through the registered creator, and its payload is then filled with
// MPxData::copy from this one. If the guarded copy fails, the half-built copy is deleted and
// nullptr is returned.
Data* PluginData::copyValue() const {
    PluginData* copy = makePluginData(type->id, nullptr);
    if (!copy) return nullptr;
    const MPxData& source = *px;
    if (!guardedVoid([&]() { copy->px->copy(source); })) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// The type is looked up by id, and its creator is called inside an exception guard that falls back
// to nullptr. Both failures, an unknown id and a creator that gives nothing, return nullptr with a
// describing status.
PluginData* makePluginData(unsigned typeId, MStatus* status) {
    DataType* t = findDataType(typeId);
    if (!t) {
        setStatus(status, Access::status(MStatus::kInvalidParameter, "no data type with that id is registered"));
        return nullptr;
    }
    MCreatorFunction creator = t->creator;
    void* made = guarded([&]() { return creator(); }, static_cast<void*>(nullptr));
    if (!made) {
        setStatus(status, Access::status(MStatus::kFailure, "the data creator of " + t->name + " gave nothing"));
        return nullptr;
    }
    setStatus(status, MStatus());
    return new PluginData(t, static_cast<MPxData*>(made));
}

DataType* findDataType(unsigned id) {
    // The search is linear, and the first entry with a matching id wins.
    for (auto& t : reg().dataTypes)
        if (t->id == id) return t.get();
    return nullptr;
}

DataType* findDataType(const std::string& name) {
    for (auto& t : reg().dataTypes)
        if (t->name == name) return t.get();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Registry

Registry& reg() {
    static Registry* r = new Registry;  // never destroyed: nodes may outlive static destruction
    return *r;
}

// Registration only queues the descriptor. ensureBuiltins builds it later, so the base it names
// does not have to exist yet.
void registerBuiltinType(const BuiltinTypeDesc& desc) { reg().pendingBuiltins.push_back(desc); }

namespace {

// An attribute counts as an output when something affects it or when its parent is an output. The
// parent's flag is read as already computed, so this relies on parents coming before their
// children in attrs.
void finishType(NodeType* t) {
    t->output.assign(t->attrs.size(), 0);
    for (Attribute* a : t->attrs) {
        bool out = !t->affectedBy[a->index].empty() || (a->parent && t->output[a->parent->index]);
        t->output[a->index] = out ? 1 : 0;
    }
    for (Attribute* a : t->attrs)
        if (a->owner == t) a->locked = true;
}

void addFn(NodeType* t, MFn::Type f) {
    // fnTypes is kept free of duplicates, so inheriting from a base and then adding the
    // descriptor's types repeats nothing.
    if (std::find(t->fnTypes.begin(), t->fnTypes.end(), f) == t->fnTypes.end()) t->fnTypes.push_back(f);
}

// The descriptor is copied into a new NodeType. With a base, the attribute tables are inherited;
// without one, the type starts from kDependencyNode and the message attribute. The result is
// nullptr only when the named base is not built yet, and then nothing has been registered.
NodeType* buildBuiltin(const BuiltinTypeDesc& d) {
    Registry& r = reg();
    auto type = std::unique_ptr<NodeType>(new NodeType);
    NodeType* t = type.get();
    t->name = d.name;
    t->id = d.id;
    t->builtin = true;
    t->dag = d.dag;
    t->shape = d.shape;
    t->abstractType = d.abstractType;
    t->apiType = d.apiType;
    t->apiTypeName = d.apiTypeName;
    t->builtinCreate = d.create;
    t->refresh = d.refresh;
    if (!d.base.empty()) {
        NodeType* base = nullptr;
        // The loop does not stop at a match, so if two built types share the base name, the last
        // one wins.
        for (auto& bt : r.types)
            if (bt->name == d.base) base = bt.get();
        if (!base) return nullptr;
        t->base = base;
        // Only Attribute pointers are copied, so the base and the derived type share the same
        // Attribute objects and their indices.
        t->attrs = base->attrs;
        t->topLevel = base->topLevel;
        t->byName = base->byName;
        t->affects = base->affects;
        t->affectedBy = base->affectedBy;
        t->fnTypes = base->fnTypes;
        // The base's refresh is inherited only when the descriptor gives none of its own.
        if (!t->refresh) t->refresh = base->refresh;
    } else {
        addFn(t, MFn::kDependencyNode);
        addMessageAttribute(t);
    }
    for (MFn::Type f : d.fnTypes) addFn(t, f);
    addFn(t, d.apiType);
    // The type is registered before initialize runs. It stays registered even if initialize fails,
    // and the failure is only written to std::cerr.
    r.types.push_back(std::move(type));
    if (d.initialize) {
        // r.initializing names the type under construction while initialize runs. It is cleared to
        // nullptr afterwards, not restored to an earlier value.
        r.initializing = t;
        MStatus s = d.initialize();
        r.initializing = nullptr;
        if (!s) {
            std::cerr << "standin: built-in type " << d.name << " failed to initialise: "
                      << s.errorString().asChar() << "\n";
        }
    }
    finishType(t);
    return t;
}

}  // namespace

void finishNodeType(NodeType* t) { finishType(t); }

// The flag is set before any building starts, so a nested call made while a built-in initialises
// returns at once instead of recursing.
void ensureBuiltins() {
    Registry& r = reg();
    if (r.builtinsBuilt) return;
    r.builtinsBuilt = true;
    // The queue is copied here. Built-ins registered after this point are never built, because
    // builtinsBuilt is already true.
    std::vector<BuiltinTypeDesc> pending = r.pendingBuiltins;
    std::sort(pending.begin(), pending.end(),
              [](const BuiltinTypeDesc& a, const BuiltinTypeDesc& b) { return a.id < b.id; });
    std::vector<bool> done(pending.size(), false);
    bool progress = true;
    // Each pass builds the lowest-id descriptor whose base is already built, then starts over. For
    // C id 3, A id 5 with base B, and B id 7, the build order is C, B, A. Descriptors whose base
    // never appears are skipped until a pass makes no progress.
    while (progress) {
        progress = false;
        for (size_t i = 0; i < pending.size(); ++i) {
            if (done[i]) continue;
            bool baseReady = pending[i].base.empty();
            for (auto& t : r.types)
                if (t->name == pending[i].base) baseReady = true;
            if (!baseReady) continue;
            // Because baseReady was checked just above, the base lookup in buildBuiltin finds its
            // base here.
            buildBuiltin(pending[i]);
            done[i] = true;
            progress = true;
            break;  // restart so that ids stay ascending among the ready ones
        }
    }
}

NodeType* findNodeType(const std::string& name) {
    // Every lookup triggers ensureBuiltins first, so built-ins are present the first time a type
    // is requested.
    ensureBuiltins();
    for (auto& t : reg().types)
        if (t->name == name) return t.get();
    return nullptr;
}

NodeType* findNodeType(unsigned id) {
    ensureBuiltins();
    for (auto& t : reg().types)
        if (t->id == id) return t.get();
    return nullptr;
}

std::vector<NodeType*> nodeTypes() {
    ensureBuiltins();
    std::vector<NodeType*> out;
    for (auto& t : reg().types) out.push_back(t.get());
    return out;
}

// has(a) is checked first, so the output vector is never indexed with an attribute of another
// type.
bool NodeType::isOutput(const Attribute* a) const { return has(a) && output[a->index]; }

Attribute* NodeType::find(const std::string& n) const {
    auto it = byName.find(n);
    return it == byName.end() ? nullptr : it->second;
}

bool NodeType::hasFn(MFn::Type t) const {
    return std::find(fnTypes.begin(), fnTypes.end(), t) != fnTypes.end();
}

// ---------------------------------------------------------------------------------------------
// Nodes

Node::Node(NodeType* t, Scene* s) : serial(reg().nextSerial++), type(t), scene(s) {
    // The node keeps its own retain on its NodeObject. MObjects handed out share that object and
    // can outlive the node.
    object = new NodeObject(this);
    object->retain();
    slots.resize(t->topLevel.size());
    // Each non-array top-level attribute gets its instance set up now. Array roots start with no
    // elements.
    for (Attribute* root : t->topLevel)
        if (!root->array) initInstance(slots[root->topIndex].one, root);
    states.resize(t->attrs.size());
    for (Attribute* a : t->attrs) {
        // Output attributes start all-dirty at generation 1, and inputs keep their default state.
        if (t->output[a->index]) {
            states[a->index].gen = 1;
            states[a->index].allDirty = true;
        }
    }
    // These counters are what deregisterNodeType and liveNodeCount read.
    ++t->liveNodes;
    ++reg().liveNodes;
}

Node::~Node() {
    // Clearing the back pointer lets MObjects that outlive the node see it as dead: nodeOf returns
    // null, and apiTypeStr reports "kInvalid".
    object->node = nullptr;
    object->release();
    --type->liveNodes;
    --reg().liveNodes;
}

MObject Node::mobject() const { return Access::makeObject(object); }

const char* NodeObject::apiTypeStr() const {
    return node ? node->type->apiTypeName.c_str() : "kInvalid";
}

// Nodes in limbo are returned too. Only non-node objects and destroyed nodes give null.
Node* nodeOf(const MObject& o) {
    NodeObject* no = dynamic_cast<NodeObject*>(Access::object(o));
    return no ? no->node : nullptr;
}

Node* nodeInScene(const MObject& o) {
    Node* n = nodeOf(o);
    return n && n->state == Node::kScene ? n : nullptr;
}

MStatus notAlive() { return Access::status(MStatus::kInvalidParameter, "object is no longer alive"); }
MStatus notAttached() { return Access::status(MStatus::kInvalidParameter, "function set is not attached to a suitable object"); }

// The checks run in order: a null object, not a node, a destroyed node, and then a live node that
// is outside the scene.
MStatus badNodeStatus(const MObject& o) {
    if (o.isNull()) return Access::status(MStatus::kInvalidParameter, "null object");
    NodeObject* no = dynamic_cast<NodeObject*>(Access::object(o));
    if (!no) return Access::status(MStatus::kInvalidParameter, "object is not a node");
    if (!no->node) return notAlive();
    return Access::status(MStatus::kInvalidParameter, "node " + no->node->name + " is not in the scene");
}

// The first character must be a letter or an underscore, and the rest letters, digits or
// underscores. "pCube1" and "_a" pass, while "1abc" and "a-b" fail. The unsigned char casts keep
// std::isalpha and friends defined for bytes above 127.
bool isValidName(const std::string& name) {
    if (name.empty()) return false;
    unsigned char c0 = static_cast<unsigned char>(name[0]);
    if (!(std::isalpha(c0) || c0 == '_')) return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || u == '_')) return false;
    }
    return true;
}

// Trailing digits are stripped and the smallest free counter from 1 is appended. If "ball3" is
// taken, the result is "ball1" when that name is free. With forceNumber, even a free name gets a
// number, so "transform" becomes "transform1". A name made only of digits has an empty base and
// yields "1", "2" and so on.
std::string uniqueName(const Scene& scene, const std::string& wanted, bool forceNumber) {
    if (!forceNumber && !scene.names.count(wanted)) return wanted;
    size_t end = wanted.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(wanted[end - 1]))) --end;
    std::string base = wanted.substr(0, end);
    for (unsigned long i = 1;; ++i) {
        std::string candidate = base + std::to_string(i);
        if (!scene.names.count(candidate)) return candidate;
    }
}

// out stays nullptr on every failure. Built-in types use their create function or a plain MPxNode,
// and plug-in creators run inside an exception guard.
MStatus buildNode(NodeType* type, Node*& out, Scene& scene) {
    out = nullptr;
    if (!type) return Access::status(MStatus::kInvalidParameter, "unknown node type");
    if (type->abstractType)
        return Access::status(MStatus::kInvalidParameter, "node type " + type->name + " is abstract");
    MPxNode* px = nullptr;
    if (type->builtin) {
        px = type->builtinCreate ? type->builtinCreate() : new MPxNode;
    } else {
        MCreatorFunction creator = type->creator;
        px = static_cast<MPxNode*>(guarded([&]() { return creator(); }, static_cast<void*>(nullptr)));
    }
    if (!px) return Access::status(MStatus::kFailure, "the creator of " + type->name + " gave no node");
    Node* n = new Node(type, &scene);
    // The generated name is unique at this moment but is not reserved in scene.names. enterScene
    // checks it again.
    n->name = uniqueName(scene, type->name, true);
    n->px = px;
    // The MPxNode is linked to its Node before postConstructor runs, so that thisMObject() and
    // name() already work inside it.
    Access::impl(*px) = n;
    if (!guardedVoid([&]() { px->postConstructor(); })) {
        // destroyNode also deletes px, so the caller receives no node and nothing leaks.
        destroyNode(n);
        return Access::status(MStatus::kFailure, "postConstructor of " + type->name + " failed");
    }
    out = n;
    return MStatus();
}

// Calls on a null node or one already in the scene fail. A DAG parent must be a non-shape DAG node
// that is in the scene, and a non-DAG node may not have a parent at all. A negative or too large
// childIndex appends to the end.
MStatus enterScene(Node* node, const std::string& wanted, Node* parent, int childIndex) {
    if (!node || node->state == Node::kScene) return MStatus::kFailure;
    Scene& scene = *node->scene;
    std::string name = wanted.empty() ? node->name : wanted;
    if (!isValidName(name)) return Access::status(MStatus::kInvalidParameter, "invalid name \"" + name + "\"");
    if (node->isDag()) {
        if (parent && (!parent->isDag() || parent->type->shape || parent->state != Node::kScene))
            return Access::status(MStatus::kInvalidParameter, "a DAG parent must be a transform in the scene");
    } else if (parent) {
        return Access::status(MStatus::kInvalidParameter, "only DAG nodes have parents");
    }
    // Without forceNumber, the wanted name is kept as it is when free.
    node->name = uniqueName(scene, name);
    scene.names[node->name] = node;
    scene.nodes[node->serial] = node;
    node->state = Node::kScene;
    node->limboOwner = nullptr;
    if (node->isDag()) {
        std::vector<Node*>& siblings = parent ? parent->children : scene.world;
        if (childIndex < 0 || childIndex > static_cast<int>(siblings.size()))
            childIndex = static_cast<int>(siblings.size());
        siblings.insert(siblings.begin() + childIndex, node);
        node->parent = parent;
        // dagMoved runs only after the parent link and the sibling list are both updated.
        dagMoved(node);
    }
    scene.modified = true;
    return MStatus();
}

// Leaving the scene keeps the node alive in limbo, tagged with owner. Its connections and its own
// children are left untouched.
void leaveScene(Node* node, const void* owner) {
    if (!node || node->state != Node::kScene) return;
    Scene& scene = *node->scene;
    if (node->isDag()) {
        std::vector<Node*>& siblings = node->parent ? node->parent->children : scene.world;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
        node->parent = nullptr;
    }
    scene.names.erase(node->name);
    scene.nodes.erase(node->serial);
    node->state = Node::kLimbo;
    node->limboOwner = owner;
    removeFromSelections(node);
    scene.modified = true;
}

// Connections are always dropped first. A node still in the scene also hands its children to the
// world and leaves the scene before its MPxNode and then the Node are deleted.
void destroyNode(Node* node) {
    if (!node) return;
    if (node->state == Node::kScene) {
        dropConnections(node);
        // The loop walks a copy, because its body erases from node->children.
        for (Node* c : std::vector<Node*>(node->children)) {
            // Children of a destroyed node go to the world; callers destroy them first normally.
            auto& sib = node->children;
            sib.erase(std::remove(sib.begin(), sib.end(), c), sib.end());
            c->parent = nullptr;
            c->scene->world.push_back(c);
        }
        leaveScene(node, nullptr);
    } else {
        dropConnections(node);
    }
    // px is detached from the node before it is deleted, and the Node destructor then releases the
    // NodeObject.
    MPxNode* px = node->px;
    node->px = nullptr;
    delete px;
    delete node;
}

// An invalid name fails without any change. In the scene, the old entry is erased first, so the
// node's own name counts as free and renaming "a" to "a" keeps "a". Outside the scene, the name is
// taken verbatim with no uniqueness check. finalName receives the name that resulted.
MStatus renameNode(Node* node, const std::string& wanted, std::string* finalName) {
    if (!node) return notAlive();
    if (!isValidName(wanted)) return Access::status(MStatus::kInvalidParameter, "invalid name \"" + wanted + "\"");
    if (node->state == Node::kScene) {
        Scene& scene = *node->scene;
        scene.names.erase(node->name);
        node->name = uniqueName(scene, wanted);
        scene.names[node->name] = node;
        scene.modified = true;
    } else {
        node->name = wanted;
    }
    if (finalName) *finalName = node->name;
    return MStatus();
}

std::vector<Node*> sceneNodes() {
    std::vector<Node*> out;
    for (auto& kv : currentScene().nodes) out.push_back(kv.second);
    return out;
}

unsigned liveNodeCount() { return reg().liveNodes; }

// ---------------------------------------------------------------------------------------------
// Scenes

Scene::Scene() {}

// Destroying a Scene destroys every node it still holds.
Scene::~Scene() { destroyAll(); }

Node* Scene::find(const std::string& name) const {
    auto it = names.find(name);
    return it == names.end() ? nullptr : it->second;
}

// All nodes are taken apart without calling leaveScene. Connections go first, then every parent
// and child link, then world and active are cleared directly, and only after that is each node
// deleted. modified ends as false.
void Scene::destroyAll() {
    std::vector<Node*> all;
    for (auto& kv : nodes) all.push_back(kv.second);
    // Links first, so that no node is destroyed while another still refers to it.
    for (Node* n : all) dropConnections(n);
    for (Node* n : all) {
        n->parent = nullptr;
        n->children.clear();
    }
    world.clear();
    active.clear();
    // Nodes are deleted in the reverse of the order in which they were collected from nodes.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        Node* n = *it;
        names.erase(n->name);
        nodes.erase(n->serial);
        n->state = Node::kLimbo;
        MPxNode* px = n->px;
        n->px = nullptr;
        delete px;
        delete n;
    }
    modified = false;
}

Scene& currentScene() {
    Registry& r = reg();
    // The current scene falls back to the host scene the first time it is needed.
    if (!r.current) r.current = &r.hostScene;
    return *r.current;
}

Scene* setCurrentScene(Scene* scene) {
    Scene* old = &currentScene();
    // Passing nullptr restores the host scene. The previous scene is returned so that a caller can
    // switch back.
    reg().current = scene ? scene : &reg().hostScene;
    return old;
}

}  // namespace detail
}  // namespace standin
