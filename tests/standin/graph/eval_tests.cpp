// Dirty propagation and pull evaluation: stale reads, setClean, compute statuses, cycles, writes from
// inside compute, array inputs, and the data block and its handles.

#include "fixture.h"

#include <maya/MArrayDataHandle.h>
#include <maya/MDataHandle.h>
#include <maya/MFnPluginData.h>

#include <stdexcept>

using standin::testing::counter;
using standin::testing::isDirty;

class EvalTest : public GraphTest {
protected:
    // The fixture feeds a.sum into b.a. Counters are reset after this setup, so each test counts
    // only its own computes.
    void SetUp() override {
        GraphTest::SetUp();
        a = create("testAdder", "a");
        b = create("testAdder", "b");
        ASSERT_TRUE(standin::detail::connectPlugs(plug(a, "sum"), plug(b, "a")));
        standin::testing::resetCounters();
    }
    // Reading through the plug pulls evaluation of anything dirty upstream, and s receives the
    // status of the read.
    double read(const char* text, MStatus* s = nullptr) { return plug(text).asDouble(MDGContext::fsNormal, s); }
    MObject a, b;
};

TEST_F(EvalTest, PullComputesUpstreamAndNeverReadsStale) {
    ASSERT_TRUE(plug("a.a").setDouble(1.0));
    ASSERT_TRUE(plug("a.b").setDouble(2.0));
    ASSERT_TRUE(plug("b.b").setDouble(10.0));
    // a.sum = 1 + 2 = 3 feeds b.a, so b.sum = 3 + 10 = 13, with one compute on each node.
    EXPECT_EQ(13.0, read("b.sum"));
    EXPECT_EQ(2, counter("compute.testAdder"));
    EXPECT_EQ(13.0, read("b.sum"));
    EXPECT_EQ(2, counter("compute.testAdder"));  // clean now

    ASSERT_TRUE(plug("a.a").setDouble(5.0));
    EXPECT_TRUE(isDirty(plug("a.sum")));
    EXPECT_TRUE(isDirty(plug("b.a")));
    EXPECT_TRUE(isDirty(plug("b.sum")));
    // A write dirties only what lies downstream of it, and b.b is an input of b alone.
    EXPECT_FALSE(isDirty(plug("b.b")));
    EXPECT_EQ(17.0, read("b.sum"));
    // Per-node counters: each node has computed twice, once per pull.
    EXPECT_EQ(2, counter("compute.a"));
    EXPECT_EQ(2, counter("compute.b"));
    EXPECT_FALSE(isDirty(plug("b.a")));
}

TEST_F(EvalTest, RepeatedWritesComputeNothingUntilRead) {
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(plug("a.b").setDouble(i));
    // Writes only mark plugs dirty; nothing computes until a read.
    EXPECT_EQ(0, counter("compute.testAdder"));
    // a.a and b.b are still 0, so b.sum is the last value written to a.b.
    EXPECT_EQ(99.0, read("b.sum"));
    EXPECT_EQ(2, counter("compute.testAdder"));
    // Reading the upstream output alone leaves the downstream one dirty.
    ASSERT_TRUE(plug("a.b").setDouble(1.0));
    EXPECT_EQ(1.0, read("a.sum"));
    EXPECT_TRUE(isDirty(plug("b.sum")));
    EXPECT_EQ(1.0, read("b.sum"));
}

TEST_F(EvalTest, ComputeWithoutSetCleanLeavesThePlugDirty) {
    // With setClean skipped the value is still returned but the plug stays dirty, so every later
    // read computes again.
    TestAdder::skipSetClean = true;
    ASSERT_TRUE(plug("b.b").setDouble(3.0));
    EXPECT_EQ(3.0, read("b.sum"));
    EXPECT_TRUE(isDirty(plug("b.sum")));
    long before = counter("compute.b");
    EXPECT_EQ(3.0, read("b.sum"));
    EXPECT_EQ(before + 1, counter("compute.b"));
}

TEST_F(EvalTest, ComputeStatusDecidesTheRead) {
    ASSERT_TRUE(plug("b.b").setDouble(2.0));
    EXPECT_EQ(2.0, read("b.sum"));
    ASSERT_TRUE(plug("b.b").setDouble(4.0));

    // The stored value stands.
    TestAdder::result = MStatus::kUnknownParameter;
    MStatus s;
    EXPECT_EQ(2.0, read("b.sum", &s));
    EXPECT_TRUE(s);

    // A failure fails the read and leaves the plug dirty.
    TestAdder::result = MStatus::kInsufficientMemory;
    read("b.sum", &s);
    EXPECT_EQ(MStatus::kInsufficientMemory, s.statusCode());
    EXPECT_TRUE(isDirty(plug("b.sum")));

    // An exception is caught at the boundary and counted.
    TestAdder::result = MStatus();
    TestAdder::during = [](TestAdder&, const MPlug&) { throw std::runtime_error("boom"); };
    read("b.sum", &s);
    EXPECT_EQ(MStatus::kFailure, s.statusCode());
    EXPECT_GE(counter("uncaughtException"), 1);

    TestAdder::during = nullptr;
    // b.sum stayed dirty through the failures, so this read computes 0 + 4.
    EXPECT_EQ(4.0, read("b.sum", &s));
    EXPECT_TRUE(s);
}

TEST_F(EvalTest, CyclesFailTheRead) {
    // b.sum now feeds a.a, which reaches b.sum again through a.sum and b.a.
    ASSERT_TRUE(standin::detail::connectPlugs(plug("b.sum"), plug("a.a")));
    MStatus s;
    read("b.sum", &s);
    EXPECT_EQ(MStatus::kFailure, s.statusCode());
    EXPECT_GE(counter("evaluationCycle"), 1);
}

TEST_F(EvalTest, DirtinessFromAWriteInsideComputeLeavesTheReadDirty) {
    // a -> b -> c. While b computes, it writes a.b upstream of itself (as a display node writing
    // skin weights does); c.sum is under computation and c.a waits for b.sum meanwhile.
    MObject c = create("testAdder", "c");
    ASSERT_TRUE(standin::detail::connectPlugs(plug("b.sum"), plug("c.a")));
    bool wrote = false;
    TestAdder::during = [&](TestAdder& node, const MPlug& p) {
        // The hook fires once, when b computes sum. Since c.sum reads 101, the write lands before
        // b reads b.a, so b sees a.sum = 1 + 100.
        if (wrote || node.name() != "b" || p != TestAdder::sum) return;
        wrote = true;
        EXPECT_TRUE(plug("a.b").setDouble(100.0));
    };
    ASSERT_TRUE(plug("a.a").setDouble(1.0));
    EXPECT_EQ(101.0, read("c.sum"));
    EXPECT_EQ(1, counter("writeDuringCompute"));
    // The write dirtied c.a and c.sum while c was computing, so c.sum stays dirty after its
    // compute.
    EXPECT_TRUE(isDirty(plug("c.sum")));
    // No clean plug is left below a dirty one.
    const char* chain[] = {"a.b", "a.sum", "b.a", "b.sum", "c.a", "c.sum"};
    for (int i = 0; i + 1 < 6; ++i)
        if (isDirty(plug(chain[i]))) EXPECT_TRUE(isDirty(plug(chain[i + 1]))) << chain[i + 1];
    long computes = counter("compute.c");
    // The next read computes c once more, gives the same 101, and leaves the chain clean.
    EXPECT_EQ(101.0, read("c.sum"));
    EXPECT_EQ(computes + 1, counter("compute.c"));
    for (const char* p : {"a.sum", "b.sum", "c.a", "c.sum"}) EXPECT_FALSE(isDirty(plug(p))) << p;
}

TEST_F(EvalTest, ArrayInputPullsEachConnectedElement) {
    MObject c = create("testAdder", "c");
    ASSERT_TRUE(standin::detail::connectPlugs(plug("a.sum"), plug("c.values[0]")));
    ASSERT_TRUE(standin::detail::connectPlugs(plug("b.sum"), plug("c.values[5]")));
    ASSERT_TRUE(plug("c.values[2]").setDouble(1.0));
    ASSERT_TRUE(plug("a.a").setDouble(2.0));
    // a.sum = 2 feeds values[0], b.sum = 2 + 0 feeds values[5], and values[2] holds 1.
    EXPECT_EQ(2.0 + 2.0 + 1.0, read("c.total"));
    ASSERT_TRUE(plug("b.b").setDouble(10.0));
    EXPECT_TRUE(isDirty(plug("c.total")));
    // Only the element fed by b.sum is dirtied; values[0] keeps its clean value.
    EXPECT_FALSE(isDirty(plug("c.values[0]")));
    EXPECT_TRUE(isDirty(plug("c.values[5]")));
    // b.sum is now 2 + 10 = 12, so the total is 2 + 12 + 1.
    EXPECT_EQ(15.0, read("c.total"));
}

TEST_F(EvalTest, ArrayHandleIteratesPhysicalElements) {
    MObject c = create("testAdder", "c");
    // Elements are written out of order at logical indices 8, 2 and 4, each holding its own index
    // as its value.
    for (unsigned i : {8u, 2u, 4u}) ASSERT_TRUE(plug("c.values").elementByLogicalIndex(i).setDouble(i));
    MDataBlock block = standin::detail::nodeOf(c)->px->forceCache();
    MArrayDataHandle h = block.inputArrayValue(TestAdder::values);
    ASSERT_EQ(3u, h.elementCount());
    std::vector<unsigned> seen;
    do {
        seen.push_back(h.elementIndex());
        EXPECT_EQ(double(h.elementIndex()), h.inputValue().asDouble());
    } while (h.next());
    // The handle walks the elements in logical-index order, not in the order they were written.
    EXPECT_EQ((std::vector<unsigned>{2, 4, 8}), seen);
    EXPECT_EQ(MStatus::kFailure, h.next().statusCode());
    // jumpToElement takes a logical index, and jumpToArrayElement takes a position among existing
    // elements, so position 2 is logical 8. Logical 5 does not exist, and position 3 is past the
    // end.
    EXPECT_TRUE(h.jumpToElement(4));
    EXPECT_EQ(4u, h.elementIndex());
    EXPECT_FALSE(h.jumpToElement(5));
    EXPECT_TRUE(h.jumpToArrayElement(2));
    EXPECT_EQ(8u, h.elementIndex());
    EXPECT_FALSE(h.jumpToArrayElement(3));

    MArrayDataHandle empty = block.inputArrayValue(TestAdder::pair);
    EXPECT_EQ(0u, empty.elementCount());
    MStatus s;
    // An empty array has no current element, so asking for its index fails.
    empty.elementIndex(&s);
    EXPECT_FALSE(s);
}

TEST_F(EvalTest, DataHandlesAccessTheOneBlockOfTheNode) {
    MPxNode* px = standin::detail::nodeOf(a)->px;
    MDataBlock first = px->forceCache();
    first.outputValue(TestAdder::a).set(6.0);
    // forceCache returns the node's one block each time, so a value set through first is read
    // through second.
    MDataBlock second = px->forceCache();
    EXPECT_EQ(6.0, second.inputValue(TestAdder::a).asDouble());
    // Wrong kinds give neutral values.
    MDataHandle label = second.inputValue(TestAdder::label);
    EXPECT_EQ(0.0, label.asDouble());
    EXPECT_EQ(0, second.inputValue(TestAdder::a).asString().length());
    EXPECT_EQ(MStatus::kInvalidParameter, label.set(MObject()).statusCode());
    // Reference readers write through to the store.
    second.outputValue(TestAdder::b).asDouble() = 2.5;
    EXPECT_EQ(2.5, plug("a.b").asDouble());
    // Arrays and children under unset indices are refused.
    MStatus s;
    second.inputValue(TestAdder::values, &s);
    EXPECT_EQ(MStatus::kInvalidParameter, s.statusCode());
    second.inputValue(TestAdder::weight, &s);
    EXPECT_EQ(MStatus::kInvalidParameter, s.statusCode());
}

TEST_F(EvalTest, HandleCopySharesPluginDataWithoutCopying) {
    MObject h1 = create("testHolder");
    MObject h2 = create("testHolder");
    MObject v = MFnPluginData().create(TestData::id);
    ASSERT_TRUE(plug(h1, "data").setMObject(v));
    MDataBlock b1 = standin::detail::nodeOf(h1)->px->forceCache();
    MDataBlock b2 = standin::detail::nodeOf(h2)->px->forceCache();
    MDataHandle dst = b2.outputValue(TestHolder::data);
    ASSERT_TRUE(dst.copy(b1.inputValue(TestHolder::data)));
    // dst.data() is the very object set on h1, and TestData::copies confirms the plugin data was
    // not copied.
    EXPECT_EQ(v, dst.data());
    EXPECT_EQ(0, TestData::copies);
    // A matrix handle cannot be copied into a plugin-data handle.
    EXPECT_EQ(MStatus::kInvalidParameter, dst.copy(b1.inputValue(TestHolder::matrixIn)).statusCode());
}
