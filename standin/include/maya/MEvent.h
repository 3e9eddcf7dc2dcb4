#ifndef STANDIN_MEVENT_H
#define STANDIN_MEVENT_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>

namespace standin {
namespace detail {
struct EventImpl;
}  // namespace detail
}  // namespace standin

// A viewport event sent to a tool context.
class MEvent {
public:
    MEvent();
    ~MEvent();

    // Pointer position in viewport pixels.
    MStatus getPosition(short& x_pos, short& y_pos) const;

private:
    MEvent(const MEvent&);
    MEvent& operator=(const MEvent&);
    friend struct standin::detail::Access;
    standin::detail::EventImpl* fImpl;
};

#endif
