// One frame of scene-change detection: the luminance grid of exposure 0
// against the one of the previous run, and the smoothed score.
#include <utility>

#include "analysis/frame_view.h"
#include "analysis/scd_clipped_cells.h"
#include "analysis/scd_state.h"
#include "toolkit/bounded_copy.h"

static_assert(scd_slot_count == zo::frame_view_slot_count);

namespace zo {

namespace {

void smooth_score(scd_state &scd) {
    if (!scd.filter) return;
    if (scd.results.raw_score >= 0.0f)
        filter_put_data_f(scd.filter, &scd.results.raw_score, 0, 0, 0);
    filter_get_data_f(scd.filter, &scd.results.smoothed_score);
}

// The grid becomes the slot's reference at the frame's exposure, with its
// clipped flags. `held`: the metrics already left the grid's cells there.
void keep_as_reference(scd_state &scd, const frame_view &frame, const uint8_t *current,
                       size_t cells, uint8_t *reference, uint32_t slot, bool held) {
    if (!held) zo_memcpy_s(reference, cells, current, cells);
    std::swap(scd.reference_clipped[slot], scd.current_clipped);
    scd_keep_reference_exposure(scd.references[slot], frame);
}

// The reference against the current grid, both at one exposure; the
// reference then becomes the frame's own grid at the frame's exposure.
result_code compare_at_one_exposure(scd_state &scd, const frame_view &frame, const uint8_t *current,
                                    const rgbs_grid &grid, uint8_t *reference, uint32_t slot) {
    scd_slot_reference &ref = scd.references[slot];
    const size_t cells = size_t(grid.width) * grid.height;
    const bool flags = cells <= scd.scaled_capacity && grid.cells;
    if (flags) scd_mark_clipped(grid, scd.current_clipped);
    const scd_matched_grids matched =
        flags && ref.width == grid.width && ref.height == grid.height
            ? scd_match_exposures(scd, ref, {reference, scd.reference_clipped[slot]},
                                  {current, scd.current_clipped}, cells, frame.total_exposure(0))
            : scd_matched_grids{current, false, true};
    // The SSIM context's statistics of the reference are of its cells as
    // they were; after a comparison with a scaled grid, of that grid.
    const bool statistics_kept =
        !matched.reference_scaled && matched.current == current && matched.comparable;
    if (!matched.comparable) {
        // Nothing new was seen: the frame repeats the last score, as a
        // frame the run interval skips does.
        scd.results.raw_score = ref.saved_score;
        scd.results.ssim = ref.saved_ssim;
        scd.last_frame_id = frame.frame_id();
    } else {
        if (matched.reference_scaled && scd.statistics_slot == int32_t(slot))
            scd.statistics_slot = -1;
        const result_code rc = calc_stability_metrics(frame.frame_id(), reference, matched.current,
                                                      grid.width, grid.height, &scd);
        if (rc != result_ok) return rc;
    }
    // A comparison that succeeds keeps the grid it compared as the reference:
    // when that was the frame's own, the copy below would repeat it.
    const bool held = matched.comparable && matched.current == current;
    if (!statistics_kept && scd.statistics_slot == int32_t(slot)) scd.statistics_slot = -1;
    if (flags)
        keep_as_reference(scd, frame, current, cells, reference, slot, held);
    else
        scd_keep_reference_exposure(ref, frame);
    return result_ok;
}

}  // namespace

result_code scd_run_frame(scd_state &scd, const frame_view &frame) {
    const uint8_t *current = frame.luminance_grid(0);
    const frame_view_reference_grid previous = frame.reference_grid();
    const rgbs_grid *grid = current ? frame.rgbs(0) : nullptr;
    if (previous.slot < scd_slot_count) scd.slot = previous.slot;
    const result_code rc =
        current && previous.cells && grid && previous.slot < scd_slot_count &&
                uint32_t(grid->width) * grid->height <= previous.capacity
            ? compare_at_one_exposure(scd, frame, current, *grid, previous.cells, previous.slot)
            : calc_stability_metrics(0, nullptr, nullptr, 0, 0, &scd);
    smooth_score(scd);
    return rc;
}

}  // namespace zo

extern "C" result_code run_scd(atbx_frame *frame, scd_state *scd) {
    const zo::frame_view view(frame);
    if (!view.present() || !scd || !scd->enabled) return result_bad_argument;
    return zo::scd_run_frame(*scd, view);
}
