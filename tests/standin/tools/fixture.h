#ifndef TESTS_STANDIN_TOOLS_FIXTURE_H
#define TESTS_STANDIN_TOOLS_FIXTURE_H
// Tool tests: the paint test plug-in (qvpainttestplugin.so) loaded once, a clean host per test, and
// readers of what the plug-in and the host recorded.

#include <standin/host.h>
#include <standin/testing.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tooltest {

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    bool run(const std::string& script) const;
    std::string result(const std::string& command) const;   // string result, "<failed>" on failure
    double number(const std::string& command) const;        // double result, NaN on failure
    std::vector<std::string> pluginCalls() const;           // qvPaintTestCalls
    std::vector<std::string> messages(standin::testing::MessageKind kind) const;
    // A paint context on the plug-in's four callbacks, with extra flags.
    std::string paintContext(const std::string& flags = "") const;
};

}  // namespace tooltest

#endif
