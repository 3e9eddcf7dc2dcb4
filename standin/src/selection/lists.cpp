// Selection lists of objects and components, their iterator, and name matching.

#include "graph/graph.h"
#include "support/object.h"
#include "support/testHooks.h"

#include <maya/MDagPath.h>
#include <maya/MItSelectionList.h>
#include <maya/MSelectionList.h>
#include <maya/MStringArray.h>

#include <algorithm>

namespace standin {
namespace detail {

// Items keep insertion order, and copying a list copies the whole vector.
struct SelectionImpl {
    std::vector<SelectionItem> items;
};

// The iterator holds its own copy of the items, taken at construction. Later changes to the list
// are not seen through it.
struct SelectionIterImpl {
    std::vector<SelectionItem> items;
    // kInvalid means no filter: passes() lets every item through.
    MFn::Type filter = MFn::kInvalid;
    size_t pos = 0;
};

namespace {

// These stay null until componentNames.cpp installs them. Until then, strings with '.' get
// kNotFound, addItem never merges components, and items are named by node name only.
ComponentResolver gResolver = nullptr;
ComponentMerger gMerger = nullptr;
ComponentNamer gNamer = nullptr;

}  // namespace

void setComponentResolver(ComponentResolver resolver) { gResolver = resolver; }
void setComponentMerger(ComponentMerger merger) { gMerger = merger; }
void setComponentNamer(ComponentNamer namer) { gNamer = namer; }

// Each scene keeps its own active list, and this returns the current scene's.
MSelectionList& activeSelection() { return currentScene().active; }

std::vector<SelectionItem>& selectionItems(MSelectionList& list) { return Access::impl(list)->items; }
const std::vector<SelectionItem>& selectionItems(const MSelectionList& list) { return Access::impl(list)->items; }

// Drops every item of the node, with or without a component, but only from its own scene's active
// list. Other lists keep such items, and itemValid then fails for them.
void removeFromSelections(Node* node) {
    if (!node) return;
    std::vector<SelectionItem>& items = selectionItems(node->scene->active);
    MObject o = node->mobject();
    items.erase(std::remove_if(items.begin(), items.end(), [&](const SelectionItem& i) { return i.node == o; }),
                items.end());
}

// '*' matches any run, including an empty one, and '?' matches one character. On a mismatch the
// text resumes one past where the last '*' began. For "p*1" against "pCube1", the '*' absorbs
// "Cube" one character per retry until '1' meets '1'.
bool globMatch(const char* p, const char* t) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*t) {
        if (*p == '*') {
            star = p++;
            resume = t;
        } else if (*p == '?' || *p == *t) {
            ++p;
            ++t;
        } else if (star) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == '\0';
}

// Paths containing '|' are matched exactly, names containing '*' or '?' are globbed over every
// node, and anything else is found by exact name. out is cleared first, so an empty result means
// no match.
void matchNodes(const std::string& pattern, std::vector<Node*>& out) {
    out.clear();
    if (pattern.empty()) return;
    Scene& scene = currentScene();
    if (pattern.find('|') != std::string::npos) {
        // A leading '|' requires the path to start at the root. It is skipped before splitting.
        bool absolute = pattern[0] == '|';
        std::vector<std::string> parts;
        size_t i = absolute ? 1 : 0;
        // The `<=` lets a trailing '|' yield an empty last part. For example, "a|" gives {"a",
        // ""}, which the check below refuses.
        while (i <= pattern.size()) {
            size_t bar = pattern.find('|', i);
            parts.push_back(pattern.substr(i, bar == std::string::npos ? std::string::npos : bar - i));
            if (bar == std::string::npos) break;
            i = bar + 1;
        }
        for (const std::string& p : parts)
            if (p.empty()) return;
        // The lookup is by leaf name through scene.find, which yields one node. Only that node's
        // ancestry is then checked.
        Node* n = scene.find(parts.back());
        if (!n || !n->isDag()) return;
        Node* cur = n;
        // The loop compares parts from the leaf upward against successive parents. For
        // "|grp|pCube1", pCube1's parent must be grp, and grp's parent must then be null.
        for (size_t k = parts.size(); k-- > 0;) {
            if (!cur || cur->name != parts[k]) return;
            cur = cur->parent;
        }
        // A relative path like "grp|pCube1" lets grp have further ancestors. An absolute one does
        // not.
        if (absolute && cur) return;
        out.push_back(n);
        return;
    }
    if (pattern.find_first_of("*?") != std::string::npos) {
        // Results follow the iteration order of scene.nodes.
        for (auto& kv : scene.nodes)
            if (globMatch(pattern.c_str(), kv.second->name.c_str())) out.push_back(kv.second);
        return;
    }
    if (Node* n = scene.find(pattern)) out.push_back(n);
}

namespace {

// Components compare by MObject equality, not by their elements.
bool sameItem(const SelectionItem& a, const MObject& node, const MObject& comp) {
    return a.node == node && a.component == comp;
}

// Whole-object items are added once. A component is merged into the first component item of the
// same node whose merger accepts it, or appended otherwise. A whole-object item and component
// items of the same node can coexist.
MStatus addItem(std::vector<SelectionItem>& items, const MObject& node, const MObject& comp) {
    if (comp.isNull()) {
        for (const SelectionItem& i : items)
            if (sameItem(i, node, comp)) return MStatus();
        items.push_back(SelectionItem{node, comp});
        return MStatus();
    }
    for (SelectionItem& i : items) {
        // Whole-object items of the node are skipped, so a component never merges into one.
        if (i.node != node || i.component.isNull()) continue;
        if (i.component == comp) return MStatus();
        if (gMerger && gMerger(i.component, comp)) return MStatus();
    }
    items.push_back(SelectionItem{node, comp});
    return MStatus();
}

// A valid item is one whose node is still in a scene.
bool itemValid(const SelectionItem& i) { return nodeInScene(i.node) != nullptr; }


// A component item gives one string per run of consecutive elements, e.g. "pCubeShape1.vtx[0:2]".
// A missing node gives nothing, so the number of strings need not match the number of items.
void itemStrings(const SelectionItem& i, std::vector<std::string>& out) {
    Node* n = nodeInScene(i.node);
    if (!n) return;
    if (i.component.isNull() || !gNamer) {
        out.push_back(n->name);
        return;
    }
    std::vector<std::string> parts;
    gNamer(i.component, false, parts);
    for (const std::string& p : parts) out.push_back(n->name + "." + p);
}

bool passes(const SelectionItem& i, MFn::Type filter) {
    if (filter == MFn::kInvalid) return true;
    // An item passes if either its node or its component has the filter's function set.
    return i.node.hasFn(filter) || (!i.component.isNull() && i.component.hasFn(filter));
}

// items[index] when there is one and its node is in the scene. `who` names the caller for refusals
// on pool threads; past the end the status is `pastEnd` with `why`.
const SelectionItem* usableItem(const char* who, const std::vector<SelectionItem>& items, size_t index,
                                MStatus::MStatusCode pastEnd, const char* why, MStatus* s) {
    MStatus st;
    // The pool-thread refusal comes before the index check, so it wins even for an out-of-range
    // index.
    if (refuseFromPool(who, &st)) {
        setStatus(s, st);
        return nullptr;
    }
    if (index >= items.size()) {
        setStatus(s, Access::status(pastEnd, why));
        return nullptr;
    }
    const SelectionItem& i = items[index];
    if (!itemValid(i)) {
        setStatus(s, badNodeStatus(i.node));
        return nullptr;
    }
    // Success is set explicitly so callers can test the status alone.
    setStatus(s, MStatus());
    return &i;
}

}  // namespace

}  // namespace detail
}  // namespace standin

using standin::detail::Access;
using standin::detail::Node;
using standin::detail::SelectionImpl;
using standin::detail::SelectionItem;
using standin::detail::SelectionIterImpl;
using standin::detail::setStatus;

// ---------------------------------------------------------------------------------------------
// MSelectionList

MSelectionList::MSelectionList() : fImpl(new SelectionImpl) {}
// A deep copy, so the two lists never share items.
MSelectionList::MSelectionList(const MSelectionList& src) : fImpl(new SelectionImpl(*src.fImpl)) {}
MSelectionList::~MSelectionList() { delete fImpl; }
MSelectionList& MSelectionList::operator=(const MSelectionList& other) {
    if (this != &other) *fImpl = *other.fImpl;
    return *this;
}

MStatus MSelectionList::clear() {
    fImpl->items.clear();
    return MStatus();
}

bool MSelectionList::isEmpty(MStatus* s) const {
    setStatus(s, MStatus());
    return fImpl->items.empty();
}

unsigned int MSelectionList::length(MStatus* s) const {
    setStatus(s, MStatus());
    return static_cast<unsigned>(fImpl->items.size());
}

namespace {

// An index past the end reports kInvalidParameter, and a removed node reports badNodeStatus.
const SelectionItem* itemAt(const SelectionImpl* impl, unsigned index, MStatus* s) {
    return standin::detail::usableItem("MSelectionList", impl->items, index, MStatus::kInvalidParameter,
                                       "index out of range", s);
}

}  // namespace

MStatus MSelectionList::getDependNode(unsigned int index, MObject& depNode) const {
    MStatus st;
    const SelectionItem* i = itemAt(fImpl, index, &st);
    // depNode is left untouched on any failure.
    if (i) depNode = i->node;
    return st;
}

MStatus MSelectionList::getDagPath(unsigned int index, MDagPath& dagPath, MObject& component) const {
    MStatus st;
    const SelectionItem* i = itemAt(fImpl, index, &st);
    if (!i) return st;
    MDagPath p;
    st = MDagPath::getAPathTo(i->node, p);
    // A dependency node without a DAG path fails here, and both outputs stay untouched.
    if (!st) return Access::status(MStatus::kFailure, "item " + std::to_string(index) + " is not a DAG node");
    dagPath = p;
    component = i->component;
    return MStatus();
}

MStatus MSelectionList::getDagPath(unsigned int index, MDagPath& dagPath) const {
    MObject comp;
    // The component is read into a local and discarded.
    return getDagPath(index, dagPath, comp);
}

MStatus MSelectionList::getPlug(unsigned int index, MPlug&) const {
    MStatus st;
    itemAt(fImpl, index, &st);
    // No item is ever a plug, so a usable index still fails. An unusable one returns itemAt's own
    // status.
    return st ? Access::status(MStatus::kFailure, "item is not a plug") : st;
}

MStatus MSelectionList::add(const MObject& object, bool) {
    MStatus st;
    if (standin::detail::refuseFromPool("MSelectionList::add", &st)) return st;
    Node* n = standin::detail::nodeInScene(object);
    // Only nodes in a scene can be added, always as a whole-object item.
    if (!n) return standin::detail::badNodeStatus(object);
    return standin::detail::addItem(fImpl->items, object, MObject());
}

MStatus MSelectionList::add(const MDagPath& object, const MObject& component, bool) {
    MStatus st;
    if (standin::detail::refuseFromPool("MSelectionList::add", &st)) return st;
    if (!object.isValid()) return Access::status(MStatus::kInvalidParameter, "invalid DAG path");
    // The item is keyed on the node the path ends at. The component is stored as given.
    return standin::detail::addItem(fImpl->items, object.node(), component);
}

MStatus MSelectionList::add(const MString& matchString, bool) {
    MStatus st;
    if (standin::detail::refuseFromPool("MSelectionList::add", &st)) return st;
    const std::string& text = Access::text(matchString);
    // Any '.' sends the string to the component resolver. A plain name is never tried first.
    if (text.find('.') != std::string::npos) {
        MSelectionList found;
        st = standin::detail::gResolver ? standin::detail::gResolver(text, found) : MStatus(MStatus::kNotFound);
        // Every resolver failure, and an empty result, surfaces as the same "no object matches"
        // status. The resolver's own message is replaced.
        if (st == MStatus::kNotFound || !st || found.fImpl->items.empty())
            return Access::status(MStatus::kInvalidParameter, "no object matches \"" + text + "\"");
        // Items go through addItem, so new components merge with those already in this list.
        for (const SelectionItem& i : found.fImpl->items) standin::detail::addItem(fImpl->items, i.node, i.component);
        return MStatus();
    }
    std::vector<Node*> nodes;
    standin::detail::matchNodes(text, nodes);
    if (nodes.empty()) return Access::status(MStatus::kInvalidParameter, "no object matches \"" + text + "\"");
    for (Node* n : nodes) standin::detail::addItem(fImpl->items, n->mobject(), MObject());
    return MStatus();
}

MStatus MSelectionList::merge(const MSelectionList& other, MergeStrategy strategy) {
    // The copy keeps the loop valid when other is this list, since items is modified while
    // incoming is walked.
    std::vector<SelectionItem> incoming = other.fImpl->items;
    auto& items = fImpl->items;
    for (const SelectionItem& i : incoming) {
        // The lookup needs the same node and the same component object. A merged component will
        // not match a piece of itself.
        auto it = std::find_if(items.begin(), items.end(), [&](const SelectionItem& x) {
            return standin::detail::sameItem(x, i.node, i.component);
        });
        if (strategy == kMergeNormal) {
            standin::detail::addItem(items, i.node, i.component);
        } else if (strategy == kRemoveFromList) {
            if (it != items.end()) items.erase(it);
        } else {
            // Any other strategy toggles: an exact match is removed, and otherwise the item is
            // appended as is, without merging.
            if (it != items.end())
                items.erase(it);
            else
                items.push_back(i);
        }
    }
    return MStatus();
}

MStatus MSelectionList::remove(unsigned int index) {
    // Unlike add, removal has no pool-thread check.
    if (index >= fImpl->items.size()) return MStatus::kInvalidParameter;
    fImpl->items.erase(fImpl->items.begin() + index);
    return MStatus();
}

// Matches on the node alone, whatever component an item holds.
bool MSelectionList::hasItem(const MObject& item, MStatus* s) const {
    setStatus(s, MStatus());
    for (const SelectionItem& i : fImpl->items)
        if (i.node == item) return true;
    return false;
}

bool MSelectionList::hasItem(const MDagPath& item, const MObject& component, MStatus* s) const {
    setStatus(s, MStatus());
    if (!item.isValid()) return false;
    MObject node = item.node();
    for (const SelectionItem& i : fImpl->items) {
        if (i.node != node) continue;
        // A null component matches any item of the node. Otherwise the component must be equal by
        // ==.
        if (component.isNull() || i.component == component) return true;
    }
    return false;
}

// Items whose nodes are gone add no strings.
MStatus MSelectionList::getSelectionStrings(MStringArray& array) const {
    array.clear();
    std::vector<std::string> out;
    for (const SelectionItem& i : fImpl->items) standin::detail::itemStrings(i, out);
    for (const std::string& s : out) array.append(standin::detail::toM(s));
    return MStatus();
}

MStatus MSelectionList::getSelectionStrings(unsigned int index, MStringArray& array) const {
    array.clear();
    if (index >= fImpl->items.size()) return MStatus::kInvalidParameter;
    std::vector<std::string> out;
    standin::detail::itemStrings(fImpl->items[index], out);
    for (const std::string& s : out) array.append(standin::detail::toM(s));
    return MStatus();
}

// ---------------------------------------------------------------------------------------------
// MItSelectionList

namespace {

// Moves pos to the next item that passes the filter, or to the end.
void skipFiltered(SelectionIterImpl* it) {
    while (it->pos < it->items.size() && !standin::detail::passes(it->items[it->pos], it->filter)) ++it->pos;
}

}  // namespace

MItSelectionList::MItSelectionList(const MSelectionList& list, MFn::Type filter, MStatus* s)
    : fImpl(new SelectionIterImpl) {
    // The snapshot of the list is taken here. Later edits to the list do not reach this iterator.
    fImpl->items = standin::detail::selectionItems(list);
    fImpl->filter = filter;
    skipFiltered(fImpl);
    setStatus(s, MStatus());
}

MItSelectionList::~MItSelectionList() { delete fImpl; }

bool MItSelectionList::isDone(MStatus* s) const {
    setStatus(s, MStatus());
    return fImpl->pos >= fImpl->items.size();
}

MStatus MItSelectionList::next() {
    // Calling next at the end stays at the end rather than overflowing pos.
    if (fImpl->pos < fImpl->items.size()) ++fImpl->pos;
    skipFiltered(fImpl);
    return MStatus();
}

MStatus MItSelectionList::reset() {
    fImpl->pos = 0;
    skipFiltered(fImpl);
    return MStatus();
}

MStatus MItSelectionList::setFilter(MFn::Type filter) {
    fImpl->filter = filter;
    // Changing the filter restarts iteration from the first passing item.
    return reset();
}

namespace {

// A finished iterator reports kFailure with "iterator is done".
const SelectionItem* current(const SelectionIterImpl* it, MStatus* s) {
    return standin::detail::usableItem("MItSelectionList", it->items, it->pos, MStatus::kFailure,
                                       "iterator is done", s);
}

}  // namespace

MStatus MItSelectionList::getDependNode(MObject& depNode) const {
    MStatus st;
    const SelectionItem* i = current(fImpl, &st);
    if (i) depNode = i->node;
    return st;
}

MStatus MItSelectionList::getDagPath(MDagPath& dagPath, MObject& component) const {
    MStatus st;
    const SelectionItem* i = current(fImpl, &st);
    if (!i) return st;
    MDagPath p;
    if (!MDagPath::getAPathTo(i->node, p)) return Access::status(MStatus::kFailure, "item is not a DAG node");
    dagPath = p;
    component = i->component;
    return MStatus();
}

MStatus MItSelectionList::getDagPath(MDagPath& dagPath) const {
    MObject comp;
    return getDagPath(dagPath, comp);
}

MStatus MItSelectionList::getStrings(MStringArray& array) const {
    array.clear();
    MStatus st;
    const SelectionItem* i = current(fImpl, &st);
    if (!i) return st;
    std::vector<std::string> out;
    standin::detail::itemStrings(*i, out);
    for (const std::string& s : out) array.append(standin::detail::toM(s));
    return MStatus();
}

MItSelectionList::selItemType MItSelectionList::itemType(MStatus* s) const {
    const SelectionItem* i = current(fImpl, s);
    // Any failure in current() answers kUnknownItem.
    if (!i) return kUnknownItem;
    Node* n = standin::detail::nodeInScene(i->node);
    // A node that is not DAG counts as a dependency-node item.
    return n && n->isDag() ? kDagSelectionItem : kDNselectionItem;
}

bool MItSelectionList::hasComponents(MStatus* s) const {
    const SelectionItem* i = current(fImpl, s);
    // Returns false with an error status when there is no usable current item.
    return i && !i->component.isNull();
}
