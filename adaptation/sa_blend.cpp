// The temporal blend of the shading weights: after a weight computation the
// tables move from the previous to the new weights in three steps, T/2 apart.
#include <algorithm>

#include "adaptation/sa_state.h"
#include "toolkit/numeric.h"

namespace zo {

namespace {

constexpr uint32_t blend_steps = 3;
constexpr uint32_t blend_unity = 1024;

}  // namespace

bool sa_blend_step(sa_state &sa, uint64_t now) {
    sa_blend_state &b = *sa.blend;
    const uint64_t due = b.weights_time_us + uint64_t{b.blend_step} * sa.convergence_time_us / 2;
    if (now < due) return false;
    b.blend_step = uint16_t(b.blend_step + 1);
    const uint32_t s = std::min<uint32_t>(b.blend_step, blend_steps) * blend_unity / blend_steps;
    uint32_t sum = 0;
    for (uint16_t i = 0; i < sa.light_count; ++i) {
        b.current_weights[i] =
            uint16_t((b.previous_weights[i] * (blend_unity - s) + b.target_weights[i] * s + 512) /
                     blend_unity);
        sum += b.current_weights[i];
    }
    if (sum == 0) return false;
    if (sum != sa_weight_unity)
        normalize_array_uint16(b.current_weights, sa.light_count, sa_weight_unity, sum);
    return true;
}

}  // namespace zo
