// The second half of the AE run: the cadence plan, motion and flash rules,
// the split of every total into time and gains within the limits with
// flicker snapping and sensor quantisation, then the results, the flags, the
// state the next run needs and the frame's blackboard bytes.
#include <algorithm>
#include <cmath>

#include "ae/ae_flicker_frame.h"
#include "ae/ae_hdr_plan.h"
#include "ae/ae_numeric.h"
#include "ae/ae_results.h"
#include "ae/ae_run_steps.h"
#include "ae/ae_sensor_step_memo.h"
#include "ae/ae_sensor_units.h"
#include "analysis/frame_view.h"

namespace zo {

namespace {

constexpr uint32_t descriptor_request_mode = 5;
constexpr uint32_t mode_switch_hold_us = 500000;

void adapt_to_motion(ae_run_context &run) {
    ae_state &s = run.s;
    if (!(s.feature_mask & 1u)) return;
    const float v = float(run.motion);
    for (uint32_t i = 0; i < run.in.n; ++i) {
        exposure_limits &l = s.requested_limits[i];
        const uint32_t half = l.program_time_1 / 2;
        const uint32_t cut1 = trunc_u32(float(half) * std::min(v, 25.0f) / 25.0f);
        const uint32_t p1 =
            std::max(l.program_time_1 - std::min(cut1, l.program_time_1), l.min_exposure_time);
        const uint32_t span =
            l.program_time_2 > l.program_time_1 ? l.program_time_2 - l.program_time_1 : 0;
        const uint32_t cut2 = trunc_u32(float(span) * std::min(v, 33.0f) / 33.0f);
        const uint32_t p2 = std::max(l.program_time_2 - std::min(cut2, l.program_time_2), p1);
        l.program_time_1 = p1;
        l.program_time_2 = p2;
    }
}

float ramp(float x, float x0, float y0, float x1, float y1) {
    if (x >= x1) return y1;
    if (!(x > x0)) return y0;
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

void limit_preflash(ae_run_context &run) {
    ae_state &s = run.s;
    if (first_flash_status(s) != 2 || s.preflash_count != 1) return;
    uint32_t t =
        std::min(run.target[0][0], std::min(s.flash_saved_total, s.previous_target_total[0]));
    t = std::min(t, largest_total(s.requested_limits[0]));
    const int32_t d = run.frame.from_af().focus_distance_mm;
    const float a = d <= 0 ? 0.5f : ramp(float(d), 85.0f, 0.5f, 3000.0f, 1.0f);
    const float lux = float(saturating_trunc<int32_t>(run.frame.lux().value_or(0.0f)));
    const float b = ramp(lux, 100.0f, 0.25f, 3000.0f, 1.0f);
    const uint32_t limited = trunc_u32(float(t) * b * a);
    run.target[0][0] =
        std::max(s.config.flash_total_min, std::min(limited, s.config.flash_total_max));
}

void set_flash_power(ae_state &s) {
    flash_result *flash = s.storage.flash;
    flash[0].power = flash[0].status != 0 ? 100 : 0;
    if (!s.flash_info) {
        s.results->flash_count = 1;
        return;
    }
    s.results->flash_count = std::min<uint32_t>(s.flash_info->num_flashes, 2);
}

float aperture_fnumber(const ae_state &s) {
    if (s.optics && s.optics->has_aperture && s.aperture_info && s.aperture_info->fnumber_x100 > 0)
        return float(s.aperture_info->fnumber_x100) / 100.0f;
    return -1.0f;
}

const exposure_optics *optics_of(const ae_state &s) {
    return s.has_optics_factors ? &s.optics_factors : nullptr;
}

void finish_exposure(const ae_state &s, exposure_parameters &p, sensor_units &u, bool with_units) {
    float product = 1.0f;
    for (uint32_t k = 0; k < stage_count(p); ++k) product *= p.stages[k].gain;
    p.iso = saturating_trunc<int32_t>(float(s.base_iso) * product + 0.5f);
    p.analog_gain = stage_gain_at(p, s.analog_stage_index);
    p.digital_gain = stage_gain_at(p, s.digital_stage_index);
    if (!with_units) return;
    if (s.analog_stage_index >= 0 && s.analog_stage_index < int32_t(max_gain_stages))
        u.analog_code = u.stage_codes[s.analog_stage_index];
    if (s.digital_stage_index >= 0 && s.digital_stage_index < int32_t(max_gain_stages))
        u.digital_code = u.stage_codes[s.digital_stage_index];
}

// The exposures of a plan run from the shortest to the longest. The metering,
// the geometric fill, the pairwise ratio bounds and the stabiliser each move
// the totals on their own, and none of them looks at the pair below the
// longest exposure: where the longest is held at its limit or smoothed, the
// one before it can come out longer. A total above the next one comes down to
// it, so the longest keeps the shadows it was metered for and the shorter
// ones only spare more highlights. Exposures the caller set are left as set.
bool plan_is_ordered_automatically(const ae_run_context &run) {
    const ae_run_inputs &in = run.in;
    if (in.manual_totals || in.n < 2) return false;
    for (uint32_t i = 0; i < in.n; ++i)
        if (run.manual_time[i] || run.manual_gain[i]) return false;
    return true;
}

// Each total at most the next one's; above[i] is what exposure i may reach.
bool order_plan_totals(ae_run_context &run, uint32_t p, const uint32_t *above) {
    bool moved = false;
    for (uint32_t i = run.in.n - 1; i > 0; --i) {
        uint32_t &t = run.target[i - 1][p];
        const uint32_t bound = std::min(run.target[i][p], above[i]);
        if (t > bound) {
            t = bound;
            moved = true;
        }
    }
    return moved;
}

// The sensor units of a plain multi-exposure plan are written only where its
// limiter quantises a time or a stage, and only for the exposures it moves:
// units kept from an earlier run would program the sensor with that run's
// exposure while the parameters say another, and a plan metered on such
// frames runs away. Each run starts them empty; an exposure whose time was
// quantised gets the codes of the gains it ended with.
void complete_plan_units(const ae_state &s, const exposure_parameters &P, sensor_units &u) {
    if (u.coarse_integration == 0) return;
    const std::span<const cmc_gain_stage> stages = usable_gain_stages(s.gain_stages);
    for (uint32_t j = 0; j < stages.size() && j < stage_count(P); ++j)
        u.stage_codes[j] = nearest_gain_code(stages[j], P.stages[j].gain);
}

// What every plan entry of a run shares: the snapping's reading of the frame
// and the sensor step's last inputs and results.
struct plan_entry_steps {
    flicker_snap_frame flicker;
    sensor_step_memo sensor;
};

void distribute_once(ae_run_context &run, uint32_t p, float fnumber, plan_entry_steps &steps) {
    ae_state &s = run.s;
    const ae_run_inputs &in = run.in;
    const uint32_t n = in.n;
    exposure_limits limits[ae_exposures];
    uint8_t time_locked[ae_exposures] = {};
    const exposure_optics *optics = optics_of(s);
    const bool paired = run.two_exposure_state;
    ae_two_exposure_split split;
    bool &shared_budget = split.shared_budget;
    const bool plain_plan = n > 1 && !paired && !s.alternating;
    for (uint32_t i = 0; i < n; ++i) {
        if (plain_plan) s.storage.units[i][p] = {};
        s.storage.exposures[i].index = i;
        exposure_parameters &P = s.storage.parameters[i][p];
        set_stage_layout(s, P);
        P.aperture_fnumber = fnumber;
        P.nd_filter = 0;
        if (i == 0 && paired) split = ae_split_two_exposures(run, p);
        limits[i] = s.requested_limits[i];
        time_locked[i] = run.manual_time[i];
        s.storage.plan_ids[i][p] = s.plan_id_counter + p;
        calculate_distribution(&limits[i], run.target[i][p], &P);
        limit_and_redistribute_mode(&limits[i], &P, time_locked[i]);
        update_total_target_exposure(optics, &P);
        if (i == 0 && paired && shared_budget)
            ae_share_frame_budget(s.requested_limits[1], P.exposure_time);
    }

    // A plan of several exposures holds the ratios between them before the
    // flicker snapping and again after it; the alternating mode's long
    // exposure alone is snapped, with exposure 0 following its gains.
    const bool long_alone = s.alternating && s.alternate_index == 1 && !split.equal_split;
    if (n > 1 && !long_alone)
        ae_limit_hdr_ratios(s.config.ratios, s.ratio_limits, limits, optics, run.manual_gain,
                            time_locked, n, p, s.storage.exposures);

    flicker_bookkeeping book{s.flicker_class, s.flicker_times, s.frame_time, s.period_locked};
    const uint32_t applied = s.results->applied_flicker_mode;
    for (uint32_t i = long_alone ? 1 : 0; i < n; ++i) {
        if (run.manual_time[i] || run.manual_gain[i]) continue;
        exposure_parameters &P = s.storage.parameters[i][p];
        time_locked[i] = steps.flicker.snap(s.flicker, applied, &P, &limits[i], &book, n, i);
        if (paired && time_locked[i] && i == 0) {
            limits[0].max_exposure_time = P.exposure_time;
            if (shared_budget) {
                ae_share_frame_budget(limits[1], P.exposure_time);
                calculate_distribution(&limits[1], run.target[1][p], &s.storage.parameters[1][p]);
            }
        } else if (paired && time_locked[i] && i == 1) {
            if (split.equal_split) {
                P.exposure_time = s.storage.parameters[0][p].exposure_time;
                copy_gains(&s.storage.parameters[0][p], &P);
            }
            limits[1].max_exposure_time = std::min(limits[1].max_exposure_time, P.exposure_time);
        }
        limit_and_redistribute_mode(&limits[i], &P, time_locked[i]);
        update_total_target_exposure(optics, &P);
        if (long_alone && i == 1) {
            copy_gains(&P, &s.storage.parameters[0][p]);
            update_total_target_exposure(optics, &s.storage.parameters[0][p]);
        }
        if (p + 1 == s.storage.exposures[i].plan_count) s.flicker_times[i] = P.exposure_time;
    }
    s.period_locked = book.period_locked;

    if (n == 1 && run.descriptor) {
        exposure_parameters &P = s.storage.parameters[0][p];
        steps.sensor.limit(s.time_step[0], limits[0].frame_budget, limits[0].frame_budget_max,
                           run.manual_gain[0], time_locked[0], P, s.storage.units[0][p]);
        update_total_target_exposure(optics, &P);
    }
    if (n > 1 && s.alternate_index == 0) {
        ae_limit_hdr_ratios(s.config.ratios, s.ratio_limits, limits, optics, run.manual_gain,
                            time_locked, n, p, s.storage.exposures);
        ae_limit_and_redistribute_hdr(s.config.ratios, s.sensor_timing, in.descriptors,
                                      in.descriptor_count, s.gain_stages, s.ratio_limits, limits,
                                      optics, time_locked, run.manual_gain, n, s.time_step, p,
                                      s.results, s.two_exposure);
    }
    if (run.two_exposure_state && run.descriptor) ae_space_two_exposures(run, p);
    ae_hold_alternating_exposures(run, p);
    const bool with_units = run.descriptor && (n == 1 || run.two_exposure_state);
    for (uint32_t i = 0; i < n; ++i) {
        exposure_parameters &P = s.storage.parameters[i][p];
        sensor_units &u = s.storage.units[i][p];
        if (plain_plan) complete_plan_units(s, P, u);
        finish_exposure(s, P, u, with_units || (plain_plan && u.coarse_integration != 0));
    }
}

void distribute_plan_entry(ae_run_context &run, uint32_t p, float fnumber,
                           plan_entry_steps &steps) {
    ae_state &s = run.s;
    const uint32_t n = run.in.n;
    // The paired and alternating modes place their exposures themselves.
    const bool ordered =
        plan_is_ordered_automatically(run) && !run.two_exposure_state && !s.alternating;
    uint32_t unbounded[ae_exposures];
    std::fill(unbounded, unbounded + ae_exposures, UINT32_MAX);
    if (ordered) order_plan_totals(run, p, unbounded);
    distribute_once(run, p, fnumber, steps);
    if (!ordered) return;
    // The sensor's codes and each exposure's own limits can still leave an
    // exposure a step above the next: again, each total held to the next one
    // as it was realised. Each pass settles at least the longest unsettled
    // pair, so n passes are enough.
    for (uint32_t pass = 0; pass < n; ++pass) {
        uint32_t realised[ae_exposures];
        for (uint32_t i = 0; i < n; ++i)
            realised[i] = s.storage.parameters[i][p].total_target_exposure;
        if (!order_plan_totals(run, p, realised)) break;
        distribute_once(run, p, fnumber, steps);
    }
}

void choose_weight_grid(ae_run_context &run) {
    ae_state &s = run.s;
    weight_grid &w = *s.storage.weights;
    const ae_config &config = s.config;
    s.results->exposure_count = run.in.n;
    if (!w.weights) return;
    if (run.in.metering_mode == 0 && (run.in.priority_mode == 1 || run.in.priority_mode == 2)) {
        w = {1, 1, &s.uniform_weight};
        return;
    }
    for (uint32_t k = 0; k < config.weight_map_count; ++k) {
        const ae_weight_map &g = config.weight_maps[k];
        if (g.metering_mode == run.in.metering_mode)
            w = {g.width, g.height, const_cast<uint8_t *>(g.weights)};
    }
}

// Bit 1: the plan has more than one exposure, or a converged frame clips too
// many of its darkest and brightest pixels.
bool dynamic_range_hint(const ae_run_context &run, uint32_t clipping_threshold) {
    const bool several = run.in.n > 1;
    if (!run.frame) return several;
    if (!run.s.storage.exposures[0].converged) return several;
    const frame_analysis *a = run.frame.analysis(0);
    const kvo_histogram *h = a ? a->histogram : nullptr;
    if (!h || !h->luma || h->bins == 0 || h->luma_count == 0) return false;
    constexpr float weights[5] = {0.4295f, 0.2634f, 0.1662f, 0.0972f, 0.0437f};
    uint64_t dark = 0;
    for (uint32_t k = 0; k < 5 && k < h->bins; ++k)
        dark += trunc_u32(float(h->luma[k]) * weights[k]);
    dark = std::max<uint64_t>(dark, h->luma[0]);
    const uint32_t top = std::min<uint32_t>(h->bins, 256) - 1;
    const double q = double(dark + h->luma[top]) / double(h->luma_count) * 1000.0;
    return q > double(clipping_threshold) || several;
}

void set_flags(ae_run_context &run) {
    ae_state &s = run.s;
    ae_results &r = *s.results;
    const ae_limit_choice &choice = s.limit_choice;
    const uint32_t a = choice.entry.long_exposure_threshold;
    const uint32_t h = choice.entry.hold_time_us;
    const uint32_t k = choice.range_limit;
    uint32_t t = 0;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < run.in.n; ++i) {
        t = std::max(t, run.target[i][0]);
        sum += run.target[i][0];
    }
    const uint32_t status = first_flash_status(s);
    const uint32_t old = r.flags;
    uint32_t flags = 0;
    const bool b0 = t >= a && status == 0;
    if (!b0 && t < k && dynamic_range_hint(run, choice.clipping_threshold))
        flags |= ZO_KVO_AE_FLAG_DYNAMIC_RANGE_HINT;

    bool bit0 = b0;
    if (const frame_view &f = run.frame) {
        if (!s.flag_timestamp_set) {
            s.flag_timestamp = f.timestamp_us();
            s.flag_timestamp_set = 1;
        }
        const bool old0 = (old & ZO_KVO_AE_FLAG_LONG_EXPOSURE) != 0;
        if (b0 == old0)
            s.flag_timestamp = f.timestamp_us();
        else if (f.timestamp_us() - s.flag_timestamp < h)
            bit0 = old0;
    }
    if (bit0) flags |= ZO_KVO_AE_FLAG_LONG_EXPOSURE;

    if (s.descriptor_request) {
        const uint64_t lower = a - a / 10;
        const bool cond = status == 0 && ((s.switch_state == 0 && sum >= a) ||
                                          (s.switch_state == 1 && sum < lower));
        s.switch_pending = cond;
        if (const frame_view &f = run.frame) {
            if (!s.switch_timestamp_set) {
                s.switch_timestamp = f.timestamp_us();
                s.switch_timestamp_set = 1;
                s.switch_state = 0;
            } else if (cond && f.timestamp_us() - s.switch_timestamp >=
                                   std::max<uint64_t>(mode_switch_hold_us, h)) {
                s.switch_state = !s.switch_state;
                s.switch_timestamp = f.timestamp_us();
            }
        }
        if (s.switch_state) flags |= ZO_KVO_AE_FLAG_MODE_SWITCH_REQUEST;
    }
    if (s.alternating && (s.alternate_index != 0) != (s.switch_due != 0))
        flags |= ZO_KVO_AE_FLAG_NEXT_EXPOSURE_INDEX;
    r.flags = flags;
}

void keep_for_next_run(ae_run_context &run) {
    ae_state &s = run.s;
    const ae_run_inputs &in = run.in;
    const frame_view &f = run.frame;
    if (f && f.timestamp_us() != s.last_timestamp) {
        s.frame_counter = add_u32(s.frame_counter, 1);
        s.last_timestamp = f.timestamp_us();
    }
    s.point_given = in.point != nullptr;
    if (in.point) {
        s.last_point[0] = in.point->x;
        s.last_point[1] = in.point->y;
    }
    s.window_given = in.window != nullptr;
    if (in.window) {
        s.last_window[0] = in.window->left;
        s.last_window[1] = in.window->top;
        s.last_window[2] = in.window->right;
        s.last_window[3] = in.window->bottom;
    }
    if (f && f.ir()) {
        s.ir_level = 0.75f * s.ir_level + 0.25f * f.ir_level();
        change_exchange<ae_frame_exchange>(f.toolbox_frame(), [&s](ae_frame_exchange &own) {
            own.ir_level = s.ir_level;
            own.ir_level_smoothed = 1;
        });
    }
    s.previous_flash_status = first_flash_status(s);
    s.previous_frozen = run.frozen;
    s.previous_ev_shift = in.ev_shift;
    s.had_convergence_time = run.timed;
    if (f) {
        s.frame_face_hold = f.from_ae().face_hold;
        const uint32_t e = frame_total_of(f, 0);
        if (e != 0) {
            const float ratio =
                0.6f + 0.4f * (float(s.storage.parameters[0][0].total_target_exposure) / float(e));
            change_exchange<ae_frame_exchange>(f.toolbox_frame(), [ratio](ae_frame_exchange &own) {
                own.exposure_change_ratio = ratio;
            });
        }
    }
    for (uint32_t i = 0; i < in.n; ++i) {
        const exposure_limits &l = s.requested_limits[i];
        exposure_parameters &p = s.storage.parameters[i][0];
        const sound_gain_ranges ranges = sound_ranges_of(l);
        p.low_limit_total = trunc_u32(ranges.minimum_total * float(l.min_exposure_time));
        p.high_limit_total = trunc_u32(ranges.maximum_total * float(l.max_exposure_time));
    }
    if (s.descriptor_request && in.descriptors) in.descriptors[0].mode = descriptor_request_mode;
}

}  // namespace

// Spreads the change from the current total to the target over the plan
// entries of the frames ahead. Totals are u32, so the steps are signed 64-bit.
void ae_plan_cadence(ae_run_context &run) {
    ae_state &s = run.s;
    const ae_config &config = s.config;
    const bool spread = config.cadence_enabled && run.steady && !run.searching && !run.ev_changed;
    const uint32_t plan_count = spread ? ae_plan_entries : 1;
    for (uint32_t i = 0; i < run.in.n; ++i) s.storage.exposures[i].plan_count = plan_count;
    if (!spread) return;
    const int64_t r = std::min<int64_t>(config.cadence_steps + 1, ae_plan_entries);
    // A phase past the spread (periods above four) has no steps left: the
    // next frame takes the target and the rest follow it back.
    const int64_t k = std::clamp<int64_t>(r - run.cadence_phase, 1, ae_plan_entries);
    for (uint32_t i = 0; i < run.in.n; ++i) {
        const int64_t c = s.convergence.current_total[i];
        const int64_t t = run.target[i][0];
        const int64_t q = s.previous_target_total[i];
        for (int64_t j = 0; j < k; ++j) {
            const int64_t step = std::min<int64_t>(run.cadence_phase + 1 + j, r);
            run.target[i][j] = saturate_u32(c + (t - c) * step / r);
        }
        for (int64_t j = k; j < int64_t(ae_plan_entries); ++j)
            run.target[i][j] = saturate_u32(t + (q - t) * (1 + j - k) / (4 - k));
    }
}

void ae_distribute_and_report(ae_run_context &run) {
    ae_state &s = run.s;
    const ae_run_inputs &in = run.in;
    if (run.frame) run.frame.analysis(0);

    const float fnumber = s.optics ? aperture_fnumber(s) : -1.0f;
    for (uint32_t i = 0; i < in.n; ++i) {
        s.storage.parameters[i][0].aperture_fnumber = fnumber;
        s.storage.parameters[i][0].nd_filter = 0;
    }
    s.storage.aperture->fnumber = fnumber;

    s.plan_id_counter += run.matched_entry + 1;
    ae_plan_cadence(run);
    adapt_to_motion(run);
    if (run.frozen && s.frozen_frames == 2) s.flash_saved_total = s.previous_target_total[0];
    limit_preflash(run);
    set_flash_power(s);
    if (in.ev_shift == 0.0f && s.persistent) s.persistent->last_total_exposure = run.target[0][0];

    const uint32_t plan_count = s.storage.exposures[0].plan_count;
    plan_entry_steps steps{flicker_snap_frame(run.frame),
                           sensor_step_memo(s.sensor_timing, run.descriptor, s.gain_stages)};
    for (uint32_t p = 0; p < plan_count; ++p) distribute_plan_entry(run, p, fnumber, steps);

    choose_weight_grid(run);
    s.results->lux = run.frame.filtered_lux();
    set_flags(run);
    keep_for_next_run(run);
    ae_write_run_records(run);
}

}  // namespace zo
