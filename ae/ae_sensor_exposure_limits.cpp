// The time range and the stage ranges quantised to what the sensor realises.
#include <algorithm>
#include <cmath>
#include <span>

#include "ae/ae_exposure_limits.h"
#include "ae/ae_numeric.h"
#include "ae/ae_sensor_units.h"

namespace zo {

namespace {

void quantise_range(const cmc_gain_stage &stage, stage_gain_range &s) {
    s.gain_max = quantised_gain(stage, s.gain_max);
    s.gain_min = std::fmin(quantised_gain_up(stage, s.gain_min), s.gain_max);
}

// With a manual gain every stage is pinned; the error of quantising one stage
// moves into the next, which is quantised in turn.
void quantise_manual(std::span<const cmc_gain_stage> stages, exposure_limits &l) {
    for (uint32_t k = 0; k < stages.size(); ++k) {
        const float wanted = l.stages[k].gain_max;
        quantise_range(stages[k], l.stages[k]);
        const float got = l.stages[k].gain_max;
        if (k + 1 < stages.size() && usable_divisor(got)) {
            stage_gain_range &next = l.stages[k + 1];
            next.gain_min = next.gain_max = next.gain_max * (wanted / got);
        }
    }
}

// Two stages whose second is stepped: a product of the two codes nearer the
// manual gain than the independent choice wins.
void refine_two_stages(std::span<const cmc_gain_stage> stages, float wanted, exposure_limits &l) {
    float a0 = l.stages[0].gain_max, a1 = l.stages[1].gain_max;
    if (!(wanted - a0 >= 1e-4f) || !usable_divisor(a1)) return;
    const float e = a0 * a1 - wanted;
    if (e > 0.001f * wanted) {
        a0 = std::fmax(wanted / a1, 1.0f);
    } else if (-e > 0.001f * wanted) {
        a1 = code_gain(stages[1], neighbour_code(stages[1], nearest_gain_code(stages[1], a1), 1));
        if (!usable_divisor(a1)) return;
        a0 = std::fmax(wanted / a1, 1.0f);
    }
    a0 = quantised_gain(stages[0], a0);
    if (std::fabs(a0 * a1 - wanted) < std::fabs(e)) {
        l.stages[0] = {a0, a0};
        l.stages[1] = {a1, a1};
    }
}

}  // namespace

}  // namespace zo

extern "C" void set_sensor_exposure_limits(
    const float *manual_gains, const int16_t *manual_iso, const cmc_sensor_timing *timing,
    uint32_t num_descriptors, const sensor_descriptor *descriptors, const uint32_t *time_steps,
    const cmc_gain_stages *gain_stages, uint32_t n, exposure_limits *limits) {
    using namespace zo;
    if (descriptors == nullptr || limits == nullptr) return;
    const std::span<const cmc_gain_stage> stages = usable_gain_stages(gain_stages);
    for (uint32_t i = 0; i < std::min<uint32_t>(n, ZO_KVO_AE_MAX_EXPOSURES); ++i) {
        exposure_limits &l = limits[i];
        const sensor_descriptor *d = descriptor_for(descriptors, num_descriptors, i);
        const uint32_t step = time_steps ? std::max(time_steps[i], 1u) : 1u;
        const uint32_t round_up = step > 1 ? 1u : 0u;
        if (d) {
            l.max_exposure_time = add_u32(realised_time(timing, *d, l.max_exposure_time), round_up);
            uint32_t shortest = realised_time(timing, *d, l.min_exposure_time);
            if (shortest < l.min_exposure_time)
                shortest = realised_time(timing, *d, add_u32(l.min_exposure_time, step));
            l.min_exposure_time = std::min(add_u32(shortest, round_up), l.max_exposure_time);
            clamp_program_times(l);
        }
        if (!stages.empty()) {
            const float g = manual_gains ? manual_gains[i] : 0.0f;
            const bool manual = g > 1.0f || (manual_iso && manual_iso[i] > 0);
            // Quantising a range that is not a number would ask the
            // conversions for nothing; the sound ranges are quantised.
            settle_gain_ranges(l);
            // The tuning's set is written for any sensor; a stage this one
            // lacks multiplies nothing, or the largest total would promise a
            // gain the sensor cannot reach and AE would chase it for ever.
            for (uint32_t k = uint32_t(stages.size()); k < max_gain_stages; ++k)
                l.stages[k] = {1.0f, 1.0f};
            if (manual) {
                const float wanted = get_maximum_total_gain(&l);
                quantise_manual(stages, l);
                if (stages.size() == 2 && stages[1].conversion == cmc_gain_stepped)
                    refine_two_stages(stages, wanted, l);
            } else {
                for (uint32_t k = 0; k < stages.size(); ++k) quantise_range(stages[k], l.stages[k]);
            }
        }
        settle_gain_ranges(l);
    }
}
