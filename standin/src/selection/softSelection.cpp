// Soft selection: the softSelect settings, MGlobal::getRichSelection and MRichSelection. Selected
// vertices spread a linear falloff by world distance: a vertex at distance d < r from the nearest
// selected vertex of its mesh weighs 1 - d / r.

#include "graph/graph.h"
#include "support/testHooks.h"
#include "mesh/data.h"
#include "mesh/components.h"
#include "plugins/loader.h"

#include <maya/MArgDatabase.h>
#include <maya/MDagPath.h>
#include <maya/MGlobal.h>
#include <maya/MPxCommand.h>
#include <maya/MRichSelection.h>
#include <maya/MSelectionList.h>
#include <maya/MSyntax.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace standin {
namespace detail {

// Holds the settings in force when MGlobal::getRichSelection filled it. Later softSelect calls do
// not change this object.
struct RichSelectionImpl {
    MSelectionList selection;
    bool soft = false;
    double radius = 0;
};

namespace {

// The distance used until softSelect sets one, and again after a reset.
const double kDefaultDistance = 5.0;

struct SoftSettings {
    bool enabled = false;
    double distance = kDefaultDistance;
};

// A function-local static shared by the softSelect command and MGlobal::getRichSelection.
SoftSettings& settings() {
    static SoftSettings s;
    return s;
}

struct ResetSettings {
    ResetSettings() {
        // A reset restores the default settings: soft selection off, distance 5.
        addResetHook([] { settings() = SoftSettings(); });
    }
} resetSettings;

// Selected vertices hashed into cells of the radius' size: a vertex's nearest selected one within
// the radius lies in its own or a neighbouring cell, so each lookup visits 27 cells.
class PointGrid {
public:
    // The cell size equals the radius. Lookups then reach every seed within one radius through the
    // 3×3×3 neighbourhood.
    PointGrid(const std::vector<Vec3>& points, double cell) : cell_(cell) {
        for (size_t i = 0; i < points.size(); ++i) cells_[key(cellOf(points[i]))].push_back(points[i]);
    }

    // The distance to the nearest point, or a value >= limit when none is nearer.
    double nearest(const Vec3& p, double limit) const {
        int64_t c[3];
        cellOf(p, c);
        // Starting at limit² means seeds beyond the limit never lower the result. With radius 2, a
        // point at (3,0,0) and a single seed at (0.5,0,0) gives min(4, 6.25), so the function
        // returns 2 and the vertex is dropped.
        double best2 = limit * limit;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    auto it = cells_.find(key(c[0] + dx, c[1] + dy, c[2] + dz));
                    if (it == cells_.end()) continue;
                    for (const Vec3& q : it->second) best2 = std::min(best2, length2(p - q));
                }
        return std::sqrt(best2);
    }

private:
    struct Cell {
        int64_t x, y, z;
    };
    Cell cellOf(const Vec3& p) const {
        int64_t c[3];
        cellOf(p, c);
        return Cell{c[0], c[1], c[2]};
    }
    void cellOf(const Vec3& p, int64_t c[3]) const {
        // floor puts negative coordinates in negative cells. With cell 2, x = -0.5 lands in cell
        // -1, not 0.
        c[0] = static_cast<int64_t>(std::floor(p.x / cell_));
        c[1] = static_cast<int64_t>(std::floor(p.y / cell_));
        c[2] = static_cast<int64_t>(std::floor(p.z / cell_));
    }
    static uint64_t key(const Cell& c) { return key(c.x, c.y, c.z); }
    // Negative cell coordinates wrap when cast to uint64_t. The products wrap modulo 2^64, which
    // still gives a defined key.
    static uint64_t key(int64_t x, int64_t y, int64_t z) {
        return (static_cast<uint64_t>(x) * 73856093u) ^ (static_cast<uint64_t>(y) * 19349663u) ^
               (static_cast<uint64_t>(z) * 83492791u);
    }

    double cell_;
    // Colliding keys only share a bucket: every point in it is still compared by distance.
    std::unordered_map<uint64_t, std::vector<Vec3>> cells_;
};

// The weighted vertex component of one mesh: every vertex nearer than `radius` to a selected one.
MObject softComponent(const MeshBinding& mesh, const std::vector<int>& selected, double radius) {
    const int nv = mesh.mesh->numVertices();
    std::vector<Vec3> world(static_cast<size_t>(nv));
    const std::vector<Vec3>& points = mesh.mesh->points();
    // Distances are measured in world space, so the mesh's transform scales the falloff.
    for (int v = 0; v < nv; ++v) world[v] = mesh.toWorld(points[v]);
    std::vector<char> isSelected(static_cast<size_t>(nv), 0);
    std::vector<Vec3> seeds;
    // Out-of-range and repeated ids are ignored. Each selected vertex seeds the grid once.
    for (int v : selected)
        if (v >= 0 && v < nv && !isSelected[v]) {
            isSelected[v] = 1;
            seeds.push_back(world[v]);
        }
    std::vector<int> elements;
    std::vector<ComponentWeight> weights;
    // The radius must be above 0 to serve as a cell size. The softSelect command refuses 0 and
    // below, and the default is 5.
    PointGrid grid(seeds, radius);
    for (int v = 0; v < nv; ++v) {
        double w;
        if (isSelected[v]) {
            w = 1.0;
        } else {
            double d = grid.nearest(world[v], radius);
            // The negated test also drops NaN distances.
            if (!(d < radius)) continue;
            // For example, with r = 5 and d = 2 the weight is 0.6.
            w = 1.0 - d / radius;
        }
        elements.push_back(v);
        weights.push_back(ComponentWeight{static_cast<float>(w), 0.0f});
    }
    // Elements come out in ascending vertex order, and selected vertices weigh 1.
    return makeComponent(MFn::kMeshVertComponent, std::move(elements), std::move(weights));
}

MStatus softSelection(const MSelectionList& source, double radius, MSelectionList& out) {
    const std::vector<SelectionItem>& items = selectionItems(source);
    std::vector<SelectionItem> result;
    // Vertex components of one mesh spread together, at the place of the first.
    std::vector<std::pair<Node*, std::vector<int>>> meshes;
    // Only the first vertex item of each mesh gets a slot. Later vertex items of the same mesh are
    // folded into it and vanish from the result.
    std::vector<size_t> slotOfItem(items.size(), SIZE_MAX);
    for (size_t i = 0; i < items.size(); ++i) {
        const SelectionItem& item = items[i];
        MeshComponent* c = componentOf(item.component);
        Node* n = nodeInScene(item.node);
        // Items that are not vertex components on a mesh node pass through unchanged, at their own
        // place.
        if (!n || !c || c->apiType() != MFn::kMeshVertComponent || !isMeshNode(n)) {
            result.push_back(item);
            continue;
        }
        size_t k = 0;
        while (k < meshes.size() && meshes[k].first != n) ++k;
        if (k == meshes.size()) {
            meshes.push_back(std::make_pair(n, std::vector<int>()));
            slotOfItem[i] = result.size();
            // The placeholder keeps the mesh at the place of its first item. Its component is
            // filled in the second pass.
            result.push_back(SelectionItem{item.node, MObject()});
        }
        meshes[k].second.insert(meshes[k].second.end(), c->elements.begin(), c->elements.end());
    }
    size_t k = 0;
    // Slots were marked in the same order as meshes were appended, so the k-th marked item belongs
    // to meshes[k].
    for (size_t i = 0; i < items.size(); ++i) {
        if (slotOfItem[i] == SIZE_MAX) continue;
        MeshBinding b;
        MStatus s = bindMesh(meshes[k].first->mobject(), b);
        // A mesh that fails to bind aborts the call before out is touched.
        if (!s) return s;
        result[slotOfItem[i]].component = softComponent(b, meshes[k].second, radius);
        ++k;
    }
    out.clear();
    // The result is written directly, bypassing addItem, so no merging happens. A whole-object
    // item of the same mesh stays separate.
    selectionItems(out) = std::move(result);
    return MStatus();
}

}  // namespace
}  // namespace detail
}  // namespace standin

using standin::detail::RichSelectionImpl;

MRichSelection::MRichSelection() : fImpl(new RichSelectionImpl) {}
MRichSelection::MRichSelection(const MRichSelection& other) : fImpl(new RichSelectionImpl(*other.fImpl)) {}
MRichSelection::~MRichSelection() { delete fImpl; }
MRichSelection& MRichSelection::operator=(const MRichSelection& other) {
    if (this != &other) *fImpl = *other.fImpl;
    return *this;
}

MStatus MRichSelection::getSelection(MSelectionList& selection) const {
    MStatus s;
    if (standin::detail::refuseFromPool("MRichSelection::getSelection", &s)) return s;
    // Without soft selection the stored list is returned as a plain copy.
    if (!fImpl->soft) {
        selection = fImpl->selection;
        return MStatus();
    }
    return standin::detail::softSelection(fImpl->selection, fImpl->radius, selection);
}

MStatus MRichSelection::getSymmetry(MSelectionList& symmetry) const {
    symmetry.clear();
    // No symmetry is computed, so the list is always empty.
    return MStatus();
}

MStatus MGlobal::getRichSelection(MRichSelection& dest, bool defaultToActiveSelection) {
    MStatus s;
    if (standin::detail::refuseFromPool("MGlobal::getRichSelection", &s)) return s;
    RichSelectionImpl* impl = standin::detail::Access::impl(dest);
    const standin::detail::SoftSettings& soft = standin::detail::settings();
    // The settings are copied now. Later softSelect calls do not affect dest.
    impl->soft = soft.enabled;
    impl->radius = soft.distance;
    impl->selection.clear();
    // With soft selection off and no default requested, the selection is left empty.
    if (soft.enabled || defaultToActiveSelection) impl->selection = standin::detail::activeSelection();
    return MStatus();
}

namespace standin {
namespace detail {
namespace {

class SoftSelectCmd : public MPxCommand {
public:
    static void* creator() { return new SoftSelectCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-sse", "-softSelectEnabled", MSyntax::kBoolean);
        s.addFlag("-ssd", "-softSelectDistance", MSyntax::kDouble);
        s.enableQuery(true);
        return s;
    }

    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        SoftSettings& current = settings();
        if (db.isQuery()) {
            // When both flags are queried, -sse wins. The enabled state is answered as 1 or 0.
            if (db.isFlagSet("-sse")) setResult(current.enabled ? 1 : 0);
            else if (db.isFlagSet("-ssd")) setResult(current.distance);
            else return Access::status(MStatus::kInvalidParameter, "nothing to query");
            return MStatus();
        }
        // Edits are made on a copy, so a bad -ssd leaves -sse unapplied too.
        SoftSettings next = current;
        if (db.isFlagSet("-sse") && !db.getFlagArgument("-sse", 0, next.enabled))
            return Access::status(MStatus::kInvalidParameter, "-softSelectEnabled needs a boolean");
        if (db.isFlagSet("-ssd")) {
            // The negated test refuses 0, negatives and NaN.
            if (!db.getFlagArgument("-ssd", 0, next.distance) || !(next.distance > 0))
                return Access::status(MStatus::kInvalidParameter, "-softSelectDistance needs a distance above 0");
        }
        current = next;
        return MStatus();
    }
};

// Registers the command under the name "softSelect".
BuiltinCommand softSelectCmd("softSelect", &SoftSelectCmd::creator, &SoftSelectCmd::syntaxCreator);

}  // namespace
}  // namespace detail
}  // namespace standin
