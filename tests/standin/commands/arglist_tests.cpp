// MArgList readers on lists built by code: kinds, exact conversions, index handling.
#include <gtest/gtest.h>
#include <maya/MArgList.h>
#include <maya/MDoubleArray.h>
#include <maya/MIntArray.h>
#include <maya/MStringArray.h>

#include "commands/commands.h"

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

// Array arguments ({...} lists in scripts): each reader takes the elements it can convert exactly,
// fails on any other element or on a scalar, and moves the index past the array only on success.
TEST(ArgList, ArrayReadersConvertEveryElement) {
    using standin::detail::Arg;
    Arg ints, mixed, empty;
    ints.kind = mixed.kind = empty.kind = standin::detail::ArgKind::Array;
    ints.elements = {Arg::integer(3), Arg::integer(-1)};
    mixed.elements = {Arg::integer(1), Arg::real(2.5), Arg::string("x")};
    // As code builds it, and as the scene reader hands a data value's list over (strings shared).
    std::vector<Arg> shared = {ints, mixed, empty, Arg::integer(4)};
    standin::detail::shareListStrings(shared);
    for (MArgList a : {standin::detail::makeArgList({ints, mixed, empty, Arg::integer(4)}),
                       standin::detail::makeArgList(shared)}) {
    struct Row {
        unsigned i;
        const char* strings;  // joined with ",", null when the reader fails
        const char* intList;
        const char* doubles;
    } rows[] = {
        {0, "3,-1", "3,-1", "3,-1"},
        {1, "1,2.5,x", nullptr, nullptr},
        {2, "", "", ""},
        {3, nullptr, nullptr, nullptr},
        {4, nullptr, nullptr, nullptr},
    };
    auto joined = [](const auto& array) {
        std::string t;
        for (unsigned k = 0; k < array.length(); ++k) {
            MString e;
            e += array[k];
            t += (k ? "," : "") + std::string(e.asChar());
        }
        return t;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.i);
        const char* expected[3] = {r.strings, r.intList, r.doubles};
        for (int reader = 0; reader < 3; ++reader) {
            SCOPED_TRACE(reader);
            unsigned index = r.i;
            MStatus s;
            std::string got;
            if (reader == 0) got = joined(a.asStringArray(index, &s));
            if (reader == 1) got = joined(a.asIntArray(index, &s));
            if (reader == 2) got = joined(a.asDoubleArray(index, &s));
            EXPECT_EQ(bool(s), expected[reader] != nullptr);
            EXPECT_EQ(index, s ? r.i + 1 : r.i);
            EXPECT_EQ(got, s ? expected[reader] : "");
            if (!s) EXPECT_EQ(s, MStatus::kInvalidParameter);
        }
    }
    }
}

// The strings of a shared list are handed out without a copy: changing one that was handed out changes
// neither the list nor the other strings that share its text.
TEST(ArgList, SharedStringsChangeOnlyTheStringChanged) {
    using standin::detail::Arg;
    Arg list;
    list.kind = standin::detail::ArgKind::Array;
    list.elements = {Arg::string("abc"), Arg::string("7")};
    std::vector<Arg> args = {list};
    standin::detail::shareListStrings(args);
    const MArgList a = standin::detail::makeArgList(args);
    unsigned index = 0;
    MStringArray first = a.asStringArray(index);
    index = 0;
    const MStringArray second = a.asStringArray(index);
    MString copied = first[0];
    first[0] += first[0];
    EXPECT_EQ(first[0], "abcabc") << "appended to itself";
    first[1] = "x";
    MString upper = copied.toUpperCase();
    EXPECT_EQ(upper, "ABC");
    EXPECT_EQ(copied, "abc");
    EXPECT_EQ(second[0], "abc");
    EXPECT_EQ(second[1].asInt(), 7);
    index = 0;
    const MStringArray again = a.asStringArray(index);
    EXPECT_EQ(again[0], "abc");
    EXPECT_EQ(again[1], "7");
    MStatus s;
    EXPECT_EQ(a.asString(0, &s), "") << "an array is no string";
    EXPECT_FALSE(s);
}

}  // namespace
