#ifndef TOOLS_RELAXENGINE_H
#define TOOLS_RELAXENGINE_H
// The relax tool: in numSteps steps it moves every editable vertex's weights a fraction (stepSize) of
// the way towards the tension-weighted average of its neighbours' weights (edge neighbours, and with a
// volume association radius the vertices of any of the tool's meshes within it). Locked influences keep
// their weights, the relaxed ones are rescaled to the vertex's free weight after every step, and an
// optional influence limit is applied after every step. The result is blended back by the selection
// weight and written by the framework.

#include "tools/LimitWeights.h"
#include "tools/WeightedVertex.h"
#include "tools/WeightsModifierEngine.h"

class VertexRelaxData : public WeightedVertex {
public:
    explicit VertexRelaxData(GeometryInfo& geometry) : WeightedVertex(geometry) {}
    ~VertexRelaxData() override {}

    // Replaces the neighbour distances by tensions: inverse distances summing to 1.
    void initTension();
    // Computes nextWeights from the neighbours' current weights.
    void performRelaxStep(double stepSize);
};

class RelaxEngine : public WeightsModifierEngine {
public:
    RelaxEngine();
    ~RelaxEngine() override {}

    WeightedVertex* createVertexInfoInstance(GeometryInfo& geometry) override;
    // Raises StatusException (invalid parameter, "invalid influence limit") before anything is read when
    // the weight limit is on and below 1. A step size acts clamped into 0..1 (a negative one would push
    // weights away from their neighbours, and NaN acts as 0).
    void execute() override;
    void initVertTension();

    int numSteps;
    double stepSize;
    LimitWeightsUtil weightLimit;
    bool useWeightLimit;
};

#endif
