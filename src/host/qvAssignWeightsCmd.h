#ifndef HOST_QVASSIGNWEIGHTSCMD_H
#define HOST_QVASSIGNWEIGHTSCMD_H
// "qvAssignWeights": runs one of the assign-weights tools on the selected meshes or vertices, chosen by
// the first of its flags given: closest joint ("-bnj"), make rigid ("-mr") or limit influences ("-lw").
// It writes into the current layer of each mesh that has one, else into its skinCluster. The host keeps a
// finished run for undo: undo puts the old weights back, redo writes the new ones again. Main thread only.

#include <maya/MPxCommand.h>
#include <maya/MStatus.h>
#include <maya/MSyntax.h>

class MArgList;
class WeightsModifierEngine;

namespace AssignWeights {
namespace FlagNames {
extern const char* const PRESERVE_LOCKED_INFLUENCES;
extern const char* const INTENSITY;
// The soft-selection flags both weight-tool commands share (SoftSelectionFlags).
extern const char* const& SOFT_SELECTION_RADIUS;
extern const char* const& NATIVE_SOFT_SELECTION;
extern const char* const MAKERIGID;
extern const char* const SINGLE_CLUSTER;
extern const char* const BYNEARESTJOINT;
extern const char* const USE_INTERSECTIONS;
extern const char* const INCLUDEJOINTS;
extern const char* const LIMITWEIGHTS;
extern const char* const LIMIT_AMOUNT;
extern const char* const BYNEARESTJOINTD;
}  // namespace FlagNames
}  // namespace AssignWeights

class qvAssignWeightsCmd : public MPxCommand {
public:
    static const char* const COMMAND_NAME;

    qvAssignWeightsCmd() : engine(0) {}
    ~qvAssignWeightsCmd() override;

    static void* creator();
    static MSyntax syntaxCreator();

    MStatus doIt(const MArgList& args) override;
    MStatus undoIt() override;
    MStatus redoIt() override;
    bool isUndoable() const override;

private:
    qvAssignWeightsCmd(const qvAssignWeightsCmd&);
    qvAssignWeightsCmd& operator=(const qvAssignWeightsCmd&);

    MStatus run(const MArgList& args);

    // The tool the flags chose; null until doIt chooses one.
    WeightsModifierEngine* engine;
};

#endif
