// Mesh components in selection strings: "pCube1.vtx[3]", ".vtx[0:10]", ".vtx[*]", ".f[...]", ".e[...]".
// Named through a transform they belong to its first non-intermediate mesh shape.

#include "graph/graph.h"
#include "mesh/data.h"
#include "mesh/components.h"

#include <maya/MDagPath.h>
#include <maya/MSelectionList.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace standin {
namespace detail {
namespace {

// Each row pairs the text written between '.' and '[' in a selection string with the mesh
// component type it selects.
struct KindName {
    const char* text;
    MFn::Type type;
};
// The names are distinct, so kindText's first-match lookup and resolve's last-match loop agree on
// every entry.
const KindName kKinds[] = {{"vtx", MFn::kMeshVertComponent}, {"f", MFn::kMeshPolygonComponent}, {"e", MFn::kMeshEdgeComponent}};

const char* kindText(MFn::Type t) {
    for (const KindName& k : kKinds)
        if (k.type == t) return k.text;
    // Types outside the table come out as "?", so name() would write "?[...]" for them.
    return "?";
}

// Accepts only a string that strtol reads to its very end as a decimal from 0 to the int maximum.
// "12" passes, "12a" fails because end stops at 'a', "-1" fails the sign test, and "" is refused
// before strtol runs.
bool parseIndex(const std::string& s, long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtol(s.c_str(), &end, 10);
    // The upper bound keeps every accepted index castable to int when resolve builds the element
    // list.
    return end == s.c_str() + s.size() && out >= 0 && out <= 0x7FFFFFFF;
}

// Any kind that is neither vertices nor faces is counted as the adjacency's edges.
int elementCount(const MeshData& m, MFn::Type kind) {
    if (kind == MFn::kMeshVertComponent) return m.numVertices();
    if (kind == MFn::kMeshPolygonComponent) return m.topology().numFaces();
    return static_cast<int>(m.topology().adjacency().edges.size());
}

// Parses "object.kind[range]" and adds one component item per matched node that binds to a mesh,
// always on the mesh shape. The object part may therefore name a transform or a glob.
MStatus resolve(const std::string& text, MSelectionList& list) {
    // The split is at the first '.', so the object part can never contain one.
    std::string::size_type dot = text.find('.');
    if (dot == std::string::npos) return MStatus::kNotFound;
    std::string object = text.substr(0, dot), rest = text.substr(dot + 1);
    std::string::size_type open = rest.find('[');
    // The '[' test runs first, so back() is never reached on an empty rest such as the one in
    // "pCube1.".
    if (open == std::string::npos || rest.back() != ']') return MStatus::kNotFound;
    // The range is everything between '[' and the final ']'. For "vtx[0:10]", open is 3 and
    // rest.size() is 9, so substr(4, 4) gives "0:10".
    std::string kindName = rest.substr(0, open), range = rest.substr(open + 1, rest.size() - open - 2);
    MFn::Type kind = MFn::kInvalid;
    for (const KindName& k : kKinds)
        if (kindName == k.text) kind = k.type;
    if (kind == MFn::kInvalid) return MStatus::kNotFound;
    // With "*" these values go unused: lo and hi come from each mesh's own count.
    long first = 0, last = -1;
    bool all = range == "*";
    if (!all) {
        std::string::size_type colon = range.find(':');
        if (colon == std::string::npos) {
            // A single index selects one element, so first and last are equal.
            if (!parseIndex(range, first)) return Access::status(MStatus::kInvalidParameter, "bad component index in \"" + text + "\"");
            last = first;
        } else if (!parseIndex(range.substr(0, colon), first) || !parseIndex(range.substr(colon + 1), last) || last < first) {
            return Access::status(MStatus::kInvalidParameter, "bad component range in \"" + text + "\"");
        }
    }
    std::vector<Node*> nodes;
    // A glob can match several nodes. Each one that binds to a mesh adds its own item.
    matchNodes(object, nodes);
    bool any = false;
    for (Node* n : nodes) {
        MDagPath path;
        // Nodes that have no DAG path, or no mesh, are skipped without error. Only when none binds
        // does the call end in kNotFound.
        if (!MDagPath::getAPathTo(n->mobject(), path)) continue;
        MeshBinding b;
        if (!bindMesh(path, b)) continue;
        Node* shape = nodeOf(b.node);
        // The count is taken per mesh, so "*" spans each mesh's own element range.
        int count = elementCount(*b.mesh, kind);
        // On a mesh with 0 elements, "*" gives lo 0 and hi -1. The check below passes and an empty
        // component is added.
        long lo = all ? 0 : first, hi = all ? count - 1 : last;
        // One mesh that is too short fails the whole call. Items already put in list for earlier
        // nodes remain, but MSelectionList::add drops `found` on any failure.
        if (hi >= count)
            return Access::status(MStatus::kInvalidParameter, "\"" + text + "\": " + shape->name + " has " +
                                                                  std::to_string(count) + " " + kindName + " elements");
        std::vector<int> elements;
        for (long i = lo; i <= hi; ++i) elements.push_back(static_cast<int>(i));
        MDagPath shapePath;
        MDagPath::getAPathTo(shape->mobject(), shapePath);
        MStatus s = list.add(shapePath, makeComponent(kind, std::move(elements)));
        if (!s) return s;
        any = true;
    }
    // kNotFound means no matched node bound to a mesh. Callers turn it into "no object matches".
    return any ? MStatus() : MStatus(MStatus::kNotFound);
}

// Elements of `added` not yet in `existing` go to its end.
bool merge(MObject& existing, const MObject& added) {
    MeshComponent* a = componentOf(existing);
    const MeshComponent* b = componentOf(added);
    // Returning false for differing types lets addItem keep, say, vertices and faces as separate
    // items of one node.
    if (!a || !b || a->apiType() != b->apiType()) return false;
    std::unordered_set<int> have(a->elements.begin(), a->elements.end());
    for (size_t i = 0; i < b->elements.size(); ++i) {
        // Because each element is inserted into `have`, repeats inside `added` are skipped as well
        // as those already present.
        if (!have.insert(b->elements[i]).second) continue;
        a->elements.push_back(b->elements[i]);
        // Weights stay parallel to elements only when `existing` already has weights. An
        // unweighted `added` contributes {1, 0} per element, and the weights of `added` are
        // dropped when `existing` has none.
        if (!a->weights.empty())
            a->weights.push_back(b->weights.empty() ? ComponentWeight{1.0f, 0.0f} : b->weights[i]);
    }
    return true;
}

// "vtx[0:3]" per run of consecutive ascending elements, or one per element when flattened.
void name(const MObject& component, bool flatten, std::vector<std::string>& out) {
    const MeshComponent* c = componentOf(component);
    if (!c) return;
    const std::string kind = kindText(c->apiType());
    const std::vector<int>& e = c->elements;
    // Elements {0,1,2,5} give "vtx[0:2]" and "vtx[5]". A descending pair {3,2} gives "vtx[3]" and
    // "vtx[2]", since only +1 steps extend a run.
    for (size_t i = 0; i < e.size();) {
        size_t j = i;
        if (!flatten)
            while (j + 1 < e.size() && e[j + 1] == e[j] + 1) ++j;
        out.push_back(kind + "[" + std::to_string(e[i]) + (j > i ? ":" + std::to_string(e[j]) : std::string()) + "]");
        i = j + 1;
    }
}

// Installs the three hooks during static initialisation. The hook pointers in lists.cpp are
// constant-initialised null, which happens before any dynamic initialisation, so file order cannot
// overwrite them afterwards.
struct Install {
    Install() {
        setComponentResolver(resolve);
        setComponentMerger(merge);
        setComponentNamer(name);
    }
} install;

}  // namespace
}  // namespace detail
}  // namespace standin
