// The shading adaptor's state: one zero-filled heap block that holds the
// state, the blend state, the results, their tables and every array. Private
// to the shading adaptor.
#pragma once

#include <cstdint>

#include "adaptation/sa_config.h"
#include "adaptation/sa_module.h"
#include "analysis/frame_view.h"
#include "zo_kvo.h"

namespace zo {

// Light sources of the characterization that are weighted; the results hold
// this many.
inline constexpr uint16_t sa_light_sources_max = 24;
// Fraction bits of a 16-bit gain whose 1.0 still fits.
inline constexpr uint16_t sa_fraction_bits_max = 15;
// Weights sum to this (1.0).
inline constexpr uint32_t sa_weight_unity = 256;

}  // namespace zo

// The temporal blend of the weights and the state of the last table update.
struct sa_blend_state {
    uint16_t *target_weights;
    uint16_t *previous_weights;
    uint16_t *current_weights;  // what the tables are built from
    uint16_t *applied_weights;  // what they were last built from
    uint32_t cct_final;         // CCTs at the last table update
    uint32_t cct_accurate;
    float last_trigger;  // the last convergence-time input
    uint16_t blend_step;
    frame_params *crop_copy;  // the last frame_params
    uint64_t weights_time_us;
    uint64_t table_time_us;
    uint8_t blending;
    uint8_t force_update;
    sa_luma_shading luma_at_update;
    uint32_t grid_size;  // width | height << 16 of the last frame's RGBS grid
};

struct sa_state {
    uint16_t *chromaticity_weights;
    uint16_t *lse_bias_weights;
    sa_blend_state *blend;
    uint16_t mode;
    uint16_t mired_threshold;
    uint32_t update_interval_us;
    uint32_t convergence_time_us;
    makernote *mkn;
    const char *mkn_key;  // kept, never used: the records carry no key
    sa_results *results;
    sa_luma_grids *luma_grids;  // NULL without a luma-shading table
    const chromaticity_characterization *chromaticity;
    float light_sensor_chromaticity[zo::sa_light_sources_max][2];
    float light_xy[zo::sa_light_sources_max][2];
    uint32_t light_cct[zo::sa_light_sources_max];
    float *ir_remap;       // NULL without a usable IR remap
    uint32_t use_xy;       // 0: weights by sensor chromaticity
    uint16_t light_count;  // min(L, 24)
    zo::sa_config config;
    sa_blend_state blend_record;
    frame_params crop_record;
    sa_results results_record;
    sa_luma_grids luma_grids_record;
};

namespace zo {

// The run over a view of the frame; shadingadaptor_run is this
// after its argument checks.
void sa_run_frame(sa_state &sa, const frame_view &frame, const awb_results *awb,
                  const frame_params *params, float convergence_time);

// calculate_lsc_weights_cct with the frame's IR grid.
result_code sa_chromaticity_weights(const sa_state &sa, const ir_grid *ir, uint16_t *out,
                                    uint16_t n, const sa_white_point &white_point);

// The bias weights of light-source estimation: 256 for the light sources
// within the CCT range of the two white points and for the nearest ones
// outside it, normalised to 256.
void sa_bias_weights(const sa_state &sa, uint32_t cct_final, uint32_t cct_accurate, uint16_t *out);

// The crop window of the tables for the caller's sensor crop; the whole table
// without one.
sa_crop_window sa_crop_window_of(const sa_config &config, const frame_params *params);

// One step of the temporal blend from the previous to the target weights;
// false when it is not due or leaves no weight.
bool sa_blend_step(sa_state &sa, uint64_t now);

void sa_write_records(sa_state &sa, float strength);

}  // namespace zo
