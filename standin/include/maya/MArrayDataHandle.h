/*
 * Declares a cursor over the elements of an array attribute, held through a hidden
 * ArrayHandleImpl. The next and jump calls move the cursor. The value getters return the element
 * under it, and the array getters return a handle for an element that is itself an array.
 */
#ifndef STANDIN_MARRAYDATAHANDLE_H
#define STANDIN_MARRAYDATAHANDLE_H

#include <maya/MApiNamespace.h>
#include <maya/MDataHandle.h>
#include <maya/MStatus.h>

namespace standin {
namespace detail {
struct ArrayHandleImpl;
}  // namespace detail
}  // namespace standin

// The elements of an array attribute in a node's data block, in ascending logical order.
class MArrayDataHandle {
public:
    MArrayDataHandle(const MDataHandle& in, MStatus* ReturnStatus = NULL);
    MArrayDataHandle(const MArrayDataHandle& other);
    MArrayDataHandle& operator=(const MArrayDataHandle& other);
    ~MArrayDataHandle();

    MDataHandle inputValue(MStatus* ReturnStatus = NULL);
    MDataHandle outputValue(MStatus* ReturnStatus = NULL);
    MArrayDataHandle inputArrayValue(MStatus* ReturnStatus = NULL);
    MArrayDataHandle outputArrayValue(MStatus* ReturnStatus = NULL);

    MStatus next();
    unsigned int elementCount(MStatus* ReturnStatus = NULL);
    unsigned int elementIndex(MStatus* ReturnStatus = NULL);
    // Moves to the element with the given logical index, while jumpToArrayElement below takes a
    // position.
    MStatus jumpToElement(unsigned int index);
    MStatus jumpToArrayElement(unsigned int position);
    MStatus setClean();
    MStatus setAllClean();

private:
    // Private, so handles are made only from an MDataHandle, by copying, or through Access.
    MArrayDataHandle();
    friend struct standin::detail::Access;
    standin::detail::ArrayHandleImpl* fImpl;
};

#endif
