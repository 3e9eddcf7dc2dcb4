// The script language: what statements print, how arguments reach commands, and errors.
#include <maya/MArgList.h>
#include <maya/MGlobal.h>
#include <maya/MStringArray.h>

#include "fixture.h"

namespace {

using cmdtest::Behaviour;
using cmdtest::CommandTest;
using standin::testing::MessageKind;

// Printed or received lines, compared whole against each row's expectation.
typedef std::vector<std::string> Lines;

// "tcArgs ..." records how each argument reads: "i:N", "d:X", "s:text" or "a:e1,e2".
Lines seen;

// Each argument is tried as an int, then a double, then a string, then a string array, and the
// first read that succeeds wins; for example "2.5" fails asInt and becomes "d:2.5", while "1e3"
// reads as "i:1000".
MStatus recordArgs(const MArgList& args) {
    // seen is shared by every invocation, so it holds only the arguments of the most recent tcArgs
    // call.
    seen.clear();
    for (unsigned i = 0; i < args.length(); ++i) {
        MStatus s;
        int n = args.asInt(i, &s);
        if (s) {
            seen.push_back("i:" + std::to_string(n));
            continue;
        }
        double d = args.asDouble(i, &s);
        if (s) {
            // The double is formatted with precision 10 so values such as 2.5 print without
            // trailing digits.
            seen.push_back(std::string("d:") + MString().set(d, 10).asChar());
            continue;
        }
        MString t = args.asString(i, &s);
        if (s) {
            seen.push_back(std::string("s:") + t.asChar());
            continue;
        }
        // asStringArray moves index past what it consumed; the check requires a list to take
        // exactly one argument slot.
        unsigned index = i;
        MStringArray a = args.asStringArray(index, &s);
        std::string joined = "a:";
        for (unsigned k = 0; k < a.length(); ++k) joined += (k ? "," : "") + std::string(a[k].asChar());
        seen.push_back(joined);
        EXPECT_EQ(index, i + 1);
    }
    // The result is the argument count, which rows such as "$r = `tcArgs a b`" print as 2.
    MPxCommand::setResult(static_cast<int>(args.length()));
    return MStatus();
}

class ScriptTest : public CommandTest {
protected:
    // The base SetUp runs first; tcFail always returns kInvalidParameter so error handling can be
    // driven from scripts.
    void SetUp() override {
        CommandTest::SetUp();
        Behaviour b;
        b.doIt = recordArgs;
        ASSERT_TRUE(cmdtest::registerTestCommand("tcArgs", b));
        Behaviour f;
        f.doIt = [](const MArgList&) { return MStatus(MStatus::kInvalidParameter); };
        ASSERT_TRUE(cmdtest::registerTestCommand("tcFail", f));
    }
    // The script must succeed; only its info messages, one per print, are returned.
    Lines infoOf(const std::string& script) {
        standin::testing::clearMessages();
        EXPECT_TRUE(standin::runScript(script.c_str())) << script;
        return cmdtest::messagesOf(MessageKind::info);
    }
};

TEST_F(ScriptTest, PrintAndVariables) {
    const struct {
        const char* script;
        Lines printed;
    } rows[] = {
        {"print \"a\\tb\\n\";", {"a\tb\n"}},
        {"print 2.50; print -3;", {"2.5", "-3"}},
        {"int $i = 2.9; print $i;", {"2"}},
        {"int $i = \"12abc\"; print $i;", {"12"}},
        {"float $f = 3; print $f;", {"3"}},
        {"string $s = 0.25; print $s;", {"0.25"}},
        {"int $a[] = {1, 2}; print $a;", {"1\n2\n"}},
        {"string $a[] = {1, \"x\"}; print $a[1];", {"x"}},
        {"float $a[] = {1, 2.5}; $k = 1; print $a[$k];", {"2.5"}},
        {"$x = 4; $x = \"7\"; print $x;", {"7"}},  // $x stays an int
        {"int $n; string $e; print $n; print $e;", {"0", ""}},
        {"$r = `tcArgs a b`; print $r;", {"2"}},
        {"// line comment\n/* block\ncomment */ print \"x\";", {"x"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.script);
        // For example, "int $i = 2.9" truncates to 2, and "12abc" assigned to an int keeps its
        // leading digits, 12.
        EXPECT_EQ(infoOf(r.script), r.printed);
    }
}

TEST_F(ScriptTest, ArgumentsReachCommandsWithTheirKinds) {
    const struct {
        const char* script;
        Lines args;
    } rows[] = {
        {"tcArgs 1 -2 2.5 1e3 abc \"q\";", {"i:1", "i:-2", "d:2.5", "i:1000", "s:abc", "s:q"}},
        {"tcArgs -flag \"-1\" -1;", {"s:-flag", "i:-1", "i:-1"}},
        {"tcArgs pCube1.vtx[0:10] |a|b *Shape?;", {"s:pCube1.vtx[0:10]", "s:|a|b", "s:*Shape?"}},
        {"tcArgs {1, \"b\", 2.5} {};", {"a:1,b,2.5", "a:"}},
        // An array variable becomes separate arguments; an element one.
        {"string $w[] = {\"x\", \"y\"}; tcArgs $w $w[0];", {"s:x", "s:y", "s:x"}},
        {"int $n = 5; tcArgs $n `tcArgs 1 2 3`;", {"i:5", "i:3"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.script);
        ASSERT_TRUE(standin::runScript(r.script));
        // A quoted "-1" still reads as an int because asInt succeeds on its text, while unquoted
        // -flag is a string; backquoted output such as `tcArgs 1 2 3` passes its result, 3, as an
        // int.
        EXPECT_EQ(seen, r.args);
    }
}

TEST_F(ScriptTest, TopLevelResultsAreShown) {
    standin::testing::clearMessages();
    ASSERT_TRUE(standin::runScript("tcArgs a b; $x = `tcArgs`; print \"\";"));
    // Only the first statement prints a result: the backquoted call feeds a variable, and print
    // does not show one.
    EXPECT_EQ(cmdtest::messagesOf(MessageKind::result), Lines{"// Result: 2 //"});
}

TEST_F(ScriptTest, FailingStatementStopsTheScript) {
    const struct {
        const char* script;
        const char* error;
        MStatus::MStatusCode code;
    } rows[] = {
        {"tcFail; print \"after\";", "// Error: tcFail: Invalid parameter //", MStatus::kInvalidParameter},
        {"print $nope; print \"after\";", "// Error: line 1: undeclared variable $nope //", MStatus::kFailure},
        {"int $a[] = {1};\nprint $a[3];", "// Error: line 2: index 3 out of range for $a //", MStatus::kFailure},
        {"int $a[] = {1}; int $b = $a;", "// Error: line 1: an array cannot be assigned to a scalar //",
         MStatus::kFailure},
        {"$x = `tcFail`; print \"after\";", "// Error: tcFail: Invalid parameter //", MStatus::kInvalidParameter},
        {"nope 1;", "// Error: nope: unknown command //", MStatus::kNotFound},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.script);
        standin::testing::clearMessages();
        MStatus s = standin::runScript(r.script);
        EXPECT_EQ(s, r.code);
        EXPECT_EQ(cmdtest::messagesOf(MessageKind::error), Lines{r.error});
        // Each row checks the status code, exactly one error line, and that nothing after the
        // failure printed.
        EXPECT_TRUE(cmdtest::messagesOf(MessageKind::info).empty()) << "nothing after the failure ran";
    }
}

TEST_F(ScriptTest, SyntaxErrorsRunNothing) {
    const struct {
        const char* script;
        const char* error;
    } rows[] = {
        {"tcArgs 1;\ntcArgs \"open;", "// Error: line 2: unterminated string //"},
        {"tcArgs 1; tcArgs {1, 2;", "// Error: line 1: expected \",\" or \"}\" in list, found \";\" //"},
        {"tcArgs 1;\n\n$ = 3;", "// Error: line 3: invalid variable name //"},
        {"tcArgs 1; /* open", "// Error: line 1: unterminated comment //"},
        {"tcArgs 1; tcArgs `tcArgs", "// Error: line 1: unterminated backquote //"},
        {"tcArgs 1; print foo;", "// Error: line 1: expected a value, found foo //"},
        {"tcArgs 1 tcArgs (2);", "// Error: line 1: unexpected \"(\" //"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.script);
        standin::testing::clearMessages();
        standin::testing::resetCounters();
        // The first statement of each script is valid, so a zero command.tcArgs count shows that
        // the whole script is parsed before anything runs.
        EXPECT_FALSE(standin::runScript(r.script));
        EXPECT_EQ(cmdtest::allMessages(), Lines{r.error});
        EXPECT_EQ(standin::testing::counter("command.tcArgs"), 0);
    }
}

// Nesting is refused before it recurses: a run of braces is a syntax error at the second one, and a
// script that runs itself from within stops at a fixed depth instead of exhausting the stack.
TEST_F(ScriptTest, DeepNestingIsRefusedNotRecursed) {
    // 200000 braces would exhaust the stack if each one recursed; the error is expected at the
    // second brace.
    const std::string braces(200000, '{');
    const struct {
        std::string script;
        const char* error;
    } rows[] = {
        {"print " + braces + ";", "// Error: line 1: lists do not nest //"},
        {"tcArgs 1 " + braces, "// Error: line 1: lists do not nest //"},
        {"tcArgs {1, {2}};", "// Error: line 1: lists do not nest //"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.script.substr(0, 20));
        standin::testing::clearMessages();
        standin::testing::resetCounters();
        EXPECT_FALSE(standin::runScript(r.script.c_str()));
        EXPECT_EQ(cmdtest::allMessages(), Lines{r.error});
        EXPECT_EQ(standin::testing::counter("command.tcArgs"), 0);
    }

    Behaviour again;
    // tcAgain runs itself through executeCommand, so only the depth limit ends the chain.
    again.doIt = [](const MArgList&) { return MGlobal::executeCommand("tcAgain"); };
    ASSERT_TRUE(cmdtest::registerTestCommand("tcAgain", again));
    standin::testing::clearMessages();
    standin::testing::resetCounters();
    EXPECT_FALSE(standin::runScript("tcAgain;"));
    const Lines errors = cmdtest::messagesOf(MessageKind::error);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), "// Error: nesting too deep //");
    // The bounds only require the limit to lie somewhere between 10 and 100 invocations, not at an
    // exact depth.
    EXPECT_GT(standin::testing::counter("command.tcAgain"), 10);
    EXPECT_LT(standin::testing::counter("command.tcAgain"), 100);
}

TEST_F(ScriptTest, EchoShowsEachStatement) {
    standin::testing::clearMessages();
    // The second argument turns echo on; the echoed text drops the space before the semicolon, and
    // each statement's echo comes before its own output.
    ASSERT_TRUE(standin::runScript("tcArgs  1 ;\nprint \"x\";", true));
    EXPECT_EQ(cmdtest::allMessages(), (Lines{"tcArgs  1;", "// Result: 1 //", "print \"x\";", "x"}));
}

}  // namespace
