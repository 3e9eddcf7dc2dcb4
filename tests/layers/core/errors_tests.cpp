/*
 * Checks the shared numeric helpers and error handling: the one-millionth closeness tests, clamp,
 * integer-to-MString conversion, the status and layer exceptions, and guardEntryPoint.
 * guardEntryPoint is run on bodies that throw each kind of exception, and its output is read back
 * from the error lines collected by standin::testing, so every case clears that log first.
 */
#include "layers/defs.h"
#include "layers/errors.h"

#include <standin/testing.h>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Every comparison with NaN is false, and the cases expect isCloseTo to report it as not close
// from either side.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// The cases pin the bound: a difference of exactly 1e-6 is not close, while 1e-6 - 1e-9 is close
// on either side of zero.
TEST(NumericHelpers, IsCloseToUsesAnOpenIntervalOfOneMillionth) {
    struct Case {
        double a, b;
        bool close;
    } cases[] = {
        {0.5, 0.5, true},           {0.5 + 1e-6, 0.5, false},  // the bound itself does not count
        {0.0, 1e-6, false},         {0.0, -1e-6, false},
        {1e-6 - 1e-9, 0.0, true},   {-(1e-6 - 1e-9), 0.0, true},
        {1.0, 1.0 + 9.99e-7, true}, {NaN, 0.0, false},
        {0.0, NaN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a=" << c.a << " b=" << c.b);
        EXPECT_EQ(c.close, isCloseTo(c.a, c.b));
    }
    EXPECT_FALSE(isCloseToZero(1e-6));
    EXPECT_FALSE(isCloseToZero(-1e-6));
    EXPECT_TRUE(isCloseToZero(0.0));
    EXPECT_TRUE(isCloseToZero(5e-7));
    EXPECT_TRUE(isCloseToZero(-5e-7));
}

TEST(NumericHelpers, FloatComparisonDecidesByTheWidenedValue) {
    // 1e-6 rounded to single precision lies just below 1e-6 as a double, so it counts as close to zero.
    const float f = 1e-6f;
    ASSERT_LT(static_cast<double>(f), 1e-6);
    EXPECT_TRUE(isCloseToZero<float>(f));
    // A float tolerance would also call this close; the widened comparison does not.
    const float above = std::nextafter(1e-6f, 1.0f);
    ASSERT_GT(static_cast<double>(above), 1e-6);
    EXPECT_FALSE(isCloseToZero<float>(above));
    EXPECT_FALSE(isCloseTo<float>(std::numeric_limits<float>::quiet_NaN(), 0.0f));
}

TEST(NumericHelpers, Clamp) {
    EXPECT_EQ(0.0, clamp(-0.5, 0.0, 1.0));
    EXPECT_EQ(1.0, clamp(1.5, 0.0, 1.0));
    EXPECT_EQ(0.25, clamp(0.25, 0.0, 1.0));
    // NaN is expected to come back as NaN, not as either bound.
    EXPECT_TRUE(std::isnan(clamp(NaN, 0.0, 1.0)));
    // The same template also works on unsigned values.
    EXPECT_EQ(3u, clamp(7u, 1u, 3u));
    EXPECT_EQ(1u, clamp(0u, 1u, 3u));
}

TEST(NumericHelpers, ToMStringWritesTheInteger) {
    // The output starts as "old" to show that toMString replaces the string's contents rather than
    // appending to them.
    MString out("old");
    toMString(-42, out);
    EXPECT_STREQ("-42", out.asChar());
    toMString(1500000, out);
    EXPECT_STREQ("1500000", out.asChar());
}

TEST(Errors, CheckStatusPassesSuccessAndRaisesFailureWithItsStatus) {
    EXPECT_NO_THROW(CHECK_STATUS("no effect", MStatus()));
    try {
        CHECK_STATUS("attach mesh", MStatus(MStatus::kInvalidParameter));
        FAIL() << "no exception";
    } catch (const StatusException& e) {
        EXPECT_EQ(MStatus::kInvalidParameter, e.getStatus().statusCode());
        EXPECT_STREQ("attach mesh", e.what());
        EXPECT_STREQ("attach mesh", e.message.asChar());
    }
}

TEST(Errors, ThrowStatusExceptionIsARuntimeError) {
    try {
        throwStatusException("bad layer", MStatus(MStatus::kFailure));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("bad layer", e.what());
        // StatusException derives from std::runtime_error, so a handler for the standard base can
        // still cast back and read the status.
        const StatusException* status = dynamic_cast<const StatusException*>(&e);
        ASSERT_NE(nullptr, status);
        EXPECT_EQ(MStatus::kFailure, status->getStatus().statusCode());
    }
}

TEST(Errors, SkinLayerExceptionCarriesItsMessage) {
    try {
        throw SkinLayerException("invalid influence specified");
    } catch (const std::exception& e) {
        const SkinLayerException* layer = dynamic_cast<const SkinLayerException*>(&e);
        ASSERT_NE(nullptr, layer);
        EXPECT_EQ("invalid influence specified", layer->message);
    }
}

// Keeps only error-kind messages, in the order they were logged.
std::vector<std::string> errorLines() {
    std::vector<std::string> out;
    for (const auto& m : standin::testing::messages())
        if (m.kind == standin::testing::MessageKind::error) out.push_back(m.text);
    return out;
}

// Whatever leaves the body becomes one error line and a failure; nothing reaches the caller.
TEST(EntryGuard, TurnsEveryErrorIntoOneLineAndAFailure) {
    struct Case {
        const char* what;
        std::function<void()> body;
        MStatus::MStatusCode status;
        const char* line;
    };
    // The cases show the mapping: a StatusException keeps its code, except that a success status
    // becomes kFailure; an empty message is replaced by the status's own text; bad_alloc and
    // length_error become kInsufficientMemory; other exceptions, including non-standard throws,
    // become kFailure with a fixed text. Every line has the form "// Error: <name>: <text> //".
    const Case cases[] = {
        {"status", [] { throwStatusException("no layer", MStatus(MStatus::kInvalidParameter)); },
         MStatus::kInvalidParameter, "// Error: qvTest: no layer //"},
        {"status without a message", [] { CHECK_STATUS("", MStatus(MStatus::kNotFound)); }, MStatus::kNotFound,
         "// Error: qvTest: Not found //"},
        {"status that says success", [] { throw StatusException(MStatus(), "odd"); }, MStatus::kFailure,
         "// Error: qvTest: odd //"},
        {"memory", [] { throw std::bad_alloc(); }, MStatus::kInsufficientMemory,
         "// Error: qvTest: not enough memory //"},
        {"layer", [] { throw SkinLayerException("invalid influence"); }, MStatus::kFailure,
         "// Error: qvTest: invalid influence //"},
        // The library's texts are not the plug-in's messages.
        {"range", [] { throw std::out_of_range("vector::_M_range_check: __n (which is 3) >= this->size()"); },
         MStatus::kFailure, "// Error: qvTest: an index is outside the data it reads //"},
        {"length", [] { throw std::length_error("vector::reserve"); }, MStatus::kInsufficientMemory,
         "// Error: qvTest: not enough memory //"},
        {"standard", [] { throw std::runtime_error("basic_string::_M_create"); }, MStatus::kFailure,
         "// Error: qvTest: unexpected error //"},
        {"anything", [] { throw "cannot set another capacity"; }, MStatus::kFailure,
         "// Error: qvTest: unexpected error //"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is cleared for every case, so each case must produce exactly one error line of
        // its own.
        standin::testing::clearMessages();
        MStatus status;
        EXPECT_NO_THROW(status = guardEntryPoint("qvTest", [&]() { c.body(); }));
        EXPECT_EQ(status.statusCode(), c.status);
        EXPECT_EQ(errorLines(), std::vector<std::string>{c.line});
    }
}

TEST(EntryGuard, PassesTheBodysStatusThrough) {
    standin::testing::clearMessages();
    // A body that returns a status has it passed back as it is; a void body yields kSuccess.
    EXPECT_EQ(guardEntryPoint("qvTest", [] { return MStatus(MStatus::kInvalidParameter); }),
              MStatus::kInvalidParameter);
    int runs = 0;
    EXPECT_EQ(guardEntryPoint("qvTest", [&] { runs++; }), MStatus::kSuccess);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(errorLines().empty()) << "a failure status the body returns is the body's to report";
}

}  // namespace
