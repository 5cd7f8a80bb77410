// Convergence: the total target exposure from the brightness ratio, the
// distance from convergence in EV, forced convergence at a limit, and the
// temporal stabiliser per exposure with its thresholds and scene blend.
//
// The exported forms that take the AE state (ae_update_convergence_time,
// calculate_total_target_exposure, ae_stabilize_exposures) live beside the
// state and hand its pieces to the zo:: functions of the same names below.
#pragma once

#include <cstdint>

#include "ae/ae_config.h"
#include "ae/ae_exposure_limits.h"
#include "ae/ae_metering.h"
#include "toolkit/temporal_filter.h"
#include "zo_kvo.h"

typedef struct atbx_frame atbx_frame;

typedef struct convergence_result {
    float distance;  // EV; positive: brighter than the target
    uint8_t converged;
    uint8_t converged_by_force;
} convergence_result;

#ifdef __cplusplus
extern "C" {
#endif

// truncate(total x factor) held to 1..UINT32_MAX; a factor that is not a
// finite positive number leaves the total as it is.
ZO_KVO_API uint32_t update_total_target_exposure_with_wdr(uint32_t total, float factor);

// Distance in EV of the current average from the target, with the dead zone
// of the exposure-time step; converged when within threshold or forced.
// NULL record: distance 0, converged = forced.
ZO_KVO_API convergence_result convergence(const convergence_record *record, uint32_t total,
                                          uint32_t time_step, uint8_t forced, float threshold);

// 1 on the third consecutive run whose new total repeats the previous target
// or sits at a limit the frame's exposure cannot leave. ring holds at least
// ring_length bytes; fewer than three (or NULL) never force.
ZO_KVO_API uint8_t force_converge(uint32_t new_total, uint32_t previous_target,
                                  uint32_t frame_total, uint32_t metered_frame_total,
                                  uint32_t largest_total, uint32_t smallest_total, uint8_t *ring,
                                  int32_t *ring_position, uint32_t ring_length, uint8_t frozen);

// The total through the exposure's stabilisation filter over a time window
// shortened by saturation, without reversing the last step's direction.
ZO_KVO_API uint32_t stabilize_total_target_exposure(atbx_frame *frame, uint32_t *time_window,
                                                    uint32_t convergence_time_q8,
                                                    temporal_filter *filter, int32_t *last_delta,
                                                    uint32_t exposure_index, uint32_t new_total,
                                                    uint32_t previous_total);

#ifdef __cplusplus
}

namespace zo {

inline constexpr uint32_t ae_exposure_slots = 10;
inline constexpr uint32_t ae_force_ring_length = 3;
inline constexpr uint32_t ae_plan_entries = 4;

// Convergence's part of the AE state: plain data and filter handles. The
// filters are made at creation and re-tuning (ae_convergence_size_filters)
// and destroyed with the state (ae_convergence_destroy_filters).
struct ae_convergence_state {
    uint32_t stabilized_total[ae_exposure_slots];            // the stabiliser's last output
    uint32_t current_total[ae_exposure_slots];               // its previous value
    int32_t last_delta[ae_exposure_slots];                   // sign of its last step
    float convergence_threshold[ae_exposure_slots];          // EV
    temporal_filter *stabilize_filter[ae_exposure_slots];    // integer, decaying mean
    temporal_filter *face_target_filter[ae_exposure_slots];  // float, timed trimmed mean
    temporal_filter *face_median_filter[ae_exposure_slots];  // float, median of 3
    uint32_t convergence_time_q8;                            // seconds, 8.8; 0 until the first run
    // The longest time the filters have room for (ae_convergence_time_ceiling_q8)
    // and whether a longer asked time has been logged since the filters were
    // sized.
    uint32_t convergence_ceiling_q8;
    uint8_t ceiling_logged;
    uint32_t time_budget;  // us; the run grows it, the stabiliser lowers it
    uint32_t previous_max_total;
    uint8_t force_ring[ae_force_ring_length];
    int32_t force_ring_pos;
    // AE's own memory of the tone module's per-frame switch (kept here, not
    // in the caller-visible results).
    uint8_t tone_switch_previous;
    uint32_t tone_switch_countdown;
};

// A limit of the total exposure, and how far beside it a frame pinned there
// may sit: the sensor reaches a limit only to within its exposure-time step.
struct total_limit {
    uint32_t total;
    uint32_t slack;
};

// The convergence threshold at the frame's total, EV: at least one
// exposure-time step there, so that a target between two steps counts as
// met by both and the exposure stays on the one it reached (at ten lines a
// line is 0.14 EV, four times the tuned threshold).
float step_threshold(float threshold, uint32_t frame_total, uint32_t time_step);

// force_converge() whose frame counts as at a limit also within the limit's
// slack.
uint8_t force_converge_within(uint32_t new_total, uint32_t previous_target, uint32_t frame_total,
                              uint32_t metered_frame_total, total_limit largest,
                              total_limit smallest, uint8_t *ring, int32_t *ring_position,
                              uint32_t ring_length, uint8_t frozen);

// Start values: thresholds the tuned value, time_budget the tuned time in us.
void ae_convergence_state_init(ae_convergence_state &state, const ae_config &config);

// Filter length of a convergence time: truncate(q8 / 256 x 34), at least 1.
uint32_t ae_stabilize_filter_length(uint32_t convergence_time_q8);

// The longest convergence time a caller may ask of a run without being held:
// eight seconds, eight times the built-in tuning's. A tuned time longer than
// it is its own ceiling. The filters have room for
// the ceiling's length (8 s: 272 samples, about 3.3 KB for each of the
// twenty, 65 KB in all; the longest 8.8 time would take 8 703 samples, 2.0 MB),
// so a run changes the time within it without taking memory.
inline constexpr uint32_t ae_convergence_time_bound_q8 = 8u << 8;

// max(tuned, ae_convergence_time_bound_q8), within the 8.8 range.
uint32_t ae_convergence_time_ceiling_q8(uint32_t tuned_q8);

// Sizes the stabilisation and face-target filters at creation and re-tuning:
// creates them at `length` (or brings them to it, keeping their newest
// samples) with room for the ceiling's length (and the length), and holds a
// time already running above the ceiling at it. Every filter takes the room
// it lacks before any changes its length, so a failure (4) leaves each
// existing one with its length and samples; a missing one after it is a
// failure too. Room beyond a lowered ceiling is given back afterwards.
result_code ae_convergence_size_filters(ae_convergence_state &state, uint32_t length,
                                        uint32_t ceiling_q8);

// Creates the face median filters that are missing (their absence is not a
// failure).
void ae_convergence_make_face_median_filters(ae_convergence_state &state);

void ae_convergence_destroy_filters(ae_convergence_state &state);

// Empties the face-level and face-target filters that hold samples.
void ae_reset_face_filters(ae_convergence_state &state);

// Takes a run's time (negative: the tuned one until one is given); one beyond
// the ceiling is held at it, and the first such is logged. Allocates nothing.
void ae_update_convergence_time(ae_convergence_state &state, const ae_config &config,
                                float seconds);

// How many tuned convergence times the exposure takes while faces have just
// left the frame: 4 right after they went, falling to 1 at the exit delay.
// elapsed_us is the time since the last face-metered frame (negative when the
// clock went back); a delay of 0 means the hold is already over.
float ae_face_exit_slowdown(int64_t elapsed_us, uint64_t exit_delay_us);

// The total target exposure for a current total: ratio of target to current
// average with a cap on large steps from a dark frame; 1..UINT32_MAX. Also
// kept in the total-target ring of the history.
uint32_t calculate_total_target_exposure(ae_debug_history &history,
                                         const convergence_record &record, uint32_t total);

// The run's view of one stabilisation.
struct ae_stabilize_inputs {
    uint32_t exposure_count;           // n, 1..10
    uint32_t previous_exposure_count;  // the results' count of the previous run
    uint8_t region_changed;
    uint8_t frozen;
    uint8_t ev_changed;
    uint8_t searching;
    uint8_t stabilise;
    uint8_t switch_pending;
    const ae_exposure_result *exposures;  // this run's results: converged, distance
    const exposure_limits *limits;        // requested_limits[0]
    const ae_config *config;
    const ae_debug_history *history;  // for the scene blend
    uint8_t face_hold;
    uint8_t face_hold_flag;
    uint8_t lux_changed;
    uint8_t region_metered;
    float converged_lux;
};

// Writes the stabilised totals into plan entry 0 of each exposure.
class frame_view;

void ae_stabilize_exposures(const frame_view &frame, ae_convergence_state &state,
                            const ae_stabilize_inputs &in, uint32_t (*totals)[ae_plan_entries]);

// stabilize_total_target_exposure over the frame view.
uint32_t ae_stabilize_total(const frame_view &frame, uint32_t *time_window,
                            uint32_t convergence_time_q8, temporal_filter *filter,
                            int32_t *last_delta, uint32_t exposure_index, uint32_t new_total,
                            uint32_t previous_total);

}  // namespace zo
#endif
