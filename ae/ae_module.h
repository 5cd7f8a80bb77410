// Auto exposure as the library frame calls it.
#pragma once

#include <stddef.h>

#include "zo_kvo.h"

typedef struct ae_state ae_state;
typedef struct ae_tuning_block ae_tuning_block;
typedef struct exposure_limits exposure_limits;
typedef struct alloc_arena alloc_arena;
typedef struct atbx_state atbx_state;
typedef struct atbx_frame atbx_frame;

// Exposures of one AE run; the per-exposure arrays the run takes hold at most
// this many entries.
#define ZO_KVO_AE_MAX_EXPOSURES 10u

#ifdef __cplusplus
extern "C" {
#endif

// Arena bytes of the AE state with its flicker and DC-iris helpers.
ZO_KVO_API size_t get_ae_memory_size(void);

ZO_KVO_API ae_state *ae_init(alloc_arena *arena, ae_tuning_block *tuning, cmc_data *cmc,
                             const binary_data *kvod, atbx_state *atbx, makernote *mkn,
                             const char *mkn_key);

ZO_KVO_API result_code ae_update_tuning(alloc_arena *arena, ae_state *ae, atbx_state *atbx,
                                        ae_tuning_block *tuning, cmc_data *cmc);

ZO_KVO_API void ae_deinit(ae_state *ae);

// Fills out[0..num_exposures) from the tuned limit sets; out holds
// ZO_KVO_AE_MAX_EXPOSURES entries.
ZO_KVO_API void ae_calculate_exposure_limits(ae_tuning_block *tuning, uint32_t frame_use,
                                             uint32_t operation_mode, uint32_t num_exposures,
                                             exposure_limits *out);

// The manual arrays hold num_exposures entries. The descriptors may be written
// during the run (and restored at its end), so they are never the caller's.
ZO_KVO_API result_code ae_run(atbx_frame *frame, ae_state *ae, uint32_t metering_mode,
                              const exposure_coordinate *point, const exposure_window *window,
                              uint32_t priority_mode, float ev_shift, float unused_1,
                              float convergence_time, uint32_t flicker_reduction_mode,
                              uint32_t flash_mode, const ae_feature_switches *feature_switches,
                              sensor_descriptor *sensor_descriptors,
                              uint32_t num_sensor_descriptors, const int64_t *manual_times,
                              const float *manual_gains, const int16_t *manual_iso,
                              const ae_manual_limits *manual_limits, const uint32_t *manual_totals,
                              uint32_t num_exposures, uint32_t dc_iris_command, uint32_t unused_2);

ZO_KVO_API result_code ae_get_kvod(ae_state *ae, makernote *container);

// Loads the persistent record from saved state; only creation calls it.
ZO_KVO_API result_code ae_set_kvod(const binary_data *blob, ae_state *ae);

// Fields of the state the entry points touch.
ae_results *ae_get_results(ae_state *ae);
ae_tuning_block *ae_get_tuning_block(ae_state *ae);
exposure_limits *ae_get_requested_limits(ae_state *ae);
float *ae_get_debug_value(ae_state *ae);

#ifdef __cplusplus
}
#endif

// The operations the library frame calls, each starting as the module's own
// function: the default record is the module itself.
struct ae_module_ops {
    decltype(&::get_ae_memory_size) memory_size = ::get_ae_memory_size;
    decltype(&::ae_init) init = ::ae_init;
    decltype(&::ae_update_tuning) update_tuning = ::ae_update_tuning;
    decltype(&::ae_deinit) deinit = ::ae_deinit;
    decltype(&::ae_calculate_exposure_limits) calculate_exposure_limits =
        ::ae_calculate_exposure_limits;
    decltype(&::ae_run) run = ::ae_run;
    decltype(&::ae_get_kvod) get_kvod = ::ae_get_kvod;
    decltype(&::ae_get_results) get_results = ::ae_get_results;
    decltype(&::ae_get_tuning_block) get_tuning_block = ::ae_get_tuning_block;
    decltype(&::ae_get_requested_limits) get_requested_limits = ::ae_get_requested_limits;
    decltype(&::ae_get_debug_value) get_debug_value = ::ae_get_debug_value;
};

inline constexpr ae_module_ops ae_default_ops{};
