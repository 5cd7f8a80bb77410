// The stretch of the gamma table eight entries at a time with AVX2: one
// gather per curve reads both neighbouring entries of every position (a
// 32-bit load at the left entry holds the right one in its high half), then
// the Q10 samples, the blend and the scaling to 0..1 run in vector lanes.
// With the blend's weight within 0..1024 every sum fits 32 bits, where the
// plain form's 64-bit sum holds the same integer, so each entry is the same
// float. Other weights, processors without AVX2 and the last entries take
// the plain steps.
#include <algorithm>

#include "adaptation/gbce_interpolation.h"
#include "adaptation/gbce_steps.h"
#include "toolkit/kernel_dispatch.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>
#endif

namespace zo {

namespace {

float blended(uint32_t base, uint32_t chosen, uint32_t weight) {
    return static_cast<float>(int32_t(base * (1024 - weight) + chosen * weight)) /
           (1024.0f * 255.0f);
}

// Entries k0 .. span - 1 one by one.
void stretch_rest(const uint16_t *t0, const uint16_t *tb, uint32_t step, uint32_t k0, uint32_t span,
                  uint32_t weight, float *out) {
    for (uint32_t k = k0; k < span; ++k)
        out[k] = blended(gbce_q10_sample(t0, k * step), gbce_q10_sample(tb, k * step), weight);
}

#if ZO_KVO_KERNEL_AVX2
// gbce_q10_sample in eight lanes at entries i with fractions f.
ZO_KVO_TARGET_AVX2 inline __m256i sample_avx2(const uint16_t *t, __m256i i, __m256i f) {
    const __m256i pair = _mm256_i32gather_epi32(reinterpret_cast<const int *>(t), i, 2);
    const __m256i left = _mm256_and_si256(pair, _mm256_set1_epi32(0xFFFF));
    const __m256i right = _mm256_srli_epi32(pair, 16);
    const __m256i q10 = _mm256_set1_epi32(1024), half = _mm256_set1_epi32(512);
    const __m256i sum =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(q10, f), left),
                                          _mm256_mullo_epi32(f, right)),
                         half);
    return _mm256_srli_epi32(sum, 10);
}

ZO_KVO_TARGET_AVX2 void stretch_avx2(const uint16_t *t0, const uint16_t *tb, uint32_t step,
                                     uint32_t span, uint32_t weight, float *out) {
    // Each lane's position steps on by eight entries' worth: the same 32-bit
    // integers as k * step.
    __m256i p = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                   _mm256_set1_epi32(int32_t(step)));
    const __m256i eight_steps = _mm256_set1_epi32(int32_t(8 * step));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i keep = _mm256_set1_epi32(int32_t(1024 - weight));
    const __m256i chosen_weight = _mm256_set1_epi32(int32_t(weight));
    const __m256 scale = _mm256_set1_ps(1024.0f * 255.0f);
    uint32_t k = 0;
    for (; k + 8 <= span; k += 8, p = _mm256_add_epi32(p, eight_steps)) {
        // (p - 1) >> 10, and 0 at position 0: a lane of p = 0 subtracts nothing.
        const __m256i positive = _mm256_cmpgt_epi32(p, zero);
        const __m256i i = _mm256_srli_epi32(_mm256_add_epi32(p, positive), 10);
        const __m256i f = _mm256_sub_epi32(p, _mm256_slli_epi32(i, 10));
        const __m256i base = sample_avx2(t0, i, f), chosen = sample_avx2(tb, i, f);
        const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(base, keep),
                                             _mm256_mullo_epi32(chosen, chosen_weight));
        _mm256_storeu_ps(out + k, _mm256_div_ps(_mm256_cvtepi32_ps(sum), scale));
    }
    stretch_rest(t0, tb, step, k, span, weight, out);
}
#endif

#if ZO_KVO_KERNEL_AVX2
void stretch_curves_avx2(const gbce_config &config, const gbce_curve_choice &choice,
                         std::span<float, gbce_table_size> gamma) {
    // Positions below 2^31 keep the lanes' signed test of p > 0 right.
    if (choice.weight >= 0 && choice.weight <= 1024 && config.curve_length <= (1u << 20)) {
        // The ends as the plain form sets them, the stretch between them here.
        const uint16_t *t0 = config.curves[0];
        const uint16_t *tb = config.curves[choice.curve];
        const uint32_t n = config.curve_length, w = uint32_t(choice.weight);
        const uint32_t b = choice.black_index, e = choice.white_index;
        const float bottom = blended(t0[0], tb[0], w), top = blended(t0[n - 1], tb[n - 1], w);
        std::fill(gamma.begin(), gamma.begin() + b, bottom);
        const uint32_t span = e - b - 1;
        stretch_avx2(t0, tb, gbce_q10_step(n, span), span, w, gamma.data() + b);
        std::fill(gamma.begin() + (e - 1), gamma.end(), top);
        gamma[0] = 0.0f;
        return;
    }
    gbce_stretch_curves_plain(config, choice, gamma);
}
#endif

// Without AVX2 the fast form is the plain one.
void stretch_curves_baseline(const gbce_config &config, const gbce_curve_choice &choice,
                             std::span<float, gbce_table_size> gamma) {
    gbce_stretch_curves_plain(config, choice, gamma);
}

}  // namespace

ZO_KVO_KERNEL_ENTRY_OF(gbce_stretch_curves, gbce_stretch_curves_plain,
                       ZO_KVO_KERNEL_FAST_FORMS(stretch_curves));

void gbce_stretch_curves_fast(const gbce_config &config, const gbce_curve_choice &choice,
                              std::span<float, gbce_table_size> gamma) {
    gbce_stretch_curves.fast()(config, choice, gamma);
}

}  // namespace zo
