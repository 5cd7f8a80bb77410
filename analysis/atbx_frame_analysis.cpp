// The frame analysis of one exposure: the frame histogram, the luminance grid
// and the histogram after white balance, colour correction and the AE weights,
// built in one pass over the RGBS grid, with their percentiles. Computed once
// per frame under the frame-analysis mutex.
#include "analysis/atbx_analysis.h"
#include "analysis/atbx_frame_counts.h"

namespace {

constexpr uint32_t k_top = atbx_histogram_bins - 1;

}  // namespace

extern "C" frame_analysis *atbx_analyze_frame(atbx_frame *frame, uint32_t exposure_index) {
    atbx_frame_storage *slot = atbx_storage_of(frame);
    if (!slot || exposure_index >= frame->exposure_count) return nullptr;
    const rgbs_grid *grid = frame->exposures[exposure_index].rgbs;
    if (!grid || !grid->cells || grid->width == 0 || grid->height == 0) return nullptr;

    atbx_analysis_lock lock(*frame, atbx_mutex_frame_analysis);
    atbx_exposure_analysis &cached = frame->cache->exposure_analyses[exposure_index];
    frame_analysis &a = cached.analysis;
    if (cached.analysis_done) return &a;

    // The frame's own slot's buffers: an analysis of the other slot's frame
    // never overwrites these.
    atbx_exposure_buffers &buffers = frame->cache->buffers->exposures[exposure_index];
    kvo_histogram &histogram = *buffers.frame_histogram;
    const size_t cell_count = size_t(grid->width) * grid->height;
    init_kvo_histogram(&histogram, atbx_histogram_bins);
    a.histogram = &histogram;
    a.max_bin = k_top;

    if (const kvo_histogram *given = frame->exposures[exposure_index].histogram) {
        // The caller's histogram stands in for the weighted one, its luma for
        // the channel sum.
        kvo_histogram &view = buffers.caller_view;
        view = *given;
        view.sum = view.luma;
        view.sum_count = view.luma_count;
        a.weighted_histogram = &view;
        a.weighted_max_bin = view.bins ? view.bins - 1 : 0;
        atbx_count_frame({grid->cells, cell_count, &histogram, buffers.luminance_grid, nullptr,
                          nullptr, nullptr, nullptr});
    } else {
        kvo_histogram &weighted = *buffers.weighted_histogram;
        init_kvo_histogram(&weighted, atbx_histogram_bins);
        a.weighted_histogram = &weighted;
        a.weighted_max_bin = k_top;
        const atbx_colour colour = atbx_colour_of(*frame->pa);
        atbx_count_frame({grid->cells, cell_count, &histogram, buffers.luminance_grid, &colour,
                          slot->weight_grid.values, &weighted, buffers.corrected});
        cached.corrected_ready = 1;
        atbx_colour_values(colour, cached.corrected_colour);
    }
    atbx_sum_channels(histogram, histogram.sum);
    const uint32_t n = uint32_t(grid->width) * grid->height;
    histogram.r_count = histogram.g_count = histogram.b_count = histogram.luma_count = n;
    histogram.sum_count = 3 * n;

    const atbx_state &atbx = *frame->cache->atbx;
    atbx_compute_frame_percentiles(&atbx.percentiles, &a);
    atbx_write_histogram_records(atbx, a);
    cached.analysis_done = 1;
    return &a;
}

extern "C" const uint8_t *atbx_get_luminance_grid(atbx_frame *frame, uint32_t exposure_index) {
    if (!atbx_analyze_frame(frame, exposure_index)) return nullptr;
    return frame->cache->buffers->exposures[exposure_index].luminance_grid;
}

extern "C" kvo_histogram *frame_analysis_histogram(frame_analysis *analysis) {
    return analysis ? analysis->histogram : nullptr;
}
