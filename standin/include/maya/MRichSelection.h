#ifndef STANDIN_MRICHSELECTION_H
#define STANDIN_MRICHSELECTION_H

#include <maya/MApiNamespace.h>
#include <maya/MSelectionList.h>
#include <maya/MStatus.h>

namespace standin {
namespace detail {
struct RichSelectionImpl;
}  // namespace detail
}  // namespace standin

// A selection with soft-selection weights (MGlobal::getRichSelection). Weights are computed when
// the selection is read, from the mesh positions at that moment.
class MRichSelection {
public:
    MRichSelection();
    MRichSelection(const MRichSelection& other);
    virtual ~MRichSelection();
    MRichSelection& operator=(const MRichSelection& other);

    // Replaced: each selected vertex component becomes a weighted component of its mesh; other
    // items as selected.
    MStatus getSelection(MSelectionList& selection) const;
    // Replaced: the host has no symmetry, so this is always empty.
    MStatus getSymmetry(MSelectionList& symmetry) const;

private:
    friend struct standin::detail::Access;
    standin::detail::RichSelectionImpl* fImpl;
};

#endif
