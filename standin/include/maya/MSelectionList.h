/*
 * Declares an ordered list of scene items that can be built up, merged and read back by index.
 * Each entry can be read as a node, a DAG path with an optional component, or a plug.
 * mergeWithExisting and merge's strategy decide how new items combine with entries already
 * present. State is held behind the opaque fImpl pointer.
 */
#ifndef STANDIN_MSELECTIONLIST_H
#define STANDIN_MSELECTIONLIST_H

#include <maya/MApiNamespace.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

class MStringArray;

namespace standin {
namespace detail {
struct SelectionImpl;
}  // namespace detail
}  // namespace standin

// An ordered list of nodes, DAG paths and components. add(MString) takes a name, a "|full|path", a
// glob with * and ?, or a component; every match is added, in creation order.
class MSelectionList {
public:
    enum MergeStrategy { kMergeNormal = 0, kXORWithList, kRemoveFromList };

    MSelectionList();
    MSelectionList(const MSelectionList& src);
    virtual ~MSelectionList();
    MSelectionList& operator=(const MSelectionList& other);

    MStatus clear();
    bool isEmpty(MStatus* ReturnStatus = NULL) const;
    unsigned int length(MStatus* ReturnStatus = NULL) const;

    // Each getter takes an index below length() and writes its result through a reference,
    // reporting failure only through the returned status.
    MStatus getDependNode(unsigned int index, MObject& depNode) const;
    MStatus getDagPath(unsigned int index, MDagPath& dagPath, MObject& component) const;
    MStatus getDagPath(unsigned int index, MDagPath& dagPath) const;
    MStatus getPlug(unsigned int index, MPlug& plug) const;

    // mergeWithExisting defaults to false on both object forms; the string form has no merge flag.
    MStatus add(const MObject& object, bool mergeWithExisting = false);
    MStatus add(const MDagPath& object, const MObject& component = MObject::kNullObj,
                bool mergeWithExisting = false);
    MStatus add(const MString& matchString, bool searchChildNamespacesToo = false);
    MStatus merge(const MSelectionList& other, MergeStrategy strategy = kMergeNormal);
    MStatus remove(unsigned int index);

    bool hasItem(const MObject& item, MStatus* ReturnStatus = NULL) const;
    bool hasItem(const MDagPath& item, const MObject& component = MObject::kNullObj,
                 MStatus* ReturnStatus = NULL) const;

    MStatus getSelectionStrings(MStringArray& array) const;
    MStatus getSelectionStrings(unsigned int index, MStringArray& array) const;

private:
    friend struct standin::detail::Access;
    standin::detail::SelectionImpl* fImpl;
};

#endif
