/*
 * Iterator over a selection list. It copies the list at construction, so later changes to the
 * source list are not seen. At each step the item can be read as a dependency node, as a DAG path
 * with an optional component, or as its string names. setFilter changes which items pass without
 * copying the list again.
 */
#ifndef STANDIN_MITSELECTIONLIST_H
#define STANDIN_MITSELECTIONLIST_H

#include <maya/MApiNamespace.h>
#include <maya/MFn.h>
#include <maya/MObject.h>
#include <maya/MSelectionList.h>
#include <maya/MStatus.h>

class MStringArray;

namespace standin {
namespace detail {
struct SelectionIterImpl;
}  // namespace detail
}  // namespace standin

// Iterates a selection list (a copy taken at construction); the filter passes items whose node or
// component has the type.
class MItSelectionList {
public:
    // kUnknownItem is -1, which keeps it apart from the real kinds that count up from 0.
    enum selItemType { kUnknownItem = -1, kDagSelectionItem, kAnimSelectionItem, kDNselectionItem, kPlugSelectionItem };

    MItSelectionList(const MSelectionList& list, MFn::Type filter = MFn::kInvalid,
                     MStatus* ReturnStatus = NULL);
    virtual ~MItSelectionList();

    bool isDone(MStatus* ReturnStatus = NULL) const;
    MStatus next();
    MStatus reset();
    MStatus setFilter(MFn::Type filter);

    MStatus getDependNode(MObject& depNode) const;
    MStatus getDagPath(MDagPath& dagPath, MObject& component) const;
    MStatus getDagPath(MDagPath& dagPath) const;
    MStatus getStrings(MStringArray& array) const;
    selItemType itemType(MStatus* ReturnStatus = NULL) const;
    bool hasComponents(MStatus* ReturnStatus = NULL) const;

private:
    MItSelectionList(const MItSelectionList&);
    MItSelectionList& operator=(const MItSelectionList&);
    friend struct standin::detail::Access;
    standin::detail::SelectionIterImpl* fImpl;
};

#endif
