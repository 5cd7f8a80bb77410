// The AF step of one frame: the caller's request, the tilt, the focus window,
// the assist light and still request, the region grid and its sums, the lens
// by focus mode, and the results in the caller's lens units.
#include "af/af_run.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "af/af_debug_rings.h"
#include "af/af_depth.h"
#include "af/af_focus_window.h"
#include "af/af_lens_model.h"
#include "af/af_peak_summary.h"
#include "af/af_records.h"
#include "af/af_region_sums.h"
#include "af/af_search.h"
#include "af/af_self_calibration.h"
#include "af/af_still_request.h"
#include "af/af_window_choice.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

// Changes of the tilt ratio up to this are noise.
constexpr float tilt_tolerance = 0.05f;

bool is_automatic(uint32_t mode) {
    return mode == af_mode_auto || mode == af_mode_auto_own_start_rules ||
           mode == af_mode_auto_plain || mode == af_mode_auto_no_depth;
}

void take_request(af_state &af, const af_run_request &q) {
    if (q.start_new_search) af_reinit(&af);
    if (q.focus_mode != af.focus_mode) {
        af.focus_mode = q.focus_mode;
        if (q.focus_mode == af_mode_auto) af_reinit(&af);
    }
    af.metering_mode = q.metering_mode;
    af.focus_range_mode = q.focus_range_mode;
    if (q.manual) {
        af.manual_distance_mm = q.manual->distance_mm;
        af.manual_focal_distance = q.manual->focal_distance;
        // The caller's action is 32 bits wide: values past a byte mean a lens
        // position as every other unnamed value does.
        af.manual_action =
            static_cast<uint8_t>(std::min<uint32_t>(q.manual->action, af_manual_other));
        af.manual_lens_position = to_internal_position(af, q.manual->lens_position);
    }
}

// The tilt ratio -x / y of the newest accelerometer event, within one unit of
// tilt either way; an event without a ratio (both components 0) is ignored.
void take_tilt(af_state &af, float x, float y) {
    const float ratio = -x / y;
    if (std::isnan(ratio)) return;
    af.gravity = std::clamp(ratio, -1.0f, 1.0f);
    if (std::fabs(af.gravity_applied - af.gravity) > tilt_tolerance) {
        af.gravity_applied = af.gravity;
        apply_tilt_offset(af);
    }
}

// The lens target of a direct mode, kept within the actuator's range.
void drive_to(af_state &af, int32_t p, int64_t target) {
    af.next_position = static_cast<int32_t>(std::clamp<int64_t>(target, 0, lens_span(af.lens)));
    af.results.lens_action = p != af.next_position;
    af.results.status = af_status_success;
    af.depth_layout_changed = 1;
}

// Assist light and the still request; true when the scene counts as in focus
// already and the run ends here.
bool take_still_request(af_state &af, const af_frame_view &view, const af_run_request &q,
                        int32_t p) {
    af_results &r = af.results;
    if (q.frame_use != af_use_video && af.still_iterations == 0 && view.present) {
        const int32_t lux = saturating_trunc<int32_t>(view.lux);
        r.use_assist_light = (lux < af.tuning.assist_lux_flash_auto && q.flash_mode == 0) ||
                             (lux < af.tuning.assist_lux_flash_on && q.flash_mode == 1);
    }
    if (q.frame_use == af_use_still_request && af.still_iterations == 0) {
        if (r.use_assist_light) {
            af.assist_requested = 1;
            af_reinit(&af);
        } else if (r.status == af_status_idle) {
            if (af.last_frame_use == af_use_none && p != 0 &&
                scene_is_in_focus_idle(&af, af_use_none)) {
                r.status = af_status_success;
                r.next_lens_position = q.lens_position;
                af.next_position = p;
                r.lens_action = 0;
                r.focal_distance =
                    calculate_focal_distance_from_lens_position(p, &af.range_a, &af.lens);
                return true;
            }
            af_reinit(&af);
        }
    }
    if (q.frame_use != af_use_still_request) {
        af.still_done = 0;
        af.assist_requested = 0;
        af.last_frame_use = q.frame_use;
    }
    af.frame_use = q.frame_use;
    return false;
}

// True when the chart flag changed this frame.
bool take_chart(af_state &af, const af_frame_view &view) {
    const uint8_t previous = af.window.bw_chart;
    af.window.bw_chart = view.present && view.bw_chart_detection_on ? view.bw_chart_detected : 0;
    return af.window.bw_chart != previous;
}

bool lens_still_moving(uint64_t now_us, uint64_t move_start_us, uint64_t duration_us) {
    const uint64_t elapsed = now_us > move_start_us ? now_us - move_start_us : 0;
    return elapsed <= duration_us;
}

// A movement start the driver dates after the frame, or a frame clock that
// stands still, would keep the lens moving for ever: once the frames waited
// the movement time by their own clock, or a still request's worth of frames,
// the lens counts as still.
bool lens_wait_over(const af_state &af, uint64_t now_us) {
    if (af.lens_moving_count == 0) return false;
    const uint64_t waited = now_us > af.lens_wait_start_us ? now_us - af.lens_wait_start_us : 0;
    const uint32_t frames = std::max<uint32_t>(af.tuning.max_af_iter_still_request, 8);
    return waited > af.lens.movement_time_us || af.lens_moving_count >= frames;
}

// The automatic modes up to the contrast driver; true when the run ends here.
bool run_automatic(af_state &af, const af_frame_view &view, const af_run_request &q) {
    if (af.search.concluded || af.results.lens_action == 1 || af.lens_moving_count != 0) {
        if (lens_still_moving(view.timestamp_us, q.lens_move_time_us, af.lens.movement_time_us) &&
            !lens_wait_over(af, view.timestamp_us)) {
            if (af.lens_moving_count == 0) af.lens_wait_start_us = view.timestamp_us;
            ++af.lens_moving_count;
            af.lens_moving = 1;
            af.results.lens_action = 0;
            return true;
        }
        if (af.lens_moving) {
            af.lens_moving = 0;
            af.lens_moving_count = 0;
        }
    }
    af_window &w = af.window;
    if (w.face_lost_time_us != 0) {
        const uint64_t since =
            view.timestamp_us > w.face_lost_time_us ? view.timestamp_us - w.face_lost_time_us : 0;
        if (since < w.face_exit_delay_us) {
            af.results.lens_action = 0;
            return true;
        }
        af_reinit(&af);
        af.face_window_saved = {0, 0, af_coordinate_space, af_coordinate_space};
        w.face_lost_time_us = 0;
    }
    if (w.window_changed || af.face_window_stored) {
        update_scene_change_multiplier(&af);
        af.face_window_stored = 0;
    }
    // The contrast search takes over from here.
    return false;
}

void drive_manual(af_state &af, int32_t p, const focus_range &selected) {
    switch (af.manual_action) {
        case af_manual_keep:
            drive_to(af, p, p);
            return;
        case af_manual_distance:
            af.manual_lens_position = calculate_lens_position_from_focus_distance(
                &af.lens, af.manual_distance_mm, selected);
            break;
        case af_manual_focal_distance: {
            const uint32_t v =
                std::min<uint32_t>(af.manual_focal_distance, std::numeric_limits<int32_t>::max());
            af.manual_lens_position = calculate_lens_position_from_focal_distance(
                &af.lens, static_cast<int32_t>(v), selected);
            break;
        }
        default:
            break;
    }
    drive_to(af, p, af.manual_lens_position);
}

}  // namespace

result_code af_run_on_view(af_state &af, const af_frame_view &view, const af_run_request &q,
                           int32_t *frame_focus_distance_mm) {
    take_request(af, q);
    const int32_t p = to_internal_position(af, q.lens_position);
    // The driver takes p as its position below; the distance follows a move.
    const int32_t previous_position = af.lens_position;
    if (view.present && view.has_tilt) take_tilt(af, view.tilt_x, view.tilt_y);
    const focus_range &selected = af.range_b.nvm_used ? af.range_b : af.range_a;

    take_user_window(af, q.rect, q.metering_mode);
    af_window &w = af.window;
    if (view.present) {
        w.face_exit_delay_us = static_cast<uint32_t>(
            std::min<uint64_t>(view.face_exit_delay_us, std::numeric_limits<uint32_t>::max()));
        af.document_mode = view.document_mode;
        af.stable_face = view.stable_face;
    }
    if (!w.user_window && view.present)
        take_face_window(af, view);
    else
        delete_face_window_state(af);

    af_still_request_begin(af, q.frame_use, q.start_new_search != 0);
    if (!af_still_request_owns(af) && take_still_request(af, view, q, p)) {
        // In focus at once only where a success measured against the noise
        // left the lens; otherwise the request searches.
        if (af_still_request_keep_in_focus(af, p)) return result_ok;
        af.results.status = af_status_idle;
        af_reinit(&af);
    }
    const bool chart_changed = take_chart(af, view);

    const af_grid *grid = view.grid;
    const bool grid_usable = grid && grid->width && grid->height;
    const bool relayout = (w.window_changed || w.layout_pending || chart_changed) && grid_usable;
    if (relayout) {
        const bool enlarged = layout_regions(w, af.layout, grid->width, grid->height,
                                             usable_face_count(view.faces) > 0);
        af.fv_descriptors.luma_scale = uint32_t{w.region_width} * w.region_height;
        write_layout_records(af, *grid, enlarged);
        w.layout_pending = 0;
    }
    const float fv_scale = af_apply_resolution_calibration(af, grid);

    const af_region_inputs inputs{view.grid, view.rgbs, view.luma};
    const bool sums =
        view.present && sum_region_statistics(w, inputs, fv_scale, af.work, af.region_statistics);
    af_calibrate_after_success(af, p);
    if (sums) af_depth_take_frame(af, view, relayout);

    const uint32_t mode = af.focus_mode;
    if (is_automatic(mode) && q.frame_use == af_use_still_request && af_still_request_owns(af)) {
        // A frame taken while the lens moves measures no place.
        const bool waits = sums && run_automatic(af, view, q);
        af_still_request_drive(af, p, sums && !waits);
    } else if (is_automatic(mode)) {
        const bool waits = sums && run_automatic(af, view, q);
        if (!waits && sums && mode != af_mode_no_lens_control)
            do_autofocus(view, af, q.lens_move_time_us, p);
        const uint8_t outcome = af.still_log.outcome;
        if (q.frame_use == af_use_still_request) af_still_request_watch(af, p, sums && !waits);
        if (waits && af.still_log.outcome == outcome) return result_ok;
    } else if (mode == af_mode_infinity) {
        drive_to(af, p, selected.lens_positions[1]);
    } else if (mode == af_mode_hyperfocal) {
        drive_to(af, p,
                 calculate_lens_position_from_focus_distance(&af.lens, af.lens.hyperfocal_mm,
                                                             af.range_b));
    } else if (mode == af_mode_manual) {
        drive_manual(af, p, selected);
    }

    const bool manual_distance =
        mode == af_mode_manual &&
        (af.manual_action == af_manual_distance || af.manual_action == af_manual_focal_distance);
    if (p != previous_position)
        af.results.focus_distance_mm =
            calculate_focus_distance(&af.lens, p, manual_distance ? selected : af.range_a);
    if (view.present && frame_focus_distance_mm)
        *frame_focus_distance_mm = calculate_focus_distance(&af.lens, af.next_position, af.range_a);

    summarise_peaks(af);

    af.next_position = std::clamp(af.next_position, 0, lens_span(af.lens));
    af.results.focal_distance =
        calculate_focal_distance_from_lens_position(af.next_position, &af.range_a, &af.lens);
    af.results.next_lens_position = to_caller_position(af, af.next_position);

    record_debug_rings(af, q.lens_position, view.present ? view.lux : 0.0f);
    write_run_records(af);
    w.window_changed = 0;
    return result_ok;
}

}  // namespace zo

extern "C" result_code af_run(atbx_frame *frame, af_state *af, uint32_t frame_use,
                              uint32_t focus_mode, uint32_t focus_range,
                              uint32_t focus_metering_mode, uint32_t flash_mode,
                              const af_focus_window *window, int32_t lens_position,
                              uint64_t lens_movement_start_timestamp,
                              const manual_focus_params *manual, uint8_t trigger_new_search) {
    if (!af) return result_bad_argument;
    const uint32_t exit_delay_us = frame_use == af_use_video
                                       ? af->tuning.face_video.face_exit_delay_us
                                       : af->tuning.face_still.face_exit_delay_us;
    const zo::af_frame_view view = zo::af_read_frame(zo::frame_view(frame), exit_delay_us);
    const zo::af_run_request request{frame_use,     focus_mode,
                                     focus_range,   focus_metering_mode,
                                     flash_mode,    window,
                                     lens_position, lens_movement_start_timestamp,
                                     manual,        trigger_new_search};
    // Runs that end before the lens is decided leave the frame as it was.
    int32_t focus_distance_mm = -1;
    const result_code rc = zo::af_run_on_view(*af, view, request, &focus_distance_mm);
    if (frame && focus_distance_mm >= 0) zo::af_frame_set_focus_distance(frame, focus_distance_mm);
    return rc;
}
