// MFnGeometryFilter and MFnSkinCluster: the deformer's meshes, the influence list, and weight and
// blend-weight reads and writes straight on the weightList storage.
//
// Writes are checked completely before the first change, so a refused call leaves the node as it
// was; one accepted call dirties outputGeometry once.

#include "skin/skin.h"

#include "support/testHooks.h"
#include "mesh/data.h"
#include "mesh/components.h"

#include <maya/MDagPath.h>
#include <maya/MDagPathArray.h>
#include <maya/MDoubleArray.h>
#include <maya/MFnGeometryFilter.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MIntArray.h>
#include <maya/MObjectArray.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace standin {
namespace detail {
namespace {

// Every refusal of a bad argument reports kInvalidParameter with its reason.
MStatus invalid(const std::string& why) { return Access::status(MStatus::kInvalidParameter, why); }

// What a weight call addresses, once every argument has been checked.
struct WeightTarget {
    const std::vector<int>* vertices = nullptr;  // in component order
    std::vector<int> wholeMesh;                  // what an empty component stands for
    std::vector<Influence> influences;           // local order
};

// Checks the shape, the component and its ids against the input mesh, and lists the influences.
MStatus resolveTarget(Node* skin, const MDagPath& path, const MObject& components, WeightTarget& out) {
    if (!path.isValid()) return invalid("invalid DAG path");
    Node* shape = meshShapeOfPath(path);
    uint32_t outputIndex = 0;
    // The shape's output index also selects the inputGeometry element whose vertex count bounds
    // the ids.
    if (!shape || !outputIndexOfShape(skin, shape, outputIndex))
        return invalid(std::string(path.fullPathName().asChar()) + " is not deformed by " + skin->name);
    MeshComponent* comp = componentOf(components);
    if (!comp || comp->apiType() != MFn::kMeshVertComponent)
        return invalid("a mesh vertex component is needed");
    PlugPath ig = inputGeometryPath(outputIndex);
    // Evaluating first makes the count come from the current input; an evaluation failure is
    // returned unchanged.
    MStatus s = evaluate(skin, ig);
    if (!s) return s;
    Instance* inst = findInstance(skin, ig);
    MeshData* input = inst ? meshDataOf(inst->value.data()) : nullptr;
    // No mesh data gives 0 vertices, so every listed id is refused and an empty component
    // addresses none.
    int numVertices = input ? input->numVertices() : 0;
    // All ids are checked before out is touched. A 4-vertex mesh with ids {0, 4} is refused as
    // "vertex 4 is not on the input mesh (4 vertices)".
    for (int v : comp->elements)
        if (v < 0 || v >= numVertices)
            return invalid("vertex " + std::to_string(v) + " is not on the input mesh (" + std::to_string(numVertices) +
                           " vertices)");
    // As in the real host, an empty vertex component addresses every vertex of the mesh.
    if (comp->elements.empty()) {
        out.wholeMesh.resize(static_cast<size_t>(numVertices));
        for (int v = 0; v < numVertices; ++v) out.wholeMesh[static_cast<size_t>(v)] = v;
        out.vertices = &out.wholeMesh;
    } else {
        out.vertices = &comp->elements;
    }
    // LocalIndex requires these in ascending logical order.
    skinInfluences(skin, out.influences);
    return MStatus();
}

// Local index of each logical one, for the logical indices that are influences.
class LocalIndex {
public:
    // Keeps a reference, so the influence list must outlive the index; the list must be ascending
    // by logical index, since back() is taken as the maximum and the search is binary.
    explicit LocalIndex(const std::vector<Influence>& influences) : influences_(influences) {
        uint32_t maxLogical = influences.empty() ? 0 : influences.back().logical;
        // Same rule as deformPoints: 10 influences up to logical 1000 get a table, since 1000 <
        // 1064.
        dense_ = !influences.empty() && maxLogical < 4 * influences.size() + 1024;
        if (dense_) {
            table_.assign(static_cast<size_t>(maxLogical) + 1, -1);
            for (size_t j = 0; j < influences.size(); ++j) table_[influences[j].logical] = static_cast<int>(j);
        }
    }
    int operator()(uint32_t logical) const {
        // Beyond the table means not an influence: -1.
        if (dense_) return logical < table_.size() ? table_[logical] : -1;
        auto it = std::lower_bound(influences_.begin(), influences_.end(), logical,
                                   [](const Influence& i, uint32_t l) { return i.logical < l; });
        return it != influences_.end() && it->logical == logical ? static_cast<int>(it - influences_.begin()) : -1;
    }

private:
    const std::vector<Influence>& influences_;
    std::vector<int> table_;
    bool dense_ = false;
};

// Sparse rows are read with a cursor: ascending vertices cost O(1) each, others O(log V).
class RowCursor {
public:
    // A null slot makes find always miss; ensure needs a real slot.
    explicit RowCursor(Slot* slot) : slot_(slot) {}
    Element* find(uint32_t index) {
        if (!slot_) return nullptr;
        std::vector<Element>& e = slot_->elems;
        // The current and next positions are tried first, which is what makes an ascending walk
        // cheap.
        if (pos_ < e.size() && e[pos_].index == index) return &e[pos_];
        if (pos_ + 1 < e.size() && e[pos_ + 1].index == index) return &e[++pos_];
        auto it = std::lower_bound(e.begin(), e.end(), index, [](const Element& x, uint32_t v) { return x.index < v; });
        // pos_ is left at the lower bound even on a miss, which is exactly where ensure inserts,
        // keeping the elements sorted.
        pos_ = static_cast<size_t>(it - e.begin());
        return it != e.end() && it->index == index ? &*it : nullptr;
    }
    // Finds or inserts (initialised for attr); *inserted tells which.
    Element* ensure(uint32_t index, const Attribute* attr, bool* inserted) {
        *inserted = false;
        if (Element* e = find(index)) return e;
        std::vector<Element>& e = slot_->elems;
        // Inserting may move the vector's elements, so a pointer from an earlier find or ensure is
        // not kept across calls.
        auto it = e.insert(e.begin() + static_cast<long>(pos_), Element{index, Instance()});
        initInstance(it->inst, attr);
        *inserted = true;
        return &*it;
    }

private:
    Slot* slot_;
    size_t pos_ = 0;
};

// Writes only the entries of influences that have an element; the rest of row keeps what the
// caller put there, so callers zero it first. Elements of non-influence indices are ignored.
void fillRow(const Slot* weights, const LocalIndex& local, double* row) {
    if (!weights) return;
    for (const Element& w : weights->elems) {
        int j = local(w.index);
        if (j >= 0) row[j] = w.inst.value.number();
    }
}

// Rewrites the influence entries of one weights array from a dense row (local order; zeros drop
// their elements), keeping the elements of logical indices that are not influences. touched: which
// entries to write (null: all). Returns whether elements were inserted or removed.
class RowWriter {
public:
    // gen_ is the weights attribute's generation, stamped as cleanGen on every instance this
    // writer creates; wanted_ is sized once and reused for each row.
    RowWriter(Node* skin, const std::vector<Influence>& influences, const LocalIndex& local)
        : influences_(influences),
          local_(local),
          wanted_(influences.size()),
          gen_(skin->states[skinAttributes().weights->index].gen) {}

    bool store(Slot& weights, const double* row, const char* touched) {
        const size_t n = influences_.size();
        // The entries to keep, found without branching on the (unpredictable) zeros.
        size_t count = 0;
        if (touched) {
            for (size_t j = 0; j < n; ++j) {
                wanted_[count] = static_cast<int>(j);
                // wanted_[count] is written every step and count advances only for kept entries:
                // row {0.5, 0, 0.5} with no touched list gives wanted_ {0, 2}, count 2.
                count += (row[j] != 0) & (touched[j] != 0);
            }
        } else {
            for (size_t j = 0; j < n; ++j) {
                wanted_[count] = static_cast<int>(j);
                count += row[j] != 0;
            }
        }
        std::vector<Element>& elems = weights.elems;
        // Same elements as before: the values change in place.
        size_t k = 0;
        bool same = true, keepsOthers = false;
        for (Element& e : elems) {
            int j = local_(e.index);
            // Elements that are not influences, or not being written, must survive, which rules
            // out the plain rewrite below.
            if (j < 0 || (touched && !touched[j])) {
                keepsOthers = true;
                continue;
            }
            // After a mismatch the loop only goes on to learn keepsOthers.
            if (!same) continue;
            if (k == count || wanted_[k] != j) {
                same = false;
                continue;
            }
            setDouble(e.inst.value, row[j]);
            ++k;
        }
        // Example: elements {0: 0.2, 2: 0.8} with the row above both match and just become 0.5;
        // the false return tells the caller nothing structural changed.
        if (same && k == count) return false;

        // Influences are in ascending logical order, so the rewritten elements stay sorted by
        // index.
        if (!keepsOthers) {
            // Every element is rewritten: reuse them in place, in the wanted order.
            while (elems.size() > count) elems.pop_back();
            while (elems.size() < count) elems.push_back(Element{0, weightInstance(0.0)});
            for (size_t w = 0; w < count; ++w) {
                elems[w].index = influences_[wanted_[w]].logical;
                setDouble(elems[w].inst.value, row[wanted_[w]]);
            }
            return true;
        }

        // Elements of other indices stay: merge them with the wanted ones by logical index.
        merged_.clear();
        size_t w = 0;
        // below is 64-bit so the final call with 2^32 flushes entries at every 32-bit logical
        // index.
        auto emitWanted = [&](uint64_t below) {
            for (; w < count && influences_[wanted_[w]].logical < below; ++w)
                merged_.push_back(Element{influences_[wanted_[w]].logical, weightInstance(row[wanted_[w]])});
        };
        for (Element& e : elems) {
            emitWanted(e.index);
            int j = local_(e.index);
            // A written influence's old element is dropped; its new value, if nonzero, comes from
            // emitWanted.
            if (j >= 0 && (!touched || touched[j])) continue;  // replaced (or dropped)
            merged_.push_back(std::move(e));
        }
        emitWanted(uint64_t(1) << 32);
        elems.clear();
        elems.reserve(merged_.size());
        // merged_ keeps its capacity for the next row.
        for (Element& e : merged_) elems.push_back(std::move(e));
        return true;
    }

private:
    static void setDouble(Value& v, double x) {
        // An element already holding a double is updated in place; any other kind is replaced.
        if (v.kind() == Value::kDouble)
            v.doubleRef() = x;
        else
            v = Value::ofDouble(x);
    }

    Instance weightInstance(double value) const {
        Instance inst;
        inst.value = Value::ofDouble(value);
        inst.cleanGen = gen_;
        return inst;
    }

    const std::vector<Influence>& influences_;
    const LocalIndex& local_;
    std::vector<int> wanted_;
    std::vector<Element> merged_;
    uint32_t gen_;
};

// A refusal for weights under incoming connections: the graph refuses plug writes there too.
MStatus checkUnconnected(Node* skin, const std::vector<int>& vertices) {
    const SkinAttributes& a = skinAttributes();
    // Fast path: with no incoming connection on either attribute nothing needs scanning.
    if (skin->states[a.weightList->index].incoming == 0 && skin->states[a.weights->index].incoming == 0) return MStatus();
    for (auto& kv : skin->in) {
        const PlugPath& d = kv.first;
        if (d.attr != a.weightList && d.attr != a.weights) continue;
        // Both weightList and weights destinations carry the weightList element index first, so
        // idx[0] is the vertex for either.
        if (std::find(vertices.begin(), vertices.end(), static_cast<int>(d.idx[0])) != vertices.end())
            return Access::status(MStatus::kFailure, "weightList[" + std::to_string(d.idx[0]) + "] has an incoming connection");
    }
    return MStatus();
}

// structVersion changes only when elements were added or removed; the change is propagated from
// the array plug itself, with no index, and marks the scene modified.
void wroteWeights(Node* skin, Attribute* arrayAttr, bool structural) {
    if (structural) ++skin->structVersion;
    PlugPath p;
    p.attr = arrayAttr;
    propagateFromWrite(skin, p);
    skin->scene->modified = true;
}

// The node a function set is attached to, when it is of the kind the set needs.
Node* deformerNode(const MFnBase& fn, MStatus* status, const char* call, bool (*isKind)(const Node*)) {
    // A failure from fnNode is already in status; a node of another kind is reported as not
    // attached.
    Node* n = fnNode(fn, status, call);
    if (n && !isKind(n)) {
        setStatus(status, notAttached());
        return nullptr;
    }
    return n;
}

Node* filterNode(const MFnBase& fn, MStatus* status, const char* call) {
    return deformerNode(fn, status, call, isGeometryFilterNode);
}

Node* skinNode(const MFnBase& fn, MStatus* status, const char* call) {
    return deformerNode(fn, status, call, isSkinClusterNode);
}

// The skinCluster of an injectable call that answers with a value; a failure goes to ReturnStatus.
Node* skinOfValueCall(const MFnBase& fn, const char* call, MStatus* ReturnStatus) {
    MStatus s;
    // The injected failure is checked first, so skinNode never runs for it.
    Node* n = injectFailure(call, &s) ? nullptr : skinNode(fn, &s, call);
    // Only failure is reported here; each caller sets success itself once done.
    if (!n) setStatus(ReturnStatus, s);
    return n;
}

// The skinCluster and what a weight call addresses, every argument checked; injectable calls may
// be made to fail first.
MStatus weightCall(const MFnBase& fn, const char* call, bool injectable, const MDagPath& path,
                   const MObject& components, Node*& n, WeightTarget& t) {
    MStatus s;
    // getBlendWeights passes injectable false and so cannot be made to fail here.
    if (injectable && injectFailure(call, &s)) return s;
    n = skinNode(fn, &s, call);
    // n is set only on the non-injected path; resolveTarget then checks the path, component and
    // ids.
    return n ? resolveTarget(n, path, components, t) : s;
}

}  // namespace
}  // namespace detail
}  // namespace standin

using standin::detail::Access;
using standin::detail::Element;
using standin::detail::Influence;
using standin::detail::Instance;
using standin::detail::LocalIndex;
using standin::detail::Node;
using standin::detail::PlugPath;
using standin::detail::RowCursor;
using standin::detail::Slot;
using standin::detail::WeightTarget;
using standin::detail::injectFailure;
using standin::detail::setStatus;
using standin::detail::skinAttributes;

// ---------------------------------------------------------------------------------------------
// MFnGeometryFilter

MFnGeometryFilter::MFnGeometryFilter() {}
MFnGeometryFilter::MFnGeometryFilter(const MObject& object, MStatus* ReturnStatus) {
    // The status from setObject is passed on unchanged.
    setStatus(ReturnStatus, setObject(object));
}
MFnGeometryFilter::~MFnGeometryFilter() {}
MFn::Type MFnGeometryFilter::type() const { return MFn::kGeometryFilt; }

// One entry per existing input index, in index order: the upstream mesh node when there is one,
// else the evaluated inputGeometry data if it holds mesh data, else a null MObject.
MStatus MFnGeometryFilter::getInputGeometry(MObjectArray& objects) const {
    MStatus s;
    if (STANDIN_INJECT("MFnGeometryFilter::getInputGeometry", &s)) return s;
    Node* n = standin::detail::filterNode(*this, &s, "MFnGeometryFilter::getInputGeometry");
    if (!n) return s;
    std::vector<uint32_t> indices;
    standin::detail::existingIndices(n, skinAttributes().input, indices);
    MObjectArray result;
    for (uint32_t i : indices) {
        if (Node* mesh = standin::detail::meshUpstream(n, i)) {
            result.append(mesh->mobject());
            continue;
        }
        PlugPath ig = standin::detail::inputGeometryPath(i);
        s = standin::detail::evaluate(n, ig);
        // An evaluation failure returns early and leaves objects unchanged, because objects is
        // assigned only at the end.
        if (!s) return s;
        Instance* inst = standin::detail::findInstance(n, ig);
        MObject data = inst ? inst->value.data() : MObject();
        result.append(standin::detail::meshDataOf(data) ? data : MObject());
    }
    objects = result;
    return MStatus();
}

// Only output indices with a mesh downstream contribute, so the array can be shorter than the
// outputGeometry elements and its positions are not indices.
MStatus MFnGeometryFilter::getOutputGeometry(MObjectArray& objects) const {
    MStatus s;
    if (STANDIN_INJECT("MFnGeometryFilter::getOutputGeometry", &s)) return s;
    Node* n = standin::detail::filterNode(*this, &s, "MFnGeometryFilter::getOutputGeometry");
    if (!n) return s;
    std::vector<uint32_t> indices;
    standin::detail::existingIndices(n, skinAttributes().outputGeometry, indices);
    MObjectArray result;
    for (uint32_t i : indices)
        if (Node* mesh = standin::detail::meshDownstream(n, i)) result.append(mesh->mobject());
    objects = result;
    return MStatus();
}

// ---------------------------------------------------------------------------------------------
// MFnSkinCluster

MFnSkinCluster::MFnSkinCluster() {}
MFnSkinCluster::MFnSkinCluster(const MObject& object, MStatus* ReturnStatus) {
    setStatus(ReturnStatus, setObject(object));
}
MFnSkinCluster::~MFnSkinCluster() {}
MFn::Type MFnSkinCluster::type() const { return MFn::kSkinClusterFilter; }

// The paths follow skinInfluences' order, and the returned count equals their number.
unsigned int MFnSkinCluster::influenceObjects(MDagPathArray& paths, MStatus* ReturnStatus) const {
    Node* n = standin::detail::skinOfValueCall(*this, "MFnSkinCluster::influenceObjects", ReturnStatus);
    if (!n) return 0;
    std::vector<Influence> influences;
    standin::detail::skinInfluences(n, influences);
    MDagPathArray result;
    for (const Influence& i : influences) {
        MDagPath p;
        MDagPath::getAPathTo(i.transform->mobject(), p);
        result.append(p);
    }
    paths = result;
    setStatus(ReturnStatus, MStatus());
    return result.length();
}

// Returns the logical index, not the position in influenceObjects; it matches on the transform
// node.
unsigned int MFnSkinCluster::indexForInfluenceObject(const MDagPath& mpath, MStatus* ReturnStatus) const {
    Node* n = standin::detail::skinOfValueCall(*this, "MFnSkinCluster::indexForInfluenceObject", ReturnStatus);
    if (!n) return 0;
    Node* target = mpath.isValid() ? standin::detail::nodeOf(mpath.node()) : nullptr;
    std::vector<Influence> influences;
    standin::detail::skinInfluences(n, influences);
    for (const Influence& i : influences)
        if (i.transform == target) {
            setStatus(ReturnStatus, MStatus());
            return i.logical;
        }
    // A failure returns 0, which is also a valid logical index, so callers must look at
    // ReturnStatus.
    setStatus(ReturnStatus, standin::detail::invalid(std::string(mpath.fullPathName().asChar()) +
                                                     " is not an influence of " + n->name));
    return 0;
}

// The result is vertex-major with one entry per influence: out[k * ni + j]. With 2 vertices and 3
// influences it holds 6 values, and vertex 1, influence 2 is at 5.
MStatus MFnSkinCluster::getWeights(const MDagPath& path, const MObject& components, MDoubleArray& weights,
                                   unsigned int& influenceCount) const {
    Node* n = nullptr;
    WeightTarget t;
    MStatus s = standin::detail::weightCall(*this, "MFnSkinCluster::getWeights", true, path, components, n, t);
    if (!s) return s;
    const size_t ni = t.influences.size();
    const std::vector<int>& vertices = *t.vertices;
    std::vector<double>& out = Access::impl(weights);
    // Every entry starts at 0, so vertices with no weightList element and influences with no
    // weight read as 0.
    out.assign(vertices.size() * ni, 0.0);
    influenceCount = static_cast<unsigned>(ni);
    if (ni == 0) return MStatus();
    LocalIndex local(t.influences);
    PlugPath wl;
    wl.attr = skinAttributes().weightList;
    // findArraySlot may give null when weightList has no array yet; the cursor then finds nothing.
    RowCursor rows(const_cast<Slot*>(standin::detail::findArraySlot(n, wl)));
    for (size_t k = 0; k < vertices.size(); ++k) {
        Element* e = rows.find(static_cast<uint32_t>(vertices[k]));
        if (e && e->inst.children) standin::detail::fillRow(&e->inst.children[0], local, &out[k * ni]);
    }
    return MStatus();
}

// values is vertex-major with m per vertex: values[k * m + j] goes to local influence
// influenceIndices[j]. All checks come before any change.
MStatus MFnSkinCluster::setWeights(const MDagPath& path, const MObject& components, MIntArray& influenceIndices,
                                   MDoubleArray& values, bool normalize, MDoubleArray* oldValues) {
    Node* n = nullptr;
    WeightTarget t;
    MStatus s = standin::detail::weightCall(*this, "MFnSkinCluster::setWeights", true, path, components, n, t);
    if (!s) return s;
    const size_t ni = t.influences.size();
    const std::vector<int>& vertices = *t.vertices;
    const size_t m = influenceIndices.length();
    std::vector<char> listed(ni, 0);
    // With 3 influences, indices {2, 0} mark listed as {1, 0, 1}; {3} or {0, 0} are refused.
    for (unsigned j = 0; j < m; ++j) {
        int local = influenceIndices[j];
        if (local < 0 || static_cast<size_t>(local) >= ni)
            return standin::detail::invalid("influence index " + std::to_string(local) + " of " + std::to_string(ni));
        if (listed[local]) return standin::detail::invalid("influence index " + std::to_string(local) + " given twice");
        listed[local] = 1;
    }
    // 2 vertices and 2 listed influences need exactly 4 values.
    if (values.length() != vertices.size() * m)
        return standin::detail::invalid(std::to_string(values.length()) + " values for " + std::to_string(vertices.size()) +
                                        " vertices and " + std::to_string(m) + " influences");
    s = standin::detail::checkUnconnected(n, vertices);
    if (!s) return s;

    // The values may be the very array that receives the old ones.
    std::vector<double> ownValues;
    const double* in = Access::impl(values).data();
    // Copying first keeps the new values readable while the old ones are written into the same
    // storage.
    if (oldValues == &values) {
        ownValues = Access::impl(values);
        in = ownValues.data();
    }
    std::vector<double>* old = oldValues ? &Access::impl(*oldValues) : nullptr;
    // Sized here, filled row by row below.
    if (old) old->resize(vertices.size() * ni);
    STANDIN_COUNT("setWeights");
    // The empty component was already expanded to the whole mesh, so this means a mesh without
    // vertices; nothing is dirtied.
    if (vertices.empty()) return MStatus();
    if (standin::detail::inCompute()) STANDIN_COUNT("writeDuringCompute");

    const standin::detail::SkinAttributes& a = skinAttributes();
    LocalIndex local(t.influences);
    PlugPath wl;
    wl.attr = a.weightList;
    // Creates weightList when missing; ensure then adds an element for each vertex that lacks one.
    RowCursor rows(standin::detail::ensureArraySlot(n, wl));
    standin::detail::RowWriter writer(n, t.influences, local);
    std::vector<double> scratch(ni), row(ni);
    std::vector<char> touched(ni, 0);
    bool structural = false;
    // Every influence in local order (a whole-row write): nothing unlisted to keep or scale.
    bool identity = m == ni;
    for (size_t j = 0; j < m && identity; ++j) identity = influenceIndices[static_cast<unsigned>(j)] == static_cast<int>(j);
    for (size_t k = 0; k < vertices.size(); ++k) {
        bool inserted = false;
        Element* e = rows.ensure(static_cast<uint32_t>(vertices[k]), a.weightList, &inserted);
        structural |= inserted;
        // children[0] is the weights array of this weightList element.
        Slot& weights = e->inst.children[0];
        double* before = old ? &(*old)[k * ni] : scratch.data();
        if (old || !identity) {
            std::fill(before, before + ni, 0.0);
            standin::detail::fillRow(&weights, local, before);
        }
        const double* given = in + k * m;
        if (identity) {
            // The given row is stored as is: zeros remove elements, and no normalisation is
            // applied.
            structural |= writer.store(weights, given, nullptr);
            continue;
        }
        std::copy(before, before + ni, row.begin());
        // Listed entries take the given values; unlisted ones keep what was stored.
        for (size_t j = 0; j < m; ++j) row[influenceIndices[static_cast<unsigned>(j)]] = given[j];
        std::copy(listed.begin(), listed.end(), touched.begin());
        if (normalize) {
            double listedSum = 0, unlistedSum = 0;
            // Example: before {0.2, 0.3, 0.5}, influence 0 set to 0.6: listedSum 0.6, unlistedSum
            // 0.8, scale 0.5, row {0.6, 0.15, 0.25}, sum 1. With unlistedSum 0 the row is left as
            // given.
            for (size_t j = 0; j < ni; ++j) (listed[j] ? listedSum : unlistedSum) += row[j];
            if (unlistedSum > 0) {
                // Listed weights above 1 leave nothing for the others.
                double scale = std::max(0.0, 1.0 - listedSum) / unlistedSum;
                // A scale of exactly 1 leaves the unlisted entries untouched, so their elements
                // are not rewritten.
                if (scale != 1.0)
                    for (size_t j = 0; j < ni; ++j)
                        if (!listed[j]) {
                            row[j] *= scale;
                            touched[j] = 1;
                        }
            }
        }
        structural |= writer.store(weights, row.data(), touched.data());
    }
    // Called once per accepted non-empty write, whatever changed.
    standin::detail::wroteWeights(n, a.weightList, structural);
    return MStatus();
}

// Not injectable; one value per vertex, with 0 where no element exists, the same default
// deformPoints uses.
MStatus MFnSkinCluster::getBlendWeights(const MDagPath& path, const MObject& components, MDoubleArray& weights) const {
    Node* n = nullptr;
    WeightTarget t;
    MStatus s = standin::detail::weightCall(*this, "MFnSkinCluster::getBlendWeights", false, path, components, n, t);
    if (!s) return s;
    const std::vector<int>& vertices = *t.vertices;
    std::vector<double>& out = Access::impl(weights);
    out.assign(vertices.size(), 0.0);
    PlugPath bw;
    bw.attr = skinAttributes().blendWeights;
    RowCursor rows(const_cast<Slot*>(standin::detail::findArraySlot(n, bw)));
    for (size_t k = 0; k < vertices.size(); ++k)
        if (Element* e = rows.find(static_cast<uint32_t>(vertices[k]))) out[k] = e->inst.value.number();
    return MStatus();
}

// Values are stored unclamped; deformPoints clamps them to [0, 1] when it reads them.
MStatus MFnSkinCluster::setBlendWeights(const MDagPath& path, const MObject& components, const MDoubleArray& weights) {
    Node* n = nullptr;
    WeightTarget t;
    MStatus s = standin::detail::weightCall(*this, "MFnSkinCluster::setBlendWeights", true, path, components, n, t);
    if (!s) return s;
    const std::vector<int>& vertices = *t.vertices;
    if (weights.length() != vertices.size())
        return standin::detail::invalid(std::to_string(weights.length()) + " blend weights for " +
                                        std::to_string(vertices.size()) + " vertices");
    const standin::detail::SkinAttributes& a = skinAttributes();
    // Vertices are checked one by one only when the attribute has some incoming connection.
    if (n->states[a.blendWeights->index].incoming) {
        for (int v : vertices)
            if (standin::detail::incomingOf(n, standin::detail::elementPath(a.blendWeights, static_cast<uint32_t>(v))))
                return Access::status(MStatus::kFailure, "blendWeights[" + std::to_string(v) + "] has an incoming connection");
    }
    STANDIN_COUNT("setBlendWeights");
    if (vertices.empty()) return MStatus();
    if (standin::detail::inCompute()) STANDIN_COUNT("writeDuringCompute");
    PlugPath bw;
    bw.attr = a.blendWeights;
    RowCursor rows(standin::detail::ensureArraySlot(n, bw));
    bool structural = false;
    // Read once; every written element is marked not dirty and clean at this generation.
    const uint32_t gen = n->states[a.blendWeights->index].gen;
    for (size_t k = 0; k < vertices.size(); ++k) {
        bool inserted = false;
        Element* e = rows.ensure(static_cast<uint32_t>(vertices[k]), a.blendWeights, &inserted);
        structural |= inserted;
        e->inst.value = standin::detail::Value::ofDouble(weights[static_cast<unsigned>(k)]);
        e->inst.dirty = false;
        e->inst.cleanGen = gen;
    }
    standin::detail::wroteWeights(n, a.blendWeights, structural);
    return MStatus();
}
