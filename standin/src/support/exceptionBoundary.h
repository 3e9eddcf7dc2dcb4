#ifndef STANDIN_SUPPORT_EXCEPTION_BOUNDARY_H
#define STANDIN_SUPPORT_EXCEPTION_BOUNDARY_H
// The exception boundary: every host call into plug-in code goes through guarded(), so that an
// exception escaping the plug-in is reported and counted and the call fails, as it would crash a host.

#include <maya/MStatus.h>

#include <exception>
#include <string>
#include <type_traits>

namespace standin {
namespace detail {

// Prints "// Error: uncaught exception in plug-in: <what> //" and counts "uncaughtException".
void reportUncaughtException(const std::string& what);

// Runs f; an escaping exception is reported and gives `onThrow`.
template <class F, class R = std::invoke_result_t<F&>>
R guarded(F f, R onThrow) {
    try {
        return f();
    } catch (const std::exception& e) {
        reportUncaughtException(e.what());
    } catch (...) {
        reportUncaughtException("non-standard exception");
    }
    return onThrow;
}

template <class F>
MStatus guardedStatus(F f) {
    return guarded(f, MStatus(MStatus::kFailure));
}

// For plug-in calls returning nothing; true when no exception escaped.
template <class F>
bool guardedVoid(F f) {
    return guarded([&]() { f(); return true; }, false);
}

}  // namespace detail
}  // namespace standin

#endif
