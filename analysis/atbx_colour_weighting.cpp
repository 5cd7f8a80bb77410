/*
 * Forwards two exported weighting calls to their zo:: counterparts. The chromaticity form first
 * settles the exponent and fetches the frame's IR grid, while the ACM form hands its arguments on
 * unchanged. Light-source points and tuning come in as arguments here, not from the toolbox's
 * bound state.
 */
#include "analysis/atbx_colour_weighting.h"

#include "analysis/frame_view.h"
#include "core/config/tuning_view_colour.h"

extern "C" result_code atbx_calculate_chromaticity_based_weights(
    const float (*primary)[2], const float (*secondary)[2], const float *ir_remap, uint32_t n,
    atbx_frame *frame, float *weights, float x, float y, uint32_t selector, float *ir_value,
    const zo::ir_tuning_record *ir_tuning) {
    const float exponent =
        ir_tuning ? ir_tuning->weighting_exponent : zo::default_weighting_exponent;
    // Held in a named local because the call below takes a pointer into it; an empty optional
    // becomes a null grid pointer.
    const std::optional<ir_grid> ir = zo::frame_view(frame).ir_with_level();
    return zo::chromaticity_based_weights(primary, secondary, ir_remap, n, ir ? &*ir : nullptr,
                                          weights, x, y, selector, ir_value, exponent);
}

extern "C" void atbx_calculate_weighted_acm_cct_based(const zo::colour_matrix_light *entries,
                                                      uint32_t n, uint32_t s,
                                                      const locus_point *locus, int32_t count,
                                                      pa_acm_set *acm, float x, float y, float m[9],
                                                      float *weights) {
    zo::weighted_acm_cct_based(entries, n, s, locus, count, acm, x, y, m, weights);
}
