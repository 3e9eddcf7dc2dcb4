#ifndef TESTS_STANDIN_COMMANDS_FIXTURE_H
#define TESTS_STANDIN_COMMANDS_FIXTURE_H
// Commands whose behaviour a test sets, registered through a plug-in object of the test's own.

#include <gtest/gtest.h>
#include <maya/MArgList.h>
#include <maya/MFnPlugin.h>
#include <maya/MPxCommand.h>
#include <maya/MSyntax.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <functional>
#include <string>
#include <vector>

namespace cmdtest {

struct Behaviour {
    std::function<MStatus(const MArgList&)> doIt;
    std::function<MStatus()> undoIt;
    std::function<MStatus()> redoIt;
    std::function<bool()> isUndoable;
};

// What happened to the test commands, in order ("doIt 3", "undoIt 3", "delete 3", ...); the
// number is the command object's serial.
std::vector<std::string>& events();
int liveCommands();
// Serials start again from 1.
void resetSerials();
// Serial of the command object whose doIt, undoIt or redoIt is running.
int currentSerial();

// Registers "name" with the behaviour and syntax (made once, here) under the plug-in "cmdtests".
MStatus registerTestCommand(const std::string& name, Behaviour behaviour, MSyntax syntax = MSyntax());
void deregisterTestCommands();

// Messages of one kind, in order.
std::vector<std::string> messagesOf(standin::testing::MessageKind kind);
std::vector<std::string> allMessages();

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace cmdtest

#endif
