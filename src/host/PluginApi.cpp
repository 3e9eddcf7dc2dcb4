/*
 * Holds the plug-in's version strings and the list of what the plug-in registered with the host.
 * add pushes a copy of an ApiElement onto registeredElements. unregister hands one element to the
 * host's deregistration call for its kind: commands and contexts go by name, nodes and data by
 * type id.
 */
#include "host/PluginApi.h"

namespace PluginVersion {
const char* const PLUGIN_VERSION = "1.7.4";
const char* const PLUGIN_VENDOR = "Quillmarrow";
}  // namespace PluginVersion

namespace PluginApi {

std::stack<ApiElement, std::vector<ApiElement> > registeredElements;

// Commands and contexts are deregistered by name only, so their id stays 0.
ApiElement::ApiElement(const char* name, ApiType type) : name(name), id(0), type(type) {}

ApiElement::ApiElement(const char* name, const MTypeId& id, ApiType type) : name(name), id(id), type(type) {}

ApiElement::ApiElement(const ApiElement& other) : name(other.name), id(other.id), type(other.type) {}

ApiElement::~ApiElement() {}

void ApiElement::unregister(MFnPlugin& plugin) {
    MStatus status;
    switch (type) {
        case API_COMMAND:
            status = plugin.deregisterCommand(name);
            break;
        case API_CONTEXT:
            status = plugin.deregisterContextCommand(name);
            break;
        case API_NODE:
            status = plugin.deregisterNode(id);
            break;
        case API_DATA:
            status = plugin.deregisterData(id);
            break;
        // A type outside the four kinds deregisters nothing and raises nothing.
        default:
            return;
    }
    if (!status) {
        const MString message = MString("failed to unregister ") + name;
        throwStatusException(message.asChar(), status);
    }
}

void add(const ApiElement& element) { registeredElements.push(element); }

}  // namespace PluginApi
