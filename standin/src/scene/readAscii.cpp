// The structure of ASCII scenes: tokens and the four statements (requires, createNode, setAttr,
// connectAttr). What the statements mean is checked when the scene is built.

#include "scene/files.h"

#include <algorithm>
#include <cctype>

namespace standin {
namespace detail {
namespace {

// Parses the text of an ASCII scene into a SceneDoc: after checking the header line, AsciiReader
// splits the bytes into tokens (bare words, quoted strings with escapes, flat brace lists), groups
// them into statements ending in ";", and turns requires, createNode, setAttr and connectAttr into
// records. Only the first kKeptTokens tokens of a statement are stored; for a setAttr it records
// the byte range, count and line of the value tokens, which asciiValueTokens and asciiValueTexts
// later tokenize again from doc.bytes, so the text must stay alive while the description is used.
// Parsing stops at the first problem and sets the error with a line number.
struct Token {
    Arg arg;
    unsigned line = 0;
    size_t begin = 0;  // offset of its first byte
};

// Tokens a statement keeps: createNode's are the most (type and three flags with names).
const size_t kKeptTokens = 8;

// count can exceed args.size(), which apply refuses for every statement but setAttr, and end lets
// a setAttr's value range stop just before its ";".
struct Statement {
    unsigned line = 0;
    std::string command;
    std::vector<Token> args;  // the first kKeptTokens
    size_t count = 0;         // all of them
    size_t end = 0;           // offset of its ";"
};

// Holds references to the text and to the caller's error, so both must outlive the reader; pos_
// and line_ advance together, and end_ bounds every peek, which lets tokens and texts read just a
// slice of the file.
class AsciiReader {
public:
    AsciiReader(const std::string& s, SceneError& error) : s_(s), error_(error), end_(s.size()) {}

    // The tokens of bytes [begin, end), which start on `line`.
    bool tokens(size_t begin, size_t end, unsigned line, std::vector<Arg>& out) {
        // The caller gives the starting line because a slice does not begin at the top of the
        // file, so error lines still match the file.
        pos_ = begin;
        end_ = std::min(end, s_.size());
        line_ = line;
        out.clear();
        for (;;) {
            if (!skipSpace()) return false;
            if (atEnd()) return true;
            Arg a;
            if (!token(&a)) return false;
            out.push_back(std::move(a));
        }
    }

    // The same as texts, each into out[0..n), whose strings keep their buffers between calls.
    bool texts(size_t begin, size_t end, unsigned line, std::vector<std::string>& out, size_t& n) {
        pos_ = begin;
        end_ = std::min(end, s_.size());
        line_ = line;
        n = 0;
        for (;;) {
            if (!skipSpace()) return false;
            if (atEnd()) return true;
            // out grows only when a call has more values than any earlier one; existing strings
            // are cleared and refilled, so looping over many setAttr records reuses their buffers.
            if (n == out.size()) out.emplace_back();
            std::string& t = out[n++];
            if (peek() == '{') return fail(line_, "a list is not a value here");
            t.clear();
            if (peek() == '"') {
                if (!quoted(&t)) return false;
                continue;
            }
            size_t b;
            if (!bare(b)) return false;
            // Bare text is copied straight from the file, with no escape processing.
            t.assign(s_, b, pos_ - b);
        }
    }

    // The header must come first; then statements are read and applied one at a time until the
    // text ends, and the first failing statement ends the whole parse.
    bool run(SceneDoc& doc) {
        doc.format = SceneFormat::Ascii;
        if (!header()) return false;
        // Reused for every statement, so its args vector keeps its capacity.
        Statement st;
        for (;;) {
            bool more = false;
            if (!statement(st, more)) return false;
            if (!more) return true;
            if (!apply(st, doc)) return false;
        }
    }

private:
    // Always returns false, so callers can write return fail(...); the location is always a line,
    // never an offset.
    bool fail(unsigned line, const std::string& why) {
        error_.loc.binary = false;
        error_.loc.where = line;
        error_.reason = why;
        return false;
    }

    bool atEnd() const { return pos_ >= end_; }
    // Gives '\0' past end_, which isBare rejects, so scanning loops stop at a slice's end even
    // when the file goes on.
    char peek(size_t ahead = 0) const { return pos_ + ahead < end_ ? s_[pos_ + ahead] : '\0'; }

    // The first line must equal kAsciiSceneHeader exactly, apart from a trailing "\r"; a line with
    // the right prefix but another version is reported as an unsupported version rather than as
    // not a scene.
    bool header() {
        size_t eol = s_.find('\n');
        std::string first = s_.substr(0, eol);
        if (!first.empty() && first.back() == '\r') first.pop_back();
        if (first != kAsciiSceneHeader) {
            static const char prefix[] = "//standin ASCII scene";
            if (first.compare(0, sizeof prefix - 1, prefix) == 0)
                return fail(1, "unsupported scene version \"" + first.substr(sizeof prefix - 1) + "\"");
            return fail(1, "not a standin ASCII scene");
        }
        pos_ = eol == std::string::npos ? s_.size() : eol;
        return true;
    }

    // Skips whitespace and both comment forms; only '\n' advances line_, so a "\r\n" file counts
    // each line once. It fails only on an unterminated block comment, reported at the line where
    // the comment opened.
    bool skipSpace() {
        for (;;) {
            if (atEnd()) return true;
            char c = peek();
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (c == '/' && peek(1) == '/') {
                while (!atEnd() && peek() != '\n') ++pos_;
            } else if (c == '/' && peek(1) == '*') {
                unsigned start = line_;
                pos_ += 2;
                while (!atEnd() && !(peek() == '*' && peek(1) == '/')) {
                    if (peek() == '\n') ++line_;
                    ++pos_;
                }
                if (atEnd()) return fail(start, "unterminated comment");
                pos_ += 2;
            } else {
                return true;
            }
        }
    }

    // A bare token ends at whitespace or at any of ; " { } , so "1,2" outside a list stops at the
    // comma, which then fails as an unexpected character.
    static bool isBare(char c) {
        return !std::isspace(static_cast<unsigned char>(c)) && c != ';' && c != '"' && c != '{' && c != '}' &&
               c != ',' && c != '\0';
    }

    // A string token into *out, or only checked when out is null.
    bool quoted(std::string* out) {
        // start keeps the opening line so an unterminated string is reported where it began;
        // newlines inside a string are kept and counted.
        unsigned start = line_;
        ++pos_;
        for (;;) {
            if (atEnd()) return fail(start, "unterminated string");
            char c = s_[pos_++];
            if (c == '"') return true;
            if (c == '\n') ++line_;
            if (c != '\\') {
                if (out) *out += c;
                continue;
            }
            if (atEnd()) return fail(start, "unterminated string");
            char e = s_[pos_++];
            char made;
            switch (e) {
                case 'n': made = '\n'; break;
                case 't': made = '\t'; break;
                case 'r': made = '\r'; break;
                case '"': made = '"'; break;
                case '\\': made = '\\'; break;
                default: return fail(line_, std::string("unknown escape \\") + e + " in a string");
            }
            if (out) *out += made;
        }
    }

    // The extent of a bare token.
    bool bare(size_t& b) {
        b = pos_;
        while (!atEnd() && isBare(peek())) ++pos_;
        // An empty extent means the next character cannot start a bare token, such as a stray ","
        // or "}".
        if (pos_ == b) return fail(line_, std::string("unexpected \"") + peek() + "\"");
        return true;
    }

    // With out null the token is only checked and nothing is copied; statement does this for the
    // tokens past kKeptTokens.
    bool scalar(Arg* out) {
        if (peek() == '"') {
            if (!out) return quoted(nullptr);
            std::string text;
            if (!quoted(&text)) return false;
            *out = Arg::string(std::move(text));
            return true;
        }
        size_t b;
        if (!bare(b)) return false;
        if (out) *out = Arg::bare(s_.substr(b, pos_ - b));
        return true;
    }

    // A list holds only scalars separated by commas: "{1, 2, 3}" gives an Array of three elements
    // and "{}" an empty Array.
    bool list(Arg* out) {
        unsigned start = line_;
        ++pos_;
        if (out) {
            *out = Arg();
            out->kind = ArgKind::Array;
        }
        if (!skipSpace()) return false;
        // The empty list is only recognized right after "{"; after a comma a "}" is not a scalar,
        // so "{1,}" fails.
        if (peek() == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            if (!skipSpace()) return false;
            if (atEnd()) return fail(start, "unterminated list");
            if (peek() == '{') return fail(line_, "lists do not nest");
            if (out) {
                Arg e;
                if (!scalar(&e)) return false;
                out->elements.push_back(std::move(e));
            } else if (!scalar(nullptr)) {
                return false;
            }
            if (!skipSpace()) return false;
            if (atEnd()) return fail(start, "unterminated list");
            char c = peek();
            ++pos_;
            if (c == ',') continue;
            if (c == '}') return true;
            return fail(line_, std::string("expected \",\" or \"}\" in a list, found \"") + c + "\"");
        }
    }

    bool token(Arg* out) { return peek() == '{' ? list(out) : scalar(out); }

    // The next statement; `more` false at the end of the text.
    bool statement(Statement& st, bool& more) {
        st.args.clear();
        st.command.clear();
        for (;;) {
            if (!skipSpace()) return false;
            if (atEnd()) {
                more = false;
                return true;
            }
            if (peek() != ';') break;
            ++pos_;  // empty statement
        }
        st.line = line_;
        st.count = 0;
        Arg word;
        // A statement must start with a bare token; a string or a list is refused before scalar
        // could accept it.
        if (peek() == '"' || peek() == '{') return fail(line_, "expected a statement");
        if (!scalar(&word)) return false;
        // Arg::bare decides the token's kind, and only a Word can name a command.
        if (word.kind != ArgKind::Word) return fail(line_, "expected a statement, found \"" + word.text + "\"");
        st.command = word.text;
        for (;;) {
            if (!skipSpace()) return false;
            if (atEnd()) return fail(st.line, "missing \";\" after " + st.command);
            if (peek() == ';') {
                st.end = pos_++;
                more = true;
                return true;
            }
            // Statements need their first few tokens; the values of a setAttr are only checked
            // here and read again when the node is built.
            if (++st.count > kKeptTokens) {
                // count includes the skipped tokens: "setAttr .v" followed by 20 numbers and ";"
                // gives count 21 while args stays at 8.
                if (!token(nullptr)) return false;
                continue;
            }
            Token t;
            // Each kept token records its line and start offset; setAttr uses them to find where
            // its values begin.
            t.line = line_;
            t.begin = pos_;
            if (!token(&t.arg)) return false;
            st.args.push_back(std::move(t));
        }
    }

    static bool isText(const Arg& a) { return a.kind == ArgKind::String || a.kind == ArgKind::Word; }

    bool apply(Statement& st, SceneDoc& doc) {
        std::vector<Token>& a = st.args;
        // Tokens past kKeptTokens are allowed only for setAttr, whose values are not stored here.
        if (st.count > a.size() && st.command != "setAttr")
            return fail(st.line, st.command + ": too many arguments");
        if (st.command == "requires") {
            if (a.size() != 2 || !isText(a[0].arg) || !isText(a[1].arg))
                return fail(st.line, "requires takes a plug-in name and a version");
            SceneRequire r;
            r.loc.where = st.line;
            r.plugin = a[0].arg.text;
            r.version = a[1].arg.text;
            doc.requires_.push_back(std::move(r));
            return true;
        }
        if (st.command == "createNode") {
            SceneNodeRecord n;
            n.loc.where = st.line;
            bool haveType = false;
            // Flags may come before or after the type; -n and -p take the next token as their
            // value, -ss is accepted and ignored, and a second non-flag token is an error:
            // createNode transform -n "a" -p "b"; gives type transform, name a and parent b.
            for (size_t i = 0; i < a.size(); ++i) {
                const Arg& t = a[i].arg;
                if (t.kind == ArgKind::Flag) {
                    std::string* target = nullptr;
                    if (t.text == "-n" || t.text == "-name")
                        target = &n.name;
                    else if (t.text == "-p" || t.text == "-parent")
                        target = &n.parent;
                    else if (t.text == "-ss" || t.text == "-skipSelect")
                        continue;
                    else
                        return fail(a[i].line, "createNode: unknown flag " + t.text);
                    // The value must be text, so "-n -p" fails because a flag is neither a string
                    // nor a word.
                    if (i + 1 >= a.size() || !isText(a[i + 1].arg))
                        return fail(a[i].line, "createNode: " + t.text + " needs a name");
                    *target = a[++i].arg.text;
                } else if (!haveType && isText(t)) {
                    n.type = t.text;
                    haveType = true;
                } else {
                    return fail(a[i].line, "createNode: unexpected \"" + t.text + "\"");
                }
            }
            if (!haveType) return fail(st.line, "createNode needs a node type");
            doc.nodes.push_back(std::move(n));
            return true;
        }
        if (st.command == "setAttr") {
            // Attributes attach to the most recent createNode, so every setAttr belongs to the
            // node declared above it.
            if (doc.nodes.empty()) return fail(st.line, "setAttr before any createNode");
            if (a.empty() || !isText(a[0].arg)) return fail(st.line, "setAttr needs a plug");
            SceneAttr v;
            v.loc.where = st.line;
            v.plug = a[0].arg.text;
            size_t i = 1;
            // -type (or -typ) is recognized only directly after the plug, and the values start
            // after its name.
            if (i < a.size() && a[i].arg.kind == ArgKind::Flag && (a[i].arg.text == "-type" || a[i].arg.text == "-typ")) {
                if (i + 1 >= a.size() || !isText(a[i + 1].arg)) return fail(a[i].line, "setAttr: -type needs a name");
                v.typeName = a[i + 1].arg.text;
                i += 2;
            }
            if (i >= a.size()) return fail(st.line, "setAttr " + v.plug + " has no value");
            // The values are read again when the node is built; keeping them all here would hold
            // a token object per number of the file.
            v.valuesBegin = a[i].begin;
            // valuesEnd is the offset of the ";", so the range stops before it, and valuesCount
            // counts every value token, including skipped ones: setAttr .t -type "double3" 1 2 3;
            // gives i 3, a range starting at "1" and a count of 3.
            v.valuesEnd = st.end;
            v.valuesCount = st.count - i;
            v.valuesLine = a[i].line;
            doc.nodes.back().attrs.push_back(std::move(v));
            return true;
        }
        if (st.command == "connectAttr") {
            // Exactly two text tokens are required, the source first.
            if (a.size() != 2 || !isText(a[0].arg) || !isText(a[1].arg))
                return fail(st.line, "connectAttr takes a source and a destination plug");
            SceneConnection c;
            c.loc.where = st.line;
            c.src = a[0].arg.text;
            c.dst = a[1].arg.text;
            doc.connections.push_back(std::move(c));
            return true;
        }
        return fail(st.line, "unknown statement \"" + st.command + "\"");
    }

    const std::string& s_;
    SceneError& error_;
    // Covers the whole text for run; tokens and texts narrow it to a slice.
    size_t end_;
    size_t pos_ = 0;
    // Starts at 1, the header's line.
    unsigned line_ = 1;
};

}  // namespace

// Resets doc and points doc.bytes at the caller's string, so later value reads need those bytes
// alive and unchanged.
bool parseAsciiScene(const std::string& bytes, SceneDoc& doc, SceneError& error) {
    doc = SceneDoc();
    doc.bytes = &bytes;
    AsciiReader r(bytes, error);
    return r.run(doc);
}

// Tokenizes a setAttr's value range again in a fresh reader that starts at valuesLine, so errors
// report lines of the file.
bool asciiValueTokens(const SceneDoc& doc, const SceneAttr& attr, std::vector<Arg>& out, SceneError& error) {
    AsciiReader r(*doc.bytes, error);
    return r.tokens(attr.valuesBegin, attr.valuesEnd, attr.valuesLine, out);
}

bool asciiTextTokens(const std::string& text, std::vector<Arg>& out, SceneError& error) {
    AsciiReader r(text, error);
    return r.tokens(0, text.size(), 1, out);
}

bool asciiValueTexts(const SceneDoc& doc, const SceneAttr& attr, std::vector<std::string>& out, size_t& n,
                     SceneError& error) {
    AsciiReader r(*doc.bytes, error);
    // Same range and line as asciiValueTokens, but into reusable strings, refusing lists.
    return r.texts(attr.valuesBegin, attr.valuesEnd, attr.valuesLine, out, n);
}

}  // namespace detail
}  // namespace standin

namespace standin {
namespace testing {

MArgList dataValueArguments(const std::string& text) {
    std::vector<detail::Arg> tokens;
    detail::SceneError error;
    // The error is discarded, so malformed text yields an empty argument list instead of a
    // failure.
    if (!detail::asciiTextTokens(text, tokens, error)) tokens.clear();
    // Shared as the scene reader shares a value's strings.
    detail::shareListStrings(tokens);
    return detail::makeArgList(std::move(tokens));
}

}  // namespace testing
}  // namespace standin
