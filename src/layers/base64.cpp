#include "layers/base64.h"

#include <cstring>

// Vector paths (16 characters or 12 bytes per step) where the processor has the byte shuffles; chosen
// at run time, so the plug-in still runs on processors without them. Compilers that cannot build a
// function for an instruction set the whole unit is not built for use the table paths alone.
#if (defined(__x86_64__) || defined(__i386__)) && \
    (defined(__clang__) || (defined(__GNUC__) && (__GNUC__ > 4 || (__GNUC__ == 4 && __GNUC_MINOR__ >= 9))))
#define QV_BASE64_VECTOR 1
#include <tmmintrin.h>
#endif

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

#if defined(QV_BASE64_VECTOR)

bool hasByteShuffles() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// 12 bytes (of a 16-byte load) become 16 characters. Returns the bytes consumed; stops while 16 bytes
// are still left to load.
__attribute__((target("ssse3"))) size_t encodeVector(const unsigned char* in, size_t length, char* out) {
    // Each 32-bit lane gets bytes 1, 0, 2, 1 of its group of three, so that shifts and masks of 16-bit
    // words put each six-bit index into a byte of its own.
    const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
    // Index to character: the offset added to an index depends only on its range.
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    size_t i = 0;
    for (; i + 16 <= length; i += 12, out += 16) {
        const __m128i bytes = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), spread);
        const __m128i t0 = _mm_and_si128(bytes, _mm_set1_epi32(0x0fc0fc00));
        const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
        const __m128i t2 = _mm_and_si128(bytes, _mm_set1_epi32(0x003f03f0));
        const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
        const __m128i indices = _mm_or_si128(t1, t3);
        // 0 for 26..51, 1..10 for the digits, 11 '+', 12 '/', 13 for 0..25.
        __m128i range = _mm_subs_epu8(indices, _mm_set1_epi8(51));
        const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), indices);
        range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
        const __m128i text = _mm_add_epi8(indices, _mm_shuffle_epi8(offsets, range));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), text);
    }
    return i;
}

// 16 characters become 12 bytes while all 16 are in the alphabet. Returns the characters consumed;
// the first block holding any other character ("=", a line break, ...) is left to the table path.
__attribute__((target("ssse3"))) size_t decodeVector(const char* text, size_t length, unsigned char* out) {
    size_t i = 0;
    for (; i + 16 <= length; i += 16, out += 12) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        // Signed compares: bytes of 0x80 and above are negative and fall in no range.
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('Z' + 1)));
        const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('z' + 1)));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
        const __m128i plus = _mm_cmpeq_epi8(c, _mm_set1_epi8('+'));
        const __m128i slash = _mm_cmpeq_epi8(c, _mm_set1_epi8('/'));
        const __m128i valid = _mm_or_si128(_mm_or_si128(upper, lower), _mm_or_si128(digit, _mm_or_si128(plus, slash)));
        if (_mm_movemask_epi8(valid) != 0xFFFF) {
            break;
        }
        __m128i offset = _mm_and_si128(upper, _mm_set1_epi8(static_cast<char>(-65)));
        offset = _mm_or_si128(offset, _mm_and_si128(lower, _mm_set1_epi8(static_cast<char>(-71))));
        offset = _mm_or_si128(offset, _mm_and_si128(digit, _mm_set1_epi8(4)));
        offset = _mm_or_si128(offset, _mm_and_si128(plus, _mm_set1_epi8(62 - '+')));
        offset = _mm_or_si128(offset, _mm_and_si128(slash, _mm_set1_epi8(63 - '/')));
        const __m128i sextets = _mm_add_epi8(c, offset);
        // a b c d -> (a << 6 | b), (c << 6 | d) -> a << 18 | b << 12 | c << 6 | d, then its three bytes
        // high first.
        const __m128i pairs = _mm_maddubs_epi16(sextets, _mm_set1_epi32(0x01400140));
        const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        const __m128i bytes =
            _mm_shuffle_epi8(groups, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
        unsigned char block[16];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block), bytes);
        std::memcpy(out, block, 12);
    }
    return i;
}

#endif

}  // namespace

size_t base64_encode_into(const unsigned char* bytes, size_t length, char* out) {
    const Tables& t = tables();
    char* const start = out;
    size_t i = 0;
#if defined(QV_BASE64_VECTOR)
    if (hasByteShuffles()) {
        i = encodeVector(bytes, length, out);
        out += i / 3 * 4;
    }
#endif
    for (; i + 3 <= length; i += 3) {
        const unsigned long group = (static_cast<unsigned long>(bytes[i]) << 16) |
                                    (static_cast<unsigned long>(bytes[i + 1]) << 8) | bytes[i + 2];
        std::memcpy(out, t.pairs[group >> 12], 2);
        std::memcpy(out + 2, t.pairs[group & 0xFFF], 2);
        out += 4;
    }
    const size_t rest = length - i;
    if (rest > 0) {
        unsigned long group = static_cast<unsigned long>(bytes[i]) << 16;
        if (rest == 2) group |= static_cast<unsigned long>(bytes[i + 1]) << 8;
        out[0] = ALPHABET[(group >> 18) & 0x3F];
        out[1] = ALPHABET[(group >> 12) & 0x3F];
        out[2] = rest == 2 ? ALPHABET[(group >> 6) & 0x3F] : '=';
        out[3] = '=';
        out += 4;
    }
    return static_cast<size_t>(out - start);
}

std::string base64_encode(const unsigned char* bytes, unsigned long length) {
    std::string text(base64_encoded_length(length), '=');
    if (length != 0) {
        base64_encode_into(bytes, length, &text[0]);
    }
    return text;
}

size_t base64_decode_into(const char* text, size_t length, unsigned char* out) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* sextet = tables().sextet;
    unsigned char* const start = out;
    size_t i = 0;
#if defined(QV_BASE64_VECTOR)
    if (hasByteShuffles()) {
        i = decodeVector(text, length, out);
        out += i / 4 * 3;
    }
#endif
    // Whole groups while all four characters are in the alphabet.
    for (; i + 4 <= length; i += 4) {
        const unsigned a = sextet[in[i]];
        const unsigned b = sextet[in[i + 1]];
        const unsigned c = sextet[in[i + 2]];
        const unsigned d = sextet[in[i + 3]];
        if (((a | b | c | d) & 0x80u) != 0) {
            break;
        }
        const unsigned long group = (static_cast<unsigned long>(a) << 18) | (static_cast<unsigned long>(b) << 12) |
                                    (static_cast<unsigned long>(c) << 6) | d;
        out[0] = static_cast<unsigned char>((group >> 16) & 0xFF);
        out[1] = static_cast<unsigned char>((group >> 8) & 0xFF);
        out[2] = static_cast<unsigned char>(group & 0xFF);
        out += 3;
    }
    // The last, partial group: the characters up to the end or to the first one outside the alphabet.
    unsigned taken = 0;
    unsigned long group = 0;
    for (; taken < 4 && i + taken < length && sextet[in[i + taken]] != INVALID; taken++) {
        group |= static_cast<unsigned long>(sextet[in[i + taken]]) << (18 - 6 * taken);
    }
    if (taken >= 2) {
        *out++ = static_cast<unsigned char>((group >> 16) & 0xFF);
        if (taken == 3) *out++ = static_cast<unsigned char>((group >> 8) & 0xFF);
    }
    return static_cast<size_t>(out - start);
}

std::string base64_decode(const std::string& text) { return base64_decode(text.data(), text.size()); }

std::string base64_decode(const char* text, std::string::size_type length) {
    std::string bytes(base64_decoded_capacity(length), '\0');
    bytes.resize(base64_decode_into(text, length, reinterpret_cast<unsigned char*>(&bytes[0])));
    return bytes;
}
