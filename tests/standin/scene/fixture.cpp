/*
 * Supports the scene tests with a linked test plug-in, a per-test fixture and a text snapshot of
 * the scene. The plug-in registers a "sceneBlob" data type and a "sceneKinds" node that carries
 * one attribute of each kind the scene reader and writer must handle; static BlobData switches
 * make the blob reader or writer fail or stop early. SceneTest::SetUp loads the plug-in once,
 * resets the scene and messages, clears those switches and counters, and makes a temporary folder
 * that TearDown removes. Helpers then build nodes, set plugs, run scripts and read or write files
 * in that folder. dump turns the scene into text that compares values by their exact bits, and
 * buildRichScene fills the scene with edge cases for save-and-reopen tests.
 */
#include "fixture.h"

#include "../../../standin/src/mesh/data.h"
#include "../../../standin/src/mesh/text.h"

#include <maya/MArgList.h>
#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MFnCompoundAttribute.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnMatrixAttribute.h>
#include <maya/MFnMatrixData.h>
#include <maya/MFnMessageAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnPlugin.h>
#include <maya/MFnPluginData.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MStringArray.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

using standin::detail::Node;
using standin::detail::Value;

namespace scenetest {

// ---- sceneBlob

const MTypeId BlobData::id(0x0007F210);
// Switches that make the blob reader or writer misbehave, and counters of reads and copies; SetUp
// sets all of them back to false or 0 for each test.
bool BlobData::failWrite = false;
bool BlobData::asciiStopsEarly = false;
bool BlobData::binaryStopsEarly = false;
int BlobData::reads = 0;
int BlobData::copies = 0;

namespace {

// Quotes text for the ASCII form: a quote or backslash gets a backslash before it and a newline
// becomes backslash-n, so a"b becomes "a\"b".
std::string quotedText(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') q += '\\';
        if (c == '\n') {
            q += "\\n";
            continue;
        }
        q += c;
    }
    return q + "\"";
}

// Writes the low byte first whatever the host order; 0x01020304 becomes the bytes 04 03 02 01.
void putU32(std::ostream& out, uint32_t v) {
    char b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (8 * i));
    out.write(b, 4);
}

// Reads 4 bytes low byte first, as putU32 writes them; false on a short read, leaving v untouched.
bool getU32(std::istream& in, uint32_t& v) {
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
    v = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
    return true;
}

}  // namespace

// Reads version, count, then a string array that must hold exactly count entries, then tail; with
// "1 1 {\"x\"} 0" that is 4 tokens. Each call adds to reads.
MStatus BlobData::readASCII(const MArgList& args, unsigned int& index) {
    ++reads;
    MStatus s;
    version = args.asInt(index++, &s);
    if (!s) return s;
    int n = args.asInt(index++, &s);
    if (!s) return s;
    MStringArray a = args.asStringArray(index, &s);
    if (!s || static_cast<int>(a.length()) != n) return MStatus::kFailure;
    chunks.clear();
    for (unsigned i = 0; i < a.length(); ++i) chunks.push_back(a[i].asChar());
    // Returning success before the tail leaves one token unread, which the scene reader must treat
    // as an error.
    if (asciiStopsEarly) return MStatus();
    tail = args.asInt(index++, &s);
    return s;
}

// Mirrors writeBinary: version, count, then count length-prefixed chunks, then tail; a chunk
// longer than 1000 bytes or a short read fails.
MStatus BlobData::readBinary(std::istream& in, unsigned int) {
    ++reads;
    uint32_t v = 0, n = 0;
    if (!getU32(in, v) || !getU32(in, n)) return MStatus::kFailure;
    version = static_cast<int>(v);
    chunks.clear();
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t len = 0;
        if (!getU32(in, len) || len > 1000) return MStatus::kFailure;
        std::string c(len, '\0');
        if (!in.read(&c[0], len)) return MStatus::kFailure;
        chunks.push_back(c);
    }
    // binaryStopsEarly skips the tail, leaving its 4 bytes unread in the stream.
    if (binaryStopsEarly) return MStatus();
    uint32_t t = 0;
    if (!getU32(in, t)) return MStatus::kFailure;
    tail = static_cast<int>(t);
    return MStatus();
}

// Writes "version count {"a", "b"} tail"; version 1 with one chunk "x" and tail 0 gives 1 1 {"x"}
// 0, the layout readASCII expects.
MStatus BlobData::writeASCII(std::ostream& out) {
    if (failWrite) return MStatus::kFailure;
    out << version << " " << chunks.size() << " {";
    for (size_t i = 0; i < chunks.size(); ++i) out << (i ? ", " : "") << quotedText(chunks[i]);
    out << "} " << tail;
    return MStatus();
}

MStatus BlobData::writeBinary(std::ostream& out) {
    if (failWrite) return MStatus::kFailure;
    putU32(out, static_cast<uint32_t>(version));
    putU32(out, static_cast<uint32_t>(chunks.size()));
    for (const std::string& c : chunks) {
        putU32(out, static_cast<uint32_t>(c.size()));
        out.write(c.data(), static_cast<std::streamsize>(c.size()));
    }
    putU32(out, static_cast<uint32_t>(tail));
    return MStatus();
}

// Copies every field from src, which must be a BlobData; copies counts how often the data is
// copied.
void BlobData::copy(const MPxData& src) {
    ++copies;
    const BlobData& b = static_cast<const BlobData&>(src);
    version = b.version;
    chunks = b.chunks;
    tail = b.tail;
}

// ---- sceneKinds

const MTypeId KindsNode::id(0x0007F201);
MObject KindsNode::flag, KindsNode::count, KindsNode::small, KindsNode::ratio, KindsNode::amount, KindsNode::offset,
    KindsNode::tint, KindsNode::xform, KindsNode::label, KindsNode::typedMatrix, KindsNode::shape, KindsNode::blob,
    KindsNode::link, KindsNode::values, KindsNode::switches, KindsNode::ids, KindsNode::rows, KindsNode::cells,
    KindsNode::tag, KindsNode::scratch, KindsNode::result;

// One attribute of each kind the scene code handles, with short names used by the corrupt-file
// tests (fl, am, of, lb, sh, bl, vs, rs).
MStatus KindsNode::initialize() {
    MFnNumericAttribute n;
    flag = n.create("flag", "fl", MFnNumericData::kBoolean, 0);
    count = n.create("count", "ct", MFnNumericData::kInt, 0);
    small = n.create("small", "sm", MFnNumericData::kShort, 3);
    ratio = n.create("ratio", "ra", MFnNumericData::kFloat, 0.5);
    amount = n.create("amount", "am", MFnNumericData::kDouble, 0);
    offset = n.create("offset", "of", MFnNumericData::k3Double, 0);
    tint = n.createColor("tint", "tn");
    values = n.create("values", "vs", MFnNumericData::kDouble, 0);
    // setArray and setStorable act on the attribute created last by this function set, so each
    // call follows the create it belongs to.
    n.setArray(true);
    switches = n.create("switches", "sw", MFnNumericData::kBoolean, 0);
    n.setArray(true);
    ids = n.create("ids", "id", MFnNumericData::kInt, 0);
    n.setArray(true);
    cells = n.create("cells", "ce", MFnNumericData::kDouble, 0);
    n.setArray(true);
    tag = n.create("tag", "tg", MFnNumericData::kInt, 7);
    scratch = n.create("scratch", "sc", MFnNumericData::kDouble, 0);
    // scratch is not storable.
    n.setStorable(false);
    result = n.create("result", "rs", MFnNumericData::kDouble, 0);
    MFnCompoundAttribute c;
    // cells and tag become children of the array compound rows, so they are not added on their own
    // in the loop below; adding rows brings them in.
    rows = c.create("rows", "rw");
    c.addChild(cells);
    c.addChild(tag);
    c.setArray(true);
    MFnMatrixAttribute m;
    xform = m.create("xform", "xf");
    MFnTypedAttribute t;
    label = t.create("label", "lb", MFnData::kString);
    typedMatrix = t.create("typedMatrix", "tm", MFnData::kMatrix);
    shape = t.create("shape", "sh", MFnData::kMesh);
    blob = t.create("blob", "bl", BlobData::id);
    MFnMessageAttribute msg;
    link = msg.create("link", "lk");
    for (MObject* a : {&flag, &count, &small, &ratio, &amount, &offset, &tint, &xform, &label, &typedMatrix, &shape,
                       &blob, &link, &values, &switches, &ids, &rows, &scratch, &result}) {
        MStatus s = addAttribute(*a);
        if (!s) return s;
    }
    // result depends on amount; compute below gives result = amount × 2, so amount 3 gives 6.
    return attributeAffects(amount, result);
}

MStatus KindsNode::compute(const MPlug& plug, MDataBlock& block) {
    // Any plug other than result gets kUnknownParameter.
    if (plug != result) return MStatus::kUnknownParameter;
    block.outputValue(result).set(block.inputValue(amount).asDouble() * 2);
    return block.setClean(plug);
}

namespace {

MStatus initializeScenePlugin(MObject obj) {
    MFnPlugin plugin(obj, "tests", "2.5.1");
    // The data type is registered before the node, whose blob attribute refers to BlobData::id;
    // unregistering goes in the opposite order.
    MStatus s = plugin.registerData("sceneBlob", BlobData::id, BlobData::creator);
    if (!s) return s;
    return plugin.registerNode("sceneKinds", KindsNode::id, KindsNode::creator, KindsNode::initialize);
}

MStatus uninitializeScenePlugin(MObject obj) {
    MFnPlugin plugin(obj);
    plugin.deregisterNode(KindsNode::id);
    return plugin.deregisterData(BlobData::id);
}

// Prints the 64 bits of a double as 16 hex digits, so 0.0 and -0.0 differ and subnormals compare
// exactly; 1.0 gives 3ff0000000000000.
std::string bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(b));
    return buf;
}

// Turns a stored value into text that compares exactly: floats as the decimal of their 32 bits,
// doubles and matrix entries through bits, meshes as their tokens, blobs as version, quoted chunks
// and tail.
std::string valueText(const Value& v) {
    switch (v.kind()) {
        case Value::kBool: return v.asBool() ? "true" : "false";
        case Value::kInt: return "int " + std::to_string(static_cast<int>(v.number()));
        case Value::kFloat: {
            float f = static_cast<float>(v.number());
            uint32_t b;
            std::memcpy(&b, &f, 4);
            return "float " + std::to_string(b);
        }
        case Value::kDouble: return "double " + bits(v.number());
        case Value::kString: return "string " + quotedText(v.string());
        case Value::kMatrix: {
            std::string t = "matrix";
            for (int i = 0; i < 16; ++i) t += " " + bits(v.matrix().matrix[i / 4][i % 4]);
            return t;
        }
        case Value::kData: {
            MObject o = v.data();
            if (auto* mesh = standin::detail::meshDataOf(o)) {
                std::vector<std::string> tokens;
                standin::detail::meshTokens(*mesh, tokens);
                std::string t = "mesh";
                for (const std::string& s : tokens) t += " " + s;
                return t;
            }
            MFnPluginData fn(o);
            if (const BlobData* b = dynamic_cast<const BlobData*>(fn.constData())) {
                std::string t = "blob " + std::to_string(b->version);
                for (const std::string& c : b->chunks) t += " " + quotedText(c);
                return t + " " + std::to_string(b->tail);
            }
            // Data that is neither a mesh nor a BlobData still yields a line, so dump never fails.
            return "data ?";
        }
        default: return "none";
    }
}

}  // namespace

// The static flag loads the plug-in once per process although SetUp runs for every test; it is set
// before loading, so a failed load is reported once and not retried.
void loadScenePlugin() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    MStatus s = standin::loadLinkedPlugin("scenetests", initializeScenePlugin, uninitializeScenePlugin);
    ASSERT_TRUE(s) << s.errorString().asChar();
}

// ---- fixture

void SceneTest::SetUp() {
    loadScenePlugin();
    standin::testing::reset();
    standin::testing::clearMessages();
    BlobData::failWrite = BlobData::asciiStopsEarly = BlobData::binaryStopsEarly = false;
    BlobData::reads = BlobData::copies = 0;
    char templ[] = "/tmp/scenetestsXXXXXX";
    // mkdtemp replaces the X's with a unique suffix and creates the folder, so each test writes
    // into a fresh one.
    ASSERT_TRUE(mkdtemp(templ));
    dir_ = templ;
}

void SceneTest::TearDown() {
    standin::testing::reset();
    // The path is single-quoted for the shell; a nonzero exit status is recorded as a test
    // failure.
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
}

// Builds a node of the named type and puts it in the scene under parent; a failed build gives a
// null MObject, while a failed enterScene is only recorded as a failure and the node's MObject is
// still returned.
MObject SceneTest::create(const std::string& type, const std::string& name, const MObject& parent) {
    Node* n = nullptr;
    MStatus s = standin::detail::buildNode(standin::detail::findNodeType(type), n);
    EXPECT_TRUE(s) << type << ": " << s.errorString().asChar();
    if (!s) return MObject();
    s = standin::detail::enterScene(n, name, standin::detail::nodeOf(parent));
    EXPECT_TRUE(s) << s.errorString().asChar();
    return n->mobject();
}

// A plug that cannot be parsed is recorded as a failure and a default MPlug is returned.
MPlug SceneTest::plug(const std::string& text) const {
    MPlug p;
    MStatus s = standin::detail::parsePlug(text, p);
    EXPECT_TRUE(s) << text << ": " << s.errorString().asChar();
    return p;
}

void SceneTest::set(const std::string& plugText, double v) const {
    MStatus s = plug(plugText).setValue(v);
    EXPECT_TRUE(s) << plugText << ": " << s.errorString().asChar();
}

bool SceneTest::run(const std::string& script) const { return standin::runScript(MString(script.c_str())); }

std::string SceneTest::readFile(const std::string& file) const {
    std::ifstream in(path(file), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void SceneTest::writeFile(const std::string& file, const std::string& bytes) const {
    std::ofstream out(path(file), std::ios::binary);
    out << bytes;
}

// Nodes are keyed by name in a std::map, so their text comes out sorted by name whatever the scene
// order; each node gives a line with its type and name, its parent and child position if it has
// one, and one indented line per stored value.
std::string SceneTest::dump() const {
    std::map<std::string, std::string> nodes;
    std::vector<Node*> all = standin::detail::sceneNodes();
    std::vector<standin::detail::Connection*> conns;
    for (Node* n : all) {
        std::string t = n->type->name + " " + n->name;
        if (n->parent) t += " under " + n->parent->name + " at " + std::to_string(standin::detail::childPosition(n));
        t += "\n";
        std::vector<standin::detail::StoredValue> stored;
        standin::detail::storedValues(n, stored);
        for (const auto& sv : stored)
            t += "  " + standin::detail::plugName(sv.plug) + " = " + valueText(*sv.value) + "\n";
        nodes[n->name] = t;
        for (auto* c : n->out) conns.push_back(c);
    }
    // Connections are gathered from every node's out list and sorted by serial, then listed as
    // "src -> dst" after all nodes.
    std::sort(conns.begin(), conns.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
    std::string out;
    for (const auto& kv : nodes) out += kv.second;
    for (auto* c : conns)
        out += standin::detail::plugName(standin::detail::makePlug(c->src, c->srcPath)) + " -> " +
               standin::detail::plugName(standin::detail::makePlug(c->dst, c->dstPath)) + "\n";
    return out;
}

namespace {
std::vector<std::string> messagesOf(standin::testing::MessageKind kind) {
    std::vector<std::string> out;
    for (const auto& m : standin::testing::messages())
        if (m.kind == kind) out.push_back(m.text);
    return out;
}
}  // namespace

// Only messages of the error kind, in the order they were recorded.
std::vector<std::string> SceneTest::errors() const { return messagesOf(standin::testing::MessageKind::error); }
std::vector<std::string> SceneTest::warnings() const { return messagesOf(standin::testing::MessageKind::warning); }

// Fills the scene with values that a save must keep bit for bit: INT_MIN, -0.0, a subnormal, the
// largest double and 0.1 + 0.2, which is not exactly 0.3.
void SceneTest::buildRichScene() {
    MObject k = create("sceneKinds", "kinds1");
    set("kinds1.flag", 1);
    set("kinds1.count", -2147483647 - 1);
    set("kinds1.small", -7);
    set("kinds1.ratio", 0.1);
    set("kinds1.amount", 0.1 + 0.2);
    set("kinds1.offsetX", -0.0);
    set("kinds1.offsetY", 1e-310);  // subnormal
    set("kinds1.offsetZ", 1.7976931348623157e308);
    set("kinds1.tintG", 1.0 / 3.0);
    MMatrix m;
    // Entries are (i + 1) / 7, so most of them cannot be written exactly as short decimals.
    for (int i = 0; i < 16; ++i) m.matrix[i / 4][i % 4] = (i + 1) / 7.0;
    EXPECT_TRUE(standin::detail::writeValue(plug("kinds1.xform"), Value::ofMatrix(m)));
    m.matrix[3][0] = -1e-20;
    EXPECT_TRUE(standin::detail::writeValue(plug("kinds1.typedMatrix"), Value::ofMatrix(m)));
    // The label holds quotes, a semicolon, braces, a newline, a backslash and non-ASCII bytes, all
    // of which the ASCII writer must escape or keep.
    EXPECT_TRUE(plug("kinds1.label").setValue(MString("say \"hi\"; {a, b}\n\\ \xc3\xa9 -1")));
    // Values arrays with a gap, so that two runs and a lone element are written.
    for (int i : {0, 1, 2, 5, 6, 9}) set("kinds1.values[" + std::to_string(i) + "]", i * 0.1 - 0.25);
    for (int i : {1, 2, 3}) set("kinds1.switches[" + std::to_string(i) + "]", i != 2);
    for (int i : {4, 5}) set("kinds1.ids[" + std::to_string(i) + "]", i == 4 ? -1 : 2147483647);
    set("kinds1.rows[0].cells[0]", 0.5);
    set("kinds1.rows[0].cells[1]", 0.0);  // an existing zero element
    set("kinds1.rows[3].cells[7]", 0.25);
    set("kinds1.rows[3].tag", 7);  // default value of an existing element
    set("kinds1.scratch", 42);
    // Mesh with a UV set that leaves one face vertex without UV.
    std::vector<standin::detail::MeshUVSet> sets(1);
    sets[0].name = "map 1";
    sets[0].u = {0.f, 1.f, 0.3f};
    sets[0].v = {0.f, 0.1f, 1.f};
    sets[0].faceVertexIds = {0, 1, 2, 0, -1, 2};
    std::string why;
    // Four vertices and two triangles, (0, 1, 2) and (0, 2, 3); the -1 among the UV ids is the
    // face vertex that has no UV.
    auto topo = standin::detail::MeshTopology::create(4, {3, 3}, {0, 1, 2, 0, 2, 3}, sets, 0, &why);
    ASSERT_TRUE(topo) << why;
    MObject mesh = standin::detail::makeMeshData(topo, {{0, 0, 0}, {1, 0.1, 0}, {0, 1, 1e-9}, {-1, -1, 3}});
    EXPECT_TRUE(plug("kinds1.shape").setValue(mesh));
    MFnPluginData dataFn;
    MObject blob = dataFn.create(BlobData::id);
    BlobData* b = static_cast<BlobData*>(dataFn.data());
    b->version = 3;
    // The chunks include a quote, braces, a semicolon, a newline and an empty string, which the
    // blob's own writer must quote.
    b->chunks = {"AAAA=", "with \"quote\", {brace}; and\nline", ""};
    b->tail = -1;
    EXPECT_TRUE(plug("kinds1.blob").setValue(blob));

    MObject k2 = create("sceneKinds", "kinds2");
    set("kinds2.amount", 3);

    // DAG: a joint made before the transform it ends up under, so parents come first only by order.
    MObject j = create("joint", "joint1");
    MObject t = create("transform", "group1");
    // Reparenting makes group1 the parent of joint1 although joint1 was created first.
    EXPECT_TRUE(standin::detail::reparent(standin::detail::nodeOf(j), standin::detail::nodeOf(t)));
    MObject j2 = create("joint", "joint2", j);
    // A child put in front of its older sibling: the file keeps the child order.
    MObject front = create("transform", "front");
    // Index 0 puts front ahead of joint1 among group1's children.
    EXPECT_TRUE(standin::detail::reparent(standin::detail::nodeOf(front), standin::detail::nodeOf(t), 0));
    set("group1.translateX", 1.5);
    set("group1.rotateY", 90);
    set("group1.scaleZ", -2);
    set("joint1.jointOrientX", 12.25);
    set("joint1.useObjectColor", 1);
    set("joint1.objectColor", 5);
    set("joint2.translateY", 2);

    EXPECT_TRUE(standin::detail::connectPlugs(plug("kinds1.link"), plug("kinds2.link")));
    EXPECT_TRUE(standin::detail::connectPlugs(plug("joint2.worldMatrix[0]"), plug("kinds2.xform")));
    // kinds2.result is computed from kinds2.amount 3, so kinds1.values[9] receives 6 through this
    // connection.
    EXPECT_TRUE(standin::detail::connectPlugs(plug("kinds2.result"), plug("kinds1.values[9]")));
    (void)k;
    (void)k2;
    (void)j2;
    (void)front;
}

}  // namespace scenetest
