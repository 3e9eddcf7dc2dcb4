#include "layers/base64.h"

#include <cstring>

namespace {

const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const unsigned char INVALID = 0xFF;

// Layer data runs to hundreds of megabytes: both directions go through lookup tables built once, the
// encoder two characters (12 bits) per lookup.
struct Tables {
    unsigned char sextet[256];
    char pairs[4096][2];

    Tables() {
        std::memset(sextet, INVALID, sizeof(sextet));
        for (unsigned i = 0; i < 64; i++) sextet[static_cast<unsigned char>(ALPHABET[i])] = static_cast<unsigned char>(i);
        for (unsigned i = 0; i < 4096; i++) {
            pairs[i][0] = ALPHABET[i >> 6];
            pairs[i][1] = ALPHABET[i & 0x3F];
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

std::string base64_encode(const unsigned char* bytes, unsigned long length) {
    const Tables& t = tables();
    std::string text((length + 2) / 3 * 4, '=');
    char* out = length ? &text[0] : NULL;
    unsigned long i = 0;
    for (; i + 3 <= length; i += 3) {
        unsigned long group = (static_cast<unsigned long>(bytes[i]) << 16) |
                              (static_cast<unsigned long>(bytes[i + 1]) << 8) | bytes[i + 2];
        std::memcpy(out, t.pairs[group >> 12], 2);
        std::memcpy(out + 2, t.pairs[group & 0xFFF], 2);
        out += 4;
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

std::string base64_decode(const std::string& text) { return base64_decode(text.data(), text.size()); }

std::string base64_decode(const char* text, std::string::size_type length) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* sextet = tables().sextet;
    std::string::size_type end = 0;
    while (end < length && sextet[in[end]] != INVALID) ++end;

    std::string::size_type rest = end % 4;
    std::string bytes(end / 4 * 3 + (rest >= 2 ? rest - 1 : 0), '\0');
    char* out = bytes.empty() ? NULL : &bytes[0];
    std::string::size_type i = 0;
    for (; i + 4 <= end; i += 4) {
        unsigned long group = (static_cast<unsigned long>(sextet[in[i]]) << 18) |
                              (static_cast<unsigned long>(sextet[in[i + 1]]) << 12) |
                              (static_cast<unsigned long>(sextet[in[i + 2]]) << 6) | sextet[in[i + 3]];
        out[0] = static_cast<char>((group >> 16) & 0xFF);
        out[1] = static_cast<char>((group >> 8) & 0xFF);
        out[2] = static_cast<char>(group & 0xFF);
        out += 3;
    }
    if (rest >= 2) {
        unsigned long group = (static_cast<unsigned long>(sextet[in[i]]) << 18) |
                              (static_cast<unsigned long>(sextet[in[i + 1]]) << 12);
        if (rest == 3) group |= static_cast<unsigned long>(sextet[in[i + 2]]) << 6;
        *out++ = static_cast<char>((group >> 16) & 0xFF);
        if (rest == 3) *out = static_cast<char>((group >> 8) & 0xFF);
    }
    return bytes;
}
