#ifndef STANDIN_MFRAMECONTEXT_H
#define STANDIN_MFRAMECONTEXT_H

#include <maya/MApiNamespace.h>

namespace standin {
namespace detail {
struct ToolEvents;
}  // namespace detail
}  // namespace standin

namespace MHWRender {

// What is being drawn in the current viewport frame. The host makes it for a tool context's
// handlers; nothing of it is read here.
class MFrameContext {
private:
    MFrameContext();
    ~MFrameContext();
    MFrameContext(const MFrameContext&);
    MFrameContext& operator=(const MFrameContext&);
    friend struct standin::detail::ToolEvents;
};

}  // namespace MHWRender

#endif
