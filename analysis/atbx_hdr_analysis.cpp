// The frame analysis of the stitched HDR grid: up to 4096 bins below the
// level at which the longest exposure saturates, weighted like the frame
// analysis. Shares the frame-analysis mutex.
#include "analysis/atbx_analysis.h"
#include "analysis/atbx_hdr_counts.h"

namespace {

// The counting pass fills bins only, and the two histograms are completed differently. The plain
// one gets r, g and b added up in its sum array, three entries per cell, hence a sum count of 3 *
// cells. The weighted sum array already holds one mean bin per cell, so its channel total goes
// into channels instead, with three times the weight total.
void count_hdr_grid(const hdr_rgbs_grid &grid, const atbx_hdr_levels &levels,
                    const atbx_colour &colour, const uint8_t *weights, kvo_histogram &plain,
                    kvo_histogram &weighted) {
    const uint32_t weighted_total = atbx_count_hdr(grid, levels, colour, weights, plain, weighted);
    atbx_sum_channels(plain, plain.sum);
    const uint32_t cells = uint32_t(size_t(grid.width) * grid.height);
    plain.r_count = plain.g_count = plain.b_count = plain.luma_count = cells;
    plain.sum_count = 3 * cells;
    atbx_sum_channels(weighted, weighted.channels);
    weighted.r_count = weighted.g_count = weighted.b_count = weighted_total;
    weighted.sum_count = weighted.luma_count = weighted_total;
    weighted.channels_count = 3 * weighted_total;
}

}  // namespace

// Multiplies the sensor's full scale by the ratio of the last exposure's total to the first's, so
// the exposures must run from shortest to longest. With 10 bits and a ratio of 4 the point is 4 *
// 1023 = 4092. Zero means that no point could be derived.
extern "C" uint32_t calculate_hdr_saturation_point(atbx_frame *frame, const cmc_sensor *sensor) {
    if (!frame || !frame->exposures || !sensor || frame->exposure_count == 0) return 0;
    const exposure_parameters *first = frame->exposures[0].exposure_parameters;
    const exposure_parameters *last =
        frame->exposures[frame->exposure_count - 1].exposure_parameters;
    // Without the shortest exposure's total there is no ratio to scale by.
    if (!first || !last || first->total_target_exposure == 0) return 0;
    const uint32_t bits = std::min<uint32_t>(sensor->bit_depth, 32);
    const float full_scale = float((uint64_t{1} << bits) - 1);
    return zo::saturating_trunc<uint32_t>(float(last->total_target_exposure) /
                                          float(first->total_target_exposure) * full_scale);
}

extern "C" frame_analysis *atbx_analyze_hdr_frame(atbx_frame *frame) {
    atbx_frame_storage *slot = atbx_storage_of(frame);
    if (!slot) return nullptr;
    const hdr_rgbs_grid *grid = frame->hdr_grid;
    if (!grid || !grid->cells || grid->width == 0 || grid->height == 0) return nullptr;

    atbx_analysis_lock lock(*frame, atbx_mutex_frame_analysis);
    atbx_frame_results &results = frame->cache->results;
    frame_analysis &a = results.hdr_analysis;
    if (results.hdr_done) return &a;

    const atbx_state &atbx = *frame->cache->atbx;
    // The levels are capped at hdr_bins_max before the histograms are cleared, because
    // init_kvo_histogram writes levels.bins entries into an array without knowing its capacity.
    const atbx_hdr_levels levels = atbx_hdr_levels_within(
        atbx_hdr_levels_of(grid->bit_depth,
                           calculate_hdr_saturation_point(frame, atbx.config.sensor)),
        atbx.hdr_bins_max);
    kvo_histogram &plain = *frame->cache->buffers->hdr_histograms[0];
    kvo_histogram &weighted = *frame->cache->buffers->hdr_histograms[1];
    init_kvo_histogram(&plain, levels.bins);
    init_kvo_histogram(&weighted, levels.bins);
    count_hdr_grid(*grid, levels, atbx_colour_of(*frame->pa), slot->weight_grid.values, plain,
                   weighted);
    a.histogram = &plain;
    a.weighted_histogram = &weighted;
    a.max_bin = a.weighted_max_bin = levels.top();
    atbx_compute_frame_percentiles(&atbx.percentiles, &a);
    atbx_write_histogram_records(atbx, a);
    // Set last and under the lock, so a caller that waited finds finished percentiles. A return
    // for a missing grid leaves it unset.
    results.hdr_done = 1;
    return &a;
}
