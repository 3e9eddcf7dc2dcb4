// A model test of the whole plug-in through the host's command engine: seeded random sequences of layer
// edits and weight tools on two small skinned planes, with random undo, redo and save-and-reopen in both
// scene forms. The model keeps the observable state after every queued step: every undo must bring back
// the state before the step bit for bit, every redo the state after it, a refused or empty call must
// change nothing, and a reopened scene must hold what was saved. A failing seed is shrunk by removing
// steps and the shortest sequence that still fails is printed, ready to paste into a script.
//
// QV_MODEL_SEEDS ("first-last" or one number) and QV_MODEL_STEPS choose a longer run (run_long.sh);
// QV_MODEL_TRACE prints every command with what became of it (queued, refused, nothing to do).
#include <maya/MDagPath.h>
#include <maya/MDoubleArray.h>
#include <maya/MFnSingleIndexedComponent.h>
#include <maya/MFnMesh.h>
#include <maya/MFnSkinCluster.h>
#include <maya/MObjectArray.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <maya/MPlug.h>
#include <maya/MPlugArray.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/MStringArray.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MPxData.h>
#include <maya/MPxNode.h>
#include <standin/host.h>
#include <standin/testing.h>

#include "pluginPath.h"
#include "seededRandom.h"
#include "skinnedMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string buildDir() {
    const char* dir = std::getenv("QV_BUILD_DIR");
    return std::string(dir != nullptr ? dir : ".");
}

// The two meshes: 15 vertices each (a 4 x 2 plane centred on the origin), bound to one chain of three
// joints that is symmetric across x = 0, so that mirroring pairs j0 with j2. Each mesh starts with a base
// layer; removals and merges may take a mesh's last layer, after which its skinCluster keeps its own
// weights, and adds, transfers and undo on an empty stack must give them back exactly.
const char* const MESHES[] = {"plane", "other"};
const unsigned VERTICES = 15;

const char* const MIRROR_SETUP =
    "qvSkinLayer -cmm -ma x -im \"0,2,1,1,2,0\" plane;"
    "qvSkinLayer -cmm -ma x -im \"0,2,1,1,2,0\" other;";

const char* const SCENE =
    "polyPlane -w 4 -h 2 -sx 4 -sy 2 -n plane;"
    "polyPlane -w 4 -h 2 -sx 4 -sy 2 -n other;"
    "select -cl; joint -p -2 0 0 -n j0; joint -p 0 0 0 -n j1; joint -p 2 0 0 -n j2; select -cl;"
    "skinCluster -n skin j0 plane;"
    "skinCluster -n otherSkin j0 other;"
    "qvSkinLayer -lda plane;"
    "qvSkinLayer -lda other;"
    "qvSkinLayer -mim \"0,2,2,0\" plane;"
    "qvSkinLayer -add -n base plane;"
    "qvSkinLayer -add -n base other;"
    "setToolTo `artUserPaintCtx -ic \"qvLayerPaintCtxInitialize\" -svc \"qvLayerPaintCtxSetValue\""
    " -gvc \"qvLayerPaintCtxGetValue\" -fc \"qvLayerPaintCtxFinalize\" -r 1.1 -val 1`;"
    "flushUndo;";

// The seeded generator with the draws of the mix.
class Random : public testsupport::SeededRandom {
public:
    explicit Random(uint64_t seed) : SeededRandom(seed) {}
    bool chance(unsigned percent) { return below(100) < percent; }
    // A weight in eighths, now and then one above 1.
    std::string weight() {
        if (chance(3)) return "1.5";
        std::ostringstream out;
        out << below(9) / 8.0;
        return out.str();
    }
};

// Observable state, kept as text and exact doubles (hex float): every value the command can report and
// the skinCluster's weights and blend weights. `session` holds what a scene file does not
// keep (layer ids, paint targets).
struct State {
    std::vector<std::string> saved;
    std::vector<std::string> session;
    std::vector<int> layerIds[2];
    std::vector<int> parents[2];
    int current[2] = {0, 0};  // not compared: see capture()

    bool operator==(const State& other) const { return saved == other.saved && session == other.session; }
};

std::string exact(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

std::vector<std::string> strings(const std::string& command, MStatus* status = nullptr) {
    MStringArray out;
    MStatus s = MGlobal::executeCommand(command.c_str(), out);
    if (status != nullptr) *status = s;
    std::vector<std::string> result;
    for (unsigned i = 0; i < out.length(); i++) result.push_back(out[i].asChar());
    return result;
}

void appendExact(std::vector<std::string>& to, const std::string& label, const std::string& command) {
    MDoubleArray values;
    MStatus status = MGlobal::executeCommand(command.c_str(), values);
    std::string line = label + (status ? ":" : ":failed");
    for (unsigned i = 0; i < values.length(); i++) line += " " + exact(values[i]);
    to.push_back(line);
}

void appendStrings(std::vector<std::string>& to, const std::string& label, const std::string& command) {
    MStatus status;
    std::vector<std::string> values = strings(command, &status);
    std::string line = label + (status ? ":" : ":failed");
    for (const std::string& v : values) line += " " + v;
    to.push_back(line);
}

void appendSkin(std::vector<std::string>& to, const std::string& skinName, const std::string& shape) {
    MObject node = testsupport::nodeNamed(skinName);
    MDagPath path = testsupport::pathNamed(shape);
    if (node.isNull() || !path.isValid()) {
        to.push_back(skinName + ": missing");
        return;
    }
    MFnSkinCluster skin(node);
    MFnSingleIndexedComponent component;
    MObject all = component.create(MFn::kMeshVertComponent);
    for (unsigned v = 0; v < VERTICES; v++) component.addElement(static_cast<int>(v));
    MDoubleArray values;
    unsigned count = 0;
    skin.getWeights(path, all, values, count);
    std::string line = skinName + " weights:";
    for (unsigned i = 0; i < values.length(); i++) line += " " + exact(values[i]);
    to.push_back(line);
    MDoubleArray blend;
    skin.getBlendWeights(path, all, blend);
    line = skinName + " blend:";
    for (unsigned i = 0; i < blend.length(); i++) line += " " + exact(blend[i]);
    to.push_back(line);
    // Which weight elements hold a zero is not compared: a whole-mesh write through setWeights drops
    // zeros, a few-vertex write through the plugs stores them, and either may redo what the other did.
}

// skinClusters compared besides the two meshes' (skinCluster, shape), for mixes that bind more.
std::vector<std::pair<std::string, std::string>> extraSkins;

// Layer data values set with setAttr, as a script or another tool would: the current value of one of
// the two data nodes onto either of them (its own again, or the other mesh's layers), now and then cut
// short so that it loads as damaged data. Undo, redo and reopen of them are drawn as for any step.
const char* const DATA_NODES[] = {"QuillmarrowData_skin", "QuillmarrowData_otherSkin"};

// The ASCII form of the node's layer data, on one line; empty when it cannot be had.
std::string valueText(const std::string& node) {
    MObject object = testsupport::nodeNamed(node);
    if (object.isNull()) return "";
    // The stored value itself, through the node's data block: a plug read would make a copy.
    MStatus status;
    MFnDependencyNode nodeFn(object, &status);
    MPxNode* user = status ? nodeFn.userNode(&status) : nullptr;
    if (user == nullptr) return "";
    MDataBlock block = user->forceCache();
    MDataHandle handle = block.inputValue(nodeFn.attribute("ld"), &status);
    MPxData* value = status ? handle.asPluginData() : nullptr;
    if (value == nullptr) return "";
    std::ostringstream out;
    if (!value->writeASCII(out)) return "";
    std::string text = out.str();
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

State capture() {
    State state;
    // What a save of each data node writes, taken before any query asks for the managers: a value set,
    // undone or redone must have taken effect by itself.
    for (const char* node : DATA_NODES) state.session.push_back(std::string(node) + " value: " + valueText(node));
    for (int m = 0; m < 2; m++) {
        const std::string mesh = MESHES[m];
        const std::string on = " " + mesh;
        std::vector<std::string> list = strings("qvSkinLayer -q -ll" + on);
        // The current layer is not compared: removing or merging it lets the manager pick another,
        // which undo keeps.
        const std::vector<std::string> current = strings("qvSkinLayer -q -cl" + on);
        state.current[m] = current.empty() ? 0 : std::atoi(current[0].c_str());
        // Scene files do not keep layer ids (a load hands out fresh ones): the saved state names layers
        // by their place in the list, the session state keeps the ids.
        std::vector<std::string> place;
        for (size_t i = 0; i + 2 < list.size(); i += 3) {
            state.layerIds[m].push_back(std::atoi(list[i].c_str()));
            state.parents[m].push_back(std::atoi(list[i + 2].c_str()));
            place.push_back(list[i]);
        }
        auto placeOf = [&place](const std::string& id) {
            for (size_t i = 0; i < place.size(); i++)
                if (place[i] == id) return "#" + std::to_string(i);
            return id;  // the root
        };
        std::string line = mesh + " layers:";
        std::string ids = mesh + " ids:";
        for (size_t i = 0; i + 2 < list.size(); i += 3) {
            line += " " + placeOf(list[i]) + " " + list[i + 1] + " " + placeOf(list[i + 2]);
            ids += " " + list[i];
        }
        state.saved.push_back(line);
        state.session.push_back(ids);
        appendStrings(state.saved, mesh + " limit", "qvSkinLayer -q -il" + on);
        appendExact(state.saved, mesh + " prune filter", "qvSkinLayer -q -pft" + on);
        appendStrings(state.saved, mesh + " pairs", "qvSkinLayer -q -mim" + on);
        for (size_t i = 0; i < place.size(); i++) {
            const std::string layer = mesh + " #" + std::to_string(i);
            const std::string ofLayer = " -id " + place[i] + on;
            appendExact(state.saved, layer + " opacity", "qvSkinLayer -q -o" + ofLayer);
            appendStrings(state.saved, layer + " enabled", "qvSkinLayer -q -e" + ofLayer);
            appendStrings(state.saved, layer + " index", "qvSkinLayer -q -li" + ofLayer);
            appendStrings(state.saved, layer + " influences", "qvSkinLayer -q -lli" + ofLayer);
            appendStrings(state.session, layer + " target", "qvSkinLayer -q -pt" + ofLayer);
            for (const char* target : {"0", "1", "2", "mask", "dq"}) {
                appendExact(state.saved, layer + " " + target,
                            std::string("qvSkinLayer -q -w -pt ") + target + ofLayer);
                // A layer without a column of an influence holds 0 for it; absent masks and blend weights
                // differ from zeros and stay empty. A column of zeros reads as none whatever its length
                // (a data node attached while another mesh fed the skinCluster has rows of that count).
                std::string& values = state.saved.back();
                const bool influence = target[0] >= '0' && target[0] <= '9';
                const std::string zero = " " + exact(0.0);
                bool zeros = influence && values.back() != ':';
                for (size_t at = values.find(':') + 1; zeros && at < values.size(); at += zero.size()) {
                    zeros = values.compare(at, zero.size(), zero) == 0;
                }
                if (zeros) values.erase(values.find(':') + 1);
                if (values.back() == ':' && influence) {
                    for (unsigned v = 0; v < VERTICES; v++) values += zero;
                }
            }
        }
    }
    appendSkin(state.saved, "skin", "planeShape");
    appendSkin(state.saved, "otherSkin", "otherShape");
    for (const auto& skin : extraSkins) appendSkin(state.saved, skin.first, skin.second);
    appendStrings(state.saved, "display nodes", "ls -type qvSkinLayerDisplay");
    return state;
}

std::string difference(const State& expected, const State& actual) {
    std::ostringstream out;
    auto compare = [&out](const std::vector<std::string>& a, const std::vector<std::string>& b) {
        for (size_t i = 0; i < std::max(a.size(), b.size()); i++) {
            const std::string x = i < a.size() ? a[i] : "<none>";
            const std::string y = i < b.size() ? b[i] : "<none>";
            if (x != y) out << "\n    expected " << x << "\n    actual   " << y;
        }
    };
    compare(expected.saved, actual.saved);
    compare(expected.session, actual.session);
    return out.str();
}

// A load flattens every layer afresh, which may sum in another order than the edits did: skinCluster
// weights read back after a reopen may differ from the saved ones in their last bits (at most 4 units
// in the last place). Such lines of `actual` take the saved text, so that only a larger change shows.
void keepWithinRounding(std::vector<std::string>& actual, const std::vector<std::string>& saved) {
    for (size_t i = 0; i < actual.size() && i < saved.size(); i++) {
        if (actual[i] == saved[i] || actual[i].find(" weights:") == std::string::npos) continue;
        std::istringstream a(actual[i].substr(actual[i].find(':') + 1));
        std::istringstream b(saved[i].substr(saved[i].find(':') + 1));
        std::string x, y;
        bool close = actual[i].substr(0, actual[i].find(':')) == saved[i].substr(0, saved[i].find(':'));
        while (close && (a >> x)) {
            if (!(b >> y)) close = false;
            const double u = std::strtod(x.c_str(), nullptr), v = std::strtod(y.c_str(), nullptr);
            const double ulp = std::nextafter(std::max(std::fabs(u), std::fabs(v)), HUGE_VAL) -
                               std::max(std::fabs(u), std::fabs(v));
            if (close && std::fabs(u - v) > 4 * ulp) close = false;
        }
        if (close && !(b >> y)) actual[i] = saved[i];
    }
}

// Which groups of operations the random mix draws from.
enum Operation {
    ADD, REMOVE, RENAME, REPARENT, REORDER, OPACITY, ENABLED, CURRENT, PAINT_TARGET, WEIGHTS, MASK, DQ,
    CONVERT, MERGE, PRUNE, INFLUENCE_LIMIT, PRUNE_FILTER, FLOOD, PAINT, PAINT_EDIT, MIRROR, MIRROR_SETUP_STEP,
    TRANSFER, RELAX, ASSIGN, DISPLAY_NODE, ATTACH, UNDO, REDO, REOPEN, OPERATION_COUNT
};

// Draw weights: how often each operation is chosen.
const unsigned DRAW[OPERATION_COUNT] = {
    /*ADD*/ 8, /*REMOVE*/ 3, /*RENAME*/ 2, /*REPARENT*/ 3, /*REORDER*/ 3, /*OPACITY*/ 3, /*ENABLED*/ 2,
    /*CURRENT*/ 4, /*PAINT_TARGET*/ 3, /*WEIGHTS*/ 8, /*MASK*/ 4, /*DQ*/ 2, /*CONVERT*/ 2, /*MERGE*/ 2,
    /*PRUNE*/ 2, /*INFLUENCE_LIMIT*/ 2, /*PRUNE_FILTER*/ 1, /*FLOOD*/ 3, /*PAINT*/ 6, /*PAINT_EDIT*/ 2,
    /*MIRROR*/ 3, /*MIRROR_SETUP_STEP*/ 1, /*TRANSFER*/ 2, /*RELAX*/ 4, /*ASSIGN*/ 4, /*DISPLAY_NODE*/ 1,
    /*ATTACH*/ 1, /*UNDO*/ 14, /*REDO*/ 8, /*REOPEN*/ 1};

std::string vertexList(Random& random, const std::string& mesh) {
    const unsigned first = random.below(VERTICES);
    const unsigned last = first + random.below(VERTICES - first);
    return mesh + ".vtx[" + std::to_string(first) + ":" + std::to_string(last) + "]";
}

std::string weightsText(Random& random) {
    std::string text;
    for (unsigned v = 0; v < VERTICES; v++) text += (v == 0 ? "" : ",") + random.weight();
    return "\"" + text + "\"";
}

// Separates the parts of a step that are applied and checked one after the other, each as a step.
const char* const STEP_SEPARATOR = " ;; ";

// One step, drawn against the current state. Undo, redo and reopen are steps too ("undo", "redo",
// "reopen ma", "reopen mb"); everything else is a command line.
// The value with its first chunk cut to a whole number of base64 groups and its count to match: a
// segment that ends early, every chunk after the first dropped.
std::string cutValue(const std::string& text, Random& random) {
    const size_t open = text.find('"');
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos) return text;
    std::string chunk = text.substr(open + 1, close - open - 1);
    const size_t padding = chunk.find('=');
    const size_t groups = (padding == std::string::npos ? chunk.size() : padding) / 4;
    if (groups < 2) return text;
    const size_t kept = 1 + random.below(static_cast<unsigned>(groups - 1));
    return "7 " + std::to_string(kept * 3) + " {\"" + chunk.substr(0, kept * 4) + "\"}";
}

std::string valueStep(Random& random) {
    const unsigned from = random.below(2);
    const unsigned to = random.below(2);
    std::string text = valueText(DATA_NODES[from]);
    if (text.empty()) return "undo";
    if (random.chance(30)) text = cutValue(text, random);
    return std::string("setAttr \"") + DATA_NODES[to] + ".ld\" -type \"qvSkinLayerDataStorage\" " + text;
}

std::string drawStep(Random& random, const State& state) {
    if (random.chance(4)) return valueStep(random);
    unsigned total = 0;
    for (unsigned d : DRAW) total += d;
    unsigned pick = random.below(total);
    int op = 0;
    while (pick >= DRAW[op]) pick -= DRAW[op++];

    const int m = random.chance(85) ? 0 : 1;
    const std::string mesh = MESHES[m];
    const std::vector<int>& ids = state.layerIds[m];
    // Now and then an id that does not exist, or names the root (0) or a removed layer (the gaps below the
    // largest id in the tree), so that refusals are exercised too.
    auto anyId = [&]() {
        if (ids.empty() || random.chance(5)) return std::to_string(static_cast<int>(random.below(12)));
        if (random.chance(10)) {
            const int largest = *std::max_element(ids.begin(), ids.end());
            return std::to_string(static_cast<int>(random.below(static_cast<unsigned>(largest) + 2)));
        }
        return std::to_string(ids[random.below(static_cast<unsigned>(ids.size()))]);
    };
    // Intensities now and then outside 0..1, which act as the nearest bound.
    auto intensity = [&]() {
        if (random.chance(5)) return std::string(random.chance(50) ? "1.5" : "-0.5");
        std::ostringstream out;
        out << random.below(9) / 8.0;
        return out.str();
    };
    const std::string id = " -id " + anyId() + " " + mesh;
    const char* const targets[] = {"0", "1", "2", "mask", "dq"};
    std::ostringstream c;
    switch (op) {
    case ADD:
        c << "qvSkinLayer -add -n \"layer" << random.below(100) << "\"";
        if (random.chance(40)) c << " -p " << anyId();
        if (random.chance(30)) c << " -fe " << (random.chance(50) ? "true" : "false");
        c << " " << mesh;
        break;
    case REMOVE: c << "qvSkinLayer -rm" << id; break;
    case RENAME: c << "qvSkinLayer -edit -n \"name" << random.below(100) << "\"" << id; break;
    case REPARENT: c << "qvSkinLayer -p " << (random.chance(30) ? "0" : anyId()) << id; break;
    case REORDER: c << "qvSkinLayer -li " << static_cast<int>(random.below(5)) - 1 << id; break;
    case OPACITY: c << "qvSkinLayer -edit -o " << random.weight() << id; break;
    case ENABLED: c << "qvSkinLayer -edit -e " << (random.chance(50) ? "true" : "false") << id; break;
    case CURRENT: c << "qvSkinLayer -cl " << anyId() << " " << mesh; break;
    case PAINT_TARGET: c << "qvSkinLayer -pt " << targets[random.below(5)] << id; break;
    case WEIGHTS: c << "qvSkinLayer -w " << weightsText(random) << " -pt " << random.below(3) << id; break;
    case MASK:
        c << "qvSkinLayer -w " << (random.chance(20) ? "\"\"" : weightsText(random)) << " -pt mask" << id;
        break;
    case DQ: c << "qvSkinLayer -w " << weightsText(random) << " -pt dq" << id; break;
    case CONVERT: c << "qvSkinLayer " << (random.chance(50) ? "-mtt" : "-ttm") << id; break;
    case MERGE: c << "qvSkinLayer -edit -lmd" << id; break;
    case PRUNE:
        c << "qvSkinLayer -edit " << (random.chance(60) ? "-pw" : "-plm") << " -pwt " << random.below(5) / 10.0 << id;
        break;
    // 3 is every influence of the meshes: rows only normalised.
    // Now and then a negative limit, which is refused.
    case INFLUENCE_LIMIT:
        c << "qvSkinLayer -il " << (random.chance(10) ? -1 : static_cast<int>(random.below(4))) << " " << mesh;
        break;
    case PRUNE_FILTER: c << "qvSkinLayer -pft " << random.below(4) / 10.0 << " " << mesh; break;
    case FLOOD:
        // Paint operation 7 is none, and refused; a flood of a layer without paint target, or of the weights
        // of a layer with children, too.
        c << "qvSkinLayer -pf -po " << (random.chance(15) ? 7 : 1 + random.below(5)) << " -pi " << intensity() << id;
        break;
    case PAINT:
        // A stroke of the host's paint tool over one mesh, on its current layer's paint target.
        c << "qvSkinLayer -po " << 1 + random.below(5) << " -pi " << intensity() << " -pmi "
          << (random.chance(30) ? "true" : "false") << " " << mesh << "; standinPaintStroke -srf " << mesh;
        for (unsigned p = 0, n = 1 + random.below(3); p < n; p++) {
            c << " -p " << (static_cast<int>(random.below(9)) - 4) / 2.0 << " 0 "
              << (static_cast<int>(random.below(5)) - 2) / 2.0;
        }
        break;
    case PAINT_EDIT:
        // The paint tool's callbacks called one by one, with a weight edit of the current layer while the
        // stroke is open (which ends the stroke), in one undo chunk; a brush value now and then above 1.
        // An empty stroke first ends what earlier strokes left (an initialize refused for want of a current
        // layer keeps its surface), so that this stroke's surface is 0. Steps of their own: a paint target
        // first (a layer without one is not painted), after the chunk a sample of the stroke the edit ended
        // (refused, changing nothing), then the finalize.
        if (state.current[m] <= 0) return "undo";
        c << "qvSkinLayer -pt " << random.below(3) << " " << mesh << STEP_SEPARATOR
          << "undoInfo -ock; standinPaintStroke -srf " << mesh
          << " -p 100 0 100; qvLayerPaintCtxInitialize \"|" << mesh << "|" << mesh << "Shape\";"
          << " qvLayerPaintCtxSetValue 0 "
          << random.below(VERTICES) << " " << (random.chance(10) ? "1.5" : random.weight()) << "; qvSkinLayer -w "
          << weightsText(random) << " -pt " << random.below(3) << " " << mesh << "; undoInfo -cck"
          << STEP_SEPARATOR << "qvLayerPaintCtxSetValue 0 " << random.below(VERTICES) << " " << random.weight()
          << STEP_SEPARATOR << "qvLayerPaintCtxFinalize 0";
        break;
    case MIRROR_SETUP_STEP:
        // A mapping that pairs no two influences is refused; the usable one configures what the set-up has.
        // So is one with a pair that names an influence the mesh lacks.
        c << "qvSkinLayer -cmm -ma x -im "
          << (random.chance(30) ? "\"7,8\"" : random.chance(30) ? "\"0,2,2,7,1,1\"" : "\"0,2,1,1,2,0\"") << " " << mesh;
        break;
    case MIRROR:
        c << "qvSkinLayer -mlw " << (random.chance(80) ? "true" : "false") << " -mlm "
          << (random.chance(50) ? "true" : "false") << " -mld " << (random.chance(30) ? "true" : "false")
          << " -mw " << (static_cast<int>(random.below(4)) - 1) / 2.0 << " -md " << random.below(3) << id;
        break;
    case TRANSFER:
        // Without a usable influence pair the transfer is refused.
        c << "qvSkinLayer -tsd ";
        if (random.chance(60)) c << "-im \"0,0,1,1,2,2\" ";
        else if (random.chance(50)) c << (random.chance(50) ? "-im \"7,8\" " : "-im \"0,0,1,1,2,3\" ");
        c << (m == 0 ? "plane other" : "other plane");
        break;
    case RELAX:
        // Now and then with invisible neighbours, or on a face (refused: the tools take vertices).
        c << "qvSkinRelax -ns " << 1 + random.below(3) << " -ss " << random.below(5) / 4.0 << " ";
        if (random.chance(20)) c << "-iv " << vertexList(random, mesh) << " ";
        c << (random.chance(5) ? mesh + ".f[0]" : vertexList(random, mesh));
        break;
    case ASSIGN:
        switch (random.below(3)) {
        case 0: c << "qvAssignWeights -lw -la " << 1 + random.below(2) << " " << vertexList(random, mesh); break;
        case 1: c << "qvAssignWeights -mr " << vertexList(random, mesh); break;
        default: c << "qvAssignWeights -bnj " << vertexList(random, mesh); break;
        }
        break;
    case DISPLAY_NODE: c << "qvSkinLayer -cdn " << (random.chance(50) ? "true" : "false") << " " << mesh; break;
    // Both meshes have layer data: a second attach changes nothing.
    // A joint has no skinCluster: refused.
    case ATTACH:
        if (random.chance(40)) return "qvSkinLayer -lda j0";
        c << "qvSkinLayer " << (random.chance(50) ? "-lda " : "-trm -lda ") << mesh;
        break;
    case UNDO: return "undo";
    case REDO: return "redo";
    default: return random.chance(50) ? "reopen ma" : "reopen mb";
    }
    return c.str();
}

// Runs steps (drawing new ones while `draw` is set, until `count` steps) from a fresh scene, checking
// the model after each. Returns the first fault with the index of its step, or an empty text.
struct Outcome {
    std::string fault;
    size_t step = 0;
};

class ModelRun {
public:
    explicit ModelRun(const std::string& fileStem) : fileStem(fileStem) {}

    // Run after the scene is built, before the first step; and the drawer of new steps (drawStep when
    // empty).
    std::string extraScene;
    std::function<std::string(Random&, const State&)> drawer;

    Outcome run(std::vector<std::string>& steps, Random* draw, size_t count) {
        standin::testing::reset();
        standin::testing::clearMessages();
        if (!standin::runScript(SCENE) || !standin::runScript(MIRROR_SETUP) ||
            (!extraScene.empty() && !standin::runScript(extraScene.c_str()))) {
            return {"the scene could not be built", 0};
        }
        history.assign(1, capture());
        position = 0;
        for (size_t i = 0; draw != nullptr ? i < count : i < steps.size(); i++) {
            if (draw != nullptr) steps.push_back(drawer ? drawer(*draw, history[position]) : drawStep(*draw, history[position]));
            std::string fault = apply(steps[i]);
            if (!fault.empty()) return {fault, i};
            if (standin::testing::counter("uncaughtException") != 0) return {"an exception reached the host", i};
        }
        return {};
    }

private:
    std::string apply(const std::string& step) {
        const size_t separator = step.find(STEP_SEPARATOR);
        if (separator != std::string::npos) {
            const std::string fault = apply(step.substr(0, separator));
            return fault.empty() ? apply(step.substr(separator + std::strlen(STEP_SEPARATOR))) : fault;
        }
        if (step == "undo") {
            if (position == 0) return "";
            if (!standin::runScript("undo;")) return "undo failed";
            position--;
            State now = capture();
            if (!(now == history[position])) return "undo did not restore the state before the step:" + difference(history[position], now);
            return "";
        }
        if (step == "redo") {
            if (position + 1 >= history.size()) return "";
            if (!standin::runScript("redo;")) return "redo failed";
            position++;
            State now = capture();
            if (!(now == history[position])) return "redo did not restore the state after the step:" + difference(history[position], now);
            return "";
        }
        if (step.compare(0, 7, "reopen ") == 0) {
            if (std::getenv("QV_MODEL_TRACE") != nullptr) std::printf("%s\n", step.c_str());
            const std::string file = fileStem + "." + step.substr(7);
            const State before = capture();
            if (!standin::runScript(("file -rename \"" + file + "\"; file -save; file -f -new; file -open \"" + file +
                                     "\";").c_str())) {
                return "the scene could not be saved and opened again as " + file;
            }
            // The mirror set-up belongs to the session: configured again, as a rigger would.
            if (!standin::runScript(MIRROR_SETUP)) return "the mirror could not be configured after the reopen";
            State now = capture();
            // A reopened scene keeps what files hold; ids and paint targets start afresh.
            State compared = now;
            compared.session = before.session;
            keepWithinRounding(compared.saved, before.saved);
            if (!(compared == before)) return "the reopened scene differs:" + difference(before, compared);
            history.assign(1, now);
            position = 0;
            return "";
        }
        const unsigned queued = standin::testing::undoQueueLength();
        const MStatus status = standin::runScript((step + ";").c_str());
        // A chunk step stops at its first failing statement: its chunk is closed all the same.
        if (!status && step.compare(0, 13, "undoInfo -ock") == 0) standin::runScript("undoInfo -cck;");
        State now = capture();
        const bool isQueued = standin::testing::undoQueueLength() == queued + 1;
        if (std::getenv("QV_MODEL_TRACE") != nullptr) {
            std::printf("%s %s\n", isQueued ? "queued " : (status ? "nothing" : "refused"), step.c_str());
        }
        if (!isQueued) {
            if (standin::testing::undoQueueLength() != queued) return "the undo queue changed by more than one entry";
            if (!(now == history[position])) {
                return std::string(status ? "a call that left no undo entry" : "a refused call") +
                       " changed the state:" + difference(history[position], now);
            }
            return "";
        }
        if (!status) return "a failed call left an undo entry";
        history.resize(position + 1);
        history.push_back(now);
        position++;
        return "";
    }

    std::string fileStem;
    std::vector<State> history;
    size_t position = 0;
};

std::string kind(const std::string& fault) { return fault.substr(0, fault.find(':')); }

// Removes steps while the run still fails in the same way (the same kind of fault): first everything
// after the failing step, then ever smaller chunks, down to single steps.
std::vector<std::string> shrink(ModelRun& model, std::vector<std::string> steps, Outcome& outcome) {
    steps.resize(outcome.step + 1);
    for (size_t chunk = steps.size() / 2; chunk >= 1; chunk /= 2) {
        for (size_t start = 0; start < steps.size();) {
            std::vector<std::string> fewer(steps.begin(), steps.begin() + start);
            fewer.insert(fewer.end(), steps.begin() + std::min(steps.size(), start + chunk), steps.end());
            Outcome again = model.run(fewer, nullptr, 0);
            if (!again.fault.empty() && kind(again.fault) == kind(outcome.fault)) {
                fewer.resize(again.step + 1);
                steps = fewer;
                outcome = again;
            } else {
                start += chunk;
            }
        }
    }
    return steps;
}

std::vector<uint64_t> seeds() {
    const char* text = std::getenv("QV_MODEL_SEEDS");
    if (text == nullptr || *text == 0) return {1, 2, 3, 4};
    std::vector<uint64_t> result;
    const char* dash = std::strchr(text, '-');
    const uint64_t first = std::strtoull(text, nullptr, 10);
    const uint64_t last = dash != nullptr ? std::strtoull(dash + 1, nullptr, 10) : first;
    for (uint64_t s = first; s <= last; s++) result.push_back(s);
    return result;
}

size_t stepCount() {
    const char* text = std::getenv("QV_MODEL_STEPS");
    return text != nullptr && *text != 0 ? std::strtoul(text, nullptr, 10) : 300;
}

class RandomEdits : public ::testing::Test {
protected:
    void SetUp() override {
        standin::testing::reset();
        standin::testing::resetCounters();
        ASSERT_TRUE(standin::runScript(("loadPlugin \"" + testsupport::pluginPath() + "\";").c_str()));
    }
    void TearDown() override {
        standin::testing::reset();
        standin::runScript("unloadPlugin \"quillmarrow\";");
    }
};

// Runs the model for every seed (offset by seedOffset) and reports each failing seed with the shortest
// sequence that still fails, as a script to replay after the scene.
void runSeeds(const std::string& runName, uint64_t seedOffset, const std::string& extraScene,
              const std::function<std::string(Random&, const State&)>& drawer) {
    for (uint64_t seed : seeds()) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ModelRun model(buildDir() + "/" + runName + "_" + std::to_string(seed));
        model.extraScene = extraScene;
        model.drawer = drawer;
        Random random(seed + seedOffset);
        std::vector<std::string> steps;
        Outcome outcome = model.run(steps, &random, stepCount());
        if (outcome.fault.empty()) continue;
        const std::string first = outcome.fault;
        const size_t firstStep = outcome.step;
        std::vector<std::string> shortest = shrink(model, steps, outcome);
        std::ostringstream script;
        for (const std::string& s : shortest) {
            if (s.compare(0, 7, "reopen ") == 0) {
                const std::string file = "model." + s.substr(7);
                script << "\n  file -rename \"" << file << "\"; file -save; file -f -new; file -open \"" << file << "\"; "
                       << MIRROR_SETUP;
            } else {
                std::string line = s;
                for (size_t at; (at = line.find(STEP_SEPARATOR)) != std::string::npos;)
                    line.replace(at, std::strlen(STEP_SEPARATOR), "; ");
                script << "\n  " << line << ";";
            }
        }
        ADD_FAILURE() << "seed " << seed << " fails at step " << firstStep << ": " << first << "\nshortest sequence ("
                      << shortest.size() << " steps, after loading the plug-in and building the scene\n  " << SCENE
                      << MIRROR_SETUP << extraScene << "):" << script.str() << "\nits fault: " << outcome.fault;
    }
}

TEST_F(RandomEdits, UndoRedoAndReopenGiveBackEveryRecordedState) {
    runSeeds("model_edits", 0, "", nullptr);
}

// The scene changed under the layers, amid the mix: a larger and a smaller mesh connected as plane's
// input (and its own again), a joint deleted (and, by the mix's undo, brought back), and plane's data
// node relinked to the skinCluster of a third mesh of the same vertex count, whose edits then reach it.
// While another vertex count feeds the skinCluster every command through plane's layers is refused and
// nothing changes; the model's undo, redo and refusal checks hold throughout. A reopen is not drawn then:
// loading brings the layers to the mesh's count, on purpose.
const char* const CHANGING_SCENE =
    "polyPlane -w 4 -h 2 -sx 8 -sy 4 -n dense;"
    "polyPlane -w 1 -h 1 -sx 1 -sy 1 -n small;"
    "polyPlane -w 4 -h 2 -sx 4 -sy 2 -n third;"
    "skinCluster -n thirdSkin j0 third;"
    "select -cl;"
    "flushUndo;";

bool planeInputHasItsCount() {
    MObjectArray inputs;
    MFnSkinCluster(testsupport::nodeNamed("skin")).getInputGeometry(inputs);
    return inputs.length() == 1 && MFnMesh(inputs[0]).numVertices() == static_cast<int>(VERTICES);
}

bool planeLinked() {
    MPlugArray sources;
    MFnDependencyNode(testsupport::nodeNamed("QuillmarrowData_skin")).findPlug("sc").connectedTo(sources, true, false);
    return sources.length() == 1 && sources[0].node() == testsupport::nodeNamed("skin");
}

std::string drawSceneChange(Random& random, const State& state) {
    if (!random.chance(12)) {
        const std::string step = drawStep(random, state);
        // A reopen binds a data node to whatever it is linked to, and brings the layers to the mesh's
        // vertex count: on purpose, and not what the model compares a reopen with. Without j1 or j2 the
        // mirror set-up the model repeats after a reopen is refused (the scripts reopen such scenes).
        const bool jointsThere = !testsupport::nodeNamed("j1").isNull() && !testsupport::nodeNamed("j2").isNull();
        if (step.compare(0, 7, "reopen ") == 0 && (!planeInputHasItsCount() || !planeLinked() || !jointsThere)) {
            return "undo";
        }
        // The paint-and-edit chunk is drawn for a mesh whose layers answer: a refusal inside it would
        // leave the chunk's earlier entries (the model wants a step to be one entry or none). The chunk
        // may be a later part of a step ("-pt" first).
        const bool planeChunk =
            step.find("undoInfo -ock") != std::string::npos && step.find("-srf plane") != std::string::npos;
        if (planeChunk && (!planeInputHasItsCount() || !planeLinked())) return "undo";
        return step;
    }
    switch (random.below(6)) {
    case 0: return "connectAttr -f denseShape.outMesh skin.input[0].inputGeometry";
    case 1: return "connectAttr -f smallShape.outMesh skin.input[0].inputGeometry";
    case 2: return "connectAttr -f planeShapeOrig.outMesh skin.input[0].inputGeometry";
    case 3: return random.chance(50) ? "delete j2" : "delete j1";
    case 4:
        return "undoInfo -ock; disconnectAttr skin.message QuillmarrowData_skin.sc; "
               "connectAttr thirdSkin.message QuillmarrowData_skin.sc; undoInfo -cck";
    default: {
        // Drawn in this order whatever the compiler's order of operands.
        const std::string weights = weightsText(random);
        return "qvSkinLayer -w " + weights + " -pt " + std::to_string(random.below(3)) + " third";
    }
    }
}

TEST_F(RandomEdits, SceneChangesUnderTheLayers) {
    extraSkins = {{"thirdSkin", "thirdShape"}};
    runSeeds("model_scene", 1000, CHANGING_SCENE, drawSceneChange);
    extraSkins.clear();
}

// The mask weighs a layer's blend weights as well as its skin weights: every edit of the mask reaches
// the skinCluster's blend weights at once, not only at the next edit of the blend weights.
TEST_F(RandomEdits, MaskEditsReachTheBlendWeights) {
    ASSERT_TRUE(standin::runScript(SCENE));
    ASSERT_TRUE(standin::runScript(MIRROR_SETUP));
    const std::string ones = "\"1,1,1,1,1,1,1,1,1,1,1,1,1,1,1\"";
    const std::string halves = "\"0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5\"";
    const struct {
        std::string command;
        double blend;
    } steps[] = {
        {"qvSkinLayer -w " + ones + " -pt dq -id 1 plane", 1.0},
        {"qvSkinLayer -w " + halves + " -pt mask -id 1 plane", 0.5},
        {"qvSkinLayer -mtt -id 1 plane", 1.0},  // the mask goes into the weights
        {"qvSkinLayer -ttm -id 1 plane", 0.5},  // and comes back from their sums
        {"qvSkinLayer -edit -plm -pwt 0.6 -id 1 plane", 0.0},
        {"qvSkinLayer -w \"\" -pt mask -id 1 plane", 1.0},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(standin::runScript((step.command + ";").c_str())) << step.command;
        MDoubleArray blend;
        MFnSkinCluster(testsupport::nodeNamed("skin"))
            .getBlendWeights(testsupport::pathNamed("planeShape"),
                             MFnSingleIndexedComponent().create(MFn::kMeshVertComponent), blend);
        ASSERT_EQ(blend.length(), VERTICES) << step.command;
        for (unsigned v = 0; v < VERTICES; v++) EXPECT_NEAR(blend[v], step.blend, 1e-6) << step.command << ", vertex " << v;
    }
}

}  // namespace
