#ifndef STANDIN_SUPPORT_TEST_HOOKS_H
#define STANDIN_SUPPORT_TEST_HOOKS_H
// The host side of the test hooks: counters, failure injection, the registration log, and the
// main-thread guard of scene calls.
//
// The hooks sit on hot paths (plug reads and writes, closest-point queries from many threads), so
// while nothing is armed they cost a relaxed atomic add and a flag test: no lock, no string. Call
// sites and counters are resolved to their records once (a static per site); the by-name forms
// below look the record up under a lock and are meant for cold paths.

#include <maya/MStatus.h>

#include <atomic>
#include <string>

namespace standin {
namespace detail {

struct CallRecord;
struct CounterRecord;

// One injectable call site. Sites of one name share their record ("MPlug::getValue" in each getter).
class HookSite {
public:
    explicit HookSite(const char* fn);
    CallRecord* record;
};

// Every injectable function calls this first. True when this call must fail: *status then holds
// the injected code. Counts the call either way (testing::callCount).
bool injectFailure(HookSite& site, MStatus* status);
// The same by name (overloads share one): for names made at run time and cold paths.
bool injectFailure(const char* fn, MStatus* status);

// A counter's record; stable for the process, so it may be kept (an attribute keeps its
// "plugWrite.<name>").
CounterRecord* counterRecord(const std::string& name);
void count(CounterRecord* counter, long n = 1);
void count(const std::string& name, long n = 1);

void logRegistration(const std::string& line);

// Pool threads mark themselves; scene calls made from one fail and count "hostCallFromPool".
void setPoolThread(bool onPool);
bool onPoolThread();
// True (and counts, and sets *status to kFailure) when called from a pool thread.
bool refuseFromPool(const char* fn, MStatus* status);

// Host code that uses the API for its own work (the paint driver's mesh reads, a transform's
// matrix element) runs inside one of these: its calls are neither counted nor failed, so that the
// nth call a test names is the plug-in's.
class HostCallScope {
public:
    HostCallScope();
    ~HostCallScope();
    HostCallScope(const HostCallScope&) = delete;
    HostCallScope& operator=(const HostCallScope&) = delete;

private:
    bool previous_;
};

// Hooks of other areas register a reset function here, run by standin::testing::reset().
void addResetHook(void (*fn)());

}  // namespace detail
}  // namespace standin

// The injection check of a call site with a fixed name: `if (STANDIN_INJECT("MFnMesh::create", &st))`.
#define STANDIN_INJECT(fn, status)                                    \
    ([&]() -> bool {                                                  \
        static ::standin::detail::HookSite standinSite_(fn);          \
        return ::standin::detail::injectFailure(standinSite_, status); \
    }())

// A counter with a fixed name: `STANDIN_COUNT("setWeights");`.
#define STANDIN_COUNT(name)                                                                \
    do {                                                                                   \
        static ::standin::detail::CounterRecord* const standinCounter_ =                  \
            ::standin::detail::counterRecord(name);                                        \
        ::standin::detail::count(standinCounter_);                                         \
    } while (0)

#endif
