// The built-in "mesh" shape: inMesh, outMesh (inMesh's data when connected, else geometry),
// geometry (the stored mesh), intermediateObject, displayColors, displayColorChannel. Also how
// mesh function sets, iterators and intersectors take their data from a mesh node or path.

#include "graph/graph.h"
#include "support/testHooks.h"
#include "mesh/data.h"
#include "mesh/text.h"

#include <maya/MDagPath.h>
#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>

namespace standin {
namespace detail {
namespace {

// Defines the builtin mesh shape node and the helpers that bind a mesh node or DAG path to its
// mesh data. initializeMesh fills the six attribute objects. compute sets outMesh to the data of
// inMesh when inMesh is a connected destination, and to the stored geometry otherwise. meshDesc
// registers the type, with refreshMesh pulling outMesh on shapes that are not intermediate, and a
// typed value parser reads "mesh" values from tokens. bindMesh goes through bindMeshNode, which
// reads outMesh and fills a MeshBinding with the data and the node's world matrix; refreshBinding
// repeats this for a binding made from a node.
MObject aInMesh, aOutMesh, aGeometry, aIntermediateObject, aDisplayColors, aDisplayColorChannel;

class MeshNode : public MPxNode {
public:
    MStatus compute(const MPlug& plug, MDataBlock& block) override {
        // Only outMesh is computed here; any other plug gets kUnknownParameter.
        if (plug.attribute() != aOutMesh) return MStatus::kUnknownParameter;
        Node* n = plugNode(plug);
        if (!n) return MStatus::kFailure;
        PlugPath in;
        in.attr = attributeOf(aInMesh);
        // The source is chosen by connection, not by whether inMesh holds data, so a connected but
        // empty inMesh gives empty output and does not fall back to geometry.
        bool connected = isConnectedDestination(n, in);
        MStatus s;
        MDataHandle source = block.inputValue(connected ? aInMesh : aGeometry, &s);
        if (!s) return s;
        MDataHandle out = block.outputValue(aOutMesh, &s);
        if (!s) return s;
        // The shape passes its input on as it is: no copy, so what the upstream node wrote
        // (deformed points, display colours) is what the shape shows.
        s = out.set(source.data());
        if (!s) return s;
        // Marks the plug clean after the data is set.
        return block.setClean(plug);
    }
};

MPxNode* createMesh() { return new MeshNode; }

MStatus initializeMesh() {
    MFnTypedAttribute typed;
    MFnNumericAttribute numeric;
    MStatus s;
    aInMesh = typed.create("inMesh", "i", MFnData::kMesh, MObject::kNullObj, &s);
    if (!s) return s;
    // Only inMesh and outMesh are made unstorable here, and outMesh is also read-only.
    typed.setStorable(false);
    aOutMesh = typed.create("outMesh", "o", MFnData::kMesh, MObject::kNullObj, &s);
    if (!s) return s;
    typed.setStorable(false);
    typed.setWritable(false);
    aGeometry = typed.create("geometry", "geo", MFnData::kMesh, MObject::kNullObj, &s);
    if (!s) return s;
    aIntermediateObject = numeric.create("intermediateObject", "io", MFnNumericData::kBoolean, 0, &s);
    if (!s) return s;
    aDisplayColors = numeric.create("displayColors", "dc", MFnNumericData::kBoolean, 0, &s);
    if (!s) return s;
    aDisplayColorChannel = typed.create("displayColorChannel", "dcc", MFnData::kString, MObject::kNullObj, &s);
    if (!s) return s;
    // Sets the channel's default value.
    attributeOf(aDisplayColorChannel)->defaultValue = Value::ofString("Ambient+Diffuse");
    // All six attributes are added in this order, and the first failure stops the loop.
    for (const MObject* a : {&aInMesh, &aOutMesh, &aGeometry, &aIntermediateObject, &aDisplayColors,
                             &aDisplayColorChannel}) {
        s = MPxNode::addAttribute(*a);
        if (!s) return s;
    }
    // Both inputs dirty outMesh, so a change to either recomputes it.
    s = MPxNode::attributeAffects(aInMesh, aOutMesh);
    if (!s) return s;
    return MPxNode::attributeAffects(aGeometry, aOutMesh);
}

// Returns false when the attribute cannot be read, so such a shape is treated as not intermediate.
bool isIntermediate(Node* n) {
    Value v;
    return readValue(makePlug(n, attributeOf(aIntermediateObject)), v) && v.asBool();
}

void refreshMesh(Node* n) {
    if (isIntermediate(n)) return;
    Value v;
    // Reading outMesh pulls it through compute; the value read is then discarded.
    readValue(makePlug(n, attributeOf(aOutMesh)), v);
}

BuiltinTypeDesc meshDesc() {
    BuiltinTypeDesc d;
    d.name = "mesh";
    d.id = kMeshTypeId;
    d.apiType = MFn::kMesh;
    d.apiTypeName = "kMesh";
    d.fnTypes = {MFn::kDagNode, MFn::kShape, MFn::kMesh};
    d.dag = true;
    d.shape = true;
    d.create = createMesh;
    d.initialize = initializeMesh;
    d.refresh = refreshMesh;
    return d;
}

BuiltinTypeRegistrar meshRegistrar(meshDesc());

// `-type "mesh"` values of setAttr and ASCII scenes.
MStatus parseMeshValue(const MPlug&, const std::vector<std::string>& tokens, size_t& pos, Value& out) {
    MObject data;
    MStatus s = parseMeshTokens(tokens, pos, data);
    if (s) out = Value::ofData(data);
    return s;
}

// Its constructor registers the parser for the "mesh" value type; the file-scope object has no
// other use.
struct MeshValueParser {
    MeshValueParser() { registerTypedValueParser("mesh", parseMeshValue); }
} meshValueParser;

}  // namespace

bool isMeshNode(const Node* n) { return n && n->type->id == kMeshTypeId; }

// A path to a mesh shape gives that shape. A path to a transform gives its first non-intermediate
// mesh child in children order. Anything else gives null.
Node* meshShapeOfPath(const MDagPath& path) {
    Node* n = nodeOf(path.node());
    if (isMeshNode(n)) return n;
    if (!n || !isTransformNode(n)) return nullptr;
    for (Node* c : n->children)
        if (isMeshNode(c) && !isIntermediate(c)) return c;
    return nullptr;
}

// Each of these getters calls ensureBuiltins before returning its static attribute object.
const MObject& meshOutMeshAttribute() {
    ensureBuiltins();
    return aOutMesh;
}
const MObject& meshInMeshAttribute() {
    ensureBuiltins();
    return aInMesh;
}
const MObject& meshGeometryAttribute() {
    ensureBuiltins();
    return aGeometry;
}

MStatus bindMeshNode(Node* n, MeshBinding& out) {
    MStatus s;
    if (refuseFromPool("mesh node", &s)) return s;
    Value v;
    // The binding reads outMesh, so it sees inMesh's data when inMesh is connected and the stored
    // geometry otherwise.
    s = readValue(makePlug(n, attributeOf(aOutMesh)), v);
    if (!s) return s;
    MObject data = v.data();
    // A node counts as a mesh only with data in it (a bare "createNode mesh" has none).
    if (!meshDataOf(data)) return Access::status(MStatus::kInvalidParameter, n->name + " has no mesh data");
    MMatrix world;
    if (!worldMatrixOf(n, world, &s)) return s;
    // out is cleared only after every check passes, so on failure it keeps its old contents;
    // bindMesh clears it itself in that case.
    out.clear();
    out.data = data;
    out.mesh = meshDataOf(data);
    out.onNode = true;
    out.node = n->mobject();
    out.setWorld(world.matrix);
    return MStatus();
}

// A target that is a node must be a mesh node. Anything else is handed to bindMeshData as mesh
// data.
MStatus bindMesh(const MObject& target, MeshBinding& out) {
    Node* n = nodeOf(target);
    if (n) {
        if (!isMeshNode(n)) {
            out.clear();
            return Access::status(MStatus::kInvalidParameter, n->name + " is not a mesh");
        }
        MStatus s = bindMeshNode(n, out);
        if (!s) out.clear();
        return s;
    }
    return bindMeshData(target, out);
}

MStatus bindMesh(const MDagPath& path, MeshBinding& out) {
    Node* n = meshShapeOfPath(path);
    if (!n) {
        out.clear();
        return Access::status(MStatus::kInvalidParameter, "no mesh at " + std::string(path.fullPathName().asChar()));
    }
    MStatus s = bindMeshNode(n, out);
    if (!s) out.clear();
    return s;
}

void refreshBinding(MeshBinding& b) {
    // Only bindings made from a node are refreshed, and never on a pool thread. If the node is
    // gone or rebinding fails, b keeps its old contents.
    if (!b.onNode || onPoolThread()) return;
    Node* n = nodeOf(b.node);
    if (!n) return;
    MeshBinding fresh;
    if (bindMeshNode(n, fresh)) b = fresh;
}

}  // namespace detail
}  // namespace standin
