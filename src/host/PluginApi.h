#ifndef HOST_PLUGINAPI_H
#define HOST_PLUGINAPI_H
// What the plug-in registered with the host, kept so that the unload deregisters exactly that, newest
// first, each element with the call of its kind.

#include "layers/errors.h"

#include <maya/MFnPlugin.h>
#include <maya/MString.h>
#include <maya/MTypeId.h>

#include <stack>
#include <vector>

namespace PluginVersion {
extern const char* const PLUGIN_VERSION;
extern const char* const PLUGIN_VENDOR;
}  // namespace PluginVersion

namespace PluginApi {

enum ApiType { API_COMMAND = 0, API_CONTEXT = 1, API_NODE = 2, API_DATA = 3 };

class ApiElement {
public:
    // name points at the element's static name constant; it is not copied.
    ApiElement(const char* name, ApiType type);
    ApiElement(const char* name, const MTypeId& id, ApiType type);
    ApiElement(const ApiElement& other);
    ~ApiElement();

    // Raises StatusException ("failed to unregister <name>") with the host's status when it refuses.
    void unregister(MFnPlugin& plugin);

    const char* name;
    MTypeId id;
    ApiType type;

private:
    ApiElement& operator=(const ApiElement&);
};

// Every element whose registration succeeded and that is not deregistered yet. Over a vector, which
// allocates nothing until the first push: built by the library's static initialiser, it must not fail.
extern std::stack<ApiElement, std::vector<ApiElement> > registeredElements;

void add(const ApiElement& element);

// The creator the host is given: the class's creator behind the entry guard, so that a failure to make
// the command (an allocation) reaches the host as no command and an error line, never as an exception.
template <class Command>
void* guardedCreator() {
    void* made = NULL;
    guardEntryPoint(Command::COMMAND_NAME, [&]() { made = Command::creator(); });
    return made;
}

// Registers a command class (static COMMAND_NAME, creator and syntaxCreator). Raises StatusException
// ("failed to register <name>") with the host's status and records nothing when the host refuses.
template <class Command>
void registerCommand(MFnPlugin& plugin) {
    const MStatus status =
        plugin.registerCommand(Command::COMMAND_NAME, guardedCreator<Command>, Command::syntaxCreator);
    if (!status) {
        const MString message = MString("failed to register ") + Command::COMMAND_NAME;
        throwStatusException(message.asChar(), status);
    }
    add(ApiElement(Command::COMMAND_NAME, API_COMMAND));
}

// Registers the paint context command class (static COMMAND_NAME and creator) the same way; its refusal
// raises "failed to register paint context".
template <class ContextCommand>
void registerContextCommand(MFnPlugin& plugin) {
    const MStatus status =
        plugin.registerContextCommand(ContextCommand::COMMAND_NAME, guardedCreator<ContextCommand>);
    if (!status) {
        throwStatusException("failed to register paint context", status);
    }
    add(ApiElement(ContextCommand::COMMAND_NAME, API_CONTEXT));
}

}  // namespace PluginApi

#endif
