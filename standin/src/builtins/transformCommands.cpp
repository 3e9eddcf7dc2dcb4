// Host commands on transforms: joint, xform, move, rotate.
#include <maya/MArgDatabase.h>
#include <maya/MDoubleArray.h>
#include <maya/MPoint.h>
#include <maya/MSelectionList.h>
#include <maya/MStringArray.h>
#include <maya/MSyntax.h>

#include "builtins/shared.h"
#include "support/object.h"
#include "plugins/loader.h"

#include <algorithm>
#include <cmath>

namespace standin {
namespace detail {
namespace {

// What one xform, move or rotate does to each object.
struct TransformOp {
    // relative makes the values add to the current translation and rotation, and multiply the
    // current scale; world makes translation and rotation values (and -matrix) world-space rather
    // than parent-space.
    bool relative = false, world = false;
    // t, r, s and m mark which parts an edit sets; in an xform query they pick the one part whose
    // value is returned instead.
    bool t = false, r = false, s = false, m = false;
    // Values for the flagged parts; a part's values are read only when its flag is set and the
    // command is not a query.
    double tv[3] = {0, 0, 0}, rv[3] = {0, 0, 0}, sv[3] = {1, 1, 1};
    // The 16 values of -matrix, written straight into this matrix's storage row by row.
    MMatrix mv;
};

// Joints carry a jointOrient that sits between their rotate and their parent, so rotation math
// must account for it.
bool isJoint(const Node* n) { return n->type->hasFn(MFn::kJoint); }

// A -matrix op replaces scale, rotate and translate together; otherwise scale, rotate and
// translate are each read, changed and written in that order. Every write goes through edits, so a
// failure partway returns with the earlier writes already recorded.
MStatus applyOp(Node* n, const TransformOp& op, EditList& edits) {
    if (!isTransformNode(n)) return invalidArgument(n->name + " is not a transform");
    // Non-joints keep a zero orient, so the joint-specific steps below leave them unaffected.
    double jo[3] = {0, 0, 0};
    if (isJoint(n)) readDouble3(n, "jointOrient", jo);
    MMatrix parentWorld;
    // The parent's world matrix converts world-space values into the parent space where the node's
    // own channels live.
    MStatus st = parentWorldMatrix(n, parentWorld);
    if (!st) return st;
    if (op.m) {
        if (op.relative) return invalidArgument("-relative does not apply to -matrix");
        // Row-vector convention: world = local * parentWorld, so local = world * parentWorld^-1.
        // Example: parent moved by (0,5,0) and a world matrix with translation (1,5,0) give local
        // translation (1,0,0).
        MMatrix local = op.world ? op.mv * parentWorld.inverse() : op.mv;
        double t[3], r[3], s[3];
        // Joints pass their orient so the rotation written excludes it; other transforms pass
        // none.
        decomposeLocal(local, isJoint(n) ? jo : nullptr, t, r, s);
        st = writeDouble3(n, "scale", s, edits);
        if (st) st = writeDouble3(n, "rotate", r, edits);
        if (st) st = writeDouble3(n, "translate", t, edits);
        return st;
    }
    double cur[3], next[3];
    if (op.s) {
        if (op.world) return Access::status(MStatus::kNotImplemented, "a world-space scale cannot be set");
        if (!readDouble3(n, "scale", cur)) return Access::status(MStatus::kFailure, "cannot read " + n->name + ".scale");
        // Example: current scale (2,2,2) with values (0.5,1,3) becomes (1,2,6) when relative, or
        // (0.5,1,3) otherwise.
        for (int i = 0; i < 3; ++i) next[i] = op.relative ? cur[i] * op.sv[i] : op.sv[i];
        st = writeDouble3(n, "scale", next, edits);
        if (!st) return st;
    }
    if (op.r) {
        if (!readDouble3(n, "rotate", cur)) return Access::status(MStatus::kFailure, "cannot read " + n->name + ".rotate");
        if (!op.world) {
            // Parent-space rotation works directly on the rotate channel: the values are added to
            // the current angles, or replace them.
            for (int i = 0; i < 3; ++i) next[i] = op.relative ? cur[i] + op.rv[i] : op.rv[i];
        } else {
            MMatrix target = rotationFromEuler(op.rv);
            if (op.relative) {
                MMatrix world;
                if (!worldMatrixOf(n, world, &st)) return st;
                // Relative world rotation composes the given rotation after the node's present
                // world rotation, so it turns about world axes.
                target = rotationPart(world) * target;
            }
            // world rotation = R * JO * parent rotation
            MMatrix local = target * rotationPart(parentWorld).transpose();
            if (isJoint(n)) local = local * rotationFromEuler(jo).transpose();
            eulerFromRotation(local, next);
        }
        st = writeDouble3(n, "rotate", next, edits);
        if (!st) return st;
    }
    if (op.t) {
        if (!readDouble3(n, "translate", cur))
            return Access::status(MStatus::kFailure, "cannot read " + n->name + ".translate");
        if (!op.world) {
            for (int i = 0; i < 3; ++i) next[i] = op.relative ? cur[i] + op.tv[i] : op.tv[i];
        } else {
            // The node's origin lies at t in its parent's space.
            MPoint target(op.tv[0], op.tv[1], op.tv[2]);
            if (op.relative) {
                // The node's current world position is its translate carried through the parent's
                // world matrix; the relative offset is added in world space.
                MPoint now = MPoint(cur[0], cur[1], cur[2]) * parentWorld;
                target = MPoint(now.x + op.tv[0], now.y + op.tv[1], now.z + op.tv[2]);
            }
            // Example: a parent scaled by 2 with no rotation or offset turns a world target
            // (4,0,0) into translate (2,0,0).
            MPoint local = target * parentWorld.inverse();
            next[0] = local.x;
            next[1] = local.y;
            next[2] = local.z;
        }
        st = writeDouble3(n, "translate", next, edits);
        if (!st) return st;
    }
    return MStatus();
}

// The transforms named (patterns allowed), or the selected ones; components are refused.
MStatus transformTargets(const std::vector<std::string>& names, std::vector<Node*>& out) {
    out.clear();
    MSelectionList list;
    for (const std::string& name : names) {
        // Each name goes through selection-list matching; the first name the list refuses ends the
        // call with the list's status.
        MStatus st = list.add(toM(name));
        if (!st) return st;
    }
    // With no names the active selection is used, otherwise the items the names matched.
    const std::vector<SelectionItem>& items = names.empty() ? selectionItems(activeSelection()) : selectionItems(list);
    for (const SelectionItem& i : items) {
        Node* n = nodeInScene(i.node);
        // Items whose node is not found in the scene are skipped silently.
        if (!n) continue;
        if (!i.component.isNull()) return invalidArgument("components of " + n->name + " are not transformed");
        // A node named twice, or matched by two patterns, is kept once, in first-seen order.
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    }
    // An empty result is refused, with a message depending on whether names were given.
    if (out.empty()) return invalidArgument(names.empty() ? "nothing is selected" : "no objects");
    return MStatus();
}

// Stops at the first node that fails; edits already made to earlier nodes stay in the edit list.
MStatus applyToAll(const std::vector<Node*>& nodes, const TransformOp& op, EditList& edits) {
    for (Node* n : nodes) {
        MStatus st = applyOp(n, op, edits);
        if (!st) return st;
    }
    return MStatus();
}

// Row by row, 16 values; the translation is the first three values of the last row.
void appendMatrix(MDoubleArray& out, const MMatrix& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.append(m.matrix[r][c]);
}

// xform [-q] [-ws | -os] [-r] [-t x y z] [-ro x y z] [-s x y z] [-m m00 ... m33] objects
class XformCmd : public GraphCommand {
public:
    static void* creator() { return new XformCmd; }

protected:
    // Two passes over the tokens: the first only finds -q anywhere, because whether -t, -ro, -s
    // and -m consume numbers depends on it.
    MStatus run(const MArgList& list) override {
        const std::vector<Arg>& args = argsOf(list);
        bool query = false, os = false;
        for (const Arg& a : args)
            if (a.kind == ArgKind::Flag && (a.text == "-q" || a.text == "-query")) query = true;
        TransformOp op;
        std::vector<std::string> names;
        for (size_t i = 0; i < args.size(); ++i) {
            const Arg& a = args[i];
            // Numbers are consumed by the flag that takes them, so any number reaching here has no
            // flag to belong to.
            if (a.kind == ArgKind::Number) return invalidArgument("unexpected value " + a.text);
            if (a.kind == ArgKind::Array) return invalidArgument("an object must be a name, not a list");
            // Strings and words are object names, which may be patterns.
            if (a.kind != ArgKind::Flag) {
                names.push_back(a.text);
                continue;
            }
            const std::string& f = a.text;
            bool* flag = nullptr;
            double* values = nullptr;
            int count = 0;
            if (f == "-q" || f == "-query") continue;
            if (f == "-ws" || f == "-worldSpace") {
                op.world = true;
            } else if (f == "-os" || f == "-objectSpace") {
                os = true;
            } else if (f == "-r" || f == "-relative") {
                op.relative = true;
            } else if (f == "-t" || f == "-translation") {
                flag = &op.t, values = op.tv, count = 3;
            } else if (f == "-ro" || f == "-rotation") {
                flag = &op.r, values = op.rv, count = 3;
            } else if (f == "-s" || f == "-scale") {
                flag = &op.s, values = op.sv, count = 3;
            } else if (f == "-m" || f == "-matrix") {
                // -matrix writes its 16 values straight into mv's 4x4 storage, in row order.
                flag = &op.m, values = &op.mv.matrix[0][0], count = 16;
            } else {
                return invalidArgument("invalid flag " + f);
            }
            // -ws, -os and -r carry no values and may repeat.
            if (!flag) continue;
            if (*flag) return invalidArgument("flag " + f + " may be used only once");
            *flag = true;
            // In a query a part flag takes no values; it only names what to report, as in "xform
            // -q -t obj".
            if (query) continue;
            for (int k = 0; k < count; ++k) {
                // Each value must be the next token; argToDouble also accepts a quoted string that
                // reads as a number.
                if (i + 1 >= args.size() || !argToDouble(args[i + 1], values[k]))
                    return invalidArgument("flag " + f + " needs " + std::to_string(count) + " numbers");
                ++i;
            }
        }
        if (op.world && os) return invalidArgument("-worldSpace and -objectSpace exclude each other");
        std::vector<Node*> nodes;
        MStatus st = transformTargets(names, nodes);
        if (!st) return st;
        if (!query) {
            // A set needs at least one part flag; -relative or -worldSpace alone is refused.
            if (!op.t && !op.r && !op.s && !op.m) return invalidArgument("nothing to set");
            if (op.m && (op.t || op.r || op.s))
                return invalidArgument("-matrix excludes -translation, -rotation and -scale");
            return applyToAll(nodes, op, edits_);
        }
        // A query changes nothing, so it is marked not undoable.
        undoable_ = false;
        // Only the first target is queried, even when several objects matched.
        Node* n = nodes.front();
        if (!isTransformNode(n)) return invalidArgument(n->name + " is not a transform");
        MMatrix world, local;
        if (!worldMatrixOf(n, world, &st)) return st;
        if (!localMatrixOf(n, local)) return Access::status(MStatus::kFailure, "cannot read " + n->name + ".matrix");
        MDoubleArray result;
        double v[3];
        // Only the first part flagged, checked in the order t, r, s, m, is reported.
        if (op.t) {
            if (op.world) {
                // World translation is the last row of the world matrix.
                for (int i = 0; i < 3; ++i) result.append(world.matrix[3][i]);
            } else if (readDouble3(n, "translate", v)) {
                for (double x : v) result.append(x);
            }
        } else if (op.r) {
            if (op.world)
                eulerFromRotation(rotationPart(world), v);
            else
                readDouble3(n, "rotate", v);
            for (double x : v) result.append(x);
        } else if (op.s) {
            if (op.world) {
                MMatrix rot = rotationPart(world);
                // Signed lengths of the world axes.
                for (int i = 0; i < 3; ++i) {
                    double d = 0;
                    // Row i of the world matrix dotted with row i of its rotation part gives axis
                    // i's length along its rotated direction, so a mirrored axis reads negative.
                    // Example: world row (2,0,0) with rotation row (1,0,0) gives 2.
                    for (int j = 0; j < 3; ++j) d += world.matrix[i][j] * rot.matrix[i][j];
                    result.append(d);
                }
            } else if (readDouble3(n, "scale", v)) {
                for (double x : v) result.append(x);
            }
        } else if (op.m) {
            appendMatrix(result, op.world ? world : local);
        } else {
            return invalidArgument("nothing to query");
        }
        // An empty result means the channel could not be read.
        if (result.length() == 0) return Access::status(MStatus::kFailure, "cannot read the values of " + n->name);
        setResult(result);
        return MStatus();
    }
};

// move and rotate: the three command arguments into `values` (op's translation or rotation), then
// op on each object named, or else selected.
MStatus applyToObjects(const MArgDatabase& db, TransformOp& op, double values[3], EditList& edits) {
    // The three positional arguments fill op.tv for move or op.rv for rotate; a missing one ends
    // the call before any edit.
    for (unsigned i = 0; i < 3; ++i)
        if (!db.getCommandArgument(i, values[i])) return invalidArgument("three values are needed");
    MStringArray objects;
    // No object names here means transformTargets falls back to the selection.
    db.getObjects(objects);
    std::vector<std::string> names;
    for (unsigned i = 0; i < objects.length(); ++i) names.push_back(text(objects[i]));
    std::vector<Node*> nodes;
    MStatus st = transformTargets(names, nodes);
    return st ? applyToAll(nodes, op, edits) : st;
}

// move [-r] [-ws | -os] x y z [objects]
class MoveCmd : public GraphCommand {
public:
    static void* creator() { return new MoveCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-r", "-relative");
        s.addFlag("-ws", "-worldSpace");
        s.addFlag("-os", "-objectSpace");
        // Three required doubles, then any number of object names as strings.
        for (int i = 0; i < 3; ++i) s.addArg(MSyntax::kDouble);
        s.setObjectType(MSyntax::kStringObjects);
        return s;
    }

protected:
    MStatus run(const MArgList& args) override {
        MStatus st;
        MArgDatabase db(syntax(), args, &st);
        if (!st) return st;
        if (db.isFlagSet("-ws") && db.isFlagSet("-os"))
            return invalidArgument("-worldSpace and -objectSpace exclude each other");
        TransformOp op;
        op.t = true;
        op.relative = db.isFlagSet("-r");
        // move is world-space unless -os is given; -ws is accepted but only restates that default.
        op.world = !db.isFlagSet("-os");
        return applyToObjects(db, op, op.tv, edits_);
    }
};

// rotate [-r] x y z [objects]
class RotateCmd : public GraphCommand {
public:
    static void* creator() { return new RotateCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-r", "-relative");
        for (int i = 0; i < 3; ++i) s.addArg(MSyntax::kDouble);
        s.setObjectType(MSyntax::kStringObjects);
        return s;
    }

protected:
    MStatus run(const MArgList& args) override {
        MStatus st;
        MArgDatabase db(syntax(), args, &st);
        if (!st) return st;
        TransformOp op;
        // rotate has no space flags, so it always works on the rotate channel in parent space.
        op.r = true;
        op.relative = db.isFlagSet("-r");
        return applyToObjects(db, op, op.rv, edits_);
    }
};

// joint [-p x y z] [-n name]: a joint at a world position under the first selected joint.
class JointCmd : public GraphCommand {
public:
    static void* creator() { return new JointCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-p", "-position", MSyntax::kDouble, MSyntax::kDouble, MSyntax::kDouble);
        s.addFlag("-n", "-name", MSyntax::kString);
        return s;
    }

protected:
    MStatus run(const MArgList& args) override {
        MStatus st;
        MArgDatabase db(syntax(), args, &st);
        if (!st) return st;
        MString name;
        if (db.isFlagSet("-n")) db.getFlagArgument("-n", 0, name);
        Node* parent = nullptr;
        // The first selected whole-object joint becomes the parent; with none, parent stays null.
        for (const SelectionItem& i : selectionItems(activeSelection())) {
            Node* n = nodeInScene(i.node);
            if (n && i.component.isNull() && isJoint(n)) {
                parent = n;
                break;
            }
        }
        Node* joint = nullptr;
        // Creation goes through edits_, so it belongs to this command's edit list together with
        // the positioning.
        st = edits_.createNode("joint", text(name), parent, &joint);
        if (!st) return st;
        if (db.isFlagSet("-p")) {
            TransformOp op;
            // -p is a world position, converted into the new parent's space.
            op.t = op.world = true;
            for (unsigned i = 0; i < 3; ++i) db.getFlagArgument("-p", i, op.tv[i]);
            st = applyOp(joint, op, edits_);
            if (!st) return st;
        }
        // Selecting only the new joint makes the next joint call parent under it, so repeated
        // calls build a chain.
        selectOnly(joint);
        setResult(toM(joint->name));
        return MStatus();
    }
};

// xform passes no syntax creator because its run parses the raw tokens itself; the other commands
// read theirs through MArgDatabase.
BuiltinCommand xformCmd("xform", &XformCmd::creator, nullptr);
BuiltinCommand moveCmd("move", &MoveCmd::creator, &MoveCmd::syntaxCreator);
BuiltinCommand rotateCmd("rotate", &RotateCmd::creator, &RotateCmd::syntaxCreator);
BuiltinCommand jointCmd("joint", &JointCmd::creator, &JointCmd::syntaxCreator);

}  // namespace
}  // namespace detail
}  // namespace standin
