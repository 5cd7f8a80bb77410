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

}  // namespace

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
