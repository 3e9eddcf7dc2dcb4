/*
 * Declares MSyntax, the description of what a command accepts. It covers flags with up to six
 * argument types, positional arguments, an object list with a format and a count range, whether
 * the selection stands in for missing objects, and whether query and edit modes are allowed. The
 * description itself lives in a SyntaxData held through a shared pointer.
 */
#ifndef STANDIN_MSYNTAX_H
#define STANDIN_MSYNTAX_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>

#include <climits>
#include <memory>

namespace standin {
namespace detail {
// Only named here; MSyntax reaches it through fImpl.
struct SyntaxData;
}  // namespace detail
}  // namespace standin

// The flags, command arguments and objects a command accepts.
class MSyntax {
public:
    enum MArgType {
        kInvalidArgType = 0,
        kNoArg = 1,
        kBoolean = 2,
        kLong = 3,
        kDouble = 4,
        kString = 5,
        kUnsigned = 6,
        kDistance = 7,
        kAngle = 8,
        kTime = 9,
        kSelectionItem = 10,
        kLastArgType
    };
    enum MObjectFormat {
        kInvalidObjectFormat = 0,
        kNone = 1,
        kStringObjects = 2,
        kSelectionList = 3,
        kLastObjectFormat
    };

    MSyntax();
    MSyntax(const MSyntax& other);
    ~MSyntax();
    MSyntax& operator=(const MSyntax& other);

    // Argument slots left out default to kNoArg. So addFlag("-ss", "-skipSelect") declares a flag
    // that takes no value, while passing kString once gives a flag with one string argument.
    MStatus addFlag(const char* shortName, const char* longName, MArgType argType1 = kNoArg,
                    MArgType argType2 = kNoArg, MArgType argType3 = kNoArg, MArgType argType4 = kNoArg,
                    MArgType argType5 = kNoArg, MArgType argType6 = kNoArg);
    MStatus makeFlagMultiUse(const char* flagName);
    MStatus addArg(MArgType arg);

    void useSelectionAsDefault(bool useSelectionAsDefault);
    MStatus setObjectType(MObjectFormat objectFormat, unsigned int minimumObjects,
                          unsigned int maximumObjects);
    MStatus setObjectType(MObjectFormat objectFormat, unsigned int minimumObjects = 0);

    void enableQuery(bool supportsQuery = true);
    void enableEdit(bool supportsEdit = true);

private:
    friend struct standin::detail::Access;
    std::shared_ptr<standin::detail::SyntaxData> fImpl;
};

#endif
