#ifndef TESTS_SUPPORT_PLUGINPATH_H
#define TESTS_SUPPORT_PLUGINPATH_H
// Where the build put the plug-in, for tests that load it through the host: quillmarrow.so in the build
// folder CTest names (QV_BUILD_DIR), else in the working folder.

#include <string>

namespace testsupport {

std::string pluginPath();

}  // namespace testsupport

#endif
