#include "tools/ProgressWindow.h"

#include <maya/MProgressWindow.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

#include <ctime>
#include <iostream>

namespace {

// clock() counts 1,000,000 ticks per second of processor time.
const long long SHOW_DELAY_TICKS = 1000000;

long long processorClock() { return static_cast<long long>(clock()); }

}  // namespace

ProgressWindow::ProgressWindow(std::string title, int maximum)
    : startTime(0), shown(false), maximum(0), hiddenProgress(0) {
    start(title, maximum);
}

ProgressWindow::~ProgressWindow() { stop(); }

void ProgressWindow::start(std::string title, int maximum) {
    this->maximum = maximum;
    this->title = title;
    startTime = processorClock();
    hiddenProgress = 0;
    shown = false;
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
    if (!shown && processorClock() > startTime + SHOW_DELAY_TICKS) tryShow();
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
