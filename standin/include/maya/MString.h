#ifndef STANDIN_MSTRING_H
#define STANDIN_MSTRING_H

#include <maya/MApiNamespace.h>
#include <maya/MStatus.h>

#include <iosfwd>
#include <string>

class MStringArray;

// UTF-8 text. length() counts bytes.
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

    MStatus format(const MString& fmt, const MString& arg1 = MString(), const MString& arg2 = MString(),
                   const MString& arg3 = MString(), const MString& arg4 = MString(),
                   const MString& arg5 = MString(), const MString& arg6 = MString(),
                   const MString& arg7 = MString(), const MString& arg8 = MString(),
                   const MString& arg9 = MString());

private:
    friend struct standin::detail::Access;
    std::string fText;
    // Number of arguments given to format(); arguments past it are "missing".
    friend MString operator+(const char*, const MString&);
};

MString operator+(const char* left, const MString& right);
std::ostream& operator<<(std::ostream& os, const MString& s);

#endif
