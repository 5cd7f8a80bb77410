// The parameter adaptor as the library frame calls it, with the functions of
// its colour, saturation, black-level, chromatic-adaptation and IR steps.
// Re-tuning replaces the state rather than updating it.
#pragma once

#include "adaptation/pa_config.h"
#include "platform/zo_cmc.h"
#include "zo_kvo.h"

typedef struct pa_state pa_state;
typedef struct atbx_frame atbx_frame;
typedef struct tuning_configuration tuning_configuration;

#ifdef __cplusplus
extern "C" {
#endif

ZO_KVO_API pa_state *parameteradaptor_init(tuning_configuration *tuning, makernote *mkn,
                                           const char *mkn_key);

ZO_KVO_API void parameteradaptor_deinit(pa_state *pa);

// A NULL state does nothing.
ZO_KVO_API void parameteradaptor_run(pa_state *pa, tuning_configuration *tuning, atbx_frame *frame,
                                     const awb_results *awb, const exposure_parameters *exposure,
                                     const float *gain_multipliers, uint8_t saturation_feedback);

// Whether the caller's inputs can give sound parameters: white points and
// gain multipliers positive, finite and at most pa_input_limit, an exposure
// whose total gain is positive and finite. A NULL input is sound (its steps
// are skipped). The run leaves every result as it was on inputs that are not.
bool parameteradaptor_inputs_sound(const awb_results *awb, const exposure_parameters *exposure,
                                   const float *gain_multipliers);

// Beyond it a white point's ratio or a multiplier puts the gains far outside
// any ISP's range (and their products towards overflow).
inline constexpr float pa_input_limit = 1e4f;

// The state's two results records (the legacy one is filled by the frame).
pa_results_v1 *parameteradaptor_get_results(pa_state *pa);
pa_results *parameteradaptor_get_legacy_results(pa_state *pa);

// The IR tuning's channel slots of R, G and B for the sensor's colour order:
// per colour the slot of its first site with a slot below the tuning's channel
// count; 0 where no site has one.
ZO_KVO_API void pa_cfa_channel_indices(const cmc_data *cmc, const zo::ir_tuning *ir,
                                       int32_t out[3]);

// *factor from the saturation table at the lux level. 64 without a table
// (factor unchanged), 32 for an empty one; a disabled table gives 1.0.
ZO_KVO_API result_code modify_saturation(const zo::saturation_table *table, float *factor,
                                         float lux);

// The black level of every site at the exposure time (us) and total gain,
// interpolated in the characterization's table; out stays as it was for an
// empty table. 32 for a NULL table.
ZO_KVO_API result_code compute_black_level_compensation(const cmc_black_level *table,
                                                        uint32_t exposure_time, float out[16],
                                                        float gain);

// The adaptation degree and the adapted white's ratios at a CCT and lux
// level; degree 0 (no adaptation) for an empty table. Writes the debug
// records of the lookup when the table is not empty.
ZO_KVO_API void get_bradford_adaptation_parameters(makernote *mkn, const zo::bradford_entry *table,
                                                   uint32_t count, float *degree, float *x_ratio,
                                                   float *z_ratio, float cct, float lux);

// The 3x3 adaptation matrix in the RGB space of the type (0 to 7; 4 and any
// other value give the identity).
ZO_KVO_API void compute_bradford_adaptation_matrix(uint32_t type, float out[9], float degree,
                                                   float x_ratio, float z_ratio);

// Each of the count matrices := m x matrix.
ZO_KVO_API void apply_bradford_adaptation_to_ccm(const float m[9], uint32_t count,
                                                 float (*matrices)[9]);

// The IR planes and channel table blended over the characterization's IR
// light sources at the white point, faded towards the defaults at a low IR
// level.
ZO_KVO_API void ir_calculate_params(const cmc_ir *record, const zo::ir_tuning *tuning,
                                    atbx_frame *frame, pa_ir_params *out, float *light_weights_out,
                                    pa_ir_table_entry *entries, float r_per_g, float b_per_g,
                                    uint32_t use_xy, float *ir_level);

#ifdef __cplusplus
}
#endif

// The operations the library frame calls, each starting as the module's own
// function: the default record is the module itself.
struct pa_module_ops {
    decltype(&::parameteradaptor_init) init = ::parameteradaptor_init;
    decltype(&::parameteradaptor_deinit) deinit = ::parameteradaptor_deinit;
    decltype(&::parameteradaptor_run) run = ::parameteradaptor_run;
    decltype(&::parameteradaptor_get_results) get_results = ::parameteradaptor_get_results;
    decltype(&::parameteradaptor_get_legacy_results) get_legacy_results =
        ::parameteradaptor_get_legacy_results;
};

inline constexpr pa_module_ops pa_default_ops{};
