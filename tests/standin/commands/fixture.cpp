/*
 * Backs the command-test fixture. Up to four test commands share one TestCommand class, and each
 * is bound to its name through a fixed table of template creators. Every call looks up the test's
 * Behaviour by that name in a shared map. Command objects log doIt, undoIt, redoIt and their
 * destruction to the events list, tagged with a serial counted from one. The live and running
 * counters let tests check for leaks and see which object is executing. SetUp clears host state,
 * messages, events and serials. TearDown deregisters the commands this file registered and expects
 * no command object to be left alive.
 */
#include "fixture.h"

#include <map>
#include <memory>

namespace cmdtest {
namespace {

// Per-name state: the behaviour is read on every call of a command object. The syntax is kept so
// that Creator::syntax can hand it to the host.
struct Slot {
    Behaviour behaviour;
    MSyntax syntax;
};

// A function-local static is built on first use, so it exists before any creator or command object
// reaches it.
std::map<std::string, Slot>& slots() {
    static std::map<std::string, Slot> s;
    return s;
}

// Names whose registration succeeded, in order. Its size picks the next free creator slot.
std::vector<std::string> registered;
int serials = 0;
int live = 0;
int running = 0;

class TestCommand : public MPxCommand {
public:
    // Pre-increment gives the first object after resetSerials the serial 1, the next one 2, and so
    // on.
    explicit TestCommand(std::string name) : name_(std::move(name)), serial_(++serials) { ++live; }
    ~TestCommand() override {
        --live;
        events().push_back("delete " + std::to_string(serial_));
    }
    MStatus doIt(const MArgList& args) override {
        events().push_back("doIt " + std::to_string(serial_));
        Scope s(serial_);
        // operator[] inserts an empty Slot for an unknown name. Empty functions fall back to a
        // default MStatus, and to false for isUndoable.
        const Behaviour& b = slots()[name_].behaviour;
        return b.doIt ? b.doIt(args) : MStatus();
    }
    MStatus undoIt() override {
        events().push_back("undoIt " + std::to_string(serial_));
        Scope s(serial_);
        const Behaviour& b = slots()[name_].behaviour;
        return b.undoIt ? b.undoIt() : MStatus();
    }
    MStatus redoIt() override {
        events().push_back("redoIt " + std::to_string(serial_));
        Scope s(serial_);
        const Behaviour& b = slots()[name_].behaviour;
        return b.redoIt ? b.redoIt() : MStatus();
    }
    bool isUndoable() const override {
        const Behaviour& b = slots()[name_].behaviour;
        return b.isUndoable ? b.isUndoable() : false;
    }

private:
    // Saves and restores running around one call. If serial 2 runs a command with serial 3,
    // currentSerial reads 2, then 3, then 2 again once the inner call returns.
    struct Scope {
        explicit Scope(int serial) : saved(running) { running = serial; }
        ~Scope() { running = saved; }
        int saved;
    };
    std::string name_;
    int serial_;
};

// The host takes plain function pointers, so each registered name needs its own create and syntax
// functions. Each N yields a distinct pair reading its own static name.
template <int N>
struct Creator {
    static std::string& name() {
        static std::string n;
        return n;
    }
    static void* create() { return new TestCommand(name()); }
    static MSyntax syntax() { return slots()[name()].syntax; }
};

typedef void* (*CreateFn)();
typedef MSyntax (*SyntaxFn)();

struct CreatorSlot {
    CreateFn create;
    SyntaxFn syntax;
    std::string& (*name)();
};

// The entry count caps how many test commands can be registered between deregistrations. A fifth
// call returns kInsufficientMemory.
const CreatorSlot kCreators[] = {
    {&Creator<0>::create, &Creator<0>::syntax, &Creator<0>::name},
    {&Creator<1>::create, &Creator<1>::syntax, &Creator<1>::name},
    {&Creator<2>::create, &Creator<2>::syntax, &Creator<2>::name},
    {&Creator<3>::create, &Creator<3>::syntax, &Creator<3>::name},
};

}  // namespace

std::vector<std::string>& events() {
    static std::vector<std::string> e;
    return e;
}

int liveCommands() { return live; }
void resetSerials() { serials = 0; }
int currentSerial() { return running; }

// The slot index is the count of successful registrations, so a failed registration leaves its
// slot for the next call. The name and Slot are stored before registerCommand because the host may
// call the syntax function during registration. Registering an existing name again overwrites its
// Slot.
MStatus registerTestCommand(const std::string& name, Behaviour behaviour, MSyntax syntax) {
    size_t i = registered.size();
    if (i >= sizeof kCreators / sizeof kCreators[0]) return MStatus::kInsufficientMemory;
    slots()[name] = Slot{std::move(behaviour), syntax};
    kCreators[i].name() = name;
    MObject obj = standin::pluginObject("cmdtests");
    MFnPlugin plugin(obj);
    MStatus s = plugin.registerCommand(name.c_str(), kCreators[i].create, kCreators[i].syntax);
    if (s) registered.push_back(name);
    return s;
}

// Deregistration results are ignored. The list is cleared either way, so the next test starts
// again at creator slot 0.
void deregisterTestCommands() {
    MObject obj = standin::pluginObject("cmdtests");
    MFnPlugin plugin(obj);
    for (const std::string& n : registered) plugin.deregisterCommand(n.c_str());
    registered.clear();
}

std::vector<std::string> messagesOf(standin::testing::MessageKind kind) {
    std::vector<std::string> out;
    for (const auto& m : standin::testing::messages())
        if (m.kind == kind) out.push_back(m.text);
    return out;
}

std::vector<std::string> allMessages() {
    std::vector<std::string> out;
    for (const auto& m : standin::testing::messages()) out.push_back(m.text);
    return out;
}

void CommandTest::SetUp() {
    standin::testing::reset();
    standin::testing::clearMessages();
    events().clear();
    resetSerials();
}

// Commands are deregistered and the host reset before the leak check, so command objects the host
// still holds are destroyed first.
void CommandTest::TearDown() {
    deregisterTestCommands();
    standin::testing::reset();
    EXPECT_EQ(liveCommands(), 0) << "command objects leaked";
}

}  // namespace cmdtest
