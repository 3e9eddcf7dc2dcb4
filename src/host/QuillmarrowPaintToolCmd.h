#ifndef HOST_QUILLMARROWPAINTTOOLCMD_H
#define HOST_QUILLMARROWPAINTTOOLCMD_H
// "QuillmarrowPaintToolCmd": queries or sets the process-wide paint-tool switch that hands weight a
// replace, add or scale sample takes from the painted influence to the vertex's other influences. Not
// undoable; the switch is not stored in scenes.

#include <maya/MPxCommand.h>
#include <maya/MStatus.h>
#include <maya/MSyntax.h>

class MArgList;

namespace QuillmarrowPaintToolCmd {

namespace FlagNames {
extern const char* const REDISTRIBUTE_REMOVED_WEIGHT;
}  // namespace FlagNames

class Cmd : public MPxCommand {
public:
    static const char* const COMMAND_NAME;

    ~Cmd() override;
    MStatus doIt(const MArgList& args) override;
    bool isUndoable() const override { return false; }

    static void* creator();
    static MSyntax syntaxCreator();

private:
    MStatus run(const MArgList& args);
};

}  // namespace QuillmarrowPaintToolCmd

#endif
