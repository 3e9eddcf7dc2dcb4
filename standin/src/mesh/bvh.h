#ifndef STANDIN_MESH_BVH_H
#define STANDIN_MESH_BVH_H
// Double-precision 3-vectors and a bounding-volume hierarchy over triangles: closest-point and ray
// queries for meshes. A built tree is immutable, so any number of threads may query it at once.

#include <cmath>
#include <cstddef>
#include <vector>

namespace standin {
namespace detail {

struct Vec3 {
    double x, y, z;
};

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(const Vec3& a, double s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
inline double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length2(const Vec3& a) { return dot(a, a); }

// Row-vector affine transform: (x, y, z, 1) x m, m row-major 4x4.
inline Vec3 transformPoint(const Vec3& p, const double m[4][4]) {
    return Vec3{p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}
inline Vec3 transformVector(const Vec3& v, const double m[4][4]) {
    return Vec3{v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}
// Inverse of an affine row-vector matrix (last column 0 0 0 1); false when singular.
bool invertAffine(const double m[4][4], double out[4][4]);

// The point of triangle abc nearest to p, with its barycentric weights (wa + wb + wc = 1).
struct TrianglePoint {
    Vec3 point;
    double wa, wb, wc;
};
TrianglePoint closestPointOnTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c);

class TriangleBvh {
public:
    // points: vertex positions; corners: 3 vertex ids per triangle (triangle t is the t-th triple).
    // O(T log T).
    TriangleBvh(std::vector<Vec3> points, std::vector<int> corners);

    int triangleCount() const { return static_cast<int>(corners_.size() / 3); }
    const Vec3& point(int vertex) const { return points_[vertex]; }
    const int* corners(int triangle) const { return &corners_[3 * triangle]; }
    // Distances within this of the smallest one count as equal, so that the rule "lowest triangle
    // wins" survives rounding (a point over a shared edge is equally near both triangles).
    double tieTolerance() const { return tie_; }

    struct Nearest {
        int triangle;
        double distance2;
        TrianglePoint at;
    };
    // The triangle nearest to q at a distance <= maxDistance; among equally near ones (within
    // tieTolerance()) the lowest index. False when none is within reach.
    bool nearest(const Vec3& q, double maxDistance, Nearest& out) const;

    // Calls visit(t) for each triangle whose (slightly enlarged) box meets the segment
    // o + s d, s0 <= s <= s1. Triangles outside every met box are never visited.
    template <class Visit>
    void raycast(const Vec3& o, const Vec3& d, double s0, double s1, Visit visit) const;

private:
    struct Node {
        double lo[3], hi[3];
        int first;  // leaf: first position in order_; inner: index of the left child (right follows)
        int count;  // leaf: number of triangles; inner: 0
    };
    void build(std::vector<double>& centroid, int node, int begin, int end);
    double boxDistance2(const Node& n, const Vec3& q) const;
    bool segmentMeetsBox(const Node& n, const Vec3& o, const Vec3& d, double s0, double s1) const;

    std::vector<Vec3> points_;
    std::vector<int> corners_;
    std::vector<int> order_;
    std::vector<Vec3> leafCorners_;  // 3 per triangle in leaf order, so a leaf reads one block
    std::vector<Node> nodes_;
    double tie_;
};

inline bool TriangleBvh::segmentMeetsBox(const Node& n, const Vec3& o, const Vec3& d, double s0,
                                         double s1) const {
    const double oc[3] = {o.x, o.y, o.z};
    const double dc[3] = {d.x, d.y, d.z};
    for (int a = 0; a < 3; ++a) {
        if (dc[a] == 0.0) {
            if (oc[a] < n.lo[a] || oc[a] > n.hi[a]) return false;
            continue;
        }
        double inv = 1.0 / dc[a];
        double t0 = (n.lo[a] - oc[a]) * inv;
        double t1 = (n.hi[a] - oc[a]) * inv;
        if (t0 > t1) {
            double t = t0;
            t0 = t1;
            t1 = t;
        }
        if (t0 > s0) s0 = t0;
        if (t1 < s1) s1 = t1;
        // Boxes carry slack, so rounding in the slab test cannot drop a grazing hit.
        if (s0 > s1) return false;
    }
    return true;
}

template <class Visit>
void TriangleBvh::raycast(const Vec3& o, const Vec3& d, double s0, double s1, Visit visit) const {
    if (nodes_.empty()) return;
    int stack[128];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& n = nodes_[stack[--top]];
        if (!segmentMeetsBox(n, o, d, s0, s1)) continue;
        if (n.count > 0) {
            for (int i = n.first; i < n.first + n.count; ++i) visit(order_[i]);
        } else {
            stack[top++] = n.first + 1;
            stack[top++] = n.first;
        }
    }
}

}  // namespace detail
}  // namespace standin

#endif
