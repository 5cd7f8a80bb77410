// The shading adaptor as the library frame calls it. Re-tuning replaces the
// state rather than updating it.
#pragma once

#include "zo_kvo.h"

typedef struct sa_state sa_state;
typedef struct atbx_frame atbx_frame;
typedef struct tuning_configuration tuning_configuration;

#ifdef __cplusplus
extern "C" {
#endif

ZO_KVO_API sa_state *shadingadaptor_init(tuning_configuration *tuning, makernote *mkn,
                                         const char *mkn_key);

ZO_KVO_API void shadingadaptor_deinit(sa_state *sa);

ZO_KVO_API void shadingadaptor_run(sa_state *sa, tuning_configuration *tuning, atbx_frame *frame,
                                   const awb_results *awb, const frame_params *params,
                                   float convergence_time);

sa_results *shadingadaptor_get_results(sa_state *sa);

#ifdef __cplusplus
}
#endif

// The operations the library frame calls, each starting as the module's own
// function: the default record is the module itself.
struct sa_module_ops {
    decltype(&::shadingadaptor_init) init = ::shadingadaptor_init;
    decltype(&::shadingadaptor_deinit) deinit = ::shadingadaptor_deinit;
    decltype(&::shadingadaptor_run) run = ::shadingadaptor_run;
    decltype(&::shadingadaptor_get_results) get_results = ::shadingadaptor_get_results;
};

inline constexpr sa_module_ops sa_default_ops{};
