// The stretch of the gamma curves entry by entry, the plain reference of its family.
#include "adaptation/gbce_interpolation.h"
#include "adaptation/gbce_steps.h"

namespace zo {

namespace {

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

}  // namespace zo
