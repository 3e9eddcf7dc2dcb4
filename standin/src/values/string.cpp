/*
 * Implements a text type that holds its bytes in fText or in a text shared through fShared; copies
 * take both fields, writers go through own() first, and readers go through text(). Numbers become
 * text through numberText, which prints whole values as integers and others with %g. Each isX test
 * requires the whole text to be a well-formed number in range, while the matching asX reads only a
 * leading number and clamps or converts it, so the two can disagree. format fills ^1s to ^9s from
 * up to nine arguments, and split fills an array through its underlying vector.
 */
#include <maya/MString.h>
#include <maya/MStringArray.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "support/object.h"

namespace {

// Integral values below 2^53 are exact in a double and print as integers ("12", not "12.0000"); -0
// prints "0". Everything else (fractions, huge values, nan, inf) goes through %.*g.
std::string numberText(double value, int precision) {
    char buf[64];
    if (std::isfinite(value) && std::fabs(value) < 9007199254740992.0 && value == std::floor(value)) {
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
    } else {
        // With precision 6, 0.1 gives "0.1" and 1e20 gives "1e+20".
        std::snprintf(buf, sizeof buf, "%.*g", precision, value);
    }
    return buf;
}

std::string intText(long long value) { return std::to_string(value); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Optional sign and at least one digit, nothing else; *value gets the number when it fits a long long.
bool wholeInteger(const std::string& s, bool allowMinus, long long* value) {
    size_t i = 0;
    // '+' is always accepted and '-' only when allowMinus; a lone sign or an empty string then
    // fails at the next check.
    if (i < s.size() && (s[i] == '+' || (allowMinus && s[i] == '-'))) ++i;
    if (i == s.size()) return false;
    for (size_t j = i; j < s.size(); ++j)
        if (!isDigit(s[j])) return false;
    // errno is cleared first so that only an overflow from this call counts, e.g.
    // "9223372036854775808" sets ERANGE and fails.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno == ERANGE) return false;
    *value = v;
    return true;
}

// Decimal text with an optional exponent, nothing else: [+-](d+[.d*]|.d+)([eE][+-]d+)?
bool decimalSyntax(const std::string& s) {
    size_t i = 0, n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t intDigits = 0, fracDigits = 0;
    while (i < n && isDigit(s[i])) ++i, ++intDigits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && isDigit(s[i])) ++i, ++fracDigits;
    }
    // At least one digit before or after the point is required, so ".", "+" and "e5" are rejected.
    if (intDigits + fracDigits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < n && isDigit(s[i])) ++i, ++expDigits;
        // An exponent marker must carry digits, so "1e" and "1e+" fail.
        if (expDigits == 0) return false;
    }
    // Any trailing character, such as "1.5f" or a space, makes the text invalid.
    return i == n;
}

// Reads only a leading integer and ignores the rest: "12abc" gives 12 and "abc" gives 0.
long prefixLong(const std::string& s) { return std::strtol(s.c_str(), nullptr, 10); }

template <class T>
T clampTo(long long v, long long lo, long long hi) {
    // Clamps before casting, so asShort on "40000" gives 32767 rather than a wrapped value.
    return static_cast<T>(v < lo ? lo : (v > hi ? hi : v));
}

// Copies fmt, turning "^^" into "^" and "^Ns" (N from 1 to 9) into the Nth argument; any other '^'
// is kept, so "^1s-^^x" with "a" gives "a-^x".
MStatus formatText(MString& out, const MString& fmt, const MString* const* args, int count) {
    const std::string& f = standin::detail::Access::text(fmt);
    std::string result;
    result.reserve(f.size());
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '^' && i + 1 < f.size()) {
            char next = f[i + 1];
            if (next == '^') {
                result += '^';
                ++i;
                continue;
            }
            if (next >= '1' && next <= '9' && i + 2 < f.size() && f[i + 2] == 's') {
                int n = next - '0';
                // A placeholder beyond the given arguments fails the whole call before out is
                // touched, so out keeps its old text.
                if (n > count) return MStatus::kInvalidParameter;
                result += standin::detail::Access::text(*args[n - 1]);
                i += 2;
                continue;
            }
        }
        result += f[i];
    }
    // The result is built completely before out is assigned, so reading fmt and the arguments is
    // finished even when out is one of them.
    standin::detail::Access::text(out) = result;
    return MStatus::kSuccess;
}

}  // namespace

MString::MString() {}

// Copies the shared text into this string's own storage and drops fShared, so later writes affect
// only this string.
void MString::unshare() {
    fText = *fShared;
    fShared.reset();
}
MString::MString(const char* charString) : fText(charString ? charString : "") {}
MString::MString(const char* charString, int charLength) {
    // A null pointer or a non-positive length leaves the string empty; otherwise exactly
    // charLength bytes are taken, zero bytes included.
    if (charString && charLength > 0) fText.assign(charString, static_cast<size_t>(charLength));
}
// A shared text stays shared.
MString::MString(const MString& other) : fText(other.fText), fShared(other.fShared) {}
MString::~MString() {}

// Takes both fields like the copy constructor.
MString& MString::operator=(const MString& other) {
    fText = other.fText;
    fShared = other.fShared;
    return *this;
}
MString& MString::operator=(const char* other) { return set(other); }
MString& MString::operator=(char c) {
    own().assign(1, c);
    return *this;
}
MString& MString::operator=(int value) {
    own() = intText(value);
    return *this;
}
MString& MString::operator=(unsigned int value) {
    // intText takes a long long, so 4000000000 prints as "4000000000" rather than as a negative
    // number.
    own() = intText(value);
    return *this;
}
MString& MString::operator=(double value) { return set(value); }

MString& MString::operator+=(const MString& other) {
    // Owned first: `other` may be this string.
    std::string& t = own();
    t += other.text();
    return *this;
}
MString& MString::operator+=(const char* other) {
    if (other) own() += other;
    return *this;
}
MString& MString::operator+=(char c) {
    own() += c;
    return *this;
}
MString& MString::operator+=(int value) {
    own() += intText(value);
    return *this;
}
MString& MString::operator+=(unsigned int value) {
    own() += intText(value);
    return *this;
}
MString& MString::operator+=(double value) {
    // Uses the same six-digit formatting as set(double): appending 2.5 gives "2.5" and 3.0 gives
    // "3".
    own() += numberText(value, 6);
    return *this;
}

// Each operator+ appends to a copy of this string, leaving both operands unchanged.
MString MString::operator+(const MString& other) const { return MString(*this) += other; }
MString MString::operator+(const char* other) const { return MString(*this) += other; }
MString MString::operator+(char c) const { return MString(*this) += c; }
MString MString::operator+(int value) const { return MString(*this) += value; }
MString MString::operator+(unsigned int value) const { return MString(*this) += value; }
MString MString::operator+(double value) const { return MString(*this) += value; }

MString operator+(const char* left, const MString& right) {
    MString s(left);
    s += right;
    return s;
}

bool MString::operator==(const MString& other) const { return text() == other.text(); }
// A null pointer compares equal to an empty string.
bool MString::operator==(const char* other) const { return text() == (other ? other : ""); }
bool MString::operator!=(const MString& other) const { return !(*this == other); }
bool MString::operator!=(const char* other) const { return !(*this == other); }
// Orders byte by byte, so "B" sorts before "a".
bool MString::operator<(const MString& other) const { return text() < other.text(); }
bool MString::operator>(const MString& other) const { return text() > other.text(); }

MString& MString::set(const char* charString) {
    own() = charString ? charString : "";
    return *this;
}
MString& MString::set(const char* charString, int charLength) {
    // A null pointer or a non-positive length clears the string instead of keeping the old text.
    if (charString && charLength > 0)
        own().assign(charString, static_cast<size_t>(charLength));
    else
        own().clear();
    return *this;
}
MString& MString::set(double value) { return set(value, 6); }
MString& MString::set(double value, int precision) {
    own() = numberText(value, precision);
    return *this;
}

const char* MString::asChar() const { return text().c_str(); }
const char* MString::asChar(int& length) const {
    // The length is in bytes, the same as length().
    length = static_cast<int>(text().size());
    return text().c_str();
}
// No conversion is done: the stored bytes come back as they are.
const char* MString::asUTF8() const { return text().c_str(); }
const char* MString::asUTF8(int& length) const { return asChar(length); }

unsigned int MString::length() const { return static_cast<unsigned int>(text().size()); }

// Counts the bytes that start a UTF-8 sequence (everything but 10xxxxxx continuation bytes).
unsigned int MString::numChars() const {
    unsigned int n = 0;
    for (unsigned char c : text())
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

void MString::clear() { own().clear(); }

int MString::index(char c) const {
    size_t pos = text().find(c);
    // Positions are byte offsets, and -1 means the character is absent.
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}
int MString::rindex(char c) const {
    size_t pos = text().rfind(c);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

MStatus MString::split(char c, MStringArray& output) const {
    std::vector<MString>& pieces = standin::detail::Access::impl(output);
    // Whatever output held before is discarded.
    pieces.clear();
    size_t start = 0;
    const size_t n = text().size();
    // start runs up to n inclusive so the piece after the last separator is still examined; empty
    // pieces are skipped, so "a,,b," gives "a" and "b", and an empty string gives no pieces.
    while (start <= n) {
        size_t end = text().find(c, start);
        if (end == std::string::npos) end = n;
        if (end > start) pieces.emplace_back(text().data() + start, static_cast<int>(end - start));
        start = end + 1;
    }
    return MStatus::kSuccess;
}

// Inclusive bounds, clamped to the text; an empty range gives an empty string.
MString MString::substring(int start, int end) const {
    // E.g. "hello".substring(1, 10) clamps end to 4 and gives "ello"; substring(3, 1) gives an
    // empty string.
    int n = static_cast<int>(text().size());
    if (start < 0) start = 0;
    if (end >= n) end = n - 1;
    if (start > end) return MString();
    return MString(text().data() + start, end - start + 1);
}

MString MString::toUpperCase() const {
    MString s(*this);
    for (char& c : s.own())
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}
MString MString::toLowerCase() const {
    MString s(*this);
    for (char& c : s.own())
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool MString::isShort() const {
    long long v;
    // The whole text must be an integer in range, while asShort reads a leading number and clamps:
    // "12abc" is not short but reads as 12, and "40000" is not short but reads as 32767.
    return wholeInteger(text(), true, &v) && v >= SHRT_MIN && v <= SHRT_MAX;
}
short MString::asShort() const { return clampTo<short>(prefixLong(text()), SHRT_MIN, SHRT_MAX); }

bool MString::isInt() const {
    long long v;
    return wholeInteger(text(), true, &v) && v >= INT_MIN && v <= INT_MAX;
}
int MString::asInt() const { return clampTo<int>(prefixLong(text()), INT_MIN, INT_MAX); }

bool MString::isUnsigned() const {
    long long v;
    // No minus sign is accepted, so "-0" is not unsigned while "+5" is.
    return wholeInteger(text(), false, &v) && v <= static_cast<long long>(UINT_MAX);
}
// A negative leading number clamps to 0, so "-5" reads as 0.
unsigned int MString::asUnsigned() const { return clampTo<unsigned int>(prefixLong(text()), 0, UINT_MAX); }

bool MString::isFloat() const {
    if (!decimalSyntax(text())) return false;
    double v = std::strtod(text().c_str(), nullptr);
    // Syntax alone is not enough: "1e39" is well-formed but exceeds FLT_MAX, so it is not a float,
    // while isDouble accepts it.
    return std::isfinite(v) && std::fabs(v) <= FLT_MAX;
}
// Reads a leading number as strtod does, so "2.5x" gives 2.5 and text without a number gives 0.
float MString::asFloat() const { return static_cast<float>(std::strtod(text().c_str(), nullptr)); }

bool MString::isDouble() const {
    // Text such as "1e400", whose value overflows to infinity, is rejected.
    return decimalSyntax(text()) && std::isfinite(std::strtod(text().c_str(), nullptr));
}
double MString::asDouble() const { return std::strtod(text().c_str(), nullptr); }

// With no arguments any "^Ns" fails with kInvalidParameter; only "^^" is translated.
MStatus MString::format(const MString& fmt) { return formatText(*this, fmt, nullptr, 0); }
MStatus MString::format(const MString& fmt, const MString& a1) {
    // Each overload gathers its arguments into an array of pointers in order, so ^1s names a1.
    const MString* a[] = {&a1};
    return formatText(*this, fmt, a, 1);
}
MStatus MString::format(const MString& fmt, const MString& a1, const MString& a2) {
    const MString* a[] = {&a1, &a2};
    return formatText(*this, fmt, a, 2);
}
MStatus MString::format(const MString& fmt, const MString& a1, const MString& a2, const MString& a3) {
    const MString* a[] = {&a1, &a2, &a3};
    return formatText(*this, fmt, a, 3);
}
MStatus MString::format(const MString& fmt, const MString& a1, const MString& a2, const MString& a3,
                        const MString& a4) {
    const MString* a[] = {&a1, &a2, &a3, &a4};
    return formatText(*this, fmt, a, 4);
}
MStatus MString::format(const MString& fmt, const MString& a1, const MString& a2, const MString& a3,
                        const MString& a4, const MString& a5) {
    const MString* a[] = {&a1, &a2, &a3, &a4, &a5};
    return formatText(*this, fmt, a, 5);
}
MStatus MString::format(const MString& fmt, const MString& a1, const MString& a2, const MString& a3,
                        const MString& a4, const MString& a5, const MString& a6) {
    const MString* a[] = {&a1, &a2, &a3, &a4, &a5, &a6};
    return formatText(*this, fmt, a, 6);
}
MStatus MString::format(const MString& fmt, const MString& a1, const MString& a2, const MString& a3,
                        const MString& a4, const MString& a5, const MString& a6, const MString& a7) {
    const MString* a[] = {&a1, &a2, &a3, &a4, &a5, &a6, &a7};
    return formatText(*this, fmt, a, 7);
}
MStatus MString::format(const MString& fmt, const MString& a1, const MString& a2, const MString& a3,
                        const MString& a4, const MString& a5, const MString& a6, const MString& a7,
                        const MString& a8) {
    const MString* a[] = {&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8};
    return formatText(*this, fmt, a, 8);
}
MStatus MString::format(const MString& fmt, const MString& a1, const MString& a2, const MString& a3,
                        const MString& a4, const MString& a5, const MString& a6, const MString& a7,
                        const MString& a8, const MString& a9) {
    const MString* a[] = {&a1, &a2, &a3, &a4, &a5, &a6, &a7, &a8, &a9};
    return formatText(*this, fmt, a, 9);
}

std::ostream& operator<<(std::ostream& os, const MString& s) {
    // Writes exactly length() bytes, so zero bytes inside the text are written rather than ending
    // the output.
    return os.write(s.asChar(), static_cast<std::streamsize>(s.length()));
}
