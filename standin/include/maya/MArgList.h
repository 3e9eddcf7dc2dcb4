#ifndef STANDIN_MARGLIST_H
#define STANDIN_MARGLIST_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

namespace standin {
namespace detail {
struct ArgListImpl;
}  // namespace detail
}  // namespace standin

// The arguments of a command invocation: the tokens after the command name, each a flag, a quoted
// string, a bare word, a number, or a {...} list (one array element).
class MArgList {
public:
    MArgList();
    MArgList(const MArgList& other);
    ~MArgList();
    MArgList& operator=(const MArgList& other);

    unsigned int length(MStatus* ReturnStatus = NULL) const;

    bool asBool(unsigned int index, MStatus* ReturnStatus = NULL) const;
    int asInt(unsigned int index, MStatus* ReturnStatus = NULL) const;
    double asDouble(unsigned int index, MStatus* ReturnStatus = NULL) const;
    MString asString(unsigned int index, MStatus* ReturnStatus = NULL) const;

    // Array elements: on success index moves past the element.
    MStringArray asStringArray(unsigned int& index, MStatus* ReturnStatus = NULL) const;
    MIntArray asIntArray(unsigned int& index, MStatus* ReturnStatus = NULL) const;
    MDoubleArray asDoubleArray(unsigned int& index, MStatus* ReturnStatus = NULL) const;

    MArgList& addArg(bool arg, MStatus* ReturnStatus = NULL);
    MArgList& addArg(int arg, MStatus* ReturnStatus = NULL);
    MArgList& addArg(double arg, MStatus* ReturnStatus = NULL);
    MArgList& addArg(const MString& arg, MStatus* ReturnStatus = NULL);

    static const unsigned int kInvalidArgIndex;

private:
    friend struct standin::detail::Access;
    standin::detail::ArgListImpl* fImpl;
};

#endif
