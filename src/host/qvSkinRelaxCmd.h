#ifndef HOST_QVSKINRELAXCMD_H
#define HOST_QVSKINRELAXCMD_H
// "qvSkinRelax": relaxes the weights of the selected meshes or vertices towards their neighbours (see
// RelaxEngine), in the current layer of each mesh that has one, else in its skinCluster. The host keeps a
// finished run for undo: undo puts the old weights back, redo writes the new ones again. Main thread only.

#include "tools/RelaxEngine.h"

#include <maya/MArgDatabase.h>
#include <maya/MPxCommand.h>
#include <maya/MSelectionList.h>
#include <maya/MStatus.h>
#include <maya/MSyntax.h>

class MArgList;

namespace SkinRelax {
namespace FlagNames {
extern const char* const NUMSTEPS;
extern const char* const STEPSIZE;
extern const char* const PRESERVE_LOCKED_INFLUENCES;
extern const char* const LOCKED_VERTS;
extern const char* const INVISIBLE_VERTS;
extern const char* const ASSOCIATE_VOLUME;
extern const char* const ASSOCIATE_VOLUME_RADIUS;
// The soft-selection flags both weight-tool commands share (SoftSelectionFlags).
extern const char* const& SOFT_SELECTION_RADIUS;
extern const char* const& NATIVE_SOFT_SELECTION;
extern const char* const WEIGHT_LIMIT;
}  // namespace FlagNames
}  // namespace SkinRelax

// Adds every use of a multi-use selection-item flag to list; false when the flag is not given. Raises
// StatusException when a use cannot be read or names nothing a selection can hold.
bool readMultiUseFlag(const char* flag, MArgDatabase& database, MSelectionList& list);

class qvSkinRelax : public MPxCommand {
public:
    static const char* const COMMAND_NAME;

    qvSkinRelax() {}
    ~qvSkinRelax() override {}

    static void* creator();
    static MSyntax syntaxCreator();

    MStatus doIt(const MArgList& args) override;
    MStatus undoIt() override;
    MStatus redoIt() override;
    bool isUndoable() const override;

    // Parses the flags into the engine; raises StatusException on an unusable argument.
    void readArgs(const MArgList& args);

private:
    RelaxEngine engine;
};

#endif
