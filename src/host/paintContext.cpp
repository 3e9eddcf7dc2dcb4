/*
 * Implements the brush-outline tool context and the context command that creates it. On each
 * viewport-2.0 drag, doDrag reads the pointer position and draws an unfilled circle of
 * BRUSH_RADIUS pixels centred on it. makeObj and creator give the host new objects. Every entry
 * point runs its body through guardEntryPoint under the command's name.
 */
#include "host/paintContext.h"

#include "layers/errors.h"

#include <maya/MColor.h>
#include <maya/MEvent.h>
#include <maya/MFrameContext.h>
#include <maya/MPoint.h>
#include <maya/MUIDrawManager.h>

const double PaintContext::BRUSH_RADIUS = 11.0;

PaintContext::PaintContext() {}

PaintContext::~PaintContext() {}

void PaintContext::toolOnSetup(MEvent&) {}

MStatus PaintContext::doDrag(MEvent& event, MHWRender::MUIDrawManager& drawManager,
                             const MHWRender::MFrameContext&) {
    return guardEntryPoint(PaintContextCommand::COMMAND_NAME, [&]() {
        short x = 0;
        short y = 0;
        CHECK_STATUS("no pointer position", event.getPosition(x, y));
        drawManager.beginDrawable(MHWRender::MUIDrawManager::kAutomatic, 0);
        drawManager.setColor(MColor(1.0f, 1.0f, 0.0f, 1.0f));
        drawManager.circle2d(MPoint(x, y, 0.0, 1.0), BRUSH_RADIUS, false);
        drawManager.endDrawable();
    });
}

const char* const PaintContextCommand::COMMAND_NAME = "QuillmarrowPaintContext";

PaintContextCommand::PaintContextCommand() {}

PaintContextCommand::~PaintContextCommand() {}

MPxContext* PaintContextCommand::makeObj() {
    MPxContext* context = NULL;
    // context stays NULL unless the lambda's assignment runs, and the host then receives that
    // NULL.
    guardEntryPoint(COMMAND_NAME, [&]() { context = new PaintContext(); });
    return context;
}

void* PaintContextCommand::creator() {
    void* command = NULL;
    guardEntryPoint(COMMAND_NAME, [&]() { command = new PaintContextCommand(); });
    return command;
}
