// Argument tokens, their conversions, and MArgList.
#include <maya/MArgList.h>
#include <maya/MDoubleArray.h>
#include <maya/MIntArray.h>
#include <maya/MStringArray.h>

#include "commands/commands.h"
#include "support/object.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace standin {
namespace detail {

namespace {

// Whole text must be an integer. std::from_chars rejects a leading "+", so it is skipped here; a
// "-" is handled by from_chars. Overflow or trailing characters fail. Example: "+12" gives 12,
// "12a" fails.
bool isIntText(const std::string& t, long long& v) {
    if (t.empty()) return false;
    const char* b = t.c_str();
    const char* e = b + t.size();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && r.ptr == e;
}

bool isDoubleText(const std::string& t, double& v) {
    // std::strtod would skip leading whitespace, so that is refused here. Trailing text,
    // infinities and NaN fail too.
    if (t.empty() || std::isspace(static_cast<unsigned char>(t[0]))) return false;
    char* end = nullptr;
    v = std::strtod(t.c_str(), &end);
    return end && *end == '\0' && std::isfinite(v);
}

// A number as the script language writes it: optional "-", digits with an optional fraction, an
// optional exponent.
bool scanNumber(const std::string& t, double& value, bool& integral) {
    size_t i = 0, n = t.size();
    if (i < n && t[i] == '-') ++i;
    size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    integral = true;
    if (i < n && t[i] == '.') {
        integral = false;
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    }
    // digits counts both sides of the point, so "5." and ".5" pass but "." and "-" do not. No
    // leading "+" is allowed.
    if (digits == 0) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        integral = false;
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exp = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp;
        // An exponent needs digits: "1e" fails, while "1e5" passes as non-integral.
        if (exp == 0) return false;
    }
    if (i != n) return false;
    // Overflowing text such as "1e999" gives infinity and is refused.
    value = std::strtod(t.c_str(), nullptr);
    return std::isfinite(value);
}

}  // namespace

Arg Arg::flag(std::string text) {
    Arg a;
    a.kind = ArgKind::Flag;
    a.text = std::move(text);
    return a;
}

Arg Arg::string(std::string text) {
    Arg a;
    a.kind = ArgKind::String;
    a.text = std::move(text);
    return a;
}

Arg Arg::word(std::string text) {
    Arg a;
    a.kind = ArgKind::Word;
    a.text = std::move(text);
    return a;
}

Arg Arg::integer(long long value) {
    Arg a;
    a.kind = ArgKind::Number;
    a.integral = true;
    a.number = static_cast<double>(value);
    // The text is the plain decimal, so it reads back as the same integer.
    a.text = std::to_string(value);
    return a;
}

Arg Arg::real(double value) {
    Arg a;
    a.kind = ArgKind::Number;
    a.integral = false;
    a.number = value;
    // The text is the shortest form that reads back as the same double, so the value survives a
    // round trip through text.
    a.text = exactNumber(value);
    return a;
}

Arg Arg::bare(std::string text) {
    double v;
    bool integral;
    // Numbers are tried first, so "-1" is a number and not a flag. "-x" becomes a flag, while "-"
    // alone or "-1a" becomes a word.
    if (scanNumber(text, v, integral)) {
        Arg a;
        a.kind = ArgKind::Number;
        a.integral = integral;
        a.number = v;
        a.text = std::move(text);
        return a;
    }
    if (text.size() >= 2 && text[0] == '-' && std::isalpha(static_cast<unsigned char>(text[1])))
        return flag(std::move(text));
    return word(std::move(text));
}

bool argToBool(const Arg& a, bool& out) {
    if (a.kind == ArgKind::Array) return false;
    if (a.kind == ArgKind::Number) {
        // A number counts only when it is exactly 1 or 0; 2 is refused.
        if (a.number == 1) return out = true, true;
        if (a.number == 0) return out = false, true;
        return false;
    }
    const std::string& t = a.str();
    // Text forms are matched exactly and case-sensitively.
    if (t == "true" || t == "on" || t == "yes" || t == "1") return out = true, true;
    if (t == "false" || t == "off" || t == "no" || t == "0") return out = false, true;
    return false;
}

bool argToInt(const Arg& a, int& out) {
    if (a.kind == ArgKind::Array) return false;
    if (a.kind == ArgKind::Number) {
        // Refuses a fraction or a value outside int. Example: 3.5 and 3e10 fail, 3.0 gives 3.
        if (a.number != std::floor(a.number) || a.number < INT_MIN || a.number > INT_MAX) return false;
        out = static_cast<int>(a.number);
        return true;
    }
    long long v;
    if (!isIntText(a.str(), v) || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// Text goes through the integer reader, so "2.0" as text fails while the number 2.0 passes.
// Negatives fail on either path.
bool argToUnsigned(const Arg& a, unsigned& out) {
    if (a.kind == ArgKind::Array) return false;
    double v;
    if (a.kind == ArgKind::Number) {
        v = a.number;
    } else {
        long long i;
        if (!isIntText(a.str(), i)) return false;
        v = static_cast<double>(i);
    }
    if (v != std::floor(v) || v < 0 || v > UINT_MAX) return false;
    out = static_cast<unsigned>(v);
    return true;
}

bool argToDouble(const Arg& a, double& out) {
    if (a.kind == ArgKind::Array) return false;
    // Numbers use their stored value; strings and words are parsed, so a quoted "2.5" converts.
    if (a.kind == ArgKind::Number) return out = a.number, true;
    return isDoubleText(a.str(), out);
}

bool argToText(const Arg& a, std::string& out) {
    // Any scalar gives its text; a number gives its text as written, not a reformatted value.
    if (a.kind == ArgKind::Array) return false;
    out = a.str();
    return true;
}

// Strings are re-quoted with escapes, arrays are written in braces element by element
// (recursively), and the rest is written as its text.
std::string argSource(const Arg& a) {
    switch (a.kind) {
        case ArgKind::String: {
            std::string s = "\"";
            for (char c : a.str()) {
                switch (c) {
                    case '"': s += "\\\""; break;
                    case '\\': s += "\\\\"; break;
                    case '\n': s += "\\n"; break;
                    case '\t': s += "\\t"; break;
                    case '\r': s += "\\r"; break;
                    default: s += c;
                }
            }
            return s + "\"";
        }
        case ArgKind::Array: {
            std::string s = "{";
            for (size_t i = 0; i < a.elements.size(); ++i) {
                if (i) s += ", ";
                s += argSource(a.elements[i]);
            }
            return s + "}";
        }
        default: return a.str();
    }
}

std::string formatNumber(double value) {
    char buf[64];
    // Whole numbers below 2^53, where doubles still hold every integer, print without a fraction,
    // with -0 shown as 0. Everything else gets six significant digits, e.g. 1234567.5 gives
    // "1.23457e+06".
    if (std::fabs(value) < 9007199254740992.0 && value == std::floor(value)) {
        std::snprintf(buf, sizeof buf, "%.0f", value == 0 ? 0.0 : value);
    } else {
        std::snprintf(buf, sizeof buf, "%.6g", value);
    }
    return buf;
}

std::string exactNumber(double value) {
    if (std::fabs(value) < 9007199254740992.0 && value == std::floor(value)) return formatNumber(value);
    char buf[64];
    // std::to_chars without a precision gives the shortest round-trip text, e.g. 0.1 gives "0.1".
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

MArgList makeArgList(std::vector<Arg> args) {
    MArgList list;
    Access::impl(list)->args = std::move(args);
    return list;
}

// Only string elements of top-level arrays are shared. Elements already shared are skipped, so a
// second call changes nothing; text is cleared because str() then reads the shared string.
void shareListStrings(std::vector<Arg>& args) {
    for (Arg& a : args) {
        if (a.kind != ArgKind::Array) continue;
        for (Arg& e : a.elements) {
            if (e.kind != ArgKind::String || e.shared) continue;
            e.shared = std::make_shared<const std::string>(std::move(e.text));
            e.text.clear();
        }
    }
}

const std::vector<Arg>& argsOf(const MArgList& list) { return Access::impl(list)->args; }

}  // namespace detail
}  // namespace standin

using standin::detail::Access;
using standin::detail::Arg;
using standin::detail::ArgKind;
using standin::detail::ArgListImpl;

namespace {

MStatus badIndex(unsigned index, unsigned length) {
    return Access::status(MStatus::kInvalidParameter, "argument " + std::to_string(index) +
                                                          " out of range (" + std::to_string(length) +
                                                          " arguments)");
}

MStatus badKind(unsigned index, const char* what) {
    return Access::status(MStatus::kInvalidParameter,
                          "argument " + std::to_string(index) + " is not " + what);
}

}  // namespace

const unsigned int MArgList::kInvalidArgIndex = 0xffffffffu;

// Each list owns its impl. Copying duplicates the argument vector, but shared element strings stay
// shared through their shared pointers.
MArgList::MArgList() : fImpl(new ArgListImpl) {}
MArgList::MArgList(const MArgList& other) : fImpl(new ArgListImpl(*other.fImpl)) {}
MArgList::~MArgList() { delete fImpl; }

MArgList& MArgList::operator=(const MArgList& other) {
    // The self-assignment guard stops the impl from being copied onto itself.
    if (this != &other) *fImpl = *other.fImpl;
    return *this;
}

unsigned int MArgList::length(MStatus* ReturnStatus) const {
    if (ReturnStatus) *ReturnStatus = MStatus();
    return static_cast<unsigned>(fImpl->args.size());
}

// An out-of-range index or an unconvertible argument sets a failure status and returns false; the
// same pattern holds for asInt, asDouble and asString, which return 0, 0.0 or an empty string.
bool MArgList::asBool(unsigned int index, MStatus* ReturnStatus) const {
    bool v = false;
    MStatus s;
    if (index >= fImpl->args.size()) s = badIndex(index, length());
    else if (!standin::detail::argToBool(fImpl->args[index], v)) s = badKind(index, "a boolean");
    standin::detail::setStatus(ReturnStatus, s);
    return s ? v : false;
}

int MArgList::asInt(unsigned int index, MStatus* ReturnStatus) const {
    int v = 0;
    MStatus s;
    if (index >= fImpl->args.size()) s = badIndex(index, length());
    else if (!standin::detail::argToInt(fImpl->args[index], v)) s = badKind(index, "an integer");
    standin::detail::setStatus(ReturnStatus, s);
    return s ? v : 0;
}

double MArgList::asDouble(unsigned int index, MStatus* ReturnStatus) const {
    double v = 0;
    MStatus s;
    if (index >= fImpl->args.size()) s = badIndex(index, length());
    else if (!standin::detail::argToDouble(fImpl->args[index], v)) s = badKind(index, "a number");
    standin::detail::setStatus(ReturnStatus, s);
    return s ? v : 0.0;
}

MString MArgList::asString(unsigned int index, MStatus* ReturnStatus) const {
    std::string v;
    MStatus s;
    if (index >= fImpl->args.size()) s = badIndex(index, length());
    else if (!standin::detail::argToText(fImpl->args[index], v)) s = badKind(index, "a scalar");
    standin::detail::setStatus(ReturnStatus, s);
    // The string is built with an explicit length rather than read up to a terminator.
    return s ? MString(v.c_str(), static_cast<int>(v.size())) : MString();
}

namespace {

// The array argument at `index`, each element read by `convert`; `what` names the elements in a
// refusal. Moves `index` past the argument on success.
template <class Array, class T, class Convert>
Array arrayArgument(const ArgListImpl& impl, unsigned int& index, MStatus* ReturnStatus, const char* what,
                    Convert convert) {
    Array out;
    MStatus s;
    if (index >= impl.args.size()) {
        s = badIndex(index, static_cast<unsigned>(impl.args.size()));
    } else if (impl.args[index].kind != ArgKind::Array) {
        s = badKind(index, "an array");
    } else {
        // Each element converted in place into an array sized up front: a scene's data values hand over
        // hundreds of thousands of string chunks, each copied once.
        const std::vector<Arg>& elements = impl.args[index].elements;
        std::vector<T>& values = standin::detail::Access::impl(out);
        // The array is sized once and each element is converted straight into its slot.
        values.resize(elements.size());
        for (size_t i = 0; i < elements.size(); ++i) {
            // The first element that fails to convert stops the loop and rejects the whole array.
            if (!convert(elements[i], values[i])) {
                s = badKind(index, what);
                break;
            }
        }
    }
    standin::detail::setStatus(ReturnStatus, s);
    // On failure an empty array is returned and index is left unchanged.
    if (!s) return Array();
    // On success index moves past the one array argument, ready for the next read.
    ++index;
    return out;
}

// The element's text: shared where the list shares it, else copied once into the array's string.
bool argToMString(const Arg& a, MString& out) {
    // Shared text is handed over without copying; unshared text is copied once.
    if (a.kind == ArgKind::Array) return false;
    if (a.shared)
        standin::detail::Access::share(out, a.shared);
    else
        standin::detail::Access::text(out) = a.text;
    return true;
}

}  // namespace

MStringArray MArgList::asStringArray(unsigned int& index, MStatus* ReturnStatus) const {
    return arrayArgument<MStringArray, MString>(*fImpl, index, ReturnStatus, "an array of strings", argToMString);
}

MIntArray MArgList::asIntArray(unsigned int& index, MStatus* ReturnStatus) const {
    return arrayArgument<MIntArray, int>(*fImpl, index, ReturnStatus, "an array of integers",
                                         standin::detail::argToInt);
}

MDoubleArray MArgList::asDoubleArray(unsigned int& index, MStatus* ReturnStatus) const {
    return arrayArgument<MDoubleArray, double>(*fImpl, index, ReturnStatus, "an array of numbers",
                                               standin::detail::argToDouble);
}

MArgList& MArgList::addArg(bool arg, MStatus* ReturnStatus) {
    // A bool is stored as the integer 1 or 0, which asBool, asInt and asDouble all read back.
    fImpl->args.push_back(Arg::integer(arg ? 1 : 0));
    standin::detail::setStatus(ReturnStatus, MStatus());
    return *this;
}

MArgList& MArgList::addArg(int arg, MStatus* ReturnStatus) {
    fImpl->args.push_back(Arg::integer(arg));
    standin::detail::setStatus(ReturnStatus, MStatus());
    return *this;
}

MArgList& MArgList::addArg(double arg, MStatus* ReturnStatus) {
    fImpl->args.push_back(Arg::real(arg));
    standin::detail::setStatus(ReturnStatus, MStatus());
    return *this;
}

MArgList& MArgList::addArg(const MString& arg, MStatus* ReturnStatus) {
    // Text added by code reads like a bare token: "-c" is a flag, "-1" a number.
    fImpl->args.push_back(Arg::bare(std::string(arg.asChar(), arg.length())));
    standin::detail::setStatus(ReturnStatus, MStatus());
    return *this;
}
