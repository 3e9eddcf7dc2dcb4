/*
 * Declares the reader of an argument list parsed against a syntax. Each object holds only a
 * pointer to a hidden ParserImpl. Flags are named by C strings, and the overloads of the getters
 * are picked by the type of their result argument.
 */
#ifndef STANDIN_MARGPARSER_H
#define STANDIN_MARGPARSER_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MSyntax.h>

namespace standin {
namespace detail {
struct ParserImpl;
}  // namespace detail
}  // namespace standin

// An argument list parsed against a syntax: flags with their arguments, command arguments, objects.
class MArgParser {
public:
    MArgParser();
    // Failure to parse is reported through ReturnStatus when one is given.
    MArgParser(const MSyntax& syntax, const MArgList& argList, MStatus* ReturnStatus = NULL);
    MArgParser(const MArgParser& other);
    virtual ~MArgParser();
    MArgParser& operator=(const MArgParser& other);

    bool isFlagSet(const char* flag, MStatus* ReturnStatus = NULL) const;
    bool isEdit(MStatus* ReturnStatus = NULL) const;
    bool isQuery(MStatus* ReturnStatus = NULL) const;
    unsigned int numberOfFlagsUsed() const;
    unsigned int numberOfFlagUses(const char* flag) const;

    // index picks an argument within a flag's use; the overload is chosen by the type of result.
    MStatus getFlagArgument(const char* flag, unsigned int index, bool& result) const;
    MStatus getFlagArgument(const char* flag, unsigned int index, int& result) const;
    MStatus getFlagArgument(const char* flag, unsigned int index, unsigned int& result) const;
    MStatus getFlagArgument(const char* flag, unsigned int index, double& result) const;
    MStatus getFlagArgument(const char* flag, unsigned int index, MString& result) const;
    // Appends the arguments of the i-th use of a flag to args.
    MStatus getFlagArgumentList(const char* flag, unsigned int i, MArgList& args) const;

    MStatus getCommandArgument(unsigned int index, bool& result) const;
    MStatus getCommandArgument(unsigned int index, int& result) const;
    MStatus getCommandArgument(unsigned int index, double& result) const;
    MStatus getCommandArgument(unsigned int index, MString& result) const;

    // Objects as plain strings; MArgDatabase adds a selection-list form and brings this one back
    // into scope with a using-declaration.
    MStatus getObjects(MStringArray& result) const;

protected:
    friend struct standin::detail::Access;
    // Protected rather than private, so the derived MArgDatabase can reach the same parsed data.
    standin::detail::ParserImpl* fImpl;
};

#endif
