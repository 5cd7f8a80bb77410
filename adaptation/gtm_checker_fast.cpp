// The quad test eight quads at a time with AVX2: each lane takes the plain test's
// operations in its order (the levels are finite, so their smallest and
// largest do not depend on the order of comparison), and the count of the
// lanes that pass is the plain count. The chroma scan takes eight cells at a
// time the same way, their levels gathered from the tables.
#include <algorithm>
#include <cstring>

#include "adaptation/gtm_cell_words.h"
#include "adaptation/gtm_checker_kernel.h"
#include "toolkit/kernel_dispatch.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>
#endif

namespace zo {

namespace {

constexpr int32_t lanes = 8;
typedef float floats __attribute__((vector_size(4 * lanes)));
typedef int32_t ints __attribute__((vector_size(4 * lanes)));

ZO_KVO_KERNEL_BODY void low_of(const floats &a, const floats &b, floats &out) {
    out = a < b ? a : b;
}

ZO_KVO_KERNEL_BODY void high_of(const floats &a, const floats &b, floats &out) {
    out = a < b ? b : a;
}

// |x| as std::fabs takes it: the sign bit cleared.
ZO_KVO_KERNEL_BODY void magnitude(const floats &x, floats &out) {
    out = (floats)((ints)x & 0x7fffffff);
}

ZO_KVO_KERNEL_BODY int32_t count_body(const float *upper, const float *lower, int32_t quads) {
    int32_t checkers = 0, k = 0;
    for (; k + lanes <= quads; k += lanes) {
        floats tl, tr, bl, br;
        std::memcpy(&tl, upper + k, sizeof tl);
        std::memcpy(&tr, upper + k + 1, sizeof tr);
        std::memcpy(&bl, lower + k, sizeof bl);
        std::memcpy(&br, lower + k + 1, sizeof br);
        floats a, b, lo, hi;
        low_of(tl, tr, a);
        low_of(bl, br, b);
        low_of(a, b, lo);
        high_of(tl, tr, a);
        high_of(bl, br, b);
        high_of(a, b, hi);
        const floats spread = hi - lo;
        const ints stretched = spread > 0.2f;
        tl = stretched ? (tl - lo) / spread : tl;
        tr = stretched ? (tr - lo) / spread : tr;
        bl = stretched ? (bl - lo) / spread : bl;
        br = stretched ? (br - lo) / spread : br;
        floats m[8];
        magnitude(tl, m[0]);
        magnitude(tr - 1.0f, m[1]);
        magnitude(bl - 1.0f, m[2]);
        magnitude(br, m[3]);
        magnitude(tl - 1.0f, m[4]);
        magnitude(tr, m[5]);
        magnitude(bl, m[6]);
        magnitude(br - 1.0f, m[7]);
        const floats one_way = m[0] + m[1] + m[2] + m[3];
        const floats other_way = m[4] + m[5] + m[6] + m[7];
        floats nearest;
        low_of(one_way, other_way, nearest);
        const ints passes = nearest < 0.8f;
        for (int32_t l = 0; l < lanes; ++l) checkers -= passes[l];
    }
    return checkers + gtm_checker_count_plain(upper + k, lower + k, quads - k);
}

// The baseline's 128-bit lanes lose to the plain loop's branches: it takes
// the plain form.
int32_t count_baseline(const float *upper, const float *lower, int32_t quads) {
    return gtm_checker_count_plain(upper, lower, quads);
}

float chroma_max_baseline(const rgbs_cell *cells, int32_t count, const float *red,
                          const float *blue, float start) {
    return gtm_chroma_max_plain(cells, count, red, blue, start);
}

#if ZO_KVO_KERNEL_AVX2
// std::max(a, b) in every lane: a unless a < b.
[[gnu::always_inline]] inline ZO_KVO_TARGET_AVX2 __m256 larger(__m256 a, __m256 b) {
    return _mm256_blendv_ps(a, b, _mm256_cmp_ps(a, b, _CMP_LT_OQ));
}

ZO_KVO_TARGET_AVX2 float chroma_max_avx2(const rgbs_cell *cells, int32_t count, const float *red,
                                         const float *blue, float start) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(cells);
    const __m256 one = _mm256_set1_ps(1.0f), three = _mm256_set1_ps(3.0f);
    __m256 largest = _mm256_set1_ps(start);
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        gtm_cell_channels c;
        gtm_split_cell_words(bytes + 5 * k, c);
        const __m256 r = _mm256_i32gather_ps(red, c.r, 4);
        const __m256 g =
            _mm256_i32gather_ps(gtm_chart_green_levels.data(), _mm256_add_epi32(c.gr, c.gb), 4);
        const __m256 b = _mm256_i32gather_ps(blue, c.b, 4);
        const __m256 below_top = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(r, one, _CMP_LT_OQ), _mm256_cmp_ps(g, one, _CMP_LT_OQ)),
            _mm256_cmp_ps(b, one, _CMP_LT_OQ));
        const __m256 m = _mm256_div_ps(_mm256_add_ps(_mm256_add_ps(r, g), b), three);
        // std::max({x, y, z}): the first of the largest.
        const __m256 chroma =
            larger(larger(_mm256_sub_ps(m, r), _mm256_sub_ps(m, g)), _mm256_sub_ps(m, b));
        largest = larger(largest, _mm256_and_ps(chroma, below_top));
    }
    alignas(32) float lanes_of[8];
    _mm256_store_ps(lanes_of, largest);
    float result = lanes_of[0];
    for (int32_t l = 1; l < 8; ++l) result = std::max(result, lanes_of[l]);
    return gtm_chroma_max_plain(cells + k, count - k, red, blue, result);
}

ZO_KVO_TARGET_AVX2 int32_t count_avx2(const float *upper, const float *lower, int32_t quads) {
    return count_body(upper, lower, quads);
}
#endif

ZO_KVO_KERNEL_FAST_ENTRY(chroma_max);
ZO_KVO_KERNEL_FAST_ENTRY(count);

}  // namespace

float gtm_chroma_max_fast(const rgbs_cell *cells, int32_t count, const float *red,
                          const float *blue, float start) {
    return ZO_KVO_KERNEL_CHOSEN(chroma_max)(cells, count, red, blue, start);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_chroma_max, gtm_chroma_max_plain, gtm_chroma_max_fast,
                          gtm_chroma_max_fast);

int32_t gtm_checker_count_fast(const float *upper, const float *lower, int32_t quads) {
    return ZO_KVO_KERNEL_CHOSEN(count)(upper, lower, quads);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_checker_count, gtm_checker_count_plain, gtm_checker_count_fast,
                          gtm_checker_count_fast);

}  // namespace zo
