/*
 * Iterator over the dependency graph from a root node or plug. Construct it, then loop with
 * isDone() and next(), reading currentItem() or thisNode() at each step. Direction, depth-first or
 * breadth-first order, and node or plug level are fixed at construction and can be read back,
 * while the type filter can be changed during the walk. prune() cuts the walk off beyond the
 * current item, reset() restarts from the root, and getNodesVisited and getPlugsVisited report
 * what was reached.
 */
#ifndef STANDIN_MITDEPENDENCYGRAPH_H
#define STANDIN_MITDEPENDENCYGRAPH_H

#include <maya/MApiNamespace.h>
#include <maya/MFn.h>
#include <maya/MObject.h>
#include <maya/MPlug.h>
#include <maya/MStatus.h>

class MObjectArray;
class MPlugArray;

namespace standin {
namespace detail {
class GraphWalk;
}  // namespace detail
}  // namespace standin

// Walks the graph from a node or plug: the root first, then its neighbours upstream or downstream,
// each once. A type filter skips nodes without the type; with pruning (the default) the walk does
// not pass through them either.
class MItDependencyGraph {
public:
    // kDownstream follows connections from an output to the inputs it feeds; kUpstream goes the
    // opposite way.
    enum Direction { kDownstream, kUpstream };
    enum Traversal { kDepthFirst, kBreadthFirst };
    enum Level { kNodeLevel, kPlugLevel };

    // With the default filter kInvalid no node type is skipped.
    MItDependencyGraph(MObject& rootNode, MFn::Type filter = MFn::kInvalid,
                       Direction direction = kDownstream, Traversal traversal = kDepthFirst,
                       Level level = kNodeLevel, MStatus* ReturnStatus = NULL);
    MItDependencyGraph(MPlug& rootPlug, MFn::Type filter = MFn::kInvalid,
                       Direction direction = kDownstream, Traversal traversal = kDepthFirst,
                       Level level = kNodeLevel, MStatus* ReturnStatus = NULL);
    virtual ~MItDependencyGraph();

    MStatus reset();
    bool isDone(MStatus* ReturnStatus = NULL) const;
    MStatus next();
    MStatus prune();

    MObject rootNode(MStatus* ReturnStatus = NULL) const;
    MPlug rootPlug(MStatus* ReturnStatus = NULL) const;
    MObject currentItem(MStatus* ReturnStatus = NULL) const;
    MObject thisNode(MStatus* ReturnStatus = NULL) const;
    MPlug thisPlug(MStatus* ReturnStatus = NULL) const;
    MPlug previousPlug(MStatus* ReturnStatus = NULL) const;

    MFn::Type currentFilter(MStatus* ReturnStatus = NULL) const;
    MStatus setCurrentFilter(MFn::Type filter = MFn::kInvalid);
    MStatus resetFilter();
    bool isPrunedOnFilter(MStatus* ReturnStatus = NULL) const;
    // Pruning on filter is on by default. Disabling it lets the walk pass through nodes that the
    // filter skips, though those nodes are still not returned.
    void enablePruningOnFilter();
    void disablePruningOnFilter();
    Direction currentDirection(MStatus* ReturnStatus = NULL) const;
    Traversal currentTraversal(MStatus* ReturnStatus = NULL) const;
    Level currentLevel(MStatus* ReturnStatus = NULL) const;

    MStatus getNodesVisited(MObjectArray& nodesVisted) const;
    MStatus getPlugsVisited(MPlugArray& plugsVisted) const;

private:
    MItDependencyGraph(const MItDependencyGraph&);
    MItDependencyGraph& operator=(const MItDependencyGraph&);
    friend struct standin::detail::Access;
    standin::detail::GraphWalk* fImpl;
};

#endif
