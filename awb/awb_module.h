// Auto white balance as the library frame calls it.
#pragma once

#include "zo_kvo.h"

typedef struct awb_state awb_state;
typedef struct atbx_frame atbx_frame;
typedef struct tuning_configuration tuning_configuration;
// A 448-byte block copied over the AWB tuning; the library passes none.
typedef struct awb_tuning_override awb_tuning_override;

#ifdef __cplusplus
extern "C" {
#endif

ZO_KVO_API awb_state *awb_init(tuning_configuration *tuning, const awb_tuning_override *override,
                               uint32_t max_grid_width, uint32_t max_grid_height, makernote *mkn,
                               const char *mkn_key);

ZO_KVO_API result_code awb_update_tuning(awb_state *awb, tuning_configuration *tuning,
                                         const awb_tuning_override *override);

ZO_KVO_API void awb_deinit(awb_state *awb);

ZO_KVO_API result_code awb_run(atbx_frame *frame, awb_state *awb, uint32_t operation_mode,
                               const awb_cct_range *manual_cct_range,
                               const awb_white_coordinate *manual_white_coordinate,
                               float convergence_time);

// The results record at the start of the state.
awb_results *awb_get_results(awb_state *awb);

#ifdef __cplusplus
}
#endif

// The operations the library frame calls, each starting as the module's own
// function: the default record is the module itself.
struct awb_module_ops {
    decltype(&::awb_init) init = ::awb_init;
    decltype(&::awb_update_tuning) update_tuning = ::awb_update_tuning;
    decltype(&::awb_deinit) deinit = ::awb_deinit;
    decltype(&::awb_run) run = ::awb_run;
    decltype(&::awb_get_results) get_results = ::awb_get_results;
};

inline constexpr awb_module_ops awb_default_ops{};
