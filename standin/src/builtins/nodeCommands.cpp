// Host commands on nodes: createNode, delete, rename, objExists, nodeType, refresh.
#include <maya/MArgDatabase.h>
#include <maya/MSelectionList.h>
#include <maya/MStringArray.h>
#include <maya/MSyntax.h>
#include <standin/host.h>

#include "builtins/shared.h"
#include "support/object.h"
#include "plugins/loader.h"

namespace standin {
namespace detail {
namespace {

// createNode type [-n name] [-p parent] [-ss]
class CreateNodeCmd : public GraphCommand {
public:
    static void* creator() { return new CreateNodeCmd; }
    // -n and -p each take one string, -ss takes none, and the single positional string is the node
    // type.
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-n", "-name", MSyntax::kString);
        s.addFlag("-p", "-parent", MSyntax::kString);
        s.addFlag("-ss", "-skipSelect");
        s.addArg(MSyntax::kString);
        return s;
    }

protected:
    // The parent is looked up before anything is created, so an unknown -p name fails with the
    // scene untouched. Without -n an empty name is passed on. The result reads created->name after
    // creation rather than echoing the requested name.
    MStatus run(const MArgList& args) override {
        MStatus st;
        MArgDatabase db(syntax(), args, &st);
        if (!st) return st;
        MString type;
        if (!db.getCommandArgument(0, type)) return invalidArgument("a node type is needed");
        MString name;
        if (db.isFlagSet("-n")) db.getFlagArgument("-n", 0, name);
        Node* parent = nullptr;
        if (db.isFlagSet("-p")) {
            MString p;
            db.getFlagArgument("-p", 0, p);
            st = findNode(text(p), parent);
            if (!st) return st;
        }
        Node* created = nullptr;
        st = edits_.createNode(text(type), text(name), parent, &created);
        if (!st) return st;
        // Unless -ss is given, the new node becomes the only selected object.
        if (!db.isFlagSet("-ss")) selectOnly(created);
        setResult(toM(created->name));
        return MStatus();
    }
};

// delete objects... (default: the selection)
class DeleteCmd : public GraphCommand {
public:
    static void* creator() { return new DeleteCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        // At least one object is required. When none is typed, the selection supplies them.
        s.setObjectType(MSyntax::kSelectionList, 1);
        s.useSelectionAsDefault(true);
        return s;
    }

protected:
    // Every item is checked before anything is deleted. A node no longer in the scene, or any
    // component, fails the whole command with nothing removed. All nodes then go to deleteNodes in
    // one call.
    MStatus run(const MArgList& args) override {
        MStatus st;
        MArgDatabase db(syntax(), args, &st);
        if (!st) return st;
        MSelectionList list;
        st = db.getObjects(list);
        if (!st) return st;
        std::vector<Node*> nodes;
        for (const SelectionItem& item : selectionItems(list)) {
            Node* n = nodeInScene(item.node);
            if (!n) return badNodeStatus(item.node);
            if (!item.component.isNull()) return invalidArgument("components cannot be deleted (" + n->name + ")");
            nodes.push_back(n);
        }
        return edits_.deleteNodes(nodes);
    }
};

// rename old new
class RenameCmd : public GraphCommand {
public:
    static void* creator() { return new RenameCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addArg(MSyntax::kString);
        s.addArg(MSyntax::kString);
        return s;
    }

protected:
    // Both names are required. The result is the node's name as read after the rename.
    MStatus run(const MArgList& args) override {
        MStatus st;
        MArgDatabase db(syntax(), args, &st);
        if (!st) return st;
        MString from, to;
        if (!db.getCommandArgument(0, from) || !db.getCommandArgument(1, to))
            return invalidArgument("the object and its new name are needed");
        Node* node = nullptr;
        st = findNode(text(from), node);
        if (!st) return st;
        st = edits_.rename(node, text(to));
        if (!st) return st;
        setResult(toM(node->name));
        return MStatus();
    }
};

// The syntax shared by objExists and nodeType: exactly one string argument.
MSyntax oneString() {
    MSyntax s;
    s.addArg(MSyntax::kString);
    return s;
}

// The node a name, path, component or plug text refers to, or null.
Node* referredNode(const std::string& t) {
    MSelectionList list;
    if (list.add(toM(t))) {
        const std::vector<SelectionItem>& items = selectionItems(list);
        if (!items.empty()) return nodeInScene(items.front().node);
    }
    std::vector<MPlug> plugs;
    if (t.find('.') != std::string::npos && parsePlugs(t, plugs)) return plugNode(plugs.front());
    return nullptr;
}

// objExists name: whether a node, component or plug of that name exists.
class ObjExistsCmd : public MPxCommand {
public:
    static void* creator() { return new ObjExistsCmd; }
    // A name that matches nothing sets false rather than failing. Only a missing argument or a bad
    // parse returns an error.
    MStatus doIt(const MArgList& args) override {
        MStatus st;
        MArgDatabase db(syntax(), args, &st);
        if (!st) return st;
        MString name;
        if (!db.getCommandArgument(0, name)) return invalidArgument("an object name is needed");
        setResult(referredNode(text(name)) != nullptr);
        return MStatus();
    }
};

// nodeType name
class NodeTypeCmd : public MPxCommand {
public:
    static void* creator() { return new NodeTypeCmd; }
    MStatus doIt(const MArgList& args) override {
        MStatus st;
        MArgDatabase db(syntax(), args, &st);
        if (!st) return st;
        MString name;
        if (!db.getCommandArgument(0, name)) return invalidArgument("an object name is needed");
        // Resolves the name the same way objExists does, so a plug or component text reports the
        // type of its node.
        Node* n = referredNode(text(name));
        if (!n) return invalidArgument("no object matches \"" + text(name) + "\"");
        setResult(toM(n->type->name));
        return MStatus();
    }
};

// Each BuiltinCommand pairs a command name with its creator and syntax function.
BuiltinCommand createNodeCmd("createNode", &CreateNodeCmd::creator, &CreateNodeCmd::syntaxCreator);
BuiltinCommand deleteCmd("delete", &DeleteCmd::creator, &DeleteCmd::syntaxCreator);
BuiltinCommand renameCmd("rename", &RenameCmd::creator, &RenameCmd::syntaxCreator);
BuiltinCommand objExistsCmd("objExists", &ObjExistsCmd::creator, &oneString);
BuiltinCommand nodeTypeCmd("nodeType", &NodeTypeCmd::creator, &oneString);
// refresh uses the generic ActionCommand wrapper around standin::refresh.
BuiltinCommand refreshCmd("refresh", &ActionCommand<standin::refresh>::creator,
                          &ActionCommand<standin::refresh>::syntaxCreator);

}  // namespace
}  // namespace detail
}  // namespace standin
