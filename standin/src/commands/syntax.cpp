// MSyntax, and the parse of an argument list against it (MArgParser, MArgDatabase).
#include <maya/MArgDatabase.h>
#include <maya/MArgParser.h>
#include <maya/MStringArray.h>
#include <maya/MSyntax.h>

#include "commands/commands.h"
#include "support/testHooks.h"
#include "support/object.h"

#include <cctype>

namespace standin {
namespace detail {

// A dashed name must equal a flag's short or long name exactly. An undashed name is matched
// against the names without their leading dash. For example, with "-st"/"-state", both "-st" and
// "state" find the flag, "s" does not, and an empty name always gives -1.
int SyntaxData::find(const std::string& name) const {
    if (name.empty()) return -1;
    const bool dashed = name[0] == '-';
    for (size_t i = 0; i < flags.size(); ++i) {
        const FlagDef& f = flags[i];
        if (dashed) {
            if (f.shortName == name || f.longName == name) return static_cast<int>(i);
        } else if (f.shortName.compare(1, std::string::npos, name) == 0 ||
                   (!f.longName.empty() && f.longName.compare(1, std::string::npos, name) == 0)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

namespace {

// MSyntax copies share one SyntaxData. Before a write, a shared copy is cloned, so a syntax
// already stored on a command entry does not change when another holder is edited.
std::shared_ptr<SyntaxData>& writable(std::shared_ptr<SyntaxData>& data) {
    if (!data) data = std::make_shared<SyntaxData>();
    else if (data.use_count() > 1) data = std::make_shared<SyntaxData>(*data);
    return data;
}

// Selection items are read as text, the same way strings are.
bool stringLike(MSyntax::MArgType t) { return t == MSyntax::kString || t == MSyntax::kSelectionItem; }

// Checks only that the argument converts; the converted value is thrown away. Distance, angle and
// time are all accepted as plain numbers.
bool converts(const Arg& a, MSyntax::MArgType t) {
    bool b;
    int i;
    unsigned u;
    double d;
    std::string s;
    switch (t) {
        case MSyntax::kBoolean: return argToBool(a, b);
        case MSyntax::kLong: return argToInt(a, i);
        case MSyntax::kUnsigned: return argToUnsigned(a, u);
        case MSyntax::kDouble:
        case MSyntax::kDistance:
        case MSyntax::kAngle:
        case MSyntax::kTime: return argToDouble(a, d);
        case MSyntax::kString:
        case MSyntax::kSelectionItem: return argToText(a, s);
        default: return false;
    }
}

// Names the expected type in error messages, using the same grouping of types as converts.
const char* typeName(MSyntax::MArgType t) {
    switch (t) {
        case MSyntax::kBoolean: return "a boolean";
        case MSyntax::kLong: return "an integer";
        case MSyntax::kUnsigned: return "an unsigned integer";
        case MSyntax::kDouble:
        case MSyntax::kDistance:
        case MSyntax::kAngle:
        case MSyntax::kTime: return "a number";
        default: return "a string";
    }
}

// The parse makes one pass over the tokens. Modes are found first, because query mode makes flag
// arguments optional. Non-flag tokens are collected as positional arguments, and each flag
// consumes its own arguments by advancing the index. Positional tokens are then split into command
// arguments and objects, and the results are written into the ParserImpl.
class Parse {
public:
    Parse(const SyntaxData& s, const std::vector<Arg>& args, ParserImpl& out)
        : syntax_(s), args_(args), out_(out) {}

    MStatus run() {
        // Sizing uses to the number of flags lets any valid flag index be read later, even for
        // flags that were never used.
        out_.uses.assign(syntax_.flags.size(), {});
        findModes();
        std::vector<const Arg*> positional;
        for (size_t i = 0; i < args_.size(); ++i) {
            const Arg& a = args_[i];
            if (!isFlag(a)) {
                positional.push_back(&a);
                continue;
            }
            int f = syntax_.find(a.text);
            if (f < 0) {
                // Query and edit mode flags were already recorded by findModes, so they are
                // skipped here.
                if (isModeFlag(a.text)) continue;
                return fail("invalid flag " + a.text);
            }
            MStatus s = takeFlag(static_cast<size_t>(f), i);
            if (!s) return s;
        }
        return placePositional(positional);
    }

private:
    // Arguments of kind String or Array never count as flags. A dash followed by a letter is
    // always a flag. A dash followed by anything else, as in "-5", is a flag only when declared,
    // so negative numbers pass through as values.
    bool isFlag(const Arg& a) const {
        if (a.kind == ArgKind::String || a.kind == ArgKind::Array) return false;
        const std::string& t = a.text;
        if (t.size() >= 2 && t[0] == '-' && std::isalpha(static_cast<unsigned char>(t[1]))) return true;
        return t.size() >= 2 && t[0] == '-' && syntax_.find(t) >= 0;
    }

    // Built-in mode flags; a declared name shadows them.
    bool isQueryFlag(const std::string& t) const {
        return syntax_.query && (t == "-query" || t == "-q") && syntax_.find(t) < 0;
    }
    bool isEditFlag(const std::string& t) const {
        return syntax_.edit && (t == "-edit" || t == "-e") && syntax_.find(t) < 0;
    }
    bool isModeFlag(const std::string& t) const { return isQueryFlag(t) || isEditFlag(t); }

    // The mode decides whether flag arguments are optional, wherever the mode flag stands.
    void findModes() {
        for (const Arg& a : args_) {
            if (!isFlag(a)) continue;
            if (isQueryFlag(a.text)) out_.query = true;
            if (isEditFlag(a.text)) out_.edit = true;
        }
    }

    // A second use of a flag fails unless the flag is multi-use, and each use records its own
    // argument list. Outside query mode, every declared argument must be present and convert. In
    // query mode, reading stops at the first missing or unfitting token, which stays positional.
    MStatus takeFlag(size_t f, size_t& i) {
        const FlagDef& def = syntax_.flags[f];
        auto& uses = out_.uses[f];
        if (!uses.empty() && !def.multiUse)
            return fail("flag " + args_[i].text + " may be used only once");
        uses.emplace_back();
        std::vector<Arg>& taken = uses.back();
        for (size_t k = 0; k < def.args.size(); ++k) {
            MSyntax::MArgType t = def.args[k];
            // The next token is available only if it exists and is not itself a flag.
            bool present = i + 1 < args_.size() && !isFlag(args_[i + 1]);
            if (out_.query) {
                // Query arguments are optional: take the next token only when it fits and is not
                // the name of an object the query is about.
                if (!present || !converts(args_[i + 1], t)) break;
                // In a query such as "-q -n box", a string that names an object is left as the
                // object the query is about rather than taken as the flag's value.
                if (stringLike(t) && args_[i + 1].kind != ArgKind::Number &&
                    namesObject(args_[i + 1].text))
                    break;
            } else {
                if (!present) return fail("flag " + def.shortName + " needs " + std::to_string(def.args.size()) +
                                          (def.args.size() == 1 ? " argument" : " arguments"));
                if (!converts(args_[i + 1], t))
                    return fail("flag " + def.shortName + " needs " + typeName(t) + ", not \"" +
                                argSource(args_[i + 1]) + "\"");
            }
            // Pre-incrementing i consumes the token, so the loop in run() does not see it again as
            // positional.
            taken.push_back(args_[++i]);
        }
        return MStatus();
    }

    // Leading positional tokens fill the declared command arguments in order, and fewer than
    // declared is accepted. The remaining tokens become objects only when an object format is set,
    // and otherwise they are an error. Under kSelectionList each object name must resolve. With
    // none given and selection as default, the count comes from the active selection.
    MStatus placePositional(const std::vector<const Arg*>& positional) {
        size_t nArgs = syntax_.commandArgs.size();
        size_t k = 0;
        for (; k < positional.size() && k < nArgs; ++k) {
            if (!converts(*positional[k], syntax_.commandArgs[k]))
                return fail("argument " + std::to_string(k + 1) + " must be " +
                            typeName(syntax_.commandArgs[k]) + ", not \"" + argSource(*positional[k]) +
                            "\"");
            out_.commandArgs.push_back(*positional[k]);
        }
        if (syntax_.objectFormat == MSyntax::kNone || syntax_.objectFormat == MSyntax::kInvalidObjectFormat) {
            if (k < positional.size())
                return fail("too many arguments: \"" + argSource(*positional[k]) + "\"");
            return MStatus();
        }
        for (; k < positional.size(); ++k) {
            std::string text;
            if (!argToText(*positional[k], text)) return fail("an object must be a name, not a list");
            if (syntax_.objectFormat == MSyntax::kSelectionList && !namesObject(text))
                return fail("no object matches name: " + text);
            out_.objects.push_back(text);
        }
        size_t count = out_.objects.size();
        if (count == 0 && syntax_.selectionAsDefault && syntax_.objectFormat == MSyntax::kSelectionList) {
            out_.objectsFromSelection = true;
            count = activeSelectionLength();
        }
        // For example, with a minimum of 1, selection as default and nothing selected, this fails
        // with "1 object is needed (nothing selected)".
        if (count < syntax_.minObjects)
            return fail(std::to_string(syntax_.minObjects) +
                        (syntax_.minObjects == 1 ? " object is needed" : " objects are needed") +
                        (out_.objectsFromSelection ? " (nothing selected)" : ""));
        if (count > syntax_.maxObjects) return fail("too many objects");
        return MStatus();
    }

    MStatus fail(const std::string& detail) { return Access::status(MStatus::kInvalidParameter, detail); }

    const SyntaxData& syntax_;
    const std::vector<Arg>& args_;
    ParserImpl& out_;
};

// Only the first use of a multi-use flag is read here. The later uses are reached through
// getFlagArgumentList.
const std::vector<Arg>* firstUse(const ParserImpl* p, const char* flag) {
    if (!p || !p->syntax || !flag) return nullptr;
    int f = p->syntax->find(flag);
    if (f < 0 || p->uses[f].empty()) return nullptr;
    return &p->uses[f].front();
}

MStatus noArgument(const char* flag, unsigned index) {
    return Access::status(MStatus::kFailure, std::string("no argument ") + std::to_string(index) +
                                                 " for flag " + (flag ? flag : ""));
}

// result is written only when every check and the conversion succeed. On any failure the caller's
// variable keeps its old value.
template <class T, class Convert>
MStatus flagArgument(const ParserImpl* p, const char* flag, unsigned index, T& result, Convert convert) {
    MStatus s;
    if (STANDIN_INJECT("MArgParser::getFlagArgument", &s)) return s;
    const std::vector<Arg>* use = firstUse(p, flag);
    if (!use || index >= use->size()) return noArgument(flag, index);
    T v;
    if (!convert((*use)[index], v))
        return Access::status(MStatus::kFailure, std::string("argument of ") + flag + " does not convert");
    result = v;
    return MStatus();
}

template <class T, class Convert>
MStatus commandArgument(const ParserImpl* p, unsigned index, T& result, Convert convert) {
    MStatus s;
    if (STANDIN_INJECT("MArgParser::getCommandArgument", &s)) return s;
    if (!p || index >= p->commandArgs.size())
        return Access::status(MStatus::kFailure, "no command argument " + std::to_string(index));
    T v;
    if (!convert(p->commandArgs[index], v))
        return Access::status(MStatus::kFailure, "command argument " + std::to_string(index) +
                                                     " does not convert");
    result = v;
    return MStatus();
}

bool toMString(const Arg& a, MString& out) {
    std::string t;
    if (!argToText(a, t)) return false;
    out = MString(t.c_str(), static_cast<int>(t.size()));
    return true;
}

}  // namespace

// An MSyntax with no data parses as one with nothing declared. Afterwards out.syntax is never
// null, which the constructors below rely on.
MStatus parseArguments(const MSyntax& syntax, const MArgList& args, ParserImpl& out) {
    out.syntax = Access::impl(syntax);
    if (!out.syntax) out.syntax = std::make_shared<SyntaxData>();
    return Parse(*out.syntax, argsOf(args), out).run();
}

}  // namespace detail
}  // namespace standin

using standin::detail::Access;
using standin::detail::FlagDef;
using standin::detail::ParserImpl;
using standin::detail::SyntaxData;

// ---- MSyntax

MSyntax::MSyntax() {}
// The copy shares the other syntax's data, and writable() clones it on the first change.
MSyntax::MSyntax(const MSyntax& other) : fImpl(other.fImpl) {}
MSyntax::~MSyntax() {}
MSyntax& MSyntax::operator=(const MSyntax& other) {
    fImpl = other.fImpl;
    return *this;
}

// Both names must start with '-' and be at least two characters long, and the long name may be
// empty. Neither name may match any existing short or long name. Argument types are read until the
// first kNoArg, up to six of them.
MStatus MSyntax::addFlag(const char* shortName, const char* longName, MArgType a1, MArgType a2, MArgType a3,
                         MArgType a4, MArgType a5, MArgType a6) {
    std::string s = shortName ? shortName : "";
    std::string l = longName ? longName : "";
    auto named = [](const std::string& n) { return n.size() >= 2 && n[0] == '-'; };
    if (!named(s) || (!l.empty() && !named(l)))
        return Access::status(MStatus::kFailure, "flag names start with \"-\"");
    const SyntaxData* current = fImpl.get();
    if (current && (current->find(s) >= 0 || (!l.empty() && current->find(l) >= 0)))
        return Access::status(MStatus::kFailure, "flag " + s + " is already declared");
    // Covers a short name equal to its own long name, which the search against existing flags
    // cannot catch.
    if (s == l) return Access::status(MStatus::kFailure, "flag " + s + " is declared twice");
    FlagDef def;
    def.shortName = s;
    def.longName = l;
    for (MArgType t : {a1, a2, a3, a4, a5, a6}) {
        if (t == kNoArg) break;
        // Types outside the enum's valid range fail the whole call, and no flag is added.
        if (t <= kNoArg || t >= kLastArgType)
            return Access::status(MStatus::kFailure, "invalid argument type for flag " + s);
        def.args.push_back(t);
    }
    standin::detail::writable(fImpl)->flags.push_back(def);
    return MStatus();
}

// The name is looked up with find, so a short name, a long name or an undashed name all work.
MStatus MSyntax::makeFlagMultiUse(const char* flagName) {
    int f = fImpl && flagName ? fImpl->find(flagName) : -1;
    if (f < 0)
        return Access::status(MStatus::kFailure,
                              std::string("no flag named ") + (flagName ? flagName : "(null)"));
    standin::detail::writable(fImpl)->flags[f].multiUse = true;
    return MStatus();
}

MStatus MSyntax::addArg(MArgType arg) {
    if (arg <= kNoArg || arg >= kLastArgType)
        return Access::status(MStatus::kFailure, "invalid command argument type");
    standin::detail::writable(fImpl)->commandArgs.push_back(arg);
    return MStatus();
}

void MSyntax::useSelectionAsDefault(bool useSelection) {
    standin::detail::writable(fImpl)->selectionAsDefault = useSelection;
}

// Declares which object format the command takes and how many objects it accepts. The minimum may
// equal the maximum, but may not exceed it.
MStatus MSyntax::setObjectType(MObjectFormat objectFormat, unsigned int minimumObjects,
                               unsigned int maximumObjects) {
    if (objectFormat <= kInvalidObjectFormat || objectFormat >= kLastObjectFormat)
        return Access::status(MStatus::kFailure, "invalid object format");
    if (minimumObjects > maximumObjects)
        return Access::status(MStatus::kFailure, "minimum object count above the maximum");
    auto& d = standin::detail::writable(fImpl);
    d->objectFormat = objectFormat;
    d->minObjects = minimumObjects;
    d->maxObjects = maximumObjects;
    return MStatus();
}

MStatus MSyntax::setObjectType(MObjectFormat objectFormat, unsigned int minimumObjects) {
    // Without a maximum, the object count is unbounded.
    return setObjectType(objectFormat, minimumObjects, UINT_MAX);
}

void MSyntax::enableQuery(bool supportsQuery) { standin::detail::writable(fImpl)->query = supportsQuery; }
void MSyntax::enableEdit(bool supportsEdit) { standin::detail::writable(fImpl)->edit = supportsEdit; }

// ---- MArgParser

MArgParser::MArgParser() : fImpl(new ParserImpl) {}

// On failure the syntax is kept and everything else is emptied, with uses resized to the flag
// count. Declared flags then read as unset instead of indexing out of range.
MArgParser::MArgParser(const MSyntax& syntax, const MArgList& argList, MStatus* ReturnStatus)
    : fImpl(new ParserImpl) {
    MStatus s = standin::detail::parseArguments(syntax, argList, *fImpl);
    if (!s) {
        auto keep = fImpl->syntax;
        *fImpl = ParserImpl();
        fImpl->syntax = keep;
        fImpl->uses.assign(keep->flags.size(), {});
    }
    standin::detail::setStatus(ReturnStatus, s);
}

MArgParser::MArgParser(const MArgParser& other) : fImpl(new ParserImpl(*other.fImpl)) {}
MArgParser::~MArgParser() { delete fImpl; }

MArgParser& MArgParser::operator=(const MArgParser& other) {
    if (this != &other) *fImpl = *other.fImpl;
    return *this;
}

// An undeclared name gives false with a failure status, and a declared but unused flag gives false
// with success. Only the status tells the two cases apart.
bool MArgParser::isFlagSet(const char* flag, MStatus* ReturnStatus) const {
    int f = fImpl->syntax && flag ? fImpl->syntax->find(flag) : -1;
    if (f < 0) {
        standin::detail::setStatus(ReturnStatus,
                                   Access::status(MStatus::kFailure,
                                                  std::string("no flag named ") + (flag ? flag : "(null)")));
        return false;
    }
    standin::detail::setStatus(ReturnStatus, MStatus());
    return !fImpl->uses[f].empty();
}

bool MArgParser::isEdit(MStatus* ReturnStatus) const {
    standin::detail::setStatus(ReturnStatus, MStatus());
    return fImpl->edit;
}

bool MArgParser::isQuery(MStatus* ReturnStatus) const {
    standin::detail::setStatus(ReturnStatus, MStatus());
    return fImpl->query;
}

// Counts distinct flags used, not uses, so one multi-use flag given three times counts once.
unsigned int MArgParser::numberOfFlagsUsed() const {
    unsigned n = 0;
    for (const auto& u : fImpl->uses) n += u.empty() ? 0 : 1;
    return n;
}

unsigned int MArgParser::numberOfFlagUses(const char* flag) const {
    int f = fImpl->syntax && flag ? fImpl->syntax->find(flag) : -1;
    return f < 0 ? 0 : static_cast<unsigned>(fImpl->uses[f].size());
}

MStatus MArgParser::getFlagArgument(const char* flag, unsigned int index, bool& result) const {
    return standin::detail::flagArgument(fImpl, flag, index, result, standin::detail::argToBool);
}
MStatus MArgParser::getFlagArgument(const char* flag, unsigned int index, int& result) const {
    return standin::detail::flagArgument(fImpl, flag, index, result, standin::detail::argToInt);
}
MStatus MArgParser::getFlagArgument(const char* flag, unsigned int index, unsigned int& result) const {
    return standin::detail::flagArgument(fImpl, flag, index, result, standin::detail::argToUnsigned);
}
MStatus MArgParser::getFlagArgument(const char* flag, unsigned int index, double& result) const {
    return standin::detail::flagArgument(fImpl, flag, index, result, standin::detail::argToDouble);
}
MStatus MArgParser::getFlagArgument(const char* flag, unsigned int index, MString& result) const {
    return standin::detail::flagArgument(fImpl, flag, index, result, standin::detail::toMString);
}

// i selects a use of the flag, not an argument. That use's arguments are appended to args without
// clearing what it already holds.
MStatus MArgParser::getFlagArgumentList(const char* flag, unsigned int i, MArgList& args) const {
    MStatus s;
    if (STANDIN_INJECT("MArgParser::getFlagArgumentList", &s)) return s;
    int f = fImpl->syntax && flag ? fImpl->syntax->find(flag) : -1;
    if (f < 0 || i >= fImpl->uses[f].size())
        return Access::status(MStatus::kFailure, std::string("flag ") + (flag ? flag : "(null)") +
                                                     " has no use " + std::to_string(i));
    auto& out = Access::impl(args)->args;
    const auto& use = fImpl->uses[f][i];
    out.insert(out.end(), use.begin(), use.end());
    return MStatus();
}

MStatus MArgParser::getCommandArgument(unsigned int index, bool& result) const {
    return standin::detail::commandArgument(fImpl, index, result, standin::detail::argToBool);
}
MStatus MArgParser::getCommandArgument(unsigned int index, int& result) const {
    return standin::detail::commandArgument(fImpl, index, result, standin::detail::argToInt);
}
MStatus MArgParser::getCommandArgument(unsigned int index, double& result) const {
    return standin::detail::commandArgument(fImpl, index, result, standin::detail::argToDouble);
}
MStatus MArgParser::getCommandArgument(unsigned int index, MString& result) const {
    return standin::detail::commandArgument(fImpl, index, result, standin::detail::toMString);
}

// Always succeeds, returning the object names exactly as written. They are not resolved against
// the scene here.
MStatus MArgParser::getObjects(MStringArray& result) const {
    result.clear();
    for (const std::string& o : fImpl->objects) result.append(MString(o.c_str(), static_cast<int>(o.size())));
    return MStatus();
}

// ---- MArgDatabase

MArgDatabase::MArgDatabase() {}

// A planned failure returns before parsing, which leaves the default ParserImpl with a null
// syntax. Every flag lookup then fails with a status rather than indexing.
MArgDatabase::MArgDatabase(const MSyntax& syntax, const MArgList& argList, MStatus* ReturnStatus) {
    MStatus s;
    if (STANDIN_INJECT("MArgDatabase::MArgDatabase", &s)) {
        standin::detail::setStatus(ReturnStatus, s);
        return;
    }
    s = standin::detail::parseArguments(syntax, argList, *fImpl);
    if (!s) {
        auto keep = fImpl->syntax;
        *fImpl = ParserImpl();
        fImpl->syntax = keep;
        fImpl->uses.assign(keep->flags.size(), {});
    }
    standin::detail::setStatus(ReturnStatus, s);
}

MArgDatabase::MArgDatabase(const MArgDatabase& other) : MArgParser(other) {}
MArgDatabase::~MArgDatabase() {}

MArgDatabase& MArgDatabase::operator=(const MArgDatabase& other) {
    MArgParser::operator=(other);
    return *this;
}
