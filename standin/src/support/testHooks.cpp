#include "support/testHooks.h"
#include "support/exceptionBoundary.h"

#include <standin/host.h>
#include <standin/testing.h>

#include <map>
#include <mutex>
#include <vector>

namespace standin {
namespace detail {
namespace {

struct Injection {
    unsigned nth;  // calls left before the failing one, counted from 1
    MStatus::MStatusCode code;
    bool persistent;
    bool fired;
};

struct HookState {
    std::mutex mutex;
    std::map<std::string, long> counters;
    std::map<std::string, unsigned long> calls;
    std::map<std::string, Injection> injections;
    std::vector<std::string> registrationLog;
    std::vector<void (*)()> resetHooks;
};

HookState& state() {
    static HookState* s = new HookState;  // never destroyed: plug-ins may count during exit
    return *s;
}

thread_local bool tlsPoolThread = false;

}  // namespace

void count(const std::string& name, long n) {
    HookState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.counters[name] += n;
}

bool injectFailure(const char* fn, MStatus* status) {
    HookState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.calls[fn];
    auto it = s.injections.find(fn);
    if (it == s.injections.end()) return false;
    Injection& inj = it->second;
    if (inj.fired) {
        if (!inj.persistent) return false;
    } else {
        if (--inj.nth > 0) return false;
        inj.fired = true;
    }
    if (status) *status = MStatus(inj.code);
    if (!inj.persistent) s.injections.erase(it);
    return true;
}

void logRegistration(const std::string& line) {
    HookState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.registrationLog.push_back(line);
}

void setPoolThread(bool onPool) { tlsPoolThread = onPool; }
bool onPoolThread() { return tlsPoolThread; }

bool refuseFromPool(const char* fn, MStatus* status) {
    (void)fn;
    if (!tlsPoolThread) return false;
    count("hostCallFromPool");
    if (status) *status = MStatus(MStatus::kFailure);
    return true;
}

void addResetHook(void (*fn)()) {
    HookState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.resetHooks.push_back(fn);
}

}  // namespace detail

namespace testing {

void failCall(const std::string& fn, unsigned nth, MStatus::MStatusCode code, bool persistent) {
    detail::HookState& s = detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.injections[fn] = detail::Injection{nth == 0 ? 1u : nth, code, persistent, false};
}

void clearFailures() {
    detail::HookState& s = detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.injections.clear();
}

unsigned long callCount(const std::string& fn) {
    detail::HookState& s = detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.calls.find(fn);
    return it == s.calls.end() ? 0 : it->second;
}

const std::vector<std::string>& registrationLog() { return detail::state().registrationLog; }

void clearRegistrationLog() {
    detail::HookState& s = detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.registrationLog.clear();
}

long counter(const std::string& name) {
    detail::HookState& s = detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.counters.find(name);
    return it == s.counters.end() ? 0 : it->second;
}

void resetCounters() {
    detail::HookState& s = detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.counters.clear();
}

void reset() {
    std::vector<void (*)()> hooks;
    {
        detail::HookState& s = detail::state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.injections.clear();
        s.calls.clear();
        s.counters.clear();
        s.registrationLog.clear();
        hooks = s.resetHooks;
    }
    for (auto fn : hooks) fn();
    standin::newScene();
}

}  // namespace testing
}  // namespace standin

