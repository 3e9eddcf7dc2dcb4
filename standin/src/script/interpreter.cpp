// The script language: statements, variables, print, backquotes and lists; runScript and
// MGlobal::executeCommand.
#include <maya/MDoubleArray.h>
#include <maya/MGlobal.h>
#include <maya/MIntArray.h>
#include <maya/MStringArray.h>
#include <standin/host.h>

#include "commands/commands.h"
#include "support/testHooks.h"
#include "support/object.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>

namespace standin {
namespace detail {
namespace {

// ---- syntax tree

struct Statement;

// Only the fields matching kind are filled: literal for Literal, var and optionally index for Var,
// elements for List, and command for Backquote; line is the line where the term starts.
struct Term {
    enum Kind { Literal, Var, List, Backquote };
    Kind kind = Literal;
    int line = 0;
    Arg literal;                          // Literal
    std::string var;                      // Var
    std::shared_ptr<Term> index;          // Var with [i]
    std::vector<Term> elements;           // List
    std::shared_ptr<Statement> command;   // Backquote
};

// source is the trimmed statement text with a ";" appended, and runScriptText echoes it. name
// holds the command word or the variable name without "$". expr is set for Assign and Print, and
// for Declare only when there is an initializer.
struct Statement {
    enum Kind { Command, Assign, Declare, Print };
    Kind kind = Command;
    int line = 0;
    std::string source;
    std::string name;  // command or variable
    std::vector<Term> args;
    std::shared_ptr<Term> expr;
    ScriptValue::Kind declared = ScriptValue::None;  // Declare: scalar kind
    bool declaredArray = false;
};

// incomplete marks errors that more text could cure, such as an unterminated string, list, comment
// or backquote, or a missing ";" in strict mode. scriptIsIncomplete returns this flag.
struct ParseError {
    int line;
    std::string reason;
    bool incomplete;
};

// Bare words also take ".", "|", ":", "*", "?", "[" and "]", so a path or a wildcard pattern reads
// as one term. A "-" is only taken at the start of a run or as an exponent sign.
bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '|' || c == ':' ||
           c == '*' || c == '?' || c == '[' || c == ']';
}

bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Every recursion of reading and running (terms within terms, scripts run from within scripts) stops at
// this depth with "nesting too deep", far below what the stack holds.
const int MAX_NESTING = 64;

// s_ is a reference, so the text must outlive the parser. depth_ carries the term nesting count
// into the inner parsers created for backquotes.
class Parser {
public:
    Parser(const std::string& text, int firstLine, bool strict = false, int depth = 0)
        : s_(text), line_(firstLine), strict_(strict), depth_(depth) {}

    // Reads statements until the end of the text. Runs of ";" are empty statements and are
    // skipped, so ";;" gives no statements.
    std::vector<Statement> script() {
        std::vector<Statement> out;
        for (;;) {
            skipSpace();
            if (atEnd()) break;
            if (peek() == ';') {  // empty statement
                ++pos_;
                continue;
            }
            size_t start = pos_;
            Statement st = statement();
            skipSpace();
            // The last statement of a text may leave out its ";", except where more text may follow.
            if (atEnd() && strict_) throw ParseError{line_, "missing \";\"", true};
            if (!atEnd() && peek() != ';') throw ParseError{line_, "expected \";\" before " + describe(), false};
            // pos_ sits on the ";" or at the end here, so the source excludes the separator and
            // gets exactly one ";" appended.
            st.source = trimmed(s_.substr(start, pos_ - start)) + ";";
            // The ";" is consumed only after the source is taken.
            if (!atEnd()) ++pos_;
            out.push_back(std::move(st));
        }
        return out;
    }

    // The inside of `...`: one statement, a final ";" optional.
    Statement single() {
        skipSpace();
        if (atEnd()) throw ParseError{line_, "empty command in backquotes", false};
        Statement st = statement();
        skipSpace();
        if (!atEnd() && peek() == ';') ++pos_;
        skipSpace();
        // Only one statement fits in backquotes: for "`a; b`" this fails at "b".
        if (!atEnd()) throw ParseError{line_, "unexpected " + describe() + " in backquotes", false};
        // Assignments, declarations and print produce no value, so they are refused inside
        // backquotes.
        if (st.kind != Statement::Command) throw ParseError{line_, "backquotes hold a command", false};
        return st;
    }

private:
    bool atEnd() const { return pos_ >= s_.size(); }
    char peek(size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }

    std::string describe() const {
        if (atEnd()) return "end of text";
        return std::string("\"") + peek() + "\"";
    }

    static std::string trimmed(const std::string& t) {
        size_t b = t.find_first_not_of(" \t\r\n");
        size_t e = t.find_last_not_of(" \t\r\n");
        return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
    }

    void skipSpace() {
        for (;;) {
            if (atEnd()) return;
            char c = peek();
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '/' && peek(1) == '/') {
                while (!atEnd() && peek() != '\n') ++pos_;
            } else if (c == '/' && peek(1) == '*') {
                int startLine = line_;
                pos_ += 2;
                while (!atEnd() && !(peek() == '*' && peek(1) == '/')) {
                    if (peek() == '\n') ++line_;
                    ++pos_;
                }
                if (atEnd()) throw ParseError{startLine, "unterminated comment", true};
                pos_ += 2;
            } else {
                return;
            }
        }
    }

    std::string name() {
        size_t b = pos_;
        while (!atEnd() && isNameChar(peek())) ++pos_;
        return s_.substr(b, pos_ - b);
    }

    // Expects pos_ on the "$". The name must start with a letter or "_"; for "$1" this throws.
    std::string variableName() {
        ++pos_;  // '$'
        if (!isNameStart(peek())) throw ParseError{line_, "invalid variable name", false};
        return name();
    }

    // A statement is chosen by its first token. A leading "$" makes an assignment. The words int,
    // float or string make a declaration only when a "$" follows; otherwise they fall through to
    // become a command name. The word print makes a print statement. Any other word is a command
    // whose arguments run up to ";" or the end.
    Statement statement() {
        Statement st;
        st.line = line_;
        char c = peek();
        if (c == '$') {
            st.kind = Statement::Assign;
            st.name = variableName();
            skipSpace();
            // The error is incomplete only when the text ended before "=", as in "$x".
            if (peek() != '=') throw ParseError{line_, "expected \"=\" after $" + st.name, atEnd()};
            ++pos_;
            st.expr = std::make_shared<Term>(value());
            return st;
        }
        if (!isNameStart(c)) throw ParseError{line_, "expected a statement, found " + describe(), false};
        std::string word = bareRun();
        // "int $x" declares, while "int -h" is an ordinary command named int.
        if (word == "int" || word == "float" || word == "string") {
            skipSpace();
            if (peek() == '$') {
                st.kind = Statement::Declare;
                st.declared = word == "int" ? ScriptValue::Int : word == "float" ? ScriptValue::Double : ScriptValue::String;
                st.name = variableName();
                // The "[" must follow the name directly, as in "int $a[]". A space between them
                // leaves "[" for the check after skipSpace, which then fails on the ";" test.
                if (peek() == '[') {
                    ++pos_;
                    if (peek() != ']') throw ParseError{line_, "expected \"[]\" in declaration", atEnd()};
                    ++pos_;
                    st.declaredArray = true;
                }
                skipSpace();
                if (peek() == '=') {
                    ++pos_;
                    st.expr = std::make_shared<Term>(value());
                }
                return st;
            }
        }
        if (word == "print") {
            st.kind = Statement::Print;
            st.expr = std::make_shared<Term>(value());
            return st;
        }
        st.kind = Statement::Command;
        st.name = word;
        for (;;) {
            skipSpace();
            if (atEnd() || peek() == ';') break;
            st.args.push_back(term());
        }
        return st;
    }

    // Allows one leading "-" and a sign right after "e" or "E" when a digit follows. So "1.5e-3"
    // stays one run, but "a-b" stops at the "-".
    std::string bareRun() {
        size_t b = pos_;
        if (peek() == '-') ++pos_;
        while (!atEnd()) {
            char c = peek();
            if (isWordChar(c)) {
                ++pos_;
            } else if ((c == '+' || c == '-') && pos_ > b && (s_[pos_ - 1] == 'e' || s_[pos_ - 1] == 'E') &&
                       std::isdigit(static_cast<unsigned char>(peek(1)))) {
                ++pos_;  // exponent sign
            } else {
                break;
            }
        }
        return s_.substr(b, pos_ - b);
    }

    // An expression: a value, not a bare word.
    Term value() {
        skipSpace();
        Term t = term();
        if (t.kind == Term::Literal && t.literal.kind != ArgKind::Number && t.literal.kind != ArgKind::String)
            throw ParseError{t.line, "expected a value, found " + t.literal.text, false};
        return t;
    }

    // Counts the terms being read within one another.
    class Nesting {
    public:
        explicit Nesting(Parser& p) : p_(p) {
            if (++p_.depth_ > MAX_NESTING) {
                --p_.depth_;
                throw ParseError{p_.line_, "nesting too deep", false};
            }
        }
        ~Nesting() { --p_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        Parser& p_;
    };

    // Reads one term. A quote gives a String literal. A backquote re-parses the text up to the
    // next backquote as a single statement. "{" gives a flat comma-separated list. "$" gives a
    // variable with an optional [index]. Any other word character, or "-" before one, gives a bare
    // literal.
    Term term() {
        Nesting nesting(*this);
        Term t;
        t.line = line_;
        if (atEnd()) throw ParseError{line_, "unexpected end of text", true};
        char c = peek();
        if (c == '"') {
            t.literal = Arg::string(quoted());
        } else if (c == '`') {
            t.kind = Term::Backquote;
            int startLine = line_;
            size_t b = ++pos_;
            // The first following backquote ends the term, so backquotes cannot nest inside each
            // other.
            while (!atEnd() && peek() != '`') {
                if (peek() == '\n') ++line_;
                ++pos_;
            }
            if (atEnd()) throw ParseError{startLine, "unterminated backquote", true};
            std::string inside = s_.substr(b, pos_ - b);
            // The inner parser starts counting at the backquote's line, so its errors report lines
            // of the outer text. It also inherits depth_, so nesting through backquotes still
            // stops at MAX_NESTING.
            Parser inner(inside, startLine, false, depth_);
            t.command = std::make_shared<Statement>(inner.single());
            // Steps over the closing backquote only after the inside has parsed.
            ++pos_;
        } else if (c == '{') {
            t.kind = Term::List;
            ++pos_;
            skipSpace();
            // "{}" yields a List with no elements; evaluate later types it as a string array.
            if (peek() == '}') {
                ++pos_;
                return t;
            }
            for (;;) {
                skipSpace();
                if (atEnd()) throw ParseError{line_, "unterminated list", true};
                // Refused before reading it: a run of "{" must not recurse.
                if (peek() == '{') throw ParseError{line_, "lists do not nest", false};
                Term e = term();
                t.elements.push_back(std::move(e));
                skipSpace();
                if (atEnd()) throw ParseError{line_, "unterminated list", true};
                if (peek() == ',') {
                    ++pos_;
                    continue;
                }
                if (peek() == '}') {
                    ++pos_;
                    break;
                }
                throw ParseError{line_, "expected \",\" or \"}\" in list, found " + describe(), false};
            }
        } else if (c == '$') {
            t.kind = Term::Var;
            t.var = variableName();
            if (peek() == '[') {
                ++pos_;
                skipSpace();
                Term index;
                index.line = line_;
                // An index is only a variable or an integer literal, never an expression. "$a[-1]"
                // parses, but running it fails as out of range.
                if (peek() == '$') {
                    index.kind = Term::Var;
                    index.var = variableName();
                } else {
                    size_t b = pos_;
                    if (peek() == '-') ++pos_;
                    while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
                    // Refuses an empty index and a lone "-", as in "$a[]" or "$a[-]".
                    if (pos_ == b || (pos_ == b + 1 && s_[b] == '-'))
                        throw ParseError{line_, "an index is an integer or a variable", atEnd()};
                    index.literal = Arg::bare(s_.substr(b, pos_ - b));
                }
                skipSpace();
                if (peek() != ']') throw ParseError{line_, "expected \"]\"", atEnd()};
                ++pos_;
                t.index = std::make_shared<Term>(std::move(index));
            }
        } else if (isWordChar(c) || (c == '-' && (isWordChar(peek(1))))) {
            std::string run = bareRun();
            t.literal = Arg::bare(run);
        } else {
            throw ParseError{line_, "unexpected " + describe(), false};
        }
        return t;
    }

    std::string quoted() {
        int startLine = line_;
        ++pos_;
        std::string out;
        for (;;) {
            if (atEnd()) throw ParseError{startLine, "unterminated string", true};
            char c = s_[pos_++];
            if (c == '"') break;
            if (c == '\n') ++line_;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character cannot end the string, so it is reported as
            // unterminated at the opening line.
            if (atEnd()) throw ParseError{startLine, "unterminated string", true};
            char e = s_[pos_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                default: throw ParseError{line_, std::string("unknown escape \\") + e, false};
            }
        }
        return out;
    }

    const std::string& s_;
    size_t pos_ = 0;
    int line_;
    bool strict_;
    int depth_;
};

// ---- running

struct RuntimeError {
    int line;
    std::string reason;
};

// One table holds the variables of every script on every call, so values persist between
// runScriptText calls. It is allocated once and never deleted, so it is never destroyed at program
// exit.
std::map<std::string, ScriptValue>& variables() {
    static std::map<std::string, ScriptValue>* v = new std::map<std::string, ScriptValue>;
    return *v;
}

ScriptValue literalValue(const Arg& a) {
    if (a.kind == ArgKind::Number) {
        // Only integral numbers within int range become Int: 42 gives Int, 3000000000 and 2.5 give
        // Double.
        if (a.integral && a.number >= INT_MIN && a.number <= INT_MAX) return ScriptValue::ofInt(static_cast<int>(a.number));
        return ScriptValue::ofDouble(a.number);
    }
    return ScriptValue::ofString(a.text);
}

// A scalar keeps its single value at index 0, so scalars and arrays share a case. The default
// branch reads strings.
ScriptValue element(const ScriptValue& v, size_t i) {
    switch (v.kind) {
        case ScriptValue::Int:
        case ScriptValue::IntArray: return ScriptValue::ofInt(v.ints[i]);
        case ScriptValue::Double:
        case ScriptValue::DoubleArray: return ScriptValue::ofDouble(v.doubles[i]);
        default: return ScriptValue::ofString(v.strings[i]);
    }
}

// Turns one element back into a typed command argument. A string value with no element becomes an
// empty string.
Arg argOf(const ScriptValue& scalar) {
    switch (scalar.kind) {
        case ScriptValue::Int: return Arg::integer(scalar.ints[0]);
        case ScriptValue::Double: return Arg::real(scalar.doubles[0]);
        default: return Arg::string(scalar.strings.empty() ? std::string() : scalar.strings[0]);
    }
}

ScriptValue::Kind scalarKind(ScriptValue::Kind k) {
    switch (k) {
        case ScriptValue::IntArray: return ScriptValue::Int;
        case ScriptValue::DoubleArray: return ScriptValue::Double;
        case ScriptValue::StringArray: return ScriptValue::String;
        default: return k;
    }
}

ScriptValue::Kind arrayKind(ScriptValue::Kind k) {
    switch (k) {
        case ScriptValue::Int: return ScriptValue::IntArray;
        case ScriptValue::Double: return ScriptValue::DoubleArray;
        case ScriptValue::String: return ScriptValue::StringArray;
        default: return k;
    }
}

// Converts a scalar to a scalar kind the way declarations do (text converts by its prefix).
ScriptValue convertScalar(const ScriptValue& v, ScriptValue::Kind to) {
    if (v.kind == ScriptValue::None) {
        if (to == ScriptValue::Int) return ScriptValue::ofInt(0);
        if (to == ScriptValue::Double) return ScriptValue::ofDouble(0);
        return ScriptValue::ofString("");
    }
    if (v.kind == to) return v;
    switch (to) {
        case ScriptValue::Int:
            if (v.kind == ScriptValue::Double) {
                double d = std::trunc(v.doubles[0]);
                return ScriptValue::ofInt(d > INT_MAX ? INT_MAX : d < INT_MIN ? INT_MIN : static_cast<int>(d));
            }
            return ScriptValue::ofInt(static_cast<int>(std::strtol(v.strings[0].c_str(), nullptr, 10)));
        case ScriptValue::Double:
            if (v.kind == ScriptValue::Int) return ScriptValue::ofDouble(v.ints[0]);
            return ScriptValue::ofDouble(std::strtod(v.strings[0].c_str(), nullptr));
        default: return ScriptValue::ofString(v.elementText(0));
    }
}

// Relies on the array kinds sorting at or after IntArray in the enum. A scalar target refuses
// arrays. An array target converts element by element: {1, 2.5} into int[] gives {1, 2}, and None
// gives an empty array of the target kind.
ScriptValue convert(const ScriptValue& v, ScriptValue::Kind to, int line) {
    const bool toArray = to >= ScriptValue::IntArray;
    if (!toArray) {
        if (v.isArray()) throw RuntimeError{line, "an array cannot be assigned to a scalar"};
        return convertScalar(v, to);
    }
    ScriptValue out;
    out.kind = to;
    ScriptValue::Kind el = scalarKind(to);
    if (v.kind == ScriptValue::None) return out;
    for (size_t i = 0; i < v.size(); ++i) {
        // Each converted scalar fills exactly one of the three vectors, so appending all three
        // keeps the output in order.
        ScriptValue e = convertScalar(element(v, i), el);
        out.ints.insert(out.ints.end(), e.ints.begin(), e.ints.end());
        out.doubles.insert(out.doubles.end(), e.doubles.begin(), e.doubles.end());
        out.strings.insert(out.strings.end(), e.strings.begin(), e.strings.end());
    }
    return out;
}

// CommandFailed carries a failing backquote's status out of any depth of evaluate. run and command
// return that status without reporting it again.
class Runner {
    struct CommandFailed {
        MStatus status;
    };

public:
    explicit Runner(const ScriptOptions& o) : options_(o) {}

    // Only Command statements produce a result. The other kinds reset result to None. A
    // RuntimeError is reported with its line and becomes kFailure.
    MStatus run(const Statement& st, ScriptValue& result) {
        try {
            switch (st.kind) {
                case Statement::Command: return command(st, true, result);
                case Statement::Assign: assign(st); break;
                case Statement::Declare: declare(st); break;
                case Statement::Print: print(st); break;
            }
            result = ScriptValue();
            return MStatus();
        } catch (const RuntimeError& e) {
            displayError("line " + std::to_string(e.line) + ": " + e.reason);
            return Access::status(MStatus::kFailure, e.reason);
        } catch (const CommandFailed& f) {
            return f.status;
        }
    }

private:
    // The arguments are built before the command runs, so a failing backquote stops the statement
    // first. The result is echoed only for top-level commands with showResults set, never for
    // commands inside backquotes.
    MStatus command(const Statement& st, bool topLevel, ScriptValue& result) {
        std::vector<Arg> args;
        try {
            // Only CommandFailed is caught here. A RuntimeError, such as an undeclared variable,
            // goes on to run, which reports it.
            for (const Term& t : st.args) appendArgs(t, args);
        } catch (const CommandFailed& f) {
            return f.status;
        }
        InvokeOptions io;
        io.undoEnabled = options_.undoEnabled;
        MStatus s = invokeCommand(st.name, makeArgList(std::move(args)), io, &result);
        if (s && topLevel && options_.showResults && result.kind != ScriptValue::None)
            emitMessage(testing::MessageKind::result, "// Result: " + result.text() + " //");
        return s;
    }

    ScriptValue backquote(const Term& t) {
        ScriptValue r;
        MStatus s = command(*t.command, false, r);
        if (!s) throw CommandFailed{s};
        return r;
    }

    // Returns a reference into the map. Lookups and assignments of other keys do not move map
    // nodes, so the reference stays valid.
    const ScriptValue& variable(const std::string& name, int line) {
        auto& vars = variables();
        auto it = vars.find(name);
        if (it == vars.end()) throw RuntimeError{line, "undeclared variable $" + name};
        return it->second;
    }

    // A variable without [i] yields its whole value. With an index, the index kind is checked
    // before the variable: for an int variable $n, "$n[0]" fails with "is not an array", and any
    // index outside 0..size-1 is out of range.
    ScriptValue indexed(const Term& t) {
        const ScriptValue& v = variable(t.var, t.line);
        if (!t.index) return v;
        ScriptValue iv = evaluate(*t.index);
        if (iv.kind != ScriptValue::Int) throw RuntimeError{t.line, "an index must be an integer"};
        int i = iv.ints[0];
        if (!v.isArray()) throw RuntimeError{t.line, "$" + t.var + " is not an array"};
        if (i < 0 || static_cast<size_t>(i) >= v.size())
            throw RuntimeError{t.line, "index " + std::to_string(i) + " out of range for $" + t.var};
        return element(v, static_cast<size_t>(i));
    }

    ScriptValue evaluate(const Term& t) {
        switch (t.kind) {
            case Term::Literal: return literalValue(t.literal);
            case Term::Var: return indexed(t);
            case Term::Backquote: return backquote(t);
            // The list kind widens as elements arrive: Int, then Double, then String, where String
            // wins in any order. Array elements are spread into the list. With $a = {1, 2}, "{$a,
            // 2.5}" gives the doubles [1, 2, 2.5], and "{1, "x"}" gives ["1", "x"].
            case Term::List: {
                std::vector<ScriptValue> items;
                ScriptValue::Kind kind = ScriptValue::IntArray;
                for (const Term& e : t.elements) {
                    ScriptValue v = evaluate(e);
                    for (size_t i = 0; i < v.size(); ++i) {
                        ScriptValue item = element(v, i);
                        if (item.kind == ScriptValue::String) kind = ScriptValue::StringArray;
                        else if (item.kind == ScriptValue::Double && kind == ScriptValue::IntArray) kind = ScriptValue::DoubleArray;
                        items.push_back(std::move(item));
                    }
                }
                // An empty list has no element to type it, so it becomes a string array.
                if (items.empty()) kind = ScriptValue::StringArray;
                ScriptValue out;
                out.kind = kind;
                for (const ScriptValue& item : items) {
                    ScriptValue e = convertScalar(item, scalarKind(kind));
                    out.ints.insert(out.ints.end(), e.ints.begin(), e.ints.end());
                    out.doubles.insert(out.doubles.end(), e.doubles.begin(), e.doubles.end());
                    out.strings.insert(out.strings.end(), e.strings.begin(), e.strings.end());
                }
                return out;
            }
        }
        // Every kind returns above; this only ends the function.
        return ScriptValue();
    }

    // Command arguments: arrays from variables and backquotes become separate arguments.
    void appendArgs(const Term& t, std::vector<Arg>& out) {
        switch (t.kind) {
            case Term::Literal: out.push_back(t.literal); return;
            case Term::List: {
                Arg list;
                list.kind = ArgKind::Array;
                for (const Term& e : t.elements) {
                    if (e.kind == Term::Literal) {
                        list.elements.push_back(e.literal);
                        continue;
                    }
                    ScriptValue v = evaluate(e);
                    for (size_t i = 0; i < v.size(); ++i) list.elements.push_back(argOf(element(v, i)));
                }
                out.push_back(std::move(list));
                return;
            }
            default: {
                ScriptValue v = t.kind == Term::Backquote ? backquote(t) : indexed(t);
                for (size_t i = 0; i < v.size(); ++i) out.push_back(argOf(element(v, i)));
            }
        }
    }

    // A failing command in backquotes has shown its error; the statement fails with its status.
    ScriptValue evaluateExpr(const Term& t) { return evaluate(t); }

    // An existing variable keeps its kind and converts the new value: for "int $x; $x = 2.7;" $x
    // becomes 2. A new variable takes the value's kind, and a None result is stored as an empty
    // string.
    void assign(const Statement& st) {
        ScriptValue v = evaluateExpr(*st.expr);
        auto& vars = variables();
        auto it = vars.find(st.name);
        if (it != vars.end()) {
            it->second = convert(v, it->second.kind, st.line);
        } else {
            if (v.kind == ScriptValue::None) v = ScriptValue::ofString("");
            vars[st.name] = std::move(v);
        }
    }

    // A declaration always replaces the variable, including its kind, even when it already exists.
    // Without an initializer the value is 0, 0.0, "" or an empty array.
    void declare(const Statement& st) {
        ScriptValue::Kind kind = st.declaredArray ? arrayKind(st.declared) : st.declared;
        ScriptValue v;
        if (st.expr) v = evaluateExpr(*st.expr);
        variables()[st.name] = convert(v, kind, st.line);
    }

    // An array prints one element per line, each followed by "\n". A scalar prints its text with
    // no newline, and None prints empty text.
    void print(const Statement& st) {
        ScriptValue v = evaluateExpr(*st.expr);
        std::string out;
        if (v.isArray()) {
            for (size_t i = 0; i < v.size(); ++i) out += v.elementText(i) + "\n";
        } else if (v.kind != ScriptValue::None) {
            out = v.elementText(0);
        }
        emitMessage(testing::MessageKind::info, out, false);
    }

    // This is a reference to the caller's options, so a Runner must not outlive them.
    const ScriptOptions& options_;
};

}  // namespace

namespace {

// Scripts run from within scripts (tool scripts, commands that execute text), on this thread.
thread_local int scriptNesting = 0;

// The counter is raised before the check and always lowered by the destructor. A refused run
// therefore does not leave the count raised.
class ScriptNesting {
public:
    ScriptNesting() { ++scriptNesting; }
    ~ScriptNesting() { --scriptNesting; }
    ScriptNesting(const ScriptNesting&) = delete;
    ScriptNesting& operator=(const ScriptNesting&) = delete;
    bool tooDeep() const { return scriptNesting > MAX_NESTING; }
};

}  // namespace

// The whole text is parsed before anything runs, so a syntax error anywhere runs no statement.
// Statements then run in order. status holds the first failure, failures counts them, and
// keepGoing decides whether to continue after one.
ScriptOutcome runScriptText(const std::string& text, const ScriptOptions& options) {
    ScriptOutcome outcome;
    ScriptNesting nesting;
    // Refused runs count as one failure, so callers testing failures see the refusal.
    if (nesting.tooDeep()) {
        displayError("nesting too deep");
        outcome.status = Access::status(MStatus::kFailure, "nesting too deep");
        outcome.failures = 1;
        return outcome;
    }
    std::vector<Statement> statements;
    try {
        statements = Parser(text, 1).script();
    } catch (const ParseError& e) {
        displayError("line " + std::to_string(e.line) + ": " + e.reason);
        outcome.status = Access::status(MStatus::kFailure, "syntax error: " + e.reason);
        outcome.syntaxError = true;
        outcome.incomplete = e.incomplete;
        outcome.failures = 1;
        return outcome;
    }
    Runner runner(options);
    for (const Statement& st : statements) {
        if (options.echo) displayInfo(st.source);
        ScriptValue result;
        MStatus s = runner.run(st, result);
        // Set after every statement, including failed ones and non-commands that clear it to None.
        // It ends up as the result of the last statement run.
        outcome.lastResult = std::move(result);
        if (!s) {
            // Only the first failure's status is kept; later failures just raise the count.
            if (outcome.failures++ == 0) outcome.status = s;
            if (!options.keepGoing) break;
        }
    }
    return outcome;
}

// Parses in strict mode and discards the statements. It returns true only for errors that more
// text could finish: "print 1" and "{1, 2" are incomplete, "print )" is not, and valid text gives
// false.
bool scriptIsIncomplete(const std::string& text) {
    try {
        Parser(text, 1, true).script();
    } catch (const ParseError& e) {
        return e.incomplete;
    }
    return false;
}

namespace {

// Refused by refuseFromPool before any parsing. displayEnabled turns on both statement echo and
// result messages. result is filled only when no statement failed, and then holds the last
// statement's result.
MStatus execute(const MString& command, bool displayEnabled, bool undoEnabled, ScriptValue& result) {
    MStatus s;
    if (refuseFromPool("MGlobal::executeCommand", &s)) return s;
    ScriptOptions o;
    o.echo = displayEnabled;
    o.showResults = displayEnabled;
    o.undoEnabled = undoEnabled;
    ScriptOutcome out = runScriptText(std::string(command.asChar(), command.length()), o);
    if (out.failures) return out.status;
    result = std::move(out.lastResult);
    return MStatus();
}

MStatus wrongKind(const char* wanted) {
    return Access::status(MStatus::kInvalidParameter, std::string("the result is not ") + wanted);
}

// Integral numbers or integer text convert to an int; anything else fails.
bool toInt(const ScriptValue& scalar, int& out) {
    switch (scalar.kind) {
        case ScriptValue::Int: out = scalar.ints[0]; return true;
        case ScriptValue::Double: {
            double d = scalar.doubles[0];
            if (d != std::floor(d) || d < INT_MIN || d > INT_MAX) return false;
            out = static_cast<int>(d);
            return true;
        }
        case ScriptValue::String: {
            Arg a = Arg::string(scalar.strings[0]);
            return argToInt(a, out);
        }
        default: return false;
    }
}

bool toDouble(const ScriptValue& scalar, double& out) {
    switch (scalar.kind) {
        case ScriptValue::Int: out = scalar.ints[0]; return true;
        case ScriptValue::Double: out = scalar.doubles[0]; return true;
        case ScriptValue::String: {
            Arg a = Arg::string(scalar.strings[0]);
            return argToDouble(a, out);
        }
        default: return false;
    }
}

}  // namespace

}  // namespace detail

// Runs text with default options apart from echo, and reports only the status; the last result is
// dropped.
MStatus runScript(const MString& text, bool echo) {
    detail::ScriptOptions o;
    o.echo = echo;
    return detail::runScriptText(std::string(text.asChar(), text.length()), o).status;
}

}  // namespace standin

using standin::detail::ScriptValue;

MStatus MGlobal::executeCommand(const MString& command, bool displayEnabled, bool undoEnabled) {
    ScriptValue r;
    return standin::detail::execute(command, displayEnabled, undoEnabled, r);
}

// Array results are refused, and a None result gives an empty string. result is written only on
// success.
MStatus MGlobal::executeCommand(const MString& command, MString& result, bool displayEnabled, bool undoEnabled) {
    ScriptValue r;
    MStatus s = standin::detail::execute(command, displayEnabled, undoEnabled, r);
    if (!s) return s;
    if (r.isArray()) return standin::detail::wrongKind("a single value");
    std::string t = r.kind == ScriptValue::None ? std::string() : r.elementText(0);
    result = MString(t.c_str(), static_cast<int>(t.size()));
    return s;
}

// Array results and values toInt refuses, such as 2.5 or non-numeric text, fail with
// kInvalidParameter and leave result untouched.
MStatus MGlobal::executeCommand(const MString& command, int& result, bool displayEnabled, bool undoEnabled) {
    ScriptValue r;
    MStatus s = standin::detail::execute(command, displayEnabled, undoEnabled, r);
    if (!s) return s;
    int v;
    if (r.isArray() || !standin::detail::toInt(r, v)) return standin::detail::wrongKind("an integer");
    result = v;
    return s;
}

// Text results convert through argToDouble; arrays are refused.
MStatus MGlobal::executeCommand(const MString& command, double& result, bool displayEnabled, bool undoEnabled) {
    ScriptValue r;
    MStatus s = standin::detail::execute(command, displayEnabled, undoEnabled, r);
    if (!s) return s;
    double v;
    if (r.isArray() || !standin::detail::toDouble(r, v)) return standin::detail::wrongKind("a number");
    result = v;
    return s;
}

// Every element of the result is turned into text, whether the result is a scalar or an array.
MStatus MGlobal::executeCommand(const MString& command, MStringArray& result, bool displayEnabled,
                                bool undoEnabled) {
    ScriptValue r;
    MStatus s = standin::detail::execute(command, displayEnabled, undoEnabled, r);
    if (!s) return s;
    MStringArray out;
    for (size_t i = 0; i < r.size(); ++i) {
        std::string t = r.elementText(i);
        out.append(MString(t.c_str(), static_cast<int>(t.size())));
    }
    result = out;
    return s;
}

// The array is built apart and assigned only when every element converts. One failing element
// fails the call and leaves result as it was.
MStatus MGlobal::executeCommand(const MString& command, MIntArray& result, bool displayEnabled, bool undoEnabled) {
    ScriptValue r;
    MStatus s = standin::detail::execute(command, displayEnabled, undoEnabled, r);
    if (!s) return s;
    MIntArray out;
    for (size_t i = 0; i < r.size(); ++i) {
        int v;
        if (!standin::detail::toInt(standin::detail::element(r, i), v))
            return standin::detail::wrongKind("integers");
        out.append(v);
    }
    result = out;
    return s;
}

// Ints widen to doubles. As with the int array form, one element that will not convert fails the
// call and leaves result unchanged.
MStatus MGlobal::executeCommand(const MString& command, MDoubleArray& result, bool displayEnabled,
                                bool undoEnabled) {
    ScriptValue r;
    MStatus s = standin::detail::execute(command, displayEnabled, undoEnabled, r);
    if (!s) return s;
    MDoubleArray out;
    for (size_t i = 0; i < r.size(); ++i) {
        double v;
        if (!standin::detail::toDouble(standin::detail::element(r, i), v))
            return standin::detail::wrongKind("numbers");
        out.append(v);
    }
    result = out;
    return s;
}
