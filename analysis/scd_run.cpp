// One frame of scene-change detection: the luminance grid of exposure 0
// against the one of the previous run, and the smoothed score.
#include "analysis/atbx_analysis.h"
#include "analysis/scd_state.h"

static_assert(scd_slot_count == atbx_slot_count);

namespace {

// The toolbox slot that holds the frame; a frame of no slot has no grid.
uint32_t slot_of(const atbx_state &atbx, const atbx_frame *frame) {
    for (uint32_t k = 0; k < atbx_slot_count; ++k)
        if (atbx.frames[k] == frame) return k;
    return atbx_slot_count;
}

}  // namespace

extern "C" result_code run_scd(atbx_frame *frame, scd_state *scd) {
    if (!frame || !scd || !scd->enabled) return result_bad_argument;
    const uint8_t *current = atbx_get_luminance_grid(frame, 0);
    const atbx_state *atbx = atbx_of(frame);
    uint8_t *previous =
        atbx && frame->cache->buffers ? frame->cache->buffers->previous_luminance_grid : nullptr;
    const rgbs_grid *grid = current ? frame->exposures[0].rgbs : nullptr;
    const uint32_t slot = atbx ? slot_of(*atbx, frame) : atbx_slot_count;
    if (slot < atbx_slot_count) scd->slot = slot;
    const result_code rc = current && previous && grid && slot < atbx_slot_count &&
                                   uint32_t(grid->width) * grid->height <= atbx_grid_capacity(*atbx)
                               ? calc_stability_metrics(frame->frame_id, previous, current,
                                                        grid->width, grid->height, scd)
                               : calc_stability_metrics(0, nullptr, nullptr, 0, 0, scd);
    if (scd->filter) {
        if (scd->results.raw_score >= 0.0f)
            filter_put_data_f(scd->filter, &scd->results.raw_score, 0, 0, 0);
        filter_get_data_f(scd->filter, &scd->results.smoothed_score);
    }
    return rc;
}
