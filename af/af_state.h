// Everything auto focus knows about one camera, in one zero-filled heap block
// followed by the two self-calibration sections; the per-region arrays live in
// a work block of their own, sized for the tuned region count. Private to af/.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>

#include "af/af_calibration.h"
#include "af/af_depth_state.h"
#include "af/af_module.h"
#include "core/config/focus_range.h"
#include "toolkit/ssim.h"

// Values of af_results.status.
enum af_status : int32_t {
    af_status_idle = 0,
    af_status_search_started = 1,
    af_status_searching = 2,
    af_status_success = 3,
    af_status_failed = 4,
    af_status_depth_search = 5,
};

// Values of the caller's focus mode.
enum af_focus_mode : uint32_t {
    af_mode_auto = 0,
    af_mode_infinity = 1,
    af_mode_hyperfocal = 2,
    af_mode_manual = 3,
    af_mode_no_lens_control = 4,
    af_mode_auto_own_start_rules = 5,
    af_mode_auto_plain = 6,
    af_mode_auto_no_depth = 7,
};

// Values of the caller's frame use.
enum af_frame_use : uint32_t {
    af_use_continuous_still = 0,
    af_use_still_request = 1,
    af_use_none = 2,
    af_use_video = 3,
};

// Values of manual_focus_params.action as the state keeps them (a byte); any
// other value drives the lens to the given position.
enum af_manual_action : uint8_t {
    af_manual_keep = 0,
    af_manual_distance = 1,
    af_manual_focal_distance = 3,
    af_manual_other = 255,
};

// One face-tracking set of the tuning (video or still).
struct af_face_tracking {
    uint8_t size_change_pct;
    uint8_t size_change_pct_rotated;
    uint8_t rotation_limit;
    uint16_t face_multiplier;  // 256 = 1.0
    uint32_t face_exit_delay_us;
};

struct af_tuning_values {
    std::array<int32_t, 11> fv_thresholds;
    int32_t af_search_start_rows[2][8];  // row 0 still, row 1 video
    int32_t scene_change_divisors[5];
    uint32_t min_lux_caf_suspend_video;
    uint32_t reference_min_contrast_magnitude;
    uint16_t af_level;
    uint16_t assist_lux_flash_auto;
    uint16_t assist_lux_flash_on;
    uint8_t max_af_iter_still_request;
    uint8_t step_divisor_caf_still;
    uint8_t step_divisor_caf_video;
    uint8_t step_divisor_af;
    uint8_t max_failed_search_iterations;
    uint16_t scene_change_multiplier;  // 256 = 1.0
    af_face_tracking face_video;
    af_face_tracking face_still;
    uint8_t default_position_index;
    float depth_parameters[3];  // band scales idle and searching, least weak confidence
    uint8_t depth_flags[2];     // centre region first; depth search under a face window
};

struct lens_model {
    focus_range cmc_range;
    focus_range configured_range;
    uint16_t focal_length;  // 10 um
    uint16_t extension[7];  // um, infinity to 85, 100, 300, 500, 950, 1200 mm, hyperfocal
    uint16_t offset_up_to_horz;
    uint16_t offset_horz_to_down;
    uint16_t min_distance_mm;
    uint16_t pixel_size;
    uint16_t pixel_size_2;
    uint16_t hyperfocal_mm;
    uint64_t movement_time_us;
    uint8_t per_step_timing;
    int32_t range_max;
    int32_t range_min;
};

// A rectangle of the 0..8192 space.
struct af_window_rect {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};

// The focus window and its region grid over the AF filter grid.
struct af_window {
    af_window_rect rect;
    uint16_t origin_x;  // AF-grid cells
    uint16_t origin_y;
    uint16_t region_width;
    uint16_t region_height;
    uint16_t span_blocks_x;  // columns + 1
    uint16_t span_blocks_y;  // rows
    uint16_t overlap_factor;
    uint16_t region_count;
    uint16_t columns;
    uint16_t rows;
    uint16_t default_columns;
    uint16_t default_rows;
    uint16_t half_count;
    uint16_t third_count;
    uint16_t quarter_count;
    uint16_t fifth_count;
    uint16_t sixth_count;
    uint16_t three_quarter_count;
    uint16_t two_thirds_count;
    uint16_t width_pct;
    uint16_t height_pct;
    uint16_t window_changed;
    uint16_t layout_pending;
    af_depth_layout depth;
    uint8_t user_window;
    uint8_t face_window;
    uint32_t face_exit_delay_us;
    uint64_t face_lost_time_us;  // 0: no face lost
    uint8_t narrow_window;
    int32_t face_extra[2];  // the face record's two angles
    uint8_t bw_chart;
};

struct af_region_layout {
    uint32_t *mask;  // mask_words words
    int32_t above;
    int32_t left;
    int32_t right;
    int32_t below;
    int32_t top_left;
    int32_t top_right;
    int32_t bottom_left;
    int32_t bottom_right;
    int32_t centre;
    uint32_t centre_cross_mask;
    uint16_t last_row_start;
};

// The frame's region sums; i32 arrays of the region count.
struct af_region_statistics {
    int32_t *fv1;
    int32_t *fv2;  // NULL on a frame without the second filter
    int32_t *fv1_scaled;
    int32_t *fv2_scaled;
    int32_t *luma;
    int32_t *unsaturated_luma;
    int32_t *unsaturated_cells;
    int32_t *fv1_ring;  // 15 frames each
    int32_t *fv2_ring;
    int32_t *luma_ring;
    int32_t *position_ring;
    int32_t *saturation;
    int32_t *max_saturation;
    int32_t *luma_at_max_saturation;
    int32_t *max_luma;
    int32_t *saturation_at_max_luma;
    int32_t *fv1_at_max_luma;
    uint32_t cells_per_block;
    uint8_t present;      // the sums belong to this frame
    uint8_t has_filter2;  // fv2 holds this frame's second filter; its arrays stay laid out
};

// What a search measured where: the lens position and the summed first-filter
// value of the search's regions of its latest frames, for the sharpest sample
// and whether the samples on both sides of it fell.
struct af_sample_log {
    static constexpr int32_t capacity = 32;
    int32_t position[capacity];
    int64_t value[capacity];
    uint8_t count;
    uint8_t next;         // the slot the next sample takes
    uint8_t rescued;      // the search has once been turned to its sharpest sample
    uint8_t fine_turned;  // the fine pass has once crossed back over its start
};

// A still request from outside the search: the frames it has had, what it
// measured where, and its outcome once given. A request whose search ended
// without a peak measured against the noise goes on from the samples here;
// its outcome holds until the next request.
struct af_still_request_log {
    static constexpr int32_t capacity = 32;
    static constexpr int32_t central_capacity = 9;
    int32_t position[capacity];
    float value[capacity];  // the log's regions' summed first filter per unit of brightness
    // Of the central regions, those the log reads (bit k for the k-th); all
    // of them until some show a nearer peak of their own.
    uint16_t read_mask;
    uint8_t central_count;
    uint8_t count;
    uint8_t open;       // a still request is running
    uint8_t frames;     // of it, every frame it has had
    uint8_t outcome;    // 0 none yet, else the status it ended with
    uint8_t driving;    // the search ended without evidence: the log drives the lens
    uint8_t evidenced;  // a success with evidence left the lens at evidenced_at
    // The search's status 0 went out as 1 for the request's sake; the search
    // gets its own back on the next frame.
    uint8_t idle_published;
    // The depth grid led the search: its confidence is the evidence.
    uint8_t depth_led;
    // Frames the place asked for has been waited for without a sample there.
    uint8_t asked_waits;
    // The samples read the central regions, not every search region.
    uint8_t central;
    // The side past a placed top the log walks to look for a higher peak (1
    // towards 0, 2 towards the end of the travel, 0 none yet), and the
    // sample whose place was the top it walks from.
    uint8_t beyond_side;
    uint8_t beyond_from;
    int32_t asked;  // where the log sent the lens, -1 nowhere
    int32_t final_position;
    int32_t evidenced_at;
};

// Scalars of the contrast search that the run and the reset touch.
struct af_search_state {
    int32_t status_copy;
    uint32_t *excluded_mask;
    uint32_t *candidate_mask;
    // Regions that rose when the search turned: kept out of the fall counts.
    // No rule marks a region yet.
    uint32_t *rising_mask;
    int32_t pass;
    int32_t phase;
    int32_t direction;
    int32_t previous_direction;
    int32_t previous_position;
    int32_t start_position;
    int32_t range_check;
    int32_t fine_step;
    int32_t coarse_step;  // at least 1
    uint16_t candidate_count;
    uint8_t search_flags;
    uint8_t frames_in_search;
    uint8_t exposure_state;
    uint8_t fine_step_count;
    // Frames the scene-change test has looked back over since the peak
    // was chosen: its look-back starts that deep.
    uint8_t scene_change_depth;
    uint8_t pass_start;
    uint8_t started_near;
    uint8_t reversal_pending;
    uint8_t previous_use_filter2_peak;
    uint8_t fine_samples;  // frames of the second pass's fine sweep
    uint8_t fine_held;     // of them, the frames held at its start for the noise
    uint8_t sweep_held;    // the main sweep held once and measured the noise
    // The change common to every region from frame to frame (the light's,
    // the sensor's) as a share of a region's value, in 65536ths: the noise
    // above leaves it out, yet it moves every value the fine pass compares.
    uint16_t fine_common_noise;
    int32_t fine_noise;  // the fine sweep's margin over frame-to-frame noise
    // The same noise as a share of each region's lowest focus value.
    float fine_relative_noise;
    // A search stopped without counting a failure waits for the next one:
    // the depth grid's idle step holds off until it begins.
    uint8_t restart_after_stop;
    // Searches started again after such a stop since the last that ended.
    uint8_t stop_restarts;
    int32_t fine_target;  // the peak the fine sweep started from
    // Regions the pruning took out after the search turned, and those it
    // found turned; cleared every searching frame.
    uint8_t reversal_drop_count;
    uint8_t reversal_turn_count;
    uint16_t changed_count;  // regions changed when the search started
    uint16_t far_reasons;    // why the last far sweep ended (af_far_sweep_reasons)
    uint16_t reliable_candidate_count;
    uint8_t failure_count;
    uint8_t concluded;  // the peak is found
    uint8_t use_filter2_peak;
    uint8_t stopped;
    uint8_t result_reported;
    float focus_change_factor;
};

struct af_peak_state {
    int32_t *peak1;
    int32_t *peak2;
    int32_t *peak1_low;
    int32_t *peak1_high;
    int32_t *peak2_low;
    int32_t *peak2_high;
    // The values at the start of the current pass.
    int32_t *previous_peak1;
    int32_t *previous_peak1_low;
    int32_t *previous_peak1_high;
    int32_t *previous_peak2;
    int32_t *previous_peak2_low;
    int32_t *previous_peak2_high;
    // Copies taken when the start phase turns round.
    int32_t *peak1_at_reversal;
    int32_t *peak2_at_reversal;
    int32_t *sorted_peaks;
    int32_t *sorted_regions;
    uint32_t *accepted;
    uint32_t *report;  // the region's peak may go to the run's peak summary
    uint32_t *peak1_found;
    uint32_t *peak2_found;
    uint32_t *edge_start;
    uint32_t *disturbed;
    // The last parabola fitted through three of the region's filter-1
    // samples, fv = a x^2 + b x + c; valid only once fitted in this pass.
    double *parabola_a;
    double *parabola_b;
    double *parabola_c;
    uint8_t *parabola_valid;
    uint16_t accepted_count;
    // Counted among the accepted regions each searching frame: peaks behind
    // the lens, regions whose peak says focus lies far, regions at the near
    // edge, and those of the far ones above the last row.
    uint16_t behind_count;
    uint16_t far_peak_count;
    uint16_t near_edge_count;
    uint16_t low_row_count;
    int32_t edge_start_count;
    int32_t near_limit;              // a far sweep turns below it; 0 none
    int32_t chosen_region;           // -1 none
    int32_t previous_chosen_region;  // the second choice, -1 none
    int32_t lowest_peak;
    int32_t highest_peak;
};

struct af_search_counters {
    int32_t *stored_fv1;
    int32_t *stored_fv2;
    int32_t *stored_luma;
    int32_t *max_fv_swing;
    int32_t stored_lux;
    // Regions changed against the stored values, by level 1..5 (index 0
    // unused); a region counts at a level only when it counts at all lower.
    int32_t up_counts[6];
    int32_t down_counts[6];
    int32_t luma_counts[4];  // levels 1..3
    uint16_t strong_drop_count;
    // The region with the largest focus value above T[4] (-1 none), the
    // regions that failed the idle in-focus count, and the largest motion.
    int32_t max_fv_region;
    uint16_t unstable_count;
    uint8_t max_motion;
};

// Extremes and level counts of the running search, per region.
struct af_search_snapshots {
    int32_t *search_max1;
    int32_t *search_min1;
    int32_t *pass_max1;
    int32_t *fall_start1;
    int32_t *max_rise1;
    int32_t *max_drop1;
    int32_t *rebound1;
    int32_t *previous_rebound1;  // of the previous pass
    int32_t *previous_max_drop1;
    int32_t *pass_max2;
    int32_t *search_min2;
    int32_t *max_rise2;
    int32_t *recovery_count;  // frames the region climbed back to its fall start
    int32_t *scratch;
    int32_t rise_level_counts[5];
    int32_t drop_level_counts[5];
    int32_t swing_level_counts[5];
};

struct af_scene_descriptors {
    float *region_weight;
    float *in_focus_ratio;
    float *previous_in_focus_ratio;
    float *in_focus_ratio_change;
    int32_t *expected_peak;
    int32_t *peak_distance;
    float *step_factor;  // each region's share of the next step, and its weight
    float *step_weight;
    uint8_t *focus_class;
    uint8_t *previous_focus_class;
    uint8_t *in_focus_flag;
    uint8_t *near_focus_flag;
    uint8_t *blurred_flag;
    uint8_t *blurred_since_start;  // 1 from the search start until first not blurred
    uint32_t *class_bits;          // 1 << every focus class the region took in this search
    int32_t focus_class_counts[6];
    // Counted by the peak tracking, cleared every searching frame: regions
    // near focus on their front side, late risers near focus, and late risers
    // that counted as rising.
    int32_t front_count;
    int32_t front_central_count;
    int32_t late_rise_count;
    int32_t late_rise_changes;
    int32_t min_peak_distance;
    float mean_in_focus_ratio;
    float min_in_focus_ratio;
    float max_in_focus_ratio;
    float mean_ratio_change;
    float in_focus_confidence;
    float next_focus_change;
    float contrast_level;  // the frame's focus values in units of T[5], less 1
};

struct af_fv_descriptors {
    uint32_t luma_scale;  // cells of one region block
    int32_t *rise1;
    int32_t *fall1;
    int32_t *rise2;
    int32_t *fall2;
    int32_t *previous_rise1;
    int32_t *previous_rise2;
    int32_t *previous_fall1;
    int32_t *rel_change1;
    int32_t *rel_change2;
    int32_t *previous_fv1;
    int32_t *previous_fv2;
    int32_t *previous_luma;
    int32_t *luma_change;
    int32_t *trend;
    int32_t *previous_trend;
    // Rising (+1) and other (-1) frames in the start phase and the first
    // frames of the second pass.
    int32_t *reversal_marker;
    uint8_t *luma_grid;
    uint8_t *previous_luma_grid;
    zo::ssim_workspace ssim;  // compares the two grids; planes in the work block
    int32_t rising_counts[5];
    // Late risers (rising_counts[3]) that rose by more than a sixty-eighth,
    // the share from which a fall counts: a rise below it is noise.
    int32_t clear_rise_count;
    int32_t falling_counts[5];
    int32_t luma_change_counts[5];
    int32_t fv_class_counts[6];
    int32_t mean_fv1;
    int32_t mean_rel_change;
    int32_t fv1_p30;
    int32_t fv1_p875;
};

// The spread of the regions' peak positions.
struct af_peak_summary {
    int32_t *peaks;
    int32_t *scratch;
    int32_t near_limit;
    int32_t far_limit;
    uint16_t rows;
    uint16_t columns;
};

inline constexpr uint32_t af_debug_ring_frames = 24;

// Per-frame values of the last 24 frames for the makernote.
struct af_debug_rings {
    int32_t lens_positions[af_debug_ring_frames];
    int32_t next_positions[af_debug_ring_frames];
    int32_t excluded_masks[af_debug_ring_frames];
    int32_t peak_masks[af_debug_ring_frames];
    int32_t layout_masks[af_debug_ring_frames];
    int32_t reliable_candidate_counts[af_debug_ring_frames];
    int32_t statuses[af_debug_ring_frames];
    int32_t lux[af_debug_ring_frames];
    int32_t pending_conditions[af_debug_ring_frames];
    int32_t frame_counts[af_debug_ring_frames];
    int32_t *fv1;  // 24 frames x the work block's region capacity
    int32_t *fv2;
};

// The per-region work block; regions = the region count it was laid out for.
struct af_work_block {
    void *base;
    uint16_t regions;
    uint16_t mask_words;
    int32_t *fv2_storage;
    // 64-bit accumulators of the region sums.
    int64_t *fv1_sum;
    int64_t *fv2_sum;
    int64_t *luma_sum;
    int64_t *unsaturated_luma_sum;
    int64_t *unsaturated_cells_sum;
    int64_t *saturation_sum;
    // The still request log's samples of each central region, its own first
    // filter and brightness (capacity x central_capacity each, sample by
    // sample in the order the log gives the regions).
    int32_t *still_region_fv1;
    int32_t *still_region_luma;
};

struct af_state {
    // Request.
    uint32_t focus_mode;
    uint32_t focus_range_mode;
    uint32_t metering_mode;
    uint32_t frame_use;
    uint32_t last_frame_use;
    uint32_t manual_distance_mm;
    uint32_t manual_focal_distance;
    int32_t manual_lens_position;  // internal units
    uint8_t manual_action;

    af_tuning_values tuning;
    lens_model lens;
    af_window window;
    focus_range range_a;  // working range: learned or configured, with the tilt
    focus_range range_b;  // configured, with the tilt

    // Rings and frame facts.
    int32_t lux_ring[4];
    int32_t ae_distance_ring[5];
    int32_t exposure_ring[5];
    uint8_t motion_ring[2];
    int32_t exposure_change;
    // While a search runs (and until its lens has come to rest) every
    // frame's focus values are brought to one exposure, the frame's before
    // the watch began, by the exact ratio: a curve read while the exposure
    // ramps is the curve, not the curve times the ramp. 0: no reference.
    int32_t reference_exposure;
    // What the last frame taken was scaled by (0 or 1: as measured), so that
    // a repeat of its sums is still told apart from new ones.
    double exposure_scale;
    // What each of the last frames (by exposure_ring's slots) was scaled by.
    double exposure_scale_ring[5];
    float gravity;
    float gravity_applied;
    uint8_t assist_requested;
    int32_t default_position;
    int32_t face_id;
    uint8_t document_mode;

    af_search_counters search_counters;
    af_fv_descriptors fv_descriptors;
    af_peak_state peak_state;
    af_search_snapshots snapshots;
    af_scene_descriptors scene_descriptors;
    af_debug_rings debug_rings;

    af_search_state search;
    uint32_t restart_pending_count;
    uint32_t change_frames;
    uint32_t pending_conditions;
    uint32_t stable_frames;
    uint32_t unreliable_count;  // regions in the layout's unreliable mask
    uint16_t regions_in_focus;
    uint16_t regions_changed;

    af_region_layout layout;

    af_window_rect applied_window;
    af_window_rect face_window_saved;
    uint8_t face_window_stored;

    // Run bookkeeping.
    uint32_t lens_moving_count;   // frames spent waiting for the lens
    uint64_t lens_wait_start_us;  // frame time of the first of them
    uint64_t statistics_time_us;  // frame time of the last statistics taken as new
    int32_t frame_count;
    int32_t lens_position;  // as the driver sees it, internal units
    int32_t next_position;  // the lens position asked for, internal units
    int16_t resolution_index;
    uint16_t mask_words;
    uint8_t scene_class;
    uint8_t still_iterations;
    uint8_t still_done;
    uint8_t lens_moving;
    uint8_t new_statistics;
    uint8_t video_suspended;
    uint8_t restart_pending;
    uint16_t scene_change_multiplier_in_use;
    uint8_t stable_face;
    uint8_t depth_layout_changed;
    uint8_t return_countdown;

    af_results results;
    focus_bracketing_results bracketing;
    int32_t bracket_positions[ZO_KVO_AF_MAX_BRACKET_IMAGES];
    uint16_t bracket_distances[ZO_KVO_AF_MAX_BRACKET_IMAGES];

    zo::af_lens_bins lens_bins;
    uint64_t calibration_record_size;
    uint64_t calibration_parameters_size;
    af_calibration_record *calibration_record;
    af_calibration_parameters *calibration_parameters;

    af_peak_summary peak_summary;
    af_region_statistics region_statistics;
    af_work_block work;
    af_depth_search depth;
    af_sample_log samples;
    af_still_request_log still_log;

    makernote *mkn;
    const char *mkn_key;  // kept, never used
};

// The block is zero-filled and used as it is.
static_assert(std::is_trivially_default_constructible_v<af_state>);
static_assert(std::is_trivially_copyable_v<af_state>);
static_assert(sizeof(af_state) <= zo::af_state_fixed_size, "the state fits its block");

namespace zo {

inline std::span<uint8_t> record_bytes(af_state *af) {
    return {reinterpret_cast<uint8_t *>(af->calibration_record), af->calibration_record_size};
}

inline std::span<uint8_t> parameters_bytes(af_state *af) {
    return {reinterpret_cast<uint8_t *>(af->calibration_parameters),
            af->calibration_parameters_size};
}

// Positions of the lens range from the lowest (0) up, as the search counts
// them: the caller's position shifted by the range's negative minimum, or
// mirrored for a reversed module; clamped to the range.
int32_t lens_span(const lens_model &lens);
int32_t to_internal_position(const af_state &af, int32_t caller_position);
int32_t to_caller_position(const af_state &af, int32_t internal_position);

}  // namespace zo
