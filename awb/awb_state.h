// The white-balance state: the results at its head, the configuration, the
// buffers sized once, the statistics of the last pass, the estimates of the
// last combination and the bookkeeping of the run. Private to awb/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "awb/awb_config.h"
#include "awb/awb_frame_inputs.h"
#include "awb/awb_level_weights.h"
#include "awb/awb_module.h"
#include "toolkit/convex_hull.h"
#include "toolkit/temporal_filter.h"

// The estimate slots, in the order the state keeps them.
enum awb_estimator : uint32_t {
    awb_grey_world = 0,  // doubles as the quick grey world
    awb_histogram_support = 1,
    awb_brightest_cell = 2,
    awb_reserved_estimate = 3,
    awb_weighted_grey_world = 4,
    awb_p_norm = 5,
    awb_estimator_slots = 6
};

// The run statuses of record 92.
enum awb_run_status : int32_t {
    awb_status_no_estimate = 0,
    awb_status_full_estimate = 1,
    awb_status_range_fallback = 2,
    awb_status_tracking = 3
};

// Cells the buffers of a state hold at least; the creation's grid limits
// (within the toolbox's 200 x 200) raise it.
inline constexpr uint32_t awb_min_cell_capacity = 10000;
inline constexpr uint32_t awb_max_grid_side = 200;

// What the white map finds of one numbered level triple: its band (-1 for
// none) and the candidate weight it gives there (0 for none).
struct awb_level_band {
    int32_t band;
    float weight;
};

// Buffers whose size the tuning sets, rebuilt with the configuration.
struct awb_tuned_buffers {
    uint32_t *level_histograms;  // bins each: R, G, B
    uint32_t histogram_bins;
    float *cct_bin_weights;  // 3N: bin j stands for locus index j - N + 0.5
    float *history;          // N_h R/G values, then N_h B/G values
    uint32_t history_length;
    directed_edge *rungs;  // across the white-map bands
    uint32_t rung_capacity;
    polygon_vertex *transformed_skin_points;  // one per skin reference point
    // The skin reference polygon lives in its hull scratch; NULL until the
    // skin points are mapped for a white point, or when they span no area.
    void *skin_hull_scratch;
    size_t skin_hull_scratch_size;
    polygon *skin_polygon;
};

// The longest convergence time a caller may ask of a run without being held:
// eight seconds, eight times the built-in tuning's. A tuned time longer than
// it is its own ceiling. The white-point filter has room for the ceiling's
// length (8 s: 272 samples, 4.4 KB; the 256 s the tuning's times reach would
// take 8 704, 139 KB), so a run changes the time within it without memory.
inline constexpr float awb_convergence_time_bound = 8.0f;

// Samples a convergence time of t seconds (0..256) spans: a 34 Hz stream.
inline uint32_t awb_filter_length_of(float t) {
    return static_cast<uint32_t>(34.0f * t);
}

// What the store watches to tell a new light from a still scene's noise: the
// estimate the light followed gives (moved along by the estimates near it),
// a run of estimates away from it, and the answers the light has given
// besides and left again. All 0 at first: nothing known yet.
struct awb_light_watch {
    float estimate[2];
    float run_start[2];      // the first estimate of the run away
    uint32_t steady;         // estimates in a row near the light's, up to a run's length
    uint32_t steady_before;  // of the run away
    uint32_t away;           // estimates in a row away from the light's and near each other
    float seen[2][2];        // the newest first; R/G 0: none
    // Held estimates in a row that agree with the first of them and stand
    // apart from the filtered white point the store holds.
    float held_run_start[2];
    uint32_t held_apart;
    // Held estimates in a row a step or more from the held point, from before
    // auto exposure first settled.
    uint32_t held_far;
    // An estimate at or above the confidence floor went into the white-point
    // filter since it was last seeded, a new light was taken in or auto
    // exposure left an exposure it had settled on: what the store holds is
    // then worth more than weak estimates that disagree. 0: none;
    // awb_strong_put_standing: one made with auto exposure standing or before
    // it first settled; awb_strong_put_passing: only ones of exposures it
    // passed through since it left (the newest of them is `left_strong`).
    uint8_t strong_put;
    uint32_t ae_standing;  // estimates in a row with auto exposure converged, up to a run's length
    uint8_t ae_settled;    // auto exposure has stood for a run since the instance began
    // The frame's colour (awb_frame_colour) at the newest estimate near the
    // light's: a new light moves it with the estimates, a still scene whose
    // estimates flip does not. R/G 0: none.
    float light_colour[2];
    float colour_run_start[2];  // of estimates whose frame colour stands apart from it
    uint32_t colour_away;
    // The newest estimate at or above the confidence floor made with auto
    // exposure standing since the store last began afresh (auto mode after
    // another mode, the first run, a new light), or the one the filter last
    // started afresh from. R/G 0: none.
    float strong[2];
    // The newest weak estimate that went in as it is before any such strong
    // one. R/G 0: none.
    float stand_in[2];
    // Auto exposure left an exposure it had settled on and has not stood
    // for a run since, nor has the filter started afresh since; the newest
    // strong estimate since it left (R/G 0: none).
    uint8_t ae_left;
    float left_strong[2];
    // The frame's colour stepped away from the light's and stayed there
    // while the estimates did not step, or moved with a run of them onto an
    // answer met before where no strong estimate made the point; auto
    // exposure having left an exposure it had settled on: not yet read by
    // the store.
    uint8_t colour_stepped;
    uint8_t colour_run_ae_left;  // auto exposure left during the colour's run away
};

// What made `awb_light_watch::strong_put`.
inline constexpr uint8_t awb_strong_put_standing = 1;
inline constexpr uint8_t awb_strong_put_passing = 2;

// R, G and B summed over the default exposure's cells in the region of
// interest that did not clip, and what they are of: the inputs of one run
// (their address and their grid), before the run counted.
struct awb_frame_colour_sums {
    const awb_frame_inputs *inputs;
    const rgbs_cell *cells;
    uint32_t width, height;
    uint32_t run;  // frame_counter when taken
    uint64_t sums[3];
    uint8_t known;
};

struct awb_state {
    awb_results results;  // the entry points hand out its address
    awb_config config;
    awb_tuned_buffers buffers;
    makernote *mkn;
    const char *mkn_key;  // kept, not used: the records carry no key

    // Sized at creation.
    uint32_t cell_capacity;
    polygon_vertex *candidates;  // {R/G, B/G, G}
    uint8_t *usage_map;          // per cell: the exposure that passed, 255 none
    void *hull_scratch;
    size_t hull_scratch_size;
    // The fast statistics pass numbers its candidates' level triples in the
    // order it first meets them (a triple whose slot of the kept weights
    // another took in the same pass takes a new number), so that the white map places each number
    // once instead of each candidate.
    uint32_t *level_numbers;      // per candidate
    uint32_t *level_first;        // per number: the first candidate of it
    awb_level_band *level_bands;  // the white map's and the near-locus count's work, per number
    // Per number: its slot's near-locus segment at the numbering, kept with
    // the weight from pass to pass so that the near-locus count places only
    // triples whose slot had none.
    int16_t *level_segments;
    // The fast pass's weights by level triple, kept from pass to pass.
    zo::awb_level_weights level_weights;

    // The last statistics pass.
    uint32_t candidate_count;
    // Numbers the last pass gave, and the candidate count they are of; both 0
    // when it gave none (the plain form) or the candidates changed since.
    uint32_t level_count;
    uint32_t numbered_count;
    uint32_t grey_sums[3];
    float weighted_sums[3];
    double p_norm_sums[3];
    uint32_t brightest_cell[3];
    polygon *hull;
    double hull_area;
    float histogram_spread_confidence;
    // The frame colour's sums (awb_frame_colour), where the fast statistics
    // pass or quick grey world took them from the cells it loaded anyway:
    // they serve the run's own inputs once, and the frame colour walks the
    // cells again otherwise.
    awb_frame_colour_sums frame_colour_sums;

    // The last combination.
    awb_estimate estimates[awb_estimator_slots];
    awb_estimate reference;  // weight: the reference confidence
    directed_edge window_edge_a;
    directed_edge window_edge_b;
    float window_index_a;
    float window_index_b;
    float last_grey_world[2];

    // Timed trimmed mean of 2 values; a run's convergence time re-sizes it in
    // place, within room for the ceiling's length.
    temporal_filter *white_point_filter;
    temporal_filter *white_point_companion;
    temporal_filter *tracking_filter;
    temporal_filter *tracking_companion;
    float convergence_time_ceiling;  // seconds: a run's longer time is held at it
    uint8_t ceiling_logged;          // a time beyond it was logged since the sizing

    // The run's own copies of tuned values it adjusts.
    float convergence_times[3];
    float convergence_distance_low;
    float convergence_distance_high;
    uint32_t startup_frame_count;

    uint32_t frame_counter;  // completed runs
    int32_t last_mode;       // -1 before the first run
    int32_t current_mode;
    ::awb_cct_range caller_range;  // of the last run
    awb_white_coordinate caller_coordinate;
    float last_convergence_time;
    uint64_t rate_carry_us;
    uint64_t last_full_estimate_us;
    float previous_output[2];
    awb_results results_copy;
    // The results of the last output step whose white points were sound: a
    // run whose are not hands these out again.
    awb_results sound_results;
    uint8_t lock;
    uint8_t hold;
    awb_light_watch light_watch;
    // Set while the store takes in a new light: samples count by age alone
    // and no estimate is held, from the start time for the samples' age
    // limit.
    uint8_t light_release;
    uint64_t light_release_start_us;
    uint32_t light_release_puts;
    int32_t lock_countdown;
    uint32_t history_index;
    uint32_t history_filled;

    ::awb_cct_range run_range;  // of this run's mode

    // Dynamic-optimisation run.
    uint8_t full_estimate_due;
    uint8_t period_elapsed;
    ::awb_cct_range stored_range;

    // Face bookkeeping the run and the combination keep.
    uint8_t previous_stable_face;
    uint8_t current_stable_face;
    uint8_t face_unlock_latch;
    uint8_t face_event;
    int32_t face_counter;
    uint8_t face_present;  // of the face memory, with its hold byte and count
    uint8_t face_status;
    uint8_t face_result_valid;
    uint8_t use_stored_face;
    uint8_t within_face_hold;
    uint64_t last_face_time_us;
    float stored_face_weight;            // faces' confidence at the last converged frame
    temporal_filter *preference_filter;  // of the face weight; with preference rows
    uint64_t face_hold_time_us;
    float background_point[2];
    int32_t face_id;

    // The face-assisted white point.
    temporal_filter *face_filter;         // trimmed mean of {R/G, B/G, weight}
    temporal_filter *face_result_filter;  // timed trimmed mean of the corrected point
    float stored_face_result[4];          // R/G, B/G, weight, confidence
    float held_face_point[2];             // (1, 1): none
    float quick_grey_at_face[2];
    uint8_t face_jump;
    uint8_t face_memory_hold;
    int32_t face_memory_count;
};
static_assert(offsetof(awb_state, results) == 0);

namespace zo {

// The vertices the candidate hull can have: it is the coarse hull (at most
// eight) of at most the cells the buffers hold.
inline int32_t awb_candidate_hull_room(const awb_state &awb) {
    return convex_polygon_hull_room(static_cast<int32_t>(awb.cell_capacity), 1);
}

// Whether the last statistics pass's numbers of level triples are of the
// candidates as they stand, for the fast forms that place each number once
// in `level_bands`, each filling it before it reads it.
inline bool awb_levels_numbered(const awb_state &awb) {
    return awb.level_count > 0 && awb.numbered_count == awb.candidate_count &&
           awb.level_count <= awb.candidate_count && awb.level_numbers && awb.level_first &&
           awb.level_bands;
}

// The frame-taking helpers over an inputs record.

result_code awb_run_plain(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                          const ::awb_cct_range *range, const awb_white_coordinate *coordinate,
                          float t);
result_code awb_run_dynamic(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                            const ::awb_cct_range *range, const awb_white_coordinate *coordinate,
                            float t);
void awb_judge_convergence(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                           const ::awb_cct_range &range, const awb_white_coordinate &coordinate,
                           float t);
uint8_t awb_estimate_due(const awb_frame_inputs &in, awb_state &awb, const float qgw[2]);
float awb_hold_and_store(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                         float white_point[2], float &confidence);
// The frame's R/G and B/G over the default exposure's cells in the region of
// interest that did not clip; false (and 0) without any. Sums the statistics
// pass took of the same inputs in this run serve once.
bool awb_frame_colour(const awb_frame_inputs &in, awb_state &awb, float out[2]);
// Takes the frame's estimate (before any hold) into the watch; true when the
// estimates stepped away from the light's by more than their noise and stayed
// on an answer the light has not given before, and the frame's colour
// (awb_frame_colour; R/G 0: unknown) moved with them: a new light.
bool awb_watch_light(const awb_frame_inputs &in, awb_light_watch &watch, const float estimate[2],
                     const float colour[2]);
// True once after the frame's colour stepped away from the light's and
// stayed, with auto exposure moving, while the estimates did not show a new
// light: a new view, or a light they show by less than a step or on an
// answer met before, which the store takes in as it takes a new light.
bool awb_colour_stepped(awb_light_watch &watch);
// Takes an estimate the store is about to hold into the watch, with the
// filtered white point it would hold instead; true when the held point is of
// weak estimates only and the estimates have agreed with each other, away
// from it, long enough that it is no longer this scene's: the light changed
// by less than the watch's step, or the held point was never this scene's.
bool awb_estimates_left_held(awb_light_watch &watch, const float estimate[2], const float held[2]);
// Takes an estimate the store is about to put in as it is into the watch,
// with the filtered white point it would move: true when the estimates have
// agreed with each other, away from that point, long enough that the point
// is no longer this scene's (a light that changed by less than the watch's
// step or while auto exposure settled, which the filter would keep for its
// length).
bool awb_estimates_left_filtered(awb_light_watch &watch, const float estimate[2],
                                 const float filtered[2]);
// An estimate at or above the confidence floor went into the white-point
// filter.
void awb_strong_went_in(awb_light_watch &watch);
// The run of estimates away from the store's point ends.
void awb_end_held_run(awb_light_watch &watch);
// The store begins afresh: no estimate went in yet.
void awb_forget_strong(awb_light_watch &watch);
// A weak estimate went into the white-point filter as it is.
void awb_took_weak(awb_light_watch &watch, const float estimate[2]);
// A strong estimate made with auto exposure standing went in; true when it is
// the first since the store began afresh and the weak estimates that went in
// before it stood a watch's step or more from it: the filter is to start
// afresh from it.
bool awb_took_strong(awb_light_watch &watch, const float estimate[2]);
// True when a weak estimate stands a watch's step or more from the newest
// strong one: another answer of the scene, which is not to pull the point
// the strong ones made.
bool awb_weak_stands_apart(const awb_light_watch &watch, const float estimate[2]);
// Counts a strong estimate made after auto exposure left its settled
// exposure and before it stands again; true when the filter is to start
// afresh from it (it agrees with the strong one before it, stands more than a
// degree and less than a new light's step from the filtered white point, and
// the frame's colour moved).
bool awb_strong_restarts(awb_light_watch &watch, const float estimate[2], const float filtered[2],
                         const float colour[2]);
void awb_write_records(const awb_frame_inputs &in, awb_state &awb, const awb_results &working);

// Seeds a white-point filter and its companion with one sample (timestamp
// and age 0); empties both.
void awb_seed_filter_pair(temporal_filter *filter, temporal_filter *companion,
                          const float white_point[2]);
void awb_reset_filter_pair(temporal_filter *filter, temporal_filter *companion);
// Puts the frame's white point into the white-point filter and its companion.
void awb_put_white_point(const awb_frame_inputs &in, awb_state &awb, const float white_point[2],
                         uint32_t companion_min_count);
float awb_spread_confidence(const awb_state &awb);
void awb_range_of_mode(const awb_state &awb, uint32_t mode, const ::awb_cct_range *caller,
                       ::awb_cct_range &out);
float awb_convergence(awb_state &awb, int32_t status, awb_results &working, float t);

// What the first steps of a run leave: the mode's CCT range, the result of
// the mode's own white point (mode 9's coordinate, mode 12's flash map), and
// the working result.
struct awb_run_start {
    ::awb_cct_range range;
    result_code mode_status;
    bool manual_white_point;  // the mode's own white point stands: output it
    awb_results working;
};
awb_run_start awb_begin_run(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                            const ::awb_cct_range *range, const awb_white_coordinate *coordinate,
                            float t);
// A new mode starts the white-point filters afresh; auto mode from the
// default CCT.
void awb_reseed_on_mode_change(awb_state &awb, uint32_t mode);
// The middle of the range's CCT when there is a range and a locus: the
// status it gives.
int32_t awb_fall_back_to_range(awb_state &awb, const ::awb_cct_range &range, awb_results &working);
// A full estimate: the statistics pass, the combination, the white map and
// the store of its white point (the dynamic run also judges whether the next
// frame wants one); false when too few candidates or no combination left
// nothing to store.
bool awb_full_estimate(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                       const ::awb_cct_range &range, bool dynamic, float candidate[2],
                       float &confidence);
void awb_record_status(awb_state &awb, int32_t status);
// The period of a run rate, the rate held to at least 1 Hz.
uint64_t awb_rate_period_us(uint32_t rate_hz);
// The output step: CCT, final white point, start-up ramp, results, records
// and the bookkeeping of a completed run; the plain run keeps a copy of the
// results and the caller's range and coordinate. A white point that is not
// positive and finite is not handed out: the results of the last sound run
// stay, the run counts as not completed, and the result is result_bad_data.
result_code awb_finish_run(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                           awb_results &working, bool keep_copy, const ::awb_cct_range *range,
                           const awb_white_coordinate *coordinate, float t);

// The dark limit of the default exposure.
uint8_t awb_dark_limit(const awb_frame_inputs &in, const awb_state &awb);
const rgbs_cell *awb_grey_candidate(const awb_frame_inputs &in, awb_state &awb, uint32_t index,
                                    uint8_t dark, uint8_t upper, int32_t &exposure);
result_code awb_collect_candidates(const awb_frame_inputs &in, awb_state &awb);
result_code awb_coordinate_white_point(const awb_frame_inputs &in, awb_state &awb,
                                       const awb_white_coordinate &coordinate, float out[4]);
result_code awb_grey_world_quick(const awb_frame_inputs &in, awb_state &awb);

void awb_fit_window(float &low, float &high, float limit_low, float limit_high, float found_low,
                    float found_high, float min_width, float max_width, float centre);
result_code awb_search_range(const awb_frame_inputs &in, awb_state &awb, float &low, float &high);
// The segment window of the lux table's CCT limits at the frame's light (the
// whole locus without a table); needs a characterization.
void awb_lux_limits(const awb_frame_inputs &in, const awb_state &awb, float &low, float &high);
// The locus points a window of segments covers: points first .. last + 1,
// `points` per band boundary.
struct awb_window_span {
    int32_t first;
    int32_t last;
    int32_t points;
};
awb_window_span awb_span_of(int32_t point_count, float low, float high);
// A boundary point of a band at a locus table point, blended over two tables.
polygon_vertex awb_band_point(const chromaticity_characterization &cc, const awb_table_blend &tb,
                              int32_t point, uint32_t band, uint32_t which);
// Fills one band polygon between two window indices; false when it has no
// room or no locus.
bool awb_boundary_polygon(const chromaticity_characterization &cc, uint32_t band,
                          const awb_table_blend &tb, float extension_low, float extension_high,
                          float low, float high, polygon &out);
// How the white map was laid out: its rungs in the state's buffer, band 0's
// first rung among them and the points per band boundary.
struct awb_white_map_layout {
    bool built;
    uint32_t rung_count;
    uint32_t band0_first_rung;
    int32_t points;
};
awb_white_map_layout awb_white_map(awb_state &awb, float low, float high, const awb_table_blend &tb,
                                   bool all_bright, float sum[2], float &total, int32_t counts[3]);
void awb_white_map_point(const awb_frame_inputs &in, awb_state &awb, const ::awb_cct_range &range,
                         const awb_combined_estimate &combined, float candidate[2],
                         float &confidence, float white_point[2]);
// 1 between a band's edges (boundary point 1's first), falling to 0 at a
// distance s outside either.
float awb_band_weight(const polygon_vertex &p, const directed_edge &first,
                      const directed_edge &second, float s);
result_code awb_combine(const awb_frame_inputs &in, awb_state &awb, float out[2]);
// The colour matrix that renders a white point (identity without a frame).
void awb_colour_matrix(const awb_frame_inputs &in, awb_state &awb, float m[9], float r_per_g,
                       float b_per_g);
// The final white point moved toward the tuned look of white while faces
// are seen.
void awb_shift_preference(const awb_frame_inputs &in, awb_state &awb, awb_results &results);
// A flash frame's white point: the estimate before the flash mixed with the
// flash's by how much the flash brightened the frame.
void awb_flash_point(const awb_frame_inputs &in, awb_state &awb, const ::awb_cct_range &range,
                     float out[2]);
// A frame lit by the flash (first flash entry pre-flash or main flash) outside
// flash mode: its white point from the flash path, output at once.
bool awb_is_flash_frame(const awb_frame_inputs &in, uint32_t mode);
result_code awb_run_flash_frame(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                                awb_run_start &start, bool keep_copy, const ::awb_cct_range *range,
                                const awb_white_coordinate *coordinate, float t);

// Locus placement: the fractional index of a chromaticity and the share of
// locus point int(index) in it (1 before the first point, 0 beyond the last).
struct awb_placement {
    float index;
    float weight;
};
awb_placement awb_place(const chromaticity_characterization &cc, const polygon_vertex &p);
int32_t awb_locus_point_of(const chromaticity_characterization &cc, float index);
// The CCT edge line through a point, parallel to that of locus point
// int(index).
directed_edge awb_cct_edge_through(const chromaticity_characterization &cc, polygon_vertex point,
                                   float index);
// An estimate placed on the locus: its index and CCT edge line.
void awb_place_estimate(const chromaticity_characterization &cc, awb_estimate &estimate);
// Moves the window edges A (low) and B (high) toward an estimate by its
// weight; an unset edge (negative length) starts at the estimate.
void awb_pull_window(const awb_state &awb, directed_edge &edge_a, float &index_a,
                     directed_edge &edge_b, float &index_b, const awb_estimate &estimate);

// The skin cells of one face, by the halves its roll splits it into: skin
// sums and the sums of the rest of each half, the skin weight and the skin
// cells per half.
struct awb_face_sums {
    float sums[4][3];  // skin half 0, skin half 1, rest of half 0, rest of half 1
    float weight_sums[2];
    int32_t counts[2];
};
void awb_face_region(float radius_squared, const awb_frame_inputs &in, const face_analysis &faces,
                     const float reference[2], awb_state &awb, awb_face_sums &out,
                     uint32_t face_index, bool with_complement);
// The roll in degrees of the caller's face with this id; 0 when absent.
// The face status: whether the faces' presence and hold are as the face
// memory last saw them (face_ok), and the face status flag; the result of
// the quick grey world it runs, 0 without a skin table.
result_code awb_face_state(const awb_frame_inputs &in, awb_state &awb, uint8_t &face_ok);
int64_t awb_face_roll(const awb_frame_inputs &in, int32_t id);
// Maps the skin reference points into sensor chromaticity for a white point
// with the inverse of the colour matrix there, and their hull into the skin
// reference polygon.
void awb_map_skin_points(awb_state &awb, const float inverse[9], float r_per_g, float b_per_g);
// The mean of the skin reference polygon's vertices; false without one.
bool awb_skin_centre(const awb_state &awb, polygon_vertex &out);
void awb_face_skin_point(const awb_frame_inputs &in, awb_state &awb, float out[3],
                         float &confidence);
void awb_face_correct(const awb_frame_inputs &in, awb_state &awb, const ::awb_cct_range &range,
                      float white_point[2]);
// A point outside a CCT range held to the band of the nearest locus segment
// within it.
polygon_vertex awb_hold_to_range(const chromaticity_characterization &cc,
                                 const ::awb_cct_range &range, const polygon_vertex &point);

}  // namespace zo
