// Plug-ins: records, MFnPlugin registration calls, loading and unloading.
#include <maya/MFnPlugin.h>
#include <standin/host.h>

#include "support/exceptionBoundary.h"
#include "commands/commands.h"
#include "support/testHooks.h"
#include "support/object.h"
#include "plugins/loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>

using standin::detail::text;

namespace standin {
namespace detail {

// One successful register call made by a plug-in, kept so the host can undo it. Commands and
// context commands are matched by name, node and data types by id.
struct Registration {
    enum Kind { Command, ContextCommand, Node, Data };
    Kind kind;
    std::string name;
    unsigned id = 0;
};

// Per-plug-in state keyed by name. It survives unloads, so reloading a name reuses the record and
// its MObject. loaded is true only between a successful initializePlugin and a successful
// uninitializePlugin, and handle is null for linked plug-ins.
struct PluginRecord {
    std::string name;
    std::string vendor = "Unknown";
    std::string version = "Unknown";
    std::string apiVersion = "Any";
    bool loaded = false;
    void* handle = nullptr;
    PluginEntryFunction initialize = nullptr;
    PluginEntryFunction uninitialize = nullptr;
    std::vector<Registration> registrations;
    MObject object;
};

namespace {

// The object passed to both entry points. It carries only the plug-in's name, which recordOf uses
// to find the record again.
class PluginObject : public Object {
public:
    explicit PluginObject(std::string name) : name_(std::move(name)) {}
    MFn::Type apiType() const override { return MFn::kPlugin; }
    bool hasFn(MFn::Type type) const override { return type == MFn::kPlugin; }
    const char* apiTypeStr() const override { return "kPlugin"; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// records holds every name ever seen, loaded or not. loadOrder lists only the loaded names, oldest
// first.
struct Loader {
    std::map<std::string, std::unique_ptr<PluginRecord>> records;
    std::vector<std::string> loadOrder;
    bool keepMapped = false;
};

Loader& loader() {
    // Allocated once and never deleted, so the loader stays reachable for the rest of the process,
    // including from static destructors.
    static Loader* l = new Loader;
    return *l;
}

// Finds or creates the record for a name. A new record gets its PluginObject at once, so the same
// MObject stands for that name before, during and after loading.
PluginRecord& record(const std::string& name) {
    auto& r = loader().records[name];
    if (!r) {
        r = std::make_unique<PluginRecord>();
        r->name = name;
        r->object = Access::makeObject(new PluginObject(name));
    }
    return *r;
}

// Returns null for an object that is not a PluginObject or whose name has no record. MFnPlugin
// turns that null into kInvalidParameter.
PluginRecord* recordOf(const MObject& object) {
    auto* p = Access::objectAs<PluginObject>(object);
    if (!p) return nullptr;
    auto& records = loader().records;
    auto it = records.find(p->name());
    return it == records.end() ? nullptr : it->second.get();
}


// Formats a type id in hex for log lines, e.g. 255 gives "0xff".
std::string hexId(unsigned id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", id);
    return buf;
}

// Names the deregister call that matches a registration kind, for the cleanup log line.
const char* callName(Registration::Kind k) {
    switch (k) {
        case Registration::Command: return "deregisterCommand";
        case Registration::ContextCommand: return "deregisterContextCommand";
        case Registration::Node: return "deregisterNode";
        default: return "deregisterData";
    }
}

// The host's own removal of what a plug-in left registered, newest first.
unsigned removeRegistrations(PluginRecord& r) {
    // Pops each entry before deregistering it, so the list ends up empty. The deregister statuses
    // are ignored, and every entry counts as removed.
    unsigned removed = 0;
    while (!r.registrations.empty()) {
        Registration g = r.registrations.back();
        r.registrations.pop_back();
        logRegistration(std::string("host-cleanup ") + callName(g.kind) + " " + g.name);
        MString name(g.name.c_str());
        switch (g.kind) {
            case Registration::Command: deregisterCommand(r.name, name); break;
            case Registration::ContextCommand: deregisterContextCommand(r.name, name); break;
            case Registration::Node: deregisterNodeType(r.name, MTypeId(g.id)); break;
            case Registration::Data: deregisterDataType(r.name, MTypeId(g.id)); break;
        }
        ++removed;
    }
    return removed;
}

void unmap(PluginRecord& r) {
    // With keepMapped set, the library stays mapped, but the entry pointers are still cleared so
    // nothing calls into it through this record.
    if (r.handle && !loader().keepMapped) dlclose(r.handle);
    r.handle = nullptr;
    r.initialize = nullptr;
    r.uninitialize = nullptr;
}

// Shows the message to the user and also returns it as the status, with kFailure unless another
// code is given.
MStatus failWith(const std::string& message, MStatus::MStatusCode code = MStatus::kFailure) {
    displayError(message);
    return Access::status(code, message);
}

// The shared part of loading a file and linked code: initializePlugin, and cleanup on failure.
MStatus initialize(PluginRecord& r) {
    // Metadata is reset to its defaults before initializePlugin runs, so values from an earlier
    // load don't carry over when MFnPlugin is given no new ones.
    r.registrations.clear();
    r.vendor = "Unknown";
    r.version = "Unknown";
    r.apiVersion = "Any";
    PluginEntryFunction init = r.initialize;
    MObject object = r.object;
    MStatus s = guardedStatus([&]() { return init(object); });
    // On failure, every registration the plug-in did make is removed newest first and the library
    // is unmapped, so the record is left unloaded with nothing registered.
    if (!s) {
        removeRegistrations(r);
        unmap(r);
        return failWith("loadPlugin: initializePlugin failed for \"" + r.name + "\": " + text(s.errorString()),
                        s.statusCode());
    }
    // Only a successful initialize marks the record loaded and appends its name to loadOrder.
    r.loaded = true;
    loader().loadOrder.push_back(r.name);
    return MStatus();
}

// Derives the plug-in name from a path by dropping the directory and everything from the first
// dot: "/p/foo.v2.so" gives "foo".
std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.find('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

template <class Fn>
MStatus registration(PluginRecord* r, const char* fn, const std::string& what, Fn call) {
    // Strips the class prefix for log lines: "MFnPlugin::registerNode" becomes "registerNode".
    std::string call_ = std::string(fn).substr(std::string(fn).find("::") + 2);
    MStatus s;
    // A test hook may force a status for this call. The real call is then skipped, and the caller
    // records nothing unless that status is success.
    if (injectFailure(fn, &s)) {
        logRegistration(call_ + " " + what + " failed (injected)");
        return s;
    }
    // A function set not bound to a plug-in reports kInvalidParameter and never runs call, which
    // is why the lambdas may dereference r.
    if (!r) {
        s = Access::status(MStatus::kInvalidParameter, "the object is not a plug-in");
    } else {
        s = guardedStatus(call);
    }
    // Every attempt is logged as call, subject and outcome, e.g. "deregisterNode 0x7b ok".
    logRegistration(call_ + " " + what + (s ? " ok" : " failed"));
    return s;
}

// Searches from the back and removes only the newest matching entry. Node and data types match by
// id, commands by name, and finding no match is not an error.
void forget(PluginRecord& r, Registration::Kind kind, const std::string& name, unsigned id) {
    for (size_t i = r.registrations.size(); i-- > 0;) {
        const Registration& g = r.registrations[i];
        if (g.kind == kind && (kind == Registration::Node || kind == Registration::Data ? g.id == id : g.name == name)) {
            r.registrations.erase(r.registrations.begin() + static_cast<long>(i));
            return;
        }
    }
}

}  // namespace

// Affects only later unmaps. Failed loads whose entry points were missing close the handle
// regardless of this setting.
void setKeepPluginsMapped(bool keep) { loader().keepMapped = keep; }

// Returns a copy of the loaded names in load order.
std::vector<std::string> loadedPlugins() { return loader().loadOrder; }

MStatus loadPluginFile(const std::string& path, std::string* name) {
    std::string n = baseName(path);
    PluginRecord& r = record(n);
    // Records are keyed by the base name, so the same name loaded from a different path is also
    // refused.
    if (r.loaded) return failWith("loadPlugin: plug-in \"" + n + "\" is already loaded");
    // A bare file name means the file here, not a library on the search path.
    std::string file = path;
    struct stat st;
    // dlopen searches library paths for a name without a slash. Prefixing "./" loads an existing
    // file in the working directory instead; a bare name with no such file is passed on unchanged.
    if (path.find('/') == std::string::npos && stat(path.c_str(), &st) == 0) file = "./" + path;
    // Clears any stale error so the dlerror after a failed dlopen reports this call.
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here rather than at first use. RTLD_LOCAL keeps the
    // library's symbols out of the global namespace.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        return failWith("loadPlugin: " + std::string(e ? e : "cannot open " + path));
    }
    dlerror();
    auto init = reinterpret_cast<PluginEntryFunction>(dlsym(handle, "initializePlugin"));
    const char* e = init ? nullptr : dlerror();
    PluginEntryFunction uninit = nullptr;
    if (init) {
        uninit = reinterpret_cast<PluginEntryFunction>(dlsym(handle, "uninitializePlugin"));
        if (!uninit) e = dlerror();
    }
    // Both entry points are required. Without them the handle is closed directly, not through
    // unmap, and the record stays unloaded with no handle.
    if (!init || !uninit) {
        std::string message = "loadPlugin: " + std::string(e ? e : "missing entry point in " + path);
        dlclose(handle);
        return failWith(message);
    }
    r.handle = handle;
    r.initialize = init;
    r.uninitialize = uninit;
    // The record holds the handle only while initialize runs; if initialize fails, it unmaps it.
    MStatus s = initialize(r);
    if (s && name) *name = n;
    return s;
}

MStatus unloadPluginNamed(const std::string& name) {
    auto& records = loader().records;
    auto it = records.find(name);
    if (it == records.end() || !it->second->loaded)
        return failWith("unloadPlugin: plug-in \"" + name + "\" is not loaded");
    PluginRecord& r = *it->second;
    // Undo entries can own limbo nodes, which the counts below include. Flushing first stops nodes
    // held only by undo history from blocking the unload.
    flushUndoQueue();
    unsigned nodes = liveNodesOfPlugin(name);
    unsigned data = liveDataOfPlugin(name);
    // The plug-in stays loaded while any node or data value of its types exists, e.g. "still in
    // use (2 nodes, 1 data value)".
    if (nodes || data) {
        std::string use;
        if (nodes) use = std::to_string(nodes) + (nodes == 1 ? " node" : " nodes");
        if (data) use += (use.empty() ? "" : ", ") + std::to_string(data) + (data == 1 ? " data value" : " data values");
        return failWith("unloadPlugin: plug-in \"" + name + "\" is still in use (" + use + ")");
    }
    // The current tool may be one of its contexts.
    if (contextCommandHooks().pluginUnloading) contextCommandHooks().pluginUnloading(name);
    PluginEntryFunction uninit = r.uninitialize;
    MObject object = r.object;
    // If uninitializePlugin fails, the plug-in stays loaded, with its registrations and mapping
    // intact.
    MStatus s = guardedStatus([&]() { return uninit(object); });
    if (!s)
        return failWith("unloadPlugin: uninitializePlugin failed for \"" + name + "\": " + text(s.errorString()),
                        s.statusCode());
    // Anything the plug-in did not deregister itself is removed by the host and reported as a
    // warning, not an error.
    unsigned left = removeRegistrations(r);
    if (left)
        displayWarning("unloadPlugin: \"" + name + "\" left " + std::to_string(left) +
                       (left == 1 ? " registration" : " registrations") + "; removed by the host");
    unmap(r);
    r.loaded = false;
    auto& order = loader().loadOrder;
    // A name is appended only by a load of an unloaded record and removed here, so it appears at
    // most once.
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == name) {
            order.erase(order.begin() + static_cast<long>(i));
            break;
        }
    return MStatus();
}

}  // namespace detail

// Loads code linked into the program through the same initialize path as a file, but with no
// handle, so unmap never calls dlclose for it.
MStatus loadLinkedPlugin(const MString& name, PluginEntryFunction initializeFn, PluginEntryFunction uninitializeFn) {
    std::string n(name.asChar(), name.length());
    if (n.empty() || !initializeFn || !uninitializeFn)
        return detail::failWith("loadPlugin: a linked plug-in needs a name and both entry points",
                                MStatus::kInvalidParameter);
    detail::PluginRecord& r = detail::record(n);
    if (r.loaded) return detail::failWith("loadPlugin: plug-in \"" + n + "\" is already loaded");
    r.handle = nullptr;
    r.initialize = initializeFn;
    r.uninitialize = uninitializeFn;
    return detail::initialize(r);
}

// Creates a record for an unknown name, so it returns a plug-in object whether or not that plug-in
// was ever loaded.
MObject pluginObject(const MString& name) {
    return detail::record(std::string(name.asChar(), name.length())).object;
}

}  // namespace standin

using standin::detail::Access;
using standin::detail::PluginRecord;
using standin::detail::Registration;

// fImpl points straight at the record, and a null fImpl makes every method fail with
// kInvalidParameter. Passing a default literal such as "Unknown" never changes a field.
MFnPlugin::MFnPlugin(MObject& object, const char* vendor, const char* version, const char* requiredApiVersion,
                     MStatus* ReturnStatus)
    : fImpl(standin::detail::recordOf(object)) {
    if (!fImpl) {
        standin::detail::setStatus(ReturnStatus,
                                   Access::status(MStatus::kInvalidParameter, "the object is not a plug-in"));
        return;
    }
    // The unload builds its function set with the defaults; they do not overwrite what the load gave.
    if (vendor && std::string(vendor) != "Unknown") fImpl->vendor = vendor;
    if (version && std::string(version) != "Unknown") fImpl->version = version;
    if (requiredApiVersion && std::string(requiredApiVersion) != "Any") fImpl->apiVersion = requiredApiVersion;
    standin::detail::setStatus(ReturnStatus, MStatus());
}

MFnPlugin::~MFnPlugin() {}

namespace {

// Reads the string field of the record chosen by the member pointer. A null record yields an empty
// MString and kInvalidParameter.
MString field(const PluginRecord* r, const std::string PluginRecord::*member, MStatus* ReturnStatus) {
    if (!r) {
        standin::detail::setStatus(ReturnStatus,
                                   Access::status(MStatus::kInvalidParameter, "the object is not a plug-in"));
        return MString();
    }
    standin::detail::setStatus(ReturnStatus, MStatus());
    const std::string& v = r->*member;
    return MString(v.c_str(), static_cast<int>(v.size()));
}


}  // namespace

MString MFnPlugin::vendor(MStatus* ReturnStatus) const { return field(fImpl, &PluginRecord::vendor, ReturnStatus); }
MString MFnPlugin::version(MStatus* ReturnStatus) const {
    return field(fImpl, &PluginRecord::version, ReturnStatus);
}
MString MFnPlugin::apiVersion(MStatus* ReturnStatus) const {
    return field(fImpl, &PluginRecord::apiVersion, ReturnStatus);
}
MString MFnPlugin::name(MStatus* ReturnStatus) const { return field(fImpl, &PluginRecord::name, ReturnStatus); }

// The registration is recorded only when the call succeeds, so forget and host cleanup see only
// registrations that took effect.
MStatus MFnPlugin::registerCommand(const MString& commandName, MCreatorFunction creatorFunction,
                                   MCreateSyntaxFunction createSyntaxFunction) {
    PluginRecord* r = fImpl;
    MStatus s = standin::detail::registration(r, "MFnPlugin::registerCommand", text(commandName), [&]() {
        return standin::detail::registerCommand(r->name, commandName, creatorFunction, createSyntaxFunction);
    });
    if (s) r->registrations.push_back(Registration{Registration::Command, text(commandName), 0});
    return s;
}

// On success, forgets the newest command entry with this name. A failed deregistration keeps the
// entry for host cleanup at unload.
MStatus MFnPlugin::deregisterCommand(const MString& commandName) {
    PluginRecord* r = fImpl;
    MStatus s = standin::detail::registration(r, "MFnPlugin::deregisterCommand", text(commandName), [&]() {
        return standin::detail::deregisterCommand(r->name, commandName);
    });
    if (s) standin::detail::forget(*r, Registration::Command, text(commandName), 0);
    return s;
}

MStatus MFnPlugin::registerContextCommand(const MString& contextCmdName, MCreatorFunction creatorFunction) {
    PluginRecord* r = fImpl;
    MStatus s = standin::detail::registration(r, "MFnPlugin::registerContextCommand", text(contextCmdName), [&]() {
        return standin::detail::registerContextCommand(r->name, contextCmdName, creatorFunction);
    });
    if (s) r->registrations.push_back(Registration{Registration::ContextCommand, text(contextCmdName), 0});
    return s;
}

MStatus MFnPlugin::deregisterContextCommand(const MString& contextCmdName) {
    PluginRecord* r = fImpl;
    MStatus s = standin::detail::registration(r, "MFnPlugin::deregisterContextCommand", text(contextCmdName),
                                              [&]() {
                                                  return standin::detail::deregisterContextCommand(r->name,
                                                                                                   contextCmdName);
                                              });
    if (s) standin::detail::forget(*r, Registration::ContextCommand, text(contextCmdName), 0);
    return s;
}

// The log subject pairs name and id, e.g. a type id of 123 logs "<name> 0x7b".
MStatus MFnPlugin::registerData(const MString& typeName, const MTypeId& typeId, MCreatorFunction creatorFunction,
                                MPxData::Type type) {
    PluginRecord* r = fImpl;
    std::string what = text(typeName) + " " + standin::detail::hexId(typeId.id());
    MStatus s = standin::detail::registration(r, "MFnPlugin::registerData", what, [&]() {
        return standin::detail::registerDataType(r->name, typeName, typeId, creatorFunction, type);
    });
    if (s) r->registrations.push_back(Registration{Registration::Data, text(typeName), typeId.id()});
    return s;
}

// Data entries are matched by id alone, so no name is passed to forget.
MStatus MFnPlugin::deregisterData(const MTypeId& typeId) {
    PluginRecord* r = fImpl;
    MStatus s = standin::detail::registration(r, "MFnPlugin::deregisterData", standin::detail::hexId(typeId.id()),
                                              [&]() { return standin::detail::deregisterDataType(r->name, typeId); });
    if (s) standin::detail::forget(*r, Registration::Data, std::string(), typeId.id());
    return s;
}

// Recorded with its id, which is what deregisterNode and host cleanup match on.
MStatus MFnPlugin::registerNode(const MString& typeName, const MTypeId& typeId, MCreatorFunction creatorFunction,
                                MInitializeFunction initFunction, MPxNode::Type type, const MString* classification) {
    (void)classification;  // drawing classifications have no meaning without a viewport
    PluginRecord* r = fImpl;
    std::string what = text(typeName) + " " + standin::detail::hexId(typeId.id());
    MStatus s = standin::detail::registration(r, "MFnPlugin::registerNode", what, [&]() {
        return standin::detail::registerNodeType(r->name, typeName, typeId, creatorFunction, initFunction, type);
    });
    if (s) r->registrations.push_back(Registration{Registration::Node, text(typeName), typeId.id()});
    return s;
}

// Node entries are matched by id alone. On failure the entry stays for host cleanup at unload.
MStatus MFnPlugin::deregisterNode(const MTypeId& typeId) {
    PluginRecord* r = fImpl;
    MStatus s = standin::detail::registration(r, "MFnPlugin::deregisterNode", standin::detail::hexId(typeId.id()),
                                              [&]() { return standin::detail::deregisterNodeType(r->name, typeId); });
    if (s) standin::detail::forget(*r, Registration::Node, std::string(), typeId.id());
    return s;
}
