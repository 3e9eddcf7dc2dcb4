// Arbitrary text into the host program's script tokenizer and parser, as the REPL asks whether a text
// is complete: nothing is run. Each input is parsed as it is and closed by a ";", so that the last
// statement is parsed whole too.
#include "commands/commands.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    standin::detail::scriptIsIncomplete(text);
    standin::detail::scriptIsIncomplete(text + "\n;");
    return 0;
}
