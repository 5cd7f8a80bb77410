// Scene-change detection as the library frame calls it.
#pragma once

#include "zo_kvo.h"

typedef struct scd_state scd_state;
typedef struct atbx_frame atbx_frame;
typedef struct tuning_configuration tuning_configuration;

#ifdef __cplusplus
extern "C" {
#endif

ZO_KVO_API scd_state *scd_init(tuning_configuration *tuning, uint32_t grid_width,
                               uint32_t grid_height, makernote *mkn, const char *mkn_key);

ZO_KVO_API result_code scd_update_tuning(scd_state *scd, tuning_configuration *tuning);

ZO_KVO_API void scd_deinit(scd_state *scd);

ZO_KVO_API result_code run_scd(atbx_frame *frame, scd_state *scd);

typedef struct scd_tuning scd_tuning;

// The built-in parameters; NULL does nothing.
ZO_KVO_API void set_default_scd_cal_params(scd_tuning *tuning);

// Compares the current luminance grid with the previous one (width x height
// bytes each) and stores the current one as the next reference: 0, or 32 with
// no score for a missing or empty grid or one larger than the state was made
// for. compute_stability_metrics is the comparison itself.
ZO_KVO_API result_code calc_stability_metrics(uint64_t frame_id, uint8_t *previous_grid,
                                              const uint8_t *current_grid, uint32_t width,
                                              uint32_t height, scd_state *scd);
ZO_KVO_API result_code compute_stability_metrics(uint64_t frame_id, uint8_t *previous_grid,
                                                 const uint8_t *current_grid, uint32_t width,
                                                 uint32_t height, scd_state *scd);

// The results record the entry point hands out.
scd_results *scd_get_results(scd_state *scd);

#ifdef __cplusplus
}
#endif

// The operations the library frame calls, each starting as the module's own
// function: the default record is the module itself.
struct scd_module_ops {
    decltype(&::scd_init) init = ::scd_init;
    decltype(&::scd_update_tuning) update_tuning = ::scd_update_tuning;
    decltype(&::scd_deinit) deinit = ::scd_deinit;
    decltype(&::run_scd) run = ::run_scd;
    decltype(&::scd_get_results) get_results = ::scd_get_results;
};

inline constexpr scd_module_ops scd_default_ops{};
