// Saving: the scene's nodes, stored values and connections collected through the graph, written in
// the ASCII or the binary form.

#include "support/exceptionBoundary.h"
#include "mesh/data.h"
#include "mesh/text.h"
#include "scene/files.h"

#include <maya/MFnPlugin.h>
#include <standin/host.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace standin {
namespace detail {

// writeAscii() writes this as the first line. sceneFormatOf() recognises ASCII files by the part
// before the trailing version number.
const char kAsciiSceneHeader[] = "//standin ASCII scene 1";
const char kBinarySceneMagic[] = "STBS";

std::string locationText(const SceneLocation& loc) {
    return (loc.binary ? "offset " : "line ") + std::to_string(loc.where);
}

// Detects the format from the leading bytes only. Input shorter than a prefix compares unequal, so
// empty or short input returns false.
bool sceneFormatOf(const std::string& bytes, SceneFormat& out) {
    if (bytes.compare(0, 4, kBinarySceneMagic) == 0) {
        out = SceneFormat::Binary;
        return true;
    }
    static const char prefix[] = "//standin ASCII scene";
    if (bytes.compare(0, sizeof prefix - 1, prefix) == 0) {
        out = SceneFormat::Ascii;
        return true;
    }
    return false;
}

namespace {

// One value as it is written: a leaf, a numeric triple, or a run of consecutive array elements.
struct SavedValue {
    // Plug names here carry no node name.
    std::string plug;  // relative, short names, no leading dot; runs: the array plug
    // One of the kScene* value kinds, shared by both writers and by BinaryReader.
    uint8_t kind = 0;
    Value::Kind leaf = Value::kNone;  // scalars and runs: how numbers are spelled in ASCII
    bool boolean = false;
    int32_t integer = 0;
    std::vector<double> numbers;
    // The index of the first element of a run; the run's last index is `first + numbers.size() -
    // 1`.
    uint32_t first = 0;
    std::string text;      // string, or the plug-in data writer's output
    std::string dataType;  // plug-in data type name
    bool floats = false;   // double3 of float children
    // A borrowed pointer, used only by the writers within the same writeScene() call.
    const MeshData* mesh = nullptr;
};

struct SavedNode {
    Node* node;
    // Empty for a node with no parent, which is how both writers tell that no parent flag or name
    // is needed.
    std::string parent;
    std::vector<SavedValue> values;
};

struct SavedScene {
    std::vector<std::pair<std::string, std::string>> requires_;  // plug-in, version
    std::vector<SavedNode> nodes;
    std::vector<std::pair<std::string, std::string>> connections;
};

// Turns the current scene into a SavedScene. `error` keeps only the first failure message.
// `plugins` gathers the plug-in names used by node types and plug-in data, and only loaded
// plug-ins in that set get a requires entry.
struct Collector {
    SceneFormat format;
    std::string error;
    std::set<std::string> plugins;

    bool fail(const std::string& why) {
        if (error.empty()) error = why;
        return false;
    }

    // A numeric compound written as one triple: three numeric leaves of doubles or of floats.
    static bool isTriple(const Attribute* a) {
        // Three children is necessary but not enough; all three must be non-array leaves with the
        // same double or float default kind.
        if (!a || a->kind != AttrKind::Numeric || a->children.size() != 3) return false;
        Value::Kind k = a->children[0]->defaultValue.kind();
        if (k != Value::kDouble && k != Value::kFloat) return false;
        for (const Attribute* c : a->children)
            if (c->array || !c->children.empty() || c->defaultValue.kind() != k) return false;
        return true;
    }

    // The element plugs differ only in the index of their own (last) array level.
    static bool sameArray(const PlugPath& a, const PlugPath& b) {
        // Callers pass element plugs of an array attribute, so arrayLevel is at least 1. Every
        // level except the last must match.
        if (a.attr != b.attr) return false;
        unsigned last = a.attr->arrayLevel - 1;
        for (unsigned i = 0; i < kMaxArrayDepth; ++i)
            if (i != last && a.idx[i] != b.idx[i]) return false;
        return true;
    }

    bool scalar(const Value& v, SavedValue& out) {
        // Float and double both become kSceneDouble, while `leaf` keeps the original kind so the
        // ASCII writer can spell the numbers to match.
        out.leaf = v.kind();
        switch (v.kind()) {
            case Value::kBool:
                out.kind = kSceneBool;
                out.boolean = v.asBool();
                return true;
            case Value::kInt:
                out.kind = kSceneInt;
                out.integer = static_cast<int32_t>(v.number());
                return true;
            case Value::kFloat:
            case Value::kDouble:
                out.kind = kSceneDouble;
                out.numbers.push_back(v.number());
                return true;
            case Value::kString:
                out.kind = kSceneString;
                out.text = v.string();
                return true;
            case Value::kMatrix: {
                out.kind = kSceneMatrix;
                const MMatrix& m = v.matrix();
                // Written row by row, 16 numbers in all.
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) out.numbers.push_back(m.matrix[r][c]);
                return true;
            }
            case Value::kData: return data(v.data(), out);
            default: return fail("cannot save an empty value of " + out.plug);
        }
    }

    // Mesh data is kept by pointer and written later by the writers. Other data must be plug-in
    // data, whose own writer runs now into a string through guardedStatus. `format` picks its
    // ASCII or binary writer.
    bool data(const MObject& object, SavedValue& out) {
        Object* o = Access::object(object);
        if (const MeshData* m = dynamic_cast<const MeshData*>(o)) {
            out.kind = kSceneMesh;
            out.mesh = m;
            return true;
        }
        PluginData* pd = dynamic_cast<PluginData*>(o);
        if (!pd) return fail("cannot save the data of " + out.plug);
        out.kind = kScenePluginData;
        out.dataType = pd->type->name;
        // A value of a plug-in's data type makes the scene require that plug-in even when no node
        // type comes from it.
        plugins.insert(pd->type->plugin);
        std::ostringstream stream;
        MPxData* px = pd->px;
        MStatus s = guardedStatus([&]() {
            return format == SceneFormat::Ascii ? px->writeASCII(stream) : px->writeBinary(stream);
        });
        if (!s)
            return fail("the " + pd->type->name + " writer failed for " + out.plug + ": " +
                        Access::text(s.errorString()));
        out.text = stream.str();
        return true;
    }

    // A mesh shape's own geometry is what it shows only while nothing feeds its inMesh; a fed
    // shape gets its mesh back through the connection.
    static bool shadowed(Node* node, const Attribute* a) {
        if (node->type->name != "mesh" || a->longName != "geometry") return false;
        Attribute* in = node->type->find("inMesh");
        if (!in) return false;
        PlugPath p;
        p.attr = in;
        return isConnectedDestination(node, p);
    }

    // Walks the stored values in order and writes each as one of three shapes. A leaf of a triple
    // compound becomes one double3 for the whole compound. Consecutive numeric elements of one
    // array become a run. Anything else becomes a single value. Shadowed mesh geometry is skipped.
    bool values(Node* node, std::vector<SavedValue>& out) {
        std::vector<StoredValue> stored;
        storedValues(node, stored);
        for (size_t i = 0; i < stored.size(); ++i) {
            const StoredValue& sv = stored[i];
            if (shadowed(node, sv.attr)) continue;
            const PlugPath& path = *plugPath(sv.plug);
            const Attribute* a = sv.attr;
            SavedValue v;
            if (!a->array && isTriple(a->parent)) {
                PlugPath compound = ancestorPath(path, a->parent);
                v.kind = kSceneDouble3;
                v.floats = a->defaultValue.kind() == Value::kFloat;
                v.plug = plugName(makePlug(node, compound), false, false);
                for (Attribute* c : a->parent->children) {
                    const Instance* inst = findInstance(node, childPath(compound, c));
                    // Children with no instance of their own contribute their default, so storing
                    // only translateX still writes all three numbers.
                    v.numbers.push_back(inst ? inst->value.number() : c->defaultValue.number());
                }
                // Its siblings follow it in the stored list.
                while (i + 1 < stored.size() && stored[i + 1].attr->parent == a->parent &&
                       ancestorPath(*plugPath(stored[i + 1].plug), a->parent) == compound)
                    ++i;
                out.push_back(std::move(v));
                continue;
            }
            // A run needs at least two adjacent indices. Numeric elements [3], [4], [5] give one
            // run with first = 3 and three numbers, while [3], [5] stay separate values.
            if (a->array && a->isLeafValue() && sv.value->isNumeric()) {
                unsigned level = a->arrayLevel - 1;
                size_t j = i;
                while (j + 1 < stored.size() && stored[j + 1].value->isNumeric() &&
                       sameArray(*plugPath(stored[j + 1].plug), path) &&
                       plugPath(stored[j + 1].plug)->idx[level] == plugPath(stored[j].plug)->idx[level] + 1)
                    ++j;
                if (j > i) {
                    v.kind = kSceneRun;
                    v.leaf = sv.value->kind();
                    v.first = path.idx[level];
                    PlugPath whole = path;
                    // Clearing the last index names the array plug rather than one element.
                    whole.idx[level] = kUnsetIndex;
                    v.plug = plugName(makePlug(node, whole), false, false);
                    for (size_t k = i; k <= j; ++k) v.numbers.push_back(stored[k].value->number());
                    i = j;
                    out.push_back(std::move(v));
                    continue;
                }
            }
            v.plug = plugName(sv.plug, false, false);
            if (sv.value->kind() == Value::kNone) {
                // An element without a value of its own reads the default. One made by a
                // connection comes back with it; any other matrix element keeps existing through
                // the identity.
                if (a->kind != AttrKind::Matrix && !(a->kind == AttrKind::Typed && a->dataType == MFnData::kMatrix))
                    continue;
                if (isConnectedDestination(node, path)) continue;
                if (!scalar(Value::ofMatrix(MMatrix()), v)) return false;
            } else if (!scalar(*sv.value, v)) {
                return false;
            }
            out.push_back(std::move(v));
        }
        return true;
    }

    // A DAG node is written after its parent and its earlier siblings, so that opening rebuilds
    // the child order; the rest keep creation order. The placed siblings of a list always form a
    // prefix, which `placedPrefix` counts.
    struct Order {
        // Holds each node's index in its own sibling list, filled for all nodes before any
        // placement.
        std::unordered_set<Node*> placed;
        std::unordered_map<const std::vector<Node*>*, size_t> placedPrefix;
        std::unordered_map<Node*, size_t> position;
        std::vector<Node*> out;
    };

    static const std::vector<Node*>* siblingsOf(Node* n) {
        if (!n->isDag()) return nullptr;
        return n->parent ? &n->parent->children : &currentScene().world;
    }

    // Places the parent first, then every earlier sibling in list order, then the node itself.
    // With siblings [A, B, C], placing C first places A and B, then C, and sets the prefix to 3;
    // later calls for A or B return at once.
    void place(Node* n, Order& o) {
        if (o.placed.count(n)) return;
        if (n->parent) place(n->parent, o);
        if (const std::vector<Node*>* sib = siblingsOf(n)) {
            size_t& prefix = o.placedPrefix[sib];
            const size_t at = o.position[n];
            while (prefix < at) place((*sib)[prefix], o);
            prefix = at + 1;
        }
        o.placed.insert(n);
        o.out.push_back(n);
    }

    bool collect(SavedScene& scene) {
        std::vector<Node*> all = sceneNodes();
        Order order;
        for (Node* n : all)
            if (const std::vector<Node*>* sib = siblingsOf(n))
                for (size_t i = 0; i < sib->size(); ++i) order.position[(*sib)[i]] = i;
        // Placement runs over scene order, so non-DAG nodes and unrelated roots keep their
        // creation order.
        for (Node* n : all) place(n, order);
        for (Node* n : order.out) {
            SavedNode sn;
            sn.node = n;
            if (n->parent) sn.parent = n->parent->name;
            // Built-in node types need no requires entry.
            if (!n->type->builtin) plugins.insert(n->type->plugin);
            if (!values(n, sn.values)) return false;
            scene.nodes.push_back(std::move(sn));
        }
        std::vector<Connection*> conns;
        for (Node* n : all)
            for (Connection* c : n->out) conns.push_back(c);
        // Sorting by serial writes connections in the order they were made.
        std::sort(conns.begin(), conns.end(),
                  [](const Connection* a, const Connection* b) { return a->serial < b->serial; });
        for (Connection* c : conns)
            scene.connections.emplace_back(plugName(makePlug(c->src, c->srcPath), false, true),
                                           plugName(makePlug(c->dst, c->dstPath), false, true));
        // Requires entries follow the order of loadedPlugins() and list only the plug-ins actually
        // used.
        for (const std::string& p : loadedPlugins()) {
            if (!plugins.count(p)) continue;
            MObject obj = standin::pluginObject(MString(p.c_str()));
            MFnPlugin fn(obj);
            scene.requires_.emplace_back(p, Access::text(fn.version()));
        }
        return true;
    }
};

// ---- ASCII

std::string number(double x) {
    char buf[40];
    // 17 significant digits are enough to round-trip any double; 0.1 prints as
    // 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

std::string quote(const std::string& s) { return argSource(Arg::string(s)); }

// Run elements are spelled according to the leaf kind: booleans as yes or no, integers without a
// fraction, and everything else through number().
void numberIn(std::string& out, Value::Kind leaf, double x) {
    if (leaf == Value::kBool)
        out += x != 0 ? "yes" : "no";
    else if (leaf == Value::kInt)
        out += std::to_string(static_cast<long long>(x));
    else
        out += number(x);
}

void asciiValue(const SavedValue& v, std::string& out) {
    out += "\tsetAttr \".";
    out += v.plug;
    if (v.kind == kSceneRun) {
        // The range is inclusive, so a run starting at 3 with three numbers prints as [3:5].
        out += "[" + std::to_string(v.first) + ":" + std::to_string(v.first + v.numbers.size() - 1) + "]";
    }
    out += "\"";
    switch (v.kind) {
        case kSceneBool: out += v.boolean ? " yes" : " no"; break;
        case kSceneInt: out += " " + std::to_string(v.integer); break;
        case kSceneDouble: out += " " + number(v.numbers[0]); break;
        case kSceneDouble3:
            out += v.floats ? " -type \"float3\"" : " -type \"double3\"";
            for (double x : v.numbers) out += " " + number(x);
            break;
        case kSceneString: out += " -type \"string\" " + quote(v.text); break;
        case kSceneMatrix:
            out += " -type \"matrix\"";
            for (double x : v.numbers) out += " " + number(x);
            break;
        case kSceneMesh: {
            const MeshTopology& t = v.mesh->topology();
            // An estimate of the token count, used only to reserve space for the token vector.
            size_t n = 8 + 3 * size_t(t.numVertices()) + size_t(t.numFaces()) + size_t(t.numFaceVertices());
            for (const MeshUVSet& set : t.uvSets()) n += 2 + 2 * set.u.size() + set.faceVertexIds.size();
            std::vector<std::string> tokens;
            tokens.reserve(n);
            meshTokens(*v.mesh, tokens);
            out += " -type \"mesh\"";
            for (const std::string& t : tokens) out += " " + t;
            break;
        }
        case kSceneRun:
            for (double x : v.numbers) {
                out += ' ';
                numberIn(out, v.leaf, x);
            }
            break;
        // The data writer's output is appended unquoted after the quoted type name.
        case kScenePluginData: out += " -type " + quote(v.dataType) + " " + v.text; break;
    }
    out += ";\n";
}

// Writes the header, then requires lines, then each node followed by its setAttr lines, then all
// connections, in that order.
void writeAscii(const SavedScene& scene, std::string& out) {
    out += kAsciiSceneHeader;
    out += "\n";
    for (const auto& r : scene.requires_) out += "requires " + quote(r.first) + " " + quote(r.second) + ";\n";
    for (const SavedNode& n : scene.nodes) {
        out += "createNode " + n.node->type->name + " -n " + quote(n.node->name);
        if (!n.parent.empty()) out += " -p " + quote(n.parent);
        out += ";\n";
        for (const SavedValue& v : n.values) asciiValue(v, out);
    }
    for (const auto& c : scene.connections) out += "connectAttr " + quote(c.first) + " " + quote(c.second) + ";\n";
}

// ---- binary

struct Bytes {
    // Appends integers little-endian, matching BinaryReader::le().
    std::string& s;
    void u8(uint8_t v) { s += static_cast<char>(v); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f64(double v) {
        uint64_t b;
        std::memcpy(&b, &v, 8);
        u64(b);
    }
    void f32(float v) {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        u32(b);
    }
    void str(const std::string& v) {
        u32(static_cast<uint32_t>(v.size()));
        s += v;
    }
    // Opens a chunk; close() patches its length.
    size_t open(const char tag[4]) {
        s.append(tag, 4);
        size_t at = s.size();
        u64(0);
        return at;
    }
    void close(size_t at) {
        // The length counts the bytes after the 8-byte length field, so an END chunk that is
        // opened and closed at once gets length 0.
        uint64_t len = s.size() - at - 8;
        for (int i = 0; i < 8; ++i) s[at + i] = static_cast<char>((len >> (8 * i)) & 0xFF);
    }
};

// Mirrors the layout BinaryReader::mesh() reads. The face vertex ids carry no count of their own,
// because the reader derives it from the sum of the face counts.
void binaryMesh(Bytes& b, const MeshData& mesh) {
    const MeshTopology& t = mesh.topology();
    b.u32(static_cast<uint32_t>(t.numVertices()));
    for (const Vec3& p : mesh.points()) {
        b.f64(p.x);
        b.f64(p.y);
        b.f64(p.z);
    }
    b.u32(static_cast<uint32_t>(t.numFaces()));
    for (int c : t.counts()) b.u32(static_cast<uint32_t>(c));
    for (int id : t.ids()) b.u32(static_cast<uint32_t>(id));
    b.u32(static_cast<uint32_t>(t.uvSets().size()));
    for (const MeshUVSet& set : t.uvSets()) {
        b.str(set.name);
        b.u32(static_cast<uint32_t>(set.u.size()));
        for (size_t i = 0; i < set.u.size(); ++i) {
            b.f32(set.u[i]);
            b.f32(set.v[i]);
        }
        for (int id : set.faceVertexIds) b.i32(id);
    }
    // Written as signed so that a negative index survives the reader's reinterpretation of the
    // u32.
    b.i32(t.currentUVSet());
}

// Each value is its own ATTR chunk, nested inside its node's NODE chunk, so a reader can bound
// every value separately.
void binaryValue(Bytes& b, const SavedValue& v) {
    size_t at = b.open("ATTR");
    b.str(v.plug);
    b.u8(v.kind);
    switch (v.kind) {
        case kSceneBool: b.u8(v.boolean ? 1 : 0); break;
        case kSceneInt: b.i32(v.integer); break;
        case kSceneDouble:
        case kSceneDouble3:
        case kSceneMatrix:
            for (double x : v.numbers) b.f64(x);
            break;
        case kSceneString: b.str(v.text); break;
        case kSceneMesh: binaryMesh(b, *v.mesh); break;
        case kSceneRun:
            b.u32(v.first);
            b.u32(static_cast<uint32_t>(v.numbers.size()));
            for (double x : v.numbers) b.f64(x);
            break;
        case kScenePluginData:
            b.str(v.dataType);
            b.str(v.text);
            break;
    }
    b.close(at);
}

void writeBinary(const SavedScene& scene, std::string& out) {
    Bytes b{out};
    out.append(kBinarySceneMagic, 4);
    // Version 1 is the only version BinaryReader accepts.
    b.u32(1);
    for (const auto& r : scene.requires_) {
        size_t at = b.open("REQR");
        b.str(r.first);
        b.str(r.second);
        b.close(at);
    }
    for (const SavedNode& n : scene.nodes) {
        size_t at = b.open("NODE");
        b.str(n.node->type->name);
        b.str(n.node->name);
        b.str(n.parent);
        for (const SavedValue& v : n.values) binaryValue(b, v);
        b.close(at);
    }
    for (const auto& c : scene.connections) {
        size_t at = b.open("CONN");
        b.str(c.first);
        b.str(c.second);
        b.close(at);
    }
    b.close(b.open("END "));
}

}  // namespace

bool writeScene(SceneFormat format, std::string& out, std::string& error) {
    // On failure `out` stays empty and `error` holds the collector's first message.
    out.clear();
    // `format` must be set before collection, because plug-in data is serialised during collect().
    Collector collector{format, std::string(), {}};
    SavedScene scene;
    if (!collector.collect(scene)) {
        error = collector.error;
        return false;
    }
    if (format == SceneFormat::Ascii)
        writeAscii(scene, out);
    else
        writeBinary(scene, out);
    return true;
}

}  // namespace detail
}  // namespace standin
