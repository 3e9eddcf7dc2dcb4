// MGlobal::executeCommand: statuses, display and undo switches, and result conversions.
#include <maya/MDoubleArray.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <maya/MStringArray.h>

#include "fixture.h"

namespace {

using cmdtest::Behaviour;
using cmdtest::CommandTest;
using standin::testing::MessageKind;

// "tcValue k" sets result number k of the table below.
class ExecuteTest : public CommandTest {
protected:
    // Registers tcValue, whose doIt sets the result chosen by its first int argument; any other
    // number sets nothing and still succeeds.
    void SetUp() override {
        CommandTest::SetUp();
        Behaviour b;
        b.doIt = [](const MArgList& args) {
            switch (args.asInt(0)) {
                case 0: MPxCommand::setResult(7); break;
                case 1: MPxCommand::setResult(2.5); break;
                case 2: MPxCommand::setResult("12"); break;
                case 3: MPxCommand::setResult("abc"); break;
                case 4: {
                    MIntArray a;
                    a.append(1);
                    a.append(2);
                    MPxCommand::setResult(a);
                    break;
                }
                case 5: {
                    MStringArray a;
                    a.append("3");
                    a.append("x");
                    MPxCommand::setResult(a);
                    break;
                }
                // Number 6 leaves the result empty, which converts to an empty string and empty
                // arrays but fails the int and double readers.
                case 6: break;  // none
                // A whole-number double that converts to int like 7 does, unlike 2.5.
                case 7: MPxCommand::setResult(4.0); break;
            }
            return MStatus();
        };
        ASSERT_TRUE(cmdtest::registerTestCommand("tcValue", b));
    }
};

std::string cmd(int k) { return "tcValue " + std::to_string(k); }

// Each row reads one result kind through all six executeCommand overloads. For example the string
// "12" converts to every kind, while the int array {1, 2} fails every scalar reader.
TEST_F(ExecuteTest, ConversionsBetweenResultKinds) {
    const char* S = "fail";
    struct Row {
        int k;
        const char* asString;  // "fail" where the conversion fails
        const char* asInt;
        const char* asDouble;
        const char* asStrings;  // elements joined with ","
        const char* asInts;
        const char* asDoubles;
    } rows[] = {
        {0, "7", "7", "7", "7", "7", "7"},
        {1, "2.5", S, "2.5", "2.5", S, "2.5"},
        {2, "12", "12", "12", "12", "12", "12"},
        {3, "abc", S, S, "abc", S, S},
        {4, S, S, S, "1,2", "1,2", "1,2"},
        {5, S, S, S, "3,x", S, S},
        {6, "", S, S, "", "", ""},
        {7, "4", "4", "4", "4", "4", "4"},
    };
    auto join = [](auto& a, auto fmt) {
        std::string t;
        for (unsigned i = 0; i < a.length(); ++i) t += (i ? "," : "") + fmt(a[i]);
        return t;
    };
    // Doubles are formatted through MString::set, so 2.5 reads "2.5" and 4.0 reads "4".
    auto num = [](double d) { return std::string(MString().set(d).asChar()); };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.k);
        // Fresh receivers in each row keep a value from an earlier row from standing in for one
        // that was never written.
        MString s;
        int i = 0;
        double d = 0;
        MStringArray sa;
        MIntArray ia;
        MDoubleArray da;
        MString c(cmd(r.k).c_str());
        // A "fail" cell expects kInvalidParameter and ignores what the receiver holds; any other
        // cell expects success and that exact text.
        auto check = [](MStatus st, const std::string& got, const char* want) {
            if (std::string(want) == "fail") {
                EXPECT_EQ(st, MStatus::kInvalidParameter);
            } else {
                EXPECT_TRUE(st);
                EXPECT_EQ(got, want);
            }
        };
        MStatus st = MGlobal::executeCommand(c, s);
        check(st, s.asChar(), r.asString);
        st = MGlobal::executeCommand(c, i);
        check(st, std::to_string(i), r.asInt);
        st = MGlobal::executeCommand(c, d);
        check(st, num(d), r.asDouble);
        st = MGlobal::executeCommand(c, sa);
        check(st, join(sa, [](const MString& x) { return std::string(x.asChar()); }), r.asStrings);
        st = MGlobal::executeCommand(c, ia);
        check(st, join(ia, [](int x) { return std::to_string(x); }), r.asInts);
        st = MGlobal::executeCommand(c, da);
        check(st, join(da, num), r.asDoubles);
    }
}

TEST_F(ExecuteTest, FirstFailingStatementGivesTheStatusAndStops) {
    MString s = "keep";
    // The first statement runs, the unknown command fails with kNotFound, and the third statement
    // never runs, so the tcValue counter stays at 1.
    MStatus st = MGlobal::executeCommand("tcValue 0; noSuchCommand; tcValue 3", s);
    EXPECT_EQ(st, MStatus::kNotFound);
    EXPECT_EQ(s, "keep") << "a failed run leaves the result alone";
    EXPECT_EQ(standin::testing::counter("command.tcValue"), 1);
    EXPECT_EQ(cmdtest::messagesOf(MessageKind::error),
              std::vector<std::string>{"// Error: noSuchCommand: unknown command //"});
}

TEST_F(ExecuteTest, DisplayEchoesAndShowsResults) {
    // Without the display argument nothing is recorded; with it the statement is echoed with a
    // semicolon, followed by its result line.
    ASSERT_TRUE(MGlobal::executeCommand("tcValue 0"));
    EXPECT_TRUE(standin::testing::messages().empty());
    ASSERT_TRUE(MGlobal::executeCommand("tcValue 0", true));
    EXPECT_EQ(cmdtest::allMessages(), (std::vector<std::string>{"tcValue 0;", "// Result: 7 //"}));
}

TEST_F(ExecuteTest, SyntaxErrorRunsNothing) {
    // The unterminated string is rejected before any statement runs, so even the first tcValue is
    // never called.
    EXPECT_FALSE(MGlobal::executeCommand("tcValue 0; tcValue \"open"));
    EXPECT_EQ(standin::testing::counter("command.tcValue"), 0);
    EXPECT_EQ(cmdtest::messagesOf(MessageKind::error),
              std::vector<std::string>{"// Error: line 1: unterminated string //"});
}

}  // namespace
