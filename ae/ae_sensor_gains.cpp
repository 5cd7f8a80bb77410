// Stage gains to sensor gain codes: each stage takes its nearest code, or the
// code beside it where that keeps the product of time and gains nearer the
// total.
#include <algorithm>
#include <cmath>
#include <span>

#include "ae/ae_exposure_program.h"
#include "ae/ae_numeric.h"
#include "ae/ae_sensor_units.h"

namespace zo {

namespace {

constexpr float gain_tolerance = 1e-4f;

struct candidate {
    uint16_t code;
    float gain;
};

struct code_choice {
    candidate nearest, up, down;
};

candidate nearest_candidate(const cmc_gain_stage &stage, float gain) {
    const uint16_t c = nearest_gain_code(stage, gain);
    return {c, code_gain(stage, c)};
}

// The codes either side of the nearest one, with their gains.
code_choice codes_beside(const cmc_gain_stage &stage, const candidate &nearest) {
    const uint16_t u = neighbour_code(stage, nearest.code, 1);
    const uint16_t d = neighbour_code(stage, nearest.code, -1);
    return {nearest, {u, code_gain(stage, u)}, {d, code_gain(stage, d)}};
}

// The candidate whose gain is nearest to g: above when it beats both others,
// else below when it beats both, else the nearest code.
candidate closest(const code_choice &c, float g) {
    const float eq = std::fabs(c.nearest.gain - g), eu = std::fabs(c.up.gain - g),
                ed = std::fabs(c.down.gain - g);
    if (eu < eq && eu < ed) return c.up;
    if (ed < eq && ed < eu) return c.down;
    return c.nearest;
}

// The gain a stage adds from its code nearest `gain` to the code above; a
// stage-0 step too small to tell counts as -1.
float gain_step(const cmc_gain_stage &stage, float gain, bool first_stage) {
    const uint16_t c = nearest_gain_code(stage, gain);
    const float step = code_gain(stage, neighbour_code(stage, c, 1)) - code_gain(stage, c);
    return first_stage && step < gain_tolerance ? -1.0f : step;
}

struct sensor_context {
    const cmc_sensor_timing *timing;
    const sensor_descriptor *descriptor;  // usable, or NULL
    uint16_t coarse_cap;
};

sensor_pair capped_units(const sensor_context &s, uint32_t time) {
    sensor_pair u = time_to_units(s.timing, *s.descriptor, time);
    u.coarse = std::min(u.coarse, s.coarse_cap);
    return u;
}

// Time locked: the gain nearest the wanted one; for stage 0 with a second
// stage behind it, the code below when the second stage can take up the
// difference in finer steps than the first.
candidate choose_time_locked(std::span<const cmc_gain_stage> stages, const sensor_context &s,
                             const exposure_parameters &p, const code_choice &c, float g,
                             uint32_t k, float &stage_1_gain) {
    candidate chosen = closest(c, g);
    if (k != 0 || stages.size() < 2 || s.descriptor == nullptr) return chosen;
    const float x = float(units_to_time(*s.descriptor, capped_units(s, p.exposure_time)));
    const float total = float(p.total_target_exposure);
    const bool usable =
        std::fabs(chosen.gain * x) > gain_tolerance && std::fabs(x * c.down.gain) > gain_tolerance;
    const float r1 = usable ? total / (x * c.down.gain) : 1.0f;
    const float miss = std::fabs(total - float(trunc_u32(p.stages[1].gain * chosen.gain * x)));
    const float step_1 = gain_step(stages[1], r1, false);
    if (miss > float(trunc_u32(0.001f * total)) && step_1 > gain_tolerance &&
        gain_step(stages[0], c.down.gain, true) > step_1) {
        chosen = c.down;
        if (std::fabs(x * c.down.gain) > gain_tolerance) stage_1_gain = r1;
    }
    return chosen;
}

// How near a total gain brings the time the sensor can realise for it to the
// total, trying the line the time falls in and the next one.
float total_error(const sensor_context &s, const exposure_parameters &p, float total_gain) {
    const float total = float(p.total_target_exposure);
    if (!usable_divisor(total_gain)) return INFINITY;
    const uint32_t time = trunc_u32(total / total_gain);
    // Without a descriptor the time is taken as the sensor would realise it.
    if (s.descriptor == nullptr)
        return std::fabs(float(trunc_u32(float(time) * total_gain)) - total);
    sensor_pair u = capped_units(s, time);
    const float at = float(trunc_u32(float(units_to_time(*s.descriptor, u)) * total_gain));
    u.coarse = std::min<uint16_t>(saturate_u16(uint32_t{u.coarse} + 1), s.coarse_cap);
    const float next = float(trunc_u32(float(units_to_time(*s.descriptor, u)) * total_gain));
    return std::fmin(std::fabs(at - total), std::fabs(next - total));
}

// Not time locked: the code whose total the sensor's times realise best, where
// the nearest code misses by more than a twentieth of a percent.
candidate choose_free(const sensor_context &s, const exposure_parameters &p, const code_choice &c,
                      uint32_t k) {
    const float eq = total_error(s, p, exposure_total_gain_with(p, k, c.nearest.gain));
    const float eu = total_error(s, p, exposure_total_gain_with(p, k, c.up.gain));
    const float ed = total_error(s, p, exposure_total_gain_with(p, k, c.down.gain));
    const float worst = std::fmax(eq, std::fmax(eu, ed));
    if (!(worst > float(trunc_u32(0.0005f * float(p.total_target_exposure))))) return c.nearest;
    if (ed < eq && ed < eu) return c.down;
    if (eu < eq && eu < ed) return c.up;
    return c.nearest;
}

}  // namespace

uint16_t upper_bound_lines(const cmc_sensor_timing *timing, const sensor_descriptor *descriptor,
                           uint32_t upper_time_bound) {
    if (!usable_descriptor(descriptor)) return 0xFFFF;
    return time_to_units(timing, *descriptor, upper_time_bound).coarse;
}

void limit_sensor_gains(const cmc_gain_stages *gain_stages, uint8_t gain_locked,
                        uint8_t time_locked, exposure_parameters *parameters, sensor_units *units,
                        const cmc_sensor_timing *timing, const sensor_descriptor *descriptor,
                        uint16_t coarse_cap) {
    const std::span<const cmc_gain_stage> stages = usable_gain_stages(gain_stages);
    if (stages.empty() || parameters == nullptr || units == nullptr) return;
    exposure_parameters &p = *parameters;
    const sensor_context s{timing, usable_descriptor(descriptor) ? descriptor : nullptr,
                           coarse_cap};

    for (uint32_t k = 0; k < stages.size(); ++k) {
        const float g = p.stages[k].gain;
        const candidate nearest = nearest_candidate(stages[k], g);
        candidate chosen = nearest;
        // The codes beside the nearest one are read only where it may lose.
        if (std::fabs(nearest.gain - g) <= gain_tolerance || gain_locked) {
            // A locked gain keeps its product: the next stage takes the error.
            if (gain_locked && k + 1 < stages.size() && usable_divisor(nearest.gain))
                p.stages[k + 1].gain *= g / nearest.gain;
        } else if (time_locked) {
            chosen = choose_time_locked(stages, s, p, codes_beside(stages[k], nearest), g, k,
                                        p.stages[1].gain);
        } else {
            chosen = choose_free(s, p, codes_beside(stages[k], nearest), k);
        }
        p.stages[k].gain = chosen.gain;
        units->stage_codes[k] = chosen.code;
    }
    const float total_gain = exposure_total_gain(p);
    if (!time_locked && usable_divisor(total_gain))
        p.exposure_time = trunc_u32(float(p.total_target_exposure) / total_gain);
}

}  // namespace zo

extern "C" void limit_and_redistribute_sensor_gains(
    const cmc_gain_stages *gain_stages, uint8_t gain_locked, uint8_t time_locked,
    exposure_parameters *parameters, sensor_units *units, uint32_t, uint32_t upper_time_bound,
    const cmc_sensor_timing *timing, const sensor_descriptor *descriptor) {
    using namespace zo;
    limit_sensor_gains(gain_stages, gain_locked, time_locked, parameters, units, timing, descriptor,
                       upper_bound_lines(timing, descriptor, upper_time_bound));
}

extern "C" float convert_single_gain(const cmc_gain_stages *gain_stages, uint32_t stage,
                                     exposure_parameters *parameters, uint8_t keep_nearest,
                                     uint32_t target_total, sensor_units *units) {
    using namespace zo;
    const std::span<const cmc_gain_stage> stages = usable_gain_stages(gain_stages);
    if (parameters == nullptr) return 1.0f;
    exposure_parameters &p = *parameters;
    if (stage >= stages.size()) return stage < max_gain_stages ? p.stages[stage].gain : 1.0f;

    const float g = p.stages[stage].gain;
    const candidate nearest = nearest_candidate(stages[stage], g);
    candidate chosen = nearest;
    if (stage + 1 != stages.size() && nearest.gain != g && !keep_nearest) {
        const code_choice c = codes_beside(stages[stage], nearest);
        const float eq = std::fabs(c.nearest.gain - g);
        if (std::fabs(c.up.gain - g) < eq) {
            chosen = c.up;
        } else if (std::fabs(c.down.gain - g) < eq) {
            chosen = c.down;
        }
        const float t = float(p.exposure_time);
        if (trunc_u32(t * exposure_total_gain_with(p, stage, c.up.gain)) < target_total) {
            chosen = c.up;
        } else if (target_total < trunc_u32(t * exposure_total_gain_with(p, stage, c.down.gain))) {
            chosen = c.down;
        }
    }
    p.stages[stage].gain = chosen.gain;
    if (units) units->stage_codes[stage] = chosen.code;
    return chosen.gain;
}
