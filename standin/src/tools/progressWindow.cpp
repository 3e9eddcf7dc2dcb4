// The host progress window: one window per process, reserved by one user at a time. Nothing is
// drawn; every call is logged with its arguments, a started window keeps a text line on stderr up to
// date, and the test hooks can make the user cancel it.
#include <maya/MProgressWindow.h>
#include <standin/testing.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "support/testHooks.h"
#include "support/object.h"

namespace {

// All window state lives here, and every public call takes mutex before reading or changing it.
// reserved and started are separate so that a holder can set the range, title and status between
// reserve and startProgress; started only becomes true while reserved is true.
struct Window {
    std::mutex mutex;
    bool reserved = false;
    bool started = false;
    bool interruptable = false;
    int minValue = 0;
    int maxValue = 100;
    int value = 0;
    std::string title;
    std::string status;
    // -1 never equals a computed percentage, which is 0..100 because value is clamped into the
    // range, so the first drawLine after clearSettings always writes.
    int shownPercent = -1;  // last percentage written to stderr

    std::vector<std::string> log;
    unsigned cancelCountdown = 0;  // isCancelled calls left before the injected cancel; 0: none
    bool cancelRequested = false;  // the injected cancel has fired; cleared by endProgress
};

// Every method reaches the single window through here; as a function-local static it is created on
// first call, whichever static initialiser runs first.
Window& window() {
    static Window* w = new Window;  // never destroyed: a plug-in may end its window during exit
    return *w;
}

std::string quoted(const MString& s) { return "\"" + std::string(s.asChar()) + "\""; }

// Successful calls are logged bare; a failure appends " -> " and the status's error string, so a
// test can match the exact outcome of each call.
std::string withResult(const std::string& call, const MStatus& status) {
    if (status) return call;
    return call + " -> " + std::string(status.errorString().asChar());
}

// Caller holds the mutex.
MStatus logged(Window& w, const std::string& call, const MStatus& status) {
    w.log.push_back(withResult(call, status));
    return status;
}

// Restores what a fresh reservation sees: range 0..100, value 0, not started, not interruptable,
// empty title and status. reserved, the log and the cancel injection are left to the caller.
void clearSettings(Window& w) {
    w.started = false;
    w.interruptable = false;
    w.minValue = 0;
    w.maxValue = 100;
    w.value = 0;
    w.title.clear();
    w.status.clear();
    w.shownPercent = -1;
}

// Takes long long so that value + amount in advanceProgress cannot overflow int before clamping.
// It relies on minValue <= maxValue, which setProgressRange enforces. Example: range 0..100, value
// 90, advance 30 gives 100.
int clamped(const Window& w, long long v) {
    return static_cast<int>(std::min<long long>(std::max<long long>(v, w.minValue), w.maxValue));
}

// Rewrites the text line when the shown percentage changes (every call would flood stderr).
void drawLine(Window& w, bool force) {
    // span is computed in long long because max − min of two ints can exceed int. Range 0..200
    // with value 50 shows 25%; an empty range (min == max) shows 100%.
    long long span = static_cast<long long>(w.maxValue) - w.minValue;
    int percent = span > 0 ? static_cast<int>((w.value - w.minValue) * 100LL / span) : 100;
    if (!force && percent == w.shownPercent) return;
    w.shownPercent = percent;
    std::string text = w.title;
    // The status follows the title after ": ", stands alone when there is no title, and is left
    // out when empty or equal to the title, so title "Load" with status "Load" shows "Load" once.
    if (!w.status.empty() && w.status != w.title) text += text.empty() ? w.status : ": " + w.status;
    // "\r" returns to the start of the line so each draw overwrites the last; the closing newline
    // is written only by endProgress or the reset hook.
    std::cerr << "\r" << text << " " << percent << "% (" << w.value << "/" << w.maxValue << ")"
              << std::flush;
}

// The shared prologue of the setters: refused from pool threads and while not reserved.
MStatus setterStatus(const Window& w, const char* fn) {
    MStatus status;
    if (standin::detail::refuseFromPool(fn, &status)) return status;
    // Only a reservation is needed, not a start, so settings can be made before the window is
    // shown.
    if (!w.reserved) return MStatus(MStatus::kFailure);
    return MStatus(MStatus::kSuccess);
}

// Test reset hook: drops any reservation, the log and any pending cancel, and ends the stderr line
// if a window was showing, so one test's window cannot carry over into the next.
void resetWindow() {
    Window& w = window();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.started) std::cerr << std::endl;
    w.reserved = false;
    clearSettings(w);
    w.log.clear();
    w.cancelCountdown = 0;
    w.cancelRequested = false;
}

struct RegisterReset {
    RegisterReset() { standin::detail::addResetHook(&resetWindow); }
} registerReset;

}  // namespace

// Granted only when the call is not refused from a pool thread, no failure is injected and nobody
// holds the window; a second reserve before endProgress returns false. Granting clears the
// settings but keeps the log.
bool MProgressWindow::reserve() {
    Window& w = window();
    std::lock_guard<std::mutex> lock(w.mutex);
    MStatus status;
    bool granted = false;
    if (!standin::detail::refuseFromPool("MProgressWindow::reserve", &status) &&
        !STANDIN_INJECT("MProgressWindow::reserve", &status) && !w.reserved) {
        w.reserved = true;
        clearSettings(w);
        granted = true;
    }
    // Logged whether granted or not, so a test can see refused reservation attempts.
    w.log.push_back(std::string("reserve() -> ") + (granted ? "true" : "false"));
    return granted;
}

MStatus MProgressWindow::setProgressRange(const int minValue, const int maxValue) {
    Window& w = window();
    std::lock_guard<std::mutex> lock(w.mutex);
    MStatus status = setterStatus(w, "MProgressWindow::setProgressRange");
    // Equal bounds are accepted; min > max is rejected as an invalid parameter and leaves both
    // range and value as they were.
    if (status && minValue > maxValue) status = MStatus(MStatus::kInvalidParameter);
    if (status) {
        w.minValue = minValue;
        w.maxValue = maxValue;
        // The current value is pulled into the new range, e.g. value 150 with new range 0..100
        // becomes 100.
        w.value = clamped(w, w.value);
        if (w.started) drawLine(w, false);
    }
    std::ostringstream call;
    call << "setProgressRange(" << minValue << ", " << maxValue << ")";
    return logged(w, call.str(), status);
}

MStatus MProgressWindow::setTitle(const MString& title) {
    Window& w = window();
    std::lock_guard<std::mutex> lock(w.mutex);
    MStatus status = setterStatus(w, "MProgressWindow::setTitle");
    if (status) {
        w.title = title.asChar();
        // Forced redraw: a title change leaves the percentage the same, and drawLine would
        // otherwise skip it.
        if (w.started) drawLine(w, true);
    }
    return logged(w, "setTitle(" + quoted(title) + ")", status);
}

MStatus MProgressWindow::setProgressStatus(const MString& progressStatus) {
    Window& w = window();
    std::lock_guard<std::mutex> lock(w.mutex);
    MStatus status = setterStatus(w, "MProgressWindow::setProgressStatus");
    if (status) {
        w.status = progressStatus.asChar();
        if (w.started) drawLine(w, true);
    }
    return logged(w, "setProgressStatus(" + quoted(progressStatus) + ")", status);
}

MStatus MProgressWindow::setInterruptable(const bool value) {
    Window& w = window();
    std::lock_guard<std::mutex> lock(w.mutex);
    MStatus status = setterStatus(w, "MProgressWindow::setInterruptable");
    if (status) w.interruptable = value;
    return logged(w, std::string("setInterruptable(") + (value ? "true" : "false") + ")", status);
}

MStatus MProgressWindow::setProgress(const int progress) {
    Window& w = window();
    std::lock_guard<std::mutex> lock(w.mutex);
    MStatus status = setterStatus(w, "MProgressWindow::setProgress");
    if (status) {
        // Out-of-range progress is clamped rather than refused; the log still records the number
        // that was asked for.
        w.value = clamped(w, progress);
        if (w.started) drawLine(w, false);
    }
    return logged(w, "setProgress(" + std::to_string(progress) + ")", status);
}

MStatus MProgressWindow::advanceProgress(const int amount) {
    Window& w = window();
    std::lock_guard<std::mutex> lock(w.mutex);
    MStatus status;
    if (!standin::detail::refuseFromPool("MProgressWindow::advanceProgress", &status)) {
        // Unlike the setters, advancing needs a started window; a reserved but unstarted window
        // reports failure and keeps its value.
        if (w.started) {
            w.value = clamped(w, static_cast<long long>(w.value) + amount);
            drawLine(w, false);
        } else {
            status = MStatus(MStatus::kFailure);
        }
    }
    return logged(w, "advanceProgress(" + std::to_string(amount) + ")", status);
}

int MProgressWindow::progress(MStatus* ReturnStatus) {
    Window& w = window();
    std::lock_guard<std::mutex> lock(w.mutex);
    MStatus status;
    int value = 0;
    if (!standin::detail::refuseFromPool("MProgressWindow::progress", &status)) {
        // Reading the value needs only a reservation; without one the result is 0 with a failure
        // status.
        if (w.reserved)
            value = w.value;
        else
            status = MStatus(MStatus::kFailure);
    }
    standin::detail::setStatus(ReturnStatus, status);
    w.log.push_back(withResult("progress() -> " + std::to_string(value), status));
    return value;
}

MStatus MProgressWindow::startProgress() {
    Window& w = window();
    std::lock_guard<std::mutex> lock(w.mutex);
    MStatus status;
    if (!standin::detail::refuseFromPool("MProgressWindow::startProgress", &status) &&
        !STANDIN_INJECT("MProgressWindow::startProgress", &status)) {
        // A second start on a started window fails, and so does a start before reserve.
        if (w.reserved && !w.started) {
            w.started = true;
            drawLine(w, true);
        } else {
            status = MStatus(MStatus::kFailure);
        }
    }
    return logged(w, "startProgress()", status);
}

MStatus MProgressWindow::endProgress() {
    Window& w = window();
    std::lock_guard<std::mutex> lock(w.mutex);
    MStatus status;
    if (!standin::detail::refuseFromPool("MProgressWindow::endProgress", &status) &&
        !STANDIN_INJECT("MProgressWindow::endProgress", &status)) {
        // A reserved window that never started is still given back, so that a failed start does
        // not lock every later user out; the call reports the missing start.
        if (!w.started) status = MStatus(MStatus::kFailure);
        if (w.started) std::cerr << std::endl;
        w.reserved = false;
        clearSettings(w);
        // cancelCountdown is left alone, so a countdown set during this window can still fire in
        // the next one.
        w.cancelRequested = false;
    }
    return logged(w, "endProgress()", status);
}

bool MProgressWindow::isCancelled(MStatus* ReturnStatus) {
    Window& w = window();
    std::lock_guard<std::mutex> lock(w.mutex);
    MStatus status;
    bool cancelled = false;
    if (!standin::detail::refuseFromPool("MProgressWindow::isCancelled", &status)) {
        // Each call decrements a pending countdown, and the call that brings it to zero sets the
        // cancel. Example: after cancelProgressAfter(3) on a started, interruptable window, the
        // first two calls return false and the third returns true.
        if (w.cancelCountdown > 0 && --w.cancelCountdown == 0) w.cancelRequested = true;
        // A cancel that fires while the window is unstarted or not interruptable stays requested
        // until endProgress or reset, so it is reported once both conditions hold.
        cancelled = w.started && w.interruptable && w.cancelRequested;
    }
    standin::detail::setStatus(ReturnStatus, status);
    w.log.push_back(withResult(std::string("isCancelled() -> ") + (cancelled ? "true" : "false"), status));
    return cancelled;
}

namespace standin {
namespace testing {

void cancelProgressAfter(unsigned n) {
    Window& w = window();
    std::lock_guard<std::mutex> lock(w.mutex);
    // 0 is treated as 1, so the very next isCancelled fires; calling again restarts the countdown
    // and clears a cancel that had already fired.
    w.cancelCountdown = n == 0 ? 1 : n;
    w.cancelRequested = false;
}

// Returns the log itself, not a copy; its entries survive endProgress and are cleared only by the
// reset hook.
const std::vector<std::string>& progressLog() { return window().log; }

}  // namespace testing
}  // namespace standin
