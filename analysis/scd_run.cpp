// One frame of scene-change detection: the luminance grid of exposure 0
// against the one of the previous run, and the smoothed score.
#include "analysis/frame_view.h"
#include "analysis/scd_state.h"

static_assert(scd_slot_count == zo::frame_view_slot_count);

namespace zo {

result_code scd_run_frame(scd_state &scd, const frame_view &frame) {
    const uint8_t *current = frame.luminance_grid(0);
    const frame_view_reference_grid previous = frame.reference_grid();
    const rgbs_grid *grid = current ? frame.rgbs(0) : nullptr;
    if (previous.slot < scd_slot_count) scd.slot = previous.slot;
    const result_code rc = current && previous.cells && grid && previous.slot < scd_slot_count &&
                                   uint32_t(grid->width) * grid->height <= previous.capacity
                               ? calc_stability_metrics(frame.frame_id(), previous.cells, current,
                                                        grid->width, grid->height, &scd)
                               : calc_stability_metrics(0, nullptr, nullptr, 0, 0, &scd);
    if (scd.filter) {
        if (scd.results.raw_score >= 0.0f)
            filter_put_data_f(scd.filter, &scd.results.raw_score, 0, 0, 0);
        filter_get_data_f(scd.filter, &scd.results.smoothed_score);
    }
    return rc;
}

}  // namespace zo

extern "C" result_code run_scd(atbx_frame *frame, scd_state *scd) {
    const zo::frame_view view(frame);
    if (!view.present() || !scd || !scd->enabled) return result_bad_argument;
    return zo::scd_run_frame(*scd, view);
}
