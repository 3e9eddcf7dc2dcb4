#ifndef STANDIN_MPROGRESSWINDOW_H
#define STANDIN_MPROGRESSWINDOW_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

// The host's single progress window. A user reserves it, configures it, starts it, advances it and
// ends it, which also gives the reservation back. Setters need a reservation, advancing needs a
// started window; everything else fails with kFailure.
class MProgressWindow {
public:
    // False while someone else holds the window.
    static bool reserve();

    static MStatus setProgressRange(const int minValue, const int maxValue);
    static MStatus setTitle(const MString& title);
    static MStatus setProgressStatus(const MString& progressStatus);
    static MStatus setInterruptable(const bool value);
    static MStatus setProgress(const int progress);
    static MStatus advanceProgress(const int amount);
    static int progress(MStatus* ReturnStatus = NULL);

    static MStatus startProgress();
    static MStatus endProgress();

    // True once the user asked to cancel a started, interruptable window.
    static bool isCancelled(MStatus* ReturnStatus = NULL);
};

#endif
