// A depth region's walk in integers. Summed confidence only grows along the
// cells, so the cells below the 15 % mark come first, then the one that
// crosses it, the cells wholly between the marks, the one that crosses the
// 42 % mark and the rest: the counts below the marks say where each stretch
// ends, and only the two crossing cells need the band's fractions. Every
// other sum is of whole numbers the plain form's doubles hold exactly, in
// whatever order they are added.
#include <cstring>

#include "af/af_depth_region_walk.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>
#endif

namespace zo {

namespace {

// Every cell's confidence, the sure cells' and the high ones', with the high
// cells' confidence-weighted defocus.
struct cell_totals {
    int64_t total = 0, sure = 0, high_sum = 0, high_weight = 0;
};

// Cells [from, m) into t.
ZO_KVO_KERNEL_BODY void add_totals(const int32_t *value, const uint8_t *confidence, uint32_t from,
                                   uint32_t m, cell_totals &t) {
    int64_t total = t.total, sure = t.sure, high_sum = t.high_sum, high_weight = t.high_weight;
    for (uint32_t j = from; j < m; ++j) {
        const int64_t cj = confidence[j];
        total += cj;
        const bool high = cj > int64_t{depth_high_confidence_cell};
        high_sum += high ? int64_t{value[j]} * cj : 0;
        high_weight += high ? cj : 0;
        sure += cj >= int64_t{depth_sure_cell} ? cj : 0;
    }
    t = {total, sure, high_sum, high_weight};
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 inline int64_t lanes_sum_epi32(__m256i v) {
    const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i t = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
    return _mm_cvtsi128_si32(_mm_add_epi32(t, _mm_shuffle_epi32(t, 0xb1)));
}

// The sums of cell_totals in lanes: the confidences' of eight cells, the
// products' of the even and the odd ones.
struct totals_lanes {
    __m256i total, sure, high_weight, high_sum;
};

// Cells [j, j + 8), those of keep's lanes.
[[gnu::always_inline]] ZO_KVO_TARGET_AVX2 inline void add_eight(const int32_t *value,
                                                                const uint8_t *confidence,
                                                                uint32_t j, __m256i keep,
                                                                totals_lanes &t) {
    const __m256i high_limit = _mm256_set1_epi32(int32_t(depth_high_confidence_cell));
    const __m256i sure_limit = _mm256_set1_epi32(int32_t(depth_sure_cell) - 1);
    uint64_t bytes;
    std::memcpy(&bytes, confidence + j, sizeof bytes);
    const __m256i c =
        _mm256_and_si256(keep, _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(int64_t(bytes))));
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(value + j));
    const __m256i high = _mm256_and_si256(_mm256_cmpgt_epi32(c, high_limit), c);
    t.total = _mm256_add_epi32(t.total, c);
    t.sure = _mm256_add_epi32(t.sure, _mm256_and_si256(_mm256_cmpgt_epi32(c, sure_limit), c));
    t.high_weight = _mm256_add_epi32(t.high_weight, high);
    // The signed products of each 64-bit lane's low halves: the even
    // cells, then the odd ones shifted down.
    t.high_sum = _mm256_add_epi64(t.high_sum, _mm256_mul_epi32(v, high));
    t.high_sum = _mm256_add_epi64(
        t.high_sum, _mm256_mul_epi32(_mm256_srli_epi64(v, 32), _mm256_srli_epi64(high, 32)));
}

// Eight cells at a time: confidences (a byte each, at most 192 x 255 in a
// sum) in 32-bit lanes, the products of a defocus and a confidence in 64-bit
// ones, even and odd cells apart. Cells past the last whole eight are taken
// by an eight ending at the last cell, the cells already summed masked off;
// fewer than eight one by one.
ZO_KVO_TARGET_AVX2 inline cell_totals totals_avx2(const int32_t *value, const uint8_t *confidence,
                                                  uint32_t m) {
    if (m < 8) {
        cell_totals few;
        add_totals(value, confidence, 0, m, few);
        return few;
    }
    totals_lanes t{};
    const __m256i all = _mm256_set1_epi32(-1);
    uint32_t j = 0;
    for (; j + 8 <= m; j += 8) add_eight(value, confidence, j, all, t);
    if (j < m) {
        // Lane k holds cell m - 8 + k, summed already below j.
        const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        add_eight(value, confidence, m - 8,
                  _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(int32_t(j + 7 - m))), t);
    }
    const __m128i h =
        _mm_add_epi64(_mm256_castsi256_si128(t.high_sum), _mm256_extracti128_si256(t.high_sum, 1));
    return {lanes_sum_epi32(t.total), lanes_sum_epi32(t.sure),
            _mm_cvtsi128_si64(h) + _mm_extract_epi64(h, 1), lanes_sum_epi32(t.high_weight)};
}
#endif

// The cells from `at` on while their summed confidence stays below mark:
// their confidence-weighted defocus added to sum, their confidence to before.
ZO_KVO_KERNEL_BODY uint32_t walk_below(const depth_region_cells &c, uint32_t at, int64_t mark,
                                       int64_t &sum, int64_t &before) {
    // Locals, which no store through the byte pointer can reach.
    const int32_t *value = c.value;
    const uint8_t *confidence = c.confidence;
    const uint32_t m = c.m;
    int64_t s = sum, b = before;
    for (; at < m && b + confidence[at] < mark; ++at) {
        s += int64_t{value[at]} * confidence[at];
        b += confidence[at];
    }
    sum = s;
    before = b;
    return at;
}

template <bool Avx2>
ZO_KVO_KERNEL_BODY depth_region_walk walk_body(const depth_region_cells &c) {
    const uint32_t m = c.m;
    depth_region_walk w = depth_region_walk_start(m);
    const int64_t t15 = w.t15, t42 = w.t42;
    // Every cell's confidence, the sure cells' and the high ones', in any
    // order.
    cell_totals t;
#if ZO_KVO_KERNEL_AVX2
    if constexpr (Avx2)
        t = totals_avx2(c.value, c.confidence, m);
    else
#endif
        add_totals(c.value, c.confidence, 0, m, t);
    w.total = t.total;
    w.sure = t.sure;
    w.high_sum = double(t.high_sum);
    w.high_weight = double(t.high_weight);

    // The cells below the band, then the one that crosses t15 (which may
    // cross t42 as well), then those wholly inside it, then the one that
    // crosses t42: the cells up to it are the top's.
    int64_t top_sum = 0, before = 0;
    const uint32_t nb = walk_below(c, 0, t15, top_sum, before);
    uint32_t count_42 = nb;
    double band_sum = 0.0, band_weight = 0.0;
    if (nb < m) {
        const int64_t cj = c.confidence[nb];
        depth_band_share(before, cj, c.value[nb], t15, t42, band_sum, band_weight);
        w.position_15 = float(nb) + 1.0f - float(double(before + cj - t15) / double(cj));
        int64_t before_42 = before;
        top_sum += int64_t{c.value[nb]} * cj;
        before += cj;
        if (before < t42) {
            const int64_t sum_from = top_sum, weight_from = before;
            count_42 = walk_below(c, nb + 1, t42, top_sum, before);
            band_sum += double(top_sum - sum_from);
            band_weight += double(before - weight_from);
            before_42 = before;
            if (count_42 < m) {
                const int64_t ck = c.confidence[count_42];
                depth_band_share(before, ck, c.value[count_42], t15, t42, band_sum, band_weight);
                top_sum += int64_t{c.value[count_42]} * ck;
                before += ck;
            }
        }
        if (count_42 < m)
            w.position_band_end = float(count_42) + 1.0f -
                                  float(double(t42 - before_42) / double(c.confidence[count_42]));
    }
    w.nb = nb;
    w.count_42 = count_42;
    w.top_sum = double(top_sum);
    w.top_weight = before;
    w.band_sum = band_sum;
    w.band_weight = band_weight;
    return w;
}

// The kernel dispatch's two forms by hand: the AVX2 one sums eight cells'
// totals at a time.
depth_region_walk walk_baseline(const depth_region_cells &c) {
    return walk_body<false>(c);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 depth_region_walk walk_avx2(const depth_region_cells &c) {
    return walk_body<true>(c);
}
#endif

}  // namespace

ZO_KVO_KERNEL_FAMILY(depth_walk_region, depth_walk_region_plain, walk);

}  // namespace zo
