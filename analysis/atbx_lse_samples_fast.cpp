// The candidate's samples a chunk of cells at a time, from planes of the
// cells' channels split once for every candidate: the re-shading, the
// choice of exposure, each sample's ratios and weight in vector lanes
// (atbx_vector_lanes.h) across cells, every value with the plain form's
// operations in their order (both sides of each choice are computed and one
// is kept, which changes no bit); then the samples are listed and the sums
// added in cell order, as the plain form does.
#include <algorithm>

#include "analysis/atbx_lse_samples.h"
#include "analysis/atbx_vector_lanes.h"
#include "toolkit/kernel_dispatch.h"

namespace {

constexpr size_t k_chunk = 64;

// Copies of a short last chunk, padded to whole lanes.
struct chunk_cells {
    alignas(32) uint8_t planes[5][k_chunk];
    alignas(16) uint16_t a_r[k_chunk];  // the applied gains
    alignas(16) uint16_t a_gr[k_chunk];
    alignas(16) uint16_t a_gb[k_chunk];
    alignas(16) uint16_t a_b[k_chunk];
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
};

using atbx_lanes::lanes;
using atbx_lanes::load;
using atbx_lanes::store;

// Bytes as floats, exactly.
template <typename L>
ZO_KVO_KERNEL_BODY typename L::f bytes(const uint8_t *p) {
    return __builtin_convertvector(__builtin_convertvector(load<typename L::u8>(p), typename L::i),
                                   typename L::f);
}

template <typename L>
ZO_KVO_KERNEL_BODY typename L::f splat(float f) {
    return typename L::f{} + f;
}

template <typename L, typename F = typename L::f, typename I = typename L::i>
ZO_KVO_KERNEL_BODY F reshaded(F value, F scale, F candidate, const uint16_t *applied) {
    const I a = __builtin_convertvector(load<typename L::u16>(applied), I);
    const F v = value * scale * candidate / __builtin_convertvector(a, F);
    return a == 0 ? splat<L>(0.0f) : v;
}

template <typename L, typename F = typename L::f>
ZO_KVO_KERNEL_BODY F highlight(F v) {
    const F h = 1.0f + 3.0f * (v - 191.0f) / 38.0f;
    return v >= 192.0f ? h : splat<L>(1.0f);
}

// lse_sample_weight with both of its sides computed.
template <typename L, typename F = typename L::f, typename I = typename L::i>
ZO_KVO_KERNEL_BODY F weight_of(F r, F gr, F gb, F b, F g) {
    const F q = g * g / 1024.0f;
    const F w = 1.0f < q ? q : splat<L>(1.0f);
    const F a = __builtin_convertvector(__builtin_convertvector((gr + gb) / 2.0f + 0.5f, I), F);
    const F m = r < b ? b : r;
    const F hi = highlight<L>(a < m ? m : a), lo = highlight<L>(m < a ? m : a);
    const F bright = w * (1.0f + (hi - lo) / hi) * lo * lo;
    return gr + gb > 382.0f ? bright : w;
}

// The chunk's samples: each cell from the longest exposure that gives one.
// The chunk is whole lanes; lanes past the grid's end read the copies'
// padding and are never listed.
template <typename L>
ZO_KVO_KERNEL_BODY void chunk_body(const lse_samples_pass &p, size_t c0, size_t m, chunk_cells &in,
                                   chunk_samples &out) {
    std::fill_n(out.taken, k_chunk, 0);
    // A whole chunk reads the gains in place; a short last one from copies
    // padded to whole lanes.
    const auto at = [&]<typename T>(const T *from, T *copy) {
        if (m == k_chunk) return from;
        std::copy_n(from, m, copy);
        return static_cast<const T *>(copy);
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
        const uint8_t *planes[5];
        for (size_t k = 0; k < 5; ++k) planes[k] = at(x.planes + k * p.cells + c0, in.planes[k]);
        const uint16_t *a_r = at(x.r + c0, in.a_r), *a_gr = at(x.gr + c0, in.a_gr);
        const uint16_t *a_gb = at(x.gb + c0, in.a_gb), *a_b = at(x.b + c0, in.a_b);
        const F scale = splat<L>(x.scale), ratio = splat<L>(x.ratio);
        for (size_t i = 0; i < lanes; i += k_lanes) {
            const F vr = bytes<L>(planes[0] + i), vgr = bytes<L>(planes[1] + i);
            const F vgb = bytes<L>(planes[2] + i), vb = bytes<L>(planes[3] + i);
            const I usable = __builtin_convertvector(load<typename L::u8>(planes[4] + i), I);
            const F r = reshaded<L>(vr, scale, load<F>(t_r + i), a_r + i);
            const F g = 0.5f * (reshaded<L>(vgr, scale, load<F>(t_gr + i), a_gr + i) +
                                reshaded<L>(vgb, scale, load<F>(t_gb + i), a_gb + i));
            const F b = reshaded<L>(vb, scale, load<F>(t_b + i), a_b + i);
            const F low = b < r ? b : r;
            const I before = load<I>(out.taken + i);
            const F sr = r * ratio, sg = g * ratio, sb = b * ratio;
            // v - v is 0 exactly for a finite v, NaN otherwise.
            const I finite = (sr - sr == 0.0f) & (sg - sg == 0.0f) & (sb - sb == 0.0f);
            const I takes = (before == 0) & (usable != 0) & (low > lse_min_value) &
                            (g > lse_min_value) & finite;
            const F w = weight_of<L>(vr, vgr, vgb, vb, sg);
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
        for (size_t i = 0; i < m; ++i) {
            const size_t c = c0 + i;
            if (!out.taken[i]) {
                p.sample_grid[c] = {0.0f, 0.0f, 0.0f};
                p.sample_index[c] = count - 1;
                continue;
            }
            p.sample_grid[c] = {out.r[i], out.g[i], out.b[i]};
            r += out.r[i];
            g += out.g[i];
            b += out.b[i];
            p.samples[count] = {out.rg[i], out.bg[i], 0.0f};
            p.sample_index[c] = count;
            p.sample_weights[count] = out.weight[i];
            ++count;
        }
    }
    p.sums[0] = r;
    p.sums[1] = g;
    p.sums[2] = b;
}

ZO_KVO_KERNEL_BODY void split_body(const rgbs_cell *cells, size_t count, uint8_t *planes) {
    uint8_t *r = planes, *gr = planes + count, *gb = planes + 2 * count, *b = planes + 3 * count;
    uint8_t *usable = planes + 4 * count;
    for (size_t i = 0; i < count; ++i) {
        const rgbs_cell &c = cells[i];
        r[i] = c.r;
        gr[i] = c.gr;
        gb[i] = c.gb;
        b[i] = c.b;
        usable[i] =
            uint8_t(int32_t(std::max(c.gr, c.r) < lse_cell_limit) &
                    int32_t(std::max(c.b, c.gb) < lse_cell_limit) & int32_t(c.saturation == 0));
    }
}

ZO_KVO_KERNEL_VARIANTS(void, split, (const rgbs_cell *cells, size_t count, uint8_t *planes),
                       (cells, count, planes))

void samples_baseline(const lse_samples_pass &p) {
    samples_body<lanes<4>>(p);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 void samples_avx2(const lse_samples_pass &p) {
    samples_body<lanes<8>>(p);
}
#endif

}  // namespace

void lse_split_sample_planes(const rgbs_cell *cells, size_t count, uint8_t *planes) {
    ZO_KVO_KERNEL_PICK(split)(cells, count, planes);
}

void lse_take_samples_fast(const lse_samples_pass &p) {
    ZO_KVO_KERNEL_PICK(samples)(p);
}
