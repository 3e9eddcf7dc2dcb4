// Arbitrary text into the readers of comma-separated number lists that commands take. A list that is
// accepted must print and read back to the same values; a refused one leaves the old values alone.
#include "layers/errors.h"
#include "layers/utils.h"

#include "require.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

template <typename Array>
std::string join(const Array& values, const char* format) {
    std::string text;
    char piece[64];
    for (unsigned i = 0; i < values.length(); i++) {
        std::snprintf(piece, sizeof piece, format, values[i]);
        if (i > 0) text += ",";
        text += piece;
    }
    return text;
}

template <typename Array>
bool same(const Array& a, const Array& b) {
    if (a.length() != b.length()) return false;
    for (unsigned i = 0; i < a.length(); i++) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

template <typename Array, typename Parse>
void check(const MString& text, Parse parse, const char* format) {
    Array values(2, 7);
    const Array before = values;
    try {
        parse(text, values);
    } catch (const StatusException&) {
        require(same(values, before), "a refused list changed the values");
        return;
    }
    // Only a list of at least one number prints back to a list of the same length.
    if (values.length() == 0) return;
    Array again;
    parse(MString(join(values, format).c_str()), again);
    require(same(values, again), "an accepted list did not read back to the same values");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const MString text(std::string(reinterpret_cast<const char*>(data), size).c_str());
    check<MDoubleArray>(text, mStringToDoubleArray, "%.17g");
    check<MIntArray>(text, mStringToIntArray, "%d");
    return 0;
}
