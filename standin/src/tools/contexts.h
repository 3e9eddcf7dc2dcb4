#ifndef STANDIN_TOOLS_CONTEXTS_H
#define STANDIN_TOOLS_CONTEXTS_H
// Tool contexts: those plug-in context commands make through makeObj, and the host's scripted paint
// contexts (artUserPaintCtx). One of them is the current tool (setToolTo).

#include <maya/MStatus.h>

#include <memory>
#include <string>
#include <vector>

class MPxContext;
class MPxContextCommand;

namespace standin {
namespace detail {

// A scripted paint context: the callback commands and the brush.
struct PaintSettings {
    std::string initializeCmd, setValueCmd, getValueCmd, finalizeCmd;
    std::string setupScript, cleanupScript;
    double radius = 1.0;
    double value = 1.0;
    std::string profile = "linear";  // or "solid"
};

struct ToolContext {
    std::string name;
    std::string command;  // the command that made it
    std::string plugin;   // owning plug-in; empty for the host's paint contexts
    MPxContext* context = nullptr;                // plug-in contexts
    MPxContextCommand* contextCommand = nullptr;  // the object that made it; edits and queries go to it
    std::unique_ptr<PaintSettings> paint;         // host paint contexts

    ToolContext() = default;
    ToolContext(const ToolContext&) = delete;
    ToolContext& operator=(const ToolContext&) = delete;
    ~ToolContext();  // deletes the plug-in objects
};

ToolContext* findToolContext(const std::string& name);
ToolContext* currentToolContext();
// "<base>N" with the smallest N >= 1 no context has.
std::string freeToolContextName(const std::string& base);
ToolContext* addToolContext(std::unique_ptr<ToolContext> context);
// Cleans up the current tool (its toolOffCleanup or cleanup script) and sets up `next` (null: none).
MStatus setCurrentTool(ToolContext* next);

// Messages drawn through MUIDrawManager, one per call.
void recordDraw(const std::string& line);
// Calls made by the scripted paint tool.
void recordPaintCall(const std::string& line);

}  // namespace detail
}  // namespace standin

#endif
