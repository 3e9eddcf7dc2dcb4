/*
 * Declares MString, a UTF-8 text value that supports conversion to and from numbers,
 * concatenation, comparison, searching, splitting, case changes and positional formatting. The
 * text lives in one of two stores: the string's own fText, or a shared, immutable buffer in
 * fShared. Reads go through text(), which picks whichever store is in use. Writes go through
 * own(), which calls unshare() first, so a shared buffer is never changed under the other strings
 * holding it. Free operators let a C string stand on the left of + and let an MString be streamed.
 */
#ifndef STANDIN_MSTRING_H
#define STANDIN_MSTRING_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>

#include <iosfwd>
#include <memory>
#include <string>

// split fills an MStringArray passed by reference, so a forward declaration is enough here.
class MStringArray;

// UTF-8 text. length() counts bytes, numChars() characters.
class MString {
public:
    MString();
    MString(const char* charString);
    MString(const char* charString, int charLength);
    MString(const MString& other);
    ~MString();

    MString& operator=(const MString& other);
    MString& operator=(const char* other);
    MString& operator=(char c);
    MString& operator=(int value);
    MString& operator=(unsigned int value);
    MString& operator=(double value);

    MString& operator+=(const MString& other);
    MString& operator+=(const char* other);
    MString& operator+=(char c);
    MString& operator+=(int value);
    MString& operator+=(unsigned int value);
    MString& operator+=(double value);

    MString operator+(const MString& other) const;
    MString operator+(const char* other) const;
    MString operator+(char c) const;
    MString operator+(int value) const;
    MString operator+(unsigned int value) const;
    MString operator+(double value) const;

    bool operator==(const MString& other) const;
    bool operator==(const char* other) const;
    bool operator!=(const MString& other) const;
    bool operator!=(const char* other) const;
    bool operator<(const MString& other) const;
    bool operator>(const MString& other) const;

    // The set overloads return *this, so they chain like the assignment operators.
    MString& set(const char* charString);
    MString& set(const char* charString, int charLength);
    MString& set(double value);
    MString& set(double value, int precision);

    const char* asChar() const;
    const char* asChar(int& length) const;
    const char* asUTF8() const;
    const char* asUTF8(int& length) const;

    unsigned int length() const;
    unsigned int numChars() const;
    void clear();

    int index(char c) const;
    int rindex(char c) const;
    MStatus split(char c, MStringArray& output) const;
    MString substring(int start, int end) const;
    MString toUpperCase() const;
    MString toLowerCase() const;

    bool isShort() const;
    short asShort() const;
    bool isInt() const;
    int asInt() const;
    bool isUnsigned() const;
    unsigned int asUnsigned() const;
    bool isFloat() const;
    float asFloat() const;
    bool isDouble() const;
    double asDouble() const;

    // One overload per argument count, so that a "^Ns" past the arguments given is detected; the call
    // forms are those of the defaulted declaration.
    MStatus format(const MString& fmt);
    MStatus format(const MString& fmt, const MString& arg1);
    MStatus format(const MString& fmt, const MString& arg1, const MString& arg2);
    MStatus format(const MString& fmt, const MString& arg1, const MString& arg2, const MString& arg3);
    MStatus format(const MString& fmt, const MString& arg1, const MString& arg2, const MString& arg3,
                   const MString& arg4);
    MStatus format(const MString& fmt, const MString& arg1, const MString& arg2, const MString& arg3,
                   const MString& arg4, const MString& arg5);
    MStatus format(const MString& fmt, const MString& arg1, const MString& arg2, const MString& arg3,
                   const MString& arg4, const MString& arg5, const MString& arg6);
    MStatus format(const MString& fmt, const MString& arg1, const MString& arg2, const MString& arg3,
                   const MString& arg4, const MString& arg5, const MString& arg6, const MString& arg7);
    MStatus format(const MString& fmt, const MString& arg1, const MString& arg2, const MString& arg3,
                   const MString& arg4, const MString& arg5, const MString& arg6, const MString& arg7,
                   const MString& arg8);
    MStatus format(const MString& fmt, const MString& arg1, const MString& arg2, const MString& arg3,
                   const MString& arg4, const MString& arg5, const MString& arg6, const MString& arg7,
                   const MString& arg8, const MString& arg9);

private:
    friend struct standin::detail::Access;
    // Every read goes through here: the shared buffer when one is held, else fText. Callers never
    // need to know which store backs the string.
    const std::string& text() const { return fShared ? *fShared : fText; }
    // Every mutation must go through here. unshare() runs first, so other strings holding the same
    // buffer keep their text unchanged.
    std::string& own() {
        if (fShared) unshare();
        return fText;
    }
    void unshare();

    std::string fText;
    // A text the host hands out many times (a scene's data chunks) is shared, not copied; fText is then
    // empty. A change first makes the text the string's own.
    std::shared_ptr<const std::string> fShared;
};

// Lets a C string stand on the left, as in "prefix" + name. Each member operator+ needs an MString
// on the left.
MString operator+(const char* left, const MString& right);
std::ostream& operator<<(std::ostream& os, const MString& s);

#endif
