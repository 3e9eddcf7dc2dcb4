// Plugs: sparse arrays, compound arrays with unset indices, values and conversions, refused writes,
// data objects, connections and names.

#include "fixture.h"

#include "../../../standin/src/support/testHooks.h"

#include <maya/MFnMatrixData.h>
#include <maya/MFnNumericData.h>
#include <maya/MFnPluginData.h>
#include <maya/MIntArray.h>
#include <maya/MPlugArray.h>

#include <cmath>
#include <vector>

namespace {

// Returns the logical indices the array plug reports as existing, in the order
// getExistingArrayAttributeIndices yields them.
std::vector<int> indices(MPlug array) {
    MIntArray a;
    array.getExistingArrayAttributeIndices(a);
    return std::vector<int>(&a[0], &a[0] + a.length());
}

}  // namespace

// Elements are written in the order 5, 1, 3, 900. Physical order must still ascend by logical
// index (1, 3, 5, 900), and physical index 4 is past the end, giving kInvalidParameter and a null
// plug.
TEST_F(GraphTest, SparseArrayIsInAscendingLogicalOrder) {
    MObject n = create("testAdder");
    MPlug values = plug(n, "values");
    for (unsigned i : {5u, 1u, 3u, 900u}) ASSERT_TRUE(values.elementByLogicalIndex(i).setDouble(i * 10.0));
    EXPECT_EQ(4u, values.numElements());
    EXPECT_EQ((std::vector<int>{1, 3, 5, 900}), indices(values));
    for (unsigned k = 0; k < 4; ++k) {
        MStatus s;
        MPlug e = values.elementByPhysicalIndex(k, &s);
        ASSERT_TRUE(s);
        // Each element holds ten times its logical index. For example, physical 3 is logical 900
        // and holds 9000.
        EXPECT_EQ(e.logicalIndex() * 10.0, e.asDouble());
    }
    MStatus s;
    MPlug past = values.elementByPhysicalIndex(4, &s);
    EXPECT_EQ(MStatus::kInvalidParameter, s.statusCode());
    EXPECT_TRUE(past.isNull());
}

// Reading pair[7].tag succeeds with 7 and leaves numElements at 0. Only the setInt creates element
// 7.
TEST_F(GraphTest, MissingElementReadsDefaultAndCreatesNothing) {
    MObject n = create("testAdder");
    MPlug pair = plug(n, "pair");
    MStatus s;
    MPlug tag = pair.elementByLogicalIndex(7).child(TestAdder::tag);
    EXPECT_EQ(7, tag.asInt(MDGContext::fsNormal, &s));
    EXPECT_TRUE(s);
    EXPECT_EQ(0u, pair.numElements());
    EXPECT_TRUE(tag.setInt(3));
    EXPECT_EQ((std::vector<int>{7}), indices(pair));
}

// The weight plug is reached without choosing a pair index. Its name shows pair[-1], and both
// reads and writes through it fail with kFailure. After selectAncestorLogicalIndex(4, pair), it
// sees weight[2] and weight[9], so there are 2 elements and physical 1 is logical 9, holding 0.25.
TEST_F(GraphTest, ChildOfArrayCompoundHasUnsetAncestorUntilSelected) {
    MObject n = create("testAdder");
    ASSERT_TRUE(plug("testAdder1.pair[4].weight[2]").setDouble(0.5));
    ASSERT_TRUE(plug("testAdder1.pair[4].weight[9]").setDouble(0.25));

    // The plug built from the attribute object and the plug looked up by name must behave alike.
    for (MPlug w : {MPlug(n, TestAdder::weight), plug(n, "weight")}) {
        EXPECT_EQ("testAdder1.pair[-1].weight", std::string(w.name().asChar()));
        EXPECT_EQ(0u, w.numElements());
        MStatus s;
        w.elementByLogicalIndex(2).asDouble(MDGContext::fsNormal, &s);
        EXPECT_EQ(MStatus::kFailure, s.statusCode());
        EXPECT_EQ(MStatus::kFailure, w.elementByLogicalIndex(2).setDouble(1.0).statusCode());

        ASSERT_TRUE(w.selectAncestorLogicalIndex(4, TestAdder::pair));
        EXPECT_EQ(2u, w.numElements());
        EXPECT_EQ(0.25, w.elementByPhysicalIndex(1).asDouble());
        EXPECT_EQ("testAdder1.pair[4].weight[9]", std::string(w.elementByPhysicalIndex(1).name().asChar()));
    }
    // The element of the compound reaches the same storage.
    MPlug element = plug(n, "pair").elementByPhysicalIndex(0);
    // pair[4] is the array's only element, so it is physical 0. Its child 0 is weight, and
    // weight[2] holds the 0.5 set above.
    EXPECT_EQ(0.5, element.child(0).elementByLogicalIndex(2).asDouble());
}

// Converting double to int truncates toward zero, so 2.75 becomes 2 and -2.75 becomes -2. Values
// beyond int range clamp to INT_MAX or INT_MIN, and NaN gives 0. Strings and numbers refuse each
// other with kInvalidParameter.
TEST_F(GraphTest, NumericKindsConvertAmongThemselvesOnly) {
    MObject n = create("testAdder");
    MPlug a = plug(n, "a");
    MPlug tag = plug("testAdder1.pair[0].tag");
    MPlug label = plug(n, "label");

    ASSERT_TRUE(a.setDouble(2.75));
    EXPECT_EQ(2, a.asInt());
    EXPECT_EQ(2.75f, a.asFloat());
    EXPECT_TRUE(a.asBool());
    ASSERT_TRUE(a.setDouble(-2.75));
    EXPECT_EQ(-2, a.asInt());

    ASSERT_TRUE(tag.setDouble(9.9));  // stored as an int: truncated
    EXPECT_EQ(9.0, tag.asDouble());
    ASSERT_TRUE(tag.setBool(true));
    EXPECT_EQ(1, tag.asInt());
    // Numbers past the storage's range are held at its end, as a scene file may give any number.
    ASSERT_TRUE(tag.setDouble(1e300));
    EXPECT_EQ(2147483647, tag.asInt());
    ASSERT_TRUE(tag.setDouble(-1e300));
    EXPECT_EQ(-2147483647 - 1, tag.asInt());
    // NaN has no place in the int range and is stored as 0.
    ASSERT_TRUE(tag.setDouble(std::nan("")));
    EXPECT_EQ(0, tag.asInt());
    // The double 1e300 clamps when read as an int but overflows to infinity when read as a float.
    ASSERT_TRUE(a.setDouble(1e300));
    EXPECT_EQ(2147483647, a.asInt());
    EXPECT_TRUE(std::isinf(a.asFloat()));

    // A number plug read or written as a string, and a string plug used as a number, both give
    // kInvalidParameter.
    MStatus s;
    a.asString(MDGContext::fsNormal, &s);
    EXPECT_EQ(MStatus::kInvalidParameter, s.statusCode());
    EXPECT_EQ(MStatus::kInvalidParameter, a.setString("1").statusCode());
    EXPECT_EQ(MStatus::kInvalidParameter, label.setDouble(1.0).statusCode());
    label.asDouble(MDGContext::fsNormal, &s);
    EXPECT_EQ(MStatus::kInvalidParameter, s.statusCode());
    ASSERT_TRUE(label.setString("None"));
    EXPECT_EQ("None", std::string(label.asString().asChar()));
}

// Writes to the output sum and to b's connected input fail, and neither is counted as a plugWrite.
// The two accepted writes count 2 in total. The per-attribute key uses the long name, so
// plugWrite.inputA counts the write to "a". An accepted write marks the scene modified.
TEST_F(GraphTest, WritesAreRefusedOnOutputsAndConnectedDestinations) {
    MObject n1 = create("testAdder");
    MObject n2 = create("testAdder");
    standin::testing::resetCounters();
    EXPECT_EQ(MStatus::kFailure, plug(n1, "sum").setDouble(1.0).statusCode());
    ASSERT_TRUE(standin::detail::connectPlugs(plug(n1, "sum"), plug(n2, "a")));
    EXPECT_EQ(MStatus::kFailure, plug(n2, "a").setDouble(1.0).statusCode());
    EXPECT_EQ(0, standin::testing::counter("plugWrite"));

    ASSERT_TRUE(plug(n1, "a").setDouble(1.0));
    ASSERT_TRUE(plug(n1, "b").setDouble(1.0));
    EXPECT_EQ(2, standin::testing::counter("plugWrite"));
    EXPECT_EQ(1, standin::testing::counter("plugWrite.inputA"));
    EXPECT_TRUE(standin::detail::currentScene().modified);
}

// Each compound takes and returns MObject data. translate takes k3Double data (ty reads 2, and t
// reads back with z 3). A colour element takes k3Float data. A matrix plug takes matrix data.
TEST_F(GraphTest, MObjectValuesRoundTrip) {
    MObject t = create("transform");
    MObject h = create("testHolder");
    MStatus s;

    // A 3-compound gives numeric data and takes it back.
    MFnNumericData nd;
    MObject v = nd.create(MFnNumericData::k3Double, &s);
    ASSERT_TRUE(nd.setData(1.0, 2.0, 3.0));
    ASSERT_TRUE(plug(t, "translate").setMObject(v));
    EXPECT_EQ(2.0, plug(t, "ty").asDouble());
    MObject back = plug(t, "t").asMObject();
    double x, y, z;
    ASSERT_TRUE(MFnNumericData(back).getData(x, y, z));
    EXPECT_EQ(3.0, z);

    // A colour element from three floats.
    MObject colour = nd.create(MFnNumericData::k3Float);
    // setData applies to `colour`, the object nd was last attached to by create.
    nd.setData(0.5f, 0.25f, 1.0f);
    MPlug c3 = plug(h, "color").elementByLogicalIndex(3);
    ASSERT_TRUE(c3.setMObject(colour));
    EXPECT_EQ(0.25f, c3.child(1).asFloat());

    // An unset matrix reads identity; matrix data sets it.
    MObject m = plug(h, "matrixIn").asMObject(MDGContext::fsNormal, &s);
    ASSERT_TRUE(s);
    EXPECT_EQ(MMatrix::identity, MFnMatrixData(m).matrix());
    MMatrix k;
    k(3, 1) = 7.0;
    ASSERT_TRUE(plug(h, "matrixIn").setMObject(MFnMatrixData().create(k)));
    EXPECT_EQ(7.0, MFnMatrixData(plug(h, "mi").asMObject()).matrix()(3, 1));

    // Other data, or data of another kind, is refused.
    EXPECT_EQ(MStatus::kInvalidParameter, plug(h, "matrixIn").setMObject(colour).statusCode());
    EXPECT_EQ(MStatus::kInvalidParameter, plug(h, "data").setMObject(colour).statusCode());
}

// setMObject stores plugin data without copying (0 copies). A plug read makes one copy, a distinct
// object that still holds 42. The data block's inputValue returns the stored object itself, so the
// copy count stays 1.
TEST_F(GraphTest, PlugGetterCopiesPluginDataAndHandlesDoNot) {
    MObject h = create("testHolder");
    MFnPluginData fn;
    MStatus s;
    MObject value = fn.create(TestData::id, &s);
    ASSERT_TRUE(s);
    static_cast<TestData*>(fn.data())->value = 42;
    ASSERT_TRUE(plug(h, "data").setMObject(value));
    EXPECT_EQ(0, TestData::copies);

    MObject copy = plug(h, "data").asMObject();
    EXPECT_EQ(1, TestData::copies);
    EXPECT_NE(copy, value);
    EXPECT_EQ(42, static_cast<TestData*>(MFnPluginData(copy).data())->value);

    // The data block hands out the stored object itself.
    auto* node = standin::detail::nodeOf(h);
    MDataBlock block = node->px->forceCache();
    EXPECT_EQ(value, block.inputValue(TestHolder::data).data());
    EXPECT_EQ(1, TestData::copies);
    // Two live data objects remain: the stored `value` and the plug read's `copy`.
    EXPECT_EQ(2u, standin::detail::liveDataOfPlugin("graphtests"));
}

// With both directions requested, the source comes first, then destinations in the order they were
// connected. That makes d.inputB come before c.inputA even though c sorts first by name. A plug
// with no connections returns false and leaves the array empty.
TEST_F(GraphTest, ConnectedToListsSourceThenDestinationsInConnectionOrder) {
    MObject a = create("testAdder", "a");
    MObject b = create("testAdder", "b");
    MObject c = create("testAdder", "c");
    MObject d = create("testAdder", "d");
    ASSERT_TRUE(standin::detail::connectPlugs(plug(a, "sum"), plug(b, "a")));
    ASSERT_TRUE(standin::detail::connectPlugs(plug(b, "a"), plug(d, "b")));
    ASSERT_TRUE(standin::detail::connectPlugs(plug(b, "a"), plug(c, "a")));
    MPlugArray found;
    ASSERT_TRUE(plug(b, "a").connectedTo(found, true, true));
    ASSERT_EQ(3u, found.length());
    EXPECT_EQ("a.sum", std::string(found[0].name().asChar()));
    EXPECT_EQ("d.inputB", std::string(found[1].name().asChar()));
    EXPECT_EQ("c.inputA", std::string(found[2].name().asChar()));
    EXPECT_FALSE(plug(a, "values").connectedTo(found, true, true));
    EXPECT_EQ(0u, found.length());
}

// Connected elements count once each, whether the connection goes in, out, both, or to a child;
// elements holding only a value do not count.
TEST_F(GraphTest, ConnectedElementsAscendByLogicalIndex) {
    MObject a = create("testAdder", "a");
    MObject b = create("testAdder", "b");
    MObject c = create("testAdder", "c");
    // values[7] is a destination, values[2] is both a destination and a source, and values[4] is a
    // source twice. values[5] holds only a value. The count is therefore 3, with logical indices
    // 2, 4, 7.
    ASSERT_TRUE(standin::detail::connectPlugs(plug("b.sum"), plug("a.values[7]")));
    ASSERT_TRUE(standin::detail::connectPlugs(plug("c.sum"), plug("a.values[2]")));
    ASSERT_TRUE(standin::detail::connectPlugs(plug("a.values[2]"), plug("c.inputA")));
    ASSERT_TRUE(standin::detail::connectPlugs(plug("a.values[4]"), plug("b.inputA")));
    ASSERT_TRUE(standin::detail::connectPlugs(plug("a.values[4]"), plug("c.inputB")));
    ASSERT_TRUE(plug("a.values[5]").setDouble(1));
    // The connection is made to a child of pair[3], so pair has one connected element, at logical
    // 3.
    ASSERT_TRUE(standin::detail::connectPlugs(plug("b.sum"), plug("a.pair[3].tag")));

    MPlug values = plug(a, "values");
    EXPECT_EQ(3u, values.numConnectedElements());
    const unsigned expected[] = {2, 4, 7};
    for (unsigned k = 0; k < 3; ++k) {
        MStatus s;
        MPlug e = values.connectionByPhysicalIndex(k, &s);
        ASSERT_TRUE(s) << k;
        EXPECT_EQ(expected[k], e.logicalIndex()) << k;
    }
    MStatus s;
    EXPECT_TRUE(values.connectionByPhysicalIndex(3, &s).isNull());
    EXPECT_EQ(MStatus::kInvalidParameter, s.statusCode());

    MPlug pair = plug(a, "pair");
    EXPECT_EQ(1u, pair.numConnectedElements());
    EXPECT_EQ(3u, pair.connectionByPhysicalIndex(0).logicalIndex());
    EXPECT_EQ(0u, plug(b, "values").numConnectedElements());
    // sum is not an array, so asking for its connected elements gives kInvalidParameter.
    plug(a, "sum").numConnectedElements(&s);
    EXPECT_EQ(MStatus::kInvalidParameter, s.statusCode());
}

// The cases run in order, and later ones depend on earlier successes. Once a.sum feeds
// b.values[3], repeating that connection fails, and so does b.sum into the same destination.
TEST_F(GraphTest, ConnectionRulesAreChecked) {
    MObject a = create("testAdder", "a");
    MObject b = create("testAdder", "b");
    MObject h = create("testHolder", "h");
    struct Case {
        const char* src;
        const char* dst;
        MStatus::MStatusCode code;
    } cases[] = {
        {"a.values", "b.values", MStatus::kInvalidParameter},    // whole arrays
        {"a.sum", "b.sum", MStatus::kInvalidParameter},          // into an output
        {"a.label", "b.a", MStatus::kInvalidParameter},          // string to number
        {"a.link", "b.a", MStatus::kInvalidParameter},           // message to number
        {"h.mi", "b.a", MStatus::kInvalidParameter},             // matrix to number
        {"a.weight", "b.a", MStatus::kInvalidParameter},         // unset ancestor index
        {"a.sum", "b.values[3]", MStatus::kSuccess},
        {"a.msg", "b.link", MStatus::kSuccess},
        {"a.pair[0].tag", "b.values[4]", MStatus::kSuccess},
        {"a.sum", "b.values[3]", MStatus::kFailure},             // already connected
        {"b.sum", "b.values[3]", MStatus::kFailure},             // destination taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        EXPECT_EQ(c.code, standin::detail::connectPlugs(plug(c.src), plug(c.dst)).statusCode());
    }
    MPlug replaced;
    // With the force flag, the existing connection is replaced, and `replaced` reports the old
    // source, a.sum.
    ASSERT_TRUE(standin::detail::connectPlugs(plug("b.sum"), plug("b.values[3]"), true, &replaced));
    EXPECT_EQ("a.sum", std::string(replaced.name().asChar()));
}

// j1 is reparented under root and can then be named by an absolute path, a partial path or its
// short name. name() gives the node name with the long attribute name. partialName gives the short
// attribute name, and partialName(true) adds the node name.
TEST_F(GraphTest, PlugTextsResolveLongShortAndPathNames) {
    MObject t = create("transform", "root");
    MObject j = create("joint", "j1");
    ASSERT_TRUE(standin::detail::reparent(standin::detail::nodeOf(j), standin::detail::nodeOf(t)));
    ASSERT_TRUE(plug("|root|j1.translateX").setDouble(1.5));
    EXPECT_EQ(1.5, plug("j1.tx").asDouble());
    EXPECT_EQ("j1.translateX", std::string(plug("root|j1.tx").name().asChar()));
    EXPECT_EQ("tx", std::string(plug("j1.tx").partialName().asChar()));
    EXPECT_EQ("j1.wm[0]", std::string(plug("j1.worldMatrix[0]").partialName(true).asChar()));

    MPlug p;
    // "|j1.tx" fails because j1 is no longer at the root. The other texts lack an attribute, name
    // an unknown node, attribute or child, or give an index that cannot be used.
    for (const char* bad : {"j1", "nothing.tx", "|j1.tx", "j1.nope", "j1.tx[0]", "j1.wm[x]", "j1.t.nope"})
        EXPECT_FALSE(standin::detail::parsePlug(bad, p)) << bad;

    MObject n = create("testAdder", "n");
    std::vector<MPlug> range;
    // Ranges expand pair-major: pair[1].w[0], pair[1].w[1], pair[2].w[0], pair[2].w[1]. That gives
    // 4 plugs, with index 2 being pair[2].weight[0]. "w" resolves to weight.
    ASSERT_TRUE(standin::detail::parseAttributePath(standin::detail::nodeOf(n), ".pair[1:2].w[0:1]", range));
    ASSERT_EQ(4u, range.size());
    EXPECT_EQ("n.pair[2].weight[0]", std::string(range[2].name().asChar()));
}

// After disconnecting, b.values[2] keeps the 4.0 it last received and stays an element. It also
// accepts writes again, since it is no longer a connected destination.
TEST_F(GraphTest, DisconnectedDestinationKeepsItsLastValue) {
    MObject a = create("testAdder", "a");
    MObject b = create("testAdder", "b");
    ASSERT_TRUE(plug(a, "a").setDouble(4.0));
    ASSERT_TRUE(standin::detail::connectPlugs(plug(a, "sum"), plug("b.values[2]")));
    EXPECT_EQ(4.0, plug("b.values[2]").asDouble());
    ASSERT_TRUE(standin::detail::disconnectPlugs(plug(a, "sum"), plug("b.values[2]")));
    EXPECT_EQ(1u, plug(b, "values").numElements());
    EXPECT_EQ(4.0, plug("b.values[2]").asDouble());
    EXPECT_TRUE(plug("b.values[2]").setDouble(1.0));
}

TEST_F(GraphTest, InjectedPlugFailuresChangeNothing) {
    MObject a = create("testAdder");
    // The first setValue call is made to fail with kInsufficientMemory. The stored value must stay
    // at its starting 0.0.
    standin::testing::failCall("MPlug::setValue", 1, MStatus::kInsufficientMemory);
    EXPECT_EQ(MStatus::kInsufficientMemory, plug(a, "a").setDouble(3.0).statusCode());
    EXPECT_EQ(0.0, plug(a, "a").asDouble());
    standin::testing::failCall("MPlug::getValue", 1);
    MStatus s;
    plug(a, "a").asDouble(MDGContext::fsNormal, &s);
    EXPECT_EQ(MStatus::kFailure, s.statusCode());
    // The count of 2 includes both the read after the failed write and the failed read, so an
    // injected failure still counts as a call.
    EXPECT_EQ(2ul, standin::testing::callCount("MPlug::getValue"));
}

// While the thread is marked as a pool thread, the read, the write and the name lookup each fail.
// Each one is counted under hostCallFromPool.
TEST_F(GraphTest, SceneCallsFromPoolThreadsFail) {
    MObject a = create("testAdder");
    MPlug p = plug(a, "a");
    standin::testing::resetCounters();
    standin::detail::setPoolThread(true);
    MStatus s;
    p.asDouble(MDGContext::fsNormal, &s);
    MStatus w = p.setDouble(1.0);
    MFnDependencyNode fn(a);
    MString name = fn.name(&s);
    // The pool mark is cleared before the checks, so the final read runs as a normal call. That
    // read shows the refused write left 0.0.
    standin::detail::setPoolThread(false);
    EXPECT_FALSE(s);
    EXPECT_FALSE(w);
    EXPECT_EQ(0u, name.length());
    EXPECT_EQ(3, standin::testing::counter("hostCallFromPool"));
    EXPECT_EQ(0.0, p.asDouble());
}
