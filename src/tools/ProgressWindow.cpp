#include "tools/ProgressWindow.h"

#include <maya/MProgressWindow.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

#include <ctime>
#include <iostream>

namespace {

// clock() counts 1,000,000 ticks per second of processor time.
const long long SHOW_DELAY_TICKS = 1000000;
// Processor time between clock reads aimed at, and the most adds between two reads.
const long long READ_TICKS = 1000;
const int MAX_STRIDE = 1 << 16;

long long processorClock() { return static_cast<long long>(clock()); }

}  // namespace

ProgressWindow::ProgressWindow(std::string title, int maximum)
    : startTime(0),
      shown(false),
      maximum(0),
      hiddenProgress(0),
      delayOver(false),
      lastRead(0),
      stride(1),
      untilRead(1) {
    start(title, maximum);
}

ProgressWindow::~ProgressWindow() { stop(); }

void ProgressWindow::start(std::string title, int maximum) {
    this->maximum = maximum;
    this->title = title;
    startTime = processorClock();
    hiddenProgress = 0;
    shown = false;
    delayOver = false;
    lastRead = startTime;
    stride = 1;
    untilRead = 1;
}

bool ProgressWindow::delayPassed() {
    if (delayOver) {
        return true;
    }
    if (--untilRead > 0) {
        return false;
    }
    const long long now = processorClock();
    // The adds since the last read took `spent`: the next stride aims at READ_TICKS. It grows by doubling
    // only, so that a run whose units get slower is read again soon.
    const long long spent = now - lastRead;
    if (spent < READ_TICKS / 2) {
        stride = stride < MAX_STRIDE / 2 ? stride * 2 : MAX_STRIDE;
    } else if (spent > READ_TICKS) {
        const long long scaled = static_cast<long long>(stride) * READ_TICKS / spent;
        stride = scaled < 1 ? 1 : static_cast<int>(scaled);
    }
    lastRead = now;
    untilRead = stride;
    delayOver = now > startTime + SHOW_DELAY_TICKS;
    return delayOver;
}

bool ProgressWindow::tryShow() {
    if (!MProgressWindow::reserve()) return false;
    shown = true;
    MString text(title.c_str(), static_cast<int>(title.size()));
    // Only the end of the window is checked: a window that fails to set up still gets closed.
    MProgressWindow::setProgressRange(0, maximum);
    MProgressWindow::setTitle(text);
    MProgressWindow::setInterruptable(true);
    MProgressWindow::setProgress(hiddenProgress);
    MProgressWindow::startProgress();
    MProgressWindow::setProgressStatus(text);
    return true;
}

void ProgressWindow::add(int amount) {
    // Processor time of the whole process: a run that only waits never opens the window.
    if (!shown && delayPassed()) tryShow();
    if (shown)
        MProgressWindow::advanceProgress(amount);
    else
        hiddenProgress += amount;
}

bool ProgressWindow::isCanceled() const { return shown && MProgressWindow::isCancelled(); }

void ProgressWindow::stop() {
    if (!shown) return;
    MStatus status = MProgressWindow::endProgress();
    shown = false;
    if (!status) {
        std::cerr << "\nAPI error detected in " << "src/ProgressWindow" << " at line " << 31 << std::endl;
        status.perror("");
    }
}
