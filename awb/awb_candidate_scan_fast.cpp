// The candidate test over a run's cells: the baseline in loops over the
// run's cells that the compiler turns into vector lanes (the levels, then
// the verdicts without a branch gathered into a mask, then the
// chromaticities); AVX2 every output of eight cells in one step. 1/G in
// float is the reciprocal table's entry itself (both are the correctly
// rounded quotient), so R and B times it are the plain pass's values.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "awb/awb_candidate_scan.h"
#include "awb/awb_level_weights.h"
#include "toolkit/kernel_dispatch.h"
#include "toolkit/rgbs_cell_lanes.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>
#endif

namespace zo {

namespace {

constexpr uint32_t k_cap = awb_candidate_run::capacity;
constexpr uint32_t slot_bytes = sizeof(awb_level_weight_slot);

// The levels of cells[0 .. n - 1] and their verdicts, written to the usage
// map too.
struct run_levels {
    alignas(32) uint32_t r[k_cap], g[k_cap], b[k_cap], pass[k_cap];
};

// One cell's levels and saturated count from its first four bytes and its
// fifth.
[[gnu::always_inline]] inline void load_cell(const rgbs_cell &cell, uint32_t &r, uint32_t &g,
                                             uint32_t &b, uint32_t &s) {
    uint32_t levels;
    std::memcpy(&levels, &cell, sizeof levels);
    r = levels >> 8 & 0xffu;
    g = ((levels & 0xffu) + (levels >> 24)) >> 1;
    b = levels >> 16 & 0xffu;
    s = cell.saturation;
}
static_assert(sizeof(rgbs_cell) == 5 && offsetof(rgbs_cell, gr) == 0 &&
              offsetof(rgbs_cell, r) == 1 && offsetof(rgbs_cell, b) == 2 &&
              offsetof(rgbs_cell, gb) == 3 && offsetof(rgbs_cell, saturation) == 4);

enum class loads { cell_by_cell, shuffled };

// A word with a byte at 255: its complement has a zero byte, which the
// subtraction's borrow marks in that byte's top bit (exactly: a borrow only
// runs out of a zero byte).
inline bool has_clipped_byte(uint32_t levels) {
    const uint32_t x = ~levels;
    return ((x - 0x01010101u) & ~x & 0x80808080u) != 0;
}

// R, G and B of the cells whose mask is all ones.
ZO_KVO_KERNEL_BODY void add_kept(const uint32_t *run_r, const uint32_t *run_g,
                                 const uint32_t *run_b, const uint32_t *keep, uint32_t n,
                                 uint32_t sums[3]) {
    uint32_t r = 0, g = 0, b = 0;
    for (uint32_t i = 0; i < n; ++i) {
        r += run_r[i] & keep[i];
        g += run_g[i] & keep[i];
        b += run_b[i] & keep[i];
    }
    sums[0] = r;
    sums[1] = g;
    sums[2] = b;
}

// All ones for the frame colour's cells among cells[0 .. n - 1].
ZO_KVO_KERNEL_BODY void mask_unclipped(const rgbs_cell *cells, uint32_t n,
                                       const awb_candidate_limits &k, uint32_t *keep) {
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t levels;
        std::memcpy(&levels, &cells[i], sizeof levels);
        keep[i] = 0u - uint32_t{!has_clipped_byte(levels) && cells[i].saturation <= k.saturated};
    }
}

#if ZO_KVO_KERNEL_AVX2
// Eight cells (40 bytes) in lanes: each cell's first four bytes and its
// saturated count.
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline void load_eight(const rgbs_cell *cells, __m256i &r,
                                                                 __m256i &g, __m256i &b, __m256i &s,
                                                                 __m256i &raw) {
    constexpr char z = rgbs_lanes::shuffle_zero;
    const __m256i first_three_counts =
        _mm256_setr_epi8(4, z, z, z, 9, z, z, z, 14, z, z, z, z, z, z, z, 4, z, z, z, 9, z, z, z,
                         14, z, z, z, z, z, z, z);
    const __m256i fourth_count = _mm256_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, z, 15, z, z, z,
                                                  z, z, z, z, z, z, z, z, z, z, z, z, 15, z, z, z);
    const __m256i byte = _mm256_set1_epi32(0xff);
    const rgbs_lanes::eight_loads loads = rgbs_lanes::load_eight(cells);
    const __m256i levels = rgbs_lanes::first_four(loads.at_first, loads.at_fourth);
    s = _mm256_or_si256(_mm256_shuffle_epi8(loads.at_first, first_three_counts),
                        _mm256_shuffle_epi8(loads.at_fourth, fourth_count));
    g = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_and_si256(levels, byte), _mm256_srli_epi32(levels, 24)), 1);
    r = _mm256_and_si256(_mm256_srli_epi32(levels, 8), byte);
    b = _mm256_and_si256(_mm256_srli_epi32(levels, 16), byte);
    raw = levels;
}

// Eight cells at a time into the arrays; returns how many it loaded.
ZO_KVO_TARGET_AVX2 inline uint32_t load_shuffled(const rgbs_cell *cells, uint32_t n, uint32_t *r,
                                                 uint32_t *g, uint32_t *b, uint32_t *s) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256i vr, vg, vb, vs, raw;
        load_eight(cells + i, vr, vg, vb, vs, raw);
        _mm256_store_si256(reinterpret_cast<__m256i *>(r + i), vr);
        _mm256_store_si256(reinterpret_cast<__m256i *>(g + i), vg);
        _mm256_store_si256(reinterpret_cast<__m256i *>(b + i), vb);
        _mm256_store_si256(reinterpret_cast<__m256i *>(s + i), vs);
    }
    return i;
}
#endif

template <loads Loads>
ZO_KVO_KERNEL_BODY void test_run(const rgbs_cell *cells, uint32_t n, const awb_candidate_limits &k,
                                 uint8_t exposure, uint8_t *usage, uint32_t *r_out, uint32_t *g_out,
                                 uint32_t *b_out, uint32_t *pass) {
    alignas(32) uint32_t s[k_cap];
    uint32_t from = 0;
#if ZO_KVO_KERNEL_AVX2
    if constexpr (Loads == loads::shuffled) from = load_shuffled(cells, n, r_out, g_out, b_out, s);
#endif
    for (uint32_t i = from; i < n; ++i) load_cell(cells[i], r_out[i], g_out[i], b_out[i], s[i]);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = r_out[i], g = g_out[i], b = b_out[i];
        const uint32_t r1024 = r * 1024u, b1024 = b * 1024u;
        const bool ok = (s[i] <= k.saturated) & (k.dark < g) & (g < k.upper) & (r < k.upper) &
                        (b < k.upper) & (g * k.rg_min < r1024) & (g * k.bg_min < b1024) &
                        (r1024 < g * k.rg_max) & (b1024 < g * k.bg_max);
        pass[i] = ok;
        usage[i] = ok ? exposure : uint8_t{255};
    }
}

#if ZO_KVO_KERNEL_AVX2
// Eight flags at a time, each one's lowest bit moved to its lane's sign bit
// for the lanes' mask; flags past the last whole eight bit by bit.
ZO_KVO_TARGET_AVX2 inline uint64_t mask_by_lanes(const uint32_t *flags, uint32_t n) {
    uint64_t mask = 0;
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i *>(flags + i));
        const auto lanes = static_cast<uint32_t>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(v, 31))));
        mask |= uint64_t{lanes} << i;
    }
    // A run holds at most k_cap cells; saying so again keeps the compiler's
    // bounds check from reading the tail as a walk past them.
    for (; i < n && i < k_cap; ++i) mask |= uint64_t{flags[i] & 1u} << i;
    return mask;
}
#endif

// Flags of 0 or 1 for cells 0 .. n - 1 (32-byte aligned) as the bits of a
// mask: AVX2 by its lanes' sign bits; the baseline as bytes, eight at a time
// into eight bits (the product puts byte j's bit at bit 56 + j, and carries
// nowhere).
template <loads Loads>
ZO_KVO_KERNEL_BODY uint64_t mask_of(const uint32_t *flags, uint32_t n) {
#if ZO_KVO_KERNEL_AVX2
    if constexpr (Loads == loads::shuffled) return mask_by_lanes(flags, n);
#endif
    alignas(32) uint8_t bytes[k_cap] = {};
    for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(flags[i]);
    uint64_t mask = 0;
    for (uint32_t w = 0; w < k_cap / 8; ++w) {
        uint64_t eight;
        std::memcpy(&eight, bytes + 8 * w, sizeof eight);
        mask |= (eight * 0x0102040810204080u) >> 56 << (8 * w);
    }
    return mask;
}

template <loads Loads>
ZO_KVO_KERNEL_BODY void scan_body(const rgbs_cell *cells, uint32_t n, const awb_candidate_limits &k,
                                  uint8_t exposure, uint8_t *usage, polygon_vertex *candidates,
                                  awb_candidate_run &out) {
    n = std::min(n, k_cap);
    alignas(32) uint32_t pass[k_cap];
    test_run<Loads>(cells, n, k, exposure, usage, out.r, out.g, out.b, pass);
    out.passing = mask_of<Loads>(pass, n);
    for (uint32_t i = 0; i < n; ++i) out.keep[i] = 0u - pass[i];
    alignas(32) uint32_t unclipped[k_cap];
    mask_unclipped(cells, n, k, unclipped);
    add_kept(out.r, out.g, out.b, unclipped, n, out.colour_sums);
    alignas(32) uint32_t keys[k_cap], slots[k_cap];
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t levels = out.r[i] | out.g[i] << 8 | out.b[i] << 16;
        keys[i] = levels | awb_level_weights::filled;
        slots[i] = awb_level_weights::slot_index(levels) * slot_bytes;
    }
    alignas(32) uint32_t brightness[k_cap];
    uint32_t brightest = 0;
    for (uint32_t i = 0; i < n; ++i) {
        brightness[i] = (out.r[i] + out.g[i] + out.b[i]) & out.keep[i];
        brightest = std::max(brightest, brightness[i]);
    }
    alignas(32) uint32_t at_brightest[k_cap];
    for (uint32_t i = 0; i < n; ++i) at_brightest[i] = brightness[i] == brightest;
    out.brightest_sum = brightest;
    out.brightest_at = static_cast<uint32_t>(std::countr_zero(mask_of<Loads>(at_brightest, n)));
    // Levels are below 256: converted as signed integers, which vector lanes
    // do in one step, to the same floats.
    const auto as_float = [](uint32_t level) {
        return static_cast<float>(static_cast<int32_t>(level));
    };
    // A passing cell's G is above the dark limit, so at least 1; the others'
    // quotients are not read.
    alignas(32) float rg[k_cap], bg[k_cap];
    for (uint32_t i = 0; i < n; ++i) {
        const float rec = 1.0f / as_float(std::max(out.g[i], 1u));
        rg[i] = as_float(out.r[i]) * rec;
        bg[i] = as_float(out.b[i]) * rec;
    }
    uint32_t t = 0;
    for (uint64_t left = out.passing; left; left &= left - 1, ++t) {
        const auto i = static_cast<uint32_t>(std::countr_zero(left));
        candidates[t] = {rg[i], bg[i], as_float(out.g[i])};
        out.levels[t][0] = as_float(out.r[i]);
        out.levels[t][1] = as_float(out.g[i]);
        out.levels[t][2] = as_float(out.b[i]);
        out.levels[t][3] = static_cast<float>(awb_level_weights::filled >> 24);
        out.keys[t] = keys[i];
        out.slot_offsets[t] = slots[i];
    }
    out.taken = t;
}

template <loads Loads>
ZO_KVO_KERNEL_BODY void sum_body(const rgbs_cell *cells, uint32_t n, const awb_candidate_limits &k,
                                 uint8_t exposure, uint8_t *usage, awb_candidate_sums &sums) {
    n = std::min(n, k_cap);
    run_levels v;
    test_run<Loads>(cells, n, k, exposure, usage, v.r, v.g, v.b, v.pass);
    uint32_t count = 0, r = 0, g = 0, b = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t keep = 0u - v.pass[i];
        count += v.pass[i];
        r += v.r[i] & keep;
        g += v.g[i] & keep;
        b += v.b[i] & keep;
    }
    sums.count += count;
    sums.r += r;
    sums.g += g;
    sums.b += b;
    alignas(32) uint32_t unclipped[k_cap];
    mask_unclipped(cells, n, k, unclipped);
    uint32_t colour[3];
    add_kept(v.r, v.g, v.b, unclipped, n, colour);
    for (int c = 0; c < 3; ++c) sums.colour[c] += colour[c];
}

// The baseline loads cell by cell; AVX2 eight cells at a time.
void scan_baseline(const rgbs_cell *cells, uint32_t n, const awb_candidate_test &test,
                   uint8_t *usage, polygon_vertex *candidates, awb_candidate_run &out) {
    scan_body<loads::cell_by_cell>(cells, n, test.limits, test.exposure, usage, candidates, out);
}

void sum_baseline(const rgbs_cell *cells, uint32_t n, const awb_candidate_test &test,
                  uint8_t *usage, awb_candidate_sums &sums) {
    sum_body<loads::cell_by_cell>(cells, n, test.limits, test.exposure, usage, sums);
}

#if ZO_KVO_KERNEL_AVX2
// For each mask of eight lanes, the lanes that are set in order, one byte
// each (the rest 0).
constexpr std::array<uint64_t, 256> passing_order = [] {
    std::array<uint64_t, 256> t{};
    for (uint32_t m = 0; m < 256; ++m) {
        uint32_t at = 0;
        for (uint32_t lane = 0; lane < 8; ++lane)
            if (m >> lane & 1u) t[m] |= uint64_t{lane} << (8 * at++);
    }
    return t;
}();

// A whole eight lanes stored in the order given at the count of the cells
// taken before them, which is at most the first lane's cell index: the
// lanes past the passing ones land on cells still to come, within the run.
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline void store_taken(uint32_t *to, __m256i v,
                                                                  __m256i order) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), _mm256_permutevar8x32_epi32(v, order));
}

// Eight lanes of x, y and z stored as eight points (x, y, z), in three
// registers' width.
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline void store_points(polygon_vertex *to, __m256 x,
                                                                   __m256 y, __m256 z) {
    static_assert(sizeof(polygon_vertex) == 3 * sizeof(float));
    // Each half: x0 x2 y0 y2, y1 y3 z1 z3, z0 z2 x1 x3; then x0 y0 z0 x1,
    // y1 z1 x2 y2, z2 x3 y3 z3, the halves' points 0-3 and 4-7.
    const __m256 xy = _mm256_shuffle_ps(x, y, 0x88), yz = _mm256_shuffle_ps(y, z, 0xdd),
                 zx = _mm256_shuffle_ps(z, x, 0xd8);
    const __m256 a = _mm256_shuffle_ps(xy, zx, 0x88), b = _mm256_shuffle_ps(yz, xy, 0xd8),
                 c = _mm256_shuffle_ps(zx, yz, 0xdd);
    float *out = &to[0].x;
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(a, b, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(c, a, 0x30));
    _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(b, c, 0x31));
}

// Eight lanes as stored.
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline __m256i lanes_of(const uint32_t (&v)[8]) {
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(v));
}

// How the chromaticity bounds' products compare: as unsigned 32-bit lanes,
// which the wrap of a large bound needs, or as signed ones, the same answers
// where no product reaches 2^31.
enum class products { wrapping, below_2_31 };

// a > b as unsigned 32-bit lanes; the sign flips are the caller's, once per
// operand however many comparisons read it.
template <products Products>
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline __m256i flip_sign(__m256i a) {
    if constexpr (Products == products::wrapping)
        return _mm256_xor_si256(a, _mm256_set1_epi32(INT32_MIN));
    else
        return a;
}

[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline __m256i broadcast(uint32_t v) {
    return _mm256_set1_epi32(static_cast<int32_t>(v));
}

// Eight cells' verdicts as all ones: the grey-candidate test's (keep) and the
// frame colour's (unclipped: not saturated and no byte at 255). The levels'
// tests as signed lanes, the levels and their limits lying in 0 .. 256.
struct eight_verdicts {
    __m256i keep, unclipped;
};

// G times a bound, as the comparisons read it.
template <products Products>
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline __m256i times(__m256i g,
                                                               const uint32_t (&bound)[8]) {
    return flip_sign<Products>(_mm256_mullo_epi32(g, lanes_of(bound)));
}

// The test's lanes are read where they are used, from the pass's record:
// an operand in memory costs no instruction of its own, where broadcasting
// them into registers cost one or two each at every run.
template <products Products>
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline eight_verdicts verdicts_of(
    const awb_candidate_test &k, __m256i r, __m256i g, __m256i b, __m256i sat, __m256i raw) {
    const __m256i r1024 = flip_sign<Products>(_mm256_slli_epi32(r, 10)),
                  b1024 = flip_sign<Products>(_mm256_slli_epi32(b, 10));
    const __m256i brightest_level = _mm256_max_epi32(_mm256_max_epi32(r, b), g);
    __m256i keep = _mm256_and_si256(_mm256_cmpgt_epi32(g, lanes_of(k.dark)),
                                    _mm256_cmpgt_epi32(lanes_of(k.upper), brightest_level));
    const __m256i too_saturated = _mm256_cmpgt_epi32(sat, lanes_of(k.saturated));
    keep = _mm256_andnot_si256(too_saturated, keep);
    const __m256i unclipped = _mm256_andnot_si256(
        too_saturated,
        _mm256_cmpeq_epi32(_mm256_cmpeq_epi8(raw, _mm256_set1_epi32(-1)), _mm256_setzero_si256()));
    keep = _mm256_and_si256(keep, _mm256_cmpgt_epi32(r1024, times<Products>(g, k.rg_min)));
    keep = _mm256_and_si256(keep, _mm256_cmpgt_epi32(b1024, times<Products>(g, k.bg_min)));
    keep = _mm256_and_si256(keep, _mm256_cmpgt_epi32(times<Products>(g, k.rg_max), r1024));
    keep = _mm256_and_si256(keep, _mm256_cmpgt_epi32(times<Products>(g, k.bg_max), b1024));
    return {keep, unclipped};
}

// Eight cells' verdicts into the usage map.
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline void store_usage(const awb_candidate_test &k,
                                                                  __m256i keep, uint8_t *usage) {
    constexpr char z = rgbs_lanes::shuffle_zero;
    const __m256i lowest_bytes = _mm256_setr_epi8(0, 4, 8, 12, z, z, z, z, z, z, z, z, z, z, z, z,
                                                  0, 4, 8, 12, z, z, z, z, z, z, z, z, z, z, z, z);
    const __m256i used = _mm256_shuffle_epi8(
        _mm256_blendv_epi8(_mm256_set1_epi32(255), lanes_of(k.pass_usage), keep), lowest_bytes);
    const uint32_t low = static_cast<uint32_t>(_mm256_extract_epi32(used, 0)),
                   high = static_cast<uint32_t>(_mm256_extract_epi32(used, 4));
    std::memcpy(usage, &low, 4);
    std::memcpy(usage + 4, &high, 4);
}

// The eight lanes of each of three sums added up, by pairs: each half's
// lanes to the first three of a vector (the third sum twice), then the
// halves together. Sums of integers, in any order the same ones.
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline void add_lanes(const __m256i (&lanes)[3],
                                                                uint32_t sums[3]) {
    const __m256i pairs = _mm256_hadd_epi32(_mm256_hadd_epi32(lanes[0], lanes[1]),
                                            _mm256_hadd_epi32(lanes[2], lanes[2]));
    alignas(16) uint32_t total[4];
    _mm_store_si128(
        reinterpret_cast<__m128i *>(total),
        _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1)));
    std::copy_n(total, 3, sums);
}

// Eight keys' four bytes as floats, at to[0 .. 7], two keys a step.
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline void store_levels(float (*to)[4],
                                                                   const uint32_t *keys) {
#pragma GCC unroll 4
    for (uint32_t j = 0; j < 8; j += 2)
        _mm256_storeu_ps(to[j], _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(
                                    _mm_loadl_epi64(reinterpret_cast<const __m128i *>(keys + j)))));
}

// Constants of the loops, read from memory where they are used.
alignas(32) constexpr uint32_t filled_lanes[8] = {
    awb_level_weights::filled, awb_level_weights::filled, awb_level_weights::filled,
    awb_level_weights::filled, awb_level_weights::filled, awb_level_weights::filled,
    awb_level_weights::filled, awb_level_weights::filled};
alignas(32) constexpr uint32_t golden_lanes[8] = {2654435761u, 2654435761u, 2654435761u,
                                                  2654435761u, 2654435761u, 2654435761u,
                                                  2654435761u, 2654435761u};

// Every output of a whole eight cells in one step, from the levels in
// registers, rather than a walk over the run's arrays per output; the cells
// past the last whole eight, the sums' totals and the brightest cell's place
// by the steps of the baseline.
template <products Products>
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline void scan_whole(const rgbs_cell *cells, uint32_t n,
                                                                 const awb_candidate_test &test,
                                                                 uint8_t *usage,
                                                                 polygon_vertex *candidates,
                                                                 awb_candidate_run &out) {
    const uint32_t whole = n & ~7u;
    const __m256i zero_lanes = _mm256_setzero_si256();
    __m256i brightest = zero_lanes;
    __m256i colour_r = zero_lanes, colour_g = zero_lanes, colour_b = zero_lanes;
    alignas(32) uint32_t brightness[k_cap];
    uint64_t passing = 0;
    uint32_t taken = 0;
    for (uint32_t i = 0; i < whole; i += 8) {
        __m256i r, g, b, sat, raw;
        load_eight(cells + i, r, g, b, sat, raw);
        _mm256_store_si256(reinterpret_cast<__m256i *>(out.r + i), r);
        _mm256_store_si256(reinterpret_cast<__m256i *>(out.g + i), g);
        _mm256_store_si256(reinterpret_cast<__m256i *>(out.b + i), b);
        const eight_verdicts verdicts = verdicts_of<Products>(test, r, g, b, sat, raw);
        const __m256i keep = verdicts.keep, unclipped = verdicts.unclipped;
        colour_r = _mm256_add_epi32(colour_r, _mm256_and_si256(r, unclipped));
        colour_g = _mm256_add_epi32(colour_g, _mm256_and_si256(g, unclipped));
        colour_b = _mm256_add_epi32(colour_b, _mm256_and_si256(b, unclipped));
        _mm256_store_si256(reinterpret_cast<__m256i *>(out.keep + i), keep);
        const auto eight = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(keep)));
        passing |= uint64_t{eight} << i;
        store_usage(test, keep, usage + i);
        const __m256i bright = _mm256_and_si256(_mm256_add_epi32(_mm256_add_epi32(r, g), b), keep);
        _mm256_store_si256(reinterpret_cast<__m256i *>(brightness + i), bright);
        brightest = _mm256_max_epu32(brightest, bright);
        const __m256i levels =
            _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)), _mm256_slli_epi32(b, 16));
        const __m256 fr = _mm256_cvtepi32_ps(r), fg = _mm256_cvtepi32_ps(g),
                     fb = _mm256_cvtepi32_ps(b);
        // G below 1 only where the cell fails; the levels are whole, so the
        // floats' maximum is the integers' one converted.
        const __m256 rec =
            _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_max_ps(fg, _mm256_set1_ps(1.0f)));
        // The passing cells moved to the front in order, written after the
        // ones of the eights before.
        const __m256i order = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(passing_order.data() + eight)));
        store_taken(out.keys + taken, _mm256_or_si256(levels, lanes_of(filled_lanes)), order);
        store_taken(
            out.slot_offsets + taken,
            _mm256_mullo_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(levels, lanes_of(golden_lanes)),
                                                 32 - awb_level_weights::slot_bits),
                               broadcast(slot_bytes)),
            order);
        store_levels(out.levels + taken, out.keys + taken);
        store_points(candidates + taken, _mm256_permutevar8x32_ps(_mm256_mul_ps(fr, rec), order),
                     _mm256_permutevar8x32_ps(_mm256_mul_ps(fb, rec), order),
                     _mm256_permutevar8x32_ps(fg, order));
        taken += static_cast<uint32_t>(std::popcount(eight));
    }
    uint32_t colour[3];
    add_lanes({colour_r, colour_g, colour_b}, colour);
    alignas(32) uint32_t brightest_lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(brightest_lanes), brightest);
    uint32_t top = 0;
    for (uint32_t lane : brightest_lanes) top = std::max(top, lane);
    if (whole < n) {
        // The rest cell by cell, as the baseline tests them.
        // Its candidates go straight after those taken so far.
        awb_candidate_run rest;
        scan_body<loads::cell_by_cell>(cells + whole, n - whole, test.limits, test.exposure,
                                       usage + whole, candidates + taken, rest);
        const uint32_t m = n - whole;
        passing |= rest.passing << whole;
        for (int c = 0; c < 3; ++c) colour[c] += rest.colour_sums[c];
        for (uint32_t j = 0; j < m; ++j) {
            const uint32_t i = whole + j;
            out.r[i] = rest.r[j];
            out.g[i] = rest.g[j];
            out.b[i] = rest.b[j];
            out.keep[i] = rest.keep[j];
            brightness[i] = (rest.r[j] + rest.g[j] + rest.b[j]) & rest.keep[j];
            top = std::max(top, brightness[i]);
        }
        for (uint32_t j = 0; j < rest.taken; ++j, ++taken) {
            out.keys[taken] = rest.keys[j];
            out.slot_offsets[taken] = rest.slot_offsets[j];
            std::copy_n(rest.levels[j], 4, out.levels[taken]);
        }
    }
    out.taken = taken;
    out.passing = passing;
    for (int c = 0; c < 3; ++c) out.colour_sums[c] = colour[c];
    out.brightest_sum = top;
    // The first cell of the largest sum: eight compared at a time.
    uint32_t at = k_cap;
    const __m256i top_lanes = broadcast(top);
    for (uint32_t i = 0; i < whole && at == k_cap; i += 8) {
        const auto equal =
            static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(
                _mm256_load_si256(reinterpret_cast<const __m256i *>(brightness + i)), top_lanes))));
        if (equal) at = i + static_cast<uint32_t>(std::countr_zero(equal));
    }
    for (uint32_t i = whole; i < n && at == k_cap; ++i)
        if (brightness[i] == top) at = i;
    out.brightest_at = at;
}

ZO_KVO_TARGET_AVX2 void scan_avx2(const rgbs_cell *cells, uint32_t n,
                                  const awb_candidate_test &test, uint8_t *usage,
                                  polygon_vertex *candidates, awb_candidate_run &out) {
    n = std::min(n, k_cap);
    if (n < 8)
        scan_body<loads::shuffled>(cells, n, test.limits, test.exposure, usage, candidates, out);
    else if (test.products_signed)
        scan_whole<products::below_2_31>(cells, n, test, usage, candidates, out);
    else
        scan_whole<products::wrapping>(cells, n, test, usage, candidates, out);
}

// The same eight cells at a time for the sums alone; the cells past the
// last whole eight by the baseline's steps.
template <products Products>
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline void sum_whole(const rgbs_cell *cells, uint32_t n,
                                                                const awb_candidate_test &test,
                                                                uint8_t *usage,
                                                                awb_candidate_sums &sums) {
    const uint32_t whole = n & ~7u;
    // The short loops unrolled, which -O2 would not do of itself: the sums
    // stay in registers.
    __m256i kept[3], colour[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) kept[c] = colour[c] = _mm256_setzero_si256();
    uint32_t count = 0;
    for (uint32_t i = 0; i < whole; i += 8) {
        __m256i levels[3], sat, raw;
        load_eight(cells + i, levels[0], levels[1], levels[2], sat, raw);
        const eight_verdicts verdicts =
            verdicts_of<Products>(test, levels[0], levels[1], levels[2], sat, raw);
        store_usage(test, verdicts.keep, usage + i);
        count += static_cast<uint32_t>(std::popcount(
            static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(verdicts.keep)))));
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            kept[c] = _mm256_add_epi32(kept[c], _mm256_and_si256(levels[c], verdicts.keep));
            colour[c] =
                _mm256_add_epi32(colour[c], _mm256_and_si256(levels[c], verdicts.unclipped));
        }
    }
    uint32_t kept_sums[3], colour_sums[3];
    add_lanes(kept, kept_sums);
    add_lanes(colour, colour_sums);
    sums.count += count;
    sums.r += kept_sums[0];
    sums.g += kept_sums[1];
    sums.b += kept_sums[2];
    for (int c = 0; c < 3; ++c) sums.colour[c] += colour_sums[c];
    if (whole < n)
        sum_body<loads::cell_by_cell>(cells + whole, n - whole, test.limits, test.exposure,
                                      usage + whole, sums);
}

ZO_KVO_TARGET_AVX2 void sum_avx2(const rgbs_cell *cells, uint32_t n, const awb_candidate_test &test,
                                 uint8_t *usage, awb_candidate_sums &sums) {
    n = std::min(n, k_cap);
    if (test.products_signed)
        sum_whole<products::below_2_31>(cells, n, test, usage, sums);
    else
        sum_whole<products::wrapping>(cells, n, test, usage, sums);
}
#endif

ZO_KVO_KERNEL_FAST_ENTRY(sum);
ZO_KVO_KERNEL_FAST_ENTRY(scan);

}  // namespace

awb_candidate_test::awb_candidate_test(const awb_candidate_limits &k, uint8_t exposure_value)
    : limits(k), exposure(exposure_value) {
    std::fill_n(saturated, lanes, std::min(k.saturated, 255u));
    std::fill_n(dark, lanes, std::min(k.dark, 255u));
    std::fill_n(upper, lanes, std::min(k.upper, 256u));
    std::fill_n(rg_min, lanes, k.rg_min);
    std::fill_n(bg_min, lanes, k.bg_min);
    std::fill_n(rg_max, lanes, k.rg_max);
    std::fill_n(bg_max, lanes, k.bg_max);
    std::fill_n(pass_usage, lanes, uint32_t{exposure_value});
    constexpr uint32_t largest_signed_bound = INT32_MAX / 255;
    products_signed = std::max({k.rg_min, k.bg_min, k.rg_max, k.bg_max}) <= largest_signed_bound;
}

void awb_sum_candidates(const rgbs_cell *cells, uint32_t n, const awb_candidate_test &test,
                        uint8_t *usage, awb_candidate_sums &sums) {
    ZO_KVO_KERNEL_CHOSEN(sum)(cells, n, test, usage, sums);
}

void awb_scan_candidates(const rgbs_cell *cells, uint32_t n, const awb_candidate_test &test,
                         uint8_t *usage, polygon_vertex *candidates, awb_candidate_run &out) {
    ZO_KVO_KERNEL_CHOSEN(scan)(cells, n, test, usage, candidates, out);
}

}  // namespace zo
