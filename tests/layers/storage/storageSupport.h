#ifndef TESTS_LAYERS_STORAGE_STORAGESUPPORT_H
#define TESTS_LAYERS_STORAGE_STORAGESUPPORT_H
// Hand-built byte sequences of stored layer data, written field by field from the format's tables, so
// that tests compare the writer and feed the reader against an encoding of their own.

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <streambuf>
#include <sstream>
#include <string>
#include <vector>

class Bytes {
public:
    Bytes& u32(uint32_t value) { return raw(&value, 4); }
    Bytes& f64(double value) { return raw(&value, 8); }
    Bytes& text(const std::string& value) { return raw(value.data(), value.size()); }
    Bytes& f64s(const std::vector<double>& values) {
        for (double v : values) f64(v);
        return *this;
    }
    Bytes& append(const Bytes& other) {
        data += other.data;
        return *this;
    }
    // Weight list record.
    Bytes& list(const std::vector<double>& values) { return u32(static_cast<uint32_t>(values.size())).f64s(values); }
    // Weights map record from (logical index, column values) blocks.
    struct Column {
        uint32_t logical;
        std::vector<double> values;
    };
    Bytes& map(uint32_t numVerts, const std::vector<Column>& columns) {
        u32(numVerts).u32(static_cast<uint32_t>(columns.size()));
        for (const Column& c : columns) u32(c.logical).f64s(c.values);
        return *this;
    }
    // The fields of a non-root layer before its child count, in the form of that version.
    Bytes& layer(unsigned version, const std::string& name, bool enabled, double opacity,
                 const std::vector<double>& mask, const std::vector<double>& blend, uint32_t numVerts,
                 const std::vector<Column>& columns) {
        u32(static_cast<uint32_t>(name.size())).text(name);
        if (version > 2) u32(enabled ? 1 : 0);
        f64(opacity).list(mask);
        if (version > 6) list(blend);
        return map(numVerts, columns);
    }
    // Mirror pairs, limit and threshold as that version has them.
    Bytes& settings(unsigned version, const std::vector<std::pair<uint32_t, uint32_t>>& pairs, uint32_t limit,
                    double threshold) {
        if (version > 1) {
            u32(static_cast<uint32_t>(pairs.size()));
            for (const auto& p : pairs) u32(p.first).u32(p.second);
        }
        if (version > 4) u32(limit);
        if (version > 5) f64(threshold);
        return *this;
    }

    std::string data;

private:
    Bytes& raw(const void* bytes, size_t size) {
        data.append(static_cast<const char*>(bytes), size);
        return *this;
    }
};

// A host stream that reads forward only, a few bytes per refill. It tells its position when
// `tellsPosition` is set, but refuses every seek.
class ForwardOnlySource : public std::streambuf {
public:
    ForwardOnlySource(const std::string& bytes, bool tellsPosition) : bytes(bytes), tellsPosition(tellsPosition) {}

protected:
    int_type underflow() override {
        if (next >= bytes.size()) return traits_type::eof();
        const size_t step = std::min<size_t>(7, bytes.size() - next);
        std::memcpy(window, bytes.data() + next, step);
        next += step;
        setg(window, window, window + step);
        return traits_type::to_int_type(window[0]);
    }
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override {
        if (!tellsPosition || offset != 0 || direction != std::ios_base::cur) return pos_type(off_type(-1));
        return pos_type(static_cast<off_type>(next - (egptr() - gptr())));
    }
    pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(off_type(-1)); }

private:
    std::string bytes;
    bool tellsPosition;
    size_t next = 0;
    char window[7];
};

inline std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Bitwise equality of doubles (NaN payloads and signed zeros included).
inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

#endif
