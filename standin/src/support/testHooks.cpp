/*
 * Keeps the process-wide records behind the test hooks: per-name call counts with optional
 * injected failures, named counters, the registration log and reset functions. A call site
 * resolves its name to a record once, under the mutex. After that it counts with a relaxed add
 * into its thread's shard, and only an armed record takes the lock to decide whether this call
 * fails. testing::failCall arms a record, and reset zeroes everything and then runs the registered
 * hooks.
 */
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

// Threads take shards round-robin, so with more than sixteen threads several share one shard.
constexpr unsigned kShards = 16;

// Threads count into their own shard, so that concurrent queries do not share a cache line.
struct alignas(64) Shard {
    std::atomic<unsigned long> n{0};
};

struct Injection {
    unsigned nth = 0;  // calls left before the failing one, counted from 1
    MStatus::MStatusCode code = MStatus::kFailure;
    bool persistent = false;
    bool fired = false;
};

unsigned shardIndex() {
    static std::atomic<unsigned> next{0};
    // Each thread picks its shard on first use and keeps it for its lifetime.
    thread_local unsigned mine = next.fetch_add(1, std::memory_order_relaxed) % kShards;
    return mine;
}

}  // namespace

struct CallRecord {
    Shard calls[kShards];
    std::atomic<bool> armed{false};  // an injection waits; read without the lock
    Injection injection;             // under the state's mutex

    void countCall() { calls[shardIndex()].n.fetch_add(1, std::memory_order_relaxed); }
    unsigned long total() const {
        unsigned long t = 0;
        for (const Shard& s : calls) t += s.n.load(std::memory_order_relaxed);
        return t;
    }
    void clearCalls() {
        for (Shard& s : calls) s.n.store(0, std::memory_order_relaxed);
    }
};

struct CounterRecord {
    std::atomic<long> value{0};
};

namespace {

// Records are never freed: call sites and attributes keep pointers to them for the process.
struct HookState {
    std::mutex mutex;
    std::map<std::string, CounterRecord*> counters;
    std::map<std::string, CallRecord*> calls;
    std::vector<std::string> registrationLog;
    std::vector<void (*)()> resetHooks;

    CallRecord* call(const std::string& fn) {
        // operator[] inserts a null pointer for a new name, which is then filled, so every site of
        // one name shares the same record.
        CallRecord*& r = calls[fn];
        if (!r) r = new CallRecord;
        return r;
    }
    CounterRecord* counter(const std::string& name) {
        CounterRecord*& r = counters[name];
        if (!r) r = new CounterRecord;
        return r;
    }
    void disarmAll() {
        for (auto& kv : calls) {
            kv.second->armed.store(false, std::memory_order_relaxed);
            // Disarming keeps the records and their call counts; only the injection is cleared.
            kv.second->injection = Injection();
        }
    }
};

HookState& state() {
    static HookState* s = new HookState;  // never destroyed: plug-ins may count during exit
    return *s;
}

thread_local bool tlsPoolThread = false;
thread_local bool tlsHostCall = false;

}  // namespace

HookSite::HookSite(const char* fn) {
    HookState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    record = s.call(fn);
}

namespace {

bool inject(CallRecord* r, MStatus* status) {
    // Calls made inside a HostCallScope are neither counted nor failed, so the nth call a test
    // names is the plug-in's own.
    if (tlsHostCall) return false;
    r->countCall();
    // The acquire test keeps the unarmed path free of the lock. The second test under the lock
    // catches another thread that disarmed or fired the injection in between.
    if (!r->armed.load(std::memory_order_acquire)) return false;
    HookState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Injection& inj = r->injection;
    if (!r->armed.load(std::memory_order_relaxed)) return false;
    // With nth 3, the first two calls leave nth at 2 and then 1 and pass, and the third reaches 0
    // and fails. A persistent injection, once fired, skips the countdown and fails every later
    // call.
    if (!inj.fired) {
        if (--inj.nth > 0) return false;
        inj.fired = true;
    }
    // A null status still fails the call; only the injected code goes unreported.
    if (status) *status = MStatus(inj.code);
    if (!inj.persistent) {
        r->armed.store(false, std::memory_order_relaxed);
        // A one-shot injection disarms itself after firing, so the next call passes.
        inj = Injection();
    }
    return true;
}

}  // namespace

bool injectFailure(HookSite& site, MStatus* status) { return inject(site.record, status); }

bool injectFailure(const char* fn, MStatus* status) {
    CallRecord* r;
    {
        HookState& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        r = s.call(fn);
    }
    return inject(r, status);
}

CounterRecord* counterRecord(const std::string& name) {
    HookState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.counter(name);
}

void count(CounterRecord* counter, long n) { counter->value.fetch_add(n, std::memory_order_relaxed); }

void count(const std::string& name, long n) { count(counterRecord(name), n); }

void logRegistration(const std::string& line) {
    HookState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.registrationLog.push_back(line);
}

HostCallScope::HostCallScope() : previous_(tlsHostCall) { tlsHostCall = true; }
HostCallScope::~HostCallScope() { tlsHostCall = previous_; }

void setPoolThread(bool onPool) { tlsPoolThread = onPool; }
bool onPoolThread() { return tlsPoolThread; }

bool refuseFromPool(const char* fn, MStatus* status) {
    (void)fn;
    // The fn argument is ignored; every refusal counts under the one name "hostCallFromPool".
    if (!tlsPoolThread) return false;
    STANDIN_COUNT("hostCallFromPool");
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
    detail::CallRecord* r = s.call(fn);
    // An nth of 0 is taken as 1, so the very next call fails.
    r->injection = detail::Injection{nth == 0 ? 1u : nth, code, persistent, false};
    r->armed.store(true, std::memory_order_release);
}

void clearFailures() {
    detail::HookState& s = detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.disarmAll();
}

unsigned long callCount(const std::string& fn) {
    detail::HookState& s = detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.calls.find(fn);
    return it == s.calls.end() ? 0 : it->second->total();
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
    return it == s.counters.end() ? 0 : it->second->value.load(std::memory_order_relaxed);
}

void resetCounters() {
    detail::HookState& s = detail::state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto& kv : s.counters) kv.second->value.store(0, std::memory_order_relaxed);
}

void reset() {
    std::vector<void (*)()> hooks;
    {
        detail::HookState& s = detail::state();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.disarmAll();
        // Unlike clearFailures, reset also zeroes the call counts that callCount reports.
        for (auto& kv : s.calls) kv.second->clearCalls();
        for (auto& kv : s.counters) kv.second->value.store(0, std::memory_order_relaxed);
        s.registrationLog.clear();
        // The hooks are copied and run after the lock is released, so a hook may call functions
        // that take this mutex without deadlocking.
        hooks = s.resetHooks;
    }
    for (auto fn : hooks) fn();
    // A new scene is started only after every area's hooks have run.
    standin::newScene();
}

}  // namespace testing
}  // namespace standin
