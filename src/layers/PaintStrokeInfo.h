#ifndef LAYERS_PAINTSTROKEINFO_H
#define LAYERS_PAINTSTROKEINFO_H
// A manager's record of the current brush stroke: the weight each vertex received (intensity times brush
// weight of its last sample), whether weight taken from the painted influence had nowhere to go, and the
// side of the mirror axis on which the last stroke with a clear side was painted (read by the mirror
// direction guess). Main thread only.

#include <cstddef>
#include <vector>

class WeightTransferAssociation;

class PaintStrokeInfo {
public:
    PaintStrokeInfo() : lastSide(0.0), association(NULL), weightNotRedistributed(false) {}

    // Resizes the stroke weights to n (new entries 0).
    void setSize(unsigned n) { strokeWeights.resize(n, 0.0); }
    // Vertices beyond the size (no stroke was started for this mesh) are not recorded.
    void setWeight(unsigned vertex, double weight) {
        if (vertex < strokeWeights.size()) {
            strokeWeights[vertex] = weight;
        }
    }
    double getWeight(unsigned vertex) const { return vertex < strokeWeights.size() ? strokeWeights[vertex] : 0.0; }

    // Binds the mirror association (not owned), clears the flag and every stroke weight.
    void startStroke(const WeightTransferAssociation& mirror);
    // Shows the redistribution warning once when the flag is set; with an initialised association the
    // side of this stroke, when it has a clear one, becomes the last side.
    void stopStroke();
    // Mean stroke weight on the positive side of the mirror axis minus the mean on the negative side; 0
    // without painted vertices, or when both sides were painted with means within a ratio of 1.5.
    double calculateSide(const WeightTransferAssociation& mirror) const;

    void setWeightNotRedistributed() { weightNotRedistributed = true; }
    bool isWeightNotRedistributed() const { return weightNotRedistributed; }
    double getLastSide() const { return lastSide; }

private:
    std::vector<double> strokeWeights;
    double lastSide;
    const WeightTransferAssociation* association;
    bool weightNotRedistributed;
};

#endif
