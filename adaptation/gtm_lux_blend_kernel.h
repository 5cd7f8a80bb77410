// The lux tables' gains on the curve, as the plain reference and a fast form
// that gives the same bits: each entry takes the gain of the mixed table at
// the table position of its output level.
#pragma once

#include <algorithm>
#include <cstdint>

#include "adaptation/gtm_numeric.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

// Entry i of the curve, f, with the gain that mix(j) gives at its table
// position p = scale f i; scale = last / 2047.
template <typename Mix>
inline float gtm_lux_blended(float f, uint32_t i, float scale, uint32_t last, float strength,
                             Mix mix) {
    const float p = scale * f * static_cast<float>(i);
    float gain;
    const uint32_t j = gtm_position(p, last);
    if (!(p > 0.0f)) {
        gain = mix(0);
    } else if (j == last) {
        gain = mix(last);
    } else {
        const float u = p - static_cast<float>(j);
        gain = (1.0f - u) * mix(j) + u * mix(std::min(j + 1, last));
    }
    return gain * f * strength + f * (1.0f - strength);
}

// The curve's entries take the gain that mix(j) gives at the table position
// of their output level, faded in by `strength`.
template <typename Mix>
void gtm_lux_blend_with(float *lut, int32_t n, float strength, Mix mix) {
    const uint32_t last = static_cast<uint32_t>(n - 1);
    lut[0] = mix(0) * lut[0];
    const float scale = static_cast<float>(last) / static_cast<float>(gtm_table_top);
    for (uint32_t i = 1; i < gtm_table_top; ++i)
        lut[i] = gtm_lux_blended(lut[i], i, scale, last, strength, mix);
    const float f = lut[gtm_table_top];
    lut[gtm_table_top] = mix(last) * f * strength + f * (1.0f - strength);
}

// For the curve's entries i (2048): f = lut[i], p = (last / 2047) f i with
// last = n - 1; the gain is mixed[0] where p is not positive (and lut[0]'s),
// mixed[last] from p = last on (and lut[2047]'s), else mixed between the
// neighbouring entries; lut[i] = gain f strength + f (1 - strength).
// 1 <= n <= 2048.
void gtm_lux_blend_plain(float *lut, const float *mixed, int32_t n, float strength);
void gtm_lux_blend_fast(float *lut, const float *mixed, int32_t n, float strength);

// The form the kernels run.
extern kernel::family<decltype(&gtm_lux_blend_plain)> gtm_lux_blend;

}  // namespace zo
