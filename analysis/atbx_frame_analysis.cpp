// The frame analysis of one exposure: the frame histogram, the luminance grid
// and the histogram after white balance, colour correction and the AE weights,
// built in one pass over the RGBS grid, with their percentiles. Computed once
// per frame under the frame-analysis mutex. The frame histogram's r, g and b
// wait for a caller of the whole analysis when the runs ask first: none of
// them reads the channels, and they cost a third of the pass's increments.
#include "analysis/atbx_analysis.h"
#include "analysis/atbx_frame_counts.h"

namespace {

constexpr uint32_t k_top = atbx_histogram_bins - 1;

size_t cell_count_of(const rgbs_grid &grid) {
    return size_t(grid.width) * grid.height;
}

// The channels' sum, counts and percentiles once their bins are in.
void finish_channels(atbx_frame &frame, atbx_exposure_analysis &cached, size_t cells) {
    frame_analysis &a = cached.analysis;
    kvo_histogram &histogram = *a.histogram;
    atbx_sum_channels(histogram, histogram.sum);
    const uint32_t n = uint32_t(cells);
    histogram.r_count = histogram.g_count = histogram.b_count = n;
    histogram.sum_count = 3 * n;
    atbx_compute_channel_percentiles(frame.cache->atbx->percentiles, a);
    cached.channels_done = 1;
}

// The channels of an analysis made without them, from the grid it counted.
// The caller holds the frame-analysis mutex (or the whole slot).
void count_channels(atbx_frame &frame, uint32_t exposure_index) {
    atbx_exposure_analysis &cached = frame.cache->exposure_analyses[exposure_index];
    const rgbs_grid &grid = *frame.exposures[exposure_index].rgbs;
    const size_t cells = cell_count_of(grid);
    atbx_frame_counts call{grid.cells, cells,  cached.analysis.histogram, nullptr, nullptr, nullptr,
                           nullptr,    nullptr};
    call.parts = atbx_count_channels;
    atbx_count_frame(call);
    finish_channels(frame, cached, cells);
}

frame_analysis *analyze(atbx_frame *frame, uint32_t exposure_index, bool channels) {
    atbx_frame_storage *slot = atbx_storage_of(frame);
    if (!slot || exposure_index >= frame->exposure_count) return nullptr;
    const rgbs_grid *grid = frame->exposures[exposure_index].rgbs;
    if (!grid || !grid->cells || grid->width == 0 || grid->height == 0) return nullptr;

    atbx_analysis_lock lock(*frame, atbx_mutex_frame_analysis);
    atbx_exposure_analysis &cached = frame->cache->exposure_analyses[exposure_index];
    frame_analysis &a = cached.analysis;
    if (cached.analysis_done) {
        if (channels && !cached.channels_done) count_channels(*frame, exposure_index);
        return &a;
    }

    // The frame's own slot's buffers: an analysis of the other slot's frame
    // never overwrites these.
    atbx_exposure_buffers &buffers = frame->cache->buffers->exposures[exposure_index];
    kvo_histogram &histogram = *buffers.frame_histogram;
    const size_t cell_count = cell_count_of(*grid);
    init_kvo_histogram(&histogram, atbx_histogram_bins);
    a.histogram = &histogram;
    a.max_bin = k_top;
    const atbx_count_parts parts = channels ? atbx_count_both : atbx_count_levels;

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
                          nullptr, nullptr, nullptr, parts});
    } else {
        kvo_histogram &weighted = *buffers.weighted_histogram;
        init_kvo_histogram(&weighted, atbx_histogram_bins);
        a.weighted_histogram = &weighted;
        a.weighted_max_bin = k_top;
        const atbx_colour colour = atbx_colour_of(*frame->pa);
        atbx_count_frame({grid->cells, cell_count, &histogram, buffers.luminance_grid, &colour,
                          slot->weight_grid.values, &weighted, buffers.corrected, parts});
        cached.corrected_ready = 1;
        atbx_colour_values(colour, cached.corrected_colour);
    }
    histogram.luma_count = uint32_t(cell_count);

    const atbx_state &atbx = *frame->cache->atbx;
    atbx_compute_level_percentiles(atbx.percentiles, a);
    if (channels) finish_channels(*frame, cached, cell_count);
    atbx_write_histogram_records(atbx, a);
    cached.analysis_done = 1;
    return &a;
}

}  // namespace

extern "C" frame_analysis *atbx_analyze_frame(atbx_frame *frame, uint32_t exposure_index) {
    return analyze(frame, exposure_index, true);
}

frame_analysis *atbx_analyze_frame_levels(atbx_frame *frame, uint32_t exposure_index) {
    return analyze(frame, exposure_index, false);
}

void atbx_finish_frame_channels(atbx_frame_storage &slot) {
    atbx_frame &frame = slot.frame;
    if (!frame.cache || !frame.exposures) return;
    const uint32_t exposures = std::min(frame.exposure_count, atbx_exposure_limit);
    for (uint32_t e = 0; e < exposures; ++e) {
        const atbx_exposure_analysis &cached = frame.cache->exposure_analyses[e];
        const rgbs_grid *grid = frame.exposures[e].rgbs;
        if (cached.analysis_done && !cached.channels_done && cached.analysis.histogram && grid &&
            grid->cells)
            count_channels(frame, e);
    }
}

extern "C" const uint8_t *atbx_get_luminance_grid(atbx_frame *frame, uint32_t exposure_index) {
    if (!atbx_analyze_frame_levels(frame, exposure_index)) return nullptr;
    return frame->cache->buffers->exposures[exposure_index].luminance_grid;
}

extern "C" kvo_histogram *frame_analysis_histogram(frame_analysis *analysis) {
    return analysis ? analysis->histogram : nullptr;
}
