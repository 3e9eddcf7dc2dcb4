#ifndef STANDIN_MPXCOMMAND_H
#define STANDIN_MPXCOMMAND_H

#include <maya/MApiNamespace.h>
#include <maya/MArgList.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MSyntax.h>

namespace standin {
namespace detail {
struct CommandEntry;
}  // namespace detail
}  // namespace standin

// Base of plug-in commands. The host creates one per invocation, calls doIt, and keeps it for
// undo and redo when doIt succeeded and isUndoable() answers true.
class MPxCommand {
public:
    MPxCommand();
    virtual ~MPxCommand();

    virtual MStatus doIt(const MArgList& args) = 0;
    virtual MStatus undoIt();
    virtual MStatus redoIt();
    virtual bool isUndoable() const;
    virtual bool hasSyntax() const;

    // The syntax made by the syntax creator at registration.
    MSyntax syntax() const;

    // Results of the innermost running invocation.
    static void clearResult();
    static void setResult(bool result);
    static void setResult(int result);
    static void setResult(double result);
    static void setResult(const char* result);
    static void setResult(const MString& result);
    static void setResult(const MIntArray& result);
    static void setResult(const MDoubleArray& result);
    static void setResult(const MStringArray& result);
    static void appendToResult(bool result);
    static void appendToResult(int result);
    static void appendToResult(double result);
    static void appendToResult(const char* result);
    static void appendToResult(const MString& result);

    static void displayInfo(const MString& theInfo);
    static void displayWarning(const MString& theWarning);
    static void displayError(const MString& theError);

private:
    MPxCommand(const MPxCommand&);
    MPxCommand& operator=(const MPxCommand&);
    friend struct standin::detail::Access;
    const standin::detail::CommandEntry* fImpl;
};

#endif
