// The active selection through MGlobal (the rest of MGlobal belongs to the command engine).

#include "graph/graph.h"
#include "support/testHooks.h"

#include <maya/MGlobal.h>
#include <maya/MSelectionList.h>

#include <algorithm>

using standin::detail::SelectionItem;

// The boolean parameter is ignored. dest receives a copy of the active selection.
MStatus MGlobal::getActiveSelectionList(MSelectionList& dest, bool) {
    MStatus st;
    if (standin::detail::refuseFromPool("MGlobal::getActiveSelectionList", &st)) return st;
    dest = standin::detail::activeSelection();
    return MStatus();
}

// Items whose node is outside the scene are dropped before mode is applied. For kAddToHeadOfList,
// the existing active items are merged into the new ones, so the new items come first. An unknown
// mode returns kInvalidParameter and leaves the selection unchanged.
MStatus MGlobal::setActiveSelectionList(const MSelectionList& src, ListAdjustment mode) {
    MStatus st;
    if (standin::detail::refuseFromPool("MGlobal::setActiveSelectionList", &st)) return st;
    MSelectionList& active = standin::detail::activeSelection();
    // Only scene objects can be selected.
    MSelectionList valid;
    for (const SelectionItem& i : standin::detail::selectionItems(src))
        if (standin::detail::nodeInScene(i.node)) standin::detail::selectionItems(valid).push_back(i);
    switch (mode) {
        case kReplaceList: active = valid; break;
        case kAddToList: active.merge(valid, MSelectionList::kMergeNormal); break;
        case kRemoveFromList: active.merge(valid, MSelectionList::kRemoveFromList); break;
        case kXORWithList: active.merge(valid, MSelectionList::kXORWithList); break;
        case kAddToHeadOfList: {
            MSelectionList merged = valid;
            merged.merge(active, MSelectionList::kMergeNormal);
            active = merged;
            break;
        }
        default: return MStatus::kInvalidParameter;
    }
    return MStatus();
}

