// The colour-matrix weighting under the toolbox's exported names: the blends
// and the flash shares on the toolbox's bound light sources and tuning and
// the frame's IR grid and white-balance copy. The forms themselves are colour
// science (core/config/colour_weighting.h).
#pragma once

#include <stdint.h>

#include "analysis/atbx_module.h"
#include "core/config/colour_weighting.h"
#include "zo_kvo.h"

typedef struct atbx_frame atbx_frame;

namespace zo {
struct ir_tuning_record;
}  // namespace zo

// Flash shares atbx_calculate_flash_ratios writes, whatever number of
// flashes the characterization describes.
#define ATBX_FLASH_SHARES 2

#ifdef __cplusplus
extern "C" {
#endif

// chromaticity_based_weights with the frame's IR grid and the IR tuning
// record's exponent.
ZO_KVO_API result_code atbx_calculate_chromaticity_based_weights(
    const float (*primary)[2], const float (*secondary)[2], const float *ir_remap, uint32_t n,
    atbx_frame *frame, float *weights, float x, float y, uint32_t selector, float *ir_value,
    const zo::ir_tuning_record *ir_tuning);

// zo::weighted_acm_cct_based under its exported name.
ZO_KVO_API void atbx_calculate_weighted_acm_cct_based(const zo::colour_matrix_light *entries,
                                                      uint32_t n, uint32_t s,
                                                      const locus_point *locus, int32_t count,
                                                      pa_acm_set *acm, float x, float y, float m[9],
                                                      float *weights);

// The blends and the flash shares on the toolbox's bound light sources and
// tuning, for the white point (x, y) and the frame's IR grid.
ZO_KVO_API void atbx_calculate_weighted_ccm(atbx_frame *frame, const cmc_light_sources *lights,
                                            float m[9], float *weights, uint8_t selector, float x,
                                            float y);
ZO_KVO_API void atbx_calculate_weighted_acm(const zo::colour_matrix_light *entries,
                                            atbx_frame *frame, uint32_t n, uint32_t s,
                                            pa_acm_set *acm, float m[9], float x, float y,
                                            float *weights);
// out holds ATBX_FLASH_SHARES values; the frame's white-balance copy gives
// the white point.
ZO_KVO_API void atbx_calculate_flash_ratios(atbx_frame *frame, float *out);

#ifdef __cplusplus
}
#endif
