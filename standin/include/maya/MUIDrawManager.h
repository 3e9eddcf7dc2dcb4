#ifndef STANDIN_MUIDRAWMANAGER_H
#define STANDIN_MUIDRAWMANAGER_H

#include <maya/MApiNamespace.h>
#include <maya/MColor.h>
#include <maya/MPoint.h>

namespace standin {
namespace detail {
struct DrawManagerImpl;
struct ToolEvents;
}  // namespace detail
}  // namespace standin

namespace MHWRender {

// Draws user-interface shapes in a viewport-2.0 view. The host makes one for each call of a tool
// context's handlers; what is drawn between beginDrawable and endDrawable forms one drawable.
class MUIDrawManager {
public:
    enum Selectability { kNonSelectable = 0, kSelectable = 1, kAutomatic = 2 };

    void beginDrawable(Selectability selectability = kAutomatic, unsigned int selectionName = 0);
    void endDrawable();
    void setColor(const MColor& color);
    void circle2d(const MPoint& center, double radius, bool filled = false);

private:
    MUIDrawManager();
    ~MUIDrawManager();
    MUIDrawManager(const MUIDrawManager&);
    MUIDrawManager& operator=(const MUIDrawManager&);
    friend struct standin::detail::Access;
    friend struct standin::detail::ToolEvents;
    standin::detail::DrawManagerImpl* fImpl;
};

}  // namespace MHWRender

#endif
