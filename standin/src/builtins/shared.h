#ifndef STANDIN_BUILTINS_SHARED_H
#define STANDIN_BUILTINS_SHARED_H
// What the host's graph and DAG commands share: undoable commands over an edit list, object and
// plug texts, the selection, and transform values.

#include <maya/MArgList.h>
#include <maya/MMatrix.h>
#include <maya/MPxCommand.h>
#include <maya/MStatus.h>

#include "commands/commands.h"
#include "graph/graph.h"
#include "support/object.h"

#include <memory>
#include <string>
#include <vector>

namespace standin {
namespace detail {

MStatus invalidArgument(const std::string& detail);

// A command whose scene changes go through an edit list. doIt runs `run`; a failure reverts what
// it did. Undo reverts the edits and puts back the selection as it was before; redo applies them
// again and restores the selection as the command left it.
class GraphCommand : public MPxCommand {
public:
    MStatus doIt(const MArgList& args) override;
    MStatus undoIt() override;
    MStatus redoIt() override;
    bool isUndoable() const override { return undoable_; }

protected:
    virtual MStatus run(const MArgList& args) = 0;

    EditList edits_;
    bool undoable_ = true;  // queries clear it

private:
    std::vector<SelectionItem> before_, after_;
};

// The active selection's items, and putting such a list back (items of nodes no longer in the
// scene are left out).
std::vector<SelectionItem> selectionSnapshot();
void restoreSelection(const std::vector<SelectionItem>& items);
// Replaces the active selection by one node.
void selectOnly(Node* node);

// The single scene node a name or "|full|path" names (no patterns).
MStatus findNode(const std::string& text, Node*& out);

// "node.attr[2].child" or "node.w[0:2]": one plug per index of a range, in index order.
MStatus parsePlugs(const std::string& text, std::vector<MPlug>& out);

// A connection whose undo also restores the destination's earlier value (a plain disconnection
// leaves the destination with the value it last received).
std::unique_ptr<Edit> connectKeepingValueEdit(const MPlug& src, const MPlug& dst, bool force);

// The scene writes of a setAttr: its plug text and value tokens, as the command takes them
// (numbers, yes/no, "-type" and its name, and after a plug-in data type's name every token).
// Appends the writes to `edits` and stops at the first failure (earlier writes stay done).
MStatus setAttrFromArgs(const std::vector<Arg>& args, EditList& edits);

// Whether the node's type is `typeName` or derives from it.
bool isOfType(const Node* node, const std::string& typeName);

// Transform channels. The values of a double3 attribute ("translate", "rotate", "scale",
// "jointOrient"); false when the node has no such attribute or the read fails.
bool readDouble3(Node* node, const char* attr, double out[3]);
MStatus writeDouble3(Node* node, const char* attr, const double v[3], EditList& edits);
// The world matrix of the node's parent (identity under the world).
MStatus parentWorldMatrix(Node* node, MMatrix& out);

// Euler angles in degrees for R = Rx * Ry * Rz (rows orthonormal), and back.
void eulerFromRotation(const MMatrix& r, double degrees[3]);
MMatrix rotationFromEuler(const double degrees[3]);
// The rotation part of a matrix: its upper 3x3 rows normalised, translation dropped.
MMatrix rotationPart(const MMatrix& m);
// Splits a local matrix into translation, rotation (degrees) and scale; `jointOrient` (degrees,
// may be null) is taken out of the rotation as a joint's local matrix holds it. Shear is lost.
void decomposeLocal(const MMatrix& m, const double* jointOrient, double t[3], double r[3], double s[3]);

}  // namespace detail
}  // namespace standin

#endif
