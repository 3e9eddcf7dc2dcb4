// Skinning arithmetic: linear blend, dual-quaternion blend and their per-vertex mix.

#include "skin/skin.h"

#include <algorithm>
#include <cmath>

namespace standin {
namespace detail {
namespace {

struct Quat {
    double w, x, y, z;
};

// Hamilton product a·b; it does not commute, so applyBlend must keep r·p·conj(r) in that order to
// rotate rather than counter-rotate.
Quat mul(const Quat& a, const Quat& b) {
    return Quat{a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// For a unit quaternion the conjugate is the inverse, which is why applyBlend normalises r before
// using it with conj.
Quat conj(const Quat& q) { return Quat{q.w, -q.x, -q.y, -q.z}; }

double qdot(const Quat& a, const Quat& b) { return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 normalised(const Vec3& v) {
    // A zero vector comes back as zero rather than dividing by zero; rigidPart tests length2 == 0
    // on the result to pick a fallback axis.
    double l = std::sqrt(length2(v));
    return l > 0 ? v * (1.0 / l) : Vec3{0, 0, 0};
}

// A unit vector orthogonal to v (v unit).
Vec3 anyOrthogonal(const Vec3& v) {
    // The helper axis is never nearly parallel to v, so the cross product keeps a usable length: v
    // = (1, 0, 0) takes (0, 1, 0) and gives (0, 0, 1).
    Vec3 axis = std::fabs(v.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    return normalised(cross(v, axis));
}

struct DualQuat {
    Quat real, dual;
};

// The rigid part of a row-vector matrix: rows orthonormalised in the order x, y, z (a left-handed
// result gets its z flipped), with the translation row.
DualQuat rigidPart(const MMatrix& m) {
    Vec3 r0{m.matrix[0][0], m.matrix[0][1], m.matrix[0][2]};
    Vec3 r1{m.matrix[1][0], m.matrix[1][1], m.matrix[1][2]};
    Vec3 r2{m.matrix[2][0], m.matrix[2][1], m.matrix[2][2]};
    Vec3 x = normalised(r0);
    // Each fallback keeps an orthonormal basis even when a row is zero or dependent, for example
    // under zero scale.
    if (length2(x) == 0) x = Vec3{1, 0, 0};
    Vec3 y = normalised(r1 - x * dot(r1, x));
    if (length2(y) == 0) y = anyOrthogonal(x);
    Vec3 z = normalised(r2 - x * dot(r2, x) - y * dot(r2, y));
    if (length2(z) == 0) z = cross(x, y);
    // A mirror row z = (0, 0, -1) with x, y the unit axes gives a triple product of -1, so z
    // becomes (0, 0, 1) and the reflection is dropped.
    if (dot(cross(x, y), z) < 0) z = z * -1.0;
    // Rows x, y, z map the axes (row vectors); the column form C is their transpose: C[i][j] = row j's
    // component i.
    double c00 = x.x, c01 = y.x, c02 = z.x;
    double c10 = x.y, c11 = y.y, c12 = z.y;
    double c20 = x.z, c21 = y.z, c22 = z.z;
    Quat q;
    // Positive trace uses the w-based formula; otherwise the largest diagonal entry picks the
    // branch so s stays away from zero. Identity: trace 3, s = 0.25, q = (1, 0, 0, 0).
    double trace = c00 + c11 + c22;
    if (trace > 0) {
        double s = 0.5 / std::sqrt(trace + 1.0);
        q = Quat{0.25 / s, (c21 - c12) * s, (c02 - c20) * s, (c10 - c01) * s};
    } else if (c00 > c11 && c00 > c22) {
        double s = 2.0 * std::sqrt(1.0 + c00 - c11 - c22);
        q = Quat{(c21 - c12) / s, 0.25 * s, (c01 + c10) / s, (c02 + c20) / s};
    } else if (c11 > c22) {
        double s = 2.0 * std::sqrt(1.0 + c11 - c00 - c22);
        q = Quat{(c02 - c20) / s, (c01 + c10) / s, 0.25 * s, (c12 + c21) / s};
    } else {
        double s = 2.0 * std::sqrt(1.0 + c22 - c00 - c11);
        q = Quat{(c10 - c01) / s, (c02 + c20) / s, (c12 + c21) / s, 0.25 * s};
    }
    double n = std::sqrt(qdot(q, q));
    q = Quat{q.w / n, q.x / n, q.y / n, q.z / n};
    Quat t{0, m.matrix[3][0], m.matrix[3][1], m.matrix[3][2]};
    // dual = 0.5 · t · q; with q the identity and translation (1, 2, 3) it is (0, 0.5, 1, 1.5),
    // and applyBlend recovers (1, 2, 3) as 2 · dual · conj(real).
    Quat d = mul(t, q);
    return DualQuat{q, Quat{0.5 * d.w, 0.5 * d.x, 0.5 * d.y, 0.5 * d.z}};
}

// Applies a blended dual quaternion (not yet normalised) to p; a zero blend gives the origin, as a
// vertex without weights does under the linear method.
Vec3 applyBlend(const DualQuat& b, const Vec3& p) {
    double n = std::sqrt(qdot(b.real, b.real));
    // The negated test also catches a NaN norm.
    if (!(n > 0)) return Vec3{0, 0, 0};
    Quat r{b.real.w / n, b.real.x / n, b.real.y / n, b.real.z / n};
    // The dual part is divided by the same norm, so a weight total other than one does not scale
    // the translation.
    Quat d{b.dual.w / n, b.dual.x / n, b.dual.y / n, b.dual.z / n};
    Quat rotated = mul(mul(r, Quat{0, p.x, p.y, p.z}), conj(r));
    Quat t = mul(d, conj(r));
    return Vec3{rotated.x + 2.0 * t.x, rotated.y + 2.0 * t.y, rotated.z + 2.0 * t.z};
}

Vec3 mulPoint(const Vec3& p, const MMatrix& m) { return transformPoint(p, m.matrix); }

}  // namespace

// Points go into the skin's space through d.geom, are blended there and return through its
// inverse; out always has in's size, and a point with no weights ends at the origin mapped by that
// inverse.
void deformPoints(const SkinDeformer& d, const std::vector<Vec3>& in, const Slot* weightList,
                  const Slot* blendWeights, std::vector<Vec3>& out) {
    const size_t nv = in.size();
    out.assign(nv, Vec3{0, 0, 0});
    // d.logical must be ascending: back() serves as the maximum and slotOf binary-searches it.
    const size_t ni = d.logical.size();
    // Logical index to position among the "matrix" elements: a table when the indices are dense
    // enough, a binary search otherwise.
    const uint32_t maxLogical = ni ? d.logical.back() : 0;
    // Example: 10 indices with maximum 1000 fit the bound 1064 and get a 1001-entry table; a
    // maximum of 5000 falls back to the search.
    const bool dense = ni && maxLogical < 4 * ni + 1024;
    std::vector<int> table;
    if (dense) {
        table.assign(static_cast<size_t>(maxLogical) + 1, -1);
        for (size_t k = 0; k < ni; ++k) table[d.logical[k]] = static_cast<int>(k);
    }
    auto slotOf = [&](uint32_t l) -> int {
        if (dense) return l <= maxLogical ? table[l] : -1;
        auto it = std::lower_bound(d.logical.begin(), d.logical.end(), l);
        return it != d.logical.end() && *it == l ? static_cast<int>(it - d.logical.begin()) : -1;
    };

    // Method 1 blends only dual quaternions, 2 computes both and mixes them per vertex, any other
    // value is linear only.
    const bool wantLinear = d.method != 1;
    const bool wantDq = d.method == 1 || d.method == 2;
    std::vector<DualQuat> dqs;
    if (wantDq) {
        dqs.reserve(ni);
        // dqs follows d.transforms position for position, so a slotOf result indexes both.
        for (const MMatrix& m : d.transforms) dqs.push_back(rigidPart(m));
    }
    MMatrix geomInverse = d.geom.inverse();

    std::vector<Vec3> q(nv);
    for (size_t v = 0; v < nv; ++v) q[v] = mulPoint(in[v], d.geom);

    if (weightList) {
        // Blend weights are walked by a cursor in step with the weightList, so both arrays must be
        // ascending by index.
        const Element* bw = blendWeights ? blendWeights->elems.data() : nullptr;
        const Element* bwEnd = bw ? bw + blendWeights->elems.size() : nullptr;
        for (const Element& e : weightList->elems) {
            // Elements are ascending, so the first index past the point count ends the loop.
            if (e.index >= nv) break;
            const Instance& vi = e.inst;
            if (!vi.children) continue;
            const std::vector<Element>& ws = vi.children[0].elems;
            const Vec3& p = q[e.index];
            Vec3 linear{0, 0, 0};
            DualQuat blend{{0, 0, 0, 0}, {0, 0, 0, 0}};
            const DualQuat* first = nullptr;
            for (const Element& w : ws) {
                int k = slotOf(w.index);
                // Unknown indices and zero weights add nothing and cannot become the reference
                // rotation.
                if (k < 0) continue;
                double weight = w.inst.value.number();
                if (weight == 0) continue;
                // Weights are not normalised here: identity transforms with weights summing to 0.5
                // give half the point, pulled toward the origin.
                if (wantLinear) linear = linear + mulPoint(p, d.transforms[k]) * weight;
                if (wantDq) {
                    const DualQuat& dq = dqs[k];
                    if (!first) first = &dq;
                    // q and -q are the same rotation; each one is flipped into the hemisphere of
                    // the first so that two equal rotations of opposite sign at 0.5 each do not
                    // cancel to zero.
                    double s = qdot(dq.real, first->real) < 0 ? -weight : weight;
                    blend.real = Quat{blend.real.w + s * dq.real.w, blend.real.x + s * dq.real.x,
                                      blend.real.y + s * dq.real.y, blend.real.z + s * dq.real.z};
                    blend.dual = Quat{blend.dual.w + s * dq.dual.w, blend.dual.x + s * dq.dual.x,
                                      blend.dual.y + s * dq.dual.y, blend.dual.z + s * dq.dual.z};
                }
            }
            Vec3 result;
            if (d.method == 1) {
                result = applyBlend(blend, p);
            } else if (d.method == 2) {
                while (bw && bw != bwEnd && bw->index < e.index) ++bw;
                double b = bw && bw != bwEnd && bw->index == e.index ? bw->inst.value.number() : 0.0;
                // Clamped to [0, 1]: 1.5 becomes 1, a pure dual-quaternion result.
                b = std::min(1.0, std::max(0.0, b));
                result = linear * (1.0 - b) + applyBlend(blend, p) * b;
            } else {
                result = linear;
            }
            out[e.index] = result;
        }
    }
    for (size_t v = 0; v < nv; ++v) out[v] = mulPoint(out[v], geomInverse);
}

}  // namespace detail
}  // namespace standin
