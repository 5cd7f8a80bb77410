// The two-exposure mode: both exposures share one frame, so the second one
// gets the frame time the first leaves, their totals keep a tuned ratio, and
// with a sensor their coarse integration times are kept apart inside the
// frame. Every difference of times and lines saturates at 0: a frame budget
// shorter than an exposure leaves no room rather than wrapping around.
#include <algorithm>
#include <cmath>

#include "ae/ae_numeric.h"
#include "ae/ae_ramp.h"
#include "ae/ae_run_steps.h"
#include "ae/ae_sensor_units.h"
#include "ae/ae_smoothing.h"

namespace zo {

namespace {

constexpr uint32_t warm_up_splits = 10;

uint32_t less(uint32_t a, uint32_t b) {
    return a > b ? a - b : 0;
}

// The largest ratio of the longer exposure over the shorter one: 1.0 during
// the first splits, then the tuned low-lux and high-lux ratios blended over
// 500..1500 lux, at most the characterization's first maximum.
float ratio_cap(ae_run_context &run) {
    ae_state &s = run.s;
    if (s.split_frames < warm_up_splits) {
        ++s.split_frames;
        return 1.0f;
    }
    float r = 1.0f;
    if (s.config.has_limit_table) {
        const float lux = float(saturating_trunc<int32_t>(run.frame.filtered_lux()));
        r = ae_ramp(lux, 500.0f, s.config.multi_exposure_factor[0], 1500.0f,
                    s.config.multi_exposure_factor[1]);
    }
    const float top = s.ratio_limits->first_pair[0].max;
    if (top > 0.0f) r = std::min(r, top);
    return r;
}

}  // namespace

void ae_split_program_time(exposure_limits &l0, exposure_limits &l1, float f) {
    const uint32_t s = add_u32(l0.program_time_1, l1.program_time_1);
    l0.program_time_1 = usable_divisor(f) ? trunc_u32(float(s) / f) : s / 2;
    l1.program_time_1 = s - std::min(s, l0.program_time_1);
    const uint32_t half = l0.frame_budget / 2;
    l0.max_exposure_time = std::min(l0.max_exposure_time, half);
    l0.program_time_2 = std::min(l0.program_time_2, half);
}

ae_two_exposure_split ae_split_two_exposures(ae_run_context &run, uint32_t p) {
    ae_state &s = run.s;
    if (s.alternating) {
        const ae_two_exposure_split split = ae_split_alternating_exposures(run, p);
        if (p == 0) ae_converge_alternating_exposures(run);
        return split;
    }
    exposure_limits &l0 = s.requested_limits[0];
    exposure_limits &l1 = s.requested_limits[1];
    uint32_t &t0 = run.target[0][p];
    uint32_t &t1 = run.target[1][p];
    exposure_parameters &p0 = s.storage.parameters[0][p];
    const uint32_t pt2 = l0.program_time_2;
    calculate_distribution(&l0, t0, &p0);
    if (p0.exposure_time > pt2) {
        // Exposure 0 needs more than its share: both take half of the
        // longest frame and the normal distribution splits them.
        t1 = t0;
        const uint32_t h = l0.frame_budget_max / 2;
        l0.program_time_2 = std::min(h, pt2);
        l0.max_exposure_time = std::min(h, l0.max_exposure_time);
        l1.program_time_1 = l0.program_time_1;
        l1.program_time_2 = l0.program_time_2;
        l1.max_exposure_time = l0.max_exposure_time;
        l1.frame_budget = l0.frame_budget_max;
        return {false, false};
    }
    if (t1 == 0 || t0 == 0) {
        ae_split_program_time(l0, l1, 2.0f);
        return {};
    }
    float x = float(t1) / float(t0);
    const float bottom = s.ratio_limits->first_pair[0].min;
    if (bottom > 0.0f) x = std::max(x, bottom);
    x = std::min(x, ratio_cap(run));
    t1 = trunc_u32(float(t0) * x);
    ae_split_program_time(l0, l1, t1 == 0 ? 2.0f : x + 1.0f);
    return {};
}

void ae_share_frame_budget(exposure_limits &l1, uint32_t exposure_0_time) {
    const uint32_t room = less(l1.frame_budget, exposure_0_time);
    l1.program_time_1 = l1.program_time_2 = l1.max_exposure_time = room;
}

void ae_space_two_exposures(ae_run_context &run, uint32_t p) {
    ae_state &s = run.s;
    const sensor_descriptor *d = run.descriptor;
    if (!d) return;
    const exposure_optics *optics = s.has_optics_factors ? &s.optics_factors : nullptr;
    ae_smooth_exposure_parameters(&s, d, optics, 0);
    ae_smooth_exposure_parameters(&s, d, optics, 1);
    if (p != 0) return;

    exposure_parameters &e0 = s.storage.parameters[0][0];
    exposure_parameters &e1 = s.storage.parameters[1][0];
    sensor_units &u0 = s.storage.units[0][0];
    sensor_units &u1 = s.storage.units[1][0];
    const exposure_limits &l1 = s.requested_limits[1];
    uint32_t budget = l1.frame_budget;
    if (uint64_t{budget} < uint64_t{e0.exposure_time} + e1.exposure_time)
        budget = l1.frame_budget_max;
    const uint32_t c = time_to_units(s.sensor_timing, *d, budget).coarse;
    const uint32_t before0 = u0.coarse_integration, before1 = u1.coarse_integration;
    uint32_t k0 = before0, k1 = before1;
    k0 = std::min(k0, less(c / 2, 9));
    if (uint64_t{k1} + s.previous_coarse > less(c, 9))
        k1 = std::min(k1, less(less(c, 10), s.previous_coarse));
    if (k0 >= k1) k0 = less(k1, 1);
    if (uint64_t{k0} + k1 > c) k0 = less(k0, uint32_t(uint64_t{k0} + k1 - c));
    const auto apply = [&](exposure_parameters &e, sensor_units &u, uint32_t k, uint32_t before) {
        if (k == before) return;
        u.coarse_integration = saturate_u16(k);
        e.exposure_time = units_to_time(*d, {u.coarse_integration, u.fine_integration});
        update_total_target_exposure(optics, &e);
    };
    apply(e0, u0, k0, before0);
    apply(e1, u1, k1, before1);
    s.previous_coarse = k0;
}

}  // namespace zo
