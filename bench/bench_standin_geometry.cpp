// Closest-point queries of the stand-in host (MMeshIntersector) on bumpy grids of 12.5k and 200k
// faces: 200k queries per iteration. The reference is a brute-force search over every triangle of
// a small mesh, scaled to the large mesh's triangle count, measured in the same run. The two tree
// sizes show the growth: 16 times the faces should cost well under twice the time per query.

#include <maya/MFnMesh.h>
#include <maya/MFnMeshData.h>
#include <maya/MIntArray.h>
#include <maya/MMeshIntersector.h>
#include <maya/MPointArray.h>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

#include "../standin/src/mesh/bvh.h"

namespace {

const int kQueries = 200000;

struct Grid {
    MObject data;
    std::unique_ptr<MMeshIntersector> intersector;
    std::vector<MPoint> queries;
    int faces;
};

// nx by ny quads with random heights. The queries come in raster order over the grid, each at a
// random place in its cell and up to 1 above or below, as the vertices of a second mesh laid over
// this one would (the plug-in queries vertex by vertex).
Grid& grid(int nx, int ny) {
    static std::map<std::pair<int, int>, std::unique_ptr<Grid>> made;
    std::unique_ptr<Grid>& g = made[std::make_pair(nx, ny)];
    if (g) return *g;
    g.reset(new Grid);
    std::mt19937 rng(20170);
    std::uniform_real_distribution<double> height(-0.25, 0.25);
    MPointArray points;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) points.append(MPoint(i, j, height(rng)));
    MIntArray counts, ids;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            int a = j * (nx + 1) + i;
            counts.append(4);
            for (int v : {a, a + 1, a + nx + 2, a + nx + 1}) ids.append(v);
        }
    MFnMeshData dataFn;
    g->data = dataFn.create();
    MFnMesh meshFn;
    meshFn.create(static_cast<int>(points.length()), nx * ny, points, counts, ids, g->data);
    g->faces = nx * ny;
    g->intersector.reset(new MMeshIntersector);
    g->intersector->create(g->data);
    std::uniform_real_distribution<double> offset(0.0, 1.0), z(-1.0, 1.0);
    g->queries.reserve(kQueries);
    for (int q = 0; q < kQueries; ++q) {
        long cell = static_cast<long>(q) * g->faces / kQueries;
        g->queries.push_back(MPoint(cell % nx + offset(rng), cell / nx + offset(rng), z(rng)));
    }
    return *g;
}

void runQueries(benchmark::State& state, Grid& g, int first, int count) {
    MPointOnMesh hit;
    long found = 0;
    for (auto _ : state) {
        for (int q = first; q < first + count; ++q) {
            MPoint p = g.queries[q];
            found += g.intersector->getClosestPoint(p, hit) ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["faces"] = g.faces;
    state.counters["s/query"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ClosestPoint(benchmark::State& state) {
    Grid& g = grid(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    runQueries(state, g, 0, kQueries);
}
BENCHMARK(BM_ClosestPoint)->Args({125, 100})->Args({500, 400})->Unit(benchmark::kMillisecond);

// The same 200k queries on the 200k-face grid shared by 8 threads, as the plug-in's pool regions
// query one intersector: what the host adds per query (its test hooks) must not serialise them.
// Wall-clock time; compare with BM_ClosestPoint/500/400 of the same run.
void BM_ClosestPointThreads(benchmark::State& state) {
    static Grid* g = &grid(500, 400);
    const int share = kQueries / state.threads();
    runQueries(state, *g, static_cast<int>(state.thread_index()) * share, share);
}
BENCHMARK(BM_ClosestPointThreads)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The reference: every triangle of a 20 x 20 grid per query, scaled to 200k faces.
void BM_BruteForceScaled(benchmark::State& state) {
    Grid& g = grid(20, 20);
    using standin::detail::Vec3;
    MFnMesh fn(g.data);
    MPointArray pts;
    fn.getPoints(pts);
    std::vector<Vec3> points;
    for (unsigned i = 0; i < pts.length(); ++i) points.push_back(Vec3{pts[i].x, pts[i].y, pts[i].z});
    MIntArray counts, corners;
    fn.getTriangles(counts, corners);
    const int triangles = static_cast<int>(corners.length() / 3);
    const int perIteration = 2000;
    int q = 0;
    for (auto _ : state) {
        for (int n = 0; n < perIteration; ++n, q = (q + 1) % kQueries) {
            Vec3 p{g.queries[q].x, g.queries[q].y, g.queries[q].z};
            double best = 1e300;
            int bestTriangle = -1;
            for (int t = 0; t < triangles; ++t) {
                standin::detail::TrianglePoint tp = standin::detail::closestPointOnTriangle(
                    p, points[corners[3 * t]], points[corners[3 * t + 1]], points[corners[3 * t + 2]]);
                double d = standin::detail::length2(p - tp.point);
                if (d < best) best = d, bestTriangle = t;
            }
            benchmark::DoNotOptimize(bestTriangle);
        }
    }
    // Time per query over `triangles`, times 200k queries over 400k triangles.
    const double scale = 400000.0 / triangles;
    state.SetItemsProcessed(state.iterations() * perIteration);
    state.counters["faces"] = g.faces;
    state.counters["s/query"] = benchmark::Counter(
        perIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["s/200k queries at 200k faces"] = benchmark::Counter(
        static_cast<double>(perIteration) / (scale * kQueries),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BruteForceScaled)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
