// The parameter adaptor as the library frame calls it. Re-tuning replaces the
// state rather than updating it.
#pragma once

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

// The state's two results records (the legacy one is filled by the frame).
pa_results_v1 *parameteradaptor_get_results(pa_state *pa);
pa_results *parameteradaptor_get_legacy_results(pa_state *pa);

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
