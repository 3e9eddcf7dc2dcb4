/*
 * Declares the base class for tool contexts, which MPxContextCommand::makeObj produces. A plug-in
 * subclasses it and overrides only the hooks it needs. Pointer events come in two overload sets:
 * one takes just the event, and the other also takes a draw manager and frame context so the
 * handler can draw while it responds. Hooks for setup and cleanup, manipulators, tool-command
 * creation and numerical input complete the interface. State stays behind the opaque fImpl
 * pointer.
 */
#ifndef STANDIN_MPXCONTEXT_H
#define STANDIN_MPXCONTEXT_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MSyntax.h>

namespace MHWRender {
// Forward declarations suffice because these types appear only as reference parameters.
class MUIDrawManager;
class MFrameContext;
}  // namespace MHWRender

namespace standin {
namespace detail {
struct ContextImpl;
}  // namespace detail
}  // namespace standin

// Base of tool contexts. Every handler does nothing and succeeds unless overridden; the host calls
// only the viewport-2.0 forms.
class MPxContext {
public:
    MPxContext();
    virtual ~MPxContext();

    virtual void toolOnSetup(MEvent& event);
    virtual void toolOffCleanup();

    // Overriding any doPress overload in a subclass hides the other doPress overloads from name
    // lookup unless a using-declaration brings them back. The same holds for doRelease, doDrag,
    // doHold and doPtrMoved.
    virtual MStatus doPress(MEvent& event, MHWRender::MUIDrawManager& drawMgr,
                            const MHWRender::MFrameContext& context);
    virtual MStatus doRelease(MEvent& event, MHWRender::MUIDrawManager& drawMgr,
                              const MHWRender::MFrameContext& context);
    virtual MStatus doDrag(MEvent& event, MHWRender::MUIDrawManager& drawMgr,
                           const MHWRender::MFrameContext& context);
    virtual MStatus doHold(MEvent& event, MHWRender::MUIDrawManager& drawMgr,
                           const MHWRender::MFrameContext& context);
    // This drawing hook has no event parameter and no event-only counterpart.
    virtual MStatus drawFeedback(MHWRender::MUIDrawManager& drawMgr, const MHWRender::MFrameContext& context);
    virtual MStatus doPtrMoved(MEvent& event, MHWRender::MUIDrawManager& drawMgr,
                               const MHWRender::MFrameContext& context);

    virtual MStatus doPress(MEvent& event);
    virtual MStatus doRelease(MEvent& event);
    virtual MStatus doDrag(MEvent& event);
    virtual MStatus doHold(MEvent& event);
    virtual MStatus doPtrMoved(MEvent& event);
    virtual MStatus doEnterRegion(MEvent& event);
    virtual MStatus helpStateHasChanged(MEvent& event);

    virtual void deleteAction();
    virtual void completeAction();
    virtual MStatus addManipulator(const MObject& manipulator);
    virtual MStatus deleteManipulators();
    virtual MPxToolCommand* newToolCommand();
    virtual void abortAction();
    virtual bool processNumericalInput(const MDoubleArray& values, const MIntArray& flags, bool isAbsolute);
    virtual bool feedbackNumericalInput() const;
    virtual MSyntax::MArgType argTypeNumericalInput(unsigned int index) const;
    virtual MString stringClassName() const;
    virtual void getClassName(MString& name) const;

private:
    // Private copy operations stop contexts, and their fImpl pointers, from being copied outside
    // the class.
    MPxContext(const MPxContext&);
    MPxContext& operator=(const MPxContext&);
    friend struct standin::detail::Access;
    standin::detail::ContextImpl* fImpl;
};

#endif
