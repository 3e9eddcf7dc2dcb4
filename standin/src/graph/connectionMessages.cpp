// MDGMessage connection callbacks: the graph reports every connection made or broken once the change
// is complete, to the callbacks in registration order. A callback registered or removed by another
// callback takes effect from the next report on.

#include "graph/graph.h"
#include "support/exceptionBoundary.h"
#include "support/testHooks.h"

#include <maya/MDGMessage.h>
#include <maya/MMessage.h>
#include <maya/MPlug.h>

#include <vector>

namespace standin {
namespace detail {

namespace {

struct ConnectionCallback {
    MCallbackId id;
    MMessage::MConnFunction func;
    void* clientData;
};

struct CallbackRegistry {
    std::vector<ConnectionCallback> connection;
    MCallbackId nextId = 1;
};

// Never destroyed: scenes emptied at exit still report their connections.
CallbackRegistry& callbacks() {
    static CallbackRegistry* registry = new CallbackRegistry;
    return *registry;
}

}  // namespace

void notifyConnection(Node* src, const PlugPath& srcPath, Node* dst, const PlugPath& dstPath, bool made) {
    CallbackRegistry& registry = callbacks();
    if (registry.connection.empty()) return;
    const std::vector<ConnectionCallback> current = registry.connection;
    for (const ConnectionCallback& callback : current) {
        MPlug srcPlug = makePlug(src, srcPath);
        MPlug dstPlug = makePlug(dst, dstPath);
        guardedVoid([&]() { callback.func(srcPlug, dstPlug, made, callback.clientData); });
    }
}

}  // namespace detail
}  // namespace standin

using standin::detail::callbacks;

MCallbackId MDGMessage::addConnectionCallback(MMessage::MConnFunction func, void* clientData, MStatus* status) {
    MStatus st;
    if (standin::detail::refuseFromPool("MDGMessage::addConnectionCallback", &st) ||
        STANDIN_INJECT("MDGMessage::addConnectionCallback", &st)) {
        if (status) *status = st;
        return 0;
    }
    if (func == nullptr) {
        if (status) *status = MStatus(MStatus::kInvalidParameter);
        return 0;
    }
    standin::detail::CallbackRegistry& registry = callbacks();
    const MCallbackId id = registry.nextId++;
    registry.connection.push_back({id, func, clientData});
    if (status) *status = MStatus();
    return id;
}

MStatus MMessage::removeCallback(MCallbackId id) {
    std::vector<standin::detail::ConnectionCallback>& list = callbacks().connection;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->id == id) {
            list.erase(it);
            return MStatus();
        }
    }
    return MStatus(MStatus::kFailure);
}
