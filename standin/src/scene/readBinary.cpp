// The structure of binary scenes: the header, chunk bounds, string lengths and value records. Every
// count is checked against the bytes that remain before anything is allocated for it.

#include "mesh/data.h"
#include "scene/files.h"

#include <climits>
#include <cstring>

namespace standin {
namespace detail {
namespace {

// Reads the byte string at `pos_`. Each reader method moves `pos_` forward. On bad input it
// records the offset and reason in the shared SceneError through fail() and returns false, and
// callers pass that false straight up. The string and the error are held by reference, so both
// must outlive the reader.
class BinaryReader {
public:
    BinaryReader(const std::string& s, SceneError& error) : s_(s), error_(error) {}

    // The layout is a 4-byte magic, a u32 version, then chunks of a 4-byte tag and an 8-byte
    // little-endian payload length, ending with "END ". The smallest accepted input is 20 bytes:
    // the magic, version 1, and an END chunk of length 0.
    bool run(SceneDoc& doc) {
        doc.format = SceneFormat::Binary;
        size_t end = s_.size();
        // Requiring at least 8 bytes guarantees that the version read below succeeds, which is why
        // its return value goes unchecked.
        if (end < 8 || s_.compare(0, 4, kBinarySceneMagic) != 0) return fail(0, "not a standin binary scene");
        pos_ = 4;
        uint32_t version = 0;
        u32(version, end);
        if (version != 1) return fail(4, "unsupported scene format " + std::to_string(version));
        for (;;) {
            // This catches a missing END before chunk() would report a plain truncated header.
            if (pos_ == end) return fail(pos_, "truncated: no END chunk");
            size_t at = pos_, chunkEnd = 0;
            char tag[5] = {0, 0, 0, 0, 0};
            if (!chunk(tag, chunkEnd, end)) return false;
            if (std::strcmp(tag, "END ") == 0) {
                // chunk() leaves `pos_` at the payload start, so `chunkEnd == pos_` means the END
                // payload length is zero.
                if (chunkEnd != pos_) return fail(at, "END chunk with a payload");
                if (pos_ != end) return fail(pos_, "data after the END chunk");
                return true;
            }
            if (std::strcmp(tag, "REQR") == 0) {
                SceneRequire r;
                r.loc = loc(at);
                // Each string is bounded by chunkEnd, so it cannot read into the next chunk, and
                // finished() rejects any bytes left after the two fields.
                if (!str(r.plugin, chunkEnd) || !str(r.version, chunkEnd) || !finished(chunkEnd, tag)) return false;
                doc.requires_.push_back(std::move(r));
            } else if (std::strcmp(tag, "NODE") == 0) {
                SceneNodeRecord n;
                n.loc = loc(at);
                if (!str(n.type, chunkEnd) || !str(n.name, chunkEnd) || !str(n.parent, chunkEnd)) return false;
                // The rest of a NODE payload is nested ATTR chunks. chunk() keeps attrEnd within
                // chunkEnd and finished() leaves `pos_` exactly at attrEnd, so the loop ends
                // exactly at chunkEnd and needs no finished() of its own.
                while (pos_ < chunkEnd) {
                    size_t attrAt = pos_, attrEnd = 0;
                    char inner[5] = {0, 0, 0, 0, 0};
                    if (!chunk(inner, attrEnd, chunkEnd)) return false;
                    if (std::strcmp(inner, "ATTR") != 0)
                        return fail(attrAt, "unknown chunk \"" + printable(inner) + "\" in a NODE chunk");
                    SceneAttr v;
                    v.loc = loc(attrAt);
                    if (!attr(v, attrEnd) || !finished(attrEnd, inner)) return false;
                    n.attrs.push_back(std::move(v));
                }
                doc.nodes.push_back(std::move(n));
            } else if (std::strcmp(tag, "CONN") == 0) {
                SceneConnection c;
                c.loc = loc(at);
                if (!str(c.src, chunkEnd) || !str(c.dst, chunkEnd) || !finished(chunkEnd, tag)) return false;
                doc.connections.push_back(std::move(c));
            } else {
                return fail(at, "unknown chunk \"" + printable(tag) + "\"");
            }
        }
    }

private:
    // Binary locations are byte offsets from the start of the input, not line numbers.
    static SceneLocation loc(size_t at) {
        SceneLocation l;
        l.binary = true;
        l.where = at;
        return l;
    }

    bool fail(size_t at, const std::string& why) {
        error_.loc = loc(at);
        error_.reason = why;
        return false;
    }

    // Escapes bytes outside 32..126 as two lowercase hex digits, so error messages stay printable;
    // a tag of 'N','O',0x01,'E' renders as NO\x01E.
    static std::string printable(const char* tag) {
        std::string t;
        for (int i = 0; i < 4; ++i) {
            unsigned char c = static_cast<unsigned char>(tag[i]);
            if (c >= 32 && c < 127) {
                t += static_cast<char>(c);
            } else {
                static const char hex[] = "0123456789abcdef";
                t += "\\x";
                t += hex[c >> 4];
                t += hex[c & 15];
            }
        }
        return t;
    }

    // n more bytes exist before `end`.
    bool need(uint64_t n, size_t end, const char* what) {
        // Comparing n with the remaining count, rather than adding n to `pos_`, keeps a huge n
        // (such as a u32 count times 24) from wrapping. This relies on `pos_ <= end`.
        if (n > end - pos_) return fail(pos_, std::string("truncated ") + what);
        return true;
    }

    // Assembles n bytes (at most 8) little-endian; bytes 0x01 0x02 give 0x0201 = 513. It does no
    // bounds check, so callers must first prove the bytes exist with need() or chunk().
    uint64_t le(size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(s_[pos_ + i])) << (8 * i);
        pos_ += n;
        return v;
    }

    bool u8(uint8_t& v, size_t end) {
        if (!need(1, end, "value")) return false;
        v = static_cast<uint8_t>(le(1));
        return true;
    }
    bool u32(uint32_t& v, size_t end) {
        if (!need(4, end, "value")) return false;
        v = static_cast<uint32_t>(le(4));
        return true;
    }
    // f64 and f32 read without a check, so callers reserve the whole batch with one need() first,
    // as doubles() and mesh() do.
    bool f64(double& v) {
        uint64_t b = le(8);
        std::memcpy(&v, &b, 8);
        return true;
    }
    float f32() {
        uint32_t b = static_cast<uint32_t>(le(4));
        float v;
        std::memcpy(&v, &b, 4);
        return v;
    }
    bool str(std::string& out, size_t end) {
        size_t at = pos_;
        uint32_t n = 0;
        if (!u32(n, end)) return false;
        // The length is checked against the bytes left before assign(), so an oversized prefix
        // fails instead of allocating. The reported offset is the start of the length prefix.
        if (n > end - pos_) return fail(at, "string length " + std::to_string(n) + " runs past its chunk");
        out.assign(s_, pos_, n);
        pos_ += n;
        return true;
    }

    // A chunk header; chunkEnd is where its payload ends, within `end`.
    bool chunk(char tag[5], size_t& chunkEnd, size_t end) {
        size_t at = pos_;
        // 12 bytes are the 4-byte tag plus the 8-byte length.
        if (end - pos_ < 12) return fail(at, "truncated chunk header");
        std::memcpy(tag, s_.data() + pos_, 4);
        pos_ += 4;
        uint64_t len = le(8);
        // Comparing with the remaining bytes means a 64-bit length near its maximum cannot wrap,
        // and chunkEnd never exceeds `end`. It also means the size_t cast below cannot truncate.
        if (len > end - pos_)
            return fail(at, "chunk \"" + printable(tag) + "\" of " + std::to_string(len) + " bytes runs past its end");
        chunkEnd = pos_ + static_cast<size_t>(len);
        return true;
    }

    bool finished(size_t chunkEnd, const char* tag) {
        if (pos_ != chunkEnd)
            return fail(pos_, std::to_string(chunkEnd - pos_) + " unexpected bytes at the end of a " +
                                  printable(tag) + " chunk");
        return true;
    }

    bool doubles(std::vector<double>& out, uint64_t n, size_t end) {
        // n is 1, 3, 16 or a u32 count, so `n * 8` fits in 64 bits. The check happens before
        // resize allocates.
        if (!need(n * 8, end, "numbers")) return false;
        out.resize(static_cast<size_t>(n));
        for (double& d : out) f64(d);
        return true;
    }

    // Layout: a u32 point count and three f64 per point, a u32 face count with a u32 vertex count
    // per face, then one u32 id per face vertex. Next come a u32 UV-set count, each set (a name, a
    // u32 UV count, f32 u/v pairs, one id per face vertex), and finally the current set.
    // MeshTopology::create judges the topology and reports why it rejects one.
    bool mesh(SceneAttr& v, size_t end) {
        size_t at = pos_;
        uint32_t nv = 0, nf = 0, nsets = 0;
        if (!u32(nv, end)) return false;
        // Each point takes 24 bytes, so nv = 1000 needs 24000 bytes left. This check comes before
        // both the INT_MAX test and the allocation.
        if (!need(uint64_t(nv) * 24, end, "mesh points")) return false;
        if (nv > INT_MAX) return fail(at, "too many mesh points");
        std::vector<Vec3> points(nv);
        for (Vec3& p : points) f64(p.x), f64(p.y), f64(p.z);
        if (!u32(nf, end)) return false;
        if (!need(uint64_t(nf) * 4, end, "mesh face counts")) return false;
        if (nf > INT_MAX) return fail(at, "too many mesh faces");
        std::vector<int> counts(nf);
        uint64_t faceVertices = 0;
        // These reads go unchecked because the need() above covered `nf * 4` bytes.
        for (int& c : counts) {
            uint32_t n = static_cast<uint32_t>(le(4));
            if (n > INT_MAX) return fail(pos_ - 4, "bad face vertex count");
            c = static_cast<int>(n);
            // Each count is at most INT_MAX and there are at most INT_MAX faces, so the 64-bit sum
            // and its times-4 below cannot overflow.
            faceVertices += n;
        }
        if (!need(faceVertices * 4, end, "mesh vertex ids")) return false;
        if (faceVertices > INT_MAX) return fail(at, "too many mesh face vertices");
        std::vector<int> ids(static_cast<size_t>(faceVertices));
        for (int& id : ids) id = static_cast<int32_t>(static_cast<uint32_t>(le(4)));
        if (!u32(nsets, end)) return false;
        std::vector<MeshUVSet> sets;
        // nsets is not checked up front, but each set begins with checked reads, so a large count
        // fails on truncation after only the sets actually present.
        for (uint32_t k = 0; k < nsets; ++k) {
            MeshUVSet set;
            uint32_t nuv = 0;
            if (!str(set.name, end) || !u32(nuv, end)) return false;
            if (!need(uint64_t(nuv) * 8, end, "UVs")) return false;
            set.u.resize(nuv);
            set.v.resize(nuv);
            for (uint32_t i = 0; i < nuv; ++i) {
                set.u[i] = f32();
                set.v[i] = f32();
            }
            // Every UV set carries one id per face vertex, the same count as the face vertex ids.
            if (!need(faceVertices * 4, end, "UV ids")) return false;
            set.faceVertexIds.resize(static_cast<size_t>(faceVertices));
            for (int& id : set.faceVertexIds) id = static_cast<int32_t>(static_cast<uint32_t>(le(4)));
            sets.push_back(std::move(set));
        }
        // Read unsigned and passed on as signed, so 0xFFFFFFFF arrives as -1; create() decides
        // whether the value is acceptable.
        uint32_t current = 0;
        if (!u32(current, end)) return false;
        std::string why;
        auto topology = MeshTopology::create(static_cast<int>(nv), std::move(counts), std::move(ids), std::move(sets),
                                             static_cast<int32_t>(current), &why);
        if (!topology) return fail(at, "bad mesh: " + why);
        v.mesh.object = makeMeshData(std::move(topology), std::move(points));
        return true;
    }

    bool attr(SceneAttr& v, size_t end) {
        if (!str(v.plug, end) || !u8(v.kind, end)) return false;
        // This is the offset of the kind byte that was just read, used to report an unknown kind.
        size_t at = pos_ - 1;
        switch (v.kind) {
            case kSceneBool: {
                uint8_t b = 0;
                if (!u8(b, end)) return false;
                // Only 0 and 1 are accepted, so a boolean has one encoding.
                if (b > 1) return fail(pos_ - 1, "bad boolean " + std::to_string(b));
                v.boolean = b != 0;
                return true;
            }
            case kSceneInt: {
                uint32_t i = 0;
                if (!u32(i, end)) return false;
                v.integer = static_cast<int32_t>(i);
                return true;
            }
            case kSceneDouble: return doubles(v.numbers, 1, end);
            case kSceneDouble3: return doubles(v.numbers, 3, end);
            case kSceneString: return str(v.text, end);
            case kSceneMatrix: return doubles(v.numbers, 16, end);
            case kSceneMesh: return mesh(v, end);
            case kSceneRun: {
                uint32_t n = 0;
                if (!u32(v.first, end) || !u32(n, end)) return false;
                // The sum is taken in 64 bits so it cannot wrap. With first = kUnsetIndex - 2, n =
                // 2 passes but n = 3 is rejected. The error offset points back at `first`.
                if (n == 0 || uint64_t(v.first) + n > kUnsetIndex) return fail(pos_ - 8, "bad index run");
                return doubles(v.numbers, n, end);
            }
            case kScenePluginData:
                if (!str(v.dataType, end)) return false;
                // Records where the payload bytes begin, skipping the 4-byte length prefix that
                // str() reads next.
                v.dataOffset = pos_ + 4;
                return str(v.text, end);
            default: return fail(at, "unknown value kind " + std::to_string(v.kind));
        }
    }

    const std::string& s_;
    SceneError& error_;
    size_t pos_ = 0;
};

}  // namespace

bool parseBinaryScene(const std::string& bytes, SceneDoc& doc, SceneError& error) {
    // Parsing starts from an empty document; on failure `doc` keeps whatever was read before the
    // error.
    doc = SceneDoc();
    BinaryReader r(bytes, error);
    return r.run(doc);
}

}  // namespace detail
}  // namespace standin
