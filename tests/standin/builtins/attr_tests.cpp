// setAttr and getAttr: value forms, ranges, refusals, pulls, result kinds and plug-in data.
#include "fixture.h"

#include <standin/testing.h>

namespace {

using standin::detail::ScriptValue;

// Each test starts with four nodes: the btSum sum, the btHolder holder, and the transforms top and
// other. The expectations below show that sum.out is sum.a plus the values in sum.vl.
class AttrTest : public BuiltinTest {
protected:
    void SetUp() override {
        BuiltinTest::SetUp();
        run("createNode btSum -n sum; createNode btHolder -n holder; createNode transform -n top;"
            "createNode transform -n other;");
    }
};

// A range takes one value per index, so 1, 2 and 3.5 go to elements 1, 2 and 3, and element 7 gets
// -1. From these, -mi lists the indices, -s counts them as 4, and out is 1 + 2 + 3.5 - 1 = 5.5,
// with inputA left at 0.
TEST_F(AttrTest, RangesWriteOneValuePerIndexAndReadBackInIndexOrder) {
    run("setAttr \"sum.vl[1:3]\" 1 2 3.5; setAttr sum.vl[7] -1;");
    EXPECT_EQ(result("getAttr -mi sum.vl"), "1 2 3 7");
    EXPECT_EQ(result("getAttr -s sum.vl"), "4");
    EXPECT_EQ(result("getAttr sum.vl"), "1 2 3.5 -1");
    EXPECT_EQ(result("getAttr \"sum.vl[2:3]\""), "2 3.5");
    EXPECT_EQ(result("getAttr sum.vl[5]"), "0");  // a missing element reads the default
    EXPECT_EQ(result("getAttr -mi sum.vl"), "1 2 3 7");  // ...and reading creates nothing
    EXPECT_EQ(result("getAttr sum.out"), "5.5");
}

TEST_F(AttrTest, ValueFormsOfTheScriptLanguage) {
    const struct {
        const char* set;
        const char* get;
        const char* shown;
    } rows[] = {
        {"setAttr sum.fl yes", "getAttr sum.fl", "1"},
        {"setAttr sum.fl off", "getAttr sum.fl", "0"},
        {"setAttr sum.fl true", "getAttr sum.fl", "1"},
        {"setAttr sum.cn 7", "getAttr sum.cn", "7"},
        {"setAttr sum.cn 2.9", "getAttr sum.cn", "2"},
        {"setAttr sum.a -0.25", "getAttr sum.inputA", "-0.25"},
        {"setAttr sum.lb -type \"string\" \"two words\"", "getAttr sum.lb", "two words"},
        {"setAttr top.t 1 2 3", "getAttr top.t", "1 2 3"},
        {"setAttr top.r -type double3 0 90 0", "getAttr top.r", "0 90 0"},
        {"setAttr holder.mi -type \"matrix\" 2 0 0 0 0 2 0 0 0 0 2 0 1 2 3 1", "getAttr holder.mi",
         "2 0 0 0 0 2 0 0 0 0 2 0 1 2 3 1"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.set);
        run(std::string(r.set) + ";");
        EXPECT_EQ(result(r.get), r.shown);
    }
}

// A scalar reads as Int or Double and a compound or matrix as DoubleArray. The multi vl, which has
// no elements here, reads as a DoubleArray of size 0, -s gives an Int, and -mi gives an IntArray.
TEST_F(AttrTest, ResultKindsFollowTheAttribute) {
    run("setAttr sum.lb -type \"string\" word; joint -n j;");
    const struct {
        const char* get;
        ScriptValue::Kind kind;
        size_t size;
    } rows[] = {
        {"getAttr sum.fl", ScriptValue::Int, 1},       {"getAttr sum.cn", ScriptValue::Int, 1},
        {"getAttr sum.a", ScriptValue::Double, 1},     {"getAttr top.t", ScriptValue::DoubleArray, 3},
        {"getAttr sum.lb", ScriptValue::String, 1},    {"getAttr sum.vl", ScriptValue::DoubleArray, 0},
        {"getAttr holder.mi", ScriptValue::DoubleArray, 16}, {"getAttr j.wm", ScriptValue::DoubleArray, 16},
        {"getAttr -s top.tx", ScriptValue::Int, 1},    {"getAttr -mi j.wm", ScriptValue::IntArray, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.get);
        ScriptValue v = value(r.get);
        EXPECT_EQ(v.kind, r.kind);
        EXPECT_EQ(v.size(), r.size);
    }
}

// top.tx feeds inputA and other.ty feeds vl[3], giving 4 + 0.5 = 4.5. After top.tx is set to -1,
// out reads -0.5, so each read recomputes from the current connection.
TEST_F(AttrTest, ReadsPullThroughConnectionsAndComputes) {
    run("connectAttr top.tx sum.a; connectAttr other.ty sum.vl[3]; setAttr top.tx 4; setAttr other.ty 0.5;");
    EXPECT_EQ(result("getAttr sum.out"), "4.5");
    EXPECT_EQ(result("getAttr sum.vl"), "0.5");
    run("setAttr top.tx -1;");
    EXPECT_EQ(result("getAttr sum.output"), "-0.5");
}

// The rows expect kFailure for outputs, for the connected other.ty, for the compound other.t that
// holds it, and for the world matrix. They expect kInvalidParameter for a wrong value form, a
// missing value or an unknown attribute.
TEST_F(AttrTest, OutputsAndConnectedDestinationsRefuseValues) {
    run("connectAttr top.ty other.ty; setAttr other.tx 9;");
    const struct {
        const char* set;
        MStatus::MStatusCode code;
    } rows[] = {
        {"setAttr sum.out 1", MStatus::kFailure},         {"setAttr sum.output 1", MStatus::kFailure},
        {"setAttr other.ty 1", MStatus::kFailure},        {"setAttr other.t 1 2 3", MStatus::kFailure},
        {"setAttr top.wm[0] -type \"matrix\" 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", MStatus::kFailure},
        {"setAttr sum.lb 5", MStatus::kInvalidParameter},  {"setAttr sum.a", MStatus::kInvalidParameter},
        {"setAttr sum.vl 1", MStatus::kInvalidParameter},  {"setAttr sum.nothing 1", MStatus::kInvalidParameter},
        {"setAttr holder.ln 1", MStatus::kInvalidParameter},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.set);
        MStatus s = attempt(std::string(r.set) + ";");
        EXPECT_EQ(s.statusCode(), r.code);
    }
    // The refused compound write changed none of its children.
    EXPECT_EQ(result("getAttr other.tx"), "9");
    // The six entries are the four creations plus the connectAttr and setAttr above, so none of
    // the ten refused writes reached the undo queue.
    EXPECT_EQ(standin::testing::undoQueueLength(), 6u);  // the creations and the setup only
}

// The data reader takes the tokens after the plug, and -type may come before or after the plug. A
// write that leaves tokens unread is refused with kInvalidParameter and a message counting the
// tokens used.
TEST_F(AttrTest, PluginDataIsReadByItsReaderFromEveryRemainingToken) {
    run("setAttr holder.d -type btData 3 -1 0 -7;");
    EXPECT_NE(sceneState().find("holder.data = btData(3 -1 0 -7)"), std::string::npos);
    run("setAttr -type btData holder.d 1 4;");
    EXPECT_NE(sceneState().find("holder.data = btData(1 4)"), std::string::npos);

    MStatus s = attempt("setAttr holder.d -type btData 1 5 6;");
    EXPECT_EQ(s.statusCode(), MStatus::kInvalidParameter);
    EXPECT_NE(std::string(s.errorString().asChar()).find("used 2 of 3 data tokens"), std::string::npos);
    EXPECT_FALSE(attempt("setAttr holder.d -type btData 2 5;"));
    EXPECT_FALSE(attempt("setAttr sum.a -type btData 1 5;"));  // not a btData attribute
    EXPECT_FALSE(attempt("getAttr holder.d;"));                 // data has no script value

    // The counters are reset so the count reflects only the next call; that call's exception is
    // counted once and leaves btData(1 4) stored.
    standin::testing::resetCounters();
    EXPECT_FALSE(attempt("setAttr holder.d -type btData 99;"));
    EXPECT_EQ(standin::testing::counter("uncaughtException"), 1);
    EXPECT_NE(sceneState().find("holder.data = btData(1 4)"), std::string::npos);
}

TEST_F(AttrTest, GetAttrRefusesWhatHasNoValue) {
    // The rows cover an attribute setAttr also refuses, -mi on a non-multi, a missing node, a bare
    // node name and an unknown attribute.
    for (const char* q : {"getAttr holder.ln", "getAttr -mi top.tx", "getAttr nothing.tx", "getAttr top",
                          "getAttr top.noSuch"}) {
        SCOPED_TRACE(q);
        EXPECT_FALSE(attempt(std::string(q) + ";"));
    }
}

}  // namespace
