// The standin program: options, standard input, and exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Outcome {
    int rc = -1;
    std::string out;
    std::string err;
};

// Reads the whole file into a string, so a file that is missing or unreadable gives empty text
// rather than an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs the program in the build folder with a shell command line after "standin".
Outcome program(const std::string& args, const std::string& input = "") {
    // rc keeps -1 when the program never ran or did not exit normally, which no row expects, so
    // such a run always fails the check.
    Outcome r;
    const char* dir = std::getenv("QV_BUILD_DIR");
    // Without QV_BUILD_DIR nothing is run; SetUp skips the test in that case, so this return only
    // guards direct calls.
    if (!dir) return r;
    std::string base = std::string(dir) + "/program_test";
    // The temporary stream is flushed and closed at the end of this statement, before the shell
    // reads the file; each call overwrites the files of the previous one.
    std::ofstream(base + ".in") << input;
    // args goes in unquoted so the shell splits it, which is why each row quotes its own scripts;
    // the program runs from the build folder, where relative names such as qvtestplugin.so
    // resolve.
    std::string line = "cd '" + std::string(dir) + "' && ./standin " + args + " <'" + base + ".in' >'" + base +
                       ".out' 2>'" + base + ".err'";
    int status = std::system(line.c_str());
    // A run ended by a signal gives -1; otherwise only the exit status byte is kept.
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(base + ".out");
    r.err = slurp(base + ".err");
    return r;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("QV_BUILD_DIR")) GTEST_SKIP() << "QV_BUILD_DIR is not set";
    }
};

// The rows expect exit code 0 on success, 1 when a script fails, 2 for a bad option, missing
// script file or missing -c value, and 3 when plug-in code throws.
TEST_F(ProgramTest, OptionsAndExitCodes) {
    const struct {
        const char* args;
        const char* input;
        int rc;
        const char* out;
    } rows[] = {
        {"-c 'print \"a\\n\";'", "", 0, "a\n"},
        {"-c 'undoInfo -q -st;'", "", 0, "// Result: 1 //\n"},
        {"--quiet -c 'undoInfo -q -st;'", "", 0, ""},
        {"--echo -c 'undoInfo -q -st;'", "", 0, "undoInfo -q -st;\n// Result: 1 //\n"},
        // A failure stops the run, later scripts included, unless --keep-going.
        {"-c 'nope; print \"b\";' -c 'print \"c\";'", "", 1, "// Error: nope: unknown command //\n"},
        {"--keep-going -c 'nope; print \"b\";' -c 'print \"c\";'", "", 1,
         "// Error: nope: unknown command //\nbc"},
        {"--bogus", "", 2, ""},
        {"no_such_script.mel", "", 2, ""},
        {"-c", "", 2, ""},
        // Standard input when no script is given; a statement may span lines.
        {"", "print \"x\";\nprint \"multi\nline\";\nprint\n\"y\"; // done\nprint \"z\"", 0, "xmulti\nlineyz"},
        {"", "nope;\nprint \"not reached\";\n", 1, "// Error: nope: unknown command //\n"},
        {"--no-dlclose -c 'loadPlugin \"qvtestplugin.so\"; qvTestSum 1 2 3;'", "", 0,
         "// Result: qvtestplugin //\n// Result: 6 //\n"},
        {"-c 'loadPlugin \"qvtestplugin.so\"; qvTestCommand -nse;'", "", 3,
         "// Result: qvtestplugin //\n// Error: uncaught exception in plug-in: non-standard exception //\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.args);
        Outcome got = program(r.args, r.input);
        EXPECT_EQ(got.rc, r.rc) << got.err;
        EXPECT_EQ(got.out, r.out);
        // Only the plug-in exception rows also check the summary on standard error; for other
        // rows, standard error appears only when the exit code differs.
        if (r.rc == 3) EXPECT_NE(got.err.find("standin: 1 uncaught exception(s) in plug-in code"), std::string::npos);
    }
}

}  // namespace
