/*
 * Checks base64_encode, base64_decode and base64_decode_into against known texts, round trips of
 * every length up to 3000, and a bit-by-bit reference encoder for long inputs. Inputs come from
 * fixed-seed generators, so each failure repeats. The last tests fix how decoding treats bad text:
 * it stops at the first character outside the alphabet or at padding, and keeps the bytes that
 * whole groups and a final group of 2 or 3 characters give.
 */
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <string>
#include <vector>

#include "layers/base64.h"

namespace {

// A character's index is its 6-bit value; both the reference encoder and the output checks use it.
const std::string ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string encode(const std::string& bytes) {
    return base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Each byte is drawn uniformly from 0..255, so every byte value, including zero and high-bit
// bytes, can appear.
std::string randomBytes(size_t n, std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(byte(rng));
    return bytes;
}

TEST(Base64, KnownTexts) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
        {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\x00\x00", 3), "AAAA"},
        {std::string("\xff\xff\xff", 3), "////"},
        {std::string("\xfb\xef\xbe", 3), "++++"},
        {std::string(20, '\0'), std::string(27, 'A') + "="},  // the segment of a manager without layers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        EXPECT_EQ(c.second, encode(c.first));
        EXPECT_EQ(c.first, base64_decode(c.second));
    }
    // A null pointer with length zero encodes to an empty string.
    EXPECT_EQ("", base64_encode(nullptr, 0));
}

TEST(Base64, RoundTripOfEveryLength) {
    std::mt19937 rng(77);
    // 3001 lengths cover every remainder mod 3 many times.
    for (size_t n = 0; n <= 3000; ++n) {
        std::string bytes = randomBytes(n, rng);
        std::string text = encode(bytes);
        // The length is four characters per started group of three bytes: n = 4 gives (6) / 3 * 4
        // = 8.
        ASSERT_EQ((n + 2) / 3 * 4, text.size()) << n;
        // The padding is the number of bytes missing from the last group: n = 4 gives 2, n = 5
        // gives 1, n = 6 gives 0.
        size_t padding = (3 - n % 3) % 3;
        ASSERT_EQ(std::string::npos, text.substr(0, text.size() - padding).find_first_not_of(ALPHABET)) << n;
        ASSERT_EQ(std::string(padding, '='), text.substr(text.size() - padding)) << n;
        ASSERT_EQ(bytes, base64_decode(text)) << n;
    }
}

// Six bits at a time, straight from the definition: long inputs take the vector paths, whose results
// a round trip alone would not check.
std::string referenceEncode(const std::string& bytes) {
    std::string text;
    // Bits past the end read as zero, so the last partial group is zero-filled: "f" (01100110)
    // gives 011001 = 25 'Z', then 100000 = 32 'g', then "==".
    for (size_t bit = 0; bit < bytes.size() * 8; bit += 6) {
        unsigned value = 0;
        for (size_t b = bit; b < bit + 6; ++b) {
            const bool set = b < bytes.size() * 8 && (static_cast<unsigned char>(bytes[b / 8]) >> (7 - b % 8)) & 1u;
            value = value << 1 | (set ? 1u : 0u);
        }
        text += ALPHABET[value];
    }
    while (text.size() % 4 != 0) text += '=';
    return text;
}

TEST(Base64, LongTextsMatchTheDefinition) {
    std::mt19937 rng(31);
    for (size_t n : {12u, 15u, 16u, 17u, 24u, 47u, 48u, 100u, 1024u, 4099u}) {
        const std::string bytes = randomBytes(n, rng);
        const std::string text = referenceEncode(bytes);
        ASSERT_EQ(text, encode(bytes)) << n;
        ASSERT_EQ(bytes, base64_decode(text)) << n;
        // The buffer holds the largest size, 4099; base64_decode_into returns the number of bytes
        // it wrote.
        unsigned char out[4200];
        ASSERT_EQ(n, base64_decode_into(text.data(), text.size(), out)) << n;
        ASSERT_EQ(bytes, std::string(reinterpret_cast<const char*>(out), n)) << n;
    }
}

TEST(Base64, EveryByteAndCharacter) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    // Three copies make 768 bytes, a multiple of 3, so the text has no padding and must use all 64
    // characters.
    std::string text = encode(bytes + bytes + bytes);
    for (char c : ALPHABET) EXPECT_NE(std::string::npos, text.find(c)) << c;
    EXPECT_EQ(bytes + bytes + bytes, base64_decode(text));
}

TEST(Base64, ChunkSizesOfTheTextForm) {
    std::mt19937 rng(5);
    std::string segment = randomBytes(1025, rng);
    // 1024 = 341 * 3 + 1, so the chunk makes 342 groups, 1368 characters, and its last group holds
    // one byte as 2 characters plus "==".
    std::string full = base64_encode(reinterpret_cast<const unsigned char*>(segment.data()), 1024);
    std::string last = base64_encode(reinterpret_cast<const unsigned char*>(segment.data()) + 1024, 1);
    EXPECT_EQ(1368u, full.size());
    EXPECT_EQ(1366u, full.find('='));  // 1024 bytes leave one byte for the last group
    EXPECT_EQ("==", full.substr(1366));
    EXPECT_EQ(4u, last.size());
    EXPECT_EQ("==", last.substr(2));
    // Decoding each chunk on its own and joining the results must give back the whole segment.
    EXPECT_EQ(segment, base64_decode(full) + base64_decode(last));
}

TEST(Base64, DamagedTextDecodesOnlyUpToTheDamage) {
    std::mt19937 rng(9);
    const std::string bytes = randomBytes(300, rng);
    const std::string text = encode(bytes);
    const size_t at[] = {0, 1, 2, 3, 4, 5, 6, 7, 201, 399};
    const std::string bad[] = {"\n", "\r", " ", "-", "_", "\"", ",", "=", std::string(1, '\0'), "\xc3\xa9", "\x80"};
    for (size_t pos : at) {
        for (const std::string& b : bad) {
            SCOPED_TRACE(testing::Message() << "at " << pos << " char " << static_cast<int>(b[0]));
            std::string damaged = text.substr(0, pos) + b + text.substr(pos);
            std::string decoded = base64_decode(damaged);
            // Whole groups before the damage, then 1 or 2 bytes from a final 2 or 3 characters.
            size_t expected = pos / 4 * 3 + (pos % 4 >= 2 ? pos % 4 - 1 : 0);
            // For example, pos = 7 gives 1 * 3 + 2 = 5 bytes; pos = 5 gives 3 bytes, because one
            // leftover character yields nothing.
            ASSERT_EQ(expected, decoded.size());
            EXPECT_EQ(bytes.substr(0, pos / 4 * 3), decoded.substr(0, pos / 4 * 3));
            EXPECT_LT(decoded.size(), bytes.size());  // a caller checking the count refuses it
        }
    }
}

TEST(Base64, ShortFinalGroups) {
    EXPECT_EQ("ABC", base64_decode("QUJD" "R"));  // a single leftover character gives nothing
    EXPECT_EQ("ABCD", base64_decode("QUJDRA"));    // padding may be missing
    EXPECT_EQ("ABCDE", base64_decode("QUJDREU"));
    EXPECT_EQ("ABCD", base64_decode("QUJDRA==QUJD"));  // nothing after the padding counts
    EXPECT_EQ("", base64_decode("="));
    EXPECT_EQ("", base64_decode("Q"));
}

}  // namespace
