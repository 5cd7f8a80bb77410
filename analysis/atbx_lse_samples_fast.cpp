// The candidate's samples a chunk of cells at a time, from planes of the
// cells' channels and their highlight terms split once for every candidate:
// the re-shading, the choice of exposure, each sample's ratios and weight in
// vector lanes (atbx_vector_lanes.h) across cells, every value with the plain
// form's operations in their order (both sides of each choice are computed
// and one is kept, which changes no bit); then the chunk's samples are packed
// without a branch on each cell and the sums added in cell order, as the
// plain form does.
#include <algorithm>

#include "analysis/atbx_lse_samples.h"
#include "analysis/atbx_vector_lanes.h"
#include "toolkit/kernel_dispatch.h"

namespace {

constexpr size_t k_chunk = 64;

// Copies of a short last chunk, padded to whole lanes.
struct chunk_cells {
    alignas(32) float planes[lse_plane_count][k_chunk];
    alignas(32) float t_r[k_chunk];  // the candidate's gains
    alignas(32) float t_gr[k_chunk];
    alignas(32) float t_gb[k_chunk];
    alignas(32) float t_b[k_chunk];
};

struct chunk_samples {
    alignas(32) float r[k_chunk];
    alignas(32) float g[k_chunk];
    alignas(32) float b[k_chunk];
    alignas(32) float weight[k_chunk];
    alignas(32) int32_t taken[k_chunk];
    alignas(32) float rg[k_chunk];
    alignas(32) float bg[k_chunk];
    // The chunk's samples packed, before they join the list.
    polygon_vertex kept[k_chunk];
    float kept_weights[k_chunk];
};

using atbx_lanes::lanes;
using atbx_lanes::load;
using atbx_lanes::store;

template <typename L>
ZO_KVO_KERNEL_BODY typename L::f splat(float f) {
    return typename L::f{} + f;
}

// value x S x candidate / applied, with value x S taken from its plane.
template <typename L, typename F = typename L::f>
ZO_KVO_KERNEL_BODY F reshaded(F scaled, F candidate, F applied) {
    const F v = scaled * candidate / applied;
    return applied == 0.0f ? splat<L>(0.0f) : v;
}

// lse_sample_weight with the cell's highlight terms.
template <typename L, typename F = typename L::f>
ZO_KVO_KERNEL_BODY F weight_of(F g, F share, F low) {
    const F q = g * g / 1024.0f;
    const F w = 1.0f < q ? q : splat<L>(1.0f);
    return w * share * low * low;
}

// The chunk's samples: each cell from the longest exposure that gives one.
// The chunk is whole lanes; lanes past the grid's end read the copies'
// padding and are never listed.
template <typename L>
ZO_KVO_KERNEL_BODY void chunk_body(const lse_samples_pass &p, size_t c0, size_t m, chunk_cells &in,
                                   chunk_samples &out) {
    std::fill_n(out.taken, k_chunk, 0);
    // A whole chunk reads the planes and gains in place; a short last one
    // from copies padded to whole lanes.
    const auto at = [&](const float *from, float *copy) {
        if (m == k_chunk) return from;
        std::copy_n(from, m, copy);
        return static_cast<const float *>(copy);
    };
    const float *t_r = at(p.t_r + c0, in.t_r), *t_gr = at(p.t_gr + c0, in.t_gr);
    const float *t_gb = at(p.t_gb + c0, in.t_gb), *t_b = at(p.t_b + c0, in.t_b);
    using F = typename L::f;
    using I = typename L::i;
    constexpr size_t k_lanes = L::n;
    const size_t lanes = (m + k_lanes - 1) / k_lanes * k_lanes;
    for (uint32_t e = p.exposure_count; e-- > 0;) {
        const lse_sample_exposure &x = p.exposures[e];
        if (!x.cells) continue;
        const float *q[lse_plane_count];
        for (size_t k = 0; k < lse_plane_count; ++k)
            q[k] = at(x.planes + k * p.cells + c0, in.planes[k]);
        const F ratio = splat<L>(x.ratio);
        for (size_t i = 0; i < lanes; i += k_lanes) {
            const auto plane = [&](lse_sample_plane k) { return load<F>(q[k] + i); };
            const F r =
                reshaded<L>(plane(lse_plane_r), load<F>(t_r + i), plane(lse_plane_applied_r));
            const F g =
                0.5f *
                (reshaded<L>(plane(lse_plane_gr), load<F>(t_gr + i), plane(lse_plane_applied_gr)) +
                 reshaded<L>(plane(lse_plane_gb), load<F>(t_gb + i), plane(lse_plane_applied_gb)));
            const F b =
                reshaded<L>(plane(lse_plane_b), load<F>(t_b + i), plane(lse_plane_applied_b));
            const F low = b < r ? b : r;
            const I before = load<I>(out.taken + i);
            const F sr = r * ratio, sg = g * ratio, sb = b * ratio;
            // v - v is 0 exactly for a finite v, NaN otherwise.
            const I finite = (sr - sr == 0.0f) & (sg - sg == 0.0f) & (sb - sb == 0.0f);
            const I takes = (before == 0) & (plane(lse_plane_usable) != 0.0f) &
                            (low > lse_min_value) & (g > lse_min_value) & finite;
            const F w = weight_of<L>(sg, plane(lse_plane_share), plane(lse_plane_low));
            store(out.r + i, takes ? sr : load<F>(out.r + i));
            store(out.g + i, takes ? sg : load<F>(out.g + i));
            store(out.b + i, takes ? sb : load<F>(out.b + i));
            store(out.weight + i, takes ? w : load<F>(out.weight + i));
            store(out.taken + i, before | (takes & 1));
        }
    }
    for (size_t i = 0; i < lanes; i += k_lanes) {
        const F g = load<F>(out.g + i);
        store(out.rg + i, load<F>(out.r + i) / g);
        store(out.bg + i, load<F>(out.b + i) / g);
    }
}
template <typename L>
ZO_KVO_KERNEL_BODY void samples_body(const lse_samples_pass &p) {
    // Zeroed: the lanes past a short last chunk read defined values.
    chunk_cells in{};
    chunk_samples out{};
    // Lanes no exposure fills keep these and are never listed.
    std::fill_n(out.r, k_chunk, 0.0f);
    std::fill_n(out.g, k_chunk, 1.0f);
    std::fill_n(out.b, k_chunk, 0.0f);
    std::fill_n(out.weight, k_chunk, 0.0f);
    int32_t count = 0;
    double r = p.sums[0], g = p.sums[1], b = p.sums[2];
    for (size_t c0 = 0; c0 < p.cells; c0 += k_chunk) {
        const size_t m = std::min(k_chunk, p.cells - c0);
        chunk_body<L>(p, c0, m, in, out);
        // Every cell's entry is written and the next sample's slot filled
        // whether or not the cell gives one; only a sample moves the count.
        int32_t kept = 0;
        for (size_t i = 0; i < m; ++i) {
            const size_t c = c0 + i;
            const bool taken = out.taken[i] != 0;
            p.sample_grid[c] = {taken ? out.r[i] : 0.0f, taken ? out.g[i] : 0.0f,
                                taken ? out.b[i] : 0.0f};
            r = taken ? r + out.r[i] : r;
            g = taken ? g + out.g[i] : g;
            b = taken ? b + out.b[i] : b;
            out.kept[kept] = {out.rg[i], out.bg[i], 0.0f};
            out.kept_weights[kept] = out.weight[i];
            kept += int32_t(taken);
            p.sample_index[c] = count + kept - 1;
        }
        std::copy_n(out.kept, kept, p.samples + count);
        std::copy_n(out.kept_weights, kept, p.sample_weights + count);
        count += kept;
    }
    p.sums[0] = r;
    p.sums[1] = g;
    p.sums[2] = b;
}

ZO_KVO_KERNEL_BODY void split_body(const lse_sample_exposure &x, size_t count, float *planes) {
    const auto plane = [&](lse_sample_plane k) { return planes + k * count; };
    float *r = plane(lse_plane_r), *gr = plane(lse_plane_gr), *gb = plane(lse_plane_gb);
    float *b = plane(lse_plane_b), *a_r = plane(lse_plane_applied_r);
    float *a_gr = plane(lse_plane_applied_gr), *a_gb = plane(lse_plane_applied_gb);
    float *a_b = plane(lse_plane_applied_b), *usable = plane(lse_plane_usable);
    float *share = plane(lse_plane_share), *low = plane(lse_plane_low);
    for (size_t i = 0; i < count; ++i) {
        const rgbs_cell &c = x.cells[i];
        // A byte times a power of two, as the plain form's first product.
        r[i] = float(c.r) * x.scale;
        gr[i] = float(c.gr) * x.scale;
        gb[i] = float(c.gb) * x.scale;
        b[i] = float(c.b) * x.scale;
        a_r[i] = float(x.r[i]);
        a_gr[i] = float(x.gr[i]);
        a_gb[i] = float(x.gb[i]);
        a_b[i] = float(x.b[i]);
        usable[i] = std::max(c.gr, c.r) < lse_cell_limit && std::max(c.b, c.gb) < lse_cell_limit &&
                            c.saturation == 0
                        ? 1.0f
                        : 0.0f;
        const lse_highlight_terms h = lse_highlight_terms_of(c);
        share[i] = h.share;
        low[i] = h.low;
    }
}

ZO_KVO_KERNEL_VARIANTS(void, split, (const lse_sample_exposure &x, size_t count, float *planes),
                       (x, count, planes))

void samples_baseline(const lse_samples_pass &p) {
    samples_body<lanes<4>>(p);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 void samples_avx2(const lse_samples_pass &p) {
    samples_body<lanes<8>>(p);
}
#endif

}  // namespace

void lse_split_sample_planes(const lse_sample_exposure &exposure, size_t cells, float *planes) {
    ZO_KVO_KERNEL_PICK(split)(exposure, cells, planes);
}

void lse_take_samples_fast(const lse_samples_pass &p) {
    ZO_KVO_KERNEL_PICK(samples)(p);
}
