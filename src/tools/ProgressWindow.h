#ifndef TOOLS_PROGRESSWINDOW_H
#define TOOLS_PROGRESSWINDOW_H

#include <string>

// Progress of one weight-tool run in the host's progress window, with cancellation.
//
// The counter starts hidden: the host window opens only on the first add() after the process has
// used one second of processor time since start(), so that short runs never flash a window.
// Progress counted while hidden is carried into the window when it opens. The destructor closes
// the window. Main thread only.
//
// Reading the processor clock costs about as much as a unit of the cheaper tools' work, so while hidden
// the counter reads it only every `stride` adds, the stride adapted so that the reads come about once
// per millisecond of work: the window still opens within about a millisecond of its delay.
class ProgressWindow {
public:
    ProgressWindow(std::string title, int maximum);
    ~ProgressWindow();

    // Restarts the counter hidden, with the range 0..maximum. No host call.
    void start(std::string title, int maximum);
    // Counts amount units of work; opens the window when the delay has passed and it is free.
    void add(int amount);
    // True when the window is shown and the user cancelled it; a hidden counter is never cancelled.
    bool isCanceled() const;
    // Closes the window if this counter opened it.
    void stop();

private:
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    bool tryShow();
    // Whether the delay has passed, reading the clock only when the stride of adds is used up.
    bool delayPassed();

    long long startTime;  // processor clock at start(), in clock() ticks
    bool shown;
    std::string title;  // also the window's status text
    int maximum;
    int hiddenProgress;
    // The delay was seen to have passed: every add tries to open the window, without the clock.
    bool delayOver;
    long long lastRead;  // the clock at the last read
    int stride;          // adds between reads
    int untilRead;       // adds left before the next read
};

#endif
