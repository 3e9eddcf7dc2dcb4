#ifndef STANDIN_GRAPH_GRAPH_H
#define STANDIN_GRAPH_GRAPH_H
// The dependency graph and DAG behind the API classes: attributes, node types, nodes and their
// value storage, connections, dirty propagation and pull evaluation, undoable edits, and the text
// forms the command engine and scene files use.
//
// Adding a built-in node type (mesh, skinCluster, ...) in a source file of its own:
//
//   1. Derive its behaviour from MPxNode (compute, passThroughToOne); the host makes one object per
//      node through `create`. MFnDependencyNode::userNode() still answers null for built-in nodes.
//   2. Write `initialize` as a plug-in would: create attributes with the attribute function sets,
//      MPxNode::addAttribute them in the order the node's attribute table gives, then declare
//      MPxNode::attributeAffects. Affected attributes are the node's outputs: they are dirty when
//      the node is made, are refused as write or connection targets, and are computed when read.
//   3. Describe it in a BuiltinTypeDesc and register it from a static object:
//
//          namespace { standin::detail::BuiltinTypeRegistrar reg(meshDesc()); }
//
//      `base` names an inherited type (its attributes, affects and hasFn types come first, with the
//      same attribute objects); `abstractType` types exist only to be inherited from. Types are
//      built on first use of the registry, bases first, then by id, never at static-init time, so
//      the registrar may run in any order. Attribute statics that must exist at load time (such as
//      MPxGeometryFilter::input) can be created in their own static initialisers and added by
//      `initialize` later.
//   4. `refresh` (optional) is called by standin::refresh() for every scene node of the type, in
//      creation order (the mesh pulls its outMesh there unless it is intermediate).
//   5. Deletion reconnects around a node through its passThroughToOne (input -> output plug).
//   6. Values of typed attributes are Data objects: mesh data derives from Data with dataType()
//      MFnData::kMesh and copyValue() giving the copy plug getters hand out (sharing topology).
//      Pulled values move along connections uncopied. readValue() gives the stored object without
//      a copy (what MFnMesh on a mesh node wants); bulk writers (setWeights) may edit a node's Slot
//      storage directly and then call propagateFromWrite() and noteWrite() once.
//   7. Script and scene-file forms of typed values: registerTypedValueParser("mesh", ...).
//      Component strings in selections: setComponentResolver / setComponentMerger /
//      setComponentNamer.
//
// Everything here runs on the main thread only.

#include <maya/MArrayDataHandle.h>
#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MFn.h>
#include <maya/MFnBase.h>
#include <maya/MFnData.h>
#include <maya/MFnNumericData.h>
#include <maya/MMatrix.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MPxData.h>
#include <maya/MPxNode.h>
#include <maya/MSelectionList.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MTypeId.h>
#include <maya/MTypes.h>

#include "support/object.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace standin {
namespace detail {

class Node;
struct NodeType;
class Scene;
class Attribute;
struct CounterRecord;

constexpr unsigned kMaxArrayDepth = 4;
constexpr uint32_t kUnsetIndex = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------------------------
// Values

// One stored leaf value. Strings and matrices live on the heap so that numbers stay small (array
// elements of weights are the bulk of a scene).
class Value {
public:
    enum Kind : uint8_t { kNone, kBool, kInt, kFloat, kDouble, kString, kMatrix, kData };

    Value() : kind_(kNone) { u_.d = 0; }
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value() { reset(); }

    static Value ofBool(bool v);
    static Value ofInt(int v);
    static Value ofFloat(float v);
    static Value ofDouble(double v);
    static Value ofString(const std::string& v);
    static Value ofMatrix(const MMatrix& v);
    static Value ofData(const MObject& v);  // null object: kNone

    Kind kind() const { return kind_; }
    bool isNumeric() const { return kind_ >= kBool && kind_ <= kDouble; }
    double number() const;  // numeric kinds, 0 otherwise
    bool asBool() const { return kind_ == kBool ? u_.b : number() != 0.0; }
    const std::string& string() const;
    const MMatrix& matrix() const;  // identity unless kMatrix
    MObject data() const;           // null unless kData
    // Writable storage for handles (the value must be of that kind).
    bool& boolRef() { return u_.b; }
    int& intRef() { return u_.i; }
    float& floatRef() { return u_.f; }
    double& doubleRef() { return u_.d; }
    std::string& stringRef() { return *u_.s; }
    MMatrix& matrixRef() { return *u_.m; }

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }
    void reset();

private:
    Kind kind_;
    union {
        bool b;
        int i;
        float f;
        double d;
        std::string* s;
        MMatrix* m;
        Object* o;
    } u_;
};

// ---------------------------------------------------------------------------------------------
// Data objects (what MObjects of data refer to)

class Data : public Object {
public:
    virtual MFnData::Type dataType() const = 0;
    // A new value for a plug getter or a data handle copy; nullptr when it cannot be made.
    virtual Data* copyValue() const = 0;
    // Whether MDataHandle::copy takes a copy (mesh data) or shares the object (plug-in data, whose
    // copy() the host calls only for plug getters).
    virtual bool copiedByHandles() const { return true; }
};

class NumericData : public Data {
public:
    explicit NumericData(MFnNumericData::Type t) : type(t), v{0, 0, 0, 0} {}
    MFn::Type apiType() const override { return MFn::kNumericData; }
    bool hasFn(MFn::Type t) const override { return t == MFn::kData || t == MFn::kNumericData; }
    const char* apiTypeStr() const override { return "kNumericData"; }
    MFnData::Type dataType() const override { return MFnData::kNumeric; }
    Data* copyValue() const override;
    unsigned count() const;  // components: 1..4
    MFnNumericData::Type type;
    double v[4];
};

class MatrixData : public Data {
public:
    explicit MatrixData(const MMatrix& m) : matrix(m) {}
    MFn::Type apiType() const override { return MFn::kMatrixData; }
    bool hasFn(MFn::Type t) const override { return t == MFn::kData || t == MFn::kMatrixData; }
    const char* apiTypeStr() const override { return "kMatrixData"; }
    MFnData::Type dataType() const override { return MFnData::kMatrix; }
    Data* copyValue() const override { return new MatrixData(matrix); }
    MMatrix matrix;
};

struct DataType;

// A value of a plug-in data type; owns its MPxData.
class PluginData : public Data {
public:
    PluginData(DataType* type, MPxData* px);
    ~PluginData() override;
    MFn::Type apiType() const override { return MFn::kPluginData; }
    bool hasFn(MFn::Type t) const override { return t == MFn::kData || t == MFn::kPluginData; }
    const char* apiTypeStr() const override { return "kPluginData"; }
    MFnData::Type dataType() const override { return MFnData::kPlugin; }
    Data* copyValue() const override;
    bool copiedByHandles() const override { return false; }
    DataType* type;
    MPxData* px;
};

// A new value of a registered plug-in data type through its creator (nullptr: unregistered, or the
// creator failed).
PluginData* makePluginData(unsigned typeId, MStatus* status);

struct DataType {
    std::string name;
    unsigned id = 0;
    std::string plugin;
    MCreatorFunction creator = nullptr;
    unsigned live = 0;  // values alive
};
DataType* findDataType(unsigned id);
DataType* findDataType(const std::string& name);

// ---------------------------------------------------------------------------------------------
// Attributes

enum class AttrKind : uint8_t { Numeric, Typed, Matrix, Message, Compound };

// An attribute object; shared by every node of the type that added it (and of derived types), alive
// for the process.
class Attribute : public Object {
public:
    MFn::Type apiType() const override;
    bool hasFn(MFn::Type t) const override;
    const char* apiTypeStr() const override;

    AttrKind kind = AttrKind::Numeric;
    MFnNumericData::Type numeric = MFnNumericData::kInvalid;  // Numeric: unit type
    MFnData::Type dataType = MFnData::kInvalid;               // Typed
    unsigned pluginDataId = 0;                                // Typed kPlugin
    std::string longName, shortName;
    bool readable = true, writable = true, connectable = true, storable = true, array = false;
    bool keyable = false, hidden = false, cached = true, channelBox = false, indexMatters = true;
    bool dagInherited = false;  // dirtying it on a node dirties it on the node's DAG children
    bool usesArrayDataBuilder = false;
    // Plug writes (setAttr, MPlug::setValue, file reads, undo and redo) go by the node's
    // setInternalValueInContext first.
    bool internal = false;
    int disconnectBehavior = 2;
    Value defaultValue;  // numeric leaves, strings, matrices; typed data: kData or kNone

    Attribute* parent = nullptr;
    std::vector<Attribute*> children;
    NodeType* owner = nullptr;  // the type that added it (null until added)
    bool locked = false;        // set once the owner's initialize returned
    unsigned index = 0;         // position in the owner's flat list (pre-order)
    unsigned childIndex = 0;    // position among the parent's children
    unsigned topIndex = 0;      // position among the owner's top-level attributes (roots only)
    unsigned arrayLevel = 0;    // number of array attributes from the root down to this one
    CounterRecord* writeCounter = nullptr;  // "plugWrite.<longName>", resolved at the first write

    bool isCompound() const { return !children.empty() || kind == AttrKind::Compound; }
    bool isLeafValue() const { return children.empty() && kind != AttrKind::Compound && kind != AttrKind::Message; }
    const Attribute* root() const;
    bool isAncestorOf(const Attribute* other) const;  // strict
};

Attribute* attributeOf(const MObject& o);  // null unless an attribute object
MObject objectOf(Attribute* a);

// ---------------------------------------------------------------------------------------------
// Node types

struct BuiltinTypeDesc {
    std::string name;
    unsigned id = 0;
    std::string base;  // inherited type, or empty
    MFn::Type apiType = MFn::kDependencyNode;
    std::string apiTypeName;           // "kTransform"
    std::vector<MFn::Type> fnTypes;    // hasFn answers besides the base's (apiType is added)
    bool dag = false, shape = false, abstractType = false;
    MPxNode* (*create)() = nullptr;    // the node's behaviour object
    MStatus (*initialize)() = nullptr; // adds attributes (not those of the base)
    void (*refresh)(Node* node) = nullptr;
};
void registerBuiltinType(const BuiltinTypeDesc& desc);
struct BuiltinTypeRegistrar {
    explicit BuiltinTypeRegistrar(const BuiltinTypeDesc& desc) { registerBuiltinType(desc); }
};

struct NodeType {
    std::string name;
    unsigned id = 0;
    std::string plugin;  // owning plug-in, empty for built-in types
    bool builtin = true, dag = false, shape = false, abstractType = false;
    MFn::Type apiType = MFn::kDependencyNode;
    std::string apiTypeName;
    std::vector<MFn::Type> fnTypes;
    MCreatorFunction creator = nullptr;     // plug-in types
    MPxNode* (*builtinCreate)() = nullptr;  // built-in types
    void (*refresh)(Node*) = nullptr;
    const NodeType* base = nullptr;

    std::vector<Attribute*> attrs;     // flat, pre-order, declaration order; attrs[i]->index == i
    std::vector<Attribute*> topLevel;  // roots in declaration order
    std::unordered_map<std::string, Attribute*> byName;  // long and short names
    std::vector<std::vector<Attribute*>> affects;        // per flat index: what it affects
    std::vector<std::vector<Attribute*>> affectedBy;     // per flat index
    std::vector<char> output;                            // per flat index: affected by something
    unsigned liveNodes = 0;                              // scene and limbo

    bool has(const Attribute* a) const { return a && a->index < attrs.size() && attrs[a->index] == a; }
    bool isOutput(const Attribute* a) const;  // the attribute or an ancestor is computed
    Attribute* find(const std::string& name) const;
    bool hasFn(MFn::Type t) const;
};

NodeType* findNodeType(const std::string& name);
NodeType* findNodeType(unsigned id);
std::vector<NodeType*> nodeTypes();  // built-in first (by id), then plug-in types in registration order

// ---------------------------------------------------------------------------------------------
// Storage of a node's values

struct Slot;

// One instance of an attribute: a leaf value, or the children of a compound.
struct Instance {
    Value value;
    Slot* children = nullptr;  // compound: one slot per child attribute
    uint32_t cleanGen = 0;     // dirty unless equal to the attribute's generation on the node
    bool dirty = false;        // dirtied on its own (a connection)

    Instance() = default;
    Instance(Instance&& other) noexcept;
    Instance& operator=(Instance&& other) noexcept;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance();
};

struct Element {
    uint32_t index;
    Instance inst;
};

// What one attribute holds inside its parent instance (or at the node's top level).
struct Slot {
    Instance one;                // non-array attributes
    std::vector<Element> elems;  // array attributes, ascending logical index

    Element* find(uint32_t logical);  // O(log n)
    const Element* find(uint32_t logical) const;
};

void initInstance(Instance& inst, const Attribute* attr);       // defaults, children
void copyInstance(Instance& dst, const Instance& src, const Attribute* attr);  // values only, deep

// A plug's address: its attribute and one logical index per array level (root first); an array
// attribute's own index is kUnsetIndex for the whole array.
struct PlugPath {
    Attribute* attr = nullptr;
    uint32_t idx[kMaxArrayDepth] = {kUnsetIndex, kUnsetIndex, kUnsetIndex, kUnsetIndex};

    bool isArrayPlug() const { return attr && attr->array && idx[attr->arrayLevel - 1] == kUnsetIndex; }
    bool hasUnsetAncestor() const;
    bool operator==(const PlugPath& o) const;
    bool operator!=(const PlugPath& o) const { return !(*this == o); }
    bool operator<(const PlugPath& o) const;
};

struct Connection {
    uint64_t serial;
    Node* src;
    PlugPath srcPath;
    Node* dst;
    PlugPath dstPath;
};

struct AttrState {
    uint32_t gen = 0;       // bumped when every instance of the attribute is dirtied
    bool allDirty = false;  // no instance was cleaned since the last bump
    uint32_t incoming = 0;  // connections into instances of this attribute
};

class NodeObject;

// A node. Owned by its scene while in it, by an undo record or modifier while in limbo.
class Node {
public:
    enum State { kLimbo, kScene };

    Node(NodeType* type, Scene* scene);
    ~Node();

    uint64_t serial;  // creation order
    NodeType* type;
    Scene* scene;
    std::string name;
    State state = kLimbo;
    MPxNode* px = nullptr;          // behaviour object (plug-in node or built-in class)
    NodeObject* object = nullptr;   // what this node's MObjects refer to
    const void* limboOwner = nullptr;
    bool existWithoutIn = false, existWithoutOut = false;

    std::vector<Slot> slots;        // per top-level attribute
    std::vector<AttrState> states;  // per flat attribute index
    std::map<PlugPath, Connection*> in;
    std::vector<Connection*> out;   // by serial
    std::unordered_map<unsigned, std::vector<Connection*>> outByAttr;
    uint64_t structVersion = 0;     // bumped when elements are inserted or removed

    Node* parent = nullptr;         // DAG
    std::vector<Node*> children;

    MObject mobject() const;
    bool isDag() const { return type->dag; }
    Slot& topSlot(const Attribute* root) { return slots[root->topIndex]; }
};

class NodeObject : public Object {
public:
    explicit NodeObject(Node* n) : node(n) {}
    MFn::Type apiType() const override { return node ? node->type->apiType : MFn::kInvalid; }
    bool hasFn(MFn::Type t) const override { return node && node->type->hasFn(t); }
    const char* apiTypeStr() const override;
    bool isAlive() const override { return node != nullptr; }
    Node* node;
};

// The node behind an object: null for null, dead or non-node objects. nodeInScene: also null for
// limbo nodes.
Node* nodeOf(const MObject& o);
Node* nodeInScene(const MObject& o);
// Status for a node argument that is unusable ("object is no longer alive", ...).
MStatus badNodeStatus(const MObject& o);

// ---------------------------------------------------------------------------------------------
// Scenes

class Scene {
public:
    Scene();
    ~Scene();  // destroys its nodes, newest first

    std::map<uint64_t, Node*> nodes;  // in the scene, creation order
    std::unordered_map<std::string, Node*> names;
    std::vector<Node*> world;         // DAG roots, child order
    MSelectionList active;
    bool modified = false;

    Node* find(const std::string& name) const;
    void destroyAll();
};

Scene& currentScene();
// Makes another scene current (scene files build into a fresh one); returns the previous one.
// The caller owns both; the initial scene belongs to the host.
Scene* setCurrentScene(Scene* scene);

// ---------------------------------------------------------------------------------------------
// Nodes

bool isValidName(const std::string& name);
// The name itself when free in the scene, else its trailing digits replaced by the smallest free
// integer >= 1. With forceNumber, "transform" gives "transform1" even when free.
std::string uniqueName(const Scene& scene, const std::string& wanted, bool forceNumber = false);

// Builds a node in limbo (creator, constructor, attachment, postConstructor). Its name is the
// default one (type name and a number). Abstract, unknown or failing types: a failure status.
MStatus buildNode(NodeType* type, Node*& out, Scene& scene = currentScene());
// Into the scene (wanted empty: keeps the node's name), under `parent` (DAG nodes; null: world) at
// child position `childIndex` (-1: last).
MStatus enterScene(Node* node, const std::string& wanted, Node* parent = nullptr, int childIndex = -1);
// Out of the scene into limbo (connections and children must already be gone).
void leaveScene(Node* node, const void* owner);
void destroyNode(Node* node);
MStatus renameNode(Node* node, const std::string& wanted, std::string* finalName = nullptr);
std::vector<Node*> sceneNodes();  // creation order
unsigned liveNodeCount();         // scene and limbo, all types

// DAG
MStatus reparent(Node* node, Node* newParent, int childIndex = -1);  // refuses cycles and non-DAG
int childPosition(const Node* node);
bool isTransformNode(const Node* node);  // transforms and joints  // position under parent (or world)
std::string fullPathName(const Node* node);
void dagDescendants(Node* node, std::vector<Node*>& out);  // depth first, child order, excluding node
bool worldMatrixOf(Node* node, MMatrix& out, MStatus* status);  // inclusive matrix (shapes: parent's)
bool localMatrixOf(Node* node, MMatrix& out);
// Sine and cosine of an angle in degrees; exact (0, 1, -1) at multiples of 90 degrees.
void sinCosDegrees(double degrees, double& s, double& c);

// ---------------------------------------------------------------------------------------------
// Plugs

struct PlugImpl {
    MObject node;
    PlugPath path;
};
Node* plugNode(const MPlug& p);                // alive node or null
const PlugPath* plugPath(const MPlug& p);      // null for a null plug
MPlug makePlug(Node* node, const PlugPath& path);
MPlug makePlug(Node* node, Attribute* attr);   // indices unset

Instance* findInstance(Node* node, const PlugPath& path);
const Slot* findArraySlot(Node* node, const PlugPath& arrayPlug);  // null when an ancestor is missing
Instance* ensureInstance(Node* node, const PlugPath& path);      // creates missing elements
Slot* ensureArraySlot(Node* node, const PlugPath& arrayPlug);
bool removeElement(Node* node, const PlugPath& element);         // false when missing or connected

// Connection lookups
Connection* incomingOf(Node* node, const PlugPath& path);          // into exactly this plug
Connection* drivingConnection(Node* node, const PlugPath& path);   // into this plug or an ancestor
void outgoingOf(Node* node, const PlugPath& path, std::vector<Connection*>& out);  // from exactly it
bool isConnectedDestination(Node* node, const PlugPath& path);

// Text forms: "node.attr[3].child" (long or short names, "node" may be a full path).
MStatus parsePlug(const std::string& text, MPlug& out);
// ".wl[0].w[0:2]" or "wl[0].w" relative to a node; ranges expand to one plug per index.
MStatus parseAttributePath(Node* node, const std::string& path, std::vector<MPlug>& out);
std::string plugName(const MPlug& plug, bool longNames = true, bool withNode = true);

// Values of plugs. readValue evaluates and gives the stored leaf value (data objects uncopied).
MStatus readValue(const MPlug& plug, Value& out);
// A checked write (refused on outputs and connected destinations) with dirty propagation and the
// write counters; the same path as MPlug::setValue.
MStatus writeValue(const MPlug& plug, const Value& v);
// The same for MPlug::setMObject: numeric data sets a numeric compound's children, matrix data a
// matrix, other data a typed attribute of its kind (stored uncopied).
MStatus writeObject(const MPlug& plug, const MObject& data);
// Whole-plug snapshots for undo records: existence and the subtree's values.
struct PlugSnapshot {
    bool existed = false;
    Instance inst;
};
void takeSnapshot(const MPlug& plug, PlugSnapshot& out);
MStatus restoreSnapshot(const MPlug& plug, const PlugSnapshot& snap);
// A handle on a value outside every data block (the value a write offers to setInternalValueInContext).
MDataHandle makeValueHandle(Node* node, const PlugPath& path, const Value& value);

// Sets a plug from script tokens starting at tokens[pos] (advanced past what was used). typeName is
// the "-type" argument or empty: numbers and yes/no/true/false/on/off for numeric plugs (three for
// 3-compounds), "double3"/"float3" (3), "matrix" (16, row-major), "string" (1), or a name handled by
// a typed-value parser (mesh, plug-in data).
typedef MStatus (*TypedValueParser)(const MPlug& plug, const std::vector<std::string>& tokens,
                                    size_t& pos, Value& out);
void registerTypedValueParser(const std::string& typeName, TypedValueParser parser);
MStatus valueFromTokens(const MPlug& plug, const std::vector<std::string>& tokens, size_t& pos,
                        const std::string& typeName, std::vector<std::pair<MPlug, Value>>& out);

// Storable leaf values of a node for saving: leaf plugs whose attribute chain is storable and that
// differ from their default (every existing element of arrays), in attribute order then ascending
// index. Typed values without data are left out.
struct StoredValue {
    MPlug plug;
    const Attribute* attr;
    const Value* value;
};
void storedValues(Node* node, std::vector<StoredValue>& out);
bool isDefaultValue(const Attribute* attr, const Value& v);

// ---------------------------------------------------------------------------------------------
// Connections and evaluation

// Checks what can be judged without the scene state (kinds, connectable, arrays).
MStatus checkConnectable(const MPlug& src, const MPlug& dst);
// Connects (dst must be free unless force; a replaced connection is reported through *replaced).
MStatus connectPlugs(const MPlug& src, const MPlug& dst, bool force = false, MPlug* replaced = nullptr,
                     uint64_t serial = 0);
MStatus disconnectPlugs(const MPlug& src, const MPlug& dst, uint64_t* serial = nullptr);
void connectionsOf(Node* node, std::vector<Connection*>& out);  // in and out, by serial
void sceneConnections(std::vector<Connection*>& out);              // the current scene's, by serial

// Makes the plug's value current (pulls sources, runs compute). Fails on cycles and failed computes.
MStatus evaluate(Node* node, const PlugPath& path);
bool isDirty(Node* node, const PlugPath& path);
// Dirtiness from a changed plug: what it affects on its node, its destinations, DAG descendants.
void propagateFromWrite(Node* node, const PlugPath& path);
void markAttributeDirty(Node* node, Attribute* attr);  // every instance, and onwards
void setClean(Node* node, const PlugPath& path);       // the instance and its subtree
bool inCompute();  // a compute is running
// Counts "writeDuringCompute" for a write into a data object (MFnMesh) made while a compute runs,
// when some node other than the one computing holds that object: a compute filling its own output
// or a value it just made writes nothing of the scene.
void noteDataWrite(const Object* data);

// Counters and the scene-modified flag for an accepted plug write.
void noteWrite(Node* node, const Attribute* attr);

// ---------------------------------------------------------------------------------------------
// Undoable edits

// One graph edit. apply() does and redoes it; revert() undoes it. An edit that holds nodes in
// limbo destroys them when it is destroyed.
class Edit {
public:
    virtual ~Edit() {}
    virtual MStatus apply() = 0;
    virtual void revert() = 0;
};

std::unique_ptr<Edit> createEdit(Node* limboNode, const std::string& name, Node* parent);
std::unique_ptr<Edit> deleteEdit(const std::vector<Node*>& nodes);  // with DAG descendants
std::unique_ptr<Edit> renameEdit(Node* node, const std::string& name);
std::unique_ptr<Edit> connectEdit(const MPlug& src, const MPlug& dst, bool force = false);
std::unique_ptr<Edit> disconnectEdit(const MPlug& src, const MPlug& dst);
std::unique_ptr<Edit> setValueEdit(const MPlug& plug, const Value& v);
std::unique_ptr<Edit> reparentEdit(Node* node, Node* newParent, int childIndex = -1);

// Edits run at once and kept for undo and redo: what the host's own commands record. A failing
// step leaves earlier steps done (the caller may undo()).
class EditList {
public:
    EditList() = default;
    EditList(const EditList&) = delete;
    EditList& operator=(const EditList&) = delete;
    ~EditList();  // destroys the edits newest first (and the limbo nodes they hold)

    // createNode: a shape without parent gets a new transform parent ("transformN"), as the
    // command makes it. *created receives the new node, *parentMade the made transform or null.
    MStatus createNode(const std::string& typeName, const std::string& name, Node* parent,
                       Node** created, Node** parentMade = nullptr);
    MStatus deleteNodes(const std::vector<Node*>& nodes);
    MStatus rename(Node* node, const std::string& name);
    MStatus connect(const MPlug& src, const MPlug& dst, bool force = false);
    MStatus disconnect(const MPlug& src, const MPlug& dst);
    MStatus setValue(const MPlug& plug, const Value& v);
    MStatus reparent(Node* node, Node* newParent, int childIndex = -1);
    // Runs an edit made elsewhere and keeps it on success.
    MStatus run(std::unique_ptr<Edit> edit);

    void undo();     // newest first
    MStatus redo();  // oldest first
    bool empty() const { return edits_.empty(); }

private:
    std::vector<std::unique_ptr<Edit>> edits_;
};

// ---------------------------------------------------------------------------------------------
// Selection

MSelectionList& activeSelection();
// Component strings ("pCube1.vtx[3]", ".f[0:2]"): the mesh area resolves them into the list.
// Returns kNotFound when the text is not a component of a known kind.
typedef MStatus (*ComponentResolver)(const std::string& text, MSelectionList& list);
void setComponentResolver(ComponentResolver resolver);
// Appends `added`'s elements to `existing` (same kind, same node); false: kinds differ.
typedef bool (*ComponentMerger)(MObject& existing, const MObject& added);
void setComponentMerger(ComponentMerger merger);
// Text of a component for selection strings ("vtx[0:3]" after the node name and a dot).
typedef void (*ComponentNamer)(const MObject& component, bool flatten, std::vector<std::string>& out);
void setComponentNamer(ComponentNamer namer);
struct SelectionItem {
    MObject node;
    MObject component;
};
std::vector<SelectionItem>& selectionItems(MSelectionList& list);
const std::vector<SelectionItem>& selectionItems(const MSelectionList& list);
// Scene nodes matching a name, "|full|path" or glob (* and ?), creation order.
void matchNodes(const std::string& pattern, std::vector<Node*>& out);
bool globMatch(const char* pattern, const char* text);

// ---------------------------------------------------------------------------------------------
// Function sets

struct FnExtension {
    virtual ~FnExtension() {}
};
struct FnState {
    MObject object;
    std::unique_ptr<FnExtension> ext;  // room for state of derived sets
};

// The alive node a function set is attached to (null and a status otherwise; refused on pool threads).
Node* fnNode(const MFnBase& fn, MStatus* status, const char* call);

// Standard failures of function sets and plugs.
MStatus notAttached();
MStatus notAlive();

// ---------------------------------------------------------------------------------------------
// Internals shared by the graph's own sources (graph*.cpp, dag*.cpp, selection*.cpp).

struct Registry {
    std::vector<std::unique_ptr<NodeType>> types;
    std::vector<BuiltinTypeDesc> pendingBuiltins;
    bool builtinsBuilt = false;
    std::vector<std::unique_ptr<DataType>> dataTypes;
    std::vector<MObject> attributes;  // keeps every attribute object alive
    NodeType* initializing = nullptr; // the type whose initialize runs
    uint64_t nextSerial = 1;
    uint64_t nextConnectionSerial = 1;
    unsigned liveNodes = 0;
    Scene hostScene;
    Scene* current = nullptr;
};
Registry& reg();
void ensureBuiltins();
void finishNodeType(NodeType* type);  // outputs, locks the type's attributes
void addMessageAttribute(NodeType* type);
void addAttributeToType(NodeType* type, Attribute* attr);
void dropConnections(Node* node);     // removes every connection of the node (no undo)
void dagMoved(Node* node);            // world matrices of the node and below are dirty
void removeFromSelections(Node* node);
Value numericValue(MFnNumericData::Type type, double v);  // in the type's storage kind
// A number past an int's or a float's range is held at the range's end (NaN gives 0 in an int) instead
// of converted out of range: scene files and scripts may give any number.
int toStoredInt(double v);
float toStoredFloat(double v);
Attribute* makeNumericAttribute(const std::string& longName, const std::string& shortName,
                                MFnNumericData::Type type, double def, const char* suffixes);
MObject makeMessageAttribute();
MStatus addAttributeDuringInit(const MObject& attr);
MStatus affectsDuringInit(const MObject& whenChanges, const MObject& isAffected);
// Attribute chain from the root down to `a` (depth <= 32).
int attributeChain(const Attribute* a, const Attribute** chain);
PlugPath ancestorPath(const PlugPath& path, const Attribute* ancestor);
PlugPath childPath(const PlugPath& path, Attribute* child);
MDataBlock makeDataBlock(Node* node);
MDataHandle makeHandle(Node* node, const PlugPath& path);
MArrayDataHandle makeArrayHandle(Node* node, const PlugPath& path);
Connection* insertConnection(Node* src, const PlugPath& srcPath, Node* dst, const PlugPath& dstPath,
                             uint64_t serial);
void eraseConnection(Connection* c);
// Reports a connection made or broken to the MDGMessage connection callbacks; called once the change
// (and its dirty propagation) is complete.
void notifyConnection(Node* src, const PlugPath& srcPath, Node* dst, const PlugPath& dstPath, bool made);

}  // namespace detail
}  // namespace standin

#endif
