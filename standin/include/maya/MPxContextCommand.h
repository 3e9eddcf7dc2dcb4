/*
 * Declares the base class for the command that creates, edits and queries tool contexts. A
 * subclass must implement makeObj to return a new context. It may override appendSyntax,
 * doEditFlags and doQueryFlags to handle its own flags, reading them through parser() against
 * syntax(). Results go out through the static setResult and appendToResult functions, which have
 * the same signatures as MPxCommand's.
 */
#ifndef STANDIN_MPXCONTEXTCOMMAND_H
#define STANDIN_MPXCONTEXTCOMMAND_H

#include <maya/MApiNamespace.h>
#include <maya/MArgParser.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MSyntax.h>

namespace standin {
namespace detail {
struct ContextCommandImpl;
}  // namespace detail
}  // namespace standin

// Base of context commands: the command that creates, edits and queries tool contexts.
class MPxContextCommand {
public:
    MPxContextCommand();
    virtual ~MPxContextCommand();

    virtual MStatus doEditFlags();
    virtual MStatus doQueryFlags();
    // Pure virtual, so every concrete subclass must provide it.
    virtual MPxContext* makeObj() = 0;
    virtual MStatus appendSyntax();

    MSyntax syntax() const;
    MArgParser parser() const;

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

private:
    // Private copy operations keep two commands from sharing one fImpl pointer.
    MPxContextCommand(const MPxContextCommand&);
    MPxContextCommand& operator=(const MPxContextCommand&);
    friend struct standin::detail::Access;
    standin::detail::ContextCommandImpl* fImpl;
};

#endif
