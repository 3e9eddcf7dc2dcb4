// Wavefront OBJ: positions, texture coordinates and faces, the part of the format meshes need here.

#include "mesh/data.h"
#include "mesh/build.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace standin {
namespace detail {
namespace {

// Reads Wavefront OBJ text into mesh data. readObjFile opens a path and hands the stream to
// readObjMesh, which goes line by line, drops # comments and collects v positions, vt texture
// coordinates (into one UV set named map1) and f/fo faces as per-face counts plus flat vertex ids.
// Any problem inside a line is thrown as an ObjError and rethrown with the source name and line
// number in front. One outer catch turns it into a kInvalidParameter status and a null MObject.
// After the whole stream is read, the arrays go to MeshTopology::create, whose own error is
// reported the same way.
struct ObjError {
    std::string text;
};

// A token is accepted only when strtod consumes every character, does not report ERANGE and gives
// a finite number, so "1.5x", "1e999" and "nan" are all refused.
bool parseDouble(const std::string& token, double& out) {
    if (token.empty()) return false;
    const char* s = token.c_str();
    char* end = nullptr;
    // strtod only sets errno on trouble, so it is cleared first; a stale ERANGE left from earlier
    // code would otherwise reject a good token.
    errno = 0;
    out = std::strtod(s, &end);
    return end == s + token.size() && errno != ERANGE && std::isfinite(out);
}

// Uses the same whole-token rule as parseDouble, in base 10: "3/2" and "3.0" are refused, and a
// value too large for long is refused through ERANGE.
bool parseInt(const std::string& token, long& out) {
    if (token.empty()) return false;
    const char* s = token.c_str();
    char* end = nullptr;
    errno = 0;
    out = std::strtol(s, &end, 10);
    return end == s + token.size() && errno != ERANGE;
}

// 1-based or negative (relative) OBJ index to a 0-based one among `count` elements so far.
int resolveIndex(const std::string& token, size_t count, const char* what) {
    long i = 0;
    if (!parseInt(token, i)) throw ObjError{"bad " + std::string(what) + " index \"" + token + "\""};
    // A positive i counts from 1, so 1 becomes 0. A negative i counts back from the end, so with
    // count 5, -1 becomes 4 and -5 becomes 0.
    long resolved = i > 0 ? i - 1 : static_cast<long>(count) + i;
    // Zero is never a valid OBJ index. With count 5, both 6 (resolved 5) and -6 (resolved -1) fall
    // outside the range and are refused.
    if (i == 0 || resolved < 0 || resolved >= static_cast<long>(count))
        throw ObjError{std::string(what) + " index " + token + " out of range (" + std::to_string(count) +
                       " defined)"};
    return static_cast<int>(resolved);
}

}  // namespace

MObject readObjMesh(std::istream& in, const std::string& sourceName, MStatus* status) {
    std::vector<Vec3> points;
    std::vector<int> counts, ids;
    MeshUVSet uvs;
    uvs.name = "map1";
    std::string line;
    // Every line read is counted, including blank and comment-only ones, so error messages give
    // the line as it appears in the file.
    long lineNumber = 0;
    try {
        while (std::getline(in, line)) {
            ++lineNumber;
            std::string::size_type hash = line.find('#');
            // Everything from the first # on is cut before splitting, so a trailing comment never
            // becomes an argument.
            if (hash != std::string::npos) line.erase(hash);
            std::istringstream words(line);
            std::string keyword;
            // A line with no keyword left after the cut is skipped.
            if (!(words >> keyword)) continue;
            std::vector<std::string> args;
            for (std::string w; words >> w;) args.push_back(w);
            try {
                if (keyword == "v") {
                    // A fourth value is allowed, but it is neither parsed nor stored, because the
                    // loop below reads only three.
                    if (args.size() < 3 || args.size() > 4) throw ObjError{"a vertex needs 3 coordinates"};
                    double c[3];
                    for (int k = 0; k < 3; ++k)
                        if (!parseDouble(args[k], c[k])) throw ObjError{"bad coordinate \"" + args[k] + "\""};
                    points.push_back(Vec3{c[0], c[1], c[2]});
                } else if (keyword == "vt") {
                    if (args.empty() || args.size() > 3) throw ObjError{"a texture coordinate needs 1 to 3 values"};
                    double c[2] = {0.0, 0.0};
                    for (size_t k = 0; k < args.size(); ++k) {
                        double x;
                        if (!parseDouble(args[k], x)) throw ObjError{"bad texture coordinate \"" + args[k] + "\""};
                        // Every given value must parse, but only u and v are kept. A missing v
                        // stays 0, so "vt 0.5" stores (0.5, 0).
                        if (k < 2) c[k] = x;
                    }
                    uvs.u.push_back(static_cast<float>(c[0]));
                    uvs.v.push_back(static_cast<float>(c[1]));
                } else if (keyword == "f" || keyword == "fo") {
                    if (args.size() < 3)
                        throw ObjError{"a face needs at least 3 vertices, got " + std::to_string(args.size())};
                    // first marks where this face's ids begin, so the duplicate check below
                    // compares only corners of the same face.
                    size_t first = ids.size();
                    for (const std::string& corner : args) {
                        std::vector<std::string> parts;
                        std::string::size_type from = 0;
                        for (;;) {
                            std::string::size_type slash = corner.find('/', from);
                            // The corner is split on every slash and empty pieces are kept:
                            // "3/1/2" gives {"3","1","2"}, "3//2" gives {"3","","2"} and "3" gives
                            // {"3"}.
                            parts.push_back(corner.substr(from, slash == std::string::npos ? slash : slash - from));
                            if (slash == std::string::npos) break;
                            from = slash + 1;
                        }
                        // More than two slashes is rejected. A normal index in parts[2] is allowed
                        // but never resolved.
                        if (parts.size() > 3) throw ObjError{"bad face vertex \"" + corner + "\""};
                        // Indices resolve against the points read so far. A face can only name
                        // vertices defined above it, and a negative index counts back from the
                        // latest one.
                        int v = resolveIndex(parts[0], points.size(), "vertex");
                        // A face that names the same vertex twice, such as "f 1 2 1", is rejected.
                        for (size_t k = first; k < ids.size(); ++k)
                            if (ids[k] == v) throw ObjError{"face uses vertex " + parts[0] + " twice"};
                        ids.push_back(v);
                        // Each corner adds exactly one faceVertexIds entry, which keeps that list
                        // parallel to ids. A corner with no texture index, or an empty one as in
                        // "3//2", gets -1.
                        uvs.faceVertexIds.push_back(parts.size() >= 2 && !parts[1].empty()
                                                        ? resolveIndex(parts[1], uvs.u.size(), "texture coordinate")
                                                        : -1);
                    }
                    counts.push_back(static_cast<int>(args.size()));
                }
                // Normals, groups, materials, smoothing and the rest do not change the mesh.
            } catch (const ObjError& e) {
                // Adds the source and line number to any error from this line; the outer catch
                // then reports it.
                throw ObjError{sourceName + ": line " + std::to_string(lineNumber) + ": " + e.text};
            }
        }
        // getline also fails at a normal end of input, so only bad() is treated as a read error.
        if (in.bad()) throw ObjError{sourceName + ": read error after line " + std::to_string(lineNumber)};
    } catch (const ObjError& e) {
        setStatus(status, Access::status(MStatus::kInvalidParameter, e.text));
        return MObject();
    }
    std::string error;
    // uvs is moved into the one-element list and must not be used after this.
    std::vector<MeshUVSet> sets(1, std::move(uvs));
    int nv = static_cast<int>(points.size());
    // nv is taken before points is moved into the mesh data below. Structural problems found by
    // create come back through error.
    auto topology = MeshTopology::create(nv, std::move(counts), std::move(ids), std::move(sets), 0, &error);
    if (!topology) {
        setStatus(status, Access::status(MStatus::kInvalidParameter, sourceName + ": " + error));
        return MObject();
    }
    setStatus(status, MStatus());
    return makeMeshData(std::move(topology), std::move(points));
}

MObject readObjFile(const std::string& path, MStatus* status) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        setStatus(status, Access::status(MStatus::kNotFound, path + ": cannot open"));
        return MObject();
    }
    return readObjMesh(in, path, status);
}

}  // namespace detail
}  // namespace standin
