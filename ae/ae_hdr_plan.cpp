// The multi-exposure plan of one run: both ends metered, their ratio smoothed
// and split inside the limits, convergence decided for the pair, and the
// exposures between spread geometrically.
#include <algorithm>
#include <cmath>
#include <limits>

#include "ae/ae_exposure_ratio_limits.h"
#include "ae/ae_hdr_internal.h"
#include "ae/ae_hdr_shadow_hold.h"
#include "ae/ae_numeric.h"
#include "ae/ae_run_steps.h"
#include "analysis/frame_view.h"
#include "toolkit/temporal_filter.h"

namespace zo {

namespace {

constexpr float weight_scale = 4095.0f;
constexpr uint32_t smoothing_min_count = 8;

int32_t saturate_i32(uint32_t v) {
    return int32_t(std::min<uint32_t>(v, uint32_t(std::numeric_limits<int32_t>::max())));
}

bool converged_within_threshold(const convergence_result &r) {
    return r.converged && !r.converged_by_force;
}

convergence_result exposure_convergence(ae_state &s, const frame_view &frame, uint32_t k,
                                        uint32_t total, const convergence_record &K) {
    const uint32_t t = frame_total_of(frame, k);
    uint8_t forced = 0;
    const frame_analysis *a = k < frame.exposure_count() ? frame.analysis(k) : nullptr;
    if (a && a->weighted_histogram && t != 0) {
        const exposure_limits &l = s.requested_limits[0];
        forced = force_converge_at_limits(l, s.time_step[0], total, s.previous_target_total[k], t,
                                          s.frame_total[k], s.hdr.force_ring[k],
                                          &s.hdr.force_ring_pos[k], 0);
        s.frame_total[k] = t;
    }
    const float threshold =
        step_threshold(s.convergence.convergence_threshold[k], t, s.time_step[k]);
    return convergence(&K, total, s.time_step[k], forced, threshold);
}

// The weight (0..4095) of the short exposure's move in the ratio split.
uint32_t split_weight(ae_state &s, const frame_view &frame, float s0, float sn, uint32_t &Tn,
                      const convergence_record &first) {
    float w = 0.0f;
    const bool two_exposure_mode = frame.from_ae().two_exposure_mode != 0;
    if (two_exposure_mode && s.alternate_index) return 4095;
    if (two_exposure_mode) {
        float u = 0.0f;
        const rgbs_grid *g = frame.rgbs(0);
        const uint64_t cells = g && g->cells ? uint64_t{g->width} * g->height : 0;
        if (cells > 0) {
            uint64_t sum = 0;
            for (uint64_t c = 0; c < cells; ++c) sum += g->cells[c].saturation;
            u = float(double(sum) / (double(cells) * 255.0));
        }
        const float lambda = s.hdr.levels[0], tau = first.target_average;
        if (tau > 0.0f && lambda / tau > 1.0f) u += lambda / (2.0f * tau) - 0.5f;
        const float F = u + sn;
        const float rho = s.two_exposure_face_ratio;
        if (!(rho > 1.0f)) {
            if (!(F > 0.0f)) return 2048;
            w = sn / F;
        } else {
            w = F > 0.0f ? sn / F : 0.5f;
            const float v = rho >= 1.5f ? 1.0f : 2.0f * (rho - 1.0f);
            const float face = rho * float(frame_total_of(frame, 1));
            Tn = trunc_u32((1.0f - v) * float(Tn) + v * std::min(float(Tn), face));
            w += v;
            if (w >= 1.0f) return 4095;
        }
    } else {
        const float R = sn > 0.1f ? sn + 0.1f : 0.2f;
        if (!(s0 + R > 0.0f)) return 2048;
        w = R / (s0 + R);
    }
    return uint32_t(std::clamp(std::round(w * weight_scale), 0.0f, weight_scale));
}

void set_total(uint32_t (*entries)[4], ae_state &s, uint32_t k, uint32_t total) {
    s.previous_target_total[k] = total;
    entries[k][0] = total;
}

// One exposure of the pair whose convergence is decided together.
struct plan_end {
    uint32_t total;
    const convergence_record *record;
    uint32_t index;
};

// Beside its distance, the plan's shortest exposure counts as settled while
// the highlight hold keeps it, or where the ratio limit holds it longer than
// its highlights ask: the split lengthened it from its metered total and it
// sits at the largest ratio below the longest exposure's total, the final
// one or the one the split set. The split lengthens the shortest against the
// longest one's metered total, and a longest exposure within its threshold
// then keeps the total it was taken with: on a doorway at 3 % grey it stayed
// 0.09 EV under the split's, and the shortest sat at the limit below the
// split's total, not below the kept one. There it is as near its target as
// the plan allows; its distance stays, and the flag no longer drops on and
// off with the sensor's quantisation of the pair. The longest exposure counts
// as settled while the shadow hold keeps it.
struct end_rules {
    bool held = false;
    bool raised_by_ratio = false;
    uint32_t metered = 0;
    float max_ratio = -1.0f;
    bool long_held = false;
};

// The share of a ratio the sensor's quantisation may leave a pinned pair
// short of its limit: 1 %, or one step of the shortest exposure where a step
// is more (at 98 us in steps of 1 us the sensor took 98 for 99, 1.02 % short,
// every other frame, and the flag dropped with it).
constexpr double pinned_ratio_slack = 0.01;

bool at_ratio_limit_below(uint32_t shortest, uint32_t longest, float max_ratio,
                          uint32_t shortest_step) {
    if (shortest == 0 || longest == 0 || !(max_ratio > 0.0f)) return false;
    const double slack = std::fmax(pinned_ratio_slack, double(shortest_step) / double(shortest));
    return std::fabs(double(shortest) * max_ratio / double(longest) - 1.0) <= slack;
}

void plan_convergence(ae_state &s, const frame_view &frame, plan_end a, plan_end b,
                      uint32_t (*entries)[4], ae_results *results, const end_rules &rule) {
    convergence_result ra = exposure_convergence(s, frame, a.index, a.total, *a.record);
    convergence_result rb = exposure_convergence(s, frame, b.index, b.total, *b.record);
    const uint32_t count = frame.exposure_count();
    const uint32_t achieved_a = a.index < count ? frame_total_of(frame, a.index) : 0;
    const uint32_t achieved_b = b.index < count ? frame_total_of(frame, b.index) : 0;
    if (rule.long_held && achieved_b != 0) {
        rb.converged = 1;
        rb.converged_by_force = 0;
    }
    // A converged exposure keeps the exposure it was taken with, when known.
    const bool b_kept = converged_within_threshold(rb) && achieved_b != 0;
    const uint32_t final_b = b_kept ? achieved_b : b.total;
    const uint32_t step_a = s.time_step[a.index];
    const bool pinned = rule.raised_by_ratio && rule.metered < achieved_a &&
                        (at_ratio_limit_below(achieved_a, final_b, rule.max_ratio, step_a) ||
                         at_ratio_limit_below(achieved_a, b.total, rule.max_ratio, step_a));
    if (achieved_a != 0 && (rule.held || pinned)) {
        ra.converged = 1;
        ra.converged_by_force = 0;
    }
    uint32_t total_a = a.total;
    if (converged_within_threshold(ra) && achieved_a != 0) total_a = achieved_a;
    const uint8_t c = ra.converged ? rb.converged : (s.alternate_index ? rb.converged : 0);
    results->exposures[a.index].converged = c;
    results->exposures[a.index].distance = ra.distance;
    results->exposures[b.index].converged = c;
    results->exposures[b.index].distance = rb.distance;
    set_total(entries, s, a.index, total_a);
    set_total(entries, s, b.index, final_b);
}

// The highlight hold. A plan's shortest exposure is metered on
// colour-corrected highlights, so it follows the colour record the camera
// stack hands back: on a still scene white balance's own wander (a few
// tenths of an EV of blue or red gain over a hundred frames) carried it
// along, and the plan never settled. Once the plan has settled the shortest
// exposure keeps its total while the sensor's own highlight level (which
// moves with the light and the exposure, never with the colour) stays within
// twice the convergence threshold of where it settled, and while the
// colour-corrected reading stays below a quarter of an EV over its target
// (the highlights then near full scale after the colour gains) and less than
// half an EV under it. Meanwhile its distance is that of the sensor's
// highlights from where it settled.
constexpr float hold_release_over_ev = 0.25f;
constexpr float hold_release_under_ev = 0.5f;
constexpr float hold_raw_band_thresholds = 2.0f;

// The sensor's highlight level now, at the held total.
float held_raw_level(const ae_hdr_highlight_hold &h, const ae_hdr_metered &m, uint32_t achieved) {
    return m.raw_highlight * float(h.total) / float(achieved);
}

bool hold_keeps(const ae_hdr_highlight_hold &h, const ae_hdr_metered &m, uint32_t achieved,
                float threshold) {
    if (!h.held || achieved == 0 || h.total == 0 || !(h.raw_level > 0.0f)) return false;
    // A new target (EV shift, tuning, limits) meters afresh, as does a
    // clipped sensor.
    if (m.record.target_average != h.target) return false;
    if (!(m.raw_highlight > 0.0f) || m.raw_highlight >= 1.0f) return false;
    const float band = std::fmax(
        2.0f / 255.0f, h.raw_level * (std::exp2(hold_raw_band_thresholds * threshold) - 1.0f));
    if (std::fabs(held_raw_level(h, m, achieved) - h.raw_level) > band) return false;
    const float current = m.record.current_average, target = m.record.target_average;
    if (!(current > 0.0f) || !(target > 0.0f)) return false;
    const float L = std::log2(current / target);
    return L <= hold_release_over_ev && L >= -hold_release_under_ev;
}

// The record a held exposure's distance is measured on: the reading it
// settled with, moved as the sensor's highlights moved since.
convergence_record held_record(const ae_hdr_highlight_hold &h, const ae_hdr_metered &m,
                               uint32_t achieved) {
    convergence_record K = m.record;
    K.current_average = h.current * held_raw_level(h, m, achieved) / h.raw_level;
    K.target_average = h.target;
    return K;
}

}  // namespace

// The total at which the shortest exposure's brightest raw channel (of its
// bright cells, else of all of them) would reach the highlight target: the
// split raises it no further, since more would clip the highlights the plan
// is there to keep. A bound on the move rather than a weight that fades as
// the level nears its target: the faded weight fed back through the level
// the move itself changed, and with a scene wider than the ratio limit (a
// doorway at 1 % of the window's light) the split swung between the two
// ends every 6 or 7 frames, the plan pumping by 0.6 to 1.3 EV.
uint32_t ae_hdr_highlight_ceiling(const ae_hdr_metered &m, uint32_t achieved, float target) {
    const float level = m.brightest_channel > 0.0f ? m.brightest_channel : m.raw_highlight;
    if (achieved == 0 || !(level > 0.0f) || !(target > 0.0f)) return 0;
    // A level far below the target (a denormal, or a target that is not
    // finite) puts the ceiling past any total: no bound then.
    const double ceiling = double(achieved) * target / level;
    if (!(ceiling < double(UINT32_MAX))) return UINT32_MAX;
    return std::max<uint32_t>(1, saturate_u32(int64_t(ceiling)));
}

ae_ratio_range ae_hdr_ratio_range(const ae_ratio_tuning &tuning,
                                  const exposure_ratio_limits &ratio_limits, bool first_pair) {
    ae_ratio_range r = first_pair ? tuning.first_pair : tuning.middle_pairs;
    const exposure_ratio_bounds *block =
        first_pair ? ratio_limits.first_pair : ratio_limits.other_pairs;
    set_total_exposure_ratio_sensor_limits(&block[0].min, &r.min, &r.max);
    return r;
}

void ae_hdr_split_ratio(ae_hdr_end short_end, ae_hdr_end long_end, float rmin, float rmax,
                        float power) {
    uint32_t &Ts = *short_end.total, &Tl = *long_end.total;
    // A missing total has no ratio to hold.
    if (Ts == 0 || Tl == 0) return;
    const float r = float(Tl) / float(Ts);
    const float bound = ae_violated_bound(r, rmin, rmax);
    if (bound == 0.0f) return;
    const float beta = r / bound;
    float d = std::pow(beta, power);
    if (short_end.limits && long_end.limits) {
        const exposure_limits &ls = *short_end.limits, &ll = *long_end.limits;
        const float lo = std::max(float(smallest_total(ls)) / float(Ts),
                                  beta * float(smallest_total(ll)) / float(Tl));
        const float hi = std::min(float(largest_total(ls)) / float(Ts),
                                  beta * float(largest_total(ll)) / float(Tl));
        d = hi > lo && d > lo ? std::min(d, hi) : lo;
    }
    if (short_end.ceiling != 0)
        d = std::min(d, std::fmax(1.0f, float(short_end.ceiling) / float(Ts)));
    Ts = std::max<uint32_t>(trunc_u32(float(Ts) * d), 1);
    Tl = std::max<uint32_t>(trunc_u32(float(Ts) * bound), 1);
    if (short_end.record) short_end.record->target_average *= d;
    if (long_end.record) long_end.record->target_average *= d / beta;
}

}  // namespace zo

using namespace zo;

extern "C" void calculate_hdr_convergence(ae_state *ae, atbx_frame *frame, uint32_t total_a,
                                          convergence_record *record_a, uint32_t index_a,
                                          uint32_t total_b, convergence_record *record_b,
                                          uint32_t index_b, uint32_t (*entries)[4],
                                          ae_results *results) {
    const frame_view view(frame);
    if (!ae) return;
    ae_hdr_convergence(*ae, view, total_a, record_a, index_a, total_b, record_b, index_b, entries,
                       results);
}

void zo::ae_hdr_convergence(ae_state &s, const frame_view &frame, uint32_t total_a,
                            convergence_record *record_a, uint32_t index_a, uint32_t total_b,
                            convergence_record *record_b, uint32_t index_b, uint32_t (*entries)[4],
                            ae_results *results) {
    if (!frame || !record_a || !record_b || !entries || !results || !results->exposures ||
        index_a >= ae_exposures || index_b >= ae_exposures)
        return;
    plan_convergence(s, frame, {total_a, record_a, index_a}, {total_b, record_b, index_b}, entries,
                     results, {});
}

extern "C" void hdr_ae_calculate_exposures(ae_state *ae, atbx_frame *frame, uint8_t face_metering,
                                           uint32_t n, exposure_limits *limits, ae_results *results,
                                           float ev_shift, uint32_t (*entries)[4],
                                           uint8_t base_reset,
                                           const exposure_ratio_limits *ratio_limits,
                                           convergence_record *first, convergence_record *last) {
    const frame_view view(frame);
    if (!ae) return;
    ae_hdr_exposures(*ae, view, face_metering, n, limits, results, ev_shift, entries, base_reset,
                     ratio_limits, first, last);
}

void zo::ae_hdr_exposures(ae_state &s, const frame_view &frame, uint8_t, uint32_t n,
                          exposure_limits *limits, ae_results *results, float ev_shift,
                          uint32_t (*entries)[4], uint8_t base_reset,
                          const exposure_ratio_limits *ratio_limits, convergence_record *first,
                          convergence_record *last) {
    if (!ae_tuning_has_main(s.tuning) || !frame || n < 2 || n > ae_exposures || !results ||
        !results->exposures || !entries || !first || !last)
        return;
    const uint32_t end = n - 1;
    ae_hdr_metered m0{};
    if (!ae_hdr_exposure_target(s, frame, 0, true, base_reset, ev_shift,
                                limits ? &limits[0] : nullptr, m0))
        return;
    uint32_t T0 = m0.total;
    *first = m0.record;
    // The hold serves the plain plan; the paired and alternating modes
    // meter their exposures against each other.
    const bool two_exposure_mode = frame.from_ae().two_exposure_mode != 0;
    const bool plain = !two_exposure_mode && !s.alternating;
    ae_hdr_highlight_hold &hold = s.hdr.hold;
    const uint32_t achieved0 = frame_total_of(frame, 0);
    const float threshold0 =
        step_threshold(s.convergence.convergence_threshold[0], achieved0, s.time_step[0]);
    if (!plain || base_reset || !hold_keeps(hold, m0, achieved0, threshold0)) hold.held = 0;
    if (hold.held) T0 = achieved0;
    float sn = 0.0f;
    uint32_t Tn = T0;
    bool long_held = false;

    const float *levels = s.hdr.levels;
    const uint32_t m = ae_hdr_level_base(frame);
    if (two_exposure_mode && levels[0] > levels[m + 1] && levels[m] > levels[m - 1] &&
        s.alternate_index == 0) {
        last->current_average = first->current_average;
        last->target_average = first->target_average;
        ae_hdr_shadow_hold_update(s.hdr.shadow_hold, 0.0f, 0.0f, false);
    } else {
        ae_hdr_metered mn{};
        const bool metered =
            ae_hdr_exposure_target(s, frame, s.alternate_index ? 0 : end, false, base_reset,
                                   ev_shift, limits ? &limits[end] : nullptr, mn);
        if (!metered) mn = m0;
        Tn = mn.total;
        *last = mn.record;
        sn = mn.share;
        const uint32_t achieved_end = frame_total_of(frame, end);
        long_held = ae_hdr_shadow_hold_update(s.hdr.shadow_hold, mn.record.current_average,
                                              mn.record.target_average,
                                              plain && metered && !base_reset && achieved_end != 0);
        if (long_held) Tn = achieved_end;
        if (Tn < T0) {
            if (two_exposure_mode) {
                Tn = T0;
                const uint32_t t0 = frame_total_of(frame, 0);
                const float J = t0 == 0 ? 1.0f : float(frame_total_of(frame, end)) / float(t0);
                const float d = J * first->current_average;
                if (d > 0.0f)
                    last->target_average = last->current_average * first->target_average / d;
            } else {
                // The short exposure drops to the long one, its target by the
                // ratio against the total it had.
                first->target_average *= float(Tn) / float(T0);
                T0 = Tn;
                hold.held = 0;
            }
        }
    }

    const uint32_t before_split = T0;
    uint32_t long_before_split = Tn;
    float max_ratio = -1.0f;
    if (ratio_limits) {
        const ae_ratio_range range = ae_hdr_ratio_range(s.config.ratios, *ratio_limits, true);
        max_ratio = range.max;
        const uint32_t h = split_weight(s, frame, m0.share, sn, Tn, *first);
        int32_t sample[4] = {saturate_i32(T0), saturate_i32(Tn), int32_t(h), 0};
        const uint32_t age = trunc_u32(float(s.convergence.convergence_time_q8) / 256.0f * 2.0e6f);
        filter_put_data(s.smoothing_filter[0], sample, frame.timestamp_us(), age,
                        smoothing_min_count);
        filter_get_data(s.smoothing_filter[0], sample);
        // The totals are smoothed by the stabiliser after the plan; a second
        // filter in series ahead of it made the plan hunt, so only the split's
        // weight is taken back smoothed.
        const float power = float(std::clamp(sample[2], 0, 4095)) / weight_scale;
        long_before_split = Tn;
        if (!s.alternate_index)
            ae_hdr_split_ratio(
                {&T0, first, limits ? &limits[0] : nullptr,
                 plain ? ae_hdr_highlight_ceiling(m0, achieved0, m0.record.target_average) : 0},
                {&Tn, last, limits ? &limits[end] : nullptr}, range.min, range.max, power);
    }

    if (s.alternating) {
        entries[0][0] = T0;
        entries[end][0] = Tn;
    } else {
        end_rules rule;
        rule.held = hold.held != 0;
        // A held longest exposure that the split moved (the pair beyond the
        // ratio limit) takes the split's total and its own convergence: kept
        // where it was, it would hold the shortest one into the highlights.
        rule.long_held = long_held && Tn == long_before_split;
        rule.raised_by_ratio = plain && T0 > before_split;
        rule.metered = before_split;
        rule.max_ratio = max_ratio;
        const convergence_record K0 = hold.held ? held_record(hold, m0, achieved0) : *first;
        plan_convergence(s, frame, {T0, &K0, 0}, {Tn, last, end}, entries, results, rule);
        // Settled within its threshold, not at a limit or by the ratio.
        const bool settled = results->exposures[0].converged && entries[0][0] == achieved0 &&
                             std::fabs(results->exposures[0].distance) <= threshold0;
        if (plain && !hold.held && settled && achieved0 != 0 && m0.raw_highlight > 0.0f &&
            m0.raw_highlight < 1.0f)
            hold = {1, achieved0, m0.raw_highlight, m0.record.current_average,
                    m0.record.target_average};
    }

    if (n > 2) {
        const uint32_t a = entries[0][0], b = entries[end][0];
        const double Q = a == 0 ? 1.0 : std::pow(double(b) / double(a), 1.0 / double(end));
        const uint8_t c = results->exposures[0].converged ? results->exposures[end].converged : 0;
        for (uint32_t i = 1; i < end; ++i) {
            set_total(entries, s, i, saturate_u32(int64_t(double(entries[i - 1][0]) * Q)));
            results->exposures[i].converged = c;
        }
        if (ratio_limits) {
            const ae_ratio_range range = ae_hdr_ratio_range(s.config.ratios, *ratio_limits, false);
            for (uint32_t k = 0; k + 2 < n; ++k)
                ae_hdr_split_ratio({&entries[k][0], nullptr, limits ? &limits[k] : nullptr},
                                   {&entries[k + 1][0], nullptr, limits ? &limits[k + 1] : nullptr},
                                   range.min, range.max, 0.0f);
        }
    }
}

extern "C" void hdr_ae_limit_cold_start_exposures(const ae_tuning_block *tuning,
                                                  const exposure_optics *optics,
                                                  const exposure_ratio_limits *ratio_limits,
                                                  uint32_t n, ae_results *results) {
    zo::ae_hdr_limit_cold_start(zo::ae_ratio_tuning_of(tuning), optics, ratio_limits, n, results);
}

void zo::ae_hdr_limit_cold_start(const ae_ratio_tuning &tuning, const exposure_optics *optics,
                                 const exposure_ratio_limits *ratio_limits, uint32_t n,
                                 ae_results *results) {
    if (!ratio_limits || n < 2 || n > ae_exposures || !results || !results->exposures) return;
    exposure_parameters *p[ae_exposures];
    for (uint32_t i = 0; i < n; ++i) {
        p[i] = results->exposures[i].parameters;
        if (!p[i]) return;
    }
    const uint32_t end = n - 1;
    const ae_ratio_range first = ae_hdr_ratio_range(tuning, *ratio_limits, true);
    ae_hdr_split_ratio({&p[0]->exposure_time}, {&p[end]->exposure_time}, first.min, first.max,
                       1.0f);
    update_total_target_exposure(optics, p[0]);
    update_total_target_exposure(optics, p[end]);
    if (n <= 2) return;
    const ae_ratio_range other = ae_hdr_ratio_range(tuning, *ratio_limits, false);
    for (uint32_t i = 1; i < end; ++i) {
        const uint32_t before = p[i - 1]->exposure_time;
        if (before == 0) continue;
        const float r = float(p[i]->exposure_time) / float(before);
        if (other.max > 0.0f && r > other.max)
            p[i]->exposure_time = trunc_u32(float(before) * other.max);
        else if (other.min > 0.0f && r < other.min)
            p[i]->exposure_time = trunc_u32(float(before) * other.min);
        update_total_target_exposure(optics, p[i]);
    }
}
