// The caller's manual limits and times, and the frame-time bounds turned into
// the longest exposures that fit frames of those lengths.
#include <algorithm>

#include "ae/ae_exposure_limits.h"
#include "ae/ae_exposure_ratio_limits.h"
#include "ae/ae_numeric.h"
#include "ae/ae_sensor_units.h"

namespace zo {

namespace {

// The longest exposure of a frame of `frame_time`: the frame's lines less the
// coarse-integration margin, one microsecond more where the sensor's step is
// coarser than that so the budget still admits the last realisable time.
uint32_t exposure_budget(const cmc_sensor_timing *timing, const sensor_descriptor &d,
                         uint32_t frame_time, uint32_t step) {
    sensor_pair units = time_to_units(timing, d, frame_time);
    units.coarse = units.coarse > d.coarse_integration_margin
                       ? uint16_t(units.coarse - d.coarse_integration_margin)
                       : uint16_t{0};
    return add_u32(units_to_time(d, units), step > 1 ? 1u : 0u);
}

void apply_manual_limits(const ae_manual_limits *manual, exposure_limits &l) {
    if (manual == nullptr) return;
    if (manual->min_exposure_time_us > 0)
        l.min_exposure_time = uint32_t(manual->min_exposure_time_us);
    if (manual->max_exposure_time_us > 0)
        l.max_exposure_time = uint32_t(manual->max_exposure_time_us);
    if (manual->min_frame_time_us > 0) l.frame_budget = uint32_t(manual->min_frame_time_us);
    if (manual->max_frame_time_us > 0) l.frame_budget_max = uint32_t(manual->max_frame_time_us);
}

}  // namespace

}  // namespace zo

extern "C" result_code set_manual_exposure_limits(
    const cmc_sensor_timing *timing, uint32_t num_descriptors, const sensor_descriptor *descriptors,
    const uint32_t *time_steps, const ae_manual_limits *manual_limits, const int64_t *manual_times,
    const exposure_ratio_limits *ratio_limits, uint32_t n, exposure_limits *limits) {
    using namespace zo;
    if (limits == nullptr || n > ZO_KVO_AE_MAX_EXPOSURES) return result_bad_argument;
    result_code verdict = result_ok;
    for (uint32_t i = 0; i < n; ++i) {
        exposure_limits &l = limits[i];
        const sensor_descriptor *d = descriptor_for(descriptors, num_descriptors, i);
        const uint32_t step = time_steps ? std::max(time_steps[i], 1u) : 1u;

        int64_t t = manual_times ? manual_times[i] : -1;
        if (n > 1) verdict = limit_and_redistribute_manual_et(manual_times, ratio_limits, n, i, &t);
        apply_manual_limits(manual_limits, l);
        if (t > 0) {
            // A manual time longer than the fields hold is the longest they hold.
            const uint32_t time = saturate_u32(t);
            l.min_exposure_time = l.max_exposure_time = time;
            if (d) {
                const uint32_t margin = lines_to_time(*d, d->coarse_integration_margin);
                l.frame_budget = l.frame_budget_max =
                    std::max(add_u32(time, margin), l.frame_budget);
            }
        }
        if (d) {
            uint32_t lower = l.frame_budget;
            // A lower bound the sensor realises short of is taken one step up.
            if (realised_time(timing, *d, lower) < lower) lower = add_u32(lower, step);
            l.frame_budget = exposure_budget(timing, *d, lower, step);
            l.frame_budget_max = exposure_budget(timing, *d, l.frame_budget_max, step);
        }
        l.frame_budget_max = std::max(l.frame_budget_max, l.frame_budget);
        l.max_exposure_time = std::min(l.max_exposure_time, l.frame_budget_max);
        clamp_program_times(l);
    }
    return verdict;
}
