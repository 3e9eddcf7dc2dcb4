// Whole-mesh MFnSkinCluster::getWeights and setWeights of a skinCluster with 200,704 vertices and
// 100 influences (20 million weights per call), next to a plain copy of as many doubles. Rows hold
// four non-zero weights at scattered influences, as production skins do. setWeights is measured
// writing rows of the layout already stored (values change in place) and rows of another layout
// (elements inserted and removed), both returning the old values. Target: setWeights within 5x of
// the plain copy.

#include <maya/MDagPath.h>
#include <maya/MDoubleArray.h>
#include <maya/MFnDagNode.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnSingleIndexedComponent.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MIntArray.h>
#include <maya/MPlug.h>
#include <maya/MSelectionList.h>
#include <standin/host.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "weightsGenerator.h"

namespace {

const int kSide = 447;  // polyPlane subdivisions: (447 + 1)^2 vertices
const unsigned kVertices = (kSide + 1) * (kSide + 1);
const unsigned kInfluences = 100;
const unsigned kPerRow = 4;

// Dense rows of kInfluences with kPerRow non-zero weights summing to 1.
void sparseRows(uint64_t seed, MDoubleArray& out) {
    benchsupport::Random random(seed);
    out.setLength(kVertices * kInfluences);
    for (unsigned i = 0; i < out.length(); ++i) out[i] = 0.0;
    for (unsigned v = 0; v < kVertices; ++v) {
        double* row = &out[v * kInfluences];
        double sum = 0;
        for (unsigned k = 0; k < kPerRow; ++k) {
            unsigned j = random.below(kInfluences);
            double w = 0.1 + random.unit();
            row[j] += w;
            sum += w;
        }
        for (unsigned j = 0; j < kInfluences; ++j) row[j] /= sum;
    }
}

struct Scene {
    MObject skin;
    MDagPath shape;
    MObject all;
    MIntArray influences;
    MDoubleArray rowsA, rowsB, out;
};

void fail(const char* what, const MStatus& s) {
    std::fprintf(stderr, "bench_standin_skin: %s: %s\n", what, s.errorString().asChar());
    std::exit(1);
}

Scene& scene() {
    static std::unique_ptr<Scene> made;
    if (made) return *made;
    made.reset(new Scene);
    Scene& sc = *made;
    MStatus s = standin::runScript("polyPlane -w 100 -h 100 -sx 447 -sy 447;");
    if (!s) fail("polyPlane", s);
    // A 10 x 10 grid of joints over the plane.
    MFnDagNode dagFn;
    std::string bind = "skinCluster -tsb -mi 4";
    for (unsigned l = 0; l < kInfluences; ++l) {
        std::string name = "joint" + std::to_string(l + 1);
        MObject j = dagFn.create("joint", name.c_str(), MObject::kNullObj, &s);
        if (!s) fail("joint", s);
        MFnDependencyNode fn(j);
        fn.findPlug("tx", true).setDouble(-45.0 + 10.0 * (l % 10));
        fn.findPlug("tz", true).setDouble(-45.0 + 10.0 * (l / 10));
        bind += " " + name;
    }
    s = standin::runScript((bind + " pPlane1;").c_str());
    if (!s) fail("skinCluster", s);
    MSelectionList list;
    list.add("skinCluster1");
    list.add("pPlaneShape1");
    list.getDependNode(0, sc.skin);
    list.getDagPath(1, sc.shape);
    MFnSingleIndexedComponent comp;
    sc.all = comp.create(MFn::kMeshVertComponent);
    MIntArray ids(kVertices, 0);
    for (unsigned v = 0; v < kVertices; ++v) ids[v] = static_cast<int>(v);
    comp.addElements(ids);
    for (unsigned j = 0; j < kInfluences; ++j) sc.influences.append(static_cast<int>(j));
    sparseRows(1, sc.rowsA);
    sparseRows(2, sc.rowsB);
    // Start from layout A.
    MFnSkinCluster fn(sc.skin);
    s = fn.setWeights(sc.shape, sc.all, sc.influences, sc.rowsA, false);
    if (!s) fail("setWeights", s);
    return sc;
}

void BM_PlainCopy(benchmark::State& state) {
    Scene& sc = scene();
    sc.out.setLength(kVertices * kInfluences);
    for (auto _ : state) {
        std::copy(&sc.rowsA[0], &sc.rowsA[0] + sc.rowsA.length(), &sc.out[0]);
        benchmark::DoNotOptimize(&sc.out[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices * kInfluences);
}

void BM_GetWeights(benchmark::State& state) {
    Scene& sc = scene();
    MFnSkinCluster fn(sc.skin);
    for (auto _ : state) {
        unsigned n = 0;
        MStatus s = fn.getWeights(sc.shape, sc.all, sc.out, n);
        if (!s || n != kInfluences) fail("getWeights", s);
        benchmark::DoNotOptimize(&sc.out[0]);
    }
    state.SetItemsProcessed(state.iterations() * kVertices * kInfluences);
}

// Writes the stored layout's rows again: every value is set in place.
void BM_SetWeightsSameLayout(benchmark::State& state) {
    Scene& sc = scene();
    MFnSkinCluster fn(sc.skin);
    for (auto _ : state) {
        MStatus s = fn.setWeights(sc.shape, sc.all, sc.influences, sc.rowsA, false, &sc.out);
        if (!s) fail("setWeights", s);
        benchmark::DoNotOptimize(&sc.out[0]);
    }
    state.SetItemsProcessed(state.iterations() * kVertices * kInfluences);
}

// Alternates between two layouts: every row loses and gains elements.
void BM_SetWeightsNewLayout(benchmark::State& state) {
    Scene& sc = scene();
    MFnSkinCluster fn(sc.skin);
    bool b = true;
    for (auto _ : state) {
        MStatus s = fn.setWeights(sc.shape, sc.all, sc.influences, b ? sc.rowsB : sc.rowsA, false, &sc.out);
        if (!s) fail("setWeights", s);
        b = !b;
        benchmark::DoNotOptimize(&sc.out[0]);
    }
    // Leave layout A stored for the other benchmarks.
    if (!b) fn.setWeights(sc.shape, sc.all, sc.influences, sc.rowsA, false);
    state.SetItemsProcessed(state.iterations() * kVertices * kInfluences);
}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetWeights)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetWeightsSameLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetWeightsNewLayout)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
