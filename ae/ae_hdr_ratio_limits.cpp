// The plan's exposures held to the total-ratio limits between them, pair by
// pair, each pair's shorter exposure scaled and the longer one following.
#include <algorithm>

#include "ae/ae_exposure_ratio_limits.h"
#include "ae/ae_hdr_internal.h"
#include "ae/ae_numeric.h"

using namespace zo;

// Scales the shorter exposure of a pair until the ratio of the two totals reaches the bound it
// broke, then moves the longer one by whatever the shorter could not take up. The plan-wide
// function applies this to the shortest and longest exposures first and then walks the middle ones
// upward, each against its already settled predecessor, so the order of the pairs matters.
// Parameters and limits are edited in place, and a later pair reads what an earlier one left
// there. The last function works on two bare totals instead and moves at most one of them to meet
// the time-ratio limits.
extern "C" void limit_and_redistribute_total_exposure_ratio(
    const exposure_optics *optics, exposure_limits *limits_a, uint8_t time_locked_a,
    uint8_t gain_locked_a, exposure_parameters *a, exposure_limits *limits_b, float minimum,
    float maximum, uint8_t time_locked_b, uint8_t gain_locked_b, exposure_parameters *b,
    uint8_t frame_budget) {
    if (!limits_a || !limits_b || !a || !b) return;
    const uint32_t ta = a->total_target_exposure, tb = b->total_target_exposure;
    if (ta == 0 || tb == 0) return;
    const float r = float(tb) / float(ta);
    const float bound = ae_violated_bound(r, minimum, maximum);
    if (bound == 0.0f) return;
    // With totals 100 and 1600 and a maximum of 8, r is 16 and a is scaled by 2. Below a minimum
    // the factor is under 1, so a shrinks instead.
    compensate_and_redistribute(limits_a, time_locked_a, gain_locked_a, a, r / bound);
    if (frame_budget) {
        // Needs a's new time, so it must follow a's scaling and precede b's. The floor at 0 stops
        // the unsigned subtraction from wrapping when a alone fills the budget.
        const uint32_t left = limits_b->frame_budget > a->exposure_time
                                  ? limits_b->frame_budget - a->exposure_time
                                  : 0;
        limits_b->max_exposure_time = limits_b->program_time_1 = limits_b->program_time_2 = left;
    }
    update_total_target_exposure(optics, a);
    if (b->total_target_exposure == 0) return;
    // Uses the total a really reached: at 200 the factor is 200 * 8 / 1600 = 1 and b stays, but if
    // a's limits stopped it at 150, b is scaled by 0.75 to 1200.
    compensate_and_redistribute(
        limits_b, time_locked_b, gain_locked_b, b,
        float(a->total_target_exposure) * bound / float(b->total_target_exposure));
    update_total_target_exposure(optics, b);
}

extern "C" void ae_limit_hdr_exposure_ratios(const ae_tuning_block *tuning,
                                             const exposure_ratio_limits *ratio_limits,
                                             exposure_limits *limits, const exposure_optics *optics,
                                             const uint8_t *gain_locked, uint8_t *time_locked,
                                             uint32_t n, uint32_t plan_index,
                                             ae_exposure_result *results) {
    zo::ae_limit_hdr_ratios(zo::ae_ratio_tuning_of(tuning), ratio_limits, limits, optics,
                            gain_locked, time_locked, n, plan_index, results);
}

void zo::ae_limit_hdr_ratios(const ae_ratio_tuning &tuning,
                             const exposure_ratio_limits *ratio_limits, exposure_limits *limits,
                             const exposure_optics *optics, const uint8_t *gain_locked,
                             uint8_t *time_locked, uint32_t n, uint32_t plan_index,
                             ae_exposure_result *results) {
    if (!ratio_limits || !limits || !gain_locked || !time_locked || !results || n < 2 ||
        n > ae_exposures || plan_index >= ae_plan_entries)
        return;
    exposure_parameters *p[ae_exposures];
    // Every parameters pointer is checked before the first pair is touched, so a null one leaves
    // the whole plan unchanged.
    for (uint32_t i = 0; i < n; ++i) {
        if (!results[i].parameters) return;
        p[i] = &results[i].parameters[plan_index];
    }
    const uint32_t end = n - 1;
    const uint8_t shared = tuning.two_exposure;
    const ae_ratio_range first = ae_hdr_ratio_range(tuning, *ratio_limits, true);
    limit_and_redistribute_total_exposure_ratio(
        optics, &limits[0], time_locked[0], gain_locked[0], p[0], &limits[end], first.min,
        first.max, time_locked[end], gain_locked[end], p[end], shared != 0);
    if (n <= 2) return;
    const ae_ratio_range other = ae_hdr_ratio_range(tuning, *ratio_limits, false);
    // The predecessor is passed with time and gain both locked because the step before has settled
    // it, leaving the correction to the middle exposure. No frame budget is applied to these
    // pairs.
    for (uint32_t i = 1; i < end; ++i)
        limit_and_redistribute_total_exposure_ratio(optics, &limits[i - 1], 1, 1, p[i - 1],
                                                    &limits[i], other.min, other.max,
                                                    time_locked[i], gain_locked[i], p[i], 0);
}

extern "C" void limit_hdr_total_exposures(uint32_t *short_total, uint32_t *long_total,
                                          const exposure_ratio_limits *ratio_limits,
                                          uint32_t *short_out, uint32_t *long_out) {
    if (!ratio_limits || !short_total || !long_total || !short_out || !long_out) return;
    // A short total above the long one is first lowered to it, so the ratio starts at 1 or more.
    // Both inputs are read before either output is written, so the outputs may alias them.
    uint32_t s = std::min(*short_total, *long_total), l = *long_total;
    // The time-ratio limits work in 32-bit signed times.
    const auto i32 = [](uint32_t v) { return int32_t(std::min<uint32_t>(v, INT32_MAX)); };
    const auto u32 = [](int32_t v) { return v < 0 ? 0u : uint32_t(v); };
    // With s = 100, l = 1000 and a maximum ratio of 8, 800 < 1000 and the long total is limited;
    // only when l falls below s times the minimum is the short one changed.
    if (trunc_u32(ratio_limits->max_time_ratio * float(s)) < l)
        l = u32(limit_long_te_by_exposure_ratio(i32(l), i32(s), ratio_limits));
    else if (l < trunc_u32(float(s) * ratio_limits->min_time_ratio))
        s = u32(limit_short_te_by_exposure_ratio(i32(l), i32(s), ratio_limits));
    *short_out = s;
    *long_out = l;
}
