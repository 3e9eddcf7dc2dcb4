#include "layers/base64.h"

namespace {

const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool is_base64(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Position in the alphabet of a character that is_base64 accepts.
unsigned long sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : 63;
}

}  // namespace

std::string base64_encode(const unsigned char* bytes, unsigned long length) {
    // Layer data runs to many megabytes: write into a text sized once.
    std::string text((length + 2) / 3 * 4, '=');
    char* out = length ? &text[0] : NULL;
    unsigned long i = 0;
    for (; i + 3 <= length; i += 3) {
        unsigned long group = (static_cast<unsigned long>(bytes[i]) << 16) |
                              (static_cast<unsigned long>(bytes[i + 1]) << 8) | bytes[i + 2];
        *out++ = ALPHABET[(group >> 18) & 0x3F];
        *out++ = ALPHABET[(group >> 12) & 0x3F];
        *out++ = ALPHABET[(group >> 6) & 0x3F];
        *out++ = ALPHABET[group & 0x3F];
    }
    unsigned long rest = length - i;
    if (rest > 0) {
        unsigned long group = static_cast<unsigned long>(bytes[i]) << 16;
        if (rest == 2) group |= static_cast<unsigned long>(bytes[i + 1]) << 8;
        *out++ = ALPHABET[(group >> 18) & 0x3F];
        *out++ = ALPHABET[(group >> 12) & 0x3F];
        if (rest == 2) *out = ALPHABET[(group >> 6) & 0x3F];  // the rest is already "="
    }
    return text;
}

std::string base64_decode(const std::string& text) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text.data());
    std::string::size_type end = 0;
    while (end < text.size() && in[end] != '=' && is_base64(in[end])) ++end;

    std::string::size_type rest = end % 4;
    std::string bytes(end / 4 * 3 + (rest >= 2 ? rest - 1 : 0), '\0');
    char* out = bytes.empty() ? NULL : &bytes[0];
    std::string::size_type i = 0;
    for (; i + 4 <= end; i += 4) {
        unsigned long group =
            (sextet(in[i]) << 18) | (sextet(in[i + 1]) << 12) | (sextet(in[i + 2]) << 6) | sextet(in[i + 3]);
        *out++ = static_cast<char>((group >> 16) & 0xFF);
        *out++ = static_cast<char>((group >> 8) & 0xFF);
        *out++ = static_cast<char>(group & 0xFF);
    }
    if (rest >= 2) {
        unsigned long group = (sextet(in[i]) << 18) | (sextet(in[i + 1]) << 12);
        if (rest == 3) group |= sextet(in[i + 2]) << 6;
        *out++ = static_cast<char>((group >> 16) & 0xFF);
        if (rest == 3) *out = static_cast<char>((group >> 8) & 0xFF);
    }
    return bytes;
}
