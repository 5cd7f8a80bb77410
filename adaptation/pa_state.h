// The parameter adaptor's state: one zero-filled heap block that holds the
// state, both results records, the configuration's copied tables and every
// array the results point to. Private to the parameter adaptor.
#pragma once

#include <cstdint>

#include "adaptation/pa_config.h"
#include "analysis/frame_view.h"
#include "zo_kvo.h"

namespace zo {

// IR grids of more cells get no planes: the ISP takes at most this many.
inline constexpr uint32_t pa_ir_grid_cells_max = 480;
// IR light sources of the characterization that are weighted.
inline constexpr uint32_t pa_ir_sources_max = 30;

}  // namespace zo

struct pa_state {
    pa_results_v1 *results_v1;
    pa_results *results;
    makernote *mkn;
    const char *mkn_key;  // kept, never used: the records carry no key
    // Per-light weights of the colour blends; holds ccm_weight_capacity values,
    // enough for the ACM record's light sources and for the 15 of the CCM
    // blend, whichever blend runs.
    float *ccm_weights;
    uint32_t ccm_weight_capacity;
    zo::pa_config config;
    zo::pa_config_counts counts;
    // Per-run scratch: the weights of the IR light sources and the floats of
    // the largest IR debug record.
    float ir_light_weights[zo::pa_ir_sources_max];
    float *record_floats;
    uint32_t record_float_capacity;
    // The matrices of the last run that left them all finite, which a run
    // that does not puts back: the colour-correction matrix and the ACM set's
    // sector matrices (sector_count of them; NULL without the set).
    float sound_ccm[9];
    float (*sound_acm_matrices)[9];
    pa_results_v1 results_v1_record;
    pa_results results_record;
};

namespace zo {

// The run over a view of the frame; parameteradaptor_run is this
// after its argument checks.
void pa_run_frame(pa_state &pa, const frame_view &frame, const awb_results *awb,
                  const exposure_parameters *exposure, const float *gain_multipliers,
                  uint8_t saturation_feedback);

// The steps of the run.
void pa_colour_matrices(pa_state &pa, const frame_view &frame, const awb_results &awb);
void pa_chromatic_adaptation(pa_state &pa, const frame_view &frame, const awb_results &awb);
// Hands out the run's matrices when every entry is finite, else those of the
// last run whose were.
void pa_publish_matrices(pa_state &pa);
// The tone module's saturation value turned into the factor's multiplier: at
// most a quarter off.
float pa_tone_saturation_weight(float tone_saturation);
float pa_total_gain(const exposure_parameters &exposure);
void ir_calculate_params_for(const cmc_ir *record, const ir_tuning *tuning, const ir_grid *grid,
                             pa_ir_params *out, float *light_weights_out,
                             pa_ir_table_entry *entries, float r_per_g, float b_per_g,
                             uint32_t use_xy, float *ir_level);

// Debug records; each is written when its step ran this frame and deleted
// when it did not.
void pa_write_colour_records(pa_state &pa, bool with_awb);
void pa_write_ir_records(pa_state &pa, const awb_results *awb, float ir_level);
void pa_write_ir_light_records(pa_state &pa);
void pa_write_saturation_record(pa_state &pa, bool with_exposure);
void pa_delete_bradford_records(makernote *mkn);
// The Bradford pair of an RGB space: b from its RGB into cone space, a back;
// false for the types without one.
bool bradford_matrix_pair(uint32_t type, float a[9], float b[9]);

}  // namespace zo
