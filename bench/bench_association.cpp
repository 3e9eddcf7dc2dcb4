// Vertex associations and whole transfers, each next to a reference measured in the same run:
//   BM_ClosestPointAssociation  50k -> 50k and 200k -> 200k, two topologies over one curved surface (a
//                               quad grid and a triangle grid of another resolution);
//   BM_MirrorAssociation        a 200k quad grid against itself across x;
//     x_queries    association time / the host's closest-point queries alone for the same points, run
//                  on the same pool sections (best of three);
//     x_build      association time / the intersector's build plus those queries;
//     x_queries_best  the fastest association run / the queries (a loaded machine stretches some runs);
//     ns_per_vertex association time per destination vertex; growth of n log n from 50k to 200k allows
//                  the 200k figure up to log(200k) / log(50k) = 1.13 times the 50k one.
//   BM_UvSpaceAssociation       50k -> 50k in UV space between two planes of other subdivisions;
//     x_closestPoint  its time / the closest-point association of the same pair (best of three);
//   BM_UvSpaceOverlapping       the same destination in UV space from a source of 10k (side 100) or 90k
//                               (side 300) quads that all map the whole UV square;
//     x_plainScan     its time / the plain polygon-by-polygon scan of the same UVs on one thread;
//     entries_per_face  the UV index's entries per source face (the index stays linear in the faces).
//   BM_WholeTransfer            a 50k-vertex layer of 60 influences onto a bound 50k mesh of another
//                               topology (association plus weights, flattening held back);
//     association_ms  the association alone for the same meshes, weights_ms the layer tree through an
//                     association built beforehand (best of three each); best_ms the fastest whole run.

#include "benchTiming.h"
#include "sceneGenerator.h"

#include "layers/ParallelVertexRange.h"
#include "layers/SkinLayer.h"
#include "layers/SkinLayerManager.h"
#include "layers/WeightTransferAssociation.h"

#include <maya/MFnMesh.h>
#include <maya/MFnMeshData.h>
#include <maya/MIntArray.h>
#include <maya/MItMeshPolygon.h>
#include <maya/MMatrix.h>
#include <maya/MMeshIntersector.h>
#include <maya/MPointArray.h>
#include <maya/MSelectionList.h>
#include <maya/MThreadPool.h>
#include <standin/host.h>
#include <standin/testing.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchsupport::Clock;
using benchsupport::best;
using benchsupport::poolThreads;
using benchsupport::seconds;

// A rolling surface over [-size/2, size/2]^2 of the XZ plane.
double height(double x, double z) { return 2.0 * std::sin(x * 0.05) * std::cos(z * 0.07); }

// nx x nz vertices on the surface; quads, or two triangles per cell (diagonals alternating).
MObject surfaceMesh(unsigned nx, unsigned nz, double size, bool triangles, MObject& owner) {
    MPointArray points;
    points.setLength(nx * nz);
    for (unsigned j = 0; j < nz; j++) {
        for (unsigned i = 0; i < nx; i++) {
            const double x = -0.5 * size + size * i / (nx - 1);
            const double z = -0.5 * size + size * j / (nz - 1);
            points[j * nx + i] = MPoint(x, height(x, z), z);
        }
    }
    MIntArray counts;
    MIntArray ids;
    for (unsigned j = 0; j + 1 < nz; j++) {
        for (unsigned i = 0; i + 1 < nx; i++) {
            const int a = static_cast<int>(j * nx + i);
            const int b = a + 1;
            const int c = a + static_cast<int>(nx) + 1;
            const int d = a + static_cast<int>(nx);
            if (!triangles) {
                counts.append(4);
                ids.append(a);
                ids.append(b);
                ids.append(c);
                ids.append(d);
            } else if ((i + j) % 2 == 0) {
                const int t[6] = {a, b, c, a, c, d};
                for (int k = 0; k < 6; k++) ids.append(t[k]);
                counts.append(3);
                counts.append(3);
            } else {
                const int t[6] = {a, b, d, b, c, d};
                for (int k = 0; k < 6; k++) ids.append(t[k]);
                counts.append(3);
                counts.append(3);
            }
        }
    }
    MFnMeshData data;
    owner = data.create();
    MFnMesh mesh;
    return mesh.create(static_cast<int>(points.length()), static_cast<int>(counts.length()), points, counts, ids,
                       owner);
}

// The two topologies of a size: quads of about n vertices, triangles of about n vertices at another
// resolution, over the same square.
struct SurfacePair {
    explicit SurfacePair(unsigned n) {
        const unsigned side = static_cast<unsigned>(std::sqrt(static_cast<double>(n)));
        const double size = side - 1.0;
        quads = surfaceMesh(side, n / side, size, false, quadsOwner);
        // About the same count, another shape of grid: the vertices fall inside the quads' cells.
        const unsigned wide = side + side / 7;
        triangles = surfaceMesh(wide, n / wide, size, true, trianglesOwner);
    }
    MObject quadsOwner, quads, trianglesOwner, triangles;
};

// The host's closest-point queries alone, on the pool sections the association uses.
struct QueryData {
    const MMeshIntersector* intersector;
    const MPointArray* points;
    bool mirror;
    std::vector<int>* faces;
};

void queryTask(const VertexRange& range, QueryData& data) {
    for (unsigned i = range.first; i <= range.last; i++) {
        MPoint p = (*data.points)[i];
        if (data.mirror) {
            p.x = -p.x;
        }
        MPointOnMesh hit;
        data.intersector->getClosestPoint(p, hit);
        (*data.faces)[i] = hit.faceIndex();
        if (i == range.last) {
            break;
        }
    }
}

// Seconds of the queries for every destination point (and of the intersector's build first).
void timeQueries(MObject& source, MObject& destination, bool mirror, double& queries, double& withBuild) {
    MPointArray points;
    MFnMesh(destination).getPoints(points);
    std::vector<int> faces(points.length());
    queries = withBuild = 1e9;
    for (int run = 0; run < 3; run++) {
        const Clock::time_point start = Clock::now();
        MMeshIntersector intersector;
        intersector.create(source, MMatrix::identity);
        const double built = seconds(start);
        QueryData data = {&intersector, &points, mirror, &faces};
        VertexRange range;
        range.setToAllVerts(points.length());
        const Clock::time_point asked = Clock::now();
        ParallelVertexRange::run(queryTask, range, data);
        const double elapsed = seconds(asked);
        queries = std::min(queries, elapsed);
        withBuild = std::min(withBuild, built + elapsed);
    }
    benchmark::DoNotOptimize(faces.data());
}

double associate(MObject& source, MObject& destination, bool mirror, VertexTransferAssociationType mode) {
    VertexTransferAssociations association;
    const Clock::time_point start = Clock::now();
    association.initVertexTransferFrom(source, destination, mirror, MMatrix::identity, MMatrix::identity,
                                       MarrowkitGlobal::AXIS_X, mode);
    const double elapsed = seconds(start);
    benchmark::DoNotOptimize(association.records.data());
    return elapsed;
}

void reportAgainstQueries(benchmark::State& state, MObject& source, MObject& destination, bool mirror) {
    double queries = 0.0;
    double withBuild = 0.0;
    timeQueries(source, destination, mirror, queries, withBuild);
    double total = 0.0;
    double fastest = 1e9;
    for (auto _ : state) {
        const double elapsed = associate(source, destination, mirror, VERTEX_TRANSFER_CLOSEST_POINT);
        state.SetIterationTime(elapsed);
        total += elapsed;
        fastest = std::min(fastest, elapsed);
    }
    double laterQueries = 0.0;
    double laterBuild = 0.0;
    timeQueries(source, destination, mirror, laterQueries, laterBuild);
    queries = std::min(queries, laterQueries);
    withBuild = std::min(withBuild, laterBuild);
    const double perRun = total / static_cast<double>(state.iterations());
    state.counters["queries_ms"] = queries * 1e3;
    state.counters["x_queries"] = perRun / queries;
    state.counters["x_queries_best"] = fastest / queries;
    state.counters["x_build"] = perRun / withBuild;
    state.counters["ns_per_vertex"] = perRun * 1e9 / MFnMesh(destination).numVertices();
    state.counters["verts"] = MFnMesh(destination).numVertices();
}

SurfacePair& pairOf(unsigned n) {
    static std::unique_ptr<SurfacePair> pair;
    static unsigned size = 0;
    if (!pair || size != n) {
        pair.reset();
        pair.reset(new SurfacePair(n));
        size = n;
    }
    return *pair;
}

void BM_ClosestPointAssociation(benchmark::State& state) {
    standin::testing::setWorkerThreads(poolThreads());
    SurfacePair& pair = pairOf(static_cast<unsigned>(state.range(0)));
    reportAgainstQueries(state, pair.quads, pair.triangles, false);
}

void BM_MirrorAssociation(benchmark::State& state) {
    standin::testing::setWorkerThreads(poolThreads());
    SurfacePair& pair = pairOf(static_cast<unsigned>(state.range(0)));
    reportAgainstQueries(state, pair.quads, pair.quads, true);
}

// Two planes with UVs (the same layout over the same square), of about n vertices each.
struct PlanePair {
    MObject source;
    MObject destination;
};

MObject sceneNode(const char* name) {
    MSelectionList list;
    MObject node;
    if (list.add(name) && list.getDependNode(0, node)) {
        return node;
    }
    return MObject();
}

PlanePair& planes() {
    static PlanePair pair;
    if (pair.source.isNull()) {
        standin::runScript("polyPlane -w 240 -h 240 -sx 249 -sy 199 -n uvSource;"
                           "polyPlane -w 240 -h 240 -sx 223 -sy 223 -n uvDestination;");
        pair.source = sceneNode("uvSourceShape");
        pair.destination = sceneNode("uvDestinationShape");
    }
    return pair;
}

void BM_UvSpaceAssociation(benchmark::State& state) {
    standin::testing::setWorkerThreads(poolThreads());
    PlanePair& pair = planes();
    const double closest =
        best([&]() { return associate(pair.source, pair.destination, false, VERTEX_TRANSFER_CLOSEST_POINT); });
    double total = 0.0;
    for (auto _ : state) {
        const double elapsed = associate(pair.source, pair.destination, false, VERTEX_TRANSFER_UV_SPACE);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    const double perRun = total / static_cast<double>(state.iterations());
    state.counters["closestPoint_ms"] = closest * 1e3;
    state.counters["x_closestPoint"] = perRun / closest;
    state.counters["verts"] = MFnMesh(pair.destination).numVertices();
}

// A side x side grid of unit quads whose every quad maps the whole UV square (unitized UVs: all UV
// boxes overlap), made through the scene form of mesh data.
MObject unitizedGrid(unsigned side, const std::string& name) {
    std::string text = "createNode transform -n \"" + name + "\"; createNode mesh -n \"" + name + "Shape\" -p \"" +
                       name + "\"; setAttr \"" + name + "Shape.geo\" -type \"mesh\" v " +
                       std::to_string((side + 1) * (side + 1));
    for (unsigned j = 0; j <= side; j++) {
        for (unsigned i = 0; i <= side; i++) {
            text += " " + std::to_string(i) + " 0 " + std::to_string(j);
        }
    }
    text += " f " + std::to_string(side * side);
    std::string ids;
    for (unsigned j = 0; j < side; j++) {
        for (unsigned i = 0; i < side; i++) {
            const unsigned a = j * (side + 1) + i;
            text += " 4 " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + side + 2) +
                    " " + std::to_string(a + side + 1);
            ids += " 0 1 2 3";
        }
    }
    text += " uv 1 \"map1\" 4 0 0 1 0 1 1 0 1" + ids + " cur 0;";
    standin::runScript(MString(text.c_str()));
    return sceneNode((name + "Shape").c_str());
}

// uvSpace from a source whose UVs all overlap: every UV box covers the whole grid. The association
// against the Part's plain scan (every destination UV looked up polygon by polygon from the first,
// with the same host calls, on one thread), and the index's entries per source face.
void BM_UvSpaceOverlapping(benchmark::State& state) {
    standin::testing::setWorkerThreads(poolThreads());
    const unsigned side = static_cast<unsigned>(state.range(0));
    static std::map<unsigned, MObject> sources;
    MObject& source = sources[side];
    if (source.isNull()) {
        source = unitizedGrid(side, "unitized" + std::to_string(side));
    }
    PlanePair& pair = planes();
    MFnMesh destinationFn(pair.destination);
    MPointArray points;
    destinationFn.getPoints(points, MSpace::kObject);
    const double plain = best([&]() {
        MItMeshPolygon polygons(source);
        VertexTransferInfo record;
        const Clock::time_point start = Clock::now();
        for (unsigned i = 0; i < points.length(); i++) {
            MPoint at = points[i];
            float uv[2];
            MPoint onSource;
            if (destinationFn.getUVAtPoint(at, uv, MSpace::kObject, NULL, NULL) &&
                seekFaceForGivenUI(polygons, uv, onSource)) {
                calcSourceVertices(record, onSource, polygons);
            }
        }
        return seconds(start);
    });
    double total = 0.0;
    for (auto _ : state) {
        const double elapsed = associate(source, pair.destination, false, VERTEX_TRANSFER_UV_SPACE);
        state.SetIterationTime(elapsed);
        total += elapsed;
    }
    MFnMesh sourceFn(source);
    UVPolygonIndex index;
    index.build(sourceFn);
    state.counters["plainScan_ms"] = plain * 1e3;
    state.counters["x_plainScan"] = total / static_cast<double>(state.iterations()) / plain;
    state.counters["faces"] = sourceFn.numPolygons();
    state.counters["index_entries"] = static_cast<double>(index.entryCount());
    state.counters["entries_per_face"] = static_cast<double>(index.entryCount()) / sourceFn.numPolygons();
}

// A source manager bound only to a quad surface of 50k vertices, with one layer of 60 influences, and
// a skinned 50k plane of another grid over the same square as the destination.
struct TransferScene {
    TransferScene() {
        benchsupport::SceneSpec spec(50000, 60, 0);
        spec.perRow = 4;
        ok = benchsupport::buildSkinnedScene(spec, destination);
        // The destination plane is 249 x 199 units (250 x 200 vertices) around the origin.
        MPointArray points;
        MIntArray counts;
        MIntArray ids;
        const unsigned nx = 260;
        const unsigned nz = 192;
        for (unsigned j = 0; j < nz; j++) {
            for (unsigned i = 0; i < nx; i++) {
                points.append(MPoint(-124.5 + 249.0 * i / (nx - 1), 0.0, -99.5 + 199.0 * j / (nz - 1)));
            }
        }
        for (unsigned j = 0; j + 1 < nz; j++) {
            for (unsigned i = 0; i + 1 < nx; i++) {
                const int a = static_cast<int>(j * nx + i);
                counts.append(4);
                ids.append(a);
                ids.append(a + 1);
                ids.append(a + static_cast<int>(nx) + 1);
                ids.append(a + static_cast<int>(nx));
            }
        }
        MFnMeshData data;
        owner = data.create();
        MFnMesh mesh;
        sourceMesh = mesh.create(static_cast<int>(points.length()), static_cast<int>(counts.length()), points, counts,
                                 ids, owner);
        source.reset(new SkinLayerManager);
        source->setInputMesh(sourceMesh);
        benchsupport::SceneSpec layerSpec(source->getMeshVertCount(), 60, 1);
        benchsupport::fillLayerStack(*source, layerSpec);
        for (unsigned k = 0; k < 60; k++) {
            mapping[k] = k;
        }
    }

    bool ok = false;
    benchsupport::SkinnedScene destination;
    MObject owner;
    MObject sourceMesh;
    std::unique_ptr<SkinLayerManager> source;
    std::map<unsigned, unsigned> mapping;
};

void BM_WholeTransfer(benchmark::State& state) {
    standin::testing::setWorkerThreads(poolThreads());
    static std::unique_ptr<TransferScene> scene;
    if (!scene) {
        scene.reset(new TransferScene);
    }
    if (!scene->ok) {
        state.SkipWithError("the skinned scene could not be built");
        return;
    }
    SkinLayerManager& destination = *scene->destination.manager;
    const double association = best([&]() {
        return associate(scene->sourceMesh, destination.inputMesh, false, VERTEX_TRANSFER_CLOSEST_POINT);
    });
    // The weights alone: the same tree through an association built beforehand.
    WeightTransferAssociation prepared;
    destination.populateWTA(prepared);
    prepared.setInfluencesMap(scene->mapping);
    prepared.vertices.initVertexTransferFrom(scene->sourceMesh, destination.inputMesh, false, MMatrix::identity,
                                             MMatrix::identity, MarrowkitGlobal::AXIS_X, VERTEX_TRANSFER_CLOSEST_POINT);
    const double weights = best([&]() {
        Flattener::FlattenerSuspendScope held(destination.flattener);
        std::vector<SkinLayer*> created;
        const Clock::time_point start = Clock::now();
        recursiveTransfer(*scene->source->rootLayer, *destination.rootLayer, created, prepared);
        const double elapsed = seconds(start);
        for (SkinLayer* layer : created) {
            layer->setParent(NULL, 0);
        }
        return elapsed;
    });
    size_t columns = 0;
    double fastest = 1e9;
    for (auto _ : state) {
        Flattener::FlattenerSuspendScope held(destination.flattener);
        std::vector<SkinLayer*> created;
        const Clock::time_point start = Clock::now();
        destination.transferWeights(*scene->source, scene->mapping, created, VERTEX_TRANSFER_CLOSEST_POINT);
        const double elapsed = seconds(start);
        state.SetIterationTime(elapsed);
        fastest = std::min(fastest, elapsed);
        columns = created.front()->influenceWeights.physicalToLogical.size();
        // Out of the tree again, so that every run transfers onto the same stack.
        for (SkinLayer* layer : created) {
            layer->setParent(NULL, 0);
        }
    }
    state.counters["association_ms"] = association * 1e3;
    state.counters["weights_ms"] = weights * 1e3;
    state.counters["best_ms"] = fastest * 1e3;
    state.counters["columns"] = static_cast<double>(columns);
    state.counters["verts"] = destination.getMeshVertCount();
}

BENCHMARK(BM_ClosestPointAssociation)
    ->ArgName("verts")
    ->Arg(50000)
    ->Arg(200000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_MirrorAssociation)->ArgName("verts")->Arg(200000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_UvSpaceAssociation)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_UvSpaceOverlapping)
    ->ArgName("side")
    ->Arg(100)
    ->Arg(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_WholeTransfer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

benchsupport::PoolScope pool;

}  // namespace

BENCHMARK_MAIN();
