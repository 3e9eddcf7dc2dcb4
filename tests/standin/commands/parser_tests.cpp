// Parsing rules of MArgDatabase, driven through the script language as a user would type them.
#include <maya/MArgDatabase.h>
#include <maya/MFnDependencyNode.h>
#include <maya/MFnTransform.h>
#include <maya/MGlobal.h>
#include <maya/MSelectionList.h>
#include <maya/MStringArray.h>

#include "fixture.h"

#include <map>

namespace {

using cmdtest::Behaviour;
using cmdtest::CommandTest;

// One parse's results, rebuilt from scratch by every capture call.
struct Parsed {
    MStatus status;
    bool query = false;
    bool edit = false;
    std::map<std::string, std::vector<std::string>> flags;  // set flags: first use's arguments
    std::vector<std::string> commandArgs;
    std::vector<std::string> objects;
};

// Written by the command's doIt and read by the test once runScript returns. Only the latest run
// survives.
Parsed parsed;
// Flags that capture asks about. A set flag missing from this list is not recorded.
std::vector<std::string> reported;

// Always returns success, so the script itself succeeds. Tests judge the parse by parsed.status,
// not by runScript's result.
MStatus capture(const MArgList& args, const MSyntax& syntax) {
    parsed = Parsed();
    MArgDatabase db(syntax, args, &parsed.status);
    parsed.query = db.isQuery();
    parsed.edit = db.isEdit();
    // Reading stops at the first index getFlagArgument refuses. A query flag given without a value
    // is stored with an empty vector, e.g. "-q -e" gives {"-e": {}}.
    for (const std::string& f : reported) {
        if (!db.isFlagSet(f.c_str())) continue;
        std::vector<std::string>& a = parsed.flags[f];
        MString v;
        for (unsigned i = 0; db.getFlagArgument(f.c_str(), i, v); ++i) a.push_back(v.asChar());
    }
    MString v;
    // Command arguments are read the same way, up to the first index that fails.
    for (unsigned i = 0; db.getCommandArgument(i, v); ++i) parsed.commandArgs.push_back(v.asChar());
    MStringArray objects;
    // The status is ignored here; the selection-list read in ObjectsAgainstTheScene checks it
    // separately.
    db.getObjects(objects);
    for (unsigned i = 0; i < objects.length(); ++i) parsed.objects.push_back(objects[i].asChar());
    return MStatus();
}

// A layer-command-like syntax: "-e" is a declared flag, query and edit are enabled.
MSyntax layerSyntax() {
    MSyntax s;
    s.addFlag("-e", "-enabled", MSyntax::kBoolean);
    s.addFlag("-n", "-name", MSyntax::kString);
    s.addFlag("-id", "-layerId", MSyntax::kLong);
    s.addFlag("-pt", "-paintTarget", MSyntax::kString);
    s.addFlag("-w", "-vertexWeights", MSyntax::kString);
    s.addFlag("-o", "-opacity", MSyntax::kDouble);
    s.addFlag("-md", "-mirrorDirection", MSyntax::kUnsigned);
    // Declared with no argument type, so it acts as a switch. It is not multi-use, which is why
    // "-add -add" fails.
    s.addFlag("-add", "-addLayer");
    // String objects are taken as words without scene lookup, so "pCube1" and "abc" are accepted
    // although no such nodes are made.
    s.setObjectType(MSyntax::kStringObjects);
    s.enableQuery();
    s.enableEdit();
    return s;
}

class ParserTest : public CommandTest {
protected:
    // The lambda holds its own copy of the syntax, because capture needs it to build the database
    // whenever the command runs.
    void use(MSyntax syntax, std::vector<std::string> flags) {
        reported = flags;
        Behaviour b;
        MSyntax copy = syntax;
        b.doIt = [copy](const MArgList& args) { return capture(args, copy); };
        ASSERT_TRUE(cmdtest::registerTestCommand("tcParse", b, syntax));
    }
    // runScript succeeds even for a bad parse, since capture returns success. The assertion only
    // catches a script that failed to run the command.
    void parse(const std::string& args) { ASSERT_TRUE(standin::runScript(("tcParse " + args + ";").c_str())); }
};

// Expected outcome of one argument string. query, edit, flags and objects are only compared when
// ok is true.
struct Case {
    const char* args;
    bool ok;
    bool query;
    bool edit;
    std::map<std::string, std::vector<std::string>> flags;
    std::vector<std::string> objects;
};

TEST_F(ParserTest, LayerCommandRules) {
    use(layerSyntax(), {"-e", "-n", "-id", "-pt", "-w", "-o", "-md", "-add"});
    const Case cases[] = {
        // A declared "-e" is -enabled: edit mode then needs "-edit".
        {"-e true", true, false, false, {{"-e", {"true"}}}, {}},
        {"-edit -e off", true, false, true, {{"-e", {"off"}}}, {}},
        {"-e", false, false, false, {}, {}},
        {"-e maybe", false, false, false, {}, {}},
        // Query-mode arguments are optional and taken only when they fit.
        {"-q -e", true, true, false, {{"-e", {}}}, {}},
        {"-q -w -pt mask -id 3 pCube1", true, true, false, {{"-w", {}}, {"-pt", {"mask"}}, {"-id", {"3"}}}, {"pCube1"}},
        {"-q -o abc", true, true, false, {{"-o", {}}}, {"abc"}},
        {"-id 2 -query", true, true, false, {{"-id", {"2"}}}, {}},
        // Negative numbers are values unless declared as flags.
        {"-o -1", true, false, false, {{"-o", {"-1"}}}, {}},
        {"-o -0.5", true, false, false, {{"-o", {"-0.5"}}}, {}},
        {"-md -1", false, false, false, {}, {}},
        {"-md 2", true, false, false, {{"-md", {"2"}}}, {}},
        {"-id 3.5", false, false, false, {}, {}},
        {"-id 4294967296", false, false, false, {}, {}},
        {"-id \"12\"", true, false, false, {{"-id", {"12"}}}, {}},
        // Quoted text is never a flag.
        {"-n \"-q\"", true, false, false, {{"-n", {"-q"}}}, {}},
        {"-n -q", true, true, false, {{"-n", {}}}, {}},
        {"-n -id 2", false, false, false, {}, {}},
        {"\"-add\"", true, false, false, {}, {"-add"}},
        {"-add -add", false, false, false, {}, {}},
        {"-addLayer -n x", true, false, false, {{"-add", {}}, {"-n", {"x"}}}, {}},
        {"-foo", false, false, false, {}, {}},
        // Flags may follow objects.
        {"obj1 -id 2 obj2", true, false, false, {{"-id", {"2"}}}, {"obj1", "obj2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        parse(c.args);
        // The error string is printed on a mismatch, so an unexpected failure shows its reason.
        EXPECT_EQ(bool(parsed.status), c.ok) << parsed.status.errorString().asChar();
        if (!c.ok) {
            // Every refused case must fail with kInvalidParameter in particular, and leave no flag
            // recorded.
            EXPECT_EQ(parsed.status, MStatus::kInvalidParameter);
            EXPECT_TRUE(parsed.flags.empty()) << "a failed parse sets no flags";
            continue;
        }
        EXPECT_EQ(parsed.query, c.query);
        EXPECT_EQ(parsed.edit, c.edit);
        EXPECT_EQ(parsed.flags, c.flags);
        EXPECT_EQ(parsed.objects, c.objects);
    }
}

// Two positional arguments are declared. Supplying fewer is accepted, supplying more fails, and
// "abc" fails because the first argument must be an integer.
TEST_F(ParserTest, CommandArgumentsFewerParseMoreFail) {
    MSyntax s;
    s.addArg(MSyntax::kLong);
    s.addArg(MSyntax::kString);
    use(s, {});
    const struct {
        const char* args;
        bool ok;
        std::vector<std::string> values;
    } cases[] = {
        {"1 abc", true, {"1", "abc"}}, {"-1 abc", true, {"-1", "abc"}}, {"1", true, {"1"}},
        {"", true, {}},                {"1 abc extra", false, {}},       {"abc", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        parse(c.args);
        EXPECT_EQ(bool(parsed.status), c.ok);
        if (c.ok) EXPECT_EQ(parsed.commandArgs, c.values);
    }
}

// Once "-1" is declared as a flag, the first word is that flag. "-2", which is not declared, stays
// a value and fills the integer argument.
TEST_F(ParserTest, DeclaredNegativeNumberIsAFlag) {
    MSyntax s;
    s.addFlag("-1", "-one");
    s.addArg(MSyntax::kLong);
    use(s, {"-1"});
    parse("-1 -2");
    ASSERT_TRUE(parsed.status);
    EXPECT_EQ(parsed.flags.count("-1"), 1u);
    EXPECT_EQ(parsed.commandArgs, std::vector<std::string>{"-2"});
}

// Without enableQuery or enableEdit, "-q" and "-e" are unknown words here and the parse is
// refused.
TEST_F(ParserTest, ModeFlagsNeedEnabling) {
    MSyntax s;
    s.addFlag("-n", "-name", MSyntax::kString);
    use(s, {"-n"});
    parse("-q -n");
    EXPECT_EQ(parsed.status, MStatus::kInvalidParameter);
    parse("-e -n x");
    EXPECT_EQ(parsed.status, MStatus::kInvalidParameter);
}

// At least one selection-list object is required. An unresolvable name fails, and with an empty
// selection the default supplies nothing.
TEST_F(ParserTest, SelectionListObjectsMustResolve) {
    MSyntax s;
    s.setObjectType(MSyntax::kSelectionList, 1);
    s.useSelectionAsDefault(true);
    use(s, {});
    parse("noSuchNode1");
    EXPECT_EQ(parsed.status, MStatus::kInvalidParameter);
    // Nothing given and nothing selected: fewer than the minimum.
    parse("");
    EXPECT_EQ(parsed.status, MStatus::kInvalidParameter);
}

// Names of existing objects: selection-list objects resolve, the selection stands in for none,
// and a query argument that names an object is left to the objects.
TEST_F(ParserTest, ObjectsAgainstTheScene) {
    MStatus made;
    // A real transform is created so that its name resolves as a selection-list object.
    MObject node = MFnTransform().create(MObject::kNullObj, &made);
    ASSERT_TRUE(made);
    std::string name = MFnDependencyNode(node).name().asChar();

    MSyntax s;
    s.addFlag("-n", "-name", MSyntax::kString);
    s.setObjectType(MSyntax::kSelectionList, 1);
    s.useSelectionAsDefault(true);
    s.enableQuery();
    // Statics are reachable from the lambda without capture, and they keep their values for the
    // test to read after the script returns.
    static unsigned listed;
    static MStatus objectsStatus;
    Behaviour b;
    b.doIt = [s](const MArgList& args) {
        MStatus st = capture(args, s);
        // A second database reads the objects as a selection list, while capture reads them as
        // strings.
        MArgDatabase db(s, args);
        MSelectionList list;
        objectsStatus = db.getObjects(list);
        listed = list.length();
        return st;
    };
    // Set by hand because this test registers its command directly instead of through use.
    reported = {"-n"};
    ASSERT_TRUE(cmdtest::registerTestCommand("tcScene", b, s));
    auto run = [](const std::string& args) { ASSERT_TRUE(standin::runScript(("tcScene " + args + ";").c_str())); };

    run(name);
    EXPECT_TRUE(parsed.status) << parsed.status.errorString().asChar();
    EXPECT_EQ(listed, 1u);
    // With "-q", the value of "-n" is optional. The node name fits the objects, so it is left to
    // them and "-n" is recorded empty.
    run("-q -n " + name);
    ASSERT_TRUE(parsed.status);
    EXPECT_EQ(parsed.flags["-n"], std::vector<std::string>{});
    EXPECT_EQ(parsed.objects, std::vector<std::string>{name});
    // "other" is taken as the value of "-n", and the node name still fills the object slot.
    run("-q -n other " + name);
    EXPECT_EQ(parsed.flags["-n"], std::vector<std::string>{"other"});

    run("");
    EXPECT_EQ(parsed.status, MStatus::kInvalidParameter) << "nothing selected";
    MSelectionList active;
    ASSERT_TRUE(active.add(name.c_str()));
    // Selecting the node makes the empty argument list fall back to the active selection.
    ASSERT_TRUE(MGlobal::setActiveSelectionList(active));
    run("");
    EXPECT_TRUE(parsed.status);
    EXPECT_TRUE(objectsStatus);
    EXPECT_EQ(listed, 1u) << "the active selection";
    // An injected getObjects failure must surface in objectsStatus from the selection-list read.
    standin::testing::failCall("MArgDatabase::getObjects", 1);
    run(name);
    EXPECT_EQ(objectsStatus, MStatus::kFailure);
}

TEST_F(ParserTest, ObjectCountLimits) {
    MSyntax s;
    // Between one and two objects: zero or three words fail.
    s.setObjectType(MSyntax::kStringObjects, 1, 2);
    use(s, {});
    const struct {
        const char* args;
        bool ok;
    } cases[] = {{"", false}, {"a", true}, {"a b", true}, {"a b c", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        parse(c.args);
        EXPECT_EQ(bool(parsed.status), c.ok);
    }
}

// Exact conversions and multi-use flags, read directly from a database.
TEST_F(ParserTest, ReadersConvertExactlyAndListsAppend) {
    MSyntax s;
    s.addFlag("-o", "-opacity", MSyntax::kDouble);
    s.addFlag("-b", "-bool", MSyntax::kBoolean);
    s.addFlag("-iv", "-invisibleVert", MSyntax::kSelectionItem);
    s.addFlag("-p", "-point", MSyntax::kDouble, MSyntax::kDouble, MSyntax::kDouble);
    ASSERT_TRUE(s.makeFlagMultiUse("-iv"));
    ASSERT_TRUE(s.makeFlagMultiUse("-point"));
    struct Read {
        int intOf35 = 0, intOf3 = 0;
        double d = 0;
        bool b = false;
        unsigned ivUses = 0, pUses = 0;
        std::vector<std::string> secondUse;
        MStatus intStatus35, intStatus3, missing, absent;
    };
    // Static so that the capture-free access in the lambda and the test's checks after the script
    // share one record.
    static Read r;
    Behaviour beh;
    beh.doIt = [s](const MArgList& args) {
        MStatus st;
        MArgDatabase db(s, args, &st);
        if (!st) return st;
        // The integer reader refuses 3.5 instead of truncating it; the double reader then gets 3.5
        // exactly.
        r.intStatus35 = db.getFlagArgument("-o", 0, r.intOf35);
        db.getFlagArgument("-o", 0, r.d);
        db.getFlagArgument("-bool", 0, r.b);
        r.missing = db.getFlagArgument("-o", 1, r.d);
        r.ivUses = db.numberOfFlagUses("-iv");
        r.pUses = db.numberOfFlagUses("-p");
        MArgList list;
        // The list is pre-filled, so the expected {"first", "b"} shows that getFlagArgumentList
        // appends to the list rather than replacing it.
        list.addArg(MString("first"));
        db.getFlagArgumentList("-iv", 1, list);
        for (unsigned i = 0; i < list.length(); ++i) r.secondUse.push_back(list.asString(i).asChar());
        MArgList points;
        db.getFlagArgumentList("-p", 1, points);
        // The second use of -p must carry all three values, starting with 4.
        r.intStatus3 = points.length() == 3 ? MStatus() : MStatus(MStatus::kFailure);
        r.intOf3 = points.asInt(0);
        // "-iv" was used twice, so use index 2 does not exist and the read fails.
        r.absent = db.getFlagArgumentList("-iv", 2, list);
        return MStatus();
    };
    ASSERT_TRUE(cmdtest::registerTestCommand("tcRead", beh, s));
    ASSERT_TRUE(standin::runScript("tcRead -o 3.5 -b yes -iv a.vtx[1] -iv b -p 1 2 3 -p 4 5 6;"));
    EXPECT_EQ(r.intStatus35, MStatus::kFailure) << "3.5 is no integer";
    EXPECT_EQ(r.d, 3.5);
    EXPECT_TRUE(r.b);
    EXPECT_EQ(r.missing, MStatus::kFailure);
    EXPECT_EQ(r.ivUses, 2u);
    EXPECT_EQ(r.pUses, 2u);
    EXPECT_EQ(r.secondUse, (std::vector<std::string>{"first", "b"}));
    EXPECT_TRUE(r.intStatus3);
    EXPECT_EQ(r.intOf3, 4);
    EXPECT_EQ(r.absent, MStatus::kFailure);
}

// A flag name must start with "-". A short or long name already taken is refused, and a minimum
// above the maximum object count is refused.
TEST_F(ParserTest, SyntaxDeclarationsRefuseBadNames) {
    MSyntax s;
    EXPECT_TRUE(s.addFlag("-a", "-alpha"));
    EXPECT_EQ(s.addFlag("b", "-beta"), MStatus::kFailure);
    EXPECT_EQ(s.addFlag("-a", "-other"), MStatus::kFailure);
    EXPECT_EQ(s.addFlag("-x", "-alpha"), MStatus::kFailure);
    EXPECT_EQ(s.makeFlagMultiUse("-nope"), MStatus::kFailure);
    EXPECT_EQ(s.setObjectType(MSyntax::kStringObjects, 3, 2), MStatus::kFailure);
    // Copies do not share later declarations.
    MSyntax copy = s;
    // Adding "-c" succeeds on both the copy and the original, so neither saw the other's later
    // declaration.
    EXPECT_TRUE(copy.addFlag("-c", "-gamma"));
    EXPECT_TRUE(s.addFlag("-c", "-gamma"));
}

TEST_F(ParserTest, InjectedDatabaseFailure) {
    use(layerSyntax(), {"-n"});
    // The second database construction fails: "-n a" parses, "-n b" fails with kFailure and no
    // flags, and "-n c" parses again.
    standin::testing::failCall("MArgDatabase::MArgDatabase", 2);
    parse("-n a");
    EXPECT_TRUE(parsed.status);
    parse("-n b");
    EXPECT_EQ(parsed.status, MStatus::kFailure);
    EXPECT_TRUE(parsed.flags.empty());
    parse("-n c");
    EXPECT_TRUE(parsed.status);
}

}  // namespace
