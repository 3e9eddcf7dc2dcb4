// The DAG: parenting, paths, MDagPath, MFnDagNode, MFnTransform, and the transform and joint types.

#include "graph/graph.h"
#include "support/object.h"
#include "support/testHooks.h"

#include <maya/MDagPath.h>
#include <maya/MDagPathArray.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnMatrixAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnTransform.h>
#include <maya/MPoint.h>

#include <algorithm>
#include <cmath>

using standin::detail::toM;

namespace standin {
namespace detail {

// Multiples of 90 degrees get exact values from a table, and every other angle goes through
// radians. Example: -90 gives turn -90, quarter (-1 + 4) % 4 = 3, so s = -1 and c = 0. 450 gives
// turn 90, quarter 1, so s = 1 and c = 0.
void sinCosDegrees(double degrees, double& s, double& c) {
    // A quarter turn in radians is inexact, so std::sin(M_PI) is 1.2e-16, not 0.
    const double turn = std::fmod(degrees, 360.0);  // exact
    // fmod keeps the sign of its first argument, so negative multiples of 90 also land here (-90 %
    // 90 is -0.0, which equals 0.0).
    if (std::fmod(turn, 90.0) == 0.0) {
        static const double sines[4] = {0.0, 1.0, 0.0, -1.0};
        // turn / 90 lies in -3..3; adding 4 before the modulo maps the negative quarters onto the
        // same table slots as their positive equivalents.
        const int quarter = (static_cast<int>(turn / 90.0) + 4) % 4;
        s = sines[quarter];
        // Cosine leads sine by a quarter turn, so the cosine is the next table entry.
        c = sines[(quarter + 1) % 4];
        return;
    }
    // Only reached when the angle is not a multiple of 90, so these results carry the usual
    // rounding.
    const double a = degrees * M_PI / 180.0;
    s = std::sin(a);
    c = std::cos(a);
}

namespace {

// Attribute handles filled in by initializeTransform and initializeJoint and read by compute,
// localMatrixOf and worldMatrixOf; transforms and joints share them through the same node class.
MObject aTranslate, aRotate, aScale, aMatrix, aWorldMatrix, aJointOrient, aUseObjectColor, aObjectColor;

// Type ids passed to the registrars through transformDesc and jointDesc.
const unsigned kTransformId = 0x7F000001;
const unsigned kJointId = 0x7F000002;

// Rotation about axis 0 (x), 1 (y) or 2 (z), row vectors: Rx rows (1,0,0), (0,c,s), (0,-s,c).
MMatrix axisRotation(int axis, double deg) {
    double c, s;
    // sinCosDegrees takes sine before cosine, the reverse of the declaration order here.
    sinCosDegrees(deg, s, c);
    // i and j are the other two axes in cyclic order: axis 0 gives (1,2), axis 1 gives (2,0), axis
    // 2 gives (0,1). So Ry has m[2][2]=c, m[2][0]=s, m[0][2]=-s and m[0][0]=c.
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    MMatrix m;
    m.matrix[i][i] = c;
    m.matrix[i][j] = s;
    m.matrix[j][i] = -s;
    m.matrix[j][j] = c;
    return m;
}

// With row vectors, the product applies left to right: scale, then rotate about x, y and z, then
// joint orient x, y, z, then translate. Example: t=(1,2,3), r=0, s=(2,2,2) gives a diagonal of
// 2,2,2,1 with the bottom row (1,2,3,1). jo is null for plain transforms.
MMatrix composeLocal(const double t[3], const double r[3], const double s[3], const double* jo) {
    MMatrix S;
    S.matrix[0][0] = s[0];
    S.matrix[1][1] = s[1];
    S.matrix[2][2] = s[2];
    MMatrix T;
    T.matrix[3][0] = t[0];
    T.matrix[3][1] = t[1];
    T.matrix[3][2] = t[2];
    MMatrix m = S * axisRotation(0, r[0]) * axisRotation(1, r[1]) * axisRotation(2, r[2]);
    // Joint orient is applied after the rotation, so it acts as a further rotation in the parent's
    // frame.
    if (jo) m = m * axisRotation(0, jo[0]) * axisRotation(1, jo[1]) * axisRotation(2, jo[2]);
    // T holds the translation in its bottom row, so multiplying last moves the already scaled and
    // rotated result.
    return m * T;
}

// Transforms and joints compute their local and world matrices from t, r, s (and jo).
class TransformNode : public MPxNode {
public:
    // Runs for each newly constructed transform or joint, before anything reads worldMatrix.
    void postConstructor() override {
        // The world matrix has one element, for the node's single path.
        Node* n = Access::impl(*this);
        PlugPath p;
        p.attr = attributeOf(aWorldMatrix);
        p.idx[0] = 0;
        ensureInstance(n, p);
    }

    // Only matrix and worldMatrix are computed here; any other plug is refused with
    // kUnknownParameter. Both outputs start from the same local matrix built from the t, r, s (and
    // jo) inputs.
    MStatus compute(const MPlug& plug, MDataBlock& block) override {
        Node* n = Access::impl(*this);
        if (plug != aMatrix && plug != aWorldMatrix) return MStatus::kUnknownParameter;
        double t[3], r[3], s[3], jo[3];
        double3& tv = block.inputValue(aTranslate).asDouble3();
        std::copy(tv, tv + 3, t);
        double3& rv = block.inputValue(aRotate).asDouble3();
        std::copy(rv, rv + 3, r);
        double3& sv = block.inputValue(aScale).asDouble3();
        std::copy(sv, sv + 3, s);
        // Transforms and joints share this class, so whether the node's type carries jointOrient
        // is what picks the joint formula.
        bool joint = n->type->has(attributeOf(aJointOrient));
        if (joint) {
            double3& jv = block.inputValue(aJointOrient).asDouble3();
            std::copy(jv, jv + 3, jo);
        }
        MMatrix local = composeLocal(t, r, s, joint ? jo : nullptr);
        if (plug == aMatrix) {
            block.outputValue(aMatrix).set(local);
            block.setClean(plug);
            return MStatus();
        }
        // Default MMatrix is the identity, so a node at world level gets a world matrix equal to
        // its local one.
        MMatrix parentWorld;
        if (n->parent) {
            MStatus st;
            // Reading the parent's world matrix can compute it in turn, recursing up the chain. On
            // failure the status is passed back and the plug is not marked clean.
            if (!worldMatrixOf(n->parent, parentWorld, &st)) return st;
        }
        MPlug element;
        {
            standin::detail::HostCallScope hostCall;
            // A request for the worldMatrix array as a whole is answered through its element 0,
            // the only element a node has.
            element = plug.isArray() ? plug.elementByLogicalIndex(0) : plug;
        }
        // Local first, then parent, in row-vector order. Example: parent translated (10,0,0) and
        // child translated (1,0,0), with no rotation or scale, give world translation (11,0,0).
        block.outputValue(element).set(local * parentWorld);
        block.setClean(element);
        return MStatus();
    }
};

// Used as the factory for both the transform and joint types.
MPxNode* createTransform() { return new TransformNode; }

// Builds three double children named from the given names, e.g. "translate"/"t" gives
// translateX/tx, translateY/ty and translateZ/tz, then a compound over them. All three children
// take the same default.
MObject double3Attr(const char* longName, const char* shortName, double def) {
    MFnNumericAttribute fn;
    std::string l(longName), s(shortName);
    MObject x = fn.create((l + "X").c_str(), (s + "x").c_str(), MFnNumericData::kDouble, def);
    MObject y = fn.create((l + "Y").c_str(), (s + "y").c_str(), MFnNumericData::kDouble, def);
    MObject z = fn.create((l + "Z").c_str(), (s + "z").c_str(), MFnNumericData::kDouble, def);
    MObject a = fn.create(longName, shortName, x, y, z);
    // Applies to the compound, the attribute the function set was last attached to by create.
    fn.setKeyable(true);
    return a;
}

// matrix and worldMatrix are outputs: they are neither storable nor writable, and are only set by
// compute. Attributes are added in order, and the first failure is returned with no further adds
// or affects.
MStatus initializeTransform() {
    aTranslate = double3Attr("translate", "t", 0.0);
    aRotate = double3Attr("rotate", "r", 0.0);
    aScale = double3Attr("scale", "s", 1.0);
    MFnMatrixAttribute mfn;
    aMatrix = mfn.create("matrix", "m");
    // Each setter applies to the attribute most recently created through mfn, so these two
    // settings apply to matrix before worldMatrix is created.
    mfn.setStorable(false);
    mfn.setWritable(false);
    aWorldMatrix = mfn.create("worldMatrix", "wm");
    mfn.setStorable(false);
    mfn.setWritable(false);
    mfn.setArray(true);
    attributeOf(aWorldMatrix)->dagInherited = true;
    for (MObject* a : {&aTranslate, &aRotate, &aScale, &aMatrix, &aWorldMatrix}) {
        MStatus st = MPxNode::addAttribute(*a);
        if (!st) return st;
    }
    // Changing any of t, r or s dirties both the local and world matrices.
    for (MObject* a : {&aTranslate, &aRotate, &aScale}) {
        MPxNode::attributeAffects(*a, aMatrix);
        MPxNode::attributeAffects(*a, aWorldMatrix);
    }
    return MStatus();
}

// Uses the aMatrix and aWorldMatrix handles that initializeTransform assigns, so that must have
// run first. Of the three added attributes, only jointOrient affects the matrices; useObjectColor
// and objectColor are plain data.
MStatus initializeJoint() {
    aJointOrient = double3Attr("jointOrient", "jo", 0.0);
    MFnNumericAttribute fn;
    aUseObjectColor = fn.create("useObjectColor", "uoc", MFnNumericData::kBoolean, 0);
    aObjectColor = fn.create("objectColor", "oc", MFnNumericData::kShort, 0);
    for (MObject* a : {&aJointOrient, &aUseObjectColor, &aObjectColor}) {
        MStatus st = MPxNode::addAttribute(*a);
        if (!st) return st;
    }
    MPxNode::attributeAffects(aJointOrient, aMatrix);
    MPxNode::attributeAffects(aJointOrient, aWorldMatrix);
    return MStatus();
}

// fnTypes lists both kDagNode and kTransform. The joint descriptor names "transform" as its base
// and lists only kJoint.
BuiltinTypeDesc transformDesc() {
    BuiltinTypeDesc d;
    d.name = "transform";
    d.id = kTransformId;
    d.apiType = MFn::kTransform;
    d.apiTypeName = "kTransform";
    d.fnTypes = {MFn::kDagNode, MFn::kTransform};
    d.dag = true;
    d.create = createTransform;
    d.initialize = initializeTransform;
    return d;
}

BuiltinTypeDesc jointDesc() {
    BuiltinTypeDesc d;
    d.name = "joint";
    d.id = kJointId;
    d.base = "transform";
    d.apiType = MFn::kJoint;
    d.apiTypeName = "kJoint";
    d.fnTypes = {MFn::kJoint};
    d.dag = true;
    d.create = createTransform;
    d.initialize = initializeJoint;
    return d;
}

// Constructed during static initialization, each from a descriptor built at that point.
BuiltinTypeRegistrar transformRegistrar(transformDesc());
BuiltinTypeRegistrar jointRegistrar(jointDesc());

}  // namespace

// Null gives false rather than a crash, so callers may pass an unchecked parent.
bool isTransformNode(const Node* n) { return n && n->type->hasFn(MFn::kTransform); }

// ---------------------------------------------------------------------------------------------
// Parenting and paths

MStatus reparent(Node* node, Node* newParent, int childIndex) {
    // Preconditions are checked in order: node in scene, then DAG node, then (for a parent) same
    // scene, transform, and no cycle. A null parent means the world, which shapes may not use.
    // Only after all checks pass is anything changed.
    if (!node || node->state != Node::kScene) return notAlive();
    if (!node->isDag()) return Access::status(MStatus::kInvalidParameter, node->name + " is not a DAG node");
    if (newParent) {
        if (newParent->state != Node::kScene || newParent->scene != node->scene || !isTransformNode(newParent))
            return Access::status(MStatus::kInvalidParameter, "a DAG parent must be a transform in the scene");
        // Walking up from the new parent catches both self-parenting and cycles. Example: putting
        // A under its grandchild C visits C, then B, then A, and stops.
        for (Node* p = newParent; p; p = p->parent)
            if (p == node)
                return Access::status(MStatus::kInvalidParameter,
                                      "cannot parent " + node->name + " under itself or its descendant");
    } else if (node->type->shape) {
        return Access::status(MStatus::kInvalidParameter, "a shape needs a transform parent");
    }
    Scene& scene = *node->scene;
    // The old sibling list is chosen from node->parent before that pointer is changed.
    std::vector<Node*>& from = node->parent ? node->parent->children : scene.world;
    // Removal comes before insertion, so reparenting under the same parent reorders the node.
    // Example: [A,N,B] with index 2 becomes [A,B], then [A,B,N].
    from.erase(std::remove(from.begin(), from.end(), node), from.end());
    std::vector<Node*>& to = newParent ? newParent->children : scene.world;
    // The index is clamped against the list after removal. Negative or too-large values append.
    // Example: with 3 siblings, an index of 5 becomes 3.
    if (childIndex < 0 || childIndex > static_cast<int>(to.size())) childIndex = static_cast<int>(to.size());
    to.insert(to.begin() + childIndex, node);
    node->parent = newParent;
    dagMoved(node);
    scene.modified = true;
    return MStatus();
}

// Returns -1 for null, for a node not in the scene, and for a node missing from its expected
// sibling list.
int childPosition(const Node* node) {
    if (!node || node->state != Node::kScene) return -1;
    const std::vector<Node*>& sib = node->parent ? node->parent->children : node->scene->world;
    auto it = std::find(sib.begin(), sib.end(), node);
    return it == sib.end() ? -1 : static_cast<int>(it - sib.begin());
}

// Prepends "|name" for each ancestor, so a node b under a gives "|a|b". Null and non-DAG nodes
// give an empty string.
std::string fullPathName(const Node* node) {
    if (!node || !node->isDag()) return "";
    std::string s;
    for (const Node* n = node; n; n = n->parent) s = "|" + n->name + s;
    return s;
}

// Depth-first preorder. The node itself is not included, and out is appended to, not cleared.
void dagDescendants(Node* node, std::vector<Node*>& out) {
    for (Node* c : node->children) {
        out.push_back(c);
        dagDescendants(c, out);
    }
}

// Non-transforms report identity with success; only a null node, or a transform whose matrix plug
// cannot be read, returns false.
bool localMatrixOf(Node* node, MMatrix& out) {
    out = MMatrix();
    if (!isTransformNode(node)) return node != nullptr;
    MPlug m = makePlug(node, attributeOf(aMatrix));
    Value v;
    if (!readValue(m, v)) return false;
    out = v.matrix();
    return true;
}

// A non-transform takes the world matrix of its nearest transform ancestor by recursion. A
// parentless non-transform gets identity with success, and null fails with notAlive.
bool worldMatrixOf(Node* node, MMatrix& out, MStatus* status) {
    out = MMatrix();
    if (!node) {
        setStatus(status, notAlive());
        return false;
    }
    if (!isTransformNode(node)) {
        if (node->parent) return worldMatrixOf(node->parent, out, status);
        setStatus(status, MStatus());
        return true;
    }
    PlugPath p;
    p.attr = attributeOf(aWorldMatrix);
    p.idx[0] = 0;
    Value v;
    MStatus st = readValue(makePlug(node, p), v);
    setStatus(status, st);
    if (!st) return false;
    out = v.matrix();
    return true;
}

}  // namespace detail
}  // namespace standin

using standin::detail::Access;
using standin::detail::Node;
using standin::detail::setStatus;

namespace {


// Path functions refuse through refuseFromPool first. Otherwise the path's object must still be a
// scene node, or the status is kInvalidParameter and null is returned.
Node* pathNode(const MDagPath& p, MStatus* s) {
    MStatus st;
    if (standin::detail::refuseFromPool("MDagPath", &st)) {
        setStatus(s, st);
        return nullptr;
    }
    Node* n = standin::detail::nodeInScene(Access::impl(p));
    setStatus(s, n ? MStatus() : Access::status(MStatus::kInvalidParameter, "invalid DAG path"));
    return n;
}

bool isShapeNode(const Node* n) { return n && n->type->shape; }

// Only direct children that are shapes are collected, in child order. out is cleared first.
void shapesBelow(const Node* n, std::vector<Node*>& out) {
    out.clear();
    for (Node* c : n->children)
        if (isShapeNode(c)) out.push_back(c);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// MDagPath

MDagPath::MDagPath() {}
// A path is just its end node's MObject. Copying, assigning and comparing all work on that object,
// so two paths are equal exactly when they end at the same node.
MDagPath::MDagPath(const MDagPath& other) : fImpl(other.fImpl) {}
MDagPath::~MDagPath() {}
MDagPath& MDagPath::operator=(const MDagPath& other) {
    fImpl = other.fImpl;
    return *this;
}
bool MDagPath::operator==(const MDagPath& other) const { return fImpl == other.fImpl; }

// Stores only the node itself. Since each node has at most one parent, its single path follows
// from the parent links.
MStatus MDagPath::getAPathTo(const MObject& node, MDagPath& path) {
    MStatus st;
    if (standin::detail::refuseFromPool("MDagPath::getAPathTo", &st)) return st;
    Node* n = standin::detail::nodeInScene(node);
    if (!n || !n->isDag()) return n ? Access::status(MStatus::kInvalidParameter, n->name + " is not a DAG node")
                                    : standin::detail::badNodeStatus(node);
    path.fImpl = node;
    return MStatus();
}

// Yields at most one path. paths is cleared even when lookup fails.
MStatus MDagPath::getAllPathsTo(const MObject& node, MDagPathArray& paths) {
    MDagPath p;
    MStatus st = getAPathTo(node, p);
    paths.clear();
    if (st) paths.append(p);
    return st;
}

// A transform also answers for the function types of its direct shape children, so a transform
// over a mesh-like shape reports that shape's type.
bool MDagPath::hasFn(MFn::Type type, MStatus* s) const {
    Node* n = pathNode(*this, s);
    if (!n) return false;
    if (n->type->hasFn(type)) return true;
    if (standin::detail::isTransformNode(n))
        for (Node* c : n->children)
            if (isShapeNode(c) && c->type->hasFn(type)) return true;
    return false;
}

MFn::Type MDagPath::apiType(MStatus* s) const {
    Node* n = pathNode(*this, s);
    return n ? n->type->apiType : MFn::kInvalid;
}

// Does not go through refuseFromPool and always reports success; the return value alone tells
// validity.
bool MDagPath::isValid(MStatus* s) const {
    setStatus(s, MStatus());
    Node* n = standin::detail::nodeInScene(fImpl);
    return n && n->isDag();
}

MObject MDagPath::node(MStatus* s) const {
    Node* n = pathNode(*this, s);
    return n ? fImpl : MObject();
}

// Returns the node itself if it is a transform, otherwise its parent. A parentless non-transform
// gives a null object with kInvalidParameter.
MObject MDagPath::transform(MStatus* s) const {
    Node* n = pathNode(*this, s);
    if (!n) return MObject();
    if (standin::detail::isTransformNode(n)) return fImpl;
    if (n->parent) return n->parent->mobject();
    setStatus(s, MStatus(MStatus::kInvalidParameter));
    return MObject();
}

// Counts nodes from the end node up to the world, so |a|b|c has length 3. An invalid path gives 0.
unsigned int MDagPath::length(MStatus* s) const {
    Node* n = pathNode(*this, s);
    unsigned len = 0;
    for (; n; n = n->parent) ++len;
    return len;
}

unsigned int MDagPath::childCount(MStatus* s) const {
    Node* n = pathNode(*this, s);
    return n ? static_cast<unsigned>(n->children.size()) : 0;
}

MObject MDagPath::child(unsigned int i, MStatus* s) const {
    Node* n = pathNode(*this, s);
    if (!n) return MObject();
    if (i >= n->children.size()) {
        setStatus(s, MStatus(MStatus::kInvalidParameter));
        return MObject();
    }
    return n->children[i]->mobject();
}

// Accepts only a direct child of the current end node. When the path is invalid, only nodes at
// world level are accepted; the status from pathNode is not returned.
MStatus MDagPath::push(const MObject& child) {
    MStatus st;
    Node* n = pathNode(*this, &st);
    Node* c = standin::detail::nodeInScene(child);
    if (!c || !c->isDag()) return Access::status(MStatus::kInvalidParameter, "not a DAG node");
    if (n ? c->parent != n : c->parent != nullptr)
        return Access::status(MStatus::kInvalidParameter, c->name + " is not a child of the path's node");
    fImpl = child;
    return MStatus();
}

// Moves the end up num parents; popping exactly past the root leaves a null path. Example: on
// |a|b, pop(2) gives null, while pop(3) returns kInvalidParameter and leaves the path unchanged.
MStatus MDagPath::pop(unsigned int num) {
    MStatus st;
    Node* n = pathNode(*this, &st);
    if (!n) return st;
    Node* p = n;
    for (unsigned i = 0; i < num; ++i) {
        if (!p) return MStatus::kInvalidParameter;
        p = p->parent;
    }
    fImpl = p ? p->mobject() : MObject();
    return MStatus();
}

MStatus MDagPath::set(const MDagPath& src) {
    fImpl = src.fImpl;
    return MStatus();
}

// A shape stays as it is. A transform extends only when it has exactly one direct shape child;
// otherwise kFailure names the count.
MStatus MDagPath::extendToShape() {
    MStatus st;
    Node* n = pathNode(*this, &st);
    if (!n) return st;
    if (isShapeNode(n)) return MStatus();
    std::vector<Node*> shapes;
    shapesBelow(n, shapes);
    if (shapes.size() != 1)
        return Access::status(MStatus::kFailure, n->name + " has " + std::to_string(shapes.size()) + " shapes");
    fImpl = shapes[0]->mobject();
    return MStatus();
}

// i indexes the shape children only, not all children.
MStatus MDagPath::extendToShapeDirectlyBelow(unsigned int i) {
    MStatus st;
    Node* n = pathNode(*this, &st);
    if (!n) return st;
    std::vector<Node*> shapes;
    shapesBelow(n, shapes);
    if (i >= shapes.size()) return MStatus::kInvalidParameter;
    fImpl = shapes[i]->mobject();
    return MStatus();
}

MStatus MDagPath::numberOfShapesDirectlyBelow(unsigned int& num) const {
    MStatus st;
    Node* n = pathNode(*this, &st);
    if (!n) return st;
    std::vector<Node*> shapes;
    shapesBelow(n, shapes);
    num = static_cast<unsigned>(shapes.size());
    return MStatus();
}

// Each node has one path, so after the validity check the answer is fixed: instance 0, and never
// instanced.
unsigned int MDagPath::instanceNumber(MStatus* s) const {
    pathNode(*this, s);
    return 0;
}

bool MDagPath::isInstanced(MStatus* s) const {
    pathNode(*this, s);
    return false;
}

// The node's world matrix, or identity if the path is invalid.
MMatrix MDagPath::inclusiveMatrix(MStatus* s) const {
    Node* n = pathNode(*this, s);
    MMatrix m;
    if (n) standin::detail::worldMatrixOf(n, m, s);
    return m;
}

// For a transform, this is the parent's world matrix (identity at world level). For any other
// node, worldMatrixOf already resolves to the nearest transform ancestor.
MMatrix MDagPath::exclusiveMatrix(MStatus* s) const {
    Node* n = pathNode(*this, s);
    MMatrix m;
    if (!n) return m;
    Node* above = standin::detail::isTransformNode(n) ? n->parent : n;
    if (above) standin::detail::worldMatrixOf(above, m, s);
    return m;
}

// An invalid path inverts the identity, which gives the identity.
MMatrix MDagPath::inclusiveMatrixInverse(MStatus* s) const { return inclusiveMatrix(s).inverse(); }
MMatrix MDagPath::exclusiveMatrixInverse(MStatus* s) const { return exclusiveMatrix(s).inverse(); }

MString MDagPath::fullPathName(MStatus* s) const {
    Node* n = pathNode(*this, s);
    return n ? toM(standin::detail::fullPathName(n)) : MString();
}

// Just the node's own name, with no ancestors, even when that name is not unique.
MString MDagPath::partialPathName(MStatus* s) const {
    Node* n = pathNode(*this, s);
    return n ? toM(n->name) : MString();
}

// ---------------------------------------------------------------------------------------------
// MFnDagNode

MFnDagNode::MFnDagNode() {}
// The status reflects only whether setObject accepted the object.
MFnDagNode::MFnDagNode(const MObject& object, MStatus* ReturnStatus) {
    setStatus(ReturnStatus, setObject(object));
}
MFnDagNode::MFnDagNode(const MDagPath& path, MStatus* ReturnStatus) {
    setStatus(ReturnStatus, setObject(path));
}
MFnDagNode::~MFnDagNode() {}
MFn::Type MFnDagNode::type() const { return MFn::kDagNode; }

// An invalid path also detaches the function set, so later calls see no node.
MStatus MFnDagNode::setObject(const MDagPath& path) {
    if (!path.isValid()) {
        MFnDependencyNode::setObject(MObject());
        return Access::status(MStatus::kInvalidParameter, "invalid DAG path");
    }
    return MFnDependencyNode::setObject(path.node());
}
MStatus MFnDagNode::setObject(MObject& object) { return MFnDependencyNode::setObject(object); }
MStatus MFnDagNode::setObject(const MObject& object) { return MFnDependencyNode::setObject(object); }

namespace {

// Checks run in order: pool refusal, a DAG type, a transform parent, a valid name (an empty name
// is allowed). On any failure, every node built so far is destroyed. The function set is attached
// to the returned object.
MObject createDag(MFnBase& fn, standin::detail::NodeType* t, const std::string& name, const MObject& parent,
                  MStatus* s) {
    MStatus st;
    if (standin::detail::refuseFromPool("MFnDagNode::create", &st)) {
        setStatus(s, st);
        return MObject();
    }
    if (!t || !t->dag) {
        setStatus(s, Access::status(MStatus::kInvalidParameter, "not a DAG node type"));
        return MObject();
    }
    Node* p = nullptr;
    if (!parent.isNull()) {
        p = standin::detail::nodeInScene(parent);
        if (!standin::detail::isTransformNode(p)) {
            setStatus(s, Access::status(MStatus::kInvalidParameter, "the parent must be a transform"));
            return MObject();
        }
    }
    if (!name.empty() && !standin::detail::isValidName(name)) {
        setStatus(s, Access::status(MStatus::kInvalidParameter, "invalid name \"" + name + "\""));
        return MObject();
    }
    MObject result;
    Node* made = nullptr;
    // Only a shape with no parent gets the extra transform; any other type with no parent goes to
    // world level.
    if (t->shape && !p) {
        // As the real host does, a parentless shape gets a transform, which is what is returned.
        st = standin::detail::buildNode(standin::detail::findNodeType("transform"), made);
        if (st) st = standin::detail::enterScene(made, "");
        if (!st) {
            standin::detail::destroyNode(made);
            setStatus(s, st);
            return MObject();
        }
        p = made;
    }
    Node* n = nullptr;
    st = standin::detail::buildNode(t, n);
    if (st) st = standin::detail::enterScene(n, name, p);
    if (!st) {
        standin::detail::destroyNode(n);
        if (made) standin::detail::destroyNode(made);
        setStatus(s, st);
        return MObject();
    }
    // When a transform was made for a shape, the transform is returned rather than the shape.
    result = made ? made->mobject() : n->mobject();
    fn.setObject(result);
    setStatus(s, MStatus());
    return result;
}

}  // namespace

// The four overloads differ only in looking up the type by id or by name, and in passing an empty
// name or a given one.
MObject MFnDagNode::create(const MTypeId& typeId, const MObject& parent, MStatus* s) {
    return createDag(*this, standin::detail::findNodeType(typeId.id()), "", parent, s);
}
MObject MFnDagNode::create(const MTypeId& typeId, const MString& name, const MObject& parent, MStatus* s) {
    return createDag(*this, standin::detail::findNodeType(typeId.id()), Access::text(name), parent, s);
}
MObject MFnDagNode::create(const MString& type, const MObject& parent, MStatus* s) {
    return createDag(*this, standin::detail::findNodeType(Access::text(type)), "", parent, s);
}
MObject MFnDagNode::create(const MString& type, const MString& name, const MObject& parent, MStatus* s) {
    return createDag(*this, standin::detail::findNodeType(Access::text(type)), Access::text(name), parent, s);
}

// Either 0 or 1, since a node has at most one parent.
unsigned int MFnDagNode::parentCount(MStatus* s) const {
    Node* n = standin::detail::fnNode(*this, s, "MFnDagNode::parentCount");
    return n && n->parent ? 1 : 0;
}

MObject MFnDagNode::parent(unsigned int i, MStatus* s) const {
    Node* n = standin::detail::fnNode(*this, s, "MFnDagNode::parent");
    if (!n) return MObject();
    // Only index 0 exists, and only when there is a parent.
    if (i != 0 || !n->parent) {
        setStatus(s, MStatus(MStatus::kInvalidParameter));
        return MObject();
    }
    return n->parent->mobject();
}

// Reparents the child under this node. kNextPos maps to -1, which reparent appends, and the bool
// argument is ignored.
MStatus MFnDagNode::addChild(MObject& child, unsigned int index, bool) {
    MStatus st;
    Node* n = standin::detail::fnNode(*this, &st, "MFnDagNode::addChild");
    if (!n) return st;
    Node* c = standin::detail::nodeInScene(child);
    if (!c) return standin::detail::badNodeStatus(child);
    return standin::detail::reparent(c, n, index == kNextPos ? -1 : static_cast<int>(index));
}

unsigned int MFnDagNode::childCount(MStatus* s) const {
    Node* n = standin::detail::fnNode(*this, s, "MFnDagNode::childCount");
    return n ? static_cast<unsigned>(n->children.size()) : 0;
}

MObject MFnDagNode::child(unsigned int i, MStatus* s) const {
    Node* n = standin::detail::fnNode(*this, s, "MFnDagNode::child");
    if (!n) return MObject();
    if (i >= n->children.size()) {
        setStatus(s, MStatus(MStatus::kInvalidParameter));
        return MObject();
    }
    return n->children[i]->mobject();
}

bool MFnDagNode::isChildOf(const MObject& node, MStatus* s) const {
    Node* n = standin::detail::fnNode(*this, s, "MFnDagNode::isChildOf");
    Node* p = standin::detail::nodeOf(node);
    return n && p && n->parent == p;
}

bool MFnDagNode::isParentOf(const MObject& node, MStatus* s) const {
    Node* n = standin::detail::fnNode(*this, s, "MFnDagNode::isParentOf");
    Node* c = standin::detail::nodeOf(node);
    return n && c && c->parent == n;
}

// Every valid node has exactly one instance; the bool argument is ignored.
unsigned int MFnDagNode::instanceCount(bool, MStatus* s) const {
    Node* n = standin::detail::fnNode(*this, s, "MFnDagNode::instanceCount");
    return n ? 1 : 0;
}

MStatus MFnDagNode::getPath(MDagPath& path) const {
    MStatus st;
    Node* n = standin::detail::fnNode(*this, &st, "MFnDagNode::getPath");
    if (!n) return st;
    return MDagPath::getAPathTo(n->mobject(), path);
}

MDagPath MFnDagNode::dagPath(MStatus* s) const {
    MDagPath p;
    setStatus(s, getPath(p));
    return p;
}

MString MFnDagNode::fullPathName(MStatus* s) const {
    Node* n = standin::detail::fnNode(*this, s, "MFnDagNode::fullPathName");
    return n ? toM(standin::detail::fullPathName(n)) : MString();
}

MString MFnDagNode::partialPathName(MStatus* s) const {
    Node* n = standin::detail::fnNode(*this, s, "MFnDagNode::partialPathName");
    return n ? toM(n->name) : MString();
}

// The local matrix, which is identity for non-transforms. kFailure is set only when a transform's
// matrix read fails.
MMatrix MFnDagNode::transformationMatrix(MStatus* s) const {
    Node* n = standin::detail::fnNode(*this, s, "MFnDagNode::transformationMatrix");
    MMatrix m;
    if (n && !standin::detail::localMatrixOf(n, m)) setStatus(s, MStatus(MStatus::kFailure));
    return m;
}

// A type without intermediateObject counts as not intermediate, and the status from fnNode is left
// as it was.
bool MFnDagNode::isIntermediateObject(MStatus* s) const {
    Node* n = standin::detail::fnNode(*this, s, "MFnDagNode::isIntermediateObject");
    if (!n) return false;
    standin::detail::Attribute* a = n->type->find("intermediateObject");
    if (!a) return false;
    standin::detail::Value v;
    MStatus st = standin::detail::readValue(standin::detail::makePlug(n, a), v);
    setStatus(s, st);
    return st && v.asBool();
}

MStatus MFnDagNode::setIntermediateObject(bool isIntermediate) {
    MStatus st;
    Node* n = standin::detail::fnNode(*this, &st, "MFnDagNode::setIntermediateObject");
    if (!n) return st;
    standin::detail::Attribute* a = n->type->find("intermediateObject");
    if (!a) return Access::status(MStatus::kInvalidParameter, n->name + " has no intermediateObject attribute");
    return standin::detail::writeValue(standin::detail::makePlug(n, a), standin::detail::Value::ofBool(isIntermediate));
}

// ---------------------------------------------------------------------------------------------
// MFnTransform

MFnTransform::MFnTransform() {}
MFnTransform::MFnTransform(const MObject& object, MStatus* ReturnStatus) {
    setStatus(ReturnStatus, setObject(object));
}
MFnTransform::MFnTransform(const MDagPath& path, MStatus* ReturnStatus) {
    setStatus(ReturnStatus, setObject(path));
}
MFnTransform::~MFnTransform() {}
MFn::Type MFnTransform::type() const { return MFn::kTransform; }

MObject MFnTransform::create(const MObject& parent, MStatus* s) {
    return createDag(*this, standin::detail::findNodeType("transform"), "", parent, s);
}

namespace {

// Reads the three children of a named compound. It fails when the attribute is missing, has other
// than three children, or any read fails; on failure out may be partly filled.
bool readTriple(Node* n, const char* attr, double out[3]) {
    standin::detail::Attribute* a = n->type->find(attr);
    if (!a || a->children.size() != 3) return false;
    for (int i = 0; i < 3; ++i) {
        standin::detail::Value v;
        standin::detail::PlugPath p;
        p.attr = a->children[i];
        if (!standin::detail::readValue(standin::detail::makePlug(n, p), v)) return false;
        out[i] = v.number();
    }
    return true;
}

// Writes the children in order and stops at the first failure, leaving the earlier children
// already written.
MStatus writeTriple(Node* n, const char* attr, const double v[3]) {
    standin::detail::Attribute* a = n->type->find(attr);
    if (!a || a->children.size() != 3) return MStatus::kFailure;
    for (int i = 0; i < 3; ++i) {
        standin::detail::PlugPath p;
        p.attr = a->children[i];
        MStatus st = standin::detail::writeValue(standin::detail::makePlug(n, p), standin::detail::Value::ofDouble(v[i]));
        if (!st) return st;
    }
    return MStatus();
}

}  // namespace

// World space reads the bottom row of the world matrix. Any other space returns the translate
// values directly.
MVector MFnTransform::getTranslation(MSpace::Space space, MStatus* s) const {
    Node* n = standin::detail::fnNode(*this, s, "MFnTransform::getTranslation");
    if (!n) return MVector();
    if (space == MSpace::kWorld) {
        MMatrix w;
        if (!standin::detail::worldMatrixOf(n, w, s)) return MVector();
        return MVector(w.matrix[3][0], w.matrix[3][1], w.matrix[3][2]);
    }
    double t[3] = {0, 0, 0};
    if (!readTriple(n, "translate", t)) setStatus(s, MStatus(MStatus::kFailure));
    return MVector(t[0], t[1], t[2]);
}

MVector MFnTransform::translation(MSpace::Space space, MStatus* s) const { return getTranslation(space, s); }

// A world-space point is moved into the parent's space with the inverse parent world matrix.
// Example: parent at (10,0,0) and target (11,0,0) give translate (1,0,0). With no parent, the
// value is written as given.
MStatus MFnTransform::setTranslation(const MVector& vec, MSpace::Space space) {
    MStatus st;
    Node* n = standin::detail::fnNode(*this, &st, "MFnTransform::setTranslation");
    if (!n) return st;
    MPoint p(vec.x, vec.y, vec.z);
    if (space == MSpace::kWorld && n->parent) {
        MMatrix pw;
        if (!standin::detail::worldMatrixOf(n->parent, pw, &st)) return st;
        p = p * pw.inverse();
    }
    double t[3] = {p.x, p.y, p.z};
    return writeTriple(n, "translate", t);
}

// Reads and writes in the same space, so the offset is applied in that space.
MStatus MFnTransform::translateBy(const MVector& vec, MSpace::Space space) {
    MStatus st;
    MVector current = getTranslation(space, &st);
    if (!st) return st;
    return setTranslation(current + vec, space);
}

// Reads the scale compound's three children into scale; any failed read gives kFailure.
MStatus MFnTransform::getScale(double scale[3]) const {
    MStatus st;
    Node* n = standin::detail::fnNode(*this, &st, "MFnTransform::getScale");
    if (!n) return st;
    return readTriple(n, "scale", scale) ? MStatus() : MStatus(MStatus::kFailure);
}

MStatus MFnTransform::setScale(const double scale[3]) {
    MStatus st;
    Node* n = standin::detail::fnNode(*this, &st, "MFnTransform::setScale");
    if (!n) return st;
    return writeTriple(n, "scale", scale);
}
