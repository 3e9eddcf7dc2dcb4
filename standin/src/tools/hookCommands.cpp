// Script forms of the progress and processor-clock test hooks: standinProgress, standinClock.

#include "commands/commands.h"
#include "support/object.h"
#include "plugins/loader.h"

#include <maya/MArgDatabase.h>
#include <maya/MPxCommand.h>
#include <maya/MSyntax.h>
#include <standin/testing.h>

#include <climits>
#include <cmath>
#include <ctime>

namespace standin {
namespace detail {
namespace {

// Shows the message as an error and returns a kFailure status that carries the same text.
MStatus failure(const std::string& message) {
    displayError(message);
    return Access::status(MStatus::kFailure, message);
}

// standinProgress -cancelAfter n | -clear
class ProgressCmd : public MPxCommand {
public:
    static void* creator() { return new ProgressCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-ca", "-cancelAfter", MSyntax::kUnsigned);
        s.addFlag("-cl", "-clear");
        return s;
    }
    // Needs exactly one of -cancelAfter and -clear.
    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        const bool after = db.isFlagSet("-ca"), clear = db.isFlagSet("-cl");
        // If after equals clear, either both flags were given or neither was.
        if (after == clear) return failure("standinProgress: give -cancelAfter n or -clear");
        if (clear) {
            // No cancel is due within any run.
            testing::cancelProgressAfter(UINT_MAX);
            return MStatus();
        }
        unsigned n = 0;
        db.getFlagArgument("-ca", 0, n);
        // 0 is refused rather than passed to cancelProgressAfter; n = 3 is passed on as 3.
        if (n == 0) return failure("standinProgress: -cancelAfter counts isCancelled calls from 1");
        testing::cancelProgressAfter(n);
        return MStatus();
    }
};

// standinClock -advance s | -set s | -real
class ClockCmd : public MPxCommand {
public:
    static void* creator() { return new ClockCmd; }
    static MSyntax syntaxCreator() {
        MSyntax s;
        s.addFlag("-a", "-advance", MSyntax::kDouble);
        s.addFlag("-s", "-set", MSyntax::kDouble);
        s.addFlag("-r", "-real");
        return s;
    }
    // Exactly one of -advance, -set or -real, checked as a sum of booleans.
    MStatus doIt(const MArgList& args) override {
        MStatus s;
        MArgDatabase db(syntax(), args, &s);
        if (!s) return s;
        const bool advance = db.isFlagSet("-a"), set = db.isFlagSet("-s"), real = db.isFlagSet("-r");
        if (advance + set + real != 1) return failure("standinClock: give one of -advance s, -set s, -real");
        if (real) {
            testing::realProcessorClock();
            return MStatus();
        }
        double seconds = 0;
        // Both flags take seconds as a double, so one read serves whichever flag was given.
        db.getFlagArgument(advance ? "-a" : "-s", 0, seconds);
        // NaN, infinities and magnitudes above 1e9 seconds are refused in either direction;
        // -advance may be negative.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e9) return failure("standinClock: the time is out of range");
        if (advance) {
            testing::advanceProcessorClock(seconds);
        } else {
            if (seconds < 0) return failure("standinClock: -set needs a time of 0 or more");
            // Seconds are turned into rounded clock ticks; for example, -set 2.5 with
            // CLOCKS_PER_SEC at 1000000 freezes the clock at 2500000.
            testing::freezeProcessorClock(std::lround(seconds * CLOCKS_PER_SEC));
        }
        return MStatus();
    }
};

BuiltinCommand progressCmd("standinProgress", &ProgressCmd::creator, &ProgressCmd::syntaxCreator);
BuiltinCommand clockCmd("standinClock", &ClockCmd::creator, &ClockCmd::syntaxCreator);

}  // namespace
}  // namespace detail
}  // namespace standin
