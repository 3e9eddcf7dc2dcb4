// The host program: runs scripts (or a REPL on standard input) against the stand-in host.
#include <standin/host.h>
#include <standin/testing.h>

#include "../src/commands/commands.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Printed to standard output for -h or --help, and to standard error after a usage mistake.
const char* kUsage =
    "usage: standin [--keep-going] [--echo] [--quiet] [--no-dlclose] [-c \"text\"] [file.mel ...]\n"
    "  Runs the scripts in order (standard input when none is given).\n";

struct Script {
    // True for text given with -c, whose text field holds the script itself rather than a file
    // name.
    bool inline_;
    std::string text;  // the text, or the file name
};

// When several apply, uncaught exceptions win over I/O errors, which win over failed statements.
enum Exit { kOk = 0, kStatementFailed = 1, kUsageOrIo = 2, kUncaughtException = 3 };

// Reads the whole file in binary mode; out is assigned only after the read, and false means the
// open failed or the stream went bad.
bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    standin::detail::ScriptOptions options;
    bool noDlclose = false;
    std::vector<Script> scripts;
    // Options and files may be mixed, and scripts run in command-line order; a lone "-" is too
    // short to match the option test and is taken as a file name.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--keep-going") {
            options.keepGoing = true;
        } else if (a == "--echo") {
            options.echo = true;
        } else if (a == "--quiet") {
            options.showResults = false;
        } else if (a == "--no-dlclose") {
            noDlclose = true;
        } else if (a == "-c") {
            if (i + 1 >= argc) {
                std::cerr << "standin: -c needs the script text\n" << kUsage;
                return kUsageOrIo;
            }
            // The pre-increment consumes the text, so text starting with '-' is not parsed as an
            // option.
            scripts.push_back(Script{true, argv[++i]});
        } else if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return kOk;
        } else if (a.size() > 1 && a[0] == '-') {
            std::cerr << "standin: unknown option " << a << "\n" << kUsage;
            return kUsageOrIo;
        } else {
            scripts.push_back(Script{false, a});
        }
    }

    standin::testing::setEcho(true);
    standin::detail::setKeepPluginsMapped(noDlclose);

    bool failed = false;
    bool ioError = false;
    if (scripts.empty()) {
        // Prompts go to standard error and only on a terminal, so standard output holds only
        // results.
        const bool interactive = isatty(STDIN_FILENO);
        std::string buffer, line;
        for (;;) {
            if (interactive) std::cerr << (buffer.empty() ? "standin> " : "...> ") << std::flush;
            if (!std::getline(std::cin, line)) break;
            buffer += line;
            buffer += '\n';
            // Lines accumulate until the buffer forms whole statements, so a multi-line block runs
            // as one text.
            if (standin::detail::scriptIsIncomplete(buffer)) continue;
            auto outcome = standin::detail::runScriptText(buffer, options);
            buffer.clear();
            if (outcome.failures) {
                failed = true;
                // An interactive session continues after a failure; piped input stops unless
                // --keep-going is set.
                if (!options.keepGoing && !interactive) break;
            }
        }
        // Text still incomplete at end of input is run anyway, unless an earlier failure already
        // ended the loop.
        if (!buffer.empty() && (!failed || options.keepGoing)) {
            if (standin::detail::runScriptText(buffer, options).failures) failed = true;
        }
    } else {
        for (const Script& s : scripts) {
            std::string text = s.text;
            // An unreadable file stops all later scripts; errno still holds the reason from the
            // failed open.
            if (!s.inline_ && !readFile(s.text, text)) {
                std::cerr << "standin: cannot read " << s.text << ": " << std::strerror(errno) << "\n";
                ioError = true;
                break;
            }
            if (standin::detail::runScriptText(text, options).failures) {
                failed = true;
                if (!options.keepGoing) break;
            }
        }
    }

    // Nodes go before the code that made them, then the plug-ins, newest first.
    standin::detail::flushUndoQueue();
    standin::newScene();
    std::vector<std::string> loaded = standin::detail::loadedPlugins();
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it)
        if (!standin::detail::unloadPluginNamed(*it)) failed = true;
    std::cout.flush();

    // Counted after all cleanup, so exceptions thrown while unloading are included.
    unsigned long uncaught = standin::detail::uncaughtExceptionTotal();
    if (uncaught) {
        std::cerr << "standin: " << uncaught << " uncaught exception(s) in plug-in code\n";
        return kUncaughtException;
    }
    if (ioError) return kUsageOrIo;
    return failed ? kStatementFailed : kOk;
}
