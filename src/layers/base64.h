#ifndef LAYERS_BASE64_H
#define LAYERS_BASE64_H

#include <cstddef>
#include <string>

// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) for the text form of stored layer data.

// Every 3 bytes become 4 characters; a final 1 or 2 bytes become 2 or 3 characters and "=" up to 4.
// length bytes at bytes (which may be null when length is 0).
std::string base64_encode(const unsigned char* bytes, unsigned long length);
// Characters the encoding of length bytes takes.
inline size_t base64_encoded_length(size_t length) { return (length + 2) / 3 * 4; }
// Encodes into out, which has room for base64_encoded_length(length) characters; returns that count.
size_t base64_encode_into(const unsigned char* bytes, size_t length, char* out);

// Decodes text up to its first "=" or character outside the alphabet; the rest is ignored, so a
// damaged text gives fewer bytes than were encoded (callers compare with the count they expect).
// A final group of 2 or 3 characters gives 1 or 2 bytes; a single leftover character gives none.
std::string base64_decode(const std::string& text);
// The same over length characters at text, without copying them first.
std::string base64_decode(const char* text, std::string::size_type length);
// The most bytes length characters decode to.
inline size_t base64_decoded_capacity(size_t length) { return length / 4 * 3 + 2; }
// Decodes into out, which has room for base64_decoded_capacity(length) bytes, in the same single pass
// that finds where the text ends; returns the bytes written.
size_t base64_decode_into(const char* text, size_t length, unsigned char* out);

#endif
