// Saving and opening a skinned mesh in both scene forms: a plane of 12.5k, 200k and (opened only) 800k
// vertices bound to a chain of 100 joints (five weights per vertex). Linear cost shows as the same time
// per vertex (items/s) at every size; bytes_per_second is the file's bytes over the time.

#include <benchmark/benchmark.h>
#include <standin/host.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

const int kJoints = 100;

std::string fileFor(int side, const char* ext) {
    return "/tmp/bench_standin_scene_" + std::to_string(::getpid()) + "_" + std::to_string(side) + "." + ext;
}

bool run(const std::string& script) { return standin::runScript(MString(script.c_str())); }

long fileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<long>(in.tellg()) : -1;
}

// Makes the scene of a plane with `side` x `side` quads current: built and saved once, then opened.
bool prepare(int side) {
    static int current = 0;
    if (current == side) return true;
    const std::string ma = fileFor(side, "ma");
    if (fileSize(ma) > 0) {
        current = side;
        return run("file -f -o \"" + ma + "\";");
    }
    std::string script = "file -f -new; polyPlane -w 10 -h 10 -sx " + std::to_string(side) + " -sy " +
                         std::to_string(side) + " -n plane; select -cl;";
    for (int j = 0; j < kJoints; ++j)
        script += " joint -p " + std::to_string(-5.0 + 10.0 * j / (kJoints - 1)) + " 0 0 -n j" + std::to_string(j) + ";";
    script += " skinCluster -n skin1 j0 plane;";
    script += " file -rn \"" + ma + "\"; file -s; file -rn \"" + fileFor(side, "mb") + "\"; file -s;";
    if (!run(script)) return false;
    current = side;
    return true;
}

void save(benchmark::State& state, const char* ext) {
    const int side = static_cast<int>(state.range(0));
    if (!prepare(side)) {
        state.SkipWithError("cannot build the scene");
        return;
    }
    const std::string path = fileFor(side + 1000, ext);
    const std::string script = "file -rn \"" + path + "\"; file -s;";
    for (auto _ : state)
        if (!run(script)) state.SkipWithError("save failed");
    const long vertices = static_cast<long>(side + 1) * (side + 1);
    state.SetItemsProcessed(state.iterations() * vertices);
    state.SetBytesProcessed(state.iterations() * fileSize(path));
    state.counters["MB"] = fileSize(path) / 1e6;
    std::remove(path.c_str());
}

void open(benchmark::State& state, const char* ext) {
    const int side = static_cast<int>(state.range(0));
    if (!prepare(side)) {
        state.SkipWithError("cannot build the scene");
        return;
    }
    const std::string script = "file -f -o \"" + fileFor(side, ext) + "\";";
    for (auto _ : state)
        if (!run(script)) state.SkipWithError("open failed");
    const long vertices = static_cast<long>(side + 1) * (side + 1);
    state.SetItemsProcessed(state.iterations() * vertices);
    // Effective bandwidth over the file's bytes (bytes_per_second).
    state.SetBytesProcessed(state.iterations() * fileSize(fileFor(side, ext)));
}

void BM_SaveAscii(benchmark::State& state) { save(state, "ma"); }
void BM_SaveBinary(benchmark::State& state) { save(state, "mb"); }
void BM_OpenAscii(benchmark::State& state) { open(state, "ma"); }
void BM_OpenBinary(benchmark::State& state) { open(state, "mb"); }

// 111 x 111 quads: 12544 vertices; 447 x 447: 200704 vertices; 893 x 893: 799236 vertices (opened
// only: a linear open costs the same per vertex from the smallest to the largest).
BENCHMARK(BM_SaveAscii)->Arg(111)->Arg(447)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBinary)->Arg(111)->Arg(447)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAscii)->Arg(111)->Arg(447)->Arg(893)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenBinary)->Arg(111)->Arg(447)->Arg(893)->Unit(benchmark::kMillisecond);

struct Cleanup {
    ~Cleanup() {
        for (int side : {111, 447, 893})
            for (const char* ext : {"ma", "mb"}) std::remove(fileFor(side, ext).c_str());
    }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
