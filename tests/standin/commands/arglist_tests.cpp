// MArgList readers on lists built by code: kinds, exact conversions, index handling.
#include <gtest/gtest.h>
#include <maya/MArgList.h>
#include <maya/MDoubleArray.h>
#include <maya/MIntArray.h>
#include <maya/MStringArray.h>

namespace {

TEST(ArgList, ReadersConvertExactly) {
    MArgList a;
    a.addArg(true).addArg(7).addArg(2.5).addArg(MString("abc")).addArg(MString("-1")).addArg(MString("off"));
    a.addArg(0.1).addArg(4.0);
    ASSERT_EQ(a.length(), 8u);
    struct Row {
        unsigned i;
        bool boolOk, intOk, doubleOk;
        const char* text;
    } rows[] = {
        {0, true, true, true, "1"},     {1, false, true, true, "7"},    {2, false, false, true, "2.5"},
        {3, false, false, false, "abc"}, {4, false, true, true, "-1"}, {5, true, false, false, "off"},
        {6, false, false, true, "0.1"}, {7, false, true, true, "4"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.i);
        MStatus s;
        a.asBool(r.i, &s);
        EXPECT_EQ(bool(s), r.boolOk);
        a.asInt(r.i, &s);
        EXPECT_EQ(bool(s), r.intOk);
        a.asDouble(r.i, &s);
        EXPECT_EQ(bool(s), r.doubleOk);
        EXPECT_EQ(a.asString(r.i, &s), r.text);
        EXPECT_TRUE(s);
    }
    EXPECT_EQ(a.asDouble(6), 0.1) << "code-added doubles keep every bit";
    MStatus s;
    EXPECT_EQ(a.asInt(8, &s), 0);
    EXPECT_EQ(s, MStatus::kInvalidParameter);
    // Scalars fail array readers, leaving the index where it was.
    unsigned index = 1;
    EXPECT_EQ(a.asIntArray(index, &s).length(), 0u);
    EXPECT_EQ(s, MStatus::kInvalidParameter);
    EXPECT_EQ(index, 1u);
    // Copies are independent.
    MArgList b = a;
    b.addArg(1);
    EXPECT_EQ(a.length(), 8u);
    EXPECT_EQ(b.length(), 9u);
}

}  // namespace
