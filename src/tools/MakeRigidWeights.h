#ifndef TOOLS_MAKERIGIDWEIGHTS_H
#define TOOLS_MAKERIGIDWEIGHTS_H
// The make-rigid tool: every piece of the selection that mesh edges connect (or, in single-cluster mode,
// every editable vertex of every mesh at once) gets one common weight row, the normalised sum of its
// members' rows, so that it moves as one rigid piece. The result is blended back by intensity and
// selection weight and written by the framework.

#include "tools/WeightedVertex.h"
#include "tools/WeightsModifierEngine.h"

class MakeRigidWeights;

class RigidWeightsVertex : public WeightedVertex {
public:
    RigidWeightsVertex(GeometryInfo& geometry, MakeRigidWeights& engine)
        : WeightedVertex(geometry), clusterRoot(0), clusterNext(0), engine(engine) {}
    ~RigidWeightsVertex() override {}

    // Forms this vertex's cluster unless it is in one already, and gives every member the cluster's row.
    void solveCluster();
    // Chains every other editable vertex behind this one.
    void createSingleCluster();
    // Extends the cluster over mesh edges from this vertex, depth first; *tail is the chain's last member
    // and moves on as members are appended.
    void continueClusterNeighbours(RigidWeightsVertex** tail);

    // The cluster's root (itself for the root); null until the vertex joins a cluster.
    RigidWeightsVertex* clusterRoot;
    // The next member of the chain that starts at the root; null at its end.
    RigidWeightsVertex* clusterNext;

private:
    MakeRigidWeights& engine;
};

class MakeRigidWeights : public AssignWeightsEngineBase {
public:
    MakeRigidWeights() : singleCluster(false) {}
    ~MakeRigidWeights() override {}

    WeightedVertex* createVertexInfoInstance(GeometryInfo& geometry) override;
    void execute() override;

    // All editable vertices of all meshes form one cluster.
    bool singleCluster;

protected:
    void solveVertex(WeightedVertex& v) override;
};

#endif
