// Shared pieces of the host's graph and DAG commands.
#include "builtins/shared.h"

#include "support/exceptionBoundary.h"
#include "support/object.h"

#include <maya/MFnSingleIndexedComponent.h>
#include <maya/MIntArray.h>
#include <maya/MPxData.h>

#include <cmath>

namespace standin {
namespace detail {

// Builds a kInvalidParameter status that carries `detail` as its message.
MStatus invalidArgument(const std::string& detail) { return Access::status(MStatus::kInvalidParameter, detail); }

// ---------------------------------------------------------------------------------------------
// Undoable commands

MStatus GraphCommand::doIt(const MArgList& args) {
    // The selection is captured before `run`, because `run` may change it.
    before_ = selectionSnapshot();
    MStatus st = run(args);
    if (!st) {
        // On failure, edits already made are undone and the selection put back, so a failed
        // command leaves the scene and selection as they were.
        edits_.undo();
        restoreSelection(before_);
        return st;
    }
    // `after_` is taken only on success, for redo to restore.
    after_ = selectionSnapshot();
    return st;
}

MStatus GraphCommand::undoIt() {
    edits_.undo();
    restoreSelection(before_);
    return MStatus();
}

MStatus GraphCommand::redoIt() {
    // If reapplying the edits fails, the selection is left untouched.
    MStatus st = edits_.redo();
    if (!st) return st;
    restoreSelection(after_);
    return MStatus();
}

// ---------------------------------------------------------------------------------------------
// Selection

namespace {

// Selections merge new elements into the component objects they hold, so a kept selection needs
// components of its own.
MObject copyComponent(const MObject& component) {
    // Null passes through. A component that is not single-indexed, or that cannot be recreated, is
    // returned as the same object rather than copied.
    if (component.isNull()) return component;
    MStatus st;
    MFnSingleIndexedComponent src(component, &st);
    if (!st) return component;
    MIntArray elements;
    src.getElements(elements);
    MFnSingleIndexedComponent dst;
    MObject made = dst.create(src.componentType(), &st);
    if (!st) return component;
    dst.addElements(elements);
    return made;
}

}  // namespace

std::vector<SelectionItem> selectionSnapshot() {
    std::vector<SelectionItem> items;
    for (const SelectionItem& i : selectionItems(activeSelection()))
        items.push_back(SelectionItem{i.node, copyComponent(i.component)});
    return items;
}

void restoreSelection(const std::vector<SelectionItem>& items) {
    std::vector<SelectionItem>& active = selectionItems(activeSelection());
    // The live selection is rebuilt from fresh copies, so the snapshot survives repeated undo and
    // redo unchanged.
    active.clear();
    for (const SelectionItem& i : items)
        if (nodeInScene(i.node)) active.push_back(SelectionItem{i.node, copyComponent(i.component)});
}

void selectOnly(Node* node) {
    std::vector<SelectionItem>& active = selectionItems(activeSelection());
    active.clear();
    // A null node leaves the selection empty.
    if (node) active.push_back(SelectionItem{node->mobject(), MObject()});
}

// ---------------------------------------------------------------------------------------------
// Names

MStatus findNode(const std::string& text, Node*& out) {
    // `out` is null on every failure path.
    out = nullptr;
    if (text.empty()) return invalidArgument("an object name is needed");
    std::vector<Node*> nodes;
    // Text with `*` or `?` is never matched, so it fails below as "no object matches". Names
    // matching several nodes fail the same way.
    if (text.find_first_of("*?") == std::string::npos) matchNodes(text, nodes);
    if (nodes.size() != 1) return invalidArgument("no object matches \"" + text + "\"");
    out = nodes[0];
    return MStatus();
}

MStatus parsePlugs(const std::string& text, std::vector<MPlug>& out) {
    out.clear();
    // Splits at the first dot: "node.attr[2].child" gives node "node" and path "attr[2].child".
    // "node", ".attr" and "node." are rejected.
    size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size())
        return invalidArgument("\"" + text + "\" is not a plug name");
    Node* node = nullptr;
    MStatus st = findNode(text.substr(0, dot), node);
    if (!st) return st;
    return parseAttributePath(node, text.substr(dot + 1), out);
}

bool isOfType(const Node* node, const std::string& typeName) {
    // Walks the type's base chain; a null node is never of any type.
    for (const NodeType* t = node ? node->type : nullptr; t; t = t->base)
        if (t->name == typeName) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Connections

namespace {

// A disconnected destination keeps the value it last received; undoing a connection puts back the
// value the destination had before it.
class ConnectKeepingValueEdit : public Edit {
public:
    ConnectKeepingValueEdit(const MPlug& src, const MPlug& dst, bool force)
        : inner_(connectEdit(src, dst, force)), dst_(dst) {}
    MStatus apply() override {
        Node* node = plugNode(dst_);
        const PlugPath* path = plugPath(dst_);
        // The value is snapshotted only when nothing drove the destination before. It is taken
        // before the inner apply, because connecting changes the value.
        restore_ = node && path && !drivingConnection(node, *path);
        if (restore_) takeSnapshot(dst_, old_);
        return inner_->apply();
    }
    void revert() override {
        // Disconnecting first, then restoring, puts back the earlier value over the last value the
        // connection delivered.
        inner_->revert();
        if (restore_) restoreSnapshot(dst_, old_);
    }

private:
    std::unique_ptr<Edit> inner_;
    MPlug dst_;
    bool restore_ = false;
    PlugSnapshot old_;
};

}  // namespace

std::unique_ptr<Edit> connectKeepingValueEdit(const MPlug& src, const MPlug& dst, bool force) {
    return std::unique_ptr<Edit>(new ConnectKeepingValueEdit(src, dst, force));
}

// ---------------------------------------------------------------------------------------------
// setAttr

namespace {

bool builtinValueType(const std::string& t) {
    // An empty name (no `-type`) and these names go to the ordinary token reader. Any other name
    // is looked up as a plug-in data type.
    return t.empty() || t == "double3" || t == "float3" || t == "double2" || t == "float2" || t == "matrix" ||
           t == "string";
}

// A plug-in data value read from its ASCII tokens by the value's own reader.
MStatus pluginDataValue(const MPlug& plug, DataType* type, const std::vector<Arg>& tokens, Value& out) {
    const Attribute* a = plugPath(plug)->attr;
    // The plug must be a typed attribute holding plug-in data with this type's id.
    if (a->kind != AttrKind::Typed || a->dataType != MFnData::kPlugin || a->pluginDataId != type->id)
        return invalidArgument("attribute " + a->longName + " does not hold " + type->name + " values");
    MStatus st;
    PluginData* data = makePluginData(type->id, &st);
    // A null result reported as success becomes kFailure, so callers always see a failure.
    if (!data) return st ? MStatus(MStatus::kFailure) : st;
    MObject object = Access::makeObject(data);
    MArgList list = makeArgList(tokens);
    unsigned index = 0;
    MPxData* px = data->px;
    // The plug-in's own ASCII reader runs through `guardedStatus` and advances `index` past the
    // tokens it consumes.
    st = guardedStatus([&]() { return px->readASCII(list, index); });
    if (!st) return st;
    // The reader must consume every token. Example: with 5 tokens and `index` at 3, the error says
    // "used 3 of 5".
    if (index != tokens.size())
        return invalidArgument("the " + type->name + " reader used " + std::to_string(index) + " of " +
                               std::to_string(tokens.size()) + " data tokens");
    out = Value::ofData(object);
    return MStatus();
}

}  // namespace

MStatus setAttrFromArgs(const std::vector<Arg>& args, EditList& edits) {
    std::string plugText, typeName;
    bool havePlug = false, typed = false;
    DataType* dataType = nullptr;
    std::vector<Arg> values;
    for (size_t i = 0; i < args.size(); ++i) {
        const Arg& a = args[i];
        // After a plug-in data type's name and the plug, everything is the value's data.
        if (dataType && havePlug) {
            // Once both the plug-in type name and the plug are known, every remaining argument is
            // data, including ones that look like flags.
            values.assign(args.begin() + static_cast<long>(i), args.end());
            break;
        }
        if (a.kind == ArgKind::Flag && (a.text == "-type" || a.text == "-typ")) {
            if (typed) return invalidArgument("flag -type may be used only once");
            if (i + 1 >= args.size() || !argToText(args[i + 1], typeName) || typeName.empty())
                return invalidArgument("flag -type needs a type name");
            typed = true;
            // Skips the type name just read.
            ++i;
            if (!builtinValueType(typeName)) dataType = findDataType(typeName);
            continue;
        }
        if (a.kind == ArgKind::Flag) return invalidArgument("invalid flag " + a.text);
        if (a.kind == ArgKind::Array) return invalidArgument("a list is not a value here");
        // The first plain argument is the plug text; later ones are values.
        if (!havePlug) {
            plugText = a.text;
            havePlug = true;
            continue;
        }
        values.push_back(a);
    }
    if (!havePlug) return invalidArgument("a plug is needed");
    std::vector<MPlug> plugs;
    MStatus st = parsePlugs(plugText, plugs);
    if (!st) return st;
    if (dataType) {
        // Plug-in data cannot be spread over an index range.
        if (plugs.size() != 1) return invalidArgument(typeName + " data is set on one plug at a time");
        Value v;
        st = pluginDataValue(plugs[0], dataType, values, v);
        // The edit is appended only if the data was read.
        return st ? edits.setValue(plugs[0], v) : st;
    }
    std::vector<std::string> tokens;
    tokens.reserve(values.size());
    for (const Arg& a : values) tokens.push_back(a.text);
    // `pos` runs across all plugs, so each plug takes its tokens after the previous plug's.
    size_t pos = 0;
    std::vector<std::pair<MPlug, Value>> writes;
    for (const MPlug& p : plugs) {
        st = valueFromTokens(p, tokens, pos, typeName, writes);
        if (!st) return st;
        for (auto& w : writes) {
            st = edits.setValue(w.first, w.second);
            if (!st) return st;
        }
    }
    // Leftover tokens are an error, but writes already appended stay in `edits`.
    if (pos < tokens.size())
        return invalidArgument("too many values for " + plugText + ": \"" + tokens[pos] + "\" is left over");
    return MStatus();
}

// ---------------------------------------------------------------------------------------------
// Transform values

namespace {

bool double3Plugs(Node* node, const char* attr, MPlug out[3]) {
    Attribute* a = node ? node->type->find(attr) : nullptr;
    // Only a top-level, non-array attribute with exactly three children qualifies.
    if (!a || a->children.size() != 3 || a->parent || a->array) return false;
    PlugPath base;
    base.attr = a;
    // Each child plug is built from a path rooted at the compound attribute.
    for (int i = 0; i < 3; ++i) out[i] = makePlug(node, childPath(base, a->children[i]));
    return true;
}

}  // namespace

bool readDouble3(Node* node, const char* attr, double out[3]) {
    MPlug plugs[3];
    if (!double3Plugs(node, attr, plugs)) return false;
    for (int i = 0; i < 3; ++i) {
        Value v;
        // A failed read returns false with `out` possibly partly written.
        if (!readValue(plugs[i], v)) return false;
        out[i] = v.number();
    }
    return true;
}

MStatus writeDouble3(Node* node, const char* attr, const double v[3], EditList& edits) {
    MPlug plugs[3];
    if (!double3Plugs(node, attr, plugs))
        return invalidArgument(std::string(node ? node->name : "") + " has no attribute " + attr);
    for (int i = 0; i < 3; ++i) {
        // Each channel is its own edit, so a failure on a later channel leaves the earlier ones in
        // `edits`.
        MStatus st = edits.setValue(plugs[i], Value::ofDouble(v[i]));
        if (!st) return st;
    }
    return MStatus();
}

MStatus parentWorldMatrix(Node* node, MMatrix& out) {
    out = MMatrix();
    // A null node or a node under the world gives identity.
    if (!node || !node->parent) return MStatus();
    MStatus st;
    worldMatrixOf(node->parent, out, &st);
    return st;
}

MMatrix rotationFromEuler(const double d[3]) {
    double ca, sa, cb, sb, cc, sc;
    sinCosDegrees(d[0], sa, ca);
    sinCosDegrees(d[1], sb, cb);
    sinCosDegrees(d[2], sc, cc);
    // Rx * Ry * Rz in the row-vector convention.
    MMatrix m;
    // Example: d = (0,90,0) gives rows (0,0,-1), (0,1,0), (1,0,0).
    m.matrix[0][0] = cb * cc;
    m.matrix[0][1] = cb * sc;
    m.matrix[0][2] = -sb;
    m.matrix[1][0] = sa * sb * cc - ca * sc;
    m.matrix[1][1] = sa * sb * sc + ca * cc;
    m.matrix[1][2] = sa * cb;
    m.matrix[2][0] = ca * sb * cc + sa * sc;
    m.matrix[2][1] = ca * sb * sc - sa * cc;
    m.matrix[2][2] = ca * cb;
    return m;
}

void eulerFromRotation(const MMatrix& r, double d[3]) {
    double sb = -r.matrix[0][2];
    // Rounding can push the entry just outside [-1,1], where `asin` would give NaN.
    if (sb > 1) sb = 1;
    if (sb < -1) sb = -1;
    double b = std::asin(sb);
    double a, c;
    if (std::fabs(sb) < 1.0 - 1e-12) {
        // While cos b > 0, row 1 and row 2 column 2 are sin a·cos b and cos a·cos b, and row 0
        // gives c the same way.
        a = std::atan2(r.matrix[1][2], r.matrix[2][2]);
        c = std::atan2(r.matrix[0][1], r.matrix[0][0]);
    } else {
        // Gimbal lock: only a - c (or a + c) is determined; put it all on x.
        c = 0;
        // With c = 0 and sb = ±1, m[1][0]·sb = sin a and m[1][1] = cos a. Example: (30,90,0) comes
        // back as (30,90,0).
        a = std::atan2(r.matrix[1][0] * sb, r.matrix[1][1]);
    }
    const double k = 180.0 / M_PI;
    d[0] = a * k;
    d[1] = b * k;
    d[2] = c * k;
    for (int i = 0; i < 3; ++i)
        if (d[i] == 0) d[i] = 0;  // no negative zeros in results
}

namespace {

double rowLength(const MMatrix& m, int r) {
    return std::sqrt(m.matrix[r][0] * m.matrix[r][0] + m.matrix[r][1] * m.matrix[r][1] +
                     m.matrix[r][2] * m.matrix[r][2]);
}

double det3(const MMatrix& m) {
    const double(*a)[4] = m.matrix;
    // Cofactor expansion of the upper 3x3 along row 0.
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

// Upper 3x3 rows divided by the scale; a zero row becomes its axis.
MMatrix normalisedRows(const MMatrix& m, double s[3]) {
    MMatrix r;
    for (int i = 0; i < 3; ++i) {
        // Each row's length is that axis's scale.
        s[i] = rowLength(m, i);
        // A zero-length row is replaced by the identity row for its axis.
        for (int j = 0; j < 3; ++j) r.matrix[i][j] = s[i] > 0 ? m.matrix[i][j] / s[i] : (i == j ? 1.0 : 0.0);
    }
    // A mirrored matrix flips row 0 and its scale, leaving a proper rotation. Example: rows
    // (-2,0,0),(0,1,0),(0,0,1) give scale (-2,1,1) and row 0 (1,0,0).
    if (det3(m) < 0) {
        s[0] = -s[0];
        for (int j = 0; j < 3; ++j) r.matrix[0][j] = -r.matrix[0][j];
    }
    return r;
}

}  // namespace

MMatrix rotationPart(const MMatrix& m) {
    double s[3];
    // The scales are discarded. Row 3 keeps the identity's, so translation is dropped.
    return normalisedRows(m, s);
}

void decomposeLocal(const MMatrix& m, const double* jointOrient, double t[3], double r[3], double s[3]) {
    // Translation sits in row 3 under the row-vector convention.
    for (int i = 0; i < 3; ++i) t[i] = m.matrix[3][i];
    MMatrix rot = normalisedRows(m, s);
    // Multiplying by the orient's transpose (its inverse) removes the joint orient from the right
    // of the rotation.
    if (jointOrient) rot = rot * rotationFromEuler(jointOrient).transpose();
    eulerFromRotation(rot, r);
}

}  // namespace detail
}  // namespace standin
