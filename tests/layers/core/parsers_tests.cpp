/*
 * Checks the comma-separated list parsers mStringToDoubleArray and mStringToIntArray on
 * well-formed text, blanks around pieces, malformed text, and a list of 200000 values. failure
 * runs one parse and turns a StatusException into its code and message, so the rejection cases can
 * check both and then confirm the output array still holds its old values.
 */
#include "layers/errors.h"
#include "layers/utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<double> toVector(const MDoubleArray& a) {
    std::vector<double> out;
    for (unsigned i = 0; i < a.length(); i++) {
        out.push_back(a[i]);
    }
    return out;
}

std::vector<int> toVector(const MIntArray& a) {
    std::vector<int> out;
    for (unsigned i = 0; i < a.length(); i++) {
        out.push_back(a[i]);
    }
    return out;
}

// Only StatusException is caught; any other exception reaches the test. On success the message is
// cleared and kSuccess is returned.
template <typename F>
MStatus::MStatusCode failure(F f, std::string& message) {
    try {
        f();
    } catch (const StatusException& e) {
        message = e.message.asChar();
        return e.getStatus().statusCode();
    }
    message.clear();
    return MStatus::kSuccess;
}

TEST(NumberLists, ParseWellFormedText) {
    MDoubleArray doubles;
    mStringToDoubleArray("0.5,1,0", doubles);
    EXPECT_EQ((std::vector<double>{0.5, 1.0, 0.0}), toVector(doubles));
    mStringToDoubleArray("-2.5e-1,3", doubles);
    EXPECT_EQ((std::vector<double>{-0.25, 3.0}), toVector(doubles)) << "the array is overwritten";
    // An empty string gives an empty array, not an error.
    mStringToDoubleArray("", doubles);
    EXPECT_EQ(0u, doubles.length());

    MIntArray ints;
    mStringToIntArray("3,7,12", ints);
    EXPECT_EQ((std::vector<int>{3, 7, 12}), toVector(ints));
    mStringToIntArray("-1,0", ints);
    EXPECT_EQ((std::vector<int>{-1, 0}), toVector(ints));
}

// A piece is what lies between commas: one number, with blanks around it.
TEST(NumberLists, PiecesBetweenCommas) {
    struct Case {
        const char* text;
        std::vector<double> doubles;
    } cases[] = {
        {"1, 2", {1, 2}},  {" 7 ,\t8 ", {7, 8}}, {"+3,-0", {3, 0}}, {"1e2,.5", {100, 0.5}}, {"  ", {}},
    };
    for (const Case& c : cases) {
        MDoubleArray doubles;
        mStringToDoubleArray(c.text, doubles);
        EXPECT_EQ(c.doubles, toVector(doubles)) << c.text;
    }
    MIntArray ints;
    // The int parser accepts the full 32-bit range, from -2147483648 to 2147483647.
    mStringToIntArray("-2147483648, 2147483647,+5 ,  6", ints);
    EXPECT_EQ((std::vector<int>{-2147483648, 2147483647, 5, 6}), toVector(ints));
}

// A piece that is not a number refuses the whole list: reading its leading number (or 0), or skipping an
// empty piece, would put values on vertices nobody meant.
TEST(NumberLists, RejectMalformedTextAndKeepTheOldValues) {
    // Rejected forms include out-of-range integers, nan, inf, doubles that overflow, empty pieces
    // at the start, middle or end, blanks between two numbers, and trailing letters. Integer and
    // double lists report different messages.
    struct Case {
        const char* text;
        bool asDouble;
        const char* message;
    } cases[] = {
        {"3,x,5", false, "invalid integer list"},       {"1.5", false, "invalid integer list"},
        {"mask", false, "invalid integer list"},        {"3 5", false, "invalid integer list"},
        {"99999999999", false, "invalid integer list"}, {"0.5,nan,1", true, "invalid number list"},
        {"inf", true, "invalid number list"},           {"1,-inf", true, "invalid number list"},
        {"1e999", true, "invalid number list"},        {"2147483648", false, "invalid integer list"},
        {"-", false, "invalid integer list"},           {"1,+", false, "invalid integer list"},
        {"abc,abc", true, "invalid number list"},       {"O.5", true, "invalid number list"},
        {"0.5x", true, "invalid number list"},          {"1,,2", true, "invalid number list"},
        {",1,2", true, "invalid number list"},          {"1,2,", true, "invalid number list"},
        {",", true, "invalid number list"},             {"0.5 0.5", true, "invalid number list"},
        {"1,,2", false, "invalid integer list"},        {"4,", false, "invalid integer list"},
        {"7x", false, "invalid integer list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string message;
        if (c.asDouble) {
            // The array starts as two 0.25 values so the test can see that a failed parse leaves
            // it untouched.
            MDoubleArray values(2, 0.25);
            EXPECT_EQ(MStatus::kInvalidParameter,
                      failure([&] { mStringToDoubleArray(c.text, values); }, message));
            EXPECT_EQ((std::vector<double>{0.25, 0.25}), toVector(values));
        } else {
            MIntArray values(2, 4);
            EXPECT_EQ(MStatus::kInvalidParameter,
                      failure([&] { mStringToIntArray(c.text, values); }, message));
            EXPECT_EQ((std::vector<int>{4, 4}), toVector(values));
        }
        EXPECT_EQ(c.message, message);
    }
}

TEST(NumberLists, ParseAWholeMeshOfWeights) {
    // std::to_string writes six decimals, so i = 1234 gives "0.234000". The list is about 1.6 MB
    // of text.
    const unsigned count = 200000;
    std::string text;
    for (unsigned i = 0; i < count; i++) {
        if (i != 0) {
            text += ',';
        }
        text += std::to_string((i % 1000) / 1000.0);
    }
    MDoubleArray values;
    mStringToDoubleArray(text.c_str(), values);
    ASSERT_EQ(count, values.length());
    // A step of 9973 samples 21 positions across the array. EXPECT_DOUBLE_EQ allows a few units in
    // the last place of difference.
    for (unsigned i = 0; i < count; i += 9973) {
        EXPECT_DOUBLE_EQ((i % 1000) / 1000.0, values[i]) << "vertex " << i;
    }
}

}  // namespace
