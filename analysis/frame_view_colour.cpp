// The frame view's colour estimations: each forwards the view's toolbox frame
// (NULL over data) to the toolbox, which answers a missing frame as it always
// has.
#include "analysis/atbx_colour_weighting.h"
#include "analysis/atbx_lse.h"
#include "analysis/frame_view.h"

namespace zo {

void frame_view::weighted_ccm(const cmc_light_sources *lights, float m[9], float *weights,
                              uint8_t selector, float x, float y) const {
    atbx_calculate_weighted_ccm(frame_, lights, m, weights, selector, x, y);
}

void frame_view::weighted_acm(const colour_matrix_light *entries, uint32_t n, uint32_t s,
                              pa_acm_set *acm, float m[9], float x, float y, float *weights) const {
    atbx_calculate_weighted_acm(entries, frame_, n, s, acm, m, x, y, weights);
}

const sa_light_weight *frame_view::estimate_light_sources(
    uint16_t *weights, const uint16_t *held_weights, const uint16_t *bias, const cmc_data *cmc,
    const chromaticity_characterization *chroma, const uint16_t *crop, uint32_t cct,
    const uint32_t *light_source_ccts) const {
    return atbx_lse_run(frame_, weights, held_weights, bias, cmc, chroma, crop, cct,
                        light_source_ccts);
}

}  // namespace zo
