// The white map's sums by the statistics pass's numbers of level triples, or
// by a memo of the distinct candidates' bands where there are no numbers.
// The numbered sums go eight candidates at a time in AVX2 lanes: each
// block's placed bands and weights gathered four pairs at a time and split
// into lanes, the bands counted lane by lane, its R/G and B/G
// taken out of the candidates' triples by two blends and a permutation each,
// then one product and one addition per chain, as the plain form's in the
// same order. The candidates past the last whole block go one by one.
#include "awb/awb_white_map_sums.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "awb/awb_candidate_memo.h"
#include "awb/awb_placed_pairs.h"

#include "toolkit/kernel_dispatch.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>
#endif

namespace zo {

namespace {

static_assert(sizeof(polygon_vertex) == 3 * sizeof(float));

void add_one_by_one(awb_white_map_sums &sums, const polygon_vertex *candidates,
                    const uint32_t *numbers, const awb_level_band *placed, uint32_t first,
                    uint32_t count) {
    for (uint32_t i = first; i < count; ++i) {
        const awb_level_band at = placed[numbers[i]];
        const polygon_vertex &p = candidates[i];
        const uint32_t c = i % awb_chain_count;
        sums.x[c] += at.weight * p.x;
        sums.y[c] += at.weight * p.y;
        sums.weight[c] += at.weight;
        sums.counts[0] += at.band == 0;
        sums.counts[1] += at.band == 1;
        sums.counts[2] += at.band == 2;
    }
}

// Whole blocks of eight with the chains in locals, which the compiler keeps
// in registers: behind the sums' reference each addition would wait for a
// store that might alias the candidates.
void add_numbered_baseline(awb_white_map_sums &sums, const polygon_vertex *candidates,
                           const uint32_t *numbers, const awb_level_band *placed, uint32_t count) {
    float x[awb_chain_count], y[awb_chain_count], w[awb_chain_count];
    std::copy_n(sums.x, awb_chain_count, x);
    std::copy_n(sums.y, awb_chain_count, y);
    std::copy_n(sums.weight, awb_chain_count, w);
    int32_t count0 = 0, count1 = 0, count2 = 0;
    const uint32_t whole = count & ~(awb_chain_count - 1);
    for (uint32_t i = 0; i < whole; i += awb_chain_count)
        for (uint32_t j = 0; j < awb_chain_count; ++j) {
            const awb_level_band at = placed[numbers[i + j]];
            const polygon_vertex &p = candidates[i + j];
            x[j] += at.weight * p.x;
            y[j] += at.weight * p.y;
            w[j] += at.weight;
            count0 += at.band == 0;
            count1 += at.band == 1;
            count2 += at.band == 2;
        }
    std::copy_n(x, awb_chain_count, sums.x);
    std::copy_n(y, awb_chain_count, sums.y);
    std::copy_n(w, awb_chain_count, sums.weight);
    sums.counts[0] += count0;
    sums.counts[1] += count1;
    sums.counts[2] += count2;
    add_one_by_one(sums, candidates, numbers, placed, whole, count);
}

#if ZO_KVO_KERNEL_AVX2

ZO_KVO_TARGET_AVX2 void add_numbered_avx2(awb_white_map_sums &sums,
                                          const polygon_vertex *candidates, const uint32_t *numbers,
                                          const awb_level_band *placed, uint32_t count) {
    // Block floats f[0 .. 23] hold x_j at 3j and y_j at 3j + 1: the blends
    // gather the block's x (or y) in a scrambled order the permutation undoes.
    const __m256i x_order = _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5);
    const __m256i y_order = _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6);
    __m256 sum_x = _mm256_load_ps(sums.x), sum_y = _mm256_load_ps(sums.y);
    __m256 sum_w = _mm256_load_ps(sums.weight);
    // Per lane, minus the count of each band, in three named registers: an
    // array of them, indexed in a loop, stays in memory where the loop is not
    // unrolled (-O2).
    const __m256i band1 = _mm256_set1_epi32(1), band2 = _mm256_set1_epi32(2);
    __m256i minus_count0 = _mm256_setzero_si256(), minus_count1 = _mm256_setzero_si256(),
            minus_count2 = _mm256_setzero_si256();
    const uint32_t whole = count & ~(awb_chain_count - 1);
    for (uint32_t i = 0; i < whole; i += awb_chain_count) {
        const awb_eight_placed at = awb_placed_eight(placed, numbers + i);
        const __m256i bands = at.bands;
        const __m256 w = at.weights;
        minus_count0 =
            _mm256_add_epi32(minus_count0, _mm256_cmpeq_epi32(bands, _mm256_setzero_si256()));
        minus_count1 = _mm256_add_epi32(minus_count1, _mm256_cmpeq_epi32(bands, band1));
        minus_count2 = _mm256_add_epi32(minus_count2, _mm256_cmpeq_epi32(bands, band2));
        const float *f = &candidates[i].x;
        const __m256 a = _mm256_loadu_ps(f), b = _mm256_loadu_ps(f + 8),
                     c = _mm256_loadu_ps(f + 16);
        const __m256 x = _mm256_permutevar8x32_ps(
            _mm256_blend_ps(_mm256_blend_ps(a, b, 0x92), c, 0x24), x_order);
        const __m256 y = _mm256_permutevar8x32_ps(
            _mm256_blend_ps(_mm256_blend_ps(a, b, 0x24), c, 0x49), y_order);
        sum_x = _mm256_add_ps(sum_x, _mm256_mul_ps(w, x));
        sum_y = _mm256_add_ps(sum_y, _mm256_mul_ps(w, y));
        sum_w = _mm256_add_ps(sum_w, w);
    }
    _mm256_store_ps(sums.x, sum_x);
    _mm256_store_ps(sums.y, sum_y);
    _mm256_store_ps(sums.weight, sum_w);
    const __m256i minus_count[3] = {minus_count0, minus_count1, minus_count2};
    for (uint32_t b = 0; b < 3; ++b) {
        alignas(32) int32_t lanes[awb_chain_count];
        _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), minus_count[b]);
        for (int32_t v : lanes) sums.counts[b] -= v;
    }
    add_one_by_one(sums, candidates, numbers, placed, whole, count);
}

#endif

ZO_KVO_KERNEL_FAST_ENTRY(add_numbered);

}  // namespace

void awb_white_map_add_numbered(awb_white_map_sums &sums, const polygon_vertex *candidates,
                                const uint32_t *numbers, const awb_level_band *placed,
                                uint32_t count) {
    ZO_KVO_KERNEL_CHOSEN(add_numbered)(sums, candidates, numbers, placed, count);
}

namespace {

// A candidate by its bits, for the memo of the bands candidates fell in.
struct candidate_key {
    uint32_t x, y, value;
    bool operator==(const candidate_key &) const = default;
};

candidate_key key_of(const polygon_vertex &p) {
    return {std::bit_cast<uint32_t>(p.x), std::bit_cast<uint32_t>(p.y),
            std::bit_cast<uint32_t>(p.value)};
}

}  // namespace

void awb_white_map_add_candidates_fast(const awb_white_map_placing &placing, const awb_state &awb,
                                       awb_white_map_sums &sums) {
    const auto in_box = [&](const polygon_vertex &p) { return placing.in_box(placing.box, p); };
    const auto band_of = [&](const polygon_vertex &p) { return placing.band_of(placing.band, p); };
    const auto weight_of = [&](const polygon_vertex &p, int32_t band) {
        return placing.weight_of(placing.weight, p, band);
    };
    const polygon_vertex *const candidates = awb.candidates;
    const uint32_t candidate_count = awb.candidate_count;
    if (awb_levels_numbered(awb)) {
        // Candidates of one number share their levels and so their bits:
        // each number is placed once, at its first candidate.
        awb_level_band *const placed = awb.level_bands;
        for (uint32_t n = 0; n < awb.level_count; ++n) {
            const polygon_vertex &p = candidates[awb.level_first[n]];
            const int32_t band = in_box(p) ? band_of(p) : -1;
            placed[n] = {band, band < 0 ? 0.0f : weight_of(p, band)};
        }
        awb_white_map_add_numbered(sums, candidates, awb.level_numbers, placed, candidate_count);
    } else {
        awb_candidate_memo<candidate_key, int32_t> seen;
        for (uint32_t i = 0; i < candidate_count; ++i) {
            const polygon_vertex &p = candidates[i];
            if (!in_box(p)) continue;
            const candidate_key key = key_of(p);
            const int32_t band =
                seen.get(key, key.x ^ key.y ^ key.value, [&] { return band_of(p); });
            if (band < 0) continue;
            sums.add(i, p, band, weight_of(p, band));
        }
    }
}

ZO_KVO_KERNEL_TABLE_ENTRY(awb_white_map_add_candidates, awb_white_map_add_candidates_plain,
                          awb_white_map_add_candidates_fast, awb_white_map_add_candidates_fast);

}  // namespace zo
