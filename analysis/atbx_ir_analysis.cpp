// The 256-bin histogram of an RGB-IR sensor's IR grid with its percentiles,
// once per frame under the IR mutex.
#include "analysis/atbx_analysis.h"

extern "C" atbx_ir_analysis *atbx_analyze_ir_frame(atbx_frame *frame) {
    if (!atbx_storage_of(frame)) return nullptr;
    const ir_grid *grid = frame->ir_grid;
    if (!grid || !grid->data || grid->width == 0 || grid->height == 0) return nullptr;

    atbx_analysis_lock lock(*frame, atbx_mutex_ir);
    atbx_frame_results &results = frame->cache->results;
    atbx_ir_analysis &a = results.ir_analysis;
    if (results.ir_done) return &a;

    atbx_slot_buffers &buffers = *frame->cache->buffers;
    atbx_ir_histogram &h = buffers.ir_histogram;
    h.bins = atbx_histogram_bins;
    h.counts = buffers.ir_counts;
    std::fill(std::begin(buffers.ir_counts), std::end(buffers.ir_counts), 0u);
    const size_t n = size_t(grid->width) * grid->height;
    // IR values are 16-bit: those beyond the bins count as the brightest.
    for (size_t i = 0; i < n; ++i) ++h.counts[std::min<uint32_t>(grid->data[i], h.bins - 1)];
    h.total = uint32_t(n);
    a.histogram = &h;
    analyze_histogram(&frame->cache->atbx->percentiles.slots[percentile_slot_frame], h.counts,
                      h.total, h.bins, a.percentiles, &a.mean);
    a.max_bin = h.bins - 1;
    results.ir_done = 1;
    return &a;
}
