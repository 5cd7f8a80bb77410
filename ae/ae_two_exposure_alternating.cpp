// The alternating two-exposure mode: the sensor delivers one exposure per
// frame, the index says which. Index 0 is the single exposure, index 1 the
// long one that takes the frame when exposure 0 alone would exceed its
// program time. The index changes only after both exposures met at an equal
// total and at least a second after the last change, so that the picture
// does not jump between the two.
#include <algorithm>
#include <cmath>

#include "ae/ae_exposure_program.h"
#include "ae/ae_hdr_plan.h"
#include "ae/ae_numeric.h"
#include "ae/ae_run_steps.h"

namespace zo {

namespace {

constexpr uint32_t switch_wait_us = 1000000;
// The first change may come half a second after the first frame.
constexpr uint64_t first_switch_lead_us = 500000;
// Exposures this close count as met for the next change of index.
constexpr float equal_totals = 1.02f;
// Bounds of the hold: the frame's time is kept within 150 us.
constexpr uint32_t hold_time_us = 150;

uint32_t minus(uint32_t a, uint32_t b) {
    return saturate_u32(int64_t{a} - int64_t{b});
}

uint32_t scaled(uint32_t value, uint32_t numerator, uint32_t denominator) {
    if (denominator == 0) return value;
    return saturate_u32(int64_t(double(value) * double(numerator) / double(denominator)));
}

bool mains_limited(const ae_state &s) {
    const uint32_t applied = s.results->applied_flicker_mode;
    return applied == flicker_mode_50hz || applied == flicker_mode_60hz;
}

void change_index(ae_state &s) {
    s.alternate_index = s.pending_index;
    ae_reset_face_filters(s.convergence);
    s.face_target[0] = s.face_target[1] = -1.0f;
}

// The next change is allowed once the previous run's two exposures of this
// plan entry met.
void allow_switch_when_met(ae_state &s, uint32_t p) {
    const uint32_t a = s.storage.parameters[0][p].total_target_exposure;
    const uint32_t b = s.storage.parameters[1][p].total_target_exposure;
    if (a != 0 && float(b) / float(a) < equal_totals) s.switch_allowed = 1;
}

// Index 1 keeps the frame for the long exposure: exposure 1 takes the
// alternate total within the whole frame, exposure 0 what is left of it.
ae_two_exposure_split split_for_the_long_exposure(ae_run_context &run, uint32_t p,
                                                  uint32_t alternate) {
    ae_state &s = run.s;
    exposure_limits &l0 = s.requested_limits[0];
    exposure_limits &l1 = s.requested_limits[1];
    exposure_parameters &p0 = s.storage.parameters[0][p];
    exposure_parameters &p1 = s.storage.parameters[1][p];
    const uint32_t fb = l0.frame_budget;
    const uint32_t tmin = l0.min_exposure_time;
    const uint32_t room = minus(fb, tmin);
    l0.program_time_1 = l0.program_time_2 = l1.program_time_1 = l1.program_time_2 = room;
    l0.max_exposure_time = l1.max_exposure_time = minus(l0.frame_budget_max, tmin);
    run.target[1][p] = alternate;
    calculate_distribution(&l0, alternate, &p1);
    uint32_t u = tmin;
    if (p1.exposure_time > minus(l1.frame_budget, tmin)) {
        l1.frame_budget = l1.frame_budget_max;
    } else {
        const uint32_t half = fb / 2;
        if (half != 0 && float(p1.exposure_time) / float(half) <= 1.3f)
            u = minus(fb, p1.exposure_time);
    }
    l0.max_exposure_time = l0.program_time_1 = l0.program_time_2 = u;
    // Without a time the long exposure gives no rate to scale by: the
    // target stays.
    if (p1.exposure_time != 0)
        run.target[0][p] = scaled(p1.total_target_exposure, u, p1.exposure_time);
    calculate_distribution(&l0, run.target[0][p], &p0);
    return {false, false};
}

}  // namespace

ae_two_exposure_split ae_split_alternating_exposures(ae_run_context &run, uint32_t p) {
    ae_state &s = run.s;
    exposure_limits &l0 = s.requested_limits[0];
    exposure_limits &l1 = s.requested_limits[1];
    uint32_t &t0 = run.target[0][p];
    uint32_t &t1 = run.target[1][p];
    const uint32_t pt2 = l0.program_time_2;
    const uint32_t q = pt2 / 10;
    uint32_t &stored = s.convergence.stabilized_total[2];
    uint32_t alternate = stored != 0 ? stored : t0;

    // The index the totals ask for, and the total it was decided on.
    uint32_t wanted = 0, decided = 0;
    if (s.alternate_index == 0) {
        decided = std::min(alternate, t0);
        if (alternate < t0) {
            t1 = scaled(t1, alternate, t0);
            t0 = alternate;
        }
        wanted = mains_limited(s) || uint64_t{decided} > uint64_t{pt2} + q;
    } else {
        if (mains_limited(s)) {
            wanted = 1;
        } else {
            if (t0 < std::min(alternate, minus(pt2, q))) {
                alternate = stored = t0;
            } else {
                alternate = std::max(alternate, t0);
            }
            wanted = alternate > minus(pt2, q);
        }
        decided = alternate;
    }

    const frame_view &f = run.frame;
    if (f && s.alternate_timestamp == 0)
        s.alternate_timestamp = f.timestamp_us() - first_switch_lead_us;
    bool equal = false;
    if (s.switch_due) {
        equal = true;
        change_index(s);
    } else if (wanted != s.alternate_index) {
        equal = true;
        const uint32_t since = uint32_t(f ? f.timestamp_us() - s.alternate_timestamp : 0);
        if (f && since > switch_wait_us && s.switch_allowed) {
            s.pending_index = uint8_t(wanted);
            s.alternate_timestamp = f.timestamp_us();
            s.switch_due = 1;
            s.switch_allowed = 0;
            change_index(s);
        } else {
            s.switch_allowed = 0;
            t0 = decided;
        }
    }
    if (equal) {
        t1 = t0;
        ae_split_program_time(l0, l1, 2.0f);
        allow_switch_when_met(s, p);
        return {true, true};
    }

    s.switch_allowed = 0;
    if (s.alternate_index != 0) return split_for_the_long_exposure(run, p, alternate);
    // Index 0: the tuned ratio, exposure 1's total never above the program
    // time the two exposures share.
    const exposure_ratio_bounds &pair = s.ratio_limits->first_pair[0];
    const uint32_t shared = add_u32(l0.program_time_1, l1.program_time_1);
    float x = t0 != 0 ? float(t1) / float(t0) : 1.0f;
    if (pair.min > 0.0f) x = std::max(x, pair.min);
    float top = t0 != 0 ? float(shared) / float(t0) : x;
    if (pair.max > 0.0f) top = std::min(top, pair.max);
    x = std::min(x, top);
    t1 = trunc_u32(float(t0) * x);
    ae_split_program_time(l0, l1, t1 == 0 ? 2.0f : x + 1.0f);
    return {};
}

void ae_converge_alternating_exposures(ae_run_context &run) {
    ae_state &s = run.s;
    if (const frame_view &f = run.frame) {
        convergence_record *records = s.alternating_records;
        for (uint32_t i = 0; i < 2; ++i) {
            const uint32_t target = run.target[i][0];
            if (target != 0)
                records[i].current_average =
                    records[i].target_average * float(frame_total_of(f, i)) / float(target);
        }
        ae_hdr_convergence(s, f, run.target[0][0], &records[0], 0, run.target[1][0], &records[1], 1,
                           run.target, s.results);
    }
    ae_stabilize_run_exposures(run.frame, s, s.results, run.in.n, run.pw_changed, run.frozen,
                               run.ev_changed, run.searching, run.stabilise, run.target);
}

void ae_hold_alternating_exposures(ae_run_context &run, uint32_t p) {
    ae_state &s = run.s;
    const frame_view &f = run.frame;
    if (!s.alternating || !run.two_exposure_state || !f) return;
    const uint32_t near = uint32_t(
        std::min<uint64_t>(hold_time_us, 2 * uint64_t{s.requested_limits[1].min_exposure_time}));
    const uint32_t n = std::min(run.in.n, 2u);
    for (uint32_t i = s.alternate_index == 1 ? 1 : 0; i < n; ++i) {
        const exposure_parameters *own = frame_parameters_of(f, i);
        if (!own || !s.storage.exposures[i].converged) continue;
        exposure_parameters &P = s.storage.parameters[i][p];
        const uint32_t dt = P.exposure_time > own->exposure_time
                                ? P.exposure_time - own->exposure_time
                                : own->exposure_time - P.exposure_time;
        const double dT =
            std::fabs(double(P.total_target_exposure) - double(own->total_target_exposure));
        if (dt > near ||
            !(dT < double(own->total_target_exposure) * double(s.config.convergence_threshold)))
            continue;
        P.exposure_time = own->exposure_time;
        P.total_target_exposure = own->total_target_exposure;
        copy_gains(own, &P);
        if (const sensor_units *units = f.units(i)) s.storage.units[i][p] = *units;
    }
}

}  // namespace zo
