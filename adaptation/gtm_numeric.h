// Small numeric forms GTM uses throughout: clamps and ramps that stay defined
// for any input, the logarithm of its gamma iterations and a table position
// that never leaves the table.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "adaptation/gtm_config.h"

namespace zo {

// Per table entry i its input level i / 2047, and the gain 2047 / i that
// takes it to output 1 (entry 0: infinity): constants, taken once.
extern const std::array<float, gtm_table_size> gtm_entry_levels;
extern const std::array<float, gtm_table_size> gtm_entry_white_gains;

// The smallest span between the black and the white level: one step of the
// tone-map table, so that a saturated scene still has a ramp.
inline constexpr float gtm_min_span = 1.0f / static_cast<float>(gtm_table_top);

// x limited to lo..hi; NaN gives lo.
inline float gtm_clamp(float x, float lo, float hi) {
    return x > lo ? (x < hi ? x : hi) : lo;
}

// Rises from 0 at a to 1 at b (falls when b < a); a step at a when a == b.
inline float gtm_ramp(float x, float a, float b) {
    if (a == b) return x > a ? 1.0f : 0.0f;
    return gtm_clamp((x - a) / (b - a), 0.0f, 1.0f);
}

// The natural logarithm as the gamma iterations take it.
inline float gtm_log(float v) {
    return std::log(32768.0f * v) - std::log(32768.0f);
}

// A position in a table of `last` + 1 entries: truncated, 0 below the table
// (and for NaN), `last` beyond it.
inline uint32_t gtm_position(float p, uint32_t last) {
    if (!(p > 0.0f)) return 0;
    if (p >= static_cast<float>(last)) return last;
    return static_cast<uint32_t>(p);
}

// The table entry of the output level y, linear between neighbours.
inline float gtm_table_at(const float *table, uint32_t n, float position) {
    const uint32_t j = gtm_position(position, n - 1);
    if (j == n - 1 || !(position > 0.0f)) return table[j];
    const float u = position - static_cast<float>(j);
    return (1.0f - u) * table[j] + u * table[j + 1];
}

}  // namespace zo
