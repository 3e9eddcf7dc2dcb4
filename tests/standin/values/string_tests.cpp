/*
 * Tests MString's number formatting and parsing, splitting, numbered-argument formatting, byte and
 * character handling, substring clamping, search, case conversion and comparison. Most tests are
 * case tables run in a loop, with each failure message naming the input. The str and pieces
 * helpers turn MString and MStringArray into std::string and std::vector, so gtest can compare and
 * print them. str builds from asChar plus length, so embedded NUL bytes survive.
 */
#include <gtest/gtest.h>
#include <maya/MString.h>
#include <maya/MStringArray.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string str(const MString& s) { return std::string(s.asChar(), s.length()); }

std::vector<std::string> pieces(const MStringArray& a) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < a.length(); ++i) out.push_back(str(a[i]));
    return out;
}

// NaN never compares equal, so the decimal table uses it as a marker and checks it with isnan.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// Integral values of magnitude up to 2^53 - 1 print with no fraction or exponent. Others take a
// %g-like six significant digits with trailing zeros dropped, so 9.00720e+15 prints as 9.0072e+15.
// Negative zero prints as "0".
TEST(MStringNumbers, SetDoublePrintsIntegralValuesAsIntegers) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {12.0, "12"},
        {-1.0, "-1"},
        {1500000.0, "1500000"},
        {0.0, "0"},
        {-0.0, "0"},
        {9007199254740991.0, "9007199254740991"},  // 2^53 - 1: still exact
        {-9007199254740991.0, "-9007199254740991"},
        {9007199254740992.0, "9.0072e+15"},  // 2^53: no longer an integer for printing
        {1e20, "1e+20"},
        {0.5, "0.5"},
        {1.0 / 3.0, "0.333333"},
        {123456.7, "123457"},
        {-2.5e-7, "-2.5e-07"},
        {kInf, "inf"},
        {-kInf, "-inf"},
    };
    for (const Case& c : cases) {
        // Starting from "old" shows that set replaces the text rather than appending to it.
        MString s("old");
        s.set(c.value);
        EXPECT_EQ(c.text, str(s)) << c.value;
    }
    MString nan;
    nan.set(kNaN);
    // Only the substring "nan" is required, so a sign or other decoration around it is accepted.
    EXPECT_NE(std::string::npos, str(nan).find("nan"));
}

TEST(MStringNumbers, PrecisionAppliesToFractionsOnly) {
    MString s;
    // Precision caps the digits of a fraction, but integral values still print in full, as 1500000
    // does with precision 2.
    EXPECT_EQ("0.333", str(s.set(1.0 / 3.0, 3)));
    EXPECT_EQ("2", str(s.set(2.0, 3)));
    EXPECT_EQ("1500000", str(s.set(1500000.0, 2)));
    EXPECT_EQ("3.14159265", str(s.set(3.14159265358979, 9)));
}

TEST(MStringNumbers, ConcatenationAndAssignmentUseTheSameRules) {
    EXPECT_EQ("-id -1", str(MString("-id ") + -1.0));
    EXPECT_EQ("w0.25", str(MString("w") + 0.25));
    // Unsigned values print over their full range, here the largest 32-bit value.
    EXPECT_EQ("a4294967295", str(MString("a") + 4294967295u));
    EXPECT_EQ("a-7", str(MString("a") + -7));
    EXPECT_EQ("ab", str(MString("a") + 'b'));
    EXPECT_EQ("xy", str("x" + MString("y")));

    MString s;
    s = 3.0;
    EXPECT_EQ("3", str(s));
    s = -12;
    EXPECT_EQ("-12", str(s));
    s += 0.5;
    // += appends the text "0.5" to "-12", giving "-120.5"; no arithmetic is done.
    EXPECT_EQ("-120.5", str(s));
    s = 'q';
    EXPECT_EQ("q", str(s));
}

// isInt accepts only text that is entirely an optional sign and digits and fits in int. asInt
// converts a leading prefix, skips leading space, and clamps overflow: "2147483648" gives
// 2147483647.
TEST(MStringNumbers, IntegerParsingTestsTheWholeTextAndConvertsAPrefix) {
    struct Case {
        const char* text;
        bool isInt;
        int asInt;
    } cases[] = {
        {"12", true, 12},
        {"-12", true, -12},
        {"+5", true, 5},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 2147483647},  // does not fit
        {"", false, 0},
        {"-", false, 0},
        {"1.5", false, 1},
        {"mask", false, 0},
        {"12abc", false, 12},
        {" 1", false, 1},
        {"1 ", false, 1},
    };
    for (const Case& c : cases) {
        MString s(c.text);
        EXPECT_EQ(c.isInt, s.isInt()) << '"' << c.text << '"';
        EXPECT_EQ(c.asInt, s.asInt()) << '"' << c.text << '"';
    }
    EXPECT_TRUE(MString("65535").isUnsigned());
    // isUnsigned rejects a minus sign, and isShort accepts only -32768..32767.
    EXPECT_FALSE(MString("-1").isUnsigned());
    EXPECT_TRUE(MString("-32768").isShort());
    EXPECT_FALSE(MString("32768").isShort());
}

// isDouble needs the whole text to be a finite decimal number, while asDouble converts any leading
// prefix. That is why "0x10" gives 16 and "inf" or "1e999" give infinity even though isDouble is
// false.
TEST(MStringNumbers, DecimalParsingTestsTheWholeTextAndConvertsAPrefix) {
    struct Case {
        const char* text;
        bool isDouble;
        double asDouble;  // NaN: expect NaN
    } cases[] = {
        {"1.5", true, 1.5},     {"-2", true, -2.0},    {".5", true, 0.5},        {"5.", true, 5.0},
        {"1e3", true, 1000.0},  {"1E-3", true, 0.001}, {"+1.0e+2", true, 100.0}, {"", false, 0.0},
        {".", false, 0.0},      {"e5", false, 0.0},    {"1e", false, 1.0},       {"1.5abc", false, 1.5},
        {" 1", false, 1.0},     {"abc", false, 0.0},   {"0x10", false, 16.0},    {"inf", false, kInf},
        {"1e999", false, kInf},  // syntax fine, not finite
        {"nan", false, kNaN},
    };
    for (const Case& c : cases) {
        MString s(c.text);
        EXPECT_EQ(c.isDouble, s.isDouble()) << '"' << c.text << '"';
        if (std::isnan(c.asDouble))
            EXPECT_TRUE(std::isnan(s.asDouble())) << '"' << c.text << '"';
        else
            EXPECT_EQ(c.asDouble, s.asDouble()) << '"' << c.text << '"';
    }
    // 1e39 is above the largest float while 1e38 is below it.
    EXPECT_FALSE(MString("1e39").isFloat());
    EXPECT_TRUE(MString("1e38").isFloat());
    EXPECT_FLOAT_EQ(0.25f, MString("0.25").asFloat());
}

TEST(MStringSplit, DropsEmptyPiecesAndReplacesTheArray) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {"1,,2,", {"1", "2"}}, {"", {}},
        {",,,", {}},           {"a", {"a"}},
        {",a,b", {"a", "b"}},  {"0.5,-1,abc", {"0.5", "-1", "abc"}},
    };
    for (const Case& c : cases) {
        MStringArray out;
        // "stale" must disappear, so split replaces the array's old contents; even an empty result
        // reports kSuccess.
        out.append("stale");
        EXPECT_EQ(MStatus::kSuccess, MString(c.text).split(',', out).statusCode());
        EXPECT_EQ(c.expected, pieces(out)) << '"' << c.text << '"';
    }
    MStringArray out;
    // A leading separator produces no empty first piece.
    MString("|group1|pCube1").split('|', out);
    EXPECT_EQ((std::vector<std::string>{"group1", "pCube1"}), pieces(out));
}

// ^Ns inserts the Nth argument, counting from 1, and may repeat or skip arguments. ^^ yields a
// literal ^. ^0s, ^ without s, and a lone ^ are copied unchanged.
TEST(MStringFormat, SubstitutesNumberedArguments) {
    struct Case {
        const char* fmt;
        const char* expected;
    } cases[] = {
        {"^1s-^2s", "one-two"}, {"^2s^1s", "twoone"}, {"^1s and ^1s", "one and one"},
        {"^^1s", "^1s"},        {"50^^", "50^"},      {"^0s ^1 ^", "^0s ^1 ^"},
        {"plain", "plain"},     {"^3s", "three"},
    };
    for (const Case& c : cases) {
        MString s;
        EXPECT_EQ(MStatus::kSuccess, s.format(c.fmt, "one", "two", "three").statusCode()) << c.fmt;
        EXPECT_EQ(c.expected, str(s)) << c.fmt;
    }
}

TEST(MStringFormat, MissingArgumentFailsAndLeavesTheStringUnchanged) {
    MString s("before");
    // Asking for a second argument when only one is given fails with kInvalidParameter, and the
    // string keeps its old text.
    EXPECT_EQ(MStatus::kInvalidParameter, s.format("^1s ^2s", "only").statusCode());
    EXPECT_EQ("before", str(s));
    EXPECT_EQ(MStatus::kInvalidParameter, s.format("^1s").statusCode());
    EXPECT_EQ("before", str(s));

    // Given arguments count even when empty.
    EXPECT_TRUE(s.format("[^1s^2s]", MString(), MString()));
    EXPECT_EQ("[]", str(s));
    // Up to nine numbered arguments are accepted.
    EXPECT_TRUE(s.format("^9s", "1", "2", "3", "4", "5", "6", "7", "8", "9"));
    EXPECT_EQ("9", str(s));
}

TEST(MStringFormat, FormatMayReadItsOwnText) {
    MString s("^1s!");
    // s is both the format and the target, so the result must be built from the original text
    // before it is overwritten.
    EXPECT_TRUE(s.format(s, "hi"));
    EXPECT_EQ("hi!", str(s));
    MString t("x");
    EXPECT_TRUE(t.format("^1s^1s", t));
    EXPECT_EQ("xx", str(t));
}

TEST(MStringText, LengthCountsBytesAndNumCharsCharacters) {
    MString s("h\xc3\xa9llo");  // "héllo"
    // The e-acute takes two bytes, so length is 6 while numChars counts 5 characters.
    EXPECT_EQ(6u, s.length());
    EXPECT_EQ(5u, s.numChars());

    // The explicit-length constructor keeps the embedded NUL; asChar reports 3 bytes, and the
    // buffer still ends with a terminator at p[3].
    MString bytes("a\0b", 3);
    int n = 0;
    const char* p = bytes.asChar(n);
    EXPECT_EQ(3, n);
    EXPECT_EQ(3u, bytes.length());
    EXPECT_EQ('b', p[2]);
    EXPECT_EQ(0, p[3]);
    bytes.asUTF8(n);
    EXPECT_EQ(3, n);

    EXPECT_EQ(0u, MString(nullptr).length());
    // A null pointer yields an empty string even when a length of 4 is given.
    EXPECT_EQ(0u, MString(nullptr, 4).length());
    std::ostringstream os;
    os << bytes;
    // Streaming writes every byte, including the embedded NUL.
    EXPECT_EQ(std::string("a\0b", 3), os.str());
}

// Both ends are inclusive: (1, 3) gives "bcd". A negative start clamps to 0, an end past the text
// clamps to the last byte, and a start after the end or at the length gives "".
TEST(MStringText, SubstringIsInclusiveAndClamped) {
    struct Case {
        int start, end;
        const char* expected;
    } cases[] = {
        {1, 3, "bcd"}, {0, 0, "a"}, {4, 100, "ef"}, {-3, 1, "ab"}, {3, 2, ""}, {6, 8, ""}, {0, 5, "abcdef"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, str(MString("abcdef").substring(c.start, c.end)));
    EXPECT_EQ("", str(MString().substring(0, 0)));
}

TEST(MStringText, SearchCaseAndComparison) {
    MString path("a/b/c");
    // index finds the first match and rindex the last; both return -1 when the character is
    // absent.
    EXPECT_EQ(1, path.index('/'));
    EXPECT_EQ(3, path.rindex('/'));
    EXPECT_EQ(-1, path.index('x'));
    EXPECT_EQ(-1, path.rindex('x'));

    // Only ASCII letters change case; the two bytes of the e-acute pass through unchanged.
    EXPECT_EQ("ABC-\xc3\xa9", str(MString("aBc-\xc3\xa9").toUpperCase()));
    EXPECT_EQ("abc-\xc3\xa9", str(MString("aBC-\xc3\xa9").toLowerCase()));

    EXPECT_TRUE(MString("a") == "a");
    EXPECT_TRUE(MString("a") != "A");
    // Comparison is by byte value, and 'B' (0x42) sorts before 'a' (0x61).
    EXPECT_TRUE(MString("B") < MString("a"));  // bytes
    EXPECT_TRUE(MString("b") > MString("a"));
    EXPECT_FALSE(MString("a") < MString("a"));
    // The embedded NUL and the byte after it count in equality.
    EXPECT_TRUE(MString("a\0b", 3) != MString("a"));
}
