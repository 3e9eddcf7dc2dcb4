// Whole-map passes of a layer's weights map (100k vertices x 100 influences), each reported with its
// ratio to a plain pass over the same bytes (sum of all cells) measured in the same run: x_plain.
// Column growth: adding 20 influences to a 200k x 100 map at once or one by one, next to one copy of the
// map. Number lists: parsing a weight list of 50k to 200k values, with its complexity.

#include "layers/InfluenceWeightsMap.h"
#include "layers/utils.h"
#include "plainPass.h"
#include "weightsGenerator.h"

#include <maya/MDoubleArray.h>
#include <maya/MString.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

const unsigned VERTS = 100000;
const unsigned INFLUENCES = 100;
const unsigned PER_ROW = 8;
const uint64_t SEED = 20170101;

typedef std::chrono::steady_clock Clock;

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

size_t bytesOf(const InfluenceWeightsMap& map) {
    return InfluenceWeightsMap::cellCount(map.getNumVerts(), map.getNumInfluences()) * sizeof(double);
}

uint64_t plainPass(const InfluenceWeightsMap& map) { return benchsupport::plainPass(map.getVertWeights(), bytesOf(map)); }

// The test map, its pristine cells, and the plain pass's time. Every timed pass, the plain one included,
// starts right after the cells were restored, so all of them meet the memory in the same state. The
// reference is the best of several runs, so that a noisy moment does not make the other figures look
// better.
struct Fixture {
    InfluenceWeightsMap map;
    std::vector<double> pristine;
    double plainSeconds = 0.0;

    Fixture() {
        benchsupport::fillLayerWeights(map, VERTS, INFLUENCES, PER_ROW, SEED);
        pristine.assign(map.getVertWeights(), map.getVertWeights() + size_t(VERTS) * INFLUENCES);
        plainSeconds = 1e9;
        for (int i = 0; i < 7; i++) {
            restore();
            const Clock::time_point start = Clock::now();
            benchmark::DoNotOptimize(plainPass(map));
            plainSeconds = std::min(plainSeconds, seconds(start));
        }
    }

    void restore() { std::memcpy(map.getVertWeights(), pristine.data(), pristine.size() * sizeof(double)); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Times one whole-map pass per iteration, each on the restored cells, and reports its ratio to the
// plain pass.
template <typename Pass>
void timedPasses(benchmark::State& state, Pass pass) {
    Fixture& f = fixture();
    double total = 0.0;
    for (auto _ : state) {
        f.restore();
        const Clock::time_point start = Clock::now();
        pass(f.map);
        const double elapsed = seconds(start);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    state.counters["x_plain"] = total / state.iterations() / f.plainSeconds;
    state.counters["GB_s"] =
        benchsupport::gbPerSecond(static_cast<double>(f.pristine.size() * sizeof(double)), total / state.iterations());
    state.counters["plain_GB_s"] =
        benchsupport::gbPerSecond(static_cast<double>(f.pristine.size() * sizeof(double)), f.plainSeconds);
}

void BM_PlainPass(benchmark::State& state) {
    timedPasses(state, [](InfluenceWeightsMap& map) { benchmark::DoNotOptimize(plainPass(map)); });
}

void BM_RowSums(benchmark::State& state) {
    timedPasses(state, [](InfluenceWeightsMap& map) {
        double total = 0.0;
        for (unsigned v = 0; v < VERTS; v++) {
            total += map.vertexWeightSum(v);
        }
        benchmark::DoNotOptimize(total);
    });
}

void BM_SetInfluenceWeights(benchmark::State& state) {
    MDoubleArray values(VERTS, 0.0);
    benchsupport::Random random(SEED + 1);
    for (unsigned v = 0; v < VERTS; v++) {
        values[v] = random.unit();
    }
    timedPasses(state, [&values](InfluenceWeightsMap& map) { map.setInfluenceWeights(17, values); });
}

void BM_InfluenceLimit(benchmark::State& state) {
    timedPasses(state, [](InfluenceWeightsMap& map) {
        for (unsigned v = 0; v < VERTS; v++) {
            map.limitNumberOfInfluences(static_cast<int>(v), 4);
        }
    });
}

void BM_Prune(benchmark::State& state) {
    timedPasses(state, [](InfluenceWeightsMap& map) { map.pruneWeights(0.05); });
}

BENCHMARK(BM_PlainPass)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowSums)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetInfluenceWeights)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InfluenceLimit)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Prune)->UseManualTime()->Unit(benchmark::kMillisecond);

// Column growth on a 200k x 100 map with no spare column. Arg 0: one copy of the map (resize by 20
// columns); 1: the 20 influences at once; 2: one by one.
// Each run also times the 20 at once on a map of its own (x_at_once: this run / that one), so both
// meet the machine in the same state.
double addTwenty(unsigned verts, const std::vector<unsigned>& added, int64_t how);

void BM_AddTwentyInfluences(benchmark::State& state) {
    const unsigned verts = 200000;
    std::vector<unsigned> added;
    for (unsigned i = 0; i < 20; i++) {
        added.push_back(INFLUENCES + i);
    }
    std::vector<double> ratios;
    double total = 0.0;
    for (auto _ : state) {
        const double atOnce = addTwenty(verts, added, 1);
        const double t = addTwenty(verts, added, state.range(0));
        state.SetIterationTime(t);
        total += t;
        ratios.push_back(t / atOnce);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["x_at_once"] = ratios[ratios.size() / 2];
    // The bytes of the map before the additions.
    state.counters["GB_s"] = benchsupport::gbPerSecond(double(verts) * INFLUENCES * sizeof(double), total / state.iterations());
}

double addTwenty(unsigned verts, const std::vector<unsigned>& added, int64_t how) {
    double elapsed = 0.0;
    {
        InfluenceWeightsMap map;
        benchsupport::fillLayerWeights(map, verts, INFLUENCES, PER_ROW, SEED);
        const Clock::time_point start = Clock::now();
        switch (how) {
            case 0:
                map.resize(verts, INFLUENCES + 20, true);
                break;
            case 1:
                map.addInfluenceMappings(added);
                break;
            default:
                for (unsigned l : added) {
                    map.addInfluenceMapping(l);
                }
        }
        elapsed = seconds(start);
        benchmark::DoNotOptimize(map.getVertWeights());
    }
    return elapsed;
}
BENCHMARK(BM_AddTwentyInfluences)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ParseWeightList(benchmark::State& state) {
    const unsigned count = static_cast<unsigned>(state.range(0));
    const MString text(benchsupport::weightListText(count, SEED).c_str());
    MDoubleArray values;
    for (auto _ : state) {
        mStringToDoubleArray(text, values);
        benchmark::DoNotOptimize(values.length());
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_ParseWeightList)
    ->RangeMultiplier(2)
    ->Range(50000, 200000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
