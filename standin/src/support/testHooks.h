#ifndef STANDIN_SUPPORT_TEST_HOOKS_H
#define STANDIN_SUPPORT_TEST_HOOKS_H
// The host side of the test hooks: counters, failure injection, the registration log, and the
// main-thread guard of scene calls.

#include <maya/MStatus.h>

#include <string>

namespace standin {
namespace detail {

void count(const std::string& name, long n = 1);

// Every injectable function calls this first with its name ("MPlug::setValue"; overloads share one).
// True when this call must fail: *status then holds the injected code.
bool injectFailure(const char* fn, MStatus* status);

void logRegistration(const std::string& line);

// Pool threads mark themselves; scene calls made from one fail and count "hostCallFromPool".
void setPoolThread(bool onPool);
bool onPoolThread();
// True (and counts, and sets *status to kFailure) when called from a pool thread.
bool refuseFromPool(const char* fn, MStatus* status);

// Hooks of other areas register a reset function here, run by standin::testing::reset().
void addResetHook(void (*fn)());

}  // namespace detail
}  // namespace standin

#endif
