// Arbitrary bytes and text into the layer data readers. The first byte picks the entry:
//   0: readBinary of the rest (the stated length from the next byte: the whole rest, or one byte more
//      or less), then both writers;
//   1: loadManager of the rest straight into a manager, as a version from the next byte (0 to 7),
//      without the structure check the data type makes first;
//   2: readASCII of the rest as text, split into arguments as a scene file's reader splits them.
// Whatever a reader accepts must write out again, read back, and settle to the same bytes.
#include "layers/SkinLayer.h"
#include "layers/SkinLayerData.h"
#include "layers/SkinLayerManager.h"

#include "commands/commands.h"

#include <maya/MArgList.h>
#include <maya/MThreadPool.h>
#include <standin/testing.h>

#include "require.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using standin::detail::Arg;

std::string binaryOf(SkinLayerData& value) {
    std::ostringstream out;
    require(value.writeBinary(out), "writeBinary failed");
    return out.str();
}

std::string reread(const std::string& binary) {
    SkinLayerData value;
    std::istringstream in(binary);
    require(value.readBinary(in, static_cast<unsigned>(binary.size())), "the writer's bytes were refused");
    return binaryOf(value);
}

// Both forms of an accepted value; its binary form must read back, and after one round (which drops
// what the format does not keep, such as the row count of a map without used columns) writing what was
// read gives the same bytes.
void checkWriters(SkinLayerData& value) {
    const std::string first = binaryOf(value);
    std::ostringstream text;
    require(value.writeASCII(text), "writeASCII failed");
    const std::string second = reread(first);
    require(reread(second) == second, "writing what was read changed the bytes");
}

// Whitespace-separated tokens; "..." is a string, {a, "b", ...} one array argument.
MArgList argumentsOf(const std::string& text) {
    std::vector<Arg> args;
    size_t i = 0;
    const size_t n = text.size();
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < n) {
        while (i < n && space(text[i])) i++;
        if (i >= n) break;
        if (text[i] == '{') {
            Arg list;
            list.kind = standin::detail::ArgKind::Array;
            size_t end = text.find('}', i);
            if (end == std::string::npos) end = n;
            std::string inner = text.substr(i + 1, end - i - 1);
            size_t start = 0;
            while (start <= inner.size()) {
                size_t comma = inner.find(',', start);
                if (comma == std::string::npos) comma = inner.size();
                std::string element = inner.substr(start, comma - start);
                size_t a = element.find('"');
                size_t b = element.rfind('"');
                if (a != std::string::npos && b > a) element = element.substr(a + 1, b - a - 1);
                list.elements.push_back(Arg::string(element));
                start = comma + 1;
            }
            args.push_back(list);
            i = end + 1;
        } else if (text[i] == '"') {
            size_t end = text.find('"', i + 1);
            if (end == std::string::npos) end = n;
            args.push_back(Arg::string(text.substr(i + 1, end - i - 1)));
            i = end + 1;
        } else {
            size_t end = i;
            while (end < n && !space(text[end])) end++;
            args.push_back(Arg::bare(text.substr(i, end - i)));
            i = end;
        }
    }
    return standin::detail::makeArgList(std::move(args));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    standin::testing::setWorkerThreads(0);
    MThreadPool::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    standin::testing::clearMessages();
    const uint8_t entry = data[0] % 3;
    const uint8_t option = data[1];
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);

    if (entry == 0) {
        unsigned length = static_cast<unsigned>(rest.size());
        if (option % 3 == 1) length += 1;
        if (option % 3 == 2 && length > 0) length -= 1;
        SkinLayerData value;
        std::istringstream in(rest);
        if (value.readBinary(in, length)) checkWriters(value);
    } else if (entry == 1) {
        SkinLayerManager manager;
        std::istringstream in(rest);
        SkinLayerData::loadManager(manager, in, option % 8);
        // Whatever part of it loaded is a whole manager again.
        std::ostringstream out;
        SkinLayerData::saveManager(manager, out);
        SkinLayerData value;
        std::istringstream segment(std::string("\x07\0\0\0", 4) + out.str());
        require(value.readBinary(segment, static_cast<unsigned>(out.str().size() + 4)), "a saved manager was refused");
        checkWriters(value);
    } else {
        SkinLayerData value;
        MArgList args = argumentsOf(rest);
        unsigned index = 0;
        if (value.readASCII(args, index)) checkWriters(value);
    }
    return 0;
}
