// The gamma table: curve 0 blended with the chosen curve and stretched
// between the black and white indices, straightened at both ends, then
// blended towards the face curve.
#include <algorithm>
#include <array>

#include "adaptation/gbce_interpolation.h"
#include "adaptation/gbce_steps.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

constexpr float shadow_threshold = 0.0157f;
constexpr float highlight_threshold = 0.9882f;

// A Q10 blend of two curve levels as a 0..1 output.
float blended(uint32_t base, uint32_t chosen, int32_t weight) {
    const int64_t w = weight;
    return static_cast<float>(base * (1024 - w) + chosen * w) / (1024.0f * 255.0f);
}

}  // namespace

void gbce_stretch_curves_plain(const gbce_config &config, const gbce_curve_choice &choice,
                               std::span<float, gbce_table_size> gamma) {
    const uint16_t *t0 = config.curves[0];
    const uint16_t *tb = config.curves[choice.curve];
    const uint32_t n = config.curve_length, w = choice.weight;
    const uint32_t b = choice.black_index, e = choice.white_index;
    const float bottom = blended(t0[0], tb[0], w);
    const float top = blended(t0[n - 1], tb[n - 1], w);
    std::fill(gamma.begin(), gamma.begin() + b, bottom);
    const uint32_t span = e - b - 1;
    const uint32_t step = gbce_q10_step(n, span);
    for (uint32_t k = 0; k < span; ++k)
        gamma[b + k] =
            blended(gbce_q10_sample(t0, k * step), gbce_q10_sample(tb, k * step), choice.weight);
    std::fill(gamma.begin() + (e - 1), gamma.end(), top);
    gamma[0] = 0.0f;
}

void gbce_straighten_shadows(uint32_t black_index, std::span<float, gbce_table_size> gamma) {
    if (black_index < 1) return;
    uint32_t j = black_index - 1;
    if (gamma[j] < shadow_threshold) {
        j = black_index;
        while (j < gbce_table_size - 1 && gamma[j] < shadow_threshold) ++j;
    }
    if (j <= 1) return;
    const float end = gamma[j];
    for (uint32_t k = 1; k < j; ++k) gamma[k] = static_cast<float>(k) * end / static_cast<float>(j);
}

void gbce_straighten_highlights(uint32_t white_index, std::span<float, gbce_table_size> gamma) {
    if (white_index > gbce_table_size - 2) return;
    uint32_t start = white_index + 2;
    float origin = gamma[white_index + 1];
    if (gamma[white_index + 1] > highlight_threshold) {
        uint32_t i = white_index;
        while (i > 0 && gamma[i] > highlight_threshold) --i;
        start = i + 1;
        origin = gamma[i];
    }
    const float rise = 1.0f - origin;
    const float run = static_cast<float>(gbce_table_size + 1 - start);
    for (uint32_t j = 0; start + j < gbce_table_size; ++j)
        gamma[start + j] = origin + static_cast<float>(j) * rise / run;
}

void gbce_apply_face_curve(const uint16_t *face_curve, uint32_t curve_length, float face_weight,
                           std::span<float, gbce_table_size> gamma) {
    // The curve's levels first, then the blend in a loop of its own, which
    // the compiler runs in lanes (a division an entry, one at a time, cost
    // most of the blend); the same operations on the same values.
    std::array<float, gbce_table_size> level;
    for (uint32_t i = 0; i < gbce_table_size; ++i) {
        const uint32_t at = static_cast<uint32_t>(uint64_t{curve_length} * i / gbce_table_size);
        level[i] = static_cast<float>(face_curve[at]);
    }
    for (uint32_t i = 0; i < gbce_table_size; ++i)
        gamma[i] = level[i] / 255.0f * face_weight + gamma[i] * (1.0f - face_weight);
}

}  // namespace zo
