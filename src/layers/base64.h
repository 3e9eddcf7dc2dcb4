#ifndef LAYERS_BASE64_H
#define LAYERS_BASE64_H

#include <string>

// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) for the text form of stored layer data.

// Every 3 bytes become 4 characters; a final 1 or 2 bytes become 2 or 3 characters and "=" up to 4.
// length bytes at bytes (which may be null when length is 0).
std::string base64_encode(const unsigned char* bytes, unsigned long length);

// Decodes text up to its first "=" or character outside the alphabet; the rest is ignored, so a
// damaged text gives fewer bytes than were encoded (callers compare with the count they expect).
// A final group of 2 or 3 characters gives 1 or 2 bytes; a single leftover character gives none.
std::string base64_decode(const std::string& text);
// The same over length characters at text, without copying them first.
std::string base64_decode(const char* text, std::string::size_type length);

#endif
