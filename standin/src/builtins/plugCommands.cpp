// Host commands on plugs: setAttr, getAttr, connectAttr, disconnectAttr, listConnections.
#include <maya/MArgDatabase.h>
#include <maya/MDoubleArray.h>
#include <maya/MIntArray.h>
#include <maya/MStringArray.h>
#include <maya/MSyntax.h>

#include "builtins/shared.h"
#include "support/object.h"
#include "plugins/loader.h"

namespace standin {
namespace detail {
namespace {

// setAttr plug values... | setAttr plug -type t tokens...
class SetAttrCmd : public GraphCommand {
public:
    // setAttr has no syntax object (see its registration), so the raw arguments go to
    // setAttrFromArgs. That function handles both the plain-value form and the -type form.
    static void* creator() { return new SetAttrCmd; }

protected:
    MStatus run(const MArgList& args) override { return setAttrFromArgs(argsOf(args), edits_); }
};

// The single plug a text names.
MStatus onePlug(const std::string& t, MPlug& out) {
    std::vector<MPlug> plugs;
    MStatus st = parsePlugs(t, plugs);
    if (!st) return st;
    if (plugs.size() != 1) return invalidArgument("\"" + t + "\" names more than one plug");
    out = plugs[0];
    return MStatus();
}

// Leaf values of a plug, in attribute and index order: an array gives its existing elements, a
// compound its children.
struct Leaves {
    // Collected in the order collectLeaves visits them, across every plug a getAttr names.
    std::vector<Value> values;
    // Cleared by any float, double or matrix leaf, and by an empty array of a non-integral numeric
    // type.
    bool integral = true;  // every leaf is a bool, enum or integer
    // Set by any string leaf. It then outranks integral when leavesResult picks the result kind.
    bool text = false;
};

// The numeric types whose values are whole numbers.
bool integralKind(MFnNumericData::Type t) {
    return t == MFnNumericData::kBoolean || t == MFnNumericData::kByte || t == MFnNumericData::kChar ||
           t == MFnNumericData::kShort || t == MFnNumericData::kInt;
}

// Walks the plug depth-first. An array plug recurses into each existing element by index, a
// compound recurses into its children in order, and a leaf reads its value and updates the
// integral and text flags. The first failure stops the walk and is returned as is, leaving out
// partly filled.
MStatus collectLeaves(const MPlug& plug, Leaves& out) {
    Node* node = plugNode(plug);
    const PlugPath* path = plugPath(plug);
    if (!node || !path) return notAlive();
    const Attribute* a = path->attr;
    if (path->isArrayPlug()) {
        // An array plug under an unset parent index has no element set to walk.
        if (path->hasUnsetAncestor()) return Access::status(MStatus::kFailure, plugName(plug) + " has an unset index");
        std::vector<uint32_t> indices;
        if (const Slot* slot = findArraySlot(node, *path))
            for (const Element& e : slot->elems) indices.push_back(e.index);
        for (uint32_t i : indices) {
            PlugPath element = *path;
            // arrayLevel counts the array levels down to this attribute, so its own index sits at
            // arrayLevel - 1. For example, a plug "a[3].b" with b an array has arrayLevel 2, and
            // the element goes into idx[1].
            element.idx[a->arrayLevel - 1] = i;
            MStatus st = collectLeaves(makePlug(node, element), out);
            if (!st) return st;
        }
        // An empty array adds no values, so the flag is set from the attribute's type instead. An
        // empty double array then reports as a double array rather than an int array.
        if (indices.empty() && a->kind == AttrKind::Numeric && a->children.empty() && !integralKind(a->numeric))
            out.integral = false;
        return MStatus();
    }
    if (!a->children.empty()) {
        for (Attribute* c : a->children) {
            MStatus st = collectLeaves(makePlug(node, childPath(*path, c)), out);
            if (!st) return st;
        }
        return MStatus();
    }
    // Message attributes and childless compounds have nothing to read.
    if (a->kind == AttrKind::Message || a->kind == AttrKind::Compound)
        return invalidArgument("attribute " + a->longName + " has no value");
    Value v;
    MStatus st = readValue(plug, v);
    if (!st) return st;
    switch (v.kind()) {
        case Value::kBool:
        case Value::kInt: break;
        case Value::kFloat:
        case Value::kDouble:
        case Value::kMatrix: out.integral = false; break;
        case Value::kString: out.text = true; break;
        // An unset value becomes a default for matrix and string attributes (identity and the
        // empty string). Any other unset attribute is an error.
        case Value::kNone:
            if (a->kind == AttrKind::Matrix || (a->kind == AttrKind::Typed && a->dataType == MFnData::kMatrix)) {
                v = Value::ofMatrix(MMatrix());  // an unset matrix reads as identity
                out.integral = false;
                break;
            }
            if (a->kind == AttrKind::Typed && a->dataType == MFnData::kString) {
                v = Value::ofString("");
                out.text = true;
                break;
            }
            return invalidArgument(plugName(plug) + " holds no value");
        default: return invalidArgument(plugName(plug) + " holds data that has no script value");
    }
    out.values.push_back(std::move(v));
    return MStatus();
}

// Flattens the leaves into parallel number and text lists, then picks the result kind. Any string
// leaf makes it strings; otherwise all-integral leaves make it ints; otherwise it is doubles. One
// value gives a scalar and more give an array. For example, a single int plug gives Int, and a
// double3 compound gives a three-entry DoubleArray.
ScriptValue leavesResult(const Leaves& l) {
    std::vector<double> numbers;
    std::vector<std::string> texts;
    for (const Value& v : l.values) {
        if (v.kind() == Value::kMatrix) {
            // A matrix contributes its 16 entries row by row.
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    numbers.push_back(v.matrix().matrix[r][c]);
                    texts.push_back(formatNumber(numbers.back()));
                }
        } else if (v.kind() == Value::kString) {
            texts.push_back(v.string());
        } else {
            numbers.push_back(v.number());
            texts.push_back(formatNumber(v.number()));
        }
    }
    // Judged by the first leaf only. A lone matrix still yields a 16-entry array, never a scalar
    // double.
    bool matrix = !l.values.empty() && l.values.front().kind() == Value::kMatrix;
    ScriptValue r;
    if (l.text) {
        // With no leaves at all, this branch gives an empty StringArray, and the integral branch
        // below gives an empty IntArray.
        r.kind = texts.size() == 1 ? ScriptValue::String : ScriptValue::StringArray;
        r.strings = texts;
    } else if (l.integral) {
        r.kind = numbers.size() == 1 ? ScriptValue::Int : ScriptValue::IntArray;
        // The cast only sees whole numbers, since any fractional leaf would have cleared integral.
        for (double d : numbers) r.ints.push_back(static_cast<int>(d));
    } else {
        r.kind = numbers.size() == 1 && !matrix ? ScriptValue::Double : ScriptValue::DoubleArray;
        r.doubles = numbers;
    }
    return r;
}

// getAttr [-mi] [-s] plug
class GetAttrCmd : public MPxCommand {
public:
    static void* creator() { return new GetAttrCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-mi", "-multiIndices");
        s.addFlag("-s", "-size");
        s.addArg(MSyntax::kString);
        return s;
    }

    // -mi and -s need exactly one plug. -mi returns the existing element indices of an array plug,
    // and -s returns their count. A non-array plug answers -s with 1 and fails -mi. Without either
    // flag, the leaves of every matched plug are merged into one result.
    MStatus doIt(const MArgList& args) override {
        MStatus st;
        MArgDatabase db(syntax(), args, &st);
        if (!st) return st;
        MString name;
        if (!db.getCommandArgument(0, name)) return invalidArgument("a plug is needed");
        std::vector<MPlug> plugs;
        st = parsePlugs(text(name), plugs);
        if (!st) return st;
        // When both flags are given, -s decides the result.
        if (db.isFlagSet("-mi") || db.isFlagSet("-s")) {
            if (plugs.size() != 1) return invalidArgument("\"" + text(name) + "\" names more than one plug");
            const PlugPath& path = *plugPath(plugs[0]);
            Node* node = plugNode(plugs[0]);
            if (!path.isArrayPlug()) {
                if (db.isFlagSet("-s")) {
                    setResult(1);
                    return MStatus();
                }
                return invalidArgument(plugName(plugs[0]) + " is not an array");
            }
            if (path.hasUnsetAncestor()) return Access::status(MStatus::kFailure, plugName(plugs[0]) + " has an unset index");
            MIntArray indices;
            if (const Slot* slot = findArraySlot(node, path))
                for (const Element& e : slot->elems) indices.append(static_cast<int>(e.index));
            if (db.isFlagSet("-s"))
                setResult(static_cast<int>(indices.length()));
            else
                setResult(indices);
            return MStatus();
        }
        Leaves leaves;
        for (const MPlug& p : plugs) {
            st = collectLeaves(p, leaves);
            if (!st) return st;
        }
        resultSet(leavesResult(leaves));
        return MStatus();
    }
};

// Only connectAttr takes -f. Both commands take a source and a destination plug text.
MSyntax twoPlugs(bool force) {
    MSyntax s;
    if (force) s.addFlag("-f", "-force");
    s.addArg(MSyntax::kString);
    s.addArg(MSyntax::kString);
    return s;
}

MSyntax connectSyntax() { return twoPlugs(true); }
MSyntax disconnectSyntax() { return twoPlugs(false); }

// The destination is parsed only if the source parsed. Each must name exactly one plug, and the
// first failure is returned.
MStatus readTwoPlugs(const MArgDatabase& db, MPlug& src, MPlug& dst) {
    MString a, b;
    if (!db.getCommandArgument(0, a) || !db.getCommandArgument(1, b))
        return invalidArgument("a source and a destination plug are needed");
    MStatus st = onePlug(text(a), src);
    return st ? onePlug(text(b), dst) : st;
}

// connectAttr [-f] src dst
class ConnectAttrCmd : public GraphCommand {
public:
    static void* creator() { return new ConnectAttrCmd; }

protected:
    MStatus run(const MArgList& args) override {
        MStatus st;
        MArgDatabase db(syntax(), args, &st);
        if (!st) return st;
        MPlug src, dst;
        st = readTwoPlugs(db, src, dst);
        // -f is passed to connectKeepingValueEdit, and the edit is run through edits_.
        return st ? edits_.run(connectKeepingValueEdit(src, dst, db.isFlagSet("-f"))) : st;
    }
};

// disconnectAttr src dst
class DisconnectAttrCmd : public GraphCommand {
public:
    static void* creator() { return new DisconnectAttrCmd; }

protected:
    MStatus run(const MArgList& args) override {
        MStatus st;
        MArgDatabase db(syntax(), args, &st);
        if (!st) return st;
        MPlug src, dst;
        st = readTwoPlugs(db, src, dst);
        return st ? edits_.disconnect(src, dst) : st;
    }
};

// Whether `path` is `within` or one of its children or elements.
bool pathWithin(const PlugPath& path, const PlugPath& within) {
    if (path.attr != within.attr && !within.attr->isAncestorOf(path.attr)) return false;
    for (unsigned k = 0; k < within.attr->arrayLevel; ++k)
        if (within.idx[k] != kUnsetIndex && within.idx[k] != path.idx[k]) return false;
    return true;
}

// listConnections [-s b] [-d b] [-p b] [-type t] node-or-plug...
class ListConnectionsCmd : public MPxCommand {
public:
    static void* creator() { return new ListConnectionsCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-s", "-source", MSyntax::kBoolean);
        s.addFlag("-d", "-destination", MSyntax::kBoolean);
        s.addFlag("-p", "-plugs", MSyntax::kBoolean);
        s.addFlag("-t", "-type", MSyntax::kString);
        s.setObjectType(MSyntax::kStringObjects);
        return s;
    }

    // Sources and destinations default to on, and plugs to off. An unknown -t type fails before
    // any lookup. Each object containing a '.' is resolved as one plug and watches that plug's
    // subtree; any other object names a whole node. With no objects, the selected nodes still in
    // the scene are used. Matches are appended without removing duplicates, so two connections to
    // the same node list it twice.
    MStatus doIt(const MArgList& args) override {
        MStatus st;
        MArgDatabase db(syntax(), args, &st);
        if (!st) return st;
        bool sources = true, destinations = true, plugs = false;
        if (db.isFlagSet("-s")) db.getFlagArgument("-s", 0, sources);
        if (db.isFlagSet("-d")) db.getFlagArgument("-d", 0, destinations);
        if (db.isFlagSet("-p")) db.getFlagArgument("-p", 0, plugs);
        std::string type;
        if (db.isFlagSet("-t")) {
            MString t;
            db.getFlagArgument("-t", 0, t);
            type = text(t);
            if (!findNodeType(type)) return invalidArgument("unknown node type \"" + type + "\"");
        }
        // What to list: whole nodes, or plugs with their children and elements.
        struct Target {
            Node* node;
            bool whole;
            PlugPath path;
        };
        std::vector<Target> targets;
        MStringArray objects;
        db.getObjects(objects);
        for (unsigned i = 0; i < objects.length(); ++i) {
            std::string t = text(objects[i]);
            if (t.find('.') != std::string::npos) {
                MPlug p;
                st = onePlug(t, p);
                if (!st) return st;
                targets.push_back(Target{plugNode(p), false, *plugPath(p)});
            } else {
                Node* n = nullptr;
                st = findNode(t, n);
                if (!st) return st;
                targets.push_back(Target{n, true, PlugPath()});
            }
        }
        if (objects.length() == 0)
            for (const SelectionItem& i : selectionItems(activeSelection()))
                if (Node* n = nodeInScene(i.node)) targets.push_back(Target{n, true, PlugPath()});

        MStringArray result;
        // Applies the -t filter to the node at the other end. It appends that end's plug name
        // under -p, else its node name.
        auto add = [&](Node* other, const PlugPath& otherPath) {
            if (!type.empty() && !isOfType(other, type)) return;
            result.append(toM(plugs ? plugName(makePlug(other, otherPath)) : other->name));
        };
        for (const Target& t : targets) {
            std::vector<Connection*> conns;
            connectionsOf(t.node, conns);
            // For each connection of the target's node, it is checked as an incoming one and then
            // as an outgoing one.
            for (Connection* c : conns) {
                // A connection of the node to itself counts on both sides.
                if (sources && c->dst == t.node && (t.whole || pathWithin(c->dstPath, t.path))) add(c->src, c->srcPath);
                if (destinations && c->src == t.node && (t.whole || pathWithin(c->srcPath, t.path)))
                    add(c->dst, c->dstPath);
            }
        }
        setResult(result);
        return MStatus();
    }
};

// A null syntax function leaves setAttr's arguments unparsed for setAttrFromArgs.
BuiltinCommand setAttrCmd("setAttr", &SetAttrCmd::creator, nullptr);
BuiltinCommand getAttrCmd("getAttr", &GetAttrCmd::creator, &GetAttrCmd::syntaxCreator);
BuiltinCommand connectAttrCmd("connectAttr", &ConnectAttrCmd::creator, &connectSyntax);
BuiltinCommand disconnectAttrCmd("disconnectAttr", &DisconnectAttrCmd::creator, &disconnectSyntax);
BuiltinCommand listConnectionsCmd("listConnections", &ListConnectionsCmd::creator,
                                  &ListConnectionsCmd::syntaxCreator);

}  // namespace
}  // namespace detail
}  // namespace standin
