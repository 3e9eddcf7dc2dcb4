// Host commands on the selection and on listing: select, ls.
#include <maya/MArgDatabase.h>
#include <maya/MFnSingleIndexedComponent.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <maya/MSelectionList.h>
#include <maya/MStringArray.h>
#include <maya/MSyntax.h>

#include "builtins/shared.h"
#include "support/object.h"
#include "plugins/loader.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <unordered_set>

namespace standin {
namespace detail {
namespace {

// The elements of `from` that `removed` does not hold, in order. False when the two are not
// components of one kind; `rest` is null when nothing is left.
bool subtractComponent(const MObject& from, const MObject& removed, MObject& rest) {
    // Fails when either object is not a single-indexed component or the two kinds differ. Callers
    // then keep `from` unchanged rather than treating the result as empty.
    MStatus s1, s2;
    MFnSingleIndexedComponent a(from, &s1), b(removed, &s2);
    if (!s1 || !s2 || a.componentType() != b.componentType()) return false;
    MIntArray have, gone;
    a.getElements(have);
    b.getElements(gone);
    // Putting the removed indices in a hash set checks each element of `from` in constant time.
    // Repeated indices in `removed` change nothing.
    std::unordered_set<int> drop;
    for (unsigned i = 0; i < gone.length(); ++i) drop.insert(gone[i]);
    MIntArray kept;
    for (unsigned i = 0; i < have.length(); ++i)
        if (!drop.count(have[i])) kept.append(have[i]);
    // `rest` is cleared first, so "nothing left" comes back as true with a null object. Example:
    // {2,3,4} minus {3} gives a new component {2,4}, while {2,3,4} minus {2,3,4} gives null.
    rest = MObject();
    if (kept.length() == 0) return true;
    MFnSingleIndexedComponent made;
    MStatus st;
    // A fresh component of the same kind is built, so the component held by the selection entry is
    // not edited in place.
    rest = made.create(a.componentType(), &st);
    if (!st) return false;
    made.addElements(kept);
    return true;
}

void deselect(const MSelectionList& list) {
    // Edits the active selection's item vector through the reference, so every erase and
    // replacement takes effect at once.
    std::vector<SelectionItem>& active = selectionItems(activeSelection());
    for (const SelectionItem& r : selectionItems(list)) {
        for (auto it = active.begin(); it != active.end();) {
            // Whole-node entries only cancel whole-node entries of the same node, and components
            // only touch components. Deselecting a node therefore leaves its selected components
            // in place.
            if (it->node != r.node || it->component.isNull() != r.component.isNull()) {
                ++it;
                continue;
            }
            if (r.component.isNull()) {
                // `erase` returns the next element, so the loop must not also advance.
                it = active.erase(it);
                continue;
            }
            MObject rest;
            // When the kinds differ, subtraction fails and the active entry stays as it was.
            if (subtractComponent(it->component, r.component, rest)) {
                if (rest.isNull()) {
                    it = active.erase(it);
                    continue;
                }
                it->component = rest;
            }
            ++it;
        }
    }
}

// select [-r | -add | -d | -cl] items...
class SelectCmd : public GraphCommand {
public:
    static void* creator() { return new SelectCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-r", "-replace");
        s.addFlag("-add", "");
        s.addFlag("-d", "-deselect");
        s.addFlag("-cl", "-clear");
        s.setObjectType(MSyntax::kSelectionList);
        return s;
    }

protected:
    // Runs under GraphCommand, so the selection before and after is snapshotted for undo and redo.
    MStatus run(const MArgList& args) override {
        MStatus st;
        MArgDatabase db(syntax(), args, &st);
        if (!st) return st;
        const bool add = db.isFlagSet("-add"), remove = db.isFlagSet("-d");
        // Each flag counts as 0 or 1, and more than one mode is rejected. `-cl` is not counted; it
        // is checked on its own below.
        if (int(db.isFlagSet("-r")) + int(add) + int(remove) > 1)
            return invalidArgument("only one of -replace, -add and -deselect may be given");
        MSelectionList list;
        st = db.getObjects(list);
        if (!st) return st;
        // Clearing ignores any mode flag and refuses objects, so `select -cl obj` is an error
        // rather than clear-then-select.
        if (db.isFlagSet("-cl")) {
            if (!list.isEmpty()) return invalidArgument("-clear takes no objects");
            selectionItems(activeSelection()).clear();
            return MStatus();
        }
        if (list.isEmpty()) return invalidArgument("nothing to select; -clear empties the selection");
        if (remove) {
            deselect(list);
            return MStatus();
        }
        // Without `-add`, both `-r` and no flag replace the selection.
        return MGlobal::setActiveSelectionList(list, add ? MGlobal::kAddToList : MGlobal::kReplaceList);
    }
};

// "vtx[2:4]" gives "vtx[2]", "vtx[3]", "vtx[4]"; other texts stay as they are.
void flattenInto(const std::string& s, std::vector<std::string>& out) {
    // The last `[` and last `:` are used, so only the final bracket is expanded, and only when the
    // text ends in `]` with the colon inside it.
    size_t open = s.rfind('['), colon = s.rfind(':');
    if (open == std::string::npos || colon == std::string::npos || colon < open || s.back() != ']') {
        out.push_back(s);
        return;
    }
    // For "vtx[2:4]", `a` is "2" and `b` is "4": from after `[` to before `:`, and from after `:`
    // to before the final `]`.
    const std::string a = s.substr(open + 1, colon - open - 1), b = s.substr(colon + 1, s.size() - colon - 2);
    char* endA = nullptr;
    char* endB = nullptr;
    long first = std::strtol(a.c_str(), &endA, 10), last = std::strtol(b.c_str(), &endB, 10);
    // `strtol` leaves an empty string's end pointer at the terminator, hence the explicit empty
    // checks. Trailing junk such as "4x", or a reversed range like [4:2], keeps the text whole.
    if (a.empty() || b.empty() || *endA || *endB || first > last) {
        out.push_back(s);
        return;
    }
    std::string head = s.substr(0, open + 1);
    // `head` keeps everything through `[`, so "vtx[2:4]" yields "vtx[" + "2" + "]" and so on.
    for (long i = first; i <= last; ++i) out.push_back(head + std::to_string(i) + "]");
}

// ls [-sl] [-fl] [-l] [-type t]... [patterns...]
class LsCmd : public MPxCommand {
public:
    static void* creator() { return new LsCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-sl", "-selection");
        s.addFlag("-fl", "-flatten");
        s.addFlag("-l", "-long");
        s.addFlag("-typ", "-type", MSyntax::kString);
        s.makeFlagMultiUse("-typ");
        s.setObjectType(MSyntax::kStringObjects);
        return s;
    }

    MStatus doIt(const MArgList& args) override {
        MStatus st;
        MArgDatabase db(syntax(), args, &st);
        if (!st) return st;
        std::vector<const NodeType*> types;
        // Every `-type` use must name a known node type. One unknown name fails the command before
        // anything is listed.
        for (unsigned use = 0; use < db.numberOfFlagUses("-typ"); ++use) {
            MArgList list;
            db.getFlagArgumentList("-typ", use, list);
            std::string name = text(list.asString(0));
            const NodeType* t = findNodeType(name);
            if (!t) return invalidArgument("unknown node type \"" + name + "\"");
            types.push_back(t);
        }
        MStringArray patterns;
        db.getObjects(patterns);

        std::vector<SelectionItem> items;
        if (db.isFlagSet("-sl")) {
            std::set<Node*> wanted;
            // Each pattern's matches go into one set, so a node matched by several patterns is
            // kept once.
            for (unsigned i = 0; i < patterns.length(); ++i) {
                std::vector<Node*> found;
                matchNodes(text(patterns[i]), found);
                wanted.insert(found.begin(), found.end());
            }
            for (const SelectionItem& i : selectionItems(activeSelection())) {
                Node* n = nodeInScene(i.node);
                // Items whose node has left the scene are dropped. With no patterns, the whole
                // active selection is listed in selection order.
                if (n && (patterns.length() == 0 || wanted.count(n))) items.push_back(i);
            }
        } else if (patterns.length() > 0) {
            // Patterns that match nothing list nothing.
            MSelectionList list;
            for (unsigned i = 0; i < patterns.length(); ++i) list.add(patterns[i]);
            items = selectionItems(list);
            // The stable sort puts items in node serial order while keeping a node's items in the
            // order the patterns gave them.
            std::stable_sort(items.begin(), items.end(), [](const SelectionItem& a, const SelectionItem& b) {
                return nodeOf(a.node)->serial < nodeOf(b.node)->serial;
            });
        } else {
            // With no patterns and no `-sl`, every scene node is listed as a whole node.
            for (Node* n : sceneNodes()) items.push_back(SelectionItem{n->mobject(), MObject()});
        }

        const bool longNames = db.isFlagSet("-l"), flatten = db.isFlagSet("-fl");
        MStringArray result;
        for (const SelectionItem& i : items) {
            Node* n = nodeInScene(i.node);
            if (!n) continue;
            // A node passes if it is of any listed type or derives from one.
            if (!types.empty() && std::none_of(types.begin(), types.end(), [&](const NodeType* t) {
                    return isOfType(n, t->name);
                }))
                continue;
            // Long names apply only to DAG nodes; other nodes always use their plain name.
            std::string name = longNames && n->isDag() ? fullPathName(n) : n->name;
            if (i.component.isNull()) {
                result.append(toM(name));
                continue;
            }
            // A one-item selection list is built so the component can print its own selection
            // strings.
            MSelectionList one;
            selectionItems(one).push_back(i);
            MStringArray strings;
            one.getSelectionStrings(strings);
            for (unsigned k = 0; k < strings.length(); ++k) {
                std::string s = text(strings[k]);
                // The "node." prefix is stripped so the component text can be rejoined onto
                // `name`, which may be a long path. Example: "ball.vtx[2:4]" with `-fl` gives
                // "ball.vtx[2]", "ball.vtx[3]" and "ball.vtx[4]".
                std::string part = s.compare(0, n->name.size() + 1, n->name + ".") == 0
                                       ? s.substr(n->name.size() + 1)
                                       : s;
                std::vector<std::string> parts;
                if (flatten)
                    flattenInto(part, parts);
                else
                    parts.push_back(part);
                for (const std::string& p : parts) result.append(toM(name + "." + p));
            }
        }
        setResult(result);
        return MStatus();
    }
};

// Pairs each command name with its creator and syntax functions.
BuiltinCommand selectCmd("select", &SelectCmd::creator, &SelectCmd::syntaxCreator);
BuiltinCommand lsCmd("ls", &LsCmd::creator, &LsCmd::syntaxCreator);

}  // namespace
}  // namespace detail
}  // namespace standin
