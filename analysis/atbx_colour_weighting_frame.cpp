// The colour-matrix blends and the flash shares as the modules call them with
// a frame: the toolbox's bound light-source points and tuning, the frame's IR
// grid and white-balance copy.
#include <algorithm>

#include "analysis/atbx_colour_weighting.h"
#include "analysis/atbx_state.h"

namespace {

// The toolbox's points as the blends read them.
zo::colour_weighting_lights lights_of(const atbx_state &atbx) {
    zo::colour_weighting_lights lights{};
    // The copies below take their counts from the toolbox's limits, so a size mismatch in these
    // arrays must stop the build rather than overrun at run time.
    static_assert(sizeof lights.points == sizeof atbx.light_source_points);
    static_assert(sizeof lights.ir_remap_values == sizeof atbx.ir_remap_values);
    // Copies every slot as an x, y pair, 2 * 15 = 30 floats, however many light sources are bound.
    std::copy_n(&atbx.light_source_points[0][0], 2 * atbx_light_source_limit, &lights.points[0][0]);
    std::copy_n(&atbx.secondary_points[0][0], 2 * atbx_light_source_limit,
                &lights.secondary_points[0][0]);
    // Without a table the remap values keep the zeros of the initialisation, and this flag is what
    // tells them from a real table.
    lights.has_ir_remap = atbx.ir_remap_table != nullptr;
    if (lights.has_ir_remap)
        std::copy_n(atbx.ir_remap_table, atbx_ir_remap_size, lights.ir_remap_values);
    lights.secondary_selector = atbx.secondary_count;
    return lights;
}

// The result is built from the address of lights, so lights must outlive it: callers keep it in a
// named local until the blend returns, and a temporary would dangle.
zo::colour_weighting_context context_of(const atbx_frame &frame, const atbx_state &atbx,
                                        const zo::colour_weighting_lights &lights) {
    // Without an IR tuning record the bound exponent is still 0, so the flag, not the value,
    // decides when the default applies.
    return {&lights, frame.ir_grid,
            atbx.config.has_ir_tuning ? atbx.config.weighting_exponent
                                      : zo::default_weighting_exponent};
}

}  // namespace

extern "C" void atbx_calculate_weighted_ccm(atbx_frame *frame, const cmc_light_sources *lights,
                                            float m[9], float *weights, uint8_t selector, float x,
                                            float y) {
    const atbx_state *atbx = atbx_of(frame);
    // Without toolbox state the blend still runs, with a null context in place of the bound
    // points, IR grid and exponent.
    if (!atbx) return zo::weighted_ccm(nullptr, lights, m, weights, selector, x, y);
    // A fresh copy for each call; the lights argument goes to the blend separately and does not
    // replace these points.
    const zo::colour_weighting_lights bound = lights_of(*atbx);
    const zo::colour_weighting_context context = context_of(*frame, *atbx, bound);
    zo::weighted_ccm(&context, lights, m, weights, selector, x, y);
}

extern "C" void atbx_calculate_weighted_acm(const zo::colour_matrix_light *entries,
                                            atbx_frame *frame, uint32_t n, uint32_t s,
                                            pa_acm_set *acm, float m[9], float x, float y,
                                            float *weights) {
    const atbx_state *atbx = atbx_of(frame);
    if (!atbx) return zo::weighted_acm(entries, nullptr, n, s, acm, m, x, y, weights);
    const zo::colour_weighting_lights bound = lights_of(*atbx);
    const zo::colour_weighting_context context = context_of(*frame, *atbx, bound);
    zo::weighted_acm(entries, &context, n, s, acm, m, x, y, weights);
}

extern "C" void atbx_calculate_flash_ratios(atbx_frame *frame, float *out) {
    const atbx_state *atbx = atbx_of(frame);
    // The flash record is a pointer taken from the characterization at binding, so it is used only
    // while the toolbox has a tuning; otherwise a null record is passed on.
    const cmc_flash *flash = atbx && atbx->tuning ? atbx->config.flash : nullptr;
    zo::flash_ratios(flash, frame ? frame->awb : nullptr, out, ATBX_FLASH_SHARES);
}
