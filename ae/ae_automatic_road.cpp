// The automatic road of the AE run: the still-capture hold, frozen frames,
// the match of the frame against the previous plan, the stable scene that
// keeps the totals, and metering of the single exposure with convergence,
// then stabilisation.
#include <algorithm>
#include <cmath>

#include "ae/ae_flash.h"
#include "ae/ae_hdr_face_hold.h"
#include "ae/ae_hdr_plan.h"
#include "ae/ae_numeric.h"
#include "ae/ae_run_steps.h"
#include "analysis/frame_view.h"

namespace zo {

namespace {

// Fills run.target with the total exposures of the run, trying the roads that need no metering
// first and returning from the first that applies. Those roads reuse totals kept in the AE state,
// either previous_target_total or a stabilized_total slot. Otherwise the frame is tested for a
// scene change, metered as one exposure or as several, and then come the flash decision, the iris
// step and stabilisation. Order matters in the metering, because its tests compare the frame with
// the last run's mean, totals and converged flag before the new ones replace them.
constexpr uint32_t flash_hold_limit_us = 200000;
// Zero cannot stand for no match, since it is a valid plan entry and also the value the road gives
// matched_entry before it has matched anything.
constexpr uint32_t no_match = 4;
// Half a step of an 8-bit scale: 0.5 / 255 is about 0.002.
constexpr float stable_band = 1.0f / 510.0f;

// Mean luminance of an analysis on 0..1 of its histogram; -1 without bins.
float mean_luminance(const frame_analysis *a) {
    // A black frame has mean 0, so -1 keeps a missing analysis apart from it, and the test also
    // keeps the division below away from zero.
    if (!a || a->max_bin == 0) return -1.0f;
    return a->luma_mean / float(a->max_bin);
}

// One non-zero timing code is enough. When all three are zero, the comparison falls back to times
// and gains.
bool units_carried(const sensor_units &u) {
    return u.line_length != 0 || u.frame_length != 0 || u.coarse_integration != 0;
}

// The frame's exposure (its settings and sensor codes) against a plan entry.
bool same_exposure(const exposure_parameters &fp, const sensor_units *frame_units,
                   const exposure_parameters &p, const sensor_units &u) {
    // Only the stages both sides have are compared, so an extra stage on one side does not prevent
    // a match.
    const uint32_t stages = std::min(stage_count(fp), stage_count(p));
    // Sensor codes decide only when the plan entry carries them and both integration codes agree.
    // Differing integration codes are not yet a mismatch: the times and gains below then decide.
    if (frame_units && units_carried(u) && frame_units->fine_integration == u.fine_integration &&
        frame_units->coarse_integration == u.coarse_integration) {
        for (uint32_t k = 0; k < stages; ++k)
            if (frame_units->stage_codes[k] != u.stage_codes[k]) return false;
        return true;
    }
    // The comparison is exact, without tolerance, so a time or gain that went through rounding on
    // one side only does not match.
    if (fp.exposure_time != p.exposure_time) return false;
    for (uint32_t k = 0; k < stages; ++k)
        if (fp.stages[k].gain != p.stages[k].gain) return false;
    return true;
}

// The plan entry of the previous run the frame's exposures match; 4 for none.
uint32_t matched_plan_entry(const ae_run_context &run) {
    const ae_state &s = run.s;
    const frame_view &f = run.frame;
    const uint32_t count = std::min(f.exposure_count(), ae_exposures);
    // The first match wins, with exposure 0 searched first. The result is the index within that
    // exposure's plan and does not tell which exposure matched.
    for (uint32_t i = 0; i < count; ++i) {
        const exposure_parameters *fp = f.parameters(i);
        if (!fp) continue;
        const ae_exposure_result &e = s.storage.exposures[i];
        const uint32_t entries = std::min(e.plan_count, ae_plan_entries);
        for (uint32_t k = 0; k < entries; ++k)
            if (same_exposure(*fp, f.units(i), s.storage.parameters[i][k], s.storage.units[i][k]))
                return k;
    }
    return no_match;
}

// True when nothing asks for a new metering. The brightness test is skipped without an analysis or
// a positive base target, and the remaining tests then decide alone.
bool stable_scene(const ae_run_context &run) {
    const ae_state &s = run.s;
    const frame_view &f = run.frame;
    const float e = s.metering.ev_base_target;
    const float m = s.metered_mean[0];
    const frame_analysis *a = f.analysis(0);
    if (e > 0.0f && a) {
        const float x = mean_luminance(a);
        // The band spans the base target and the last metered mean: with 0.18 and 0.20 it runs
        // from about 0.178 to 0.202. The negated form also makes a NaN mean count as unstable.
        if (!(x >= std::min(e, m) - stable_band && x <= std::max(e, m) + stable_band)) return false;
    }
    if (s.lux_changed || (s.had_convergence_time != 0) != run.timed ||
        s.results->exposure_count != run.in.n || run.ev_changed || run.pw_changed ||
        run.searching) {
        return false;
    }
    // A changed weight grid matters only when point or window metering is asked for.
    if ((run.in.point || run.in.window) && f.weight_grid_changed()) return false;
    if (!run.fixed_iris) {
        // A total already at the smallest its limits allow leaves no room below it, so with a
        // movable iris the run must go on to metering, the only road here that reaches
        // ae_dc_iris_step.
        for (uint32_t i = 0; i < run.in.n; ++i)
            if (s.previous_target_total[i] <= smallest_total(s.requested_limits[i])) return false;
    }
    const flash_result *flash = f.flash();
    if (flash && (flash->status == 2 || flash->status == 3)) return false;
    return true;
}

// A zero timestamp is the mark for no hold. In the single-exposure road this comes after the step
// threshold was computed, so the restored configuration value takes effect from the next run.
void end_face_hold(ae_state &s, const frame_view &f) {
    s.face_timestamp[0] = 0;
    s.convergence.convergence_threshold[0] = s.config.convergence_threshold;
    ae_publish_face_hold(f, 0);
}

// The metering of exposure 0's analysis with the run's inputs.
ae_metering_output meter_exposure_0(ae_run_context &run, const frame_analysis *a) {
    ae_state &s = run.s;
    const ae_run_inputs &in = run.in;
    ae_metering_inputs mi{};
    mi.frame = run.frame;
    mi.descriptor = run.descriptor;
    mi.analysis = a;
    mi.priority_mode = in.priority_mode;
    mi.point = in.point;
    mi.window = in.window;
    mi.ev_shift = in.ev_shift;
    mi.convergence_time_given = run.timed;
    mi.region_changed = run.pw_changed;
    mi.feature_mask = s.feature_mask;
    mi.search_countdown = s.search_countdown;
    mi.lux_changed = s.lux_changed;
    mi.alternating = s.alternating;
    mi.alternate_index = s.alternate_index;
    mi.applied_flicker_mode = s.results->applied_flicker_mode;
    mi.mkn = s.mkn;
    mi.ae = &s;
    return ae_calculate_target_average(mi, s.metering);
}

// Scene change, for every metered run: the frame's brightness leaves the
// band around the last metering, or the lux level moved.
void test_scene_change(ae_run_context &run, const frame_analysis *a) {
    // This must run before s.metered_mean[0] is replaced, since the band lies around the previous
    // metering. Both metering roads call it before they check for a histogram, so a frame that
    // cannot be metered still gets its lux test.
    ae_state &s = run.s;
    const frame_view &f = run.frame;
    const bool descriptor_mode = run.descriptor && run.descriptor->mode != 0;
    bool changed = false;
    const float e = s.metering.ev_base_target;
    if (a && e > 0.0f) {
        const float x = mean_luminance(a), m = s.metered_mean[0];
        // The band would narrow with a percentage the toolbox keeps for the
        // frame, but nothing produces it: at 0 the band is 0.15.
        const float b = 0.15f;
        // With a base target of 0.18 and a last mean of 0.25, a frame mean from 0.03 to 0.40 is no
        // scene change.
        changed = !(x >= std::min(e, m) - b && x <= std::max(e, m) + b);
    }
    if (!changed)
        changed = f.lux_scene_changed(s.lux_changed, descriptor_mode, s.converged_lux, 3.0f) != 0;
    // Written for false as well as true, so that a change flagged earlier does not linger. The
    // single-exposure road reads the flag back to set s.lux_changed.
    change_exchange<ae_frame_exchange>(
        f.toolbox_frame(), [changed](ae_frame_exchange &own) { own.lux_scene_changed = changed; });
}

// Metering of the single exposure; false when the frame has no analysis of
// exposure 0 to meter.
bool meter_single_exposure(ae_run_context &run, float &metered_target) {
    ae_state &s = run.s;
    const ae_run_inputs &in = run.in;
    const ae_config &config = s.config;
    const frame_view &f = run.frame;
    const frame_analysis *a = f.analysis(0);
    test_scene_change(run, a);
    // Returning false ends the whole road: flash status, iris and stabilisation are left alone and
    // the target is not written.
    if (!a || !a->histogram) return false;

    const ae_metering_output metered = meter_exposure_0(run, a);
    // A working copy, because the hand-over below may scale its target average. The scaled value
    // then also goes into the convergence tests and to the iris step.
    convergence_record r = metered.record;
    const uint32_t frame_total = frame_total_of(f, 0);

    // The tone module's wide-dynamic-range hand-over, only without EV shift.
    ae_lasting_exchange own{};
    const bool lasting = copy_exchange(f.toolbox_frame(), &own);
    const std::optional<gtm_exchange> gtm = f.from_gtm();
    const uint32_t applied = s.results->applied_flicker_mode;
    const bool mains = applied == flicker_mode_50hz || applied == flicker_mode_60hz;
    const exposure_parameters &in_effect = s.storage.parameters[0][0];
    const bool low_gain = in_effect.analog_gain <= 16.0f;
    uint32_t total = 0;
    // The reset count and flicker lock are updated before the factor is asked for, as that call
    // receives them in own.
    if (in.ev_shift == 0.0f && lasting && gtm) {
        if (mains) ++own.wdr_resets;
        own.flicker_lock = mains;
        const float wdr_factor = wdr_factor_in_effect(*gtm, own);
        // Mode 2 scales the target average before the total is computed, mode 1 scales the
        // finished total. Both leave out the factor when the analog gain in effect is above 16.
        if (gtm->wdr_mode == 2) {
            if (low_gain) r.target_average *= wdr_factor;
            total = calculate_total_target_exposure(&s, &r, frame_total);
            own.gain_product = in_effect.analog_gain * in_effect.digital_gain;
        } else if (gtm->wdr_mode == 1) {
            total = calculate_total_target_exposure(&s, &r, frame_total);
            if (low_gain) total = update_total_target_exposure_with_wdr(total, wdr_factor);
        } else {
            total = calculate_total_target_exposure(&s, &r, frame_total);
        }
        // own is a local copy, so the count, the lock and the gain product last only if it is
        // published again.
        publish_exchange(f.toolbox_frame(), own);
    } else {
        total = calculate_total_target_exposure(&s, &r, frame_total);
    }

    // Forced convergence when the exposure is stuck at a limit.
    const exposure_limits &l0 = s.requested_limits[0];
    ae_convergence_state &c = s.convergence;
    // Reads the previous target total and the previous frame total from the state, so it has to be
    // called before both are overwritten near the end. It sees total as it stands after the
    // hand-over.
    const auto force = [&] {
        return force_converge_at_limits(l0, s.time_step[0], total, s.previous_target_total[0],
                                        frame_total, s.frame_total[0], c.force_ring,
                                        &c.force_ring_pos, run.frozen);
    };
    uint8_t forced = 0;
    // NaN needs its own test because it compares false with zero. Both cases are passed on as -1,
    // meaning no time given.
    if (in.convergence_time < 0.0f || std::isnan(in.convergence_time)) {
        ae_update_convergence_time(&s, -1.0f);
        forced = force();
    } else {
        ae_update_convergence_time(&s, in.convergence_time);
        const bool no_flash = f.flash() && f.flash()->status == 0;
        if (in.convergence_time == 0.0f && no_flash) {
            // Repeated zero-time runs on one frame count it once: a frame counts when its
            // timestamp is new or the previous run had a convergence time.
            if (f.timestamp_us() != s.last_timestamp || s.had_convergence_time)
                s.capture_frames = add_u32(s.capture_frames, 1);
            // Up to still_frame_count frames the limits test decides. After that convergence is
            // forced: with a count of 3, the fourth counted frame gets 1.
            forced = s.capture_frames <= config.still_frame_count ? force() : 1;
        } else {
            forced = force();
        }
    }
    const float threshold = step_threshold(c.convergence_threshold[0], frame_total, s.time_step[0]);
    convergence_result cr = convergence(&r, total, s.time_step[0], forced, threshold);
    uint8_t converged = cr.converged;
    float distance = cr.distance;

    // The search keeps the total with the smallest absolute distance. With a best of -0.4, a run
    // at 0.6 falls back to the stored total, while a run at 0.2 becomes the new best. On equal
    // distances the stored total moves up for a negative distance and down for a positive one.
    if (run.searching) {
        if (distance == s.best_distance) {
            if ((distance < 0.0f && total > s.best_total) ||
                (distance > 0.0f && total < s.best_total)) {
                s.best_total = total;
                s.best_converged = converged;
            }
        } else if (std::fabs(s.best_distance) < std::fabs(distance)) {
            total = s.best_total;
            distance = s.best_distance;
            converged = s.best_converged;
        } else {
            s.best_total = total;
            s.best_distance = distance;
            s.best_converged = converged;
        }
        --s.search_countdown;
    }

    // Already there: the frame's own exposure is kept.
    const convergence_result at_frame = convergence(&r, frame_total, s.time_step[0], 0, threshold);
    // Keeping the frame's own total avoids small moves inside the threshold, and it overrides the
    // search result too. A zero frame total is no known exposure and is not taken. The converged
    // flag stays the one found for the target.
    if (at_frame.converged && frame_total != 0) {
        total = frame_total;
        distance = at_frame.distance;
    }

    if (f.from_ae().lux_scene_changed ||
        (f.flash() && f.flash()->status == 2 && s.preflash_count == 1)) {
        s.lux_changed = 1;
    }
    // The zero check comes first, as an absent hold would otherwise look like one that began at
    // time zero and has long expired.
    if (metered.face_hold_ended ||
        (s.face_timestamp[0] != 0 &&
         f.timestamp_us() - s.face_timestamp[0] > config.face_exit_delay_us))
        end_face_hold(s, f);

    // The countdown has already been lowered, so the last search run sees 0 and may report
    // convergence. Earlier ones may not.
    if (run.searching && s.search_countdown > 0) converged = 0;
    ae_exposure_result &e0 = s.storage.exposures[0];
    // Acts only on the step from not converged to converged, so e0.converged must still hold the
    // last run's flag here. The lux stored now is the reference for later scene tests, and a
    // change flagged earlier in this same run is cleared too.
    if (converged && !e0.converged) {
        s.lux_changed = 0;
        s.converged_lux = f.lux().value_or(0.0f);
    }
    s.frame_total[0] = frame_total;
    s.metered_mean[0] = mean_luminance(a);
    e0.converged = converged;
    e0.distance = distance;
    metered_target = r.target_average;
    // This total is what later runs repeat when they have no frame, are frozen or find the scene
    // stable.
    s.previous_target_total[0] = total;
    run.target[0][0] = total;
    return true;
}

// The alternating mode meters exposure 0 once more for the total the
// single exposure would take, and keeps the plan's totals and records for
// the split and for the stable frames that follow.
void meter_alternating(ae_run_context &run, const frame_analysis *a,
                       const convergence_record &first, const convergence_record &last) {
    ae_state &s = run.s;
    const ae_metering_output metered = meter_exposure_0(run, a);
    ae_convergence_state &c = s.convergence;
    // The analysis is that of exposure 0, but the frame total is taken from the exposure at
    // alternate_index.
    c.stabilized_total[2] = calculate_total_target_exposure(
        &s, &metered.record, frame_total_of(run.frame, s.alternate_index));
    // Needs run.target already filled by ae_hdr_exposures. A timed stable run reads slots 3 and 4
    // back as its two targets.
    c.stabilized_total[3] = run.target[0][0];
    c.stabilized_total[4] = run.target[1][0];
    s.alternating_records[0] = first;
    s.alternating_records[1] = last;
    // Two values per record, current before target: the stable road reads 2k and 2k + 1, so record
    // 1 is found at 2 and 3.
    s.alternating_metering[0] = first.current_average;
    s.alternating_metering[1] = first.target_average;
    s.alternating_metering[2] = last.current_average;
    s.alternating_metering[3] = last.target_average;
}

uint32_t decide_flash(ae_run_context &run) {
    ae_state &s = run.s;
    return ae_flash_status_of(run.frame, s, s.limit_choice.entry.flash_threshold, run.timed,
                              run.in.flash_mode);
}

}  // namespace

// Each early return leaves its answer in run.target, or leaves the targets untouched when there is
// nothing to go by. An exit before the matching step reports plan entry 0.
void ae_automatic_road(ae_run_context &run) {
    ae_state &s = run.s;
    const ae_run_inputs &in = run.in;
    const frame_view &f = run.frame;
    run.matched_entry = 0;
    if (in.flash_mode == 2 || run.timed) {
        // Clearing the time lets a later untimed run start a full hold again.
        if (run.timed) s.flash_hold_time = 0;
        if (!f) return;
    } else {
        if (!f) {
            for (uint32_t i = 0; i < in.n; ++i) run.target[i][0] = s.previous_target_total[i];
            return;
        }
        // The hold adds up the time between frames and is tested before adding. At 33333 us a
        // frame, six frames reach 199998, so a seventh is still held and the eighth goes on.
        if ((s.feature_mask & (1u << 3)) && s.flash_hold_time < flash_hold_limit_us) {
            s.flash_hold_time =
                add_u32(s.flash_hold_time, uint32_t(f.timestamp_us() - s.last_timestamp));
            run.target[0][0] = s.convergence.stabilized_total[0];
            first_flash_status(s) = 4;
            return;
        }
    }

    // A frozen frame that has not converged still goes on to metering when the cadence phase is 0.
    if (run.frozen && (s.storage.exposures[0].converged || run.cadence_phase != 0)) {
        run.target[0][0] = s.previous_target_total[0];
        return;
    }
    // The first frame after a freeze takes the stabilised total instead of a new metering, but
    // decides the flash anew and resets the counters as a metered run does.
    if (s.previous_frozen && !run.frozen) {
        run.target[0][0] = s.convergence.stabilized_total[0];
        s.frame_counter = 0;
        s.flash_pending = 1;
        first_flash_status(s) = decide_flash(run);
        run.cadence_phase = 0;
        return;
    }

    // A frame without exposures has nothing to match or meter.
    if (f.exposure_count() == 0) return;
    run.matched_entry = matched_plan_entry(run);
    // Phase 0 goes on to metering even in a stable scene, and so does a frame that matches a plan
    // entry.
    if (run.cadence_phase != 0 && run.matched_entry == no_match && stable_scene(run)) {
        if (!run.timed) {
            for (uint32_t i = 0; i < in.n; ++i) run.target[i][0] = s.previous_target_total[i];
        } else if (s.alternating) {
            run.target[0][0] = s.convergence.stabilized_total[3];
            run.target[1][0] = s.convergence.stabilized_total[4];
            // Puts back the averages meter_alternating saved, so that the records agree with the
            // two totals restored above.
            for (uint32_t k = 0; k < 2; ++k) {
                s.alternating_records[k].current_average = s.alternating_metering[2 * k];
                s.alternating_records[k].target_average = s.alternating_metering[2 * k + 1];
            }
        }
        return;
    }

    float metered_target = 0.0f;
    if (in.n == 1) {
        if (!meter_single_exposure(run, metered_target)) return;
    } else {
        const frame_analysis *a = f.analysis(0);
        test_scene_change(run, a);
        if (!a || !a->histogram) return;
        convergence_record first{}, last{};
        ae_hdr_exposures(s, f, run.faces_present, in.n, s.requested_limits, s.results, in.ev_shift,
                         run.target, run.pw_changed, s.ratio_limits, &first, &last);
        metered_target = first.target_average;
        s.switch_due = 0;
        s.metered_mean[0] = mean_luminance(a);
        // Has to follow ae_hdr_exposures, whose targets and records it copies into the state.
        if (s.alternating) meter_alternating(run, a, first, last);
        if (ae_hdr_face_hold(run)) end_face_hold(s, f);
    }

    // A frozen frame that was metered keeps its earlier flash decision and frame counter.
    if (!run.frozen) {
        first_flash_status(s) = decide_flash(run);
        s.frame_counter = 0;
    }
    ae_dc_iris_step(run, metered_target, s.metered_mean[0]);
    run.cadence_phase = 0;
    // In the alternating mode the two totals stay as they were metered.
    if (!s.alternating)
        ae_stabilize_run_exposures(f, s, s.results, in.n, run.pw_changed, run.frozen,
                                   run.ev_changed, run.searching, run.stabilise, run.target);
}

}  // namespace zo
