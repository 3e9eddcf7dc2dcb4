// Saving and loading the layer data of 10 layers x 50k vertices x 60 influences (about 240 MB of
// weights) in the binary and the ASCII scene form. Each figure comes with its ratio to a plain copy of
// the same bytes measured in the same run (x_copy); the ASCII figures also with their ratio to the
// binary ones measured just before (x_binary). GB_s: the bytes of the binary form over the median time.
//
// Write: the data value's writeBinary / writeASCII into an output stream, as the host's scene writer
// calls them; the binary form also into a stream without a buffer, whose writes all go through calls. Read:
// the value's readBinary / readASCII (container, structure check, pending copy) followed by the parse into a
// new manager; the flattening that ends a real load is held back, since it is the flattener's cost, not the
// format's. Streams and argument lists the host would hand over are made before the clock starts (the list
// shares its chunk texts, as the host's scene reader hands them over; the reader's asStringArray call is
// timed). Three more figures split the ASCII forms into their chunk encoding, the host's chunk list, and
// the reader's chunk decoding (count, chunk list, decoding into one buffer, then written out).
//
// Each benchmark runs once untimed first and reports the median of its runs: the first touch of
// hundreds of megabytes of fresh memory costs more than the copy itself on a virtual machine, and is the
// same for any code that must hold the data.

#include "layers/SkinLayer.h"
#include "layers/SkinLayerData.h"
#include "layers/SkinLayerManager.h"
#include "plainPass.h"
#include "weightsGenerator.h"

#include "../standin/src/commands/commands.h"

#include <maya/MArgList.h>
#include <maya/MStringArray.h>
#include <maya/MThreadPool.h>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const unsigned LAYERS = 10;
const unsigned VERTS = 50000;
const unsigned INFLUENCES = 60;
const unsigned PER_ROW = 4;
const uint64_t SEED = 20170707;

typedef std::chrono::steady_clock Clock;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// An output stream over memory reserved once and reused, as the host's in-memory scene buffer is once it
// has grown: its buffer is that memory, so a writer may fill it in place. The figures show the format's
// work, not how a string grows.
class ReusedSink : public std::streambuf {
public:
    explicit ReusedSink(size_t capacity) : bytes(capacity) { reset(); }
    void reset() { setp(bytes.data(), bytes.data() + bytes.size()); }
    size_t size() const { return static_cast<size_t>(pptr() - pbase()); }

protected:
    int_type overflow(int_type c) override {
        const size_t used = size();
        bytes.resize(std::max<size_t>(2 * bytes.size(), 4096));
        setp(bytes.data(), bytes.data() + bytes.size());
        for (size_t left = used; left > 0;) {
            const int step = static_cast<int>(std::min<size_t>(left, 1 << 30));
            pbump(step);
            left -= static_cast<size_t>(step);
        }
        if (c != traits_type::eof()) sputc(static_cast<char>(c));
        return traits_type::not_eof(c);
    }

private:
    std::vector<char> bytes;
};

// The same memory behind a stream without a buffer: every write is a call that copies its bytes (a
// stream whose buffer has no room for a record).
class CallSink : public std::streambuf {
public:
    explicit CallSink(size_t capacity) { bytes.reserve(capacity); }
    void reset() { bytes.clear(); }
    size_t size() const { return bytes.size(); }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        bytes.insert(bytes.end(), s, s + n);
        return n;
    }
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) bytes.push_back(static_cast<char>(c));
        return traits_type::not_eof(c);
    }

private:
    std::vector<char> bytes;
};

// "7 N {" then the quoted chunks, split and handed over as the host's scene reader does.
MArgList argsOf(const std::string& text) {
    using standin::detail::Arg;
    std::vector<Arg> args;
    std::istringstream in(text);
    long long version = 0;
    long long count = 0;
    in >> version >> count;
    args.push_back(Arg::integer(version));
    args.push_back(Arg::integer(count));
    Arg chunks;
    chunks.kind = standin::detail::ArgKind::Array;
    size_t at = text.find('"');
    while (at != std::string::npos) {
        const size_t end = text.find('"', at + 1);
        chunks.elements.push_back(Arg::string(text.substr(at + 1, end - at - 1)));
        at = text.find('"', end + 1);
    }
    args.push_back(chunks);
    standin::detail::shareListStrings(args);
    return standin::detail::makeArgList(std::move(args));
}

struct Fixture {
    boost::shared_ptr<SkinLayerManager> manager;
    SkinLayerData value;
    std::string binary;  // writeBinary's bytes
    std::string ascii;   // writeASCII's text
    MArgList asciiArgs;  // that text as the host hands it to readASCII
    double binaryWrite = 0.0;
    double binaryRead = 0.0;

    Fixture() {
        MThreadPool::init();
        manager.reset(new SkinLayerManager());
        manager->setMeshVertCount(VERTS);
        {
            Flattener::FlattenerSuspendScope hold(manager->flattener);
            for (unsigned l = 0; l < LAYERS; l++) {
                SkinLayer* layer = manager->createLayer(SkinLayerManager::UNDEFINED_LAYER_ID);
                layer->setName(("layer" + std::to_string(l)).c_str());
                layer->setParent(manager->rootLayer, SkinLayer::LAYER_POSITION_LAST);
                benchsupport::fillLayerWeights(layer->influenceWeights, VERTS, INFLUENCES, PER_ROW, SEED + l);
                layer->wholeLayerChanged(3);
            }
        }
        value.setValue(manager);
        std::ostringstream out;
        value.writeBinary(out);
        binary = out.str();
        std::ostringstream text;
        value.writeASCII(text);
        ascii = text.str();
        asciiArgs = argsOf(ascii);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The reference: a plain copy of the binary form into memory reused from run to run.
double plainCopy() {
    Fixture& f = fixture();
    static std::vector<char> target(f.binary.size());
    const Clock::time_point start = Clock::now();
    benchsupport::plainCopy(target.data(), f.binary.data(), f.binary.size());
    return seconds(start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs `once` (which times its own work) untimed first, then per iteration right after a plain copy,
// so that each ratio compares two runs made under the same load of the machine. Reports the medians
// of the times and of the ratios; returns the median time.
double run(benchmark::State& state, const std::function<double()>& once, const double* binary = NULL) {
    once();
    std::vector<double> times;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double copy = plainCopy();
        const double t = once();
        state.SetIterationTime(t);
        times.push_back(t);
        ratios.push_back(t / copy);
    }
    const double result = median(times);
    state.counters["median_ms"] = result * 1e3;
    state.counters["x_copy"] = median(ratios);
    if (binary != NULL && *binary > 0.0) state.counters["x_binary"] = result / *binary;
    state.counters["MB"] = static_cast<double>(fixture().binary.size()) / 1e6;
    // Effective bandwidth over the bytes of the binary form.
    state.counters["GB_s"] = benchsupport::gbPerSecond(static_cast<double>(fixture().binary.size()), result);
    return result;
}

void BM_PlainCopy(benchmark::State& state) { run(state, plainCopy); }

// The median time of writeBinary into a sink of that kind.
template <class Sink>
double writeBinaryInto(benchmark::State& state) {
    Fixture& f = fixture();
    Sink sink(f.binary.size());
    std::ostream out(&sink);
    return run(state, [&]() {
        sink.reset();
        const Clock::time_point start = Clock::now();
        f.value.writeBinary(out);
        const double t = seconds(start);
        benchmark::DoNotOptimize(sink.size());
        return t;
    });
}

void BM_WriteBinary(benchmark::State& state) { fixture().binaryWrite = writeBinaryInto<ReusedSink>(state); }

void BM_WriteBinaryThroughCalls(benchmark::State& state) { writeBinaryInto<CallSink>(state); }

void BM_ReadBinary(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string segmentBytes = f.binary.substr(4);
    f.binaryRead = run(state, [&]() {
        std::istringstream in(f.binary);
        std::istringstream segment(segmentBytes);
        SkinLayerData value;
        std::unique_ptr<SkinLayerManager> target(new SkinLayerManager());
        target->flattener.suspend();
        const Clock::time_point start = Clock::now();
        value.readBinary(in, static_cast<unsigned>(f.binary.size()));
        SkinLayerData::loadManager(*target, segment, value.getPendingVersion());
        const double t = seconds(start);
        benchmark::DoNotOptimize(target->rootLayer->children.size());
        return t;
    });
}

void BM_WriteAscii(benchmark::State& state) {
    Fixture& f = fixture();
    ReusedSink sink(f.ascii.size());
    std::ostream out(&sink);
    run(
        state,
        [&]() {
            sink.reset();
            const Clock::time_point start = Clock::now();
            f.value.writeASCII(out);
            const double t = seconds(start);
            benchmark::DoNotOptimize(sink.size());
            return t;
        },
        &f.binaryWrite);
}

void BM_ReadAscii(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string segmentBytes = f.binary.substr(4);
    run(
        state,
        [&]() {
            std::istringstream segment(segmentBytes);
            SkinLayerData value;
            std::unique_ptr<SkinLayerManager> target(new SkinLayerManager());
            target->flattener.suspend();
            unsigned index = 0;
            const Clock::time_point start = Clock::now();
            value.readASCII(f.asciiArgs, index);
            SkinLayerData::loadManager(*target, segment, value.getPendingVersion());
            const double t = seconds(start);
            benchmark::DoNotOptimize(target->rootLayer->children.size());
            return t;
        },
        &f.binaryRead);
}

// Parts of the ASCII forms, to show where their time goes: the chunk encoding of the writer, the
// host's materialising of the chunk list, and the chunk decoding of the reader.
void BM_AsciiEncodeChunks(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string segmentBytes = f.binary.substr(4);
    ReusedSink sink(f.ascii.size());
    std::ostream out(&sink);
    run(
        state,
        [&]() {
            std::istringstream segment(segmentBytes);
            sink.reset();
            const Clock::time_point start = Clock::now();
            SkinLayerData::encodeInChunks(segment, out, 1024);
            const double t = seconds(start);
            benchmark::DoNotOptimize(sink.size());
            return t;
        },
        &f.binaryWrite);
}

void BM_AsciiChunkListFromHost(benchmark::State& state) {
    Fixture& f = fixture();
    run(
        state,
        [&]() {
            unsigned index = 2;
            const Clock::time_point start = Clock::now();
            MStringArray chunks = f.asciiArgs.asStringArray(index);
            const double t = seconds(start);
            benchmark::DoNotOptimize(chunks.length());
            return t;
        },
        &f.binaryRead);
}

void BM_AsciiDecodeChunks(benchmark::State& state) {
    Fixture& f = fixture();
    ReusedSink sink(f.binary.size());
    std::ostream out(&sink);
    run(
        state,
        [&]() {
            sink.reset();
            unsigned index = 1;
            const Clock::time_point start = Clock::now();
            SkinLayerData::decodeChunks(f.asciiArgs, index, out);
            const double t = seconds(start);
            benchmark::DoNotOptimize(sink.size());
            return t;
        },
        &f.binaryRead);
}

// In this order: the ASCII ratios need the binary figures.
BENCHMARK(BM_PlainCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_WriteBinary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_WriteBinaryThroughCalls)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_ReadBinary)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_WriteAscii)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadAscii)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AsciiEncodeChunks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AsciiChunkListFromHost)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AsciiDecodeChunks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // Freed memory stays with the process and is reused, by the reference copy and by the code under
    // test alike.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
