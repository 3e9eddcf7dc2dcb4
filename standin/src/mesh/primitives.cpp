// The poly* primitives' geometry: vertex order, face order and UV layout are fixed, since scripts and
// tests address vertices and faces by index.

#include "mesh/data.h"
#include "mesh/build.h"

#include <cmath>
#include <map>
#include <tuple>

namespace standin {
namespace detail {
namespace {

// Builds the geometry for the poly* primitives as mesh data with a single UV set named map1. Each
// primitive function first refuses sizes that are non-positive or non-finite and subdivision
// counts that are too small. It then fills a Builder with points, per-face corner counts, flat
// vertex ids and per-corner UV ids in a fixed order, and finish hands these to
// MeshTopology::create and wraps the result. Plane, cylinder and sphere number their vertices in
// loop order. The cube numbers lattice points by first use, so sides share edge and corner
// vertices while each side keeps its own UVs.
const double kPi = 3.14159265358979323846;

// ids and uvs.faceVertexIds grow together in addFace, one entry per face corner, so callers pass
// vertex and UV lists of equal length.
struct Builder {
    std::vector<Vec3> points;
    std::vector<int> counts, ids;
    MeshUVSet uvs;

    Builder() { uvs.name = "map1"; }
    int addUV(double u, double v) {
        uvs.u.push_back(static_cast<float>(u));
        uvs.v.push_back(static_cast<float>(v));
        // Returns the index of the UV just added.
        return static_cast<int>(uvs.u.size()) - 1;
    }
    void addFace(std::initializer_list<int> vertices, std::initializer_list<int> uvIds) {
        counts.push_back(static_cast<int>(vertices.size()));
        ids.insert(ids.end(), vertices);
        uvs.faceVertexIds.insert(uvs.faceVertexIds.end(), uvIds);
    }
    void addFace(const std::vector<int>& vertices, const std::vector<int>& uvIds) {
        counts.push_back(static_cast<int>(vertices.size()));
        ids.insert(ids.end(), vertices.begin(), vertices.end());
        uvs.faceVertexIds.insert(uvs.faceVertexIds.end(), uvIds.begin(), uvIds.end());
    }
    MObject finish(MStatus* status) {
        std::string error;
        int nv = static_cast<int>(points.size());
        std::vector<MeshUVSet> sets(1, std::move(uvs));
        auto topology = MeshTopology::create(nv, std::move(counts), std::move(ids), std::move(sets), 0, &error);
        if (!topology) {
            // A topology error here is reported as kFailure, while failed input checks use
            // refuse's kInvalidParameter.
            setStatus(status, Access::status(MStatus::kFailure, error));
            return MObject();
        }
        setStatus(status, MStatus());
        return makeMeshData(std::move(topology), std::move(points));
    }
};

MObject refuse(MStatus* status, const std::string& why) {
    setStatus(status, Access::status(MStatus::kInvalidParameter, why));
    return MObject();
}

// NaN and infinities fail here, as do zero and negative values.
bool positive(double x) { return x > 0.0 && std::isfinite(x); }

}  // namespace

MObject polyPlaneData(double w, double h, int sx, int sy, MStatus* status) {
    if (!positive(w) || !positive(h)) return refuse(status, "plane sizes must be > 0");
    if (sx < 1 || sy < 1) return refuse(status, "plane subdivisions must be >= 1");
    Builder b;
    for (int j = 0; j <= sy; ++j)
        for (int i = 0; i <= sx; ++i) {
            // Row j = 0 lies at z = +h/2 and the last row at -h/2, while columns start at x =
            // -w/2, all at y = 0. With w = 2 and sx = 2, x takes -1, 0 and 1.
            b.points.push_back(Vec3{-w / 2 + w * i / sx, 0.0, h / 2 - h * j / sy});
            // The plane has one UV per grid point, so its UV ids equal its vertex ids.
            b.addUV(static_cast<double>(i) / sx, static_cast<double>(j) / sy);
        }
    for (int j = 0; j < sy; ++j)
        for (int i = 0; i < sx; ++i) {
            // a is the cell's lowest-numbered corner. With sx = 2, each row holds 3 points, so
            // cell (0,0) uses vertices 0, 1, 4 and 3.
            int a = j * (sx + 1) + i;
            b.addFace({a, a + 1, a + sx + 2, a + sx + 1}, {a, a + 1, a + sx + 2, a + sx + 1});
        }
    return b.finish(status);
}

MObject polyCubeData(double w, double h, double d, int sx, int sy, int sz, MStatus* status) {
    if (!positive(w) || !positive(h) || !positive(d)) return refuse(status, "cube sizes must be > 0");
    if (sx < 1 || sy < 1 || sz < 1) return refuse(status, "cube subdivisions must be >= 1");
    Builder b;
    // Vertices live on the lattice (ix, iy, iz), ix in [0, sx] from -x; numbered by first use.
    std::map<std::tuple<int, int, int>, int> vertexIds;
    // Returns the existing id of a lattice point, or appends a new point and returns its id. With
    // sx = sy = sz = 1, the six sides share just 8 points.
    auto vertex = [&](int ix, int iy, int iz) {
        auto ins = vertexIds.emplace(std::make_tuple(ix, iy, iz), static_cast<int>(b.points.size()));
        if (ins.second) b.points.push_back(Vec3{-w / 2 + w * ix / sx, -h / 2 + h * iy / sy, -d / 2 + d * iz / sz});
        return ins.first->second;
    };
    // na and nb are the cell counts along the side's u and v axes. lattice maps a cell corner (a,
    // c) to lattice coordinates, using the passed sx, sy and sz to reach the far faces.
    struct Side {
        int na, nb;
        std::tuple<int, int, int> (*lattice)(int a, int b, int sx, int sy, int sz);
    };
    // Sides +z, +y, -z, -y, +x, -x; cell axes (u, v) = (+x, +y), (+x, -z), (-x, +y), (+x, +z),
    // (-z, +y), (+z, +y).
    const Side sides[6] = {
        {sx, sy, [](int a, int c, int, int, int z) { return std::make_tuple(a, c, z); }},
        {sx, sz, [](int a, int c, int, int y, int z) { return std::make_tuple(a, y, z - c); }},
        {sx, sy, [](int a, int c, int x, int, int) { return std::make_tuple(x - a, c, 0); }},
        {sx, sz, [](int a, int c, int, int, int) { return std::make_tuple(a, 0, c); }},
        {sz, sy, [](int a, int c, int x, int, int z) { return std::make_tuple(x, c, z - a); }},
        {sz, sy, [](int a, int c, int, int, int) { return std::make_tuple(0, c, a); }},
    };
    // UVs are keyed by side and corner, not by lattice point, so a corner shared by three sides
    // gets three UVs and each side is its own UV patch.
    std::map<std::tuple<int, int, int>, int> uvIds;
    for (int s = 0; s < 6; ++s) {
        const Side& side = sides[s];
        auto corner = [&](int a, int c, int& v, int& uv) {
            int ix, iy, iz;
            std::tie(ix, iy, iz) = side.lattice(a, c, sx, sy, sz);
            v = vertex(ix, iy, iz);
            auto ins = uvIds.emplace(std::make_tuple(s, a, c), static_cast<int>(b.uvs.u.size()));
            // Sides are laid out in a 3 by 2 atlas: side s takes column s % 3 and row s / 3. For
            // example, side 4 (+x) covers u from 1/3 to 2/3 and v from 1/2 to 1.
            if (ins.second)
                b.addUV((s % 3 + static_cast<double>(a) / side.na) / 3.0,
                        (s / 3 + static_cast<double>(c) / side.nb) / 2.0);
            uv = ins.first->second;
        };
        // Corners go (a,c), (a+1,c), (a+1,c+1), (a,c+1), so each face winds along the side's u
        // axis, then its v axis.
        for (int c = 0; c < side.nb; ++c)
            for (int a = 0; a < side.na; ++a) {
                std::vector<int> vs(4), uvs(4);
                corner(a, c, vs[0], uvs[0]);
                corner(a + 1, c, vs[1], uvs[1]);
                corner(a + 1, c + 1, vs[2], uvs[2]);
                corner(a, c + 1, vs[3], uvs[3]);
                b.addFace(vs, uvs);
            }
    }
    return b.finish(status);
}

MObject polyCylinderData(double r, double h, int sx, int sy, MStatus* status) {
    if (!positive(r) || !positive(h)) return refuse(status, "cylinder sizes must be > 0");
    if (sx < 3 || sy < 1) return refuse(status, "cylinder subdivisions must be >= 3 around and >= 1 in height");
    Builder b;
    for (int k = 0; k <= sy; ++k)
        for (int i = 0; i < sx; ++i) {
            // Point i of a ring lies at angle 2πi/sx, turning from +x toward -z because z is -r
            // sin t. Each ring holds sx points and has no duplicate at the seam.
            double t = 2.0 * kPi * i / sx;
            b.points.push_back(Vec3{r * std::cos(t), -h / 2 + h * k / sy, -r * std::sin(t)});
        }
    for (int k = 0; k <= sy; ++k)
        for (int i = 0; i <= sx; ++i) b.addUV(static_cast<double>(i) / sx, 0.5 + 0.5 * k / sy);
    // Cap UVs start at index grid. The bottom cap's sx UVs are centred on (0.25, 0.25) and the top
    // cap's follow, centred on (0.75, 0.25), with radius 0.24.
    const int grid = (sx + 1) * (sy + 1);
    for (double cu : {0.25, 0.75})
        for (int i = 0; i < sx; ++i) {
            double t = 2.0 * kPi * i / sx;
            b.addUV(cu + 0.24 * std::cos(t), 0.25 + 0.24 * std::sin(t));
        }
    for (int k = 0; k < sy; ++k)
        for (int i = 0; i < sx; ++i) {
            // i1 wraps the last column's vertices back to 0, while the UV g + 1 uses the seam
            // column. With sx = 4, i = 3 on the first band uses vertices 3 and 0 but UVs 3 and 4.
            int i1 = (i + 1) % sx;
            int g = k * (sx + 1) + i;
            b.addFace({k * sx + i, k * sx + i1, (k + 1) * sx + i1, (k + 1) * sx + i}, {g, g + 1, g + sx + 2, g + sx + 1});
        }
    std::vector<int> vs, uvs;
    // The bottom cap walks the first ring backwards, and the top cap walks the last ring forwards,
    // so the two caps wind in opposite directions.
    for (int i = sx - 1; i >= 0; --i) {
        vs.push_back(i);
        uvs.push_back(grid + i);
    }
    b.addFace(vs, uvs);
    vs.clear();
    uvs.clear();
    for (int i = 0; i < sx; ++i) {
        // sy * sx is the first point of the last ring.
        vs.push_back(sy * sx + i);
        uvs.push_back(grid + sx + i);
    }
    b.addFace(vs, uvs);
    return b.finish(status);
}

MObject polySphereData(double r, int sx, int sy, MStatus* status) {
    if (!positive(r)) return refuse(status, "sphere radius must be > 0");
    if (sx < 3 || sy < 2) return refuse(status, "sphere subdivisions must be >= 3 around and >= 2 in height");
    Builder b;
    // Only the sy - 1 inner rings get points, since a ring at either pole would collapse to one
    // spot. Each pole is added once, after the rings.
    for (int k = 1; k < sy; ++k) {
        double phi = -kPi / 2 + kPi * k / sy;
        for (int i = 0; i < sx; ++i) {
            double t = 2.0 * kPi * i / sx;
            b.points.push_back(Vec3{r * std::cos(phi) * std::cos(t), r * std::sin(phi), -r * std::cos(phi) * std::sin(t)});
        }
    }
    // The poles take the two indices after the last ring. With sx = 4 and sy = 3, the rings hold 8
    // points, so bottom is 8 and top is 9.
    const int bottom = (sy - 1) * sx, top = bottom + 1;
    b.points.push_back(Vec3{0.0, -r, 0.0});
    b.points.push_back(Vec3{0.0, r, 0.0});
    for (int k = 1; k < sy; ++k)
        for (int i = 0; i <= sx; ++i) b.addUV(static_cast<double>(i) / sx, static_cast<double>(k) / sy);
    const int grid = (sx + 1) * (sy - 1);
    // Ring UVs take (sx + 1) × (sy - 1) slots, so pole UVs start at grid. There is one pole UV per
    // fan triangle, at the middle of its column, with v = 0 for the bottom fan and then v = 1 for
    // the top.
    for (double v : {0.0, 1.0})
        for (int i = 0; i < sx; ++i) b.addUV((i + 0.5) / sx, v);
    // ring wraps i = sx back to vertex column 0 through i % sx, while gridUV keeps sx as the seam
    // UV column.
    auto ring = [&](int k, int i) { return (k - 1) * sx + (i % sx); };
    auto gridUV = [&](int k, int i) { return (k - 1) * (sx + 1) + i; };
    for (int i = 0; i < sx; ++i) b.addFace({bottom, ring(1, i + 1), ring(1, i)}, {grid + i, gridUV(1, i + 1), gridUV(1, i)});
    // Quads are made only between inner rings. With sy = 2 there is a single ring, this loop adds
    // nothing, and the mesh is just the two fans.
    for (int k = 1; k + 1 < sy; ++k)
        for (int i = 0; i < sx; ++i)
            b.addFace({ring(k, i), ring(k, i + 1), ring(k + 1, i + 1), ring(k + 1, i)},
                      {gridUV(k, i), gridUV(k, i + 1), gridUV(k + 1, i + 1), gridUV(k + 1, i)});
    for (int i = 0; i < sx; ++i)
        b.addFace({ring(sy - 1, i), ring(sy - 1, i + 1), top}, {gridUV(sy - 1, i), gridUV(sy - 1, i + 1), grid + sx + i});
    return b.finish(status);
}

}  // namespace detail
}  // namespace standin
