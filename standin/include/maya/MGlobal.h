/*
 * Host-wide services: querying how the host runs, reading and changing the active selection,
 * running script text with its result in several types, and printing info, warning and error
 * messages. Every member is static, so callers never need an instance.
 */
#ifndef STANDIN_MGLOBAL_H
#define STANDIN_MGLOBAL_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

// Host-wide services: commands, messages, the active selection.
class MGlobal {
public:
    enum MMayaState { kBaseUIMode, kInteractive, kBatch, kLibraryApp };
    // How setActiveSelectionList merges the given list with the current selection: replace it,
    // toggle items, append, remove, or put the items at the head.
    enum ListAdjustment { kReplaceList, kXORWithList, kAddToList, kRemoveFromList, kAddToHeadOfList };

    static MMayaState mayaState(MStatus* ReturnStatus = NULL);

    static MStatus getActiveSelectionList(MSelectionList& dest, bool orderedSelectionIfAvailable = false);
    static MStatus setActiveSelectionList(const MSelectionList& src, ListAdjustment = kReplaceList);
    static MStatus getRichSelection(MRichSelection& dest, bool defaultToActiveSelection = true);

    // Runs script text; the status is that of the first failing statement.
    static MStatus executeCommand(const MString& command, bool displayEnabled = false,
                                  bool undoEnabled = false);
    // Each of these overloads runs script text just as the plain overload does and stores the
    // command's result in the given type; the status follows the same first-failure rule.
    static MStatus executeCommand(const MString& command, MString& result, bool displayEnabled = false,
                                  bool undoEnabled = false);
    static MStatus executeCommand(const MString& command, int& result, bool displayEnabled = false,
                                  bool undoEnabled = false);
    static MStatus executeCommand(const MString& command, double& result, bool displayEnabled = false,
                                  bool undoEnabled = false);
    static MStatus executeCommand(const MString& command, MStringArray& result,
                                  bool displayEnabled = false, bool undoEnabled = false);
    static MStatus executeCommand(const MString& command, MIntArray& result, bool displayEnabled = false,
                                  bool undoEnabled = false);
    static MStatus executeCommand(const MString& command, MDoubleArray& result,
                                  bool displayEnabled = false, bool undoEnabled = false);

    // Message output returns nothing, so a failed message is not reported to the caller.
    static void displayInfo(const MString& theMessage);
    static void displayWarning(const MString& theWarning);
    static void displayError(const MString& theError);
};

#endif
