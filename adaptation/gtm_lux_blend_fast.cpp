// The lux tables' gains eight curve entries at a time: AVX2 gathers both
// neighbouring entries of the mixed table and takes the plain form's
// operations in its order in each lane, so every entry keeps its bits; the
// baseline takes the plain steps.
#include "adaptation/gtm_config.h"
#include "adaptation/gtm_lux_blend_kernel.h"
#include "adaptation/gtm_neighbour_gains.h"
#include "toolkit/kernel_dispatch.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>
#endif

namespace zo {

namespace {

void blend_baseline(float *lut, const float *mixed, int32_t n, float strength) {
    gtm_lux_blend_plain(lut, mixed, n, strength);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 void blend_avx2(float *lut, const float *mixed, int32_t n, float strength) {
    const uint32_t last = static_cast<uint32_t>(n - 1);
    const float first_entry = lut[0], top_entry = lut[gtm_table_top];
    // Entries 1 .. 2046 eight at a time; what is left over takes the plain
    // steps, and the two ends their own.
    const float scale = static_cast<float>(last) / static_cast<float>(gtm_table_top);
    const float last_f = static_cast<float>(last);
    const __m256 scales = _mm256_set1_ps(scale), lasts = _mm256_set1_ps(last_f);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 strengths = _mm256_set1_ps(strength);
    const __m256 kept = _mm256_set1_ps(1.0f - strength);
    const __m256 first_gain = _mm256_set1_ps(mixed[0]), last_gain = _mm256_set1_ps(mixed[last]);
    const __m256i last_left = _mm256_set1_epi32(static_cast<int32_t>(last > 0 ? last - 1 : 0));
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    uint32_t i = 1;
    for (; i + 8 <= gtm_table_top; i += 8) {
        const __m256 f = _mm256_loadu_ps(lut + i);
        const __m256 at =
            _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(i)), steps));
        const __m256 p = _mm256_mul_ps(_mm256_mul_ps(scales, f), at);
        const __m256 positive = _mm256_cmp_ps(p, zero, _CMP_GT_OQ);
        const __m256 at_last = _mm256_cmp_ps(p, lasts, _CMP_GE_OQ);
        // Lanes that interpolate have 0 < p < last, so their entry is the
        // truncation; the others read entry 0 and keep none of it.
        const __m256i j =
            _mm256_cvttps_epi32(_mm256_and_ps(p, _mm256_andnot_ps(at_last, positive)));
        const __m256i left =
            _mm256_max_epi32(_mm256_min_epi32(j, last_left), _mm256_setzero_si256());
        __m256 a, b;
        if (last > 0)
            gtm_neighbour_gains(mixed, left, a, b);
        else
            a = b = _mm256_i32gather_ps(mixed, left, 4);
        const __m256 u = _mm256_sub_ps(p, _mm256_cvtepi32_ps(j));
        const __m256 between =
            _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, u), a), _mm256_mul_ps(u, b));
        const __m256 gain =
            _mm256_blendv_ps(first_gain, _mm256_blendv_ps(between, last_gain, at_last), positive);
        const __m256 out =
            _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(gain, f), strengths), _mm256_mul_ps(f, kept));
        _mm256_storeu_ps(lut + i, out);
    }
    const auto mix = [mixed](uint32_t k) { return mixed[k]; };
    for (; i < gtm_table_top; ++i) lut[i] = gtm_lux_blended(lut[i], i, scale, last, strength, mix);
    lut[0] = mixed[0] * first_entry;
    lut[gtm_table_top] = mixed[last] * top_entry * strength + top_entry * (1.0f - strength);
}
#endif

ZO_KVO_KERNEL_FAST_ENTRY(blend);

}  // namespace

void gtm_lux_blend_fast(float *lut, const float *mixed, int32_t n, float strength) {
    ZO_KVO_KERNEL_CHOSEN(blend)(lut, mixed, n, strength);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_lux_blend, gtm_lux_blend_plain, gtm_lux_blend_fast,
                          gtm_lux_blend_fast);

}  // namespace zo
