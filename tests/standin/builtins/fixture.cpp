/*
 * Registers the tests' node and data types once per process and gives BuiltinTest its helpers for
 * running script text and inspecting the scene. SetUp registers the types and then resets through
 * the testing API, and TearDown resets again; the types stay registered across tests. run, attempt
 * and value each pass the text to runScriptText with the same options, and result and numbers
 * build on value. sceneState writes nodes, stored values, connections and the selection as one
 * text, so two snapshots compare by string equality; valueText formats each stored value for it.
 */
#include "fixture.h"

#include "plugins/loader.h"
#include "../shared/passThroughNode.h"

#include <maya/MArgList.h>
#include <maya/MArrayDataHandle.h>
#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MFnMatrixAttribute.h>
#include <maya/MFnMessageAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MPxData.h>
#include <maya/MPxNode.h>
#include <maya/MSelectionList.h>
#include <maya/MStringArray.h>
#include <maya/MTypeId.h>
#include <standin/testing.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

using standin::detail::Node;
using standin::detail::ScriptValue;
using standin::detail::Value;

namespace {

// Plug-in data holding a list of ints, read and written as a count followed by that many values.
class BtData : public MPxData {
public:
    static const MTypeId id;
    static void* creator() { return new BtData; }
    MStatus readASCII(const MArgList& args, unsigned int& index) override {
        MStatus s;
        int n = args.asInt(index, &s);
        // A count token that is missing, not an int or negative fails without touching values or
        // index.
        if (!s || n < 0) return MStatus::kFailure;
        // A count of 99 throws instead of returning a failing status, and it does so before any
        // value token is read.
        if (n == 99) throw std::runtime_error("btData cannot hold 99 values");
        // Values collect in a local vector that is assigned only after every token converts, so
        // input like "2 1", which runs out of tokens, leaves the held values as they were.
        std::vector<int> read;
        for (int i = 0; i < n; ++i) {
            // Value i sits at index + 1 + i, after the count token.
            int v = args.asInt(index + 1 + static_cast<unsigned>(i), &s);
            if (!s) return MStatus::kFailure;
            read.push_back(v);
        }
        values = read;
        // On success the index moves past the count and its values: reading "2 7 8" from index 0
        // leaves index at 3.
        index += 1 + static_cast<unsigned>(n);
        return MStatus();
    }
    // Writes the same layout readASCII takes, so values {7, 8} come out as "2 7 8".
    MStatus writeASCII(std::ostream& out) override {
        out << values.size();
        for (int v : values) out << ' ' << v;
        return MStatus();
    }
    void copy(const MPxData& src) override { values = static_cast<const BtData&>(src).values; }
    MTypeId typeId() const override { return id; }
    MString name() const override { return "btData"; }
    std::vector<int> values;
};
const MTypeId BtData::id(0x0007F210);

// Node whose output is the sum of inputA, inputB and every element of values; label, flag and
// count are stored but feed nothing.
class BtSum : public MPxNode {
public:
    static MObject a, b, values, out, label, flag, count;
    static const MTypeId id;
    static void* creator() { return new BtSum; }
    static MStatus initialize() {
        MFnNumericAttribute n;
        a = n.create("inputA", "a", MFnNumericData::kDouble, 0.0);
        b = n.create("inputB", "b", MFnNumericData::kDouble, 0.0);
        values = n.create("values", "vl", MFnNumericData::kDouble, 0.0);
        // setArray acts on the attribute the function set created last, which here is values.
        n.setArray(true);
        out = n.create("output", "out", MFnNumericData::kDouble, 0.0);
        n.setStorable(false);
        flag = n.create("flag", "fl", MFnNumericData::kBoolean, 0.0);
        count = n.create("count", "cn", MFnNumericData::kInt, 0.0);
        MFnTypedAttribute t;
        label = t.create("label", "lb", MFnData::kString);
        // Attributes are added in a fixed order, and the first failing addAttribute ends
        // initialize with its status.
        for (MObject* x : {&a, &b, &values, &out, &label, &flag, &count}) {
            MStatus s = addAttribute(*x);
            if (!s) return s;
        }
        attributeAffects(a, out);
        attributeAffects(b, out);
        // Only a, b and values dirty out, so changing label, flag or count never triggers compute.
        return attributeAffects(values, out);
    }
    MStatus compute(const MPlug& plug, MDataBlock& block) override {
        // Returning kUnknownParameter leaves every plug other than out to the host.
        if (plug != out) return MStatus::kUnknownParameter;
        double v = block.inputValue(a).asDouble() + block.inputValue(b).asDouble();
        MArrayDataHandle h = block.inputArrayValue(values);
        // elementCount counts existing elements, not logical indices: with vl[0] = 1 and vl[2] =
        // 4, two elements are read and out becomes a + b + 5.
        for (unsigned i = 0; i < h.elementCount(); ++i, h.next()) v += h.inputValue().asDouble();
        block.outputValue(out).set(v);
        block.setClean(plug);
        return MStatus();
    }
};
MObject BtSum::a, BtSum::b, BtSum::values, BtSum::out, BtSum::label, BtSum::flag, BtSum::count;
const MTypeId BtSum::id(0x0007F201);

// Node with no compute that holds a btData value, a matrix and a message attribute.
class BtHolder : public MPxNode {
public:
    static MObject data, matrixIn, link;
    static const MTypeId id;
    static void* creator() { return new BtHolder; }
    static MStatus initialize() {
        MFnTypedAttribute t;
        // The attribute is typed by BtData::id, so btData must be registered before this
        // initialize runs; registerTypes registers it first.
        data = t.create("data", "d", BtData::id);
        MFnMatrixAttribute m;
        matrixIn = m.create("matrixIn", "mi");
        MFnMessageAttribute g;
        link = g.create("link", "ln");
        for (MObject* x : {&data, &matrixIn, &link}) {
            MStatus s = addAttribute(*x);
            if (!s) return s;
        }
        return MStatus();
    }
};
MObject BtHolder::data, BtHolder::matrixIn, BtHolder::link;
const MTypeId BtHolder::id(0x0007F203);

// Describes btShape as a DAG shape type whose function-set types are kDagNode and kShape.
standin::detail::BuiltinTypeDesc shapeDesc() {
    standin::detail::BuiltinTypeDesc d;
    d.name = "btShape";
    d.id = 0x7F0000E1;
    d.apiType = MFn::kShape;
    d.apiTypeName = "kShape";
    d.fnTypes = {MFn::kDagNode, MFn::kShape};
    d.dag = true;
    d.shape = true;
    return d;
}
// Namespace-scope registrar built from shapeDesc during static initialization, before any test
// runs.
standin::detail::BuiltinTypeRegistrar shapeRegistrar(shapeDesc());

void registerTypes() {
    // The flag is set before registering, so only the first SetUp call registers and every later
    // call returns at once.
    static bool done = false;
    if (done) return;
    done = true;
    using standin::detail::registerDataType;
    using standin::detail::registerNodeType;
    ASSERT_TRUE(registerDataType("builtintests", "btData", BtData::id, BtData::creator, MPxData::kData));
    ASSERT_TRUE(registerNodeType("builtintests", "btSum", BtSum::id, BtSum::creator, BtSum::initialize,
                                 MPxNode::kDependNode));
    // btPass reuses PassThroughNode's creator and initialize under its own type id.
    ASSERT_TRUE(registerNodeType("builtintests", "btPass", MTypeId(0x0007F202), PassThroughNode::creator,
                                 PassThroughNode::initialize, MPxNode::kDependNode));
    ASSERT_TRUE(registerNodeType("builtintests", "btHolder", BtHolder::id, BtHolder::creator,
                                 BtHolder::initialize, MPxNode::kDependNode));
}

// Every script run by the fixture uses these options, with showResults off.
standin::detail::ScriptOptions options() {
    standin::detail::ScriptOptions o;
    o.showResults = false;
    return o;
}

// Renders a stored value for sceneState: none, a quoted string, the 16 matrix entries row by row,
// plug-in data as its type name with its ASCII text in parentheses, or a number through
// exactNumber.
std::string valueText(const Value& v) {
    switch (v.kind()) {
        case Value::kNone: return "none";
        case Value::kString: return "\"" + v.string() + "\"";
        case Value::kMatrix: {
            std::string t;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) t += (t.empty() ? "" : " ") + standin::detail::exactNumber(v.matrix()[r][c]);
            return t;
        }
        case Value::kData: {
            auto* p = standin::detail::Access::objectAs<standin::detail::PluginData>(v.data());
            // Data that is not plug-in data falls back to its API type string.
            if (!p) return v.data().apiTypeStr();
            std::ostringstream o;
            // For BtData the writeASCII text is the count and values, such as "2 7 8", which goes
            // inside the parentheses.
            p->px->writeASCII(o);
            return p->type->name + "(" + o.str() + ")";
        }
        default: return standin::detail::exactNumber(v.number());
    }
}

}  // namespace

void BuiltinTest::SetUp() {
    registerTypes();
    standin::testing::reset();
}

void BuiltinTest::TearDown() { standin::testing::reset(); }

void BuiltinTest::run(const std::string& text) {
    auto o = standin::detail::runScriptText(text, options());
    // ASSERT ends the test at the first failing script and reports the text with its error string.
    ASSERT_TRUE(o.status) << text << ": " << o.status.errorString().asChar();
}

// Nothing is asserted here; the status is handed back to tests that expect a failure.
MStatus BuiltinTest::attempt(const std::string& text) { return standin::detail::runScriptText(text, options()).status; }

ScriptValue BuiltinTest::value(const std::string& command) {
    // A semicolon makes the command one complete statement; EXPECT lets the test go on, and
    // lastResult is returned even when the status failed.
    auto o = standin::detail::runScriptText(command + ";", options());
    EXPECT_TRUE(o.status) << command << ": " << o.status.errorString().asChar();
    return o.lastResult;
}

std::string BuiltinTest::result(const std::string& command) { return value(command).text(); }

// Each node gives a name:type line, and DAG nodes add their parent ("|" at the world) and child
// position; indented plug = value lines follow it. Connections are gathered from every node's out
// list and printed after all the nodes, then the selection strings.
std::string BuiltinTest::sceneState() {
    using namespace standin::detail;
    std::ostringstream o;
    std::vector<Connection*> all;
    for (Node* n : sceneNodes()) {
        o << n->name << ":" << n->type->name;
        if (n->isDag()) o << " under " << (n->parent ? n->parent->name : "|") << " at " << childPosition(n);
        o << "\n";
        std::vector<StoredValue> values;
        storedValues(n, values);
        for (const StoredValue& v : values) o << "  " << plugName(v.plug) << " = " << valueText(*v.value) << "\n";
        for (Connection* c : n->out) all.push_back(c);
    }
    // Sorting by serial prints connections in the order they were made, whatever the order of the
    // nodes that own them.
    std::sort(all.begin(), all.end(), [](Connection* a, Connection* b) { return a->serial < b->serial; });
    for (Connection* c : all)
        o << "connection " << plugName(makePlug(c->src, c->srcPath)) << " -> " << plugName(makePlug(c->dst, c->dstPath))
          << "\n";
    MStringArray selected;
    activeSelection().getSelectionStrings(selected);
    o << "selection:";
    for (unsigned i = 0; i < selected.length(); ++i) o << " " << selected[i].asChar();
    return o.str();
}

// The pattern must match exactly one node. With no match the test is marked failed and a default
// MMatrix is returned; with several matches the first is used.
MMatrix BuiltinTest::worldMatrix(const std::string& node) {
    Node* n = nullptr;
    std::vector<Node*> found;
    standin::detail::matchNodes(node, found);
    EXPECT_EQ(found.size(), 1u) << node;
    if (found.empty()) return MMatrix();
    n = found[0];
    MMatrix m;
    MStatus s;
    EXPECT_TRUE(standin::detail::worldMatrixOf(n, m, &s)) << node;
    return m;
}

std::vector<double> BuiltinTest::numbers(const std::string& command) {
    ScriptValue v = value(command);
    std::vector<double> out;
    // Each element's text goes through std::stod, which throws on text that is not a number; for
    // Double and DoubleArray results the doubles replace these values directly.
    for (size_t i = 0; i < v.size(); ++i) out.push_back(std::stod(v.elementText(i)));
    if (v.kind == ScriptValue::DoubleArray || v.kind == ScriptValue::Double) out = v.doubles;
    return out;
}

::testing::AssertionResult matricesNear(const MMatrix& a, const MMatrix& b, double tol) {
    // Entries are scanned row by row and the first whose difference exceeds tol is reported, so a
    // difference exactly equal to tol still passes.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a[r][c] - b[r][c]) > tol) {
                std::ostringstream o;
                o << "differ at (" << r << ", " << c << "): " << a[r][c] << " vs " << b[r][c];
                return ::testing::AssertionFailure() << o.str();
            }
    return ::testing::AssertionSuccess();
}
