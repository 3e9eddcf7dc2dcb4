#ifndef HOST_PAINTCONTEXT_H
#define HOST_PAINTCONTEXT_H
// The brush outline of the paint tool: a tool context that draws a yellow circle at the pointer on every
// drag in a viewport-2.0 view. It paints nothing itself; painting runs through the host's scripted paint
// tool and the paint callback commands.

#include <maya/MPxContext.h>
#include <maya/MPxContextCommand.h>
#include <maya/MStatus.h>

class MEvent;

namespace MHWRender {
class MFrameContext;
class MUIDrawManager;
}  // namespace MHWRender

class PaintContext : public MPxContext {
public:
    // Pixels.
    static const double BRUSH_RADIUS;

    PaintContext();
    ~PaintContext() override;
    void toolOnSetup(MEvent& event) override;
    MStatus doDrag(MEvent& event, MHWRender::MUIDrawManager& drawManager,
                   const MHWRender::MFrameContext& frameContext) override;
    // The legacy handler of the same name stays the host's (the legacy viewport draws nothing).
    using MPxContext::doDrag;
};

class PaintContextCommand : public MPxContextCommand {
public:
    static const char* const COMMAND_NAME;

    PaintContextCommand();
    ~PaintContextCommand() override;
    MPxContext* makeObj() override;

    static void* creator();
};

#endif
