#ifndef TOOLS_LIMITWEIGHTS_H
#define TOOLS_LIMITWEIGHTS_H
// Keeping the largest weights of a row: the row filter shared by the limit-influences tool and the relax
// tool's optional per-step limit, and the limit-influences tool itself.

#include "tools/WeightedVertex.h"
#include "tools/WeightsModifierEngine.h"

#include <vector>

// Zeroes the masked weights below the limit-th largest masked weight. Weights that tie with it all stay
// (so more than `limit` may remain); zero and negative weights and unmasked entries are neither ranked
// nor changed. The limit must be at least 1.
class LimitWeightsUtil {
public:
    LimitWeightsUtil() : limit(0) {}

    // The row has at least mask.size() entries.
    void applyLimit(double* weights, const std::vector<bool>& mask) const;
    // The same with the masked entries given as a list of indices, ascending.
    void applyLimit(double* weights, const std::vector<unsigned>& indices) const;

    unsigned int limit;
};

class LimitWeightsVertex : public WeightedVertex {
public:
    explicit LimitWeightsVertex(GeometryInfo& geometry) : WeightedVertex(geometry) {}
    ~LimitWeightsVertex() override {}

    // Limits the row (locked influences included) and normalises it; the starting weights are kept,
    // unless keepStart is false: then the row is limited where it lies, for a run whose blends never
    // look back at the starting weights.
    void applyWeightLimit(unsigned int limit, bool keepStart = true);
};

// Reduces every editable vertex to at most `limit` influences.
class LimitWeights : public AssignWeightsEngineBase {
public:
    LimitWeights() : limit(4) {}
    ~LimitWeights() override {}

    WeightedVertex* createVertexInfoInstance(GeometryInfo& geometry) override;
    // Raises StatusException (invalid parameter, "invalid influence limit") before anything is read when
    // the limit is below 1.
    void execute() override;

    int limit;

protected:
    void solveVertex(WeightedVertex& v) override;
    bool solvesEachRowAlone() const override { return true; }
};

#endif
