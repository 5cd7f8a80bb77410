// The luma histogram and registered frame percentiles of an exposure's
// shading-removed grid, once per frame.
#include <cstring>

#include "analysis/atbx_module.h"
#include "analysis/atbx_state.h"

// Bins each cell of the grid by the mean of its four channels, then has analyze_histogram derive
// the percentiles and mean from those counts. The record stays in the frame's per-exposure
// analysis and callers get a pointer to it. The done flag is tested and set under the lock, so
// later calls skip the work.
extern "C" atbx_uncorrected_luma *atbx_analyze_uncorrected_frame_y(atbx_frame *frame,
                                                                   uint32_t exposure_index) {
    const rgbs_grid *grid = atbx_get_uncorrected_grid(frame, exposure_index);
    if (!grid || grid->width == 0 || grid->height == 0 || !frame->cache->buffers) return nullptr;
    atbx_state &atbx = *atbx_of(frame);
    atbx_exposure_analysis &analysis = frame->cache->exposure_analyses[exposure_index];
    atbx_uncorrected_luma &record = analysis.uncorrected_luma;
    atbx_analysis_lock lock(*frame, atbx_mutex_uncorrected_luma);
    if (analysis.uncorrected_luma_done) return &record;
    kvo_histogram &h = *frame->cache->buffers->exposures[exposure_index].uncorrected_histogram;
    std::memset(h.luma, 0, atbx_histogram_bins * sizeof(uint32_t));
    const size_t cells = size_t(grid->width) * grid->height;
    for (size_t k = 0; k < cells; ++k) {
        const rgbs_cell &c = grid->cells[k];
        // The shift drops the remainder: channels 10, 20, 30 and 41 sum to 101 and count in bin
        // 25.
        ++h.luma[(uint32_t(c.gr) + c.r + c.b + c.gb) >> 2];
    }
    h.bins = atbx_histogram_bins;
    h.luma_count = uint32_t(cells);
    record.histogram = &h;
    record.max_bin = atbx_histogram_bins - 1;
    analyze_histogram(&atbx.percentiles.slots[percentile_slot_frame], h.luma, h.luma_count,
                      atbx_histogram_bins, record.percentiles, &record.mean);
    analysis.uncorrected_luma_done = 1;
    return &record;
}
