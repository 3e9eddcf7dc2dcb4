#ifndef TOOLS_PROGRESSWINDOW_H
#define TOOLS_PROGRESSWINDOW_H

#include <string>

// Progress of one weight-tool run in the host's progress window, with cancellation.
//
// The counter starts hidden: the host window opens only on the first add() after the process has
// used one second of processor time since start(), so that short runs never flash a window.
// Progress counted while hidden is carried into the window when it opens. The destructor closes
// the window. Main thread only.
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

    long long startTime;  // processor clock at start(), in clock() ticks
    bool shown;
    std::string title;  // also the window's status text
    int maximum;
    int hiddenProgress;
};

#endif
