// The candidate's samples a chunk of cells at a time, from planes of the
// cells' channels and their highlight terms split once for every candidate:
// the re-shading, the choice of exposure, each sample's ratios and weight in
// vector lanes (atbx_vector_lanes.h) across cells, every value with the plain
// form's operations in their order (both sides of each choice are computed
// and one is kept, which changes no bit), the re-shaded values short of a
// power of two that the exposure's ratio and tests take in instead, exactly
// (exposure_scale); then the sums' chains are added in
// lanes and the chunk's samples listed eight cells at a time, a group whose
// cells all give samples in lanes too, any other without a branch per cell.
// With AVX2 and one exposure that gives samples, a whole chunk takes all of
// it in one pass eight cells a step, from registers to their places.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "analysis/atbx_colour_chunks.h"
#include "analysis/atbx_lse_lanes.h"
#include "analysis/atbx_lse_samples.h"
#include "analysis/atbx_vector_lanes.h"
#include "toolkit/kernel_dispatch.h"

namespace {

// A chunk is a block of the planes.
constexpr size_t k_chunk = lse_plane_block;

// Copies of a short last chunk, padded to whole lanes.
struct chunk_cells {
    alignas(32) uint8_t channels[lse_channel_plane_count][k_chunk];
    alignas(32) float share[k_chunk];
    alignas(32) float low[k_chunk];
    alignas(32) uint16_t applied[4][k_chunk];  // the gains the ISP applied
    alignas(32) uint16_t t_r[k_chunk];         // the candidate's gains
    alignas(32) uint16_t t_gr[k_chunk];
    alignas(32) uint16_t t_gb[k_chunk];
    alignas(32) uint16_t t_b[k_chunk];
};

struct chunk_samples {
    alignas(32) float r[k_chunk];
    alignas(32) float g[k_chunk];
    alignas(32) float b[k_chunk];
    alignas(32) float weight[k_chunk];
    alignas(32) int32_t taken[k_chunk];
    alignas(32) float rg[k_chunk];
    alignas(32) float bg[k_chunk];
    // Each cell's entry of the sample grid, 0 without a sample.
    alignas(32) float grid_r[k_chunk];
    alignas(32) float grid_g[k_chunk];
    alignas(32) float grid_b[k_chunk];
    // The chunk's samples packed, before they join the list.
    float kept_rg[k_chunk];
    float kept_bg[k_chunk];
    float kept_weights[k_chunk];
};

using atbx_lanes::lanes;
using atbx_lanes::load;
using atbx_lanes::store;

template <typename L>
ZO_KVO_KERNEL_BODY typename L::f splat(float f) {
    return typename L::f{} + f;
}

// value x gain / applied, from the product of the value and the candidate's
// gain and the applied gain widened: the plain form's
// value x S x (gain x unit) / applied short of the power of two P = S x unit.
// Value times gain is an integer below 2^24, exact in a float as the plain
// form's product of the four is, so its quotient is this one times P,
// exactly.
template <typename L, typename F = typename L::f>
ZO_KVO_KERNEL_BODY F reshaded(F product, F applied) {
    const F v = product / applied;
    return applied == 0.0f ? splat<L>(0.0f) : v;
}

// lse_sample_weight with the cell's highlight terms.
template <typename L, typename F = typename L::f>
ZO_KVO_KERNEL_BODY F weight_of(F g, F share, F low) {
    const F q = g * g / 1024.0f;
    const F w = 1.0f < q ? q : splat<L>(1.0f);
    return w * share * low * low;
}

#if ZO_KVO_KERNEL_AVX2
// Eight gains or bytes widened by one extending load: the compiler's
// conversion of eight 16-bit lanes takes two halves and a join.
// Through a reference: a body that is also compiled for the baseline
// instruction set may not take a 256-bit vector back by value.
ZO_KVO_TARGET_AVX2 inline void widened_avx2(const uint16_t *a, __m256i &out) {
    out = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a)));
}
ZO_KVO_TARGET_AVX2 inline void widened_avx2(const uint8_t *a, __m256i &out) {
    out = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a)));
}
#endif

// Lane group i's gains or channel bytes widened to 32-bit integers.
template <typename L, typename T, typename I = typename L::i>
ZO_KVO_KERNEL_BODY I widened(const T *a) {
#if ZO_KVO_KERNEL_AVX2
    if constexpr (L::n == 8) {
        __m256i v;
        widened_avx2(a, v);
        return I(v);
    }
#endif
    using V = std::conditional_t<sizeof(T) == 1, typename L::u8, typename L::u16>;
    return __builtin_convertvector(load<V>(a), I);
}

template <typename L, typename I = typename L::i>
ZO_KVO_KERNEL_BODY typename L::f to_floats(I v) {
    return __builtin_convertvector(v, typename L::f);
}

// The planes of the cells a step reads: the channels' bytes and the
// highlight terms.
struct cell_planes {
    const uint8_t *channel[lse_channel_plane_count];
    const float *share;
    const float *low;
};

// Those of the block of planes that holds cell c0, c0 a block's first.
inline cell_planes block_planes(const float *room, size_t c0) {
    cell_planes q;
    for (size_t k = 0; k < lse_channel_plane_count; ++k)
        q.channel[k] = lse_channel_at(room, c0, lse_sample_plane(k));
    q.share = lse_term_at(room, c0, lse_plane_share);
    q.low = lse_term_at(room, c0, lse_plane_low);
    return q;
}

// One channel of lane group i re-shaded for the candidate. A function of its
// own, not a lambda: a lambda takes no target attribute, and returning a
// vector from one that is not inlined changes the ABI.
template <typename L, typename F = typename L::f>
ZO_KVO_KERNEL_BODY F channel(const cell_planes &q, size_t i, lse_sample_plane k, const uint16_t *t,
                             const uint16_t *a) {
    const auto value = widened<L>(q.channel[k] + i), gain = widened<L>(t + i);
    // A byte times a 16-bit gain is below 2^24, exact in 32 bits and in a
    // float alike: AVX2 takes the product in integers, one instruction
    // fewer; without it that product takes several.
    const F product =
        L::n == 8 ? to_floats<L>(value * gain) : to_floats<L>(value) * to_floats<L>(gain);
    return reshaded<L>(product, to_floats<L>(widened<L>(a + i)));
}

// A whole chunk reads the planes and gains in place; a short last one from
// copies padded to whole lanes, whose lanes past the grid's end read zeros.
template <typename T>
ZO_KVO_KERNEL_BODY const T *chunk_values(const T *from, size_t m, T *copy) {
    if (m == k_chunk) return from;
    std::fill(std::copy_n(from, m, copy), copy + k_chunk, T{0});
    return copy;
}

// What an exposure's re-shaded values short of P = S x unit are scaled and
// tested by. P is a power of two, and the plain form's values are these
// times P exactly (their sums and halves too: no value is subnormal), so its
// test v x P > 0.5 is v > 0.5 / P, and its sample (v x P) x ratio is
// v x (ratio x P): both products round the same exact value, ratio x P being
// exact for a ratio of 0 or of magnitude 2^-64 to 2^64 (folds).
struct exposure_scale {
    float by;         // ratio x P
    float threshold;  // 0.5 / P
};

// A power of two from 2^lo to 2^hi.
bool power_of_two(float v, int lo, int hi) {
    int e = 0;
    return std::frexp(v, &e) == 0.5f && e - 1 >= lo && e - 1 <= hi;
}

// Whether the exposure's values scale as exposure_scale says: the scale and
// unit powers of two (at most 2^16 and from 2^-15, so P is 2^-14 to 2^16) and
// a ratio within the bounds. Such samples are below 2^24 x 2^16 x 2^64 in
// magnitude, all finite: the plain form's test of that passes on each.
bool folds(const lse_sample_exposure &x, float unit) {
    const float r = std::fabs(x.ratio);
    return power_of_two(x.scale, 1, 16) && power_of_two(unit, -15, 0) &&
           (r == 0.0f || (r >= 0x1p-64f && r <= 0x1p64f));
}

exposure_scale scale_of(const lse_sample_exposure &x, float unit) {
    const float p = x.scale * unit;
    return {x.ratio * p, lse_min_value / p};
}

// The re-shaded cells of lane group i of one exposure and what decides
// whether they give the sample: the plain form's operations in their order,
// short of P.
template <typename L>
struct lane_cells {
    typename L::f r, g, b, sr, sg, sb, w;
    typename L::i takes;  // before the test of an earlier exposure's sample
};

template <typename L, typename F = typename L::f, typename I = typename L::i>
ZO_KVO_KERNEL_BODY void cells_at(const cell_planes &q, const uint16_t *const (&t)[4],
                                 const uint16_t *const (&a)[4], size_t i, exposure_scale x,
                                 lane_cells<L> &c) {
    c.r = channel<L>(q, i, lse_plane_r, t[0], a[0]);
    c.g = 0.5f *
          (channel<L>(q, i, lse_plane_gr, t[1], a[1]) + channel<L>(q, i, lse_plane_gb, t[2], a[2]));
    c.b = channel<L>(q, i, lse_plane_b, t[3], a[3]);
    const F low = c.b < c.r ? c.b : c.r;
    const F by = splat<L>(x.by);
    c.sr = c.r * by;
    c.sg = c.g * by;
    c.sb = c.b * by;
    const F share = load<F>(q.share + i);
    c.takes = (share != 0.0f) & (low > x.threshold) & (c.g > x.threshold);
    c.w = weight_of<L>(c.sg, share, load<F>(q.low + i));
}

// The chunk's candidate gains and one exposure's planes and applied gains,
// in place or padded.
ZO_KVO_KERNEL_BODY void chunk_inputs(const lse_samples_pass &p, const lse_sample_exposure &x,
                                     size_t c0, size_t m, chunk_cells &in, const uint16_t *(&t)[4],
                                     cell_planes &q, const uint16_t *(&a)[4]) {
    t[0] = chunk_values(p.t_r + c0, m, in.t_r);
    t[1] = chunk_values(p.t_gr + c0, m, in.t_gr);
    t[2] = chunk_values(p.t_gb + c0, m, in.t_gb);
    t[3] = chunk_values(p.t_b + c0, m, in.t_b);
    const cell_planes block = block_planes(x.planes, c0);
    for (size_t k = 0; k < lse_channel_plane_count; ++k)
        q.channel[k] = chunk_values(block.channel[k], m, in.channels[k]);
    q.share = chunk_values(block.share, m, in.share);
    q.low = chunk_values(block.low, m, in.low);
    const uint16_t *const applied[4] = {x.r, x.gr, x.gb, x.b};
    for (size_t k = 0; k < 4; ++k) a[k] = chunk_values(applied[k] + c0, m, in.applied[k]);
}

// Lane group i's sample ratios, and its sample grid's entries where the
// cells gave samples (0 elsewhere).
template <typename L, typename F = typename L::f, typename I = typename L::i>
ZO_KVO_KERNEL_BODY void keep(chunk_samples &out, size_t i, F r, F g, F b, I taken) {
    store(out.rg + i, r / g);
    store(out.bg + i, b / g);
    store(out.grid_r + i, taken ? r : splat<L>(0.0f));
    store(out.grid_g + i, taken ? g : splat<L>(0.0f));
    store(out.grid_b + i, taken ? b : splat<L>(0.0f));
}

// The chunk's samples where one exposure alone gives them: each lane group's
// cells re-shaded, tested and their sample's values kept in one step.
template <typename L>
ZO_KVO_KERNEL_BODY void chunk_single(const lse_samples_pass &p, const lse_sample_exposure &x,
                                     size_t c0, size_t m, chunk_cells &in, chunk_samples &out) {
    constexpr size_t k_lanes = L::n;
    cell_planes q;
    const uint16_t *t[4], *a[4];
    chunk_inputs(p, x, c0, m, in, t, q, a);
    const exposure_scale scale = scale_of(x, p.unit);
    // The whole chunk: the lanes past a short one's end give no sample.
    for (size_t i = 0; i < k_chunk; i += k_lanes) {
        lane_cells<L> c;
        cells_at<L>(q, t, a, i, scale, c);
        store(out.weight + i, c.w);
        store(out.taken + i, c.takes & 1);
        keep<L>(out, i, c.sr, c.sg, c.sb, c.takes);
    }
}

// The chunk's samples: each cell from the longest exposure that gives one.
// The chunk is whole lanes; lanes past the grid's end read the copies'
// padding and are never listed.
template <typename L>
ZO_KVO_KERNEL_BODY void chunk_body(const lse_samples_pass &p, size_t c0, size_t m, chunk_cells &in,
                                   chunk_samples &out) {
    using F = typename L::f;
    using I = typename L::i;
    constexpr size_t k_lanes = L::n;
    for (size_t i = 0; i < k_chunk; i += k_lanes) store(out.taken + i, I{});
    const size_t lanes = (m + k_lanes - 1) / k_lanes * k_lanes;
    for (uint32_t e = p.exposure_count; e-- > 0;) {
        const lse_sample_exposure &x = p.exposures[e];
        if (!x.cells) continue;
        cell_planes q;
        const uint16_t *t[4], *a[4];
        chunk_inputs(p, x, c0, m, in, t, q, a);
        const exposure_scale scale = scale_of(x, p.unit);
        for (size_t i = 0; i < lanes; i += k_lanes) {
            lane_cells<L> c;
            cells_at<L>(q, t, a, i, scale, c);
            const I before = load<I>(out.taken + i);
            const I takes = (before == 0) & c.takes;
            store(out.r + i, takes ? c.sr : load<F>(out.r + i));
            store(out.g + i, takes ? c.sg : load<F>(out.g + i));
            store(out.b + i, takes ? c.sb : load<F>(out.b + i));
            store(out.weight + i, takes ? c.w : load<F>(out.weight + i));
            store(out.taken + i, before | (takes & 1));
        }
    }
    // The whole chunk: the lanes past a short one's end give no sample.
    for (size_t i = 0; i < k_chunk; i += k_lanes) {
        const F r = load<F>(out.r + i), g = load<F>(out.g + i), b = load<F>(out.b + i);
        keep<L>(out, i, r, g, b, load<I>(out.taken + i) != 0);
    }
}

// Cells are listed in groups of eight.
constexpr size_t k_group = 8;
constexpr int32_t k_whole_group[k_group] = {1, 1, 1, 1, 1, 1, 1, 1};

typedef float group_floats __attribute__((vector_size(4 * k_group)));
typedef int32_t group_ints __attribute__((vector_size(4 * k_group)));

// Eight records of three floats from eight values of each, 24 floats in
// three stores: one permutation of each puts every value at a place that its
// record's store keeps (a0 a3 a6 a1 a4 a7 a2 a5 and so on), and each store
// then takes its floats from the three by blends alone.
ZO_KVO_KERNEL_BODY void interleave_group(group_floats a, group_floats b, group_floats c,
                                         float *out) {
    static_assert(k_group == 8);
    const group_floats pa = __builtin_shufflevector(a, a, 0, 3, 6, 1, 4, 7, 2, 5);
    const group_floats pb = __builtin_shufflevector(b, b, 5, 0, 3, 6, 1, 4, 7, 2);
    const group_floats pc = __builtin_shufflevector(c, c, 2, 5, 0, 3, 6, 1, 4, 7);
    const group_floats ab0 = __builtin_shufflevector(pa, pb, 0, 9, 2, 3, 12, 5, 6, 15);
    const group_floats ab1 = __builtin_shufflevector(pa, pb, 0, 1, 10, 3, 4, 13, 6, 7);
    const group_floats ab2 = __builtin_shufflevector(pa, pb, 8, 1, 2, 11, 4, 5, 14, 7);
    store(out, __builtin_shufflevector(ab0, pc, 0, 1, 10, 3, 4, 13, 6, 7));
    store(out + 8, __builtin_shufflevector(ab1, pc, 8, 1, 2, 11, 4, 5, 14, 7));
    store(out + 16, __builtin_shufflevector(ab2, pc, 0, 9, 2, 3, 12, 5, 6, 15));
}

// A group's three planes into its records of three floats.
template <typename L, typename T>
ZO_KVO_KERNEL_BODY void interleave(const float *x, const float *y, const float *z, T *to) {
    static_assert(sizeof(T) == 3 * sizeof(float));
    if constexpr (L::n < k_group) {
        // Narrow lanes shuffle eight floats poorly.
        for (size_t j = 0; j < k_group; ++j) to[j] = T{x[j], y[j], z[j]};
    } else {
        interleave_group(load<group_floats>(x), load<group_floats>(y), load<group_floats>(z),
                         reinterpret_cast<float *>(to));
    }
}

// The samples of n cells one at a time: the next sample's slot is filled
// whether or not the cell gives one; only a sample moves the count.
ZO_KVO_KERNEL_BODY void list_samples(const lse_samples_pass &p, chunk_samples &out, size_t i0,
                                     size_t n, size_t c0, int32_t &count) {
    int32_t kept = 0;
    for (size_t i = i0; i < i0 + n; ++i) {
        const size_t c = c0 + (i - i0);
        out.kept_rg[kept] = out.rg[i];
        out.kept_bg[kept] = out.bg[i];
        out.kept_weights[kept] = out.weight[i];
        kept += out.taken[i];
        p.sample_index[c] = count + kept - 1;
    }
    std::copy_n(out.kept_rg, kept, p.samples.rg + count);
    std::copy_n(out.kept_bg, kept, p.samples.bg + count);
    std::copy_n(out.kept_weights, kept, p.sample_weights + count);
    count += kept;
}

// n cells one at a time, every cell's entry of the sample grid with them.
ZO_KVO_KERNEL_BODY void list_cells(const lse_samples_pass &p, chunk_samples &out, size_t i0,
                                   size_t n, size_t c0, int32_t &count) {
    for (size_t i = i0; i < i0 + n; ++i)
        p.sample_grid[c0 + (i - i0)] = {out.grid_r[i], out.grid_g[i], out.grid_b[i]};
    list_samples(p, out, i0, n, c0, count);
}

#if ZO_KVO_KERNEL_AVX2
// Eight values added to their eight chains of doubles, four and four, each
// widened exactly.
ZO_KVO_TARGET_AVX2 inline void add_to_chains(__m256d (&chains)[2], const __m256 &values) {
    chains[0] = _mm256_add_pd(chains[0], _mm256_cvtps_pd(_mm256_castps256_ps128(values)));
    chains[1] = _mm256_add_pd(chains[1], _mm256_cvtps_pd(_mm256_extractf128_ps(values, 1)));
}

// A whole chunk of the one exposure that gives samples, eight cells a step
// in AVX2's lanes: re-shaded, tested, their entries of the sample grid
// written, added to their chains, and listed in place where all eight give
// samples, one at a time otherwise. Each value by the same operations as
// the chunk's steps one after the other.
template <typename L>
ZO_KVO_KERNEL_BODY void chunk_streamed(const lse_samples_pass &p, const lse_sample_exposure &x,
                                       size_t c0, chunk_samples &out,
                                       double (&chains)[3][lse_sum_chains], int32_t &count) {
    static_assert(L::n == k_group && lse_sum_chains == k_group);
    using F = typename L::f;
    const uint16_t *const t[4] = {p.t_r + c0, p.t_gr + c0, p.t_gb + c0, p.t_b + c0};
    const cell_planes q = block_planes(x.planes, c0);
    const uint16_t *const a[4] = {x.r + c0, x.gr + c0, x.gb + c0, x.b + c0};
    const exposure_scale scale = scale_of(x, p.unit);
    // Each channel's eight chains, four and four.
    __m256d sums[3][2];
    for (int k = 0; k < 3; ++k)
        for (int h = 0; h < 2; ++h) sums[k][h] = load<__m256d>(chains[k] + 4 * h);
    for (size_t i = 0; i < k_chunk; i += k_group) {
        lane_cells<L> c;
        cells_at<L>(q, t, a, i, scale, c);
        const F zero = splat<L>(0.0f);
        const F grid[3] = {c.takes ? c.sr : zero, c.takes ? c.sg : zero, c.takes ? c.sb : zero};
        for (int k = 0; k < 3; ++k) add_to_chains(sums[k], __m256(grid[k]));
        const size_t cell = c0 + i;
        interleave_group(grid[0], grid[1], grid[2], &p.sample_grid[cell].r);
        const F rg = c.sr / c.sg, bg = c.sb / c.sg;
        if (lse_lane_bits<L>(c.takes) == (1u << k_group) - 1) {
            store(p.samples.rg + count, rg);
            store(p.samples.bg + count, bg);
            store(p.sample_weights + count, c.w);
            store(p.sample_index + cell, group_ints{0, 1, 2, 3, 4, 5, 6, 7} + count);
            count += int32_t(k_group);
            continue;
        }
        store(out.rg + i, rg);
        store(out.bg + i, bg);
        store(out.weight + i, c.w);
        store(out.taken + i, c.takes & 1);
        list_samples(p, out, i, k_group, cell, count);
    }
    for (int k = 0; k < 3; ++k)
        for (int h = 0; h < 2; ++h) store(chains[k] + 4 * h, sums[k][h]);
}
#endif

template <typename L>
ZO_KVO_KERNEL_BODY void samples_body(const lse_samples_pass &p) {
    // Values that would not scale exactly go the plain form's way, whose
    // re-shaded grids share the room of the planes it does not read: every
    // candidate of a run then takes it, as the ratios and scale are the run's.
    for (uint32_t e = 0; e < p.exposure_count; ++e)
        if (p.exposures[e].cells && !folds(p.exposures[e], p.unit))
            return lse_take_samples_plain(p);
    // Not cleared as a whole, a cost on every call: a short last chunk pads
    // its copies, and every entry of the samples is written before it is read.
    chunk_cells in;
    chunk_samples out;
    // Lanes no exposure fills keep these and are never listed.
    std::fill_n(out.r, k_chunk, 0.0f);
    std::fill_n(out.g, k_chunk, 1.0f);
    std::fill_n(out.b, k_chunk, 0.0f);
    std::fill_n(out.weight, k_chunk, 0.0f);
    int32_t count = 0;
    double chains[3][lse_sum_chains] = {};
    // With one exposure to take samples from, each cell is re-shaded,
    // tested and kept in one step.
    const lse_sample_exposure *single = nullptr;
    uint32_t giving = 0;
    for (uint32_t e = 0; e < p.exposure_count; ++e)
        if (p.exposures[e].cells) {
            single = p.exposures + e;
            ++giving;
        }
    if (giving != 1) single = nullptr;
    static_assert(k_chunk % lse_sum_chains == 0 && k_chunk % k_group == 0);
    for (size_t c0 = 0; c0 < p.cells; c0 += k_chunk) {
        const size_t m = std::min(k_chunk, p.cells - c0);
#if ZO_KVO_KERNEL_AVX2
        if constexpr (L::n == k_group)
            if (single && m == k_chunk) {
                chunk_streamed<L>(p, *single, c0, out, chains, count);
                continue;
            }
#endif
        if (single)
            chunk_single<L>(p, *single, c0, m, in, out);
        else
            chunk_body<L>(p, c0, m, in, out);
        // A cell without a sample adds 0 to its chain, which changes no bit:
        // a chain starts at +0 and never becomes -0.
        for (size_t i = 0; i < k_chunk; i += lse_sum_chains)
            for (size_t j = 0; j < lse_sum_chains; ++j) {
                chains[0][j] += double(out.grid_r[i + j]);
                chains[1][j] += double(out.grid_g[i + j]);
                chains[2][j] += double(out.grid_b[i + j]);
            }
        for (size_t i = 0; i < m; i += k_group) {
            const size_t c = c0 + i;
            if (m - i < k_group) {
                list_cells(p, out, i, m - i, c, count);
                break;
            }
            interleave<L>(out.grid_r + i, out.grid_g + i, out.grid_b + i, p.sample_grid + c);
            // Each cell's flag is 0 or 1: the group is whole when all are 1.
            if (std::memcmp(out.taken + i, k_whole_group, sizeof k_whole_group) != 0) {
                list_cells(p, out, i, k_group, c, count);
                continue;
            }
            std::memcpy(p.samples.rg + count, out.rg + i, k_group * sizeof(float));
            std::memcpy(p.samples.bg + count, out.bg + i, k_group * sizeof(float));
            std::memcpy(p.sample_weights + count, out.weight + i, k_group * sizeof(float));
            store(p.sample_index + c, group_ints{0, 1, 2, 3, 4, 5, 6, 7} + count);
            count += int32_t(k_group);
        }
    }
    for (int k = 0; k < 3; ++k) p.sums[k] += zo::join_chains(chains[k]);
}

// The cells from..to-1 of an exposure one at a time.
ZO_KVO_KERNEL_BODY void split_cells(const lse_sample_exposure &x, size_t from, size_t to,
                                    float *planes) {
    for (size_t i = from; i < to; ++i) {
        const rgbs_cell &c = x.cells[i];
        *lse_channel_at(planes, i, lse_plane_r) = c.r;
        *lse_channel_at(planes, i, lse_plane_gr) = c.gr;
        *lse_channel_at(planes, i, lse_plane_gb) = c.gb;
        *lse_channel_at(planes, i, lse_plane_b) = c.b;
        const bool usable = std::max(c.gr, c.r) < lse_cell_limit &&
                            std::max(c.b, c.gb) < lse_cell_limit && c.saturation == 0;
        const lse_highlight_terms h = lse_highlight_terms_of(c);
        *lse_term_at(planes, i, lse_plane_share) = usable ? h.share : 0.0f;
        *lse_term_at(planes, i, lse_plane_low) = h.low;
    }
}

void split_baseline(const lse_sample_exposure &x, size_t count, float *planes) {
    split_cells(x, 0, count, planes);
}

#if ZO_KVO_KERNEL_AVX2
namespace split_lanes {

ZO_KVO_TARGET_AVX2 inline __m256 highlight(__m256 v) {
    const __m256 h = _mm256_add_ps(
        _mm256_set1_ps(1.0f),
        _mm256_div_ps(_mm256_mul_ps(_mm256_set1_ps(3.0f), _mm256_sub_ps(v, _mm256_set1_ps(191.0f))),
                      _mm256_set1_ps(38.0f)));
    return _mm256_blendv_ps(_mm256_set1_ps(1.0f), h,
                            _mm256_cmp_ps(v, _mm256_set1_ps(192.0f), _CMP_GE_OQ));
}

ZO_KVO_TARGET_AVX2 inline __m256 widen(__m128i bytes) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
}

// The cells of sixteen that give a sample as far as their bytes tell, 0xff
// in their bytes: no channel at or above the limit and no saturation.
ZO_KVO_TARGET_AVX2 inline __m128i below_limit(__m128i v) {
    const __m128i top = _mm_set1_epi8(char(lse_cell_limit - 1));
    return _mm_cmpeq_epi8(_mm_min_epu8(v, top), v);
}

ZO_KVO_TARGET_AVX2 inline __m128i usable_cells(__m128i r, __m128i gr, __m128i gb, __m128i b,
                                               __m128i saturation) {
    return _mm_and_si128(
        _mm_and_si128(below_limit(_mm_max_epu8(gr, r)), below_limit(_mm_max_epu8(b, gb))),
        _mm_cmpeq_epi8(saturation, _mm_setzero_si128()));
}

// The cells of sixteen whose greens sum above 382, as bits: their rounded
// mean (gr + gb + 1) / 2 reaches 192 there and nowhere else.
ZO_KVO_TARGET_AVX2 inline uint32_t bright_cells(__m128i gr, __m128i gb) {
    const __m128i mean = _mm_avg_epu8(gr, gb);
    return uint32_t(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(mean, _mm_set1_epi8(char(192))), mean)));
}

// Eight cells' highlight terms from their channels' bytes and their usable
// mask (the low eight of each).
ZO_KVO_TARGET_AVX2 inline void eight_cells(__m128i r8, __m128i gr8, __m128i gb8, __m128i b8,
                                           __m128i usable8, bool any_bright, float *share_out,
                                           float *low_out) {
    const __m256 usable = _mm256_castsi256_ps(_mm256_cvtepi8_epi32(usable8));
    const __m256 one = _mm256_set1_ps(1.0f);
    // lse_highlight_terms_of with both of its sides computed, where a cell
    // of the eight has its greens near the top; its terms are 1 and 1 in all
    // of them otherwise.
    if (!any_bright) {
        _mm256_storeu_ps(share_out, _mm256_and_ps(usable, one));
        _mm256_storeu_ps(low_out, one);
        return;
    }
    const __m256 r = widen(r8), gr = widen(gr8), gb = widen(gb8), b = widen(b8);
    const __m256 greens = _mm256_add_ps(gr, gb);
    const __m256 bright = _mm256_cmp_ps(greens, _mm256_set1_ps(382.0f), _CMP_GT_OQ);
    const __m256 a = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_div_ps(greens, _mm256_set1_ps(2.0f)), _mm256_set1_ps(0.5f))));
    const __m256 m = _mm256_max_ps(r, b);
    const __m256 hi = highlight(_mm256_max_ps(a, m)), lo = highlight(_mm256_min_ps(a, m));
    const __m256 share = _mm256_add_ps(one, _mm256_div_ps(_mm256_sub_ps(hi, lo), hi));
    _mm256_storeu_ps(share_out, _mm256_and_ps(usable, _mm256_blendv_ps(one, share, bright)));
    _mm256_storeu_ps(low_out, _mm256_blendv_ps(one, lo, bright));
}

}  // namespace split_lanes

// Sixteen cells at a time: each channel's bytes gathered from five loads by
// the frame analysis's byte shuffles and stored as they are, which cells are
// usable and bright told from the bytes, then the terms in lanes of eight,
// every value by the steps of the cells one at a time. The cells go a block
// of planes at a time, each block's planes found once.
ZO_KVO_TARGET_AVX2 void split_avx2(const lse_sample_exposure &x, size_t count, float *planes) {
    using atbx_chunks::split_detail::channel;
    static_assert(lse_plane_block % 16 == 0);
    size_t i = 0;
    while (i + 16 <= count) {
        uint8_t *channels = lse_channel_at(planes, i, lse_plane_r);
        float *share = lse_term_at(planes, i, lse_plane_share);
        float *low = lse_term_at(planes, i, lse_plane_low);
        const size_t end = std::min(count, i + lse_plane_block);
        for (size_t j = 0; i + 16 <= end; i += 16, j += 16) {
            const uint8_t *bytes = reinterpret_cast<const uint8_t *>(x.cells + i);
            __m128i in[5];
            for (int q = 0; q < 5; ++q)
                in[q] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 16 * q));
            const __m128i gr = channel<0>(in), r = channel<1>(in), b = channel<2>(in),
                          gb = channel<3>(in), saturation = channel<4>(in);
            const __m128i bytes_of[lse_channel_plane_count] = {r, gr, gb, b};
            for (size_t k = 0; k < lse_channel_plane_count; ++k)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(channels + k * lse_plane_block + j),
                                 bytes_of[k]);
            const __m128i usable = split_lanes::usable_cells(r, gr, gb, b, saturation);
            const uint32_t bright = split_lanes::bright_cells(gr, gb);
            split_lanes::eight_cells(r, gr, gb, b, usable, (bright & 0xffu) != 0, share + j,
                                     low + j);
            split_lanes::eight_cells(_mm_srli_si128(r, 8), _mm_srli_si128(gr, 8),
                                     _mm_srli_si128(gb, 8), _mm_srli_si128(b, 8),
                                     _mm_srli_si128(usable, 8), (bright >> 8) != 0, share + j + 8,
                                     low + j + 8);
        }
    }
    split_cells(x, i, count, planes);
}
#endif

void samples_baseline(const lse_samples_pass &p) {
    samples_body<lanes<4>>(p);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 void samples_avx2(const lse_samples_pass &p) {
    samples_body<lanes<8>>(p);
}
#endif

ZO_KVO_KERNEL_FAST_ENTRY(split);
ZO_KVO_KERNEL_FAST_ENTRY(samples);

}  // namespace

void lse_split_sample_planes(const lse_sample_exposure &exposure, size_t cells, float *planes) {
    ZO_KVO_KERNEL_CHOSEN(split)(exposure, cells, planes);
}

const float *lse_sample_planes_fast(const lse_sample_exposure &exposure, size_t cells,
                                    float *room) {
    lse_split_sample_planes(exposure, cells, room);
    return room;
}

ZO_KVO_KERNEL_TABLE_ENTRY(lse_sample_planes, lse_sample_planes_plain, lse_sample_planes_fast,
                          lse_sample_planes_fast);

void lse_take_samples_fast(const lse_samples_pass &p) {
    ZO_KVO_KERNEL_CHOSEN(samples)(p);
}

ZO_KVO_KERNEL_TABLE_ENTRY(lse_take_samples, lse_take_samples_plain, lse_take_samples_fast,
                          lse_take_samples_fast);
