// Tool-context base classes: the defaults of their virtuals and the state they carry.
#include <maya/MEvent.h>
#include <maya/MPxContext.h>
#include <maya/MPxContextCommand.h>

#include "commands/commands.h"
#include "support/object.h"


// ---- MEvent

MEvent::MEvent() : fImpl(new standin::detail::EventImpl) {}
// The event owns the EventImpl allocated in its constructor and frees it here.
MEvent::~MEvent() { delete fImpl; }

// Copies the coordinates stored in the impl and returns a default status.
MStatus MEvent::getPosition(short& x_pos, short& y_pos) const {
    x_pos = fImpl->x;
    y_pos = fImpl->y;
    return MStatus();
}

// ---- MPxContext

MPxContext::MPxContext() : fImpl(new standin::detail::ContextImpl) {}
// Each context owns its ContextImpl, which is freed with it.
MPxContext::~MPxContext() { delete fImpl; }

// The tool setup and cleanup hooks do nothing by default; a plug-in context overrides the ones it
// needs.
void MPxContext::toolOnSetup(MEvent&) {}
void MPxContext::toolOffCleanup() {}
// The overloads taking a draw manager and frame context are separate virtuals from the MEvent-only
// ones below. Each default ignores its arguments and returns a default status.
MStatus MPxContext::doPress(MEvent&, MHWRender::MUIDrawManager&, const MHWRender::MFrameContext&) { return MStatus(); }
MStatus MPxContext::doRelease(MEvent&, MHWRender::MUIDrawManager&, const MHWRender::MFrameContext&) {
    return MStatus();
}
MStatus MPxContext::doDrag(MEvent&, MHWRender::MUIDrawManager&, const MHWRender::MFrameContext&) { return MStatus(); }
MStatus MPxContext::doHold(MEvent&, MHWRender::MUIDrawManager&, const MHWRender::MFrameContext&) { return MStatus(); }
MStatus MPxContext::drawFeedback(MHWRender::MUIDrawManager&, const MHWRender::MFrameContext&) { return MStatus(); }
MStatus MPxContext::doPtrMoved(MEvent&, MHWRender::MUIDrawManager&, const MHWRender::MFrameContext&) {
    return MStatus();
}
MStatus MPxContext::doPress(MEvent&) { return MStatus(); }
MStatus MPxContext::doRelease(MEvent&) { return MStatus(); }
MStatus MPxContext::doDrag(MEvent&) { return MStatus(); }
MStatus MPxContext::doHold(MEvent&) { return MStatus(); }
MStatus MPxContext::doPtrMoved(MEvent&) { return MStatus(); }
MStatus MPxContext::doEnterRegion(MEvent&) { return MStatus(); }
MStatus MPxContext::helpStateHasChanged(MEvent&) { return MStatus(); }
void MPxContext::deleteAction() {}
void MPxContext::completeAction() {}
// Unlike the other defaults, adding a manipulator returns kNotImplemented, so a caller checking
// the status sees a failure.
MStatus MPxContext::addManipulator(const MObject&) { return MStatus(MStatus::kNotImplemented); }
MStatus MPxContext::deleteManipulators() { return MStatus(); }
// No tool command by default, so callers receive null.
MPxToolCommand* MPxContext::newToolCommand() { return nullptr; }
void MPxContext::abortAction() {}
// Returning false reports that the numerical input was not handled, and feedback is likewise
// declined.
bool MPxContext::processNumericalInput(const MDoubleArray&, const MIntArray&, bool) { return false; }
bool MPxContext::feedbackNumericalInput() const { return false; }
// Every argument index reports kNoArg.
MSyntax::MArgType MPxContext::argTypeNumericalInput(unsigned int) const { return MSyntax::kNoArg; }
// Both class-name queries yield an empty string by default.
MString MPxContext::stringClassName() const { return MString(); }
void MPxContext::getClassName(MString& name) const { name = MString(); }

// ---- MPxContextCommand

MPxContextCommand::MPxContextCommand() : fImpl(new standin::detail::ContextCommandImpl) {}
MPxContextCommand::~MPxContextCommand() { delete fImpl; }

MStatus MPxContextCommand::doEditFlags() { return MStatus(); }
MStatus MPxContextCommand::doQueryFlags() { return MStatus(); }
MStatus MPxContextCommand::appendSyntax() { return MStatus(); }
// Both are returned by value from the impl's stored syntax and parser.
MSyntax MPxContextCommand::syntax() const { return fImpl->syntax; }
MArgParser MPxContextCommand::parser() const { return fImpl->parser; }

// Each result setter forwards to the MPxCommand overload of the same argument type, so a context
// command's result is handled as a command's is.
void MPxContextCommand::clearResult() { MPxCommand::clearResult(); }
void MPxContextCommand::setResult(bool result) { MPxCommand::setResult(result); }
void MPxContextCommand::setResult(int result) { MPxCommand::setResult(result); }
void MPxContextCommand::setResult(double result) { MPxCommand::setResult(result); }
void MPxContextCommand::setResult(const char* result) { MPxCommand::setResult(result); }
void MPxContextCommand::setResult(const MString& result) { MPxCommand::setResult(result); }
void MPxContextCommand::setResult(const MIntArray& result) { MPxCommand::setResult(result); }
void MPxContextCommand::setResult(const MDoubleArray& result) { MPxCommand::setResult(result); }
void MPxContextCommand::setResult(const MStringArray& result) { MPxCommand::setResult(result); }
// The appending forms forward to MPxCommand the same way.
void MPxContextCommand::appendToResult(bool result) { MPxCommand::appendToResult(result); }
void MPxContextCommand::appendToResult(int result) { MPxCommand::appendToResult(result); }
void MPxContextCommand::appendToResult(double result) { MPxCommand::appendToResult(result); }
void MPxContextCommand::appendToResult(const char* result) { MPxCommand::appendToResult(result); }
void MPxContextCommand::appendToResult(const MString& result) { MPxCommand::appendToResult(result); }
