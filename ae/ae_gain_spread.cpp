// Clamping an exposure into its limits, and spreading its total gain over the
// gain stages.
#include <algorithm>
#include <cmath>

#include "ae/ae_exposure_program.h"
#include "ae/ae_numeric.h"

namespace zo {

namespace {

// Enough for every path through the clamping: each pass that goes round
// again sets a marker that stops the same move next time. Limits whose
// bounds cross cannot send it round more often; the bound keeps it so.
constexpr int max_clamping_passes = 8;

// A time moved by a gain ratio. Above 2^24 us a float holds only every few
// microseconds, so the product can round the wrong way: a ratio below one must
// never lengthen the time nor one above one shorten it, or the clamping below
// trades a gain one ulp under its minimum against a time one step over its
// maximum for ever.
uint32_t time_scaled_down(uint32_t t, float gain, float bound) {
    return std::min(trunc_u32(float(t) * gain / bound), t);
}
uint32_t time_scaled_up(uint32_t t, float gain, float bound) {
    return std::max(trunc_u32(float(t) * gain / bound), t);
}

struct clamped {
    uint32_t time;
    float gain;
};

// Time and total gain into [tmin, tmax] and [gmin, gmax], the total kept where
// the other quantity has room.
clamped clamp_into(const exposure_limits &l, const sound_gain_ranges &ranges, uint32_t time,
                   float gain, bool time_locked) {
    const float gmin = ranges.minimum_total, gmax = ranges.maximum_total;
    // The upper bound wins where the bounds cross.
    const uint32_t tmax = l.max_exposure_time;
    const uint32_t tmin = std::min(l.min_exposure_time, tmax);
    float g = usable_divisor(gain) ? gain : gmin;
    uint32_t t = time;
    bool gain_at_min = false, gain_at_max = false, time_at_min = false, time_at_max = false;
    for (int pass = 0; pass < max_clamping_passes; ++pass) {
        bool to_step_4 = false;
        if (t < tmin) {
            if (!gain_at_min) g = g * float(t) / float(tmin);
            t = tmin;
            time_at_min = true;
            if (g < gmin) {
                g = gmin;
                gain_at_min = true;
            } else {
                to_step_4 = true;
            }
        }
        for (int step = 0; !to_step_4 && step < max_clamping_passes; ++step) {
            if (t > tmax) {
                if (!gain_at_max && tmax > 0) g = g * float(t) / float(tmax);
                t = tmax;
                time_at_max = true;
            }
            if (!(g < gmin)) break;
            if (!time_locked && !time_at_min) {
                t = time_scaled_down(t, g, gmin);
                time_at_min = false;
            }
            if (t < tmin) {
                t = tmin;
                g = gmin;
                gain_at_min = time_at_min = true;
                break;
            }
            g = gmin;
            gain_at_min = true;  // back to the upper time bound, then on
        }
        if (!(g > gmax)) break;
        if (!time_locked && !time_at_max) {
            t = time_scaled_up(t, g, gmax);
            time_at_max = false;
        }
        g = gmax;
        gain_at_max = true;
    }
    // The upper gain bound wins where the bounds cross, as the time's does.
    return {std::clamp(t, tmin, tmax), std::min(std::max(g, gmin), gmax)};
}

// Stage k as high as it can go while the later stages can still sit at their
// minima (over all four stages of the limits).
void spread_gain(const sound_gain_ranges &ranges, float gain, exposure_parameters &p) {
    float rest = gain;
    for (uint32_t k = 0; k < stage_count(p); ++k) {
        float later_minima = 1.0f;
        for (uint32_t j = k + 1; j < max_gain_stages; ++j)
            later_minima *= ranges.stages[j].gain_min;
        const float max = ranges.stages[k].gain_max;
        if (later_minima * max > rest) {
            p.stages[k].gain = rest / later_minima;
            rest = later_minima;
        } else {
            p.stages[k].gain = max;
            rest /= max;
        }
    }
}

}  // namespace

}  // namespace zo

extern "C" void limit_and_redistribute_mode(const exposure_limits *limits,
                                            exposure_parameters *parameters, uint8_t time_locked) {
    using namespace zo;
    if (limits == nullptr || parameters == nullptr) return;
    // The clamping and the spread read the same stage ranges.
    const sound_gain_ranges ranges = sound_ranges_of(*limits);
    const clamped c = clamp_into(*limits, ranges, parameters->exposure_time,
                                 exposure_total_gain(*parameters), time_locked != 0);
    parameters->exposure_time = c.time;
    spread_gain(ranges, c.gain, *parameters);
}

extern "C" void compensate_and_redistribute(const exposure_limits *limits, uint8_t time_locked,
                                            uint8_t gain_locked, exposure_parameters *parameters,
                                            float factor) {
    using namespace zo;
    if (limits == nullptr || parameters == nullptr) return;
    // A factor that is not a positive number scales nothing.
    if (!usable_divisor(factor)) factor = 1.0f;
    if (time_locked && !gain_locked) {
        parameters->stages[0].gain *= factor;
    } else if (gain_locked && !time_locked) {
        parameters->exposure_time = trunc_u32(float(parameters->exposure_time) * factor);
    } else if (!time_locked && !gain_locked) {
        calculate_distribution(limits, trunc_u32(float(parameters->total_target_exposure) * factor),
                               parameters);
    }
    limit_and_redistribute_mode(limits, parameters, time_locked);
}
