// The deformer node types: the abstract geometryFilter (input[].inputGeometry, outputGeometry[]),
// skinCluster and the target-less blendShape; the skinCluster's influences, and the walks from a
// deformer to the meshes around it.

#include "skin/skin.h"

#include "support/testHooks.h"
#include "mesh/data.h"

#include <maya/MFnCompoundAttribute.h>
#include <maya/MFnMatrixAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MPxGeometryFilter.h>

#include <algorithm>
#include <set>
#include <utility>

namespace standin {
namespace detail {
namespace {

// The shared deformer attributes exist from library load on (plug-in code may read the statics in
// its own static initialisers); the geometryFilter type adds them when the types are built.
MObject makeInputGeometry() {
    // Not storable, so inputGeometry's value is not written out with the scene; the mesh reaches
    // it through a connection on input[i].ig.
    MFnTypedAttribute fn;
    MObject a = fn.create("inputGeometry", "ig", MFnData::kMesh);
    fn.setStorable(false);
    return a;
}

// The child must already exist, so it is passed in. The compound is the array and inputGeometry is
// a plain child, so in ip[i].ig the only index is i, at the top level.
MObject makeInput(const MObject& child) {
    MFnCompoundAttribute fn;
    MObject a = fn.create("input", "ip");
    fn.addChild(child);
    fn.setArray(true);
    fn.setStorable(false);
    return a;
}

// Not writable: only compute fills og[i]. It is an array so that each og[i] pairs with ip[i].
MObject makeOutputGeometry() {
    MFnTypedAttribute fn;
    MObject a = fn.create("outputGeometry", "og", MFnData::kMesh);
    fn.setArray(true);
    fn.setStorable(false);
    fn.setWritable(false);
    return a;
}

// Filled by the initialize functions below with the graph's Attribute for each MObject. Read
// through skinAttributes(), which builds the built-in types first so the pointers are set.
SkinAttributes gAttrs;
MObject aWeightList, aWeights, aMatrix, aBindPreMatrix, aGeomMatrix, aBlendWeights, aSkinningMethod,
    aMaxInfluences, aLockWeights;

Attribute* attr(const MObject& o) { return attributeOf(o); }

// inputGeom is not added on its own: it comes in as input's child. The affects entry is what lets
// affectedPlugs carry ip[i].ig to og[i].
MStatus initializeGeometryFilter() {
    MStatus s = MPxNode::addAttribute(MPxGeometryFilter::input);
    if (s) s = MPxNode::addAttribute(MPxGeometryFilter::outputGeom);
    if (s) s = MPxNode::attributeAffects(MPxGeometryFilter::inputGeom, MPxGeometryFilter::outputGeom);
    gAttrs.input = attr(MPxGeometryFilter::input);
    gAttrs.inputGeometry = attr(MPxGeometryFilter::inputGeom);
    gAttrs.outputGeometry = attr(MPxGeometryFilter::outputGeom);
    return s;
}

// Each function set is reused, and setArray, setStorable and the like act on the attribute that
// set created last. So each setArray call must follow its own create.
MStatus initializeSkinCluster() {
    MStatus s;
    MFnNumericAttribute num;
    MFnMatrixAttribute mat;
    MFnCompoundAttribute comp;
    aWeights = num.create("weights", "w", MFnNumericData::kDouble, 0.0, &s);
    if (!s) return s;
    num.setArray(true);
    aWeightList = comp.create("weightList", "wl", &s);
    if (!s) return s;
    // weights is added only as weightList's child, giving the two-level wl[v].w[l]; the add loop
    // below lists weightList, not weights.
    comp.addChild(aWeights);
    comp.setArray(true);
    aMatrix = mat.create("matrix", "ma", MFnMatrixAttribute::kDouble, &s);
    if (!s) return s;
    mat.setArray(true);
    aBindPreMatrix = mat.create("bindPreMatrix", "pm", MFnMatrixAttribute::kDouble, &s);
    if (!s) return s;
    mat.setArray(true);
    // geomMatrix is a single matrix, not an array, so no setArray follows.
    aGeomMatrix = mat.create("geomMatrix", "gm", MFnMatrixAttribute::kDouble, &s);
    if (!s) return s;
    aBlendWeights = num.create("blendWeights", "bw", MFnNumericData::kDouble, 0.0, &s);
    if (!s) return s;
    num.setArray(true);
    aSkinningMethod = num.create("skinningMethod", "skm", MFnNumericData::kInt, 0, &s);
    if (!s) return s;
    aMaxInfluences = num.create("maxInfluences", "mi", MFnNumericData::kInt, 5, &s);
    if (!s) return s;
    aLockWeights = num.create("lockWeights", "lw", MFnNumericData::kBoolean, 0, &s);
    if (!s) return s;
    num.setArray(true);
    for (const MObject* a : {&aWeightList, &aMatrix, &aBindPreMatrix, &aGeomMatrix, &aBlendWeights,
                             &aSkinningMethod, &aMaxInfluences, &aLockWeights}) {
        s = MPxNode::addAttribute(*a);
        if (!s) return s;
    }
    // maxInfluences and lockWeights are left out, so changing them does not dirty outputGeometry.
    for (const MObject* a : {&aWeightList, &aMatrix, &aBindPreMatrix, &aGeomMatrix, &aBlendWeights,
                             &aSkinningMethod}) {
        s = MPxNode::attributeAffects(*a, MPxGeometryFilter::outputGeom);
        if (!s) return s;
    }
    gAttrs.weightList = attr(aWeightList);
    gAttrs.weights = attr(aWeights);
    gAttrs.matrix = attr(aMatrix);
    gAttrs.bindPreMatrix = attr(aBindPreMatrix);
    gAttrs.geomMatrix = attr(aGeomMatrix);
    gAttrs.blendWeights = attr(aBlendWeights);
    gAttrs.skinningMethod = attr(aSkinningMethod);
    gAttrs.maxInfluences = attr(aMaxInfluences);
    gAttrs.lockWeights = attr(aLockWeights);
    return MStatus();
}

// idx[0] is the top-level array index. It serves og[i], ip[i] and ip[i].ig alike, because ig has
// no index of its own.
uint32_t elementIndexOf(const PlugPath& p) { return p.idx[0]; }

// Both deformers pass input[i] through to outputGeometry[i] when they are deleted.
class DeformerBase : public MPxNode {
public:
    // Maps ip[i] or ip[i].ig to og[i]. Any other attribute gives a null plug, and so does an index
    // that is unset, as on the whole input array plug.
    MPlug passThroughToOne(const MPlug& plug) const override {
        const PlugPath* p = plugPath(plug);
        Node* n = Access::impl(*this);
        if (!p || !n || (p->attr != gAttrs.inputGeometry && p->attr != gAttrs.input)) return MPlug();
        uint32_t i = elementIndexOf(*p);
        if (i == kUnsetIndex) return MPlug();
        return makePlug(n, elementPath(gAttrs.outputGeometry, i));
    }

    // An array plug computes every existing og element, then marks the array itself clean. A
    // failing element returns at once and leaves the array dirty. An element plug computes just
    // that element, and storeOutput cleans it.
    MStatus compute(const MPlug& plug, MDataBlock&) override {
        Node* n = Access::impl(*this);
        const PlugPath* p = plugPath(plug);
        if (!n || !p || p->attr != gAttrs.outputGeometry) return MStatus::kUnknownParameter;
        if (p->isArrayPlug()) {
            std::vector<uint32_t> indices;
            existingIndices(n, gAttrs.outputGeometry, indices);
            for (uint32_t i : indices) {
                MStatus s = computeOutput(n, i);
                if (!s) return s;
            }
            setClean(n, *p);
            return MStatus();
        }
        return computeOutput(n, elementIndexOf(*p));
    }

protected:
    // The input's data (pulled); null when it has none.
    static MStatus inputData(Node* n, uint32_t i, MObject& out) {
        // Reset first, so a failed evaluation or an input that is not mesh data leaves out null.
        out = MObject();
        PlugPath ig = inputGeometryPath(i);
        MStatus s = evaluate(n, ig);
        if (!s) return s;
        Instance* inst = findInstance(n, ig);
        // Only data that meshDataOf accepts counts as input; any other value gives null.
        if (inst && meshDataOf(inst->value.data())) out = inst->value.data();
        return MStatus();
    }

    // Marks og[i] clean after writing. If ensureInstance gives nothing, no value is stored and the
    // plug is not marked clean.
    static void storeOutput(Node* n, uint32_t i, const MObject& data) {
        PlugPath og = elementPath(gAttrs.outputGeometry, i);
        Instance* inst = ensureInstance(n, og);
        if (!inst) return;
        inst->value = Value::ofData(data);
        setClean(n, og);
    }

    virtual MStatus computeOutput(Node* n, uint32_t i) = 0;
};

// Without targets the output is the input itself.
class BlendShapeNode : public DeformerBase {
protected:
    // Stores the input's data unchanged as og[i], or null when the input has none.
    MStatus computeOutput(Node* n, uint32_t i) override {
        MObject data;
        MStatus s = inputData(n, i, data);
        if (!s) return s;
        storeOutput(n, i, data);
        return MStatus();
    }
};

class SkinClusterNode : public DeformerBase {
protected:
    // With no mesh input, og[i] is stored null and the call still succeeds. Otherwise it builds a
    // SkinDeformer: gm, or identity when missing, since MMatrix() is identity; skm, or 0; and one
    // transform per "matrix" element. deformPoints then writes the new points into a copy of the
    // input mesh.
    MStatus computeOutput(Node* n, uint32_t i) override {
        MObject data;
        MStatus s = inputData(n, i, data);
        if (!s) return s;
        MeshData* in = meshDataOf(data);
        if (!in) {
            storeOutput(n, i, MObject());
            return MStatus();
        }
        SkinDeformer d;
        PlugPath gm;
        gm.attr = gAttrs.geomMatrix;
        if (Instance* g = findInstance(n, gm)) d.geom = g->value.matrix();
        PlugPath skm;
        skm.attr = gAttrs.skinningMethod;
        // The stored number is truncated to int, so 1.7 gives method 1.
        if (Instance* m = findInstance(n, skm)) d.method = static_cast<int>(m->value.number());
        PlugPath ma;
        ma.attr = gAttrs.matrix;
        PlugPath pm;
        pm.attr = gAttrs.bindPreMatrix;
        const Slot* matrices = findArraySlot(n, ma);
        const Slot* pre = findArraySlot(n, pm);
        if (matrices) {
            // logical and transforms are pushed together, so position k in one matches position k
            // in the other, in element order.
            for (const Element& e : matrices->elems) {
                const Element* b = pre ? pre->find(e.index) : nullptr;
                // A "matrix" element with no bindPreMatrix element uses identity. For example,
                // ma[3] alone gives transform ma[3].
                MMatrix bind = b ? b->inst.value.matrix() : MMatrix();
                d.logical.push_back(e.index);
                // pm on the left, then ma, matching the header's pm[l] x ma[l] with Maya's
                // row-vector matrices.
                d.transforms.push_back(bind * e.inst.value.matrix());
            }
        }
        PlugPath wl;
        wl.attr = gAttrs.weightList;
        PlugPath bw;
        bw.attr = gAttrs.blendWeights;
        std::vector<Vec3> points;
        deformPoints(d, in->points(), findArraySlot(n, wl), findArraySlot(n, bw), points);
        // The output is a copy, so the input mesh keeps its points; only the copy's points are
        // replaced.
        MObject out = in->copy();
        meshDataOf(out)->setPoints(std::move(points));
        storeOutput(n, i, out);
        return MStatus();
    }
};

MPxNode* createSkinCluster() { return new SkinClusterNode; }
MPxNode* createBlendShape() { return new BlendShapeNode; }

// Abstract: it has no create function. Its initialize adds input and outputGeometry, which
// skinCluster and blendShape inherit through base.
BuiltinTypeDesc geometryFilterDesc() {
    BuiltinTypeDesc d;
    d.name = "geometryFilter";
    d.id = kGeometryFilterTypeId;
    d.apiType = MFn::kGeometryFilt;
    d.apiTypeName = "kGeometryFilt";
    d.abstractType = true;
    d.initialize = initializeGeometryFilter;
    return d;
}

BuiltinTypeDesc skinClusterDesc() {
    BuiltinTypeDesc d;
    d.name = "skinCluster";
    d.id = kSkinClusterTypeId;
    d.base = "geometryFilter";
    d.apiType = MFn::kSkinClusterFilter;
    d.apiTypeName = "kSkinClusterFilter";
    d.create = createSkinCluster;
    d.initialize = initializeSkinCluster;
    return d;
}

// No initialize: blendShape has only the attributes it inherits from geometryFilter.
BuiltinTypeDesc blendShapeDesc() {
    BuiltinTypeDesc d;
    d.name = "blendShape";
    d.id = kBlendShapeTypeId;
    d.base = "geometryFilter";
    d.apiType = MFn::kBlend;
    d.apiTypeName = "kBlend";
    d.create = createBlendShape;
    return d;
}

// The registrars record each descriptor when the library loads. The initialize functions stored in
// them run when the types are built.
BuiltinTypeRegistrar geometryFilterRegistrar(geometryFilterDesc());
BuiltinTypeRegistrar skinClusterRegistrar(skinClusterDesc());
BuiltinTypeRegistrar blendShapeRegistrar(blendShapeDesc());

// ---------------------------------------------------------------------------------------------
// Walks

typedef std::set<std::pair<const Node*, const Attribute*>> Visited;

// Plugs of `node` that `path` affects, with the array index carried over where the levels match
// (ip[2].ig affects og[2]); an affected array without a carried index gives each existing element.
void affectedPlugs(Node* node, const PlugPath& path, bool downstream, std::vector<PlugPath>& out) {
    // Walks from path.attr up through its parents, so ip[2].ig also yields what ip affects.
    // Indices are copied for the array levels both attributes share. ip[2].ig affecting og gives
    // og[2]. gm affecting og shares no level, so og stays unresolved and becomes one plug per
    // existing og element.
    const NodeType* t = node->type;
    for (const Attribute* a = path.attr; a; a = a->parent) {
        const std::vector<Attribute*>& list = downstream ? t->affects[a->index] : t->affectedBy[a->index];
        for (Attribute* b : list) {
            PlugPath q;
            q.attr = b;
            unsigned levels = std::min(b->arrayLevel, path.attr->arrayLevel);
            for (unsigned k = 0; k < levels; ++k) q.idx[k] = path.idx[k];
            if (!q.hasUnsetAncestor() && !q.isArrayPlug()) {
                out.push_back(q);
                continue;
            }
            if (b->arrayLevel != 1) continue;  // deeper arrays carry nothing worth following here
            Attribute* arr = b;
            while (!arr->array) arr = arr->parent;
            std::vector<uint32_t> indices;
            existingIndices(node, arr, indices);
            for (uint32_t i : indices) {
                q.idx[0] = i;
                out.push_back(q);
            }
        }
    }
}

// Depth-first, following connections in ascending serial order, so the same graph always yields
// the same first mesh. It returns at a mesh without walking past it.
Node* downstreamFrom(Node* node, const PlugPath& path, Visited& seen) {
    // Connections leaving the plug, an ancestor holding it or a descendant of it.
    std::vector<Connection*> outs;
    const std::vector<Attribute*>& attrs = node->type->attrs;
    auto collect = [&](const Attribute* a) {
        auto it = node->outByAttr.find(a->index);
        if (it == node->outByAttr.end()) return;
        for (Connection* c : it->second) {
            const PlugPath& src = c->srcPath;
            bool match = true;
            unsigned levels = std::min(src.attr->arrayLevel, path.attr->arrayLevel);
            for (unsigned k = 0; k < levels; ++k)
                if (src.idx[k] != kUnsetIndex && path.idx[k] != kUnsetIndex && src.idx[k] != path.idx[k]) match = false;
            if (match) outs.push_back(c);
        }
    };
    for (const Attribute* a = path.attr; a; a = a->parent) collect(a);
    // Relies on an attribute's descendants following it directly in attrs; the scan stops at the
    // first attribute that is not a descendant.
    for (unsigned i = path.attr->index + 1; i < attrs.size() && path.attr->isAncestorOf(attrs[i]); ++i)
        collect(attrs[i]);
    std::sort(outs.begin(), outs.end(), [](Connection* a, Connection* b) { return a->serial < b->serial; });
    for (Connection* c : outs) {
        Node* d = c->dst;
        if (isMeshNode(d)) return d;
        // Visited is keyed by node and destination attribute, not index. So a node's attribute is
        // walked once per call, which also ends cycles.
        if (!seen.insert(std::make_pair(d, c->dstPath.attr)).second) continue;
        std::vector<PlugPath> next;
        affectedPlugs(d, c->dstPath, true, next);
        for (const PlugPath& q : next)
            if (Node* m = downstreamFrom(d, q, seen)) return m;
    }
    return nullptr;
}

// Follows only the one connection driving the plug. From its source it tries each plug that
// affects the source plug, then that plug's children.
Node* upstreamFrom(Node* node, const PlugPath& path, Visited& seen) {
    Connection* c = drivingConnection(node, path);
    if (!c) return nullptr;
    Node* s = c->src;
    if (isMeshNode(s)) return s;
    // An already-visited source gives null: with a single driving connection there is nothing else
    // to try at this level.
    if (!seen.insert(std::make_pair(s, c->srcPath.attr)).second) return nullptr;
    std::vector<PlugPath> next;
    affectedPlugs(s, c->srcPath, false, next);
    for (const PlugPath& q : next) {
        if (Node* m = upstreamFrom(s, q, seen)) return m;
        // Inputs below the affecting attribute (ip[i] affects through ip[i].ig).
        for (Attribute* child : q.attr->children)
            if (Node* m = upstreamFrom(s, childPath(q, child), seen)) return m;
    }
    return nullptr;
}

// Any node upstream of (node, path) that passes `stop`.
Node* findUpstream(Node* node, const PlugPath& path, Visited& seen, bool (*stop)(const Node*)) {
    // Takes every incoming connection on path.attr, its ancestors or its descendants, whatever the
    // index. stop is tested on each source before going deeper, so the first match in serial order
    // wins at each level.
    std::vector<Connection*> ins;
    for (auto& kv : node->in) {
        const PlugPath& d = kv.first;
        if (d.attr == path.attr || path.attr->isAncestorOf(d.attr) || d.attr->isAncestorOf(path.attr))
            ins.push_back(kv.second);
    }
    std::sort(ins.begin(), ins.end(), [](Connection* a, Connection* b) { return a->serial < b->serial; });
    for (Connection* c : ins) {
        Node* s = c->src;
        if (stop(s)) return s;
        if (!seen.insert(std::make_pair(s, c->srcPath.attr)).second) continue;
        std::vector<PlugPath> next;
        affectedPlugs(s, c->srcPath, false, next);
        for (const PlugPath& q : next)
            if (Node* f = findUpstream(s, q, seen, stop)) return f;
    }
    return nullptr;
}

}  // namespace

const SkinAttributes& skinAttributes() {
    ensureBuiltins();
    return gAttrs;
}

bool isSkinClusterNode(const Node* n) { return n && n->type->id == kSkinClusterTypeId; }
// geometryFilter is abstract, so only these two concrete type ids can be found on a node.
bool isGeometryFilterNode(const Node* n) {
    return n && (n->type->id == kSkinClusterTypeId || n->type->id == kBlendShapeTypeId);
}

PlugPath elementPath(Attribute* arrayAttr, uint32_t index) {
    PlugPath p;
    p.attr = arrayAttr;
    p.idx[0] = index;
    return p;
}

PlugPath inputGeometryPath(uint32_t index) { return elementPath(skinAttributes().inputGeometry, index); }

// Cleared first, so a node with no slot for the array gives an empty list.
void existingIndices(Node* node, Attribute* arrayAttr, std::vector<uint32_t>& out) {
    out.clear();
    PlugPath p;
    p.attr = arrayAttr;
    const Slot* s = findArraySlot(node, p);
    if (!s) return;
    out.reserve(s->elems.size());
    for (const Element& e : s->elems) out.push_back(e.index);
}

void skinInfluences(Node* skin, std::vector<Influence>& out) {
    out.clear();
    const SkinAttributes& a = skinAttributes();
    // With no incoming connection on matrix there is nothing to scan.
    if (!isSkinClusterNode(skin) || skin->states[a.matrix->index].incoming == 0) return;
    // Connections are keyed by attribute, then logical index: the matrix elements come in order.
    for (auto it = skin->in.lower_bound(elementPath(a.matrix, 0)); it != skin->in.end(); ++it) {
        if (it->first.attr != a.matrix) break;
        const Connection* c = it->second;
        if (!isTransformNode(c->src) || c->srcPath.attr->longName != "worldMatrix" || c->srcPath.idx[0] != 0)
            continue;
        out.push_back(Influence{it->first.idx[0], c->src});
    }
}

// A fresh visited set per call, so one walk does not hide nodes from the next.
Node* meshDownstream(Node* filter, uint32_t outputIndex) {
    if (!isGeometryFilterNode(filter)) return nullptr;
    Visited seen;
    return downstreamFrom(filter, elementPath(skinAttributes().outputGeometry, outputIndex), seen);
}

Node* meshUpstream(Node* filter, uint32_t inputIndex) {
    if (!isGeometryFilterNode(filter)) return nullptr;
    Visited seen;
    return upstreamFrom(filter, inputGeometryPath(inputIndex), seen);
}

// Runs a full downstream walk for each existing og index, in ascending order; the first match
// wins. index is left untouched when false is returned.
bool outputIndexOfShape(Node* filter, Node* shape, uint32_t& index) {
    if (!shape) return false;
    std::vector<uint32_t> indices;
    existingIndices(filter, skinAttributes().outputGeometry, indices);
    for (uint32_t i : indices)
        if (meshDownstream(filter, i) == shape) {
            index = i;
            return true;
        }
    return false;
}

// One visited set is shared by all roots, so a node already walked from an earlier root is not
// walked again. The captureless lambda converts to the plain function pointer findUpstream takes.
Node* skinClusterUpstream(Node* node) {
    if (!node) return nullptr;
    Visited seen;
    PlugPath everything;
    // The walk starts from every input of the node: any root attribute with connections.
    for (Attribute* root : node->type->topLevel) {
        everything.attr = root;
        if (Node* f = findUpstream(node, everything, seen, [](const Node* n) { return isSkinClusterNode(n); }))
            return f;
    }
    return nullptr;
}

const Slot* weightSlot(Node* skin, uint32_t vertex) {
    Instance* inst = findInstance(skin, elementPath(skinAttributes().weightList, vertex));
    // weights is weightList's only child, so children[0] is its slot. The result is null when
    // wl[vertex] or its children are missing.
    return inst && inst->children ? &inst->children[0] : nullptr;
}

}  // namespace detail
}  // namespace standin

MObject MPxGeometryFilter::inputGeom = standin::detail::makeInputGeometry();
// Must come after inputGeom, since makeInput adds it as a child. Within this file, statics are
// initialised in the order they are defined.
MObject MPxGeometryFilter::input = standin::detail::makeInput(MPxGeometryFilter::inputGeom);
MObject MPxGeometryFilter::outputGeom = standin::detail::makeOutputGeometry();
