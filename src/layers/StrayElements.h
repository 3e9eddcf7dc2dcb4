#ifndef QV_STRAY_ELEMENTS_H
#define QV_STRAY_ELEMENTS_H

// Weight elements of logical indices that are no influence of the skinCluster (left by an influence
// deleted or cut off), one by one as read from some vertices: kept so that an undo can give them back.

#include <maya/MObject.h>
#include <maya/MPlug.h>

#include <vector>

struct StrayElements {
    std::vector<unsigned> vertices;
    std::vector<unsigned> logicals;
    std::vector<double> values;

    void clear();
    bool empty() const { return vertices.empty(); }
    // Keeps the element of `row` (a vertex's "weights" plug) at the logical index.
    void add(MPlug& row, unsigned vertex, unsigned logical);
    // Writes every kept element of skinCluster: its kept value, or 0 when `zero`. Raises
    // StatusException when the host refuses a write.
    void write(const MObject& skinCluster, bool zero) const;
};

#endif
