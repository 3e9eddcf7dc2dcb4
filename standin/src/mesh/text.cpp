/*
 * Converts a mesh value to and from the flat token list used after -type "mesh". parseMeshTokens
 * reads the sections v, f, uv and cur in that fixed order through a Reader cursor, then hands the
 * pieces to MeshTopology::create. meshTokens writes the same sections from a MeshData. Each Reader
 * step returns false and keeps only the first error, so every chained && and every loop stops at
 * the first bad token. The caller's position is copied in and written back only when parsing and
 * topology creation both succeed.
 */
#include "mesh/text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace standin {
namespace detail {
namespace {

// Cursor over the token list. Each method consumes one token on success and leaves pos on the bad
// token on failure, so the 1-based token number in the error points at that token.
struct Reader {
    const std::vector<std::string>& tokens;
    size_t pos;
    std::string error;

    // Keeps only the first message, so later steps in a chain that has already failed cannot hide
    // the cause. It always returns false so callers can return it directly.
    bool fail(const std::string& why) {
        if (error.empty()) error = why + " at token " + std::to_string(pos + 1);
        return false;
    }
    bool keyword(const char* word) {
        if (pos >= tokens.size() || tokens[pos] != word) return fail(std::string("expected \"") + word + "\"");
        ++pos;
        return true;
    }
    // The whole token must parse: "1.5x" fails because end stops short of the string's end, and
    // values that overflow or read as inf or nan are refused.
    bool number(double& out) {
        if (pos >= tokens.size()) return fail("missing number");
        const std::string& t = tokens[pos];
        char* end = nullptr;
        errno = 0;
        out = std::strtod(t.c_str(), &end);
        if (t.empty() || end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(out))
            return fail("bad number \"" + t + "\"");
        ++pos;
        return true;
    }
    // Parses base 10 and requires lo <= value <= hi. With lo 0 and hi -1, as for face vertex ids
    // when nv is 0, every value fails.
    bool integer(long lo, long hi, long& out) {
        if (pos >= tokens.size()) return fail("missing integer");
        const std::string& t = tokens[pos];
        char* end = nullptr;
        errno = 0;
        out = std::strtol(t.c_str(), &end, 10);
        if (t.empty() || end != t.c_str() + t.size() || errno == ERANGE) return fail("bad integer \"" + t + "\"");
        if (out < lo || out > hi) return fail("integer " + t + " out of range");
        ++pos;
        return true;
    }
    // Accepts any token and fails only at the end of the list. One pair of double quotes is
    // stripped only when both ends carry one, so "\"map1\"" becomes map1 and a lone quote
    // character stays as it is.
    bool name(std::string& out) {
        if (pos >= tokens.size()) return fail("missing UV set name");
        out = tokens[pos++];
        if (out.size() >= 2 && out.front() == '"' && out.back() == '"') out = out.substr(1, out.size() - 2);
        return true;
    }
};

// %.17g reads back bit-exactly (the sign of -0 included).
std::string numberText(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

}  // namespace

MStatus parseMeshTokens(const std::vector<std::string>& tokens, size_t& pos, MObject& out) {
    Reader r{tokens, pos, std::string()};
    // Counts are capped at int's maximum because every count and id is narrowed to int below.
    const long kMax = std::numeric_limits<int>::max();
    long nv = 0, nf = 0, nsets = 0, current = -1;
    std::vector<Vec3> points;
    std::vector<int> counts, ids;
    std::vector<MeshUVSet> sets;
    bool ok = r.keyword("v") && r.integer(0, kMax, nv);
    for (long i = 0; ok && i < nv; ++i) {
        Vec3 p;
        ok = r.number(p.x) && r.number(p.y) && r.number(p.z);
        points.push_back(p);
    }
    ok = ok && r.keyword("f") && r.integer(0, kMax, nf);
    // Faces are stored flat: each face's size goes in counts, and all face vertex ids are
    // concatenated in ids. Each face needs at least three vertices.
    for (long f = 0; ok && f < nf; ++f) {
        long n = 0;
        ok = r.integer(3, kMax, n);
        counts.push_back(static_cast<int>(n));
        for (long k = 0; ok && k < n; ++k) {
            long v = 0;
            // Vertex ids must lie in 0..nv-1.
            ok = r.integer(0, nv - 1, v);
            ids.push_back(static_cast<int>(v));
        }
    }
    ok = ok && r.keyword("uv") && r.integer(0, kMax, nsets);
    for (long s = 0; ok && s < nsets; ++s) {
        MeshUVSet set;
        long nuv = 0;
        ok = r.name(set.name) && r.integer(0, kMax, nuv);
        for (long i = 0; ok && i < nuv; ++i) {
            double u = 0, v = 0;
            ok = r.number(u) && r.number(v);
            // UV coordinates are kept as float, and meshTokens writes those float values back with
            // 17 digits.
            set.u.push_back(static_cast<float>(u));
            set.v.push_back(static_cast<float>(v));
        }
        // Each set holds one UV index per face vertex, ids.size() of them in the same order as
        // ids. -1 means no UV; any other index must be below that set's nuv.
        for (size_t k = 0; ok && k < ids.size(); ++k) {
            long id = 0;
            ok = r.integer(-1, nuv - 1, id);
            set.faceVertexIds.push_back(static_cast<int>(id));
        }
        sets.push_back(std::move(set));
    }
    // cur picks a set by index, with -1 meaning none. With no sets, only -1 passes.
    ok = ok && r.keyword("cur") && r.integer(-1, nsets - 1, current);
    // Range and syntax errors are reported before any topology is built, and the caller's pos
    // stays untouched.
    if (!ok) return Access::status(MStatus::kInvalidParameter, "mesh value: " + r.error);
    std::string error;
    // Checks beyond the per-token ranges are left to MeshTopology::create, whose message is passed
    // through.
    auto topology = MeshTopology::create(static_cast<int>(nv), std::move(counts), std::move(ids), std::move(sets),
                                         static_cast<int>(current), &error);
    if (!topology) return Access::status(MStatus::kInvalidParameter, "mesh value: " + error);
    out = makeMeshData(std::move(topology), std::move(points));
    pos = r.pos;
    return MStatus();
}

// Emits tokens in exactly the layout parseMeshTokens reads, appending to out without clearing it.
void meshTokens(const MeshData& mesh, std::vector<std::string>& out) {
    const MeshTopology& t = mesh.topology();
    out.push_back("v");
    out.push_back(std::to_string(t.numVertices()));
    for (const Vec3& p : mesh.points()) {
        out.push_back(numberText(p.x));
        out.push_back(numberText(p.y));
        out.push_back(numberText(p.z));
    }
    out.push_back("f");
    out.push_back(std::to_string(t.numFaces()));
    // Each face's size comes first, followed by its vertex ids, matching the flat counts and ids
    // form the parser builds.
    for (int f = 0; f < t.numFaces(); ++f) {
        out.push_back(std::to_string(t.faceCount(f)));
        for (int k = 0; k < t.faceCount(f); ++k) out.push_back(std::to_string(t.faceVertices(f)[k]));
    }
    out.push_back("uv");
    out.push_back(std::to_string(t.uvSets().size()));
    for (const MeshUVSet& s : t.uvSets()) {
        // Names are written quoted, so the parser's quote stripping gives back the stored name.
        out.push_back("\"" + s.name + "\"");
        out.push_back(std::to_string(s.u.size()));
        for (size_t i = 0; i < s.u.size(); ++i) {
            out.push_back(numberText(s.u[i]));
            out.push_back(numberText(s.v[i]));
        }
        // One id per face vertex, -1 included, in face order.
        for (int id : s.faceVertexIds) out.push_back(std::to_string(id));
    }
    out.push_back("cur");
    out.push_back(std::to_string(t.currentUVSet()));
}

}  // namespace detail
}  // namespace standin
