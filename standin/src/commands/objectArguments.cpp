// Where argument parsing meets the scene: object names and the active selection.
#include <maya/MArgDatabase.h>
#include <maya/MGlobal.h>

#include "commands/commands.h"
#include "support/testHooks.h"
#include "support/object.h"

#if __has_include(<maya/MSelectionList.h>)
#include <maya/MSelectionList.h>
#define STANDIN_HAS_SELECTION 1
#endif

namespace standin {
namespace detail {

#ifdef STANDIN_HAS_SELECTION

bool namesObject(const std::string& text) {
    if (text.empty()) return false;
    MSelectionList list;
    return list.add(MString(text.c_str(), static_cast<int>(text.size())));
}

unsigned activeSelectionLength() {
    MSelectionList list;
    if (!MGlobal::getActiveSelectionList(list)) return 0;
    return list.length();
}

#else

// Without a scene no name resolves and nothing is selected.
bool namesObject(const std::string&) { return false; }
unsigned activeSelectionLength() { return 0; }

#endif

}  // namespace detail
}  // namespace standin

#ifdef STANDIN_HAS_SELECTION

MStatus MArgDatabase::getObjects(MSelectionList& result) const {
    MStatus s;
    if (STANDIN_INJECT("MArgDatabase::getObjects", &s)) return s;
    if (fImpl->objectsFromSelection) return MGlobal::getActiveSelectionList(result);
    result.clear();
    for (const std::string& o : fImpl->objects) {
        s = result.add(MString(o.c_str(), static_cast<int>(o.size())));
        if (!s) return s;
    }
    return MStatus();
}

#endif
