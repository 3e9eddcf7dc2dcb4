/*
 * Builds the plug-in path from QV_BUILD_DIR, or from the working folder when that variable is
 * unset.
 */
#include "pluginPath.h"

#include <cstdlib>

namespace testsupport {

std::string pluginPath() {
    const char* dir = std::getenv("QV_BUILD_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/quillmarrow.so";
}

}  // namespace testsupport
