#include "tools/RelaxEngine.h"

#include <algorithm>
#include <climits>
#include <limits>

#include "layers/defs.h"
#include "layers/errors.h"
#include "tools/GeometryInfo.h"
#include "tools/ProgressWindow.h"
#include "tools/SparseRows.h"

void VertexRelaxData::initTension() {
    initNeighbours();
    if (weldParent != NULL) {
        return;
    }
    double sum = 0.0;
    for (NeighbourMap::const_iterator n = neighbours.begin(); n != neighbours.end(); ++n) {
        sum += n->second;
    }
    double total = 0.0;
    for (NeighbourMap::iterator n = neighbours.begin(); n != neighbours.end(); ++n) {
        if (!isCloseToZero(n->second)) {
            n->second = sum / n->second;
            total += n->second;
        }
    }
    if (total == 0.0) {
        // Every neighbour sits (within 1e-6) on this vertex: they pull alike.
        const double share = neighbours.empty() ? 0.0 : 1.0 / static_cast<double>(neighbours.size());
        for (NeighbourMap::iterator n = neighbours.begin(); n != neighbours.end(); ++n) {
            n->second = share;
        }
        return;
    }
    for (NeighbourMap::iterator n = neighbours.begin(); n != neighbours.end(); ++n) {
        n->second /= total;
    }
}

void VertexRelaxData::performRelaxStep(double stepSize) {
    GeometryInfo& mesh = *geometry;
    const size_t n = mesh.numVertWeights();
    // The step writes every entry of nextWeights, so its rows need no copy. On the first step the row
    // as read is kept as the starting row, and the step writes a new one; after the first swap
    // nextWeights is the starting row, which the second step must not overwrite: it gets a row of its
    // own then. A one-step run so makes one new row per vertex instead of two, and copies none.
    if (nextWeights == NULL) {
        originalWeights = weights;
        nextWeights = mesh.newWeightRow(n, false);
    } else if (nextWeights == originalWeights) {
        nextWeights = mesh.newWeightRow(n, false);
    }
    double* next = nextWeights;
    if (freeWeight == 0.0) {
        std::copy(weights, weights + n, next);
        return;
    }

    // The neighbours' tension-weighted sums of every index, gathered in next first.
    std::fill(next, next + n, 0.0);
    const NeighbourMap& around = getNeighbours();
    for (NeighbourMap::const_iterator it = around.begin(); it != around.end(); ++it) {
        const WeightedVertex& u = *it->first;
        const double tension = it->second;
        const double* theirs = u.weights;
        if (u.geometry == geometry) {
            for (size_t i = 0; i < n; i++) {
                next[i] += tension * theirs[i];
            }
            continue;
        }
        // Another mesh counts only where it carries weight itself, rescaled to the shared influences.
        const double multiplier = getCommonWeightMultiplier(u);
        const std::vector<bool>& theirUsed = u.geometry->usedInfluences;
        const size_t shared = std::min(n, theirUsed.size());
        for (size_t i = 0; i < shared; i++) {
            if (theirUsed[i] && theirs[i] > 0.0) {
                next[i] += tension * theirs[i] * multiplier;
            }
        }
    }

    // Every index moves by the step (a plain loop over the row); then the locked and unused ones take
    // their current value back.
    for (size_t i = 0; i < n; i++) {
        next[i] = weights[i] + (next[i] - weights[i]) * stepSize;
    }
    const std::vector<unsigned>& fixed = mesh.fixedIndexList();
    for (size_t k = 0; k < fixed.size(); k++) {
        next[fixed[k]] = weights[fixed[k]];
    }
    // The relaxed weights are rescaled to the free weight, through their non-zero entries where the
    // outcome is the same (see SparseRows.h).
    const std::vector<unsigned>& unlocked = mesh.unlockedIndexList();
    const size_t count = unlocked.size();
    const unsigned* all = count == 0 ? NULL : &unlocked[0];
    unsigned at[MAX_GATHERED_ENTRIES];
    const bool gathered = count <= MAX_GATHERED_ENTRIES;
    const size_t found = gathered ? gatherNonZero(next, all, count, at) : 0;
    const double total = gathered ? sumAt(next, at, found) : sumAt(next, all, count);
    if (isCloseToZero(total)) {
        // Nothing to relax towards (no neighbour, all of them invisible, or none with free weight of its
        // own): rescaling would empty the relaxed weights and lose the vertex's free weight. It keeps its row.
        std::copy(weights, weights + n, next);
    } else {
        const double scale = freeWeight / total;
        if (gathered && scale > 0.0 && scale <= std::numeric_limits<double>::max()) {
            for (size_t j = 0; j < found; j++) {
                next[at[j]] *= scale;
            }
        } else {
            for (size_t k = 0; k < count; k++) {
                next[all[k]] *= scale;
            }
        }
    }

    const RelaxEngine& engine = *static_cast<const RelaxEngine*>(mesh.engine);
    if (engine.useWeightLimit) {
        engine.weightLimit.applyLimit(next, mesh.usedIndexList());
        normalizeWeights(next);
        initFreeWeight(next);
    }
}

RelaxEngine::RelaxEngine() : numSteps(20), stepSize(0.1), useWeightLimit(false) {}

WeightedVertex* RelaxEngine::createVertexInfoInstance(GeometryInfo& geometry) {
    return new (geometry) VertexRelaxData(geometry);
}

void RelaxEngine::initVertTension() {
    // Welded twins made editable while neighbours are collected join the list, and are visited too.
    for (size_t i = 0; i < vertList.size(); i++) {
        static_cast<VertexRelaxData*>(vertList[i])->initTension();
    }
}

void RelaxEngine::execute() {
    if (useWeightLimit && weightLimit.limit < 1) {
        throwStatusException("invalid influence limit", MStatus(MStatus::kInvalidParameter));
    }
    const double step = stepSize > 0.0 ? std::min(stepSize, 1.0) : 0.0;

    // Six set-up steps and one unit per step; a step count near the int range must not wrap.
    const long long units = static_cast<long long>(numSteps) + 6;
    ProgressWindow progress("relax", units > INT_MAX ? INT_MAX : static_cast<int>(units));
    initVertList();
    progress.add(1);
    initInvisibleVerts();
    progress.add(1);
    initVolumeAssociationCloud();
    progress.add(1);
    initVertSoftSelection();
    progress.add(1);
    initVertTension();
    progress.add(1);
    initSkinWeights();
    progress.add(1);

    for (int s = 0; s < numSteps; s++) {
        for (size_t i = 0; i < vertList.size(); i++) {
            static_cast<VertexRelaxData*>(vertList[i])->performRelaxStep(step);
        }
        for (size_t i = 0; i < vertList.size(); i++) {
            vertList[i]->swapWeightsBuffers();
        }
        progress.add(1);
        if (progress.isCanceled()) {
            return;
        }
    }
    applySelectionWeights();
    finished();
}
