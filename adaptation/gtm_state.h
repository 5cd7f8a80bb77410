// The GTM state: one block of the library arena, the tone results first,
// followed in the arena by its seven work areas.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "adaptation/gtm_config.h"
#include "adaptation/gtm_exchange_links.h"
#include "adaptation/gtm_module.h"
#include "analysis/frame_view.h"
#include "toolkit/temporal_filter.h"

namespace zo {

// The state block and its work areas: per-cell values and gradients, four
// per-level arrays and the convolution delay line.
inline constexpr size_t gtm_state_block_size = 17416;
inline constexpr size_t gtm_cell_area_size = gtm_max_cells * sizeof(float);
inline constexpr size_t gtm_level_area_size = gtm_table_size * sizeof(float);
inline constexpr uint32_t gtm_kernel_taps = 120;
inline constexpr size_t gtm_delay_line_size = gtm_kernel_taps * sizeof(float);
inline constexpr size_t gtm_memory_size =
    gtm_state_block_size + 2 * gtm_cell_area_size + 4 * gtm_level_area_size + gtm_delay_line_size;
static_assert(gtm_memory_size == 130664);

inline constexpr uint32_t gtm_warm_up_frames = 10;
// Samples of the face and saturation filters.
inline constexpr uint32_t gtm_history_length = 30;

// The face and gamma intermediates of the debug record that a frame without
// face hold saves and the hold path reports again.
struct gtm_saved_debug {
    float face_mean;          // face mean / bins
    float face_target_level;  // f^g, or the face bound that limited the gamma
    float face_gamma;         // g_face
    float face_weight;        // q after its scaling
    float face_target_power;
    float range_gamma;  // gamma after the range constraint
};

}  // namespace zo

struct gtm_state {
    tone_results results;  // gamma pointers stay NULL, gamma size 0
    float last_gamma;
    int32_t lux_jump_countdown;  // frames of gamma damping after a lux jump
    float *cell_values;          // gtm_max_cells: normalised cells, then their mapped levels
    float *detail;               // 2048: the level ratios, smoothed, and the detail curve
    float *delay_line;           // gtm_kernel_taps: the convolution's input window
    float *local_gain;           // 2048: the local gain, then the lux tables mixed
    float *cell_gradients;       // gtm_max_cells
    float *level_counts;         // 2048
    float *level_gradients;      // 2048
    std::array<float, zo::gtm_table_size> working_lut;
    std::array<float, zo::gtm_table_size> tone_map_lut;
    uint8_t refill_pending;  // the first two-exposure run fills the output gamma filter with 1
    uint8_t feature_switch;  // the caller's override byte, stored before every run
    temporal_filter *target_filter;
    temporal_filter *black_filter;
    temporal_filter *white_filter;
    temporal_filter *white_search_filter;
    temporal_filter *gamma_estimate_filter;
    temporal_filter *gamma_filter;  // the output gamma
    temporal_filter *lux_filter;
    temporal_filter *face_filter;
    temporal_filter *saturation_filter;
    temporal_filter *flat_filter;
    zo::gtm_config config;
    float flat_span;  // the tuned span; a two-exposure run lowers it until re-tuning
    float ev_shift;   // of the current run, stored by the tone entry point
    ::makernote *makernote;
    const char *makernote_key;  // kept; the debug records carry no key
    float lut_ramp;             // strength of the lux tables, 0 .. 1 in steps of 1/17
    zo::gtm_saved_debug saved;
    uint32_t chart_hit_count;
    uint32_t chart_miss_count;
    uint8_t chart_detected;
    uint32_t frame_counter;  // warm-up, stops at 10 while GTM is on
};

static_assert(std::is_trivially_copyable_v<gtm_state>);
static_assert(sizeof(gtm_state) <= zo::gtm_state_block_size, "the state fits its arena block");
static_assert(offsetof(gtm_state, results) == 0, "callers receive the state as its results");

// gtm_init and gtm_update_tuning registering in the registry given (NULL:
// nothing to register in).
gtm_state *gtm_init_with_registry(alloc_arena *arena, tuning_configuration *tuning,
                                  percentile_registry *registry, makernote *mkn,
                                  const char *mkn_key);
result_code gtm_retune(gtm_state *gtm, percentile_registry *registry, tuning_configuration *tuning);

// gtm_run over a view of the frame, exchanging the cross-module values
// through `links`; with NULL links through values of its own.
result_code gtm_run_frame(gtm_state *gtm, const zo::frame_view &frame,
                          const gtm_cross_module_links *links);
