#ifndef STANDIN_MESH_COMPONENTS_H
#define STANDIN_MESH_COMPONENTS_H
// Single-indexed mesh components (vertices, polygons, edges): element lists in the order given,
// duplicates kept, with optional per-element weights (soft selection).

#include "support/object.h"

#include <maya/MObject.h>

#include <vector>

namespace standin {
namespace detail {

struct ComponentWeight {
    float influence, seam;
};

class MeshComponent final : public Object {
public:
    // kind: MFn::kMeshVertComponent, kMeshPolygonComponent or kMeshEdgeComponent.
    explicit MeshComponent(MFn::Type kind) : kind_(kind) {}

    MFn::Type apiType() const override { return kind_; }
    bool hasFn(MFn::Type type) const override {
        return type == kind_ || type == MFn::kComponent || type == MFn::kSingleIndexedComponent;
    }
    const char* apiTypeStr() const override;

    std::vector<int> elements;
    // Empty, or one weight per element.
    std::vector<ComponentWeight> weights;

private:
    MFn::Type kind_;
};

inline bool isMeshComponentType(MFn::Type type) {
    return type == MFn::kMeshVertComponent || type == MFn::kMeshPolygonComponent ||
           type == MFn::kMeshEdgeComponent;
}

// Null for anything but a component object.
MeshComponent* componentOf(const MObject& object);
MObject makeComponent(MFn::Type kind, std::vector<int> elements,
                      std::vector<ComponentWeight> weights = std::vector<ComponentWeight>());

}  // namespace detail
}  // namespace standin

#endif
