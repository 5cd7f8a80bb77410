// The steps both run variants share: the mode's range and manual white
// point, the seed from the caller's results, the caller's convergence time,
// the fallback to the middle of the range, and the output.
#include <algorithm>
#include <cmath>

#include "awb/awb_flash_white_map.h"
#include "awb/awb_locus_view.h"
#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"
#include "platform/zo_log.h"

namespace zo {

namespace {

// The caller's time is held at the ceiling the filter has room for, and the
// first such is logged.
void take_convergence_time(awb_state &awb, float t) {
    // The negated tests also turn away a NaN. A change below 0.01 s is ignored: after 0.5, 0.505
    // does nothing and 0.52 is taken.
    if (!(t >= 0.0f) || !(std::fabs(t - awb.last_convergence_time) >= 0.01f)) return;
    const float ceiling = awb.convergence_time_ceiling;
    if (t > ceiling && !awb.ceiling_logged) {
        zo_log(log_info, "AWB: convergence time %.2f s held at %.2f s", double(t), double(ceiling));
        awb.ceiling_logged = 1;
    }
    const float held = std::min(t, ceiling);
    std::fill_n(awb.convergence_times, 3, held);
    // Within the room the filter was made with, so a frame takes no memory.
    const uint32_t length = awb_filter_length_of(held);
    // A length of 0 leaves the filter at the length it has.
    if (length > 0) filter_resize_in_place_f(awb.white_point_filter, length);
}

}  // namespace

awb_run_start awb_begin_run(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                            const ::awb_cct_range *range, const awb_white_coordinate *coordinate,
                            float t) {
    // Deleted before anything else, so that a run which writes none of them does not carry an
    // earlier frame's flash values.
    for (makernote_record r :
         {debug_records.awb_non_flash_estimate, debug_records.awb_flash_point,
          debug_records.awb_flash_combined_estimate, debug_records.awb_flash_mapped_point,
          debug_records.awb_flash_exposure_figures, debug_records.awb_flash_weight})
        delete_record(awb.mkn, r);
    awb_run_start s{};
    // Neutral ratios of 1 stand until a later step fills in a white point.
    s.working = awb_results{1.0f, 1.0f, 1.0f, 1.0f, 0, 0.0f};
    awb_range_of_mode(awb, mode, range, s.range);
    awb.current_mode = static_cast<int32_t>(mode);
    if (mode == 9 && coordinate) {
        float white[4];
        s.mode_status = awb_coordinate_white_point(in, awb, *coordinate, white);
        if (s.mode_status == result_ok) {
            s.working.accurate_r_per_g = white[0];
            s.working.accurate_b_per_g = white[1];
            s.working.final_r_per_g = white[2];
            s.working.final_b_per_g = white[3];
        }
    } else if (mode == 12) {
        awb_flash_white_map *map = awb.config.flash_white_map;
        // The gamuts are blended for this frame's flash shares before the map is asked for its
        // point.
        if (map && map->gamut_count > 0) {
            float shares[2];
            awb_flash_shares(in, *map, shares);
            awb_blend_flash_gamuts(*map, shares);
        }
        if (map && awb_flash_map_has_point(*map)) {
            s.working.accurate_r_per_g = map->flash_white_point.x;
            s.working.accurate_b_per_g = map->flash_white_point.y;
        } else {
            // No point in the map: an estimate within the flash light's range.
            s.mode_status = result_bad_data;
            // Replaces the mode's range. The run is then not manual and goes on to a normal
            // estimate; should that fail, the fallback takes the middle, 6000.
            s.range = {5500, 6500};
        }
    }
    s.manual_white_point = (mode == 9 || mode == 12) && s.mode_status == result_ok;
    // The frame counter moves only when a run finishes, so the seeding repeats until one does. A
    // startup count of 0 turns off the easing in awb_finish_run, as the caller's results already
    // give a starting point.
    if (awb.frame_counter == 0 && in.caller_results) {
        awb.rate_carry_us = 0;
        awb_reset_filter_pair(awb.white_point_filter, awb.white_point_companion);
        const float seed[2] = {in.caller_results->accurate_r_per_g,
                               in.caller_results->accurate_b_per_g};
        awb_seed_filter_pair(awb.white_point_filter, awb.white_point_companion, seed);
        awb.light_watch.strong_put = awb.light_watch.ae_left = 0;
        awb.startup_frame_count = 0;
    }
    take_convergence_time(awb, t);
    // Kept after mode 12 may have replaced the range; awb_finish_run reads it to decide on the
    // preference shift.
    awb.run_range = s.range;
    return s;
}

// Mode 12 is left out because it takes its point from the flash map. In mode 9 awb_open_run asks
// this first, so on a flash frame the flash point replaces the manual one.
bool awb_is_flash_frame(const awb_frame_inputs &in, uint32_t mode) {
    return mode != 12 && (in.flash_status == 2 || in.flash_status == 3);
}

// Goes straight from the flash point to the output, past the rate limit, the lock and the
// convergence step.
result_code awb_run_flash_frame(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                                awb_run_start &start, bool keep_copy, const ::awb_cct_range *range,
                                const awb_white_coordinate *coordinate, float t) {
    awb_collect_candidates(in, awb);
    float white[2];
    awb_flash_point(in, awb, start.range, white);
    start.working.accurate_r_per_g = white[0];
    start.working.accurate_b_per_g = white[1];
    return awb_finish_run(in, awb, mode, start.working, keep_copy, range, coordinate, t);
}

// Empties the filter pair so that the old mode's white does not blend into the new one. Only mode
// 0 is seeded again, from the locus at the default CCT; other modes, or a missing locus, leave the
// pair reset.
void awb_reseed_on_mode_change(awb_state &awb, uint32_t mode) {
    awb.rate_carry_us = 0;
    awb_reset_filter_pair(awb.white_point_filter, awb.white_point_companion);
    awb.light_watch.strong_put = awb.light_watch.ae_left = 0;
    const chromaticity_characterization *cc = awb.config.chromaticity;
    float middle[2];
    if (mode != 0 || !cc || !awb_locus::segment_middle(*cc, awb.config.block.default_cct, middle))
        return;
    awb.results.accurate_r_per_g = middle[0];
    awb.results.accurate_b_per_g = middle[1];
    awb_seed_filter_pair(awb.white_point_filter, awb.white_point_companion, middle);
}

int32_t awb_fall_back_to_range(awb_state &awb, const ::awb_cct_range &range, awb_results &working) {
    const chromaticity_characterization *cc = awb.config.chromaticity;
    float middle[2];
    // Summed in 64 bits so that two large limits cannot overflow; the half rounds down, 2300 and
    // 2855 giving 2577.
    const uint32_t cct = static_cast<uint32_t>((uint64_t{range.min_cct} + range.max_cct) >> 1);
    if (!cc || (range.min_cct == 0 && range.max_cct == 0) ||
        !awb_locus::segment_middle(*cc, cct, middle))
        return awb_status_no_estimate;
    // Written to the state as well as to the working results, ahead of awb_finish_run.
    working.accurate_r_per_g = awb.results.accurate_r_per_g = middle[0];
    working.accurate_b_per_g = awb.results.accurate_b_per_g = middle[1];
    return awb_status_range_fallback;
}

// On false neither the candidate, the confidence nor the filter has been touched, so the caller
// must supply its own values, as the plain run does.
bool awb_full_estimate(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                       const ::awb_cct_range &range, bool dynamic, float candidate[2],
                       float &confidence) {
    // A failed collection only keeps the former spread confidence; the candidate count below
    // decides whether the run goes on.
    if (awb_collect_candidates(in, awb) == result_ok)
        awb.histogram_spread_confidence = awb_spread_confidence(awb);
    float combined[2];
    if (awb.candidate_count < awb.config.block.min_candidate_count ||
        awb_combine(in, awb, combined) != result_ok)
        return false;
    if (dynamic) {
        // The combination's grey world doubles as the quick grey world.
        const polygon_vertex &gw = awb.estimates[awb_grey_world].point;
        const float qgw[2] = {gw.x, gw.y};
        awb.full_estimate_due = awb_estimate_due(in, awb, qgw);
    }
    const awb_combined_estimate estimate{combined[0], combined[1], 0};
    float white[2];
    awb_white_map_point(in, awb, range, estimate, candidate, confidence, white);
    // Corrects the white point but not the candidate, so the plain run's lock watches the
    // uncorrected one.
    if (awb.config.block.skin_mode == 1) awb_face_correct(in, awb, range, white);
    awb_hold_and_store(in, awb, mode, white, confidence);
    return true;
}

void awb_record_status(awb_state &awb, int32_t status) {
    const uint32_t value = static_cast<uint32_t>(status);
    add_record(awb.mkn, debug_records.awb_status, &value, 1);
}

// The common exit of both variants. The order matters: CCT, final point and distance must be set
// before the preference shift, which reads the CCT and keeps a face weight only at distance 0.
result_code awb_finish_run(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                           awb_results &working, bool keep_copy, const ::awb_cct_range *range,
                           const awb_white_coordinate *coordinate, float t) {
    if (const chromaticity_characterization *cc = awb.config.chromaticity) {
        const float at[2] = {working.accurate_r_per_g, working.accurate_b_per_g};
        float index = 0.0f, weight = 0.0f;
        uint32_t cct = working.cct;
        awb_sensor_rgb_to_cct_segment(awb_locus::points(*cc), at, awb_locus::count(*cc), &index,
                                      &cct, &weight);
        working.cct = cct;
    }
    // The final point starts equal to the accurate one; only the preference shift below parts
    // them.
    working.final_r_per_g = working.accurate_r_per_g;
    working.final_b_per_g = working.accurate_b_per_g;
    // Frame 5 of 10 with a distance of 0.1 gives 0.5 * (0.1 - 0.4) + 0.4 = 0.25. The test also
    // rules out a division by a startup count of 0.
    if (awb.frame_counter < awb.startup_frame_count) {
        // Over the first frames the distance eases in from 0.4.
        working.distance_from_convergence =
            awb.frame_counter == 0 ? 0.4f
                                   : static_cast<float>(awb.frame_counter) /
                                             static_cast<float>(awb.startup_frame_count) *
                                             (working.distance_from_convergence - 0.4f) +
                                         0.4f;
    }
    // The shift applies only to a run without a CCT range, 0 to 0, and needs at least two
    // preference rows.
    if (awb.run_range.min_cct == 0 && awb.run_range.max_cct == 0 &&
        awb.config.block.preference_row_count > 1)
        awb_shift_preference(in, awb, working);
    // A locus that folds back on itself (a tuning that is not the sensor's)
    // can place white at negative ratios, which no gain can be made of. The
    // fallback and the mode change may have written the accurate point
    // already: it goes back too.
    if (!awb_white_points_sound(working)) {
        // Returning here leaves the frame counter and the last mode unmoved, so the next run sees
        // the same mode change or first frame again.
        awb.results = awb.sound_results;
        return result_bad_data;
    }
    // The one place that renews the sound results, after the check, so that a later unsound run
    // has a point to return to.
    awb.results = awb.sound_results = working;
    if (keep_copy) awb.results_copy = working;
    awb_write_records(in, awb, working);
    ++awb.frame_counter;
    awb.last_mode = static_cast<int32_t>(mode);
    if (keep_copy) {
        awb.caller_range = range ? *range : ::awb_cct_range{0, 0};
        awb.caller_coordinate = coordinate ? *coordinate : awb_white_coordinate{0, 0};
    }
    // Stores the time as the caller gave it, not as held at the ceiling, so a repeated long time
    // does not resize the filter each frame. A time of 0 or less is not remembered.
    if (t > 0.0f) awb.last_convergence_time = t;
    return result_ok;
}

}  // namespace zo
