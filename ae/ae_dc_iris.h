// DC-iris control: an iris the host drives to a position on a linear scale,
// slow and non-linear, which the AE uses to take over brightness whenever the
// scene is too bright for the shortest exposure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/zo_cmc.h"
#include "toolkit/arena.h"
#include "toolkit/temporal_filter.h"
#include "zo_kvo.h"

typedef struct atbx_frame atbx_frame;

inline constexpr int32_t dc_iris_ring_slots = 20;

typedef struct dc_iris_state {
    uint64_t command_time;
    temporal_filter *stabilize_filter;
    float level_ring[dc_iris_ring_slots];
    uint32_t position_ring[dc_iris_ring_slots];
    int32_t ring_index;
    int32_t lag;
    float fit[2][2][2];
    int32_t close_limit;
    int32_t neutral_position;
    int32_t open_limit;
    int16_t min_position;
    int16_t start_position;
    int16_t max_position;
    int32_t last_learned;
    int32_t window_low;
    float window_low_value;
    int32_t window_low_count;
    int32_t window_mid;
    float window_mid_value;
    int32_t window_mid_count;
    int32_t window_high;
    float window_high_value;
    uint32_t window_high_count;
    // Learned tables, entry i for position min_position + i; NULL when the
    // scale does not fit the arena share (the controller then learns nothing).
    float *response;
    uint8_t *confidence;
    int32_t table_entries;
    int32_t learned_min;
    int32_t learned_max;
} dc_iris_state;

#ifdef __cplusplus
extern "C" {
#endif

ZO_KVO_API size_t get_dc_iris_memory_size(void);
ZO_KVO_API dc_iris_state *dc_iris_init(alloc_arena *arena, int32_t filter_length,
                                       const cmc_iris_positions *iris);
ZO_KVO_API void dc_iris_deinit(dc_iris_state *state);
ZO_KVO_API result_code set_dc_iris_command(dc_iris_state *state, atbx_frame *frame,
                                           aperture_result *aperture, int32_t command);
ZO_KVO_API result_code calculate_dc_aperture(dc_iris_state *state, atbx_frame *frame,
                                             uint32_t command, aperture_result *aperture,
                                             float target_level, float current_level);
ZO_KVO_API uint8_t is_dc_aperture_max(dc_iris_state *state, aperture_result *aperture,
                                      uint64_t timestamp);
ZO_KVO_API uint32_t dc_iris_get_stabilized_total_target_exposure(
    dc_iris_state *state, atbx_frame *frame, uint32_t time_budget, uint32_t convergence_time_q8,
    int32_t sign_memory, uint32_t exposure_index, uint32_t total_target, uint32_t current_total);

#ifdef __cplusplus
}

namespace zo {

// Entries the arena share holds: the default scale of 1 to 1000.
inline constexpr int32_t dc_iris_max_table_entries = 1000;

// Arena bytes the controller may take, with the allocator's rounding.
size_t dc_iris_arena_share();

// The learned entry of a position, NULL where the tables hold none.
float *dc_iris_response(dc_iris_state &st, int32_t position);
uint8_t *dc_iris_confidence(dc_iris_state &st, int32_t position);

void dc_iris_adjust_search_window(dc_iris_state &st, int32_t position);

class frame_view;

// set_dc_iris_command, calculate_dc_aperture and
// dc_iris_get_stabilized_total_target_exposure over the frame view.
result_code dc_iris_set_command(dc_iris_state *state, const frame_view &frame,
                                aperture_result *aperture, int32_t command);
result_code dc_iris_aperture(dc_iris_state *state, const frame_view &frame, uint32_t command,
                             aperture_result *aperture, float target_level, float current_level);
uint32_t dc_iris_stabilized_total(dc_iris_state *state, const frame_view &frame,
                                  uint32_t time_budget, uint32_t convergence_time_q8,
                                  int32_t sign_memory, uint32_t exposure_index,
                                  uint32_t total_target, uint32_t current_total);

}  // namespace zo
#endif
