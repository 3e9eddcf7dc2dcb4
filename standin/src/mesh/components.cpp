/*
 * Implements Maya's component function sets over an in-memory MeshComponent, which is a kind plus
 * a list of element indices and an optional list of weights. MFnComponent holds a ComponentFnState
 * that setObject fills only when the object resolves to a MeshComponent accepting the set's
 * type(). Every query goes through attached, which reports kInvalidParameter when nothing is
 * attached. MFnSingleIndexedComponent creates mesh components and appends or reads elements
 * through the base class's state, reached with Access::impl. Whenever weights are present, the
 * adding methods keep them the same length as the elements.
 */
#include "mesh/components.h"

#include <maya/MFnComponent.h>
#include <maya/MFnSingleIndexedComponent.h>

namespace standin {
namespace detail {

// Named strings for the three mesh kinds; any other kind reports "kComponent".
const char* MeshComponent::apiTypeStr() const {
    switch (kind_) {
        case MFn::kMeshVertComponent: return "kMeshVertComponent";
        case MFn::kMeshPolygonComponent: return "kMeshPolygonComponent";
        case MFn::kMeshEdgeComponent: return "kMeshEdgeComponent";
        default: return "kComponent";
    }
}

MeshComponent* componentOf(const MObject& object) { return Access::objectAs<MeshComponent>(object); }

// Elements and weights are moved in as given; weight(i) reads weights[i] for any valid element
// index, so non-empty weights must match elements in length.
MObject makeComponent(MFn::Type kind, std::vector<int> elements, std::vector<ComponentWeight> weights) {
    MeshComponent* c = new MeshComponent(kind);
    c->elements = std::move(elements);
    c->weights = std::move(weights);
    return Access::makeObject(c);
}

// Keeps the attached MObject beside the raw component pointer; both are cleared together on a
// failed attach.
struct ComponentFnState {
    MObject object;
    MeshComponent* component = nullptr;
};

namespace {

// Sets a success status when attached, otherwise kInvalidParameter; callers then return their
// default values.
MeshComponent* attached(const ComponentFnState* s, MStatus* status) {
    if (s->component) {
        setStatus(status, MStatus());
        return s->component;
    }
    setStatus(status, Access::status(MStatus::kInvalidParameter, "the function set is not attached to a component"));
    return nullptr;
}

}  // namespace
}  // namespace detail
}  // namespace standin

using standin::detail::Access;
using standin::detail::ComponentFnState;
using standin::detail::MeshComponent;
using standin::detail::setStatus;

MFnComponent::MFnComponent() : fImpl(new ComponentFnState) {}

// The status of the constructor is whatever setObject reports.
MFnComponent::MFnComponent(const MObject& object, MStatus* ReturnStatus) : fImpl(new ComponentFnState) {
    MStatus s = setObject(object);
    setStatus(ReturnStatus, s);
}

MFnComponent::~MFnComponent() { delete fImpl; }

MFn::Type MFnComponent::type() const { return MFn::kComponent; }

MStatus MFnComponent::setObject(MObject& object) { return setObject(static_cast<const MObject&>(object)); }

// A failed attach detaches the set, dropping any earlier attachment.
MStatus MFnComponent::setObject(const MObject& object) {
    MeshComponent* c = standin::detail::componentOf(object);
    if (!c || !c->hasFn(type())) {
        fImpl->object = MObject();
        fImpl->component = nullptr;
        return Access::status(MStatus::kInvalidParameter, std::string("cannot attach to an object of type ") +
                                                              object.apiTypeStr());
    }
    MFnBase::setObject(object);
    fImpl->object = object;
    fImpl->component = c;
    return MStatus();
}

// Returns 0 when nothing is attached.
int MFnComponent::elementCount(MStatus* ReturnStatus) const {
    MeshComponent* c = standin::detail::attached(fImpl, ReturnStatus);
    return c ? static_cast<int>(c->elements.size()) : 0;
}

bool MFnComponent::isEmpty(MStatus* ReturnStatus) const {
    MeshComponent* c = standin::detail::attached(fImpl, ReturnStatus);
    // An unattached set reports empty.
    return c ? c->elements.empty() : true;
}

MFn::Type MFnComponent::componentType(MStatus* ReturnStatus) const {
    MeshComponent* c = standin::detail::attached(fImpl, ReturnStatus);
    return c ? c->apiType() : MFn::kInvalid;
}

// Sets no status; false when unattached or unweighted.
bool MFnComponent::hasWeights() const { return fImpl->component && !fImpl->component->weights.empty(); }

MWeight MFnComponent::weight(int index, MStatus* ReturnStatus) const {
    MeshComponent* c = standin::detail::attached(fImpl, ReturnStatus);
    if (!c) return MWeight();
    // Indices run over elements, not weights: 3 of 3 elements is rejected.
    if (index < 0 || index >= static_cast<int>(c->elements.size())) {
        setStatus(ReturnStatus, Access::status(MStatus::kInvalidParameter,
                                               "component element " + std::to_string(index) + " of " +
                                                   std::to_string(c->elements.size())));
        return MWeight();
    }
    // Unweighted components weigh every element fully.
    if (c->weights.empty()) return MWeight();
    return MWeight(c->weights[index].influence, c->weights[index].seam);
}

MFnSingleIndexedComponent::MFnSingleIndexedComponent() {}

MFnSingleIndexedComponent::MFnSingleIndexedComponent(const MObject& object, MStatus* ReturnStatus) {
    MStatus s = setObject(object);
    setStatus(ReturnStatus, s);
}

MFnSingleIndexedComponent::~MFnSingleIndexedComponent() {}

MFn::Type MFnSingleIndexedComponent::type() const { return MFn::kSingleIndexedComponent; }

// Only mesh component kinds are accepted; the new empty component is returned with the status of
// attaching this set to it.
MObject MFnSingleIndexedComponent::create(MFn::Type compType, MStatus* ReturnStatus) {
    if (!standin::detail::isMeshComponentType(compType)) {
        setStatus(ReturnStatus, Access::status(MStatus::kInvalidParameter,
                                               "components of type " + std::to_string(compType) +
                                                   " cannot be created"));
        return MObject();
    }
    MObject made = standin::detail::makeComponent(compType, std::vector<int>());
    setStatus(ReturnStatus, setObject(made));
    return made;
}

MStatus MFnSingleIndexedComponent::addElement(int element) {
    MStatus s;
    MeshComponent* c = standin::detail::attached(Access::impl(*static_cast<MFnComponent*>(this)), &s);
    if (!c) return s;
    // Duplicates are not checked and are appended as given.
    if (element < 0) return Access::status(MStatus::kInvalidParameter, "negative component element");
    c->elements.push_back(element);
    // A weighted component stays weighted: new elements weigh fully.
    if (!c->weights.empty()) c->weights.push_back(standin::detail::ComponentWeight{1.0f, 0.0f});
    return s;
}

MStatus MFnSingleIndexedComponent::addElements(MIntArray& elements) {
    MStatus s;
    MeshComponent* c = standin::detail::attached(Access::impl(*static_cast<MFnComponent*>(this)), &s);
    if (!c) return s;
    // All elements are checked before any is added, so one negative value leaves the component
    // unchanged.
    for (unsigned i = 0; i < elements.length(); ++i)
        if (elements[i] < 0) return Access::status(MStatus::kInvalidParameter, "negative component element");
    for (unsigned i = 0; i < elements.length(); ++i) c->elements.push_back(elements[i]);
    // Pads weights to the new element count with full influence and zero seam.
    if (!c->weights.empty()) c->weights.resize(c->elements.size(), standin::detail::ComponentWeight{1.0f, 0.0f});
    return s;
}

int MFnSingleIndexedComponent::element(int index, MStatus* ReturnStatus) const {
    MeshComponent* c = standin::detail::attached(Access::impl(*static_cast<const MFnComponent*>(this)), ReturnStatus);
    // Returns -1 both when unattached and when the index is out of range.
    if (!c) return -1;
    if (index < 0 || index >= static_cast<int>(c->elements.size())) {
        setStatus(ReturnStatus, Access::status(MStatus::kInvalidParameter,
                                               "component element " + std::to_string(index) + " of " +
                                                   std::to_string(c->elements.size())));
        return -1;
    }
    return c->elements[index];
}

MStatus MFnSingleIndexedComponent::getElements(MIntArray& elements) const {
    MStatus s;
    MeshComponent* c = standin::detail::attached(Access::impl(*static_cast<const MFnComponent*>(this)), &s);
    if (!c) return s;
    // The array is resized to the element count, replacing its previous contents.
    elements.setLength(static_cast<unsigned>(c->elements.size()));
    for (size_t i = 0; i < c->elements.size(); ++i) elements[static_cast<unsigned>(i)] = c->elements[i];
    return s;
}
