/*
 * Builds and queries a bounding-volume hierarchy over triangles for nearest-triangle lookup, along
 * with the affine inverse and closest-point helpers it relies on. The constructor computes
 * triangle centroids and overall bounds. It recursively splits triangles at the median centroid
 * along the widest centroid axis into leaves of at most kLeafSize, copies corners into leaf order,
 * and then widens every box by a small slack. nearest walks the tree depth-first with an explicit
 * stack and prunes boxes beyond the current bound. It gathers every triangle within the tie
 * tolerance of the best distance and returns the lowest-indexed one.
 */
#include "mesh/bvh.h"

#include <algorithm>
#include <cfloat>
#include <limits>

namespace standin {
namespace detail {

bool invertAffine(const double m[4][4], double out[4][4]) {
    // Inverse of the upper 3x3 by cofactors; translation follows from it.
    double a = m[0][0], b = m[0][1], c = m[0][2];
    double d = m[1][0], e = m[1][1], f = m[1][2];
    double g = m[2][0], h = m[2][1], i = m[2][2];
    // A, B and C are the cofactors of the first row, so det is the expansion along that row; a
    // uniform scale of 2 gives det 8 and an inverse diagonal of 0.5.
    double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    double det = a * A + b * B + c * C;
    // An exact zero or a non-finite determinant (from NaN or infinite entries) reports failure,
    // and out is then left partly unwritten.
    if (det == 0.0 || !std::isfinite(det)) return false;
    double inv = 1.0 / det;
    out[0][0] = A * inv;
    out[0][1] = -(b * i - c * h) * inv;
    out[0][2] = (b * f - c * e) * inv;
    out[1][0] = B * inv;
    out[1][1] = (a * i - c * g) * inv;
    out[1][2] = -(a * f - c * d) * inv;
    out[2][0] = C * inv;
    out[2][1] = -(a * h - b * g) * inv;
    out[2][2] = (a * e - b * d) * inv;
    // With row vectors, p' = p·M + t inverts to p = p'·M⁻¹ − t·M⁻¹, so the new translation row is
    // −t times the inverted 3x3.
    for (int col = 0; col < 3; ++col)
        out[3][col] = -(m[3][0] * out[0][col] + m[3][1] * out[1][col] + m[3][2] * out[2][col]);
    out[0][3] = out[1][3] = out[2][3] = 0.0;
    out[3][3] = 1.0;
    return true;
}

namespace {

// Nearest point of segment ab to p, as the parameter along it.
double segmentParameter(const Vec3& p, const Vec3& a, const Vec3& b) {
    Vec3 ab = b - a;
    double len2 = length2(ab);
    // A zero-length segment yields parameter 0, i.e. point a.
    if (len2 <= 0.0) return 0.0;
    double t = dot(p - a, ab) / len2;
    // Clamped to [0, 1]: a p beyond b projects past the end and gives 1.
    return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
}

}  // namespace

// Region tests after Ericson, "Real-Time Collision Detection" 5.1.5, with a fallback for
// degenerate triangles, whose interior formula would divide by zero.
TrianglePoint closestPointOnTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
    Vec3 ab = b - a, ac = c - a, ap = p - a;
    double d1 = dot(ab, ap), d2 = dot(ac, ap);
    // Vertex region of a: p lies behind both edges leaving a.
    if (d1 <= 0.0 && d2 <= 0.0) return TrianglePoint{a, 1.0, 0.0, 0.0};
    Vec3 bp = p - b;
    double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0.0 && d4 <= d3) return TrianglePoint{b, 0.0, 1.0, 0.0};
    double vc = d1 * d4 - d3 * d2;
    // Edge ab region; the d1 - d3 > 0 test keeps the division finite.
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0 && d1 - d3 > 0.0) {
        double v = d1 / (d1 - d3);
        return TrianglePoint{a + ab * v, 1.0 - v, v, 0.0};
    }
    Vec3 cp = p - c;
    double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0.0 && d5 <= d6) return TrianglePoint{c, 0.0, 0.0, 1.0};
    double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0 && d2 - d6 > 0.0) {
        double w = d2 / (d2 - d6);
        return TrianglePoint{a + ac * w, 1.0 - w, 0.0, w};
    }
    double va = d3 * d6 - d5 * d4;
    // Edge bc region, with the weight measured from b toward c.
    if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0 && (d4 - d3) + (d5 - d6) > 0.0) {
        double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return TrianglePoint{b + (c - b) * w, 0.0, 1.0 - w, w};
    }
    // Interior: for a=(0,0,0), b=(1,0,0), c=(0,1,0), p=(0.25,0.25,1), va=0.5, vb=vc=0.25 and
    // sum=1, so the point is (0.25,0.25,0) with weights 0.5, 0.25, 0.25.
    double sum = va + vb + vc;
    if (sum > 0.0 && std::isfinite(sum)) {
        double v = vb / sum, w = vc / sum;
        return TrianglePoint{a + ab * v + ac * w, 1.0 - v - w, v, w};
    }
    // Degenerate (collinear corners): the nearest of the three edges.
    TrianglePoint best{a, 1.0, 0.0, 0.0};
    double bestD = length2(p - a);
    const Vec3* pts[3] = {&a, &b, &c};
    // Edges ab, bc, ca in turn; strict < keeps the earlier candidate on ties, starting from corner
    // a, and the weights go to the edge's two ends.
    for (int e = 0; e < 3; ++e) {
        const Vec3& s = *pts[e];
        const Vec3& t = *pts[(e + 1) % 3];
        double u = segmentParameter(p, s, t);
        Vec3 q = s + (t - s) * u;
        double dq = length2(p - q);
        if (dq < bestD) {
            bestD = dq;
            double w[3] = {0.0, 0.0, 0.0};
            w[e] = 1.0 - u;
            w[(e + 1) % 3] = u;
            best = TrianglePoint{q, w[0], w[1], w[2]};
        }
    }
    return best;
}

namespace {
// build stops splitting once a range holds this many triangles or fewer.
const int kLeafSize = 4;
}

TriangleBvh::TriangleBvh(std::vector<Vec3> points, std::vector<int> corners)
    : points_(std::move(points)), corners_(std::move(corners)), tie_(0.0) {
    const int count = triangleCount();
    // With no triangles nodes_ stays empty, which nearest and raycast treat as no hit.
    if (count == 0) return;
    order_.resize(count);
    std::vector<double> centroid(3 * static_cast<size_t>(count));
    double extent = 0.0;
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (int t = 0; t < count; ++t) {
        order_[t] = t;
        const Vec3& a = points_[corners_[3 * t]];
        const Vec3& b = points_[corners_[3 * t + 1]];
        const Vec3& c = points_[corners_[3 * t + 2]];
        centroid[3 * t] = (a.x + b.x + c.x) / 3.0;
        centroid[3 * t + 1] = (a.y + b.y + c.y) / 3.0;
        centroid[3 * t + 2] = (a.z + b.z + c.z) / 3.0;
        for (const Vec3* v : {&a, &b, &c}) {
            const double pc[3] = {v->x, v->y, v->z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], pc[k]);
                hi[k] = std::max(hi[k], pc[k]);
                // extent is the largest absolute coordinate, used to scale the box slack.
                extent = std::max(extent, std::fabs(pc[k]));
            }
        }
    }
    double diagonal = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                                (hi[2] - lo[2]) * (hi[2] - lo[2]));
    // The tie tolerance scales with the bounding diagonal: a diagonal of 10 gives 1e-8.
    tie_ = 1e-9 * diagonal;
    nodes_.reserve(2 * static_cast<size_t>(count / kLeafSize + 1));
    // Node 0 is the root; build fills it and appends children after it.
    nodes_.push_back(Node());
    build(centroid, 0, 0, count);
    // leafCorners_ holds triangle order_[i] at 3*i, so a leaf's corners are one contiguous block.
    leafCorners_.resize(3 * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) leafCorners_[3 * i + k] = points_[corners_[3 * order_[i] + k]];
    // Slack far above rounding in the distance and slab arithmetic, so the boxes stay conservative.
    double slack = 1e-9 * (extent + diagonal) + 1e-300;
    for (Node& n : nodes_) {
        for (int k = 0; k < 3; ++k) {
            n.lo[k] -= slack;
            n.hi[k] += slack;
        }
    }
}

// Computes the vertex box and the centroid box of the triangles order_[begin, end), then either
// makes a leaf or splits at the median.
void TriangleBvh::build(std::vector<double>& centroid, int node, int begin, int end) {
    double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    double clo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, chi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (int i = begin; i < end; ++i) {
        int t = order_[i];
        for (int j = 0; j < 3; ++j) {
            const Vec3& v = points_[corners_[3 * t + j]];
            const double pc[3] = {v.x, v.y, v.z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], pc[k]);
                hi[k] = std::max(hi[k], pc[k]);
            }
        }
        for (int k = 0; k < 3; ++k) {
            clo[k] = std::min(clo[k], centroid[3 * t + k]);
            chi[k] = std::max(chi[k], centroid[3 * t + k]);
        }
    }
    // n must not be used after the push_backs below, which can reallocate nodes_.
    Node& n = nodes_[node];
    for (int k = 0; k < 3; ++k) {
        n.lo[k] = lo[k];
        n.hi[k] = hi[k];
    }
    if (end - begin <= kLeafSize) {
        n.first = begin;
        n.count = end - begin;
        return;
    }
    // Split on the axis of widest centroid spread; equal spreads keep the lower axis.
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (chi[k] - clo[k] > chi[axis] - clo[axis]) axis = k;
    // For 10 triangles from 0, mid is 5, so each child gets 5.
    int mid = begin + (end - begin) / 2;
    // Ties on the centroid break by triangle index, so the tree is the same on every run.
    std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end, [&](int a, int b) {
        double ca = centroid[3 * a + axis], cb = centroid[3 * b + axis];
        return ca < cb || (ca == cb && a < b);
    });
    // Children are appended as a pair, left at index left and right at left + 1, matching
    // Node::first.
    int left = static_cast<int>(nodes_.size());
    nodes_[node].first = left;
    nodes_[node].count = 0;
    nodes_.push_back(Node());
    nodes_.push_back(Node());
    build(centroid, left, begin, mid);
    build(centroid, left + 1, mid, end);
}

// Per-axis gaps outside the box, squared and summed; zero inside. Box [0,1]³ and q=(2,0.5,-1) give
// 1+0+1=2.
double TriangleBvh::boxDistance2(const Node& n, const Vec3& q) const {
    const double qc[3] = {q.x, q.y, q.z};
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        double gap = 0.0;
        if (qc[k] < n.lo[k])
            gap = n.lo[k] - qc[k];
        else if (qc[k] > n.hi[k])
            gap = qc[k] - n.hi[k];
        d2 += gap * gap;
    }
    return d2;
}

namespace {

struct Candidate {
    int triangle;
    double distance2;
    TrianglePoint at;
};

// Squared distance bound for ties: (sqrt(d2) + tie)^2.
double tieBound(double d2, double tie) {
    // Infinity (and NaN) pass through unchanged. For d2=4 and tie 0.1 the bound is 2.1² = 4.41.
    if (!(d2 < std::numeric_limits<double>::infinity())) return d2;
    double d = std::sqrt(d2) + tie;
    return d * d;
}

}  // namespace

bool TriangleBvh::nearest(const Vec3& q, double maxDistance, Nearest& out) const {
    // The !(>=) form also rejects a NaN maxDistance.
    if (nodes_.empty() || !(maxDistance >= 0.0)) return false;
    const double inf = std::numeric_limits<double>::infinity();
    // From 1e150 up the reach is unbounded; below that, comparisons use squared distances.
    const double reach2 = maxDistance >= 1e150 ? inf : maxDistance * maxDistance;
    // Candidates within the tie bound of the best so far; one buffer per thread, reused.
    thread_local std::vector<Candidate> candidates;
    candidates.clear();
    double best2 = inf;
    double bound = reach2;
    // A relative widening of 1e-12 so that rounding in box distances cannot prune a node right at
    // the bound.
    auto slackened = [](double b) { return b + b * 1e-12; };

    struct Entry {
        int node;
        double d2;  // the node's box distance, computed once when pushed
    };
    Entry stack[128];
    int top = 0;
    stack[top++] = Entry{0, boxDistance2(nodes_[0], q)};
    while (top > 0) {
        const Entry e = stack[--top];
        // Entries pushed under an older bound are checked again against the current, tighter one.
        if (e.d2 > slackened(bound)) continue;
        const Node& n = nodes_[e.node];
        if (n.count > 0) {
            for (int i = n.first; i < n.first + n.count; ++i) {
                const Vec3* c = &leafCorners_[3 * static_cast<size_t>(i)];
                TrianglePoint tp = closestPointOnTriangle(q, c[0], c[1], c[2]);
                double d2 = length2(q - tp.point);
                if (d2 > reach2) continue;
                // A new best tightens the bound to its tie bound, never beyond the reach.
                if (d2 < best2) {
                    best2 = d2;
                    bound = std::min(reach2, tieBound(best2, tie_));
                }
                // Candidates pushed before a later, closer best may now be out of range; the final
                // filter drops them.
                if (d2 <= bound) candidates.push_back(Candidate{order_[i], d2, tp});
            }
            continue;
        }
        double dl = boxDistance2(nodes_[n.first], q), dr = boxDistance2(nodes_[n.first + 1], q);
        // Nearer child on top of the stack.
        const double limit = slackened(bound);
        if (dl <= dr) {
            if (dr <= limit) stack[top++] = Entry{n.first + 1, dr};
            if (dl <= limit) stack[top++] = Entry{n.first, dl};
        } else {
            if (dl <= limit) stack[top++] = Entry{n.first, dl};
            if (dr <= limit) stack[top++] = Entry{n.first + 1, dr};
        }
    }
    if (best2 == inf) return false;
    // The best itself always passes this limit, so pick is non-null. Triangle 7 at d2=1 and
    // triangle 3 at d2=1+1e-12, with tie 1e-9, both pass, and 3 is chosen.
    const double limit = std::min(reach2, tieBound(best2, tie_));
    const Candidate* pick = nullptr;
    for (const Candidate& c : candidates)
        if (c.distance2 <= limit && (!pick || c.triangle < pick->triangle)) pick = &c;
    out.triangle = pick->triangle;
    out.distance2 = pick->distance2;
    out.at = pick->at;
    return true;
}

}  // namespace detail
}  // namespace standin
