// Discrete scene detection as the library frame calls it.
#pragma once

#include "zo_kvo.h"

typedef struct dsd_state dsd_state;
typedef struct atbx_state atbx_state;
typedef struct atbx_frame atbx_frame;

#ifdef __cplusplus
extern "C" {
#endif

ZO_KVO_API dsd_state *dsd_init(atbx_state *atbx);

ZO_KVO_API result_code dsd_update_tuning(atbx_state *atbx);

ZO_KVO_API result_code dsd_deinit(dsd_state *dsd);

// The stable scene mode: one dsd_scene_modes bit, or 0.
ZO_KVO_API int32_t dsd_run(dsd_state *dsd, atbx_frame *frame, const af_results *af,
                           uint32_t enabled_modes);

#ifdef __cplusplus
}
#endif

// The operations the library frame calls, each starting as the module's own
// function: the default record is the module itself.
struct dsd_module_ops {
    decltype(&::dsd_init) init = ::dsd_init;
    decltype(&::dsd_update_tuning) update_tuning = ::dsd_update_tuning;
    decltype(&::dsd_deinit) deinit = ::dsd_deinit;
    decltype(&::dsd_run) run = ::dsd_run;
};

inline constexpr dsd_module_ops dsd_default_ops{};
