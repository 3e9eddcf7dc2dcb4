// Arbitrary text into the base64 decoder, straight from the fuzzer's buffer so that a read past its
// end is caught. Whatever it decodes must encode and decode again to the same bytes, and the input
// taken as bytes must come back from its own encoding.
#include "layers/base64.h"

#include "require.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string decoded = base64_decode(reinterpret_cast<const char*>(data), size);
    require(decoded.size() <= size / 4 * 3 + 2, "more bytes than the text can hold");
    const std::string encoded = base64_encode(reinterpret_cast<const unsigned char*>(decoded.data()), decoded.size());
    require(base64_decode(encoded) == decoded, "decoded bytes did not survive encoding");

    const std::string own = base64_encode(data, size);
    require(own.size() == (size + 2) / 3 * 4, "encoding of the wrong length");
    require(base64_decode(own.data(), own.size()) == std::string(reinterpret_cast<const char*>(data), size),
            "bytes did not survive their own encoding");
    return 0;
}
