/*
 * Defines the plug-in node and data types that the graph tests register with the host, and the
 * per-test fixture that resets host state and the types' static test knobs. registerTestTypes adds
 * the four types under the "graphtests" plug-in name on its first call only. GraphTest::SetUp
 * calls it before resetting the scene, so every test starts with the types present. TestAdder's
 * static knobs are shared by every instance and read inside compute and the destructor, which lets
 * a test steer or observe evaluation; SetUp puts them back to their defaults. create, plug and
 * nameOf wrap the host's internal build, parse and naming calls, and report failures through gtest
 * expectations instead of stopping the test.
 */
#include "fixture.h"

#include <maya/MArrayDataHandle.h>
#include <maya/MDataHandle.h>
#include <maya/MFnCompoundAttribute.h>
#include <maya/MFnMatrixAttribute.h>
#include <maya/MFnMessageAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MSelectionList.h>

using standin::detail::EditList;
using standin::detail::Node;

// These attribute objects are shared by all TestAdder instances and are filled in by initialize
// when the type is registered.
MObject TestAdder::a, TestAdder::b, TestAdder::sum, TestAdder::values, TestAdder::total, TestAdder::pair,
    TestAdder::weight, TestAdder::tag, TestAdder::link, TestAdder::label;
const MTypeId TestAdder::id(0x0007F101);
// skipSetClean makes compute leave the plug dirty. A failing result makes compute return that
// status before it writes anything.
bool TestAdder::skipSetClean = false;
MStatus TestAdder::result;
// during runs at the start of every compute, even one that then fails on result. It receives the
// node and the requested plug.
std::function<void(TestAdder&, const MPlug&)> TestAdder::during;
std::vector<std::string> TestAdder::destroyed;

MStatus TestAdder::initialize() {
    MFnNumericAttribute n;
    a = n.create("inputA", "a", MFnNumericData::kDouble, 0.0);
    b = n.create("inputB", "b", MFnNumericData::kDouble, 0.0);
    sum = n.create("sum", "s", MFnNumericData::kDouble, 0.0);
    // Each create attaches the function set to the new attribute, so this call and each setArray
    // below apply only to the attribute just created.
    n.setStorable(false);
    values = n.create("values", "v", MFnNumericData::kDouble, 0.0);
    n.setArray(true);
    total = n.create("total", "t", MFnNumericData::kDouble, 0.0);
    n.setStorable(false);
    weight = n.create("weight", "w", MFnNumericData::kDouble, 0.0);
    n.setArray(true);
    tag = n.create("tag", "tg", MFnNumericData::kInt, 7);
    MFnCompoundAttribute c;
    pair = c.create("pair", "p");
    // weight and tag are added only as children of pair. The loop below registers pair, not them.
    c.addChild(weight);
    c.addChild(tag);
    c.setArray(true);
    MFnMessageAttribute m;
    link = m.create("link", "l");
    MFnTypedAttribute t;
    label = t.create("label", "lb", MFnData::kString);
    // Returns the first status the host refuses, leaving the later attributes unadded.
    for (MObject* x : {&a, &b, &sum, &values, &total, &pair, &link, &label}) {
        MStatus s = addAttribute(*x);
        if (!s) return s;
    }
    // These are the only affects relations. Dirtying a or b marks sum, and any values element
    // marks total. pair, link and label affect nothing.
    attributeAffects(a, sum);
    attributeAffects(b, sum);
    attributeAffects(values, total);
    return MStatus();
}

MStatus TestAdder::compute(const MPlug& plug, MDataBlock& block) {
    if (during) during(*this, plug);
    if (!result) return result;
    // An MPlug compared with an attribute MObject matches a plug of that attribute.
    if (plug == sum) {
        double v = block.inputValue(a).asDouble() + block.inputValue(b).asDouble();
        block.outputValue(sum).set(v);
    } else if (plug == total) {
        MArrayDataHandle h = block.inputArrayValue(values);
        double t = 0;
        // elementCount counts only existing elements, so sparse arrays sum correctly. For example,
        // values[1]=1 and values[4]=1 give total 2.
        for (unsigned i = 0; i < h.elementCount(); ++i, h.next()) t += h.inputValue().asDouble();
        block.outputValue(total).set(t);
    } else {
        // Any other plug gets kUnknownParameter.
        return MStatus::kUnknownParameter;
    }
    // Marking the plug clean keeps later reads from recomputing. skipSetClean lets a test observe
    // repeated computes.
    if (!skipSetClean) block.setClean(plug);
    return MStatus();
}

const MTypeId TestData::id(0x0007F110);
int TestData::copies = 0;

MObject TestHolder::data, TestHolder::matrixIn, TestHolder::color;
const MTypeId TestHolder::id(0x0007F103);

MStatus TestHolder::initialize() {
    MFnTypedAttribute t;
    data = t.create("data", "d", TestData::id);
    MFnMatrixAttribute m;
    matrixIn = m.create("matrixIn", "mi");
    MFnNumericAttribute n;
    color = n.createColor("color", "c");
    n.setArray(true);
    for (MObject* x : {&data, &matrixIn, &color}) {
        MStatus s = addAttribute(*x);
        if (!s) return s;
    }
    return MStatus();
}

void registerTestTypes() {
    static bool done = false;
    if (done) return;
    // done is set before the calls, so a failed registration is reported by one test and not
    // retried by later ones.
    done = true;
    MStatus s = standin::detail::registerNodeType("graphtests", "testAdder", TestAdder::id, TestAdder::creator,
                                                  TestAdder::initialize, MPxNode::kDependNode);
    // EXPECT rather than ASSERT keeps going so that the remaining types are still registered after
    // a failure.
    EXPECT_TRUE(s) << s.errorString().asChar();
    s = standin::detail::registerNodeType("graphtests", "testPassThrough", MTypeId(0x0007F102),
                                          PassThroughNode::creator, PassThroughNode::initialize, MPxNode::kDependNode);
    EXPECT_TRUE(s) << s.errorString().asChar();
    s = standin::detail::registerDataType("graphtests", "testData", TestData::id, TestData::creator, MPxData::kData);
    EXPECT_TRUE(s) << s.errorString().asChar();
    s = standin::detail::registerNodeType("graphtests", "testHolder", TestHolder::id, TestHolder::creator,
                                          TestHolder::initialize, MPxNode::kDependNode);
    EXPECT_TRUE(s) << s.errorString().asChar();
}

MObject nodeNamed(const char* name) {
    MSelectionList list;
    MObject o;
    // If add fails, getDependNode is skipped and o stays null.
    if (list.add(name)) list.getDependNode(0, o);
    return o;
}

void GraphTest::SetUp() {
    registerTestTypes();
    // reset runs after registration, and the registered types must outlive it for every test after
    // the first.
    standin::testing::reset();
    TestAdder::skipSetClean = false;
    TestAdder::result = MStatus();
    // Clearing during means a lambda that captured an earlier test's locals is never called.
    TestAdder::during = nullptr;
    TestData::copies = 0;
    TestAdder::destroyed.clear();
}

void GraphTest::TearDown() {
    // during is dropped again before reset, so no callback holding this test's locals outlives the
    // test.
    TestAdder::during = nullptr;
    standin::testing::reset();
}

MObject GraphTest::create(const std::string& type, const std::string& name) {
    Node* n = nullptr;
    MStatus s = standin::detail::buildNode(standin::detail::findNodeType(type), n);
    EXPECT_TRUE(s) << type << ": " << s.errorString().asChar();
    // If building fails, create returns a null MObject without entering anything into the scene.
    if (!s) return MObject();
    // An empty name lets the host pick one; the first unnamed testAdder becomes testAdder1.
    s = standin::detail::enterScene(n, name);
    EXPECT_TRUE(s) << s.errorString().asChar();
    return n->mobject();
}

MPlug GraphTest::plug(const MObject& node, const std::string& attr) const {
    MStatus s;
    MPlug p = MFnDependencyNode(node).findPlug(attr.c_str(), &s);
    EXPECT_TRUE(s) << attr;
    return p;
}

MPlug GraphTest::plug(const std::string& text) const {
    MPlug p;
    // Accepts node.attribute text with long or short names and element indices, such as "A.a" or
    // "A.values[4]".
    MStatus s = standin::detail::parsePlug(text, p);
    EXPECT_TRUE(s) << text << ": " << s.errorString().asChar();
    return p;
}

std::string GraphTest::nameOf(const MObject& node) const { return MFnDependencyNode(node).name().asChar(); }
