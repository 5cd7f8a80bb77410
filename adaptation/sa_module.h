// The shading adaptor as the library frame calls it, with the functions of
// its weighting, table and luma-shading steps. Re-tuning replaces the state
// rather than updating it.
#pragma once

#include "adaptation/sa_config.h"
#include "platform/zo_cmc.h"
#include "zo_kvo.h"

typedef struct sa_state sa_state;
typedef struct atbx_frame atbx_frame;
typedef struct tuning_configuration tuning_configuration;

// A window of the lens-shading tables, in table cells.
typedef struct sa_crop_window {
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
} sa_crop_window;

// One f32 plane of width x height per entry of the luma-shading table: the
// share of the shading correction kept at each cell.
typedef struct sa_luma_grids {
    uint16_t count;
    uint16_t width;
    uint16_t height;
    float *data;
} sa_luma_grids;

// The luma shading strength at a lux level, with the two table entries it is
// blended from.
typedef struct sa_luma_shading {
    float strength;  // percent
    uint16_t low_index;
    uint16_t high_index;
    float low_weight;
    float high_weight;
} sa_luma_shading;

typedef struct sa_white_point {
    float r_per_g;
    float b_per_g;
    float valid;  // 1.0 valid, 0.0 not
} sa_white_point;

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

// Weights (256 = 1.0) of the first n light sources at the white point; out
// is zeroed and the weighting's code returned when it fails.
ZO_KVO_API result_code calculate_lsc_weights_cct(sa_state *sa, atbx_frame *frame, uint16_t *out,
                                                 uint16_t n, sa_white_point white_point);

// The results' tables: the light sources' tables cut to the crop window and
// blended by the weights, then lowered towards the corners by the luma
// shading (never below unity).
ZO_KVO_API void sa_calculate_weighted_lsc_table(const uint16_t *weights, const cmc_lsc *lsc,
                                                const sa_crop_window *crop,
                                                const sa_luma_grids *grids,
                                                const sa_luma_shading *luma, sa_results *results);

// One plane per luma-shading entry over a W x H grid, falling from 1 at the
// centre to the entry's strength at the image circle's radius. 32 when the
// entries, the grids record or its data are NULL.
ZO_KVO_API result_code sa_calculate_luma_correction_grids(const zo::sa_luma_point *entries,
                                                          const cmc_sensor *sensor,
                                                          const cmc_optical *optical,
                                                          uint16_t count, uint16_t width,
                                                          uint16_t height, sa_luma_grids *grids);

// The entries below and above a lux level (the ends outside the table); 32
// for NULL entries.
ZO_KVO_API result_code sa_calculate_luma_shading_coef(const zo::sa_luma_point *entries,
                                                      uint16_t count, int32_t lux, uint16_t *low,
                                                      uint16_t *high);

// The strength interpolated in lux between those entries; 32 for a NULL
// argument.
ZO_KVO_API result_code sa_calculate_luma_shading_strength(const zo::sa_luma_point *entries,
                                                          const sa_luma_grids *grids, uint32_t lux,
                                                          sa_luma_shading *out);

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
