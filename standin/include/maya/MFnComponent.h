/*
 * Declares the base function set for components. It reports how many elements a component holds,
 * whether it is empty, its component type and, when hasWeights is true, a weight for each element.
 * It keeps its own state pointer beside the base one and overrides both setObject overloads.
 */
#ifndef STANDIN_MFNCOMPONENT_H
#define STANDIN_MFNCOMPONENT_H

#include <maya/MApiNamespace.h>
#include <maya/MFn.h>
#include <maya/MFnBase.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MWeight.h>

namespace standin {
namespace detail {
struct ComponentFnState;
}  // namespace detail
}  // namespace standin

// Base function set of components: element count, type and optional per-element weights.
class MFnComponent : public MFnBase {
public:
    MFnComponent();
    MFnComponent(const MObject& object, MStatus* ReturnStatus = NULL);
    virtual ~MFnComponent();

    virtual MFn::Type type() const;
    virtual MStatus setObject(MObject& object);
    virtual MStatus setObject(const MObject& object);

    int elementCount(MStatus* ReturnStatus = NULL) const;
    bool isEmpty(MStatus* ReturnStatus = NULL) const;
    MFn::Type componentType(MStatus* ReturnStatus = NULL) const;
    bool hasWeights() const;
    // index picks one element, so it runs from 0 to elementCount minus one.
    MWeight weight(int index, MStatus* ReturnStatus = NULL) const;

private:
    MFnComponent(const MFnComponent&);
    MFnComponent& operator=(const MFnComponent&);
    friend struct standin::detail::Access;
    standin::detail::ComponentFnState* fImpl;
};

#endif
