// The histograms of a rectangle of exposure 0 for region metering, cached per
// frame under the rectangle's grid cells. No lock: only auto exposure asks.
#include "analysis/atbx_analysis.h"

namespace {

// Turns a rectangle given in a 0 to 8192 space into grid cells, then returns its histograms and
// percentiles from the frame's entries. A rectangle seen before is answered from its entry; a new
// one takes the next free entry, has its histograms filled and then its percentiles drawn from
// them. The returned pointer refers to the frame's own buffers.
constexpr int32_t k_space = 8192;

int32_t clamp_to_space(int32_t v) {
    return std::clamp(v, 0, k_space);
}

bool same(const zo_coordinate_rect &a, const zo_coordinate_rect &b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

extern "C" atbx_roi_entry *atbx_analyze_frame_roi(atbx_frame *frame, const int32_t *rect) {
    if (!atbx_storage_of(frame) || frame->exposure_count == 0 || !rect) return nullptr;
    const rgbs_grid *grid = frame->exposures[0].rgbs;
    if (!grid || !grid->cells) return nullptr;

    zo_coordinate_rect space;
    space.left = clamp_to_space(rect[0]);
    space.top = clamp_to_space(rect[1]);
    // Raising the far edges to the near ones turns an inverted rectangle into an empty one: left
    // 5000 with right 3000 gives 5000 to 5000.
    space.right = std::max(space.left, clamp_to_space(rect[2]));
    space.bottom = std::max(space.top, clamp_to_space(rect[3]));
    zo_coordinate_system from{};
    from.bottom = from.right = k_space;
    zo_coordinate_system cells{};
    cells.bottom = grid->height;
    cells.right = grid->width;
    zo_coordinate_rect r;
    if (zo_coordinate_convert_rect(&from, &space, &cells, &r) != result_ok) return nullptr;
    if (r.right <= r.left || r.bottom <= r.top) return nullptr;

    atbx_frame_results &results = frame->cache->results;
    atbx_slot_buffers &buffers = *frame->cache->buffers;
    // Matching is on converted cells, so different inputs that land on the same cells share an
    // entry. Searching before the limit check keeps known rectangles available when the entries
    // are full.
    for (int32_t k = 0; k < results.roi_count; ++k)
        if (same(buffers.roi_entries[k].rect, r)) return &buffers.roi_entries[k];
    if (results.roi_count >= int32_t(atbx_roi_limit)) return nullptr;

    atbx_roi_entry &entry = buffers.roi_entries[results.roi_count++];
    entry = atbx_roi_entry{};
    entry.rect = r;
    kvo_histogram &h = entry.histogram;
    // The entry's own index picks its bins, so no two entries share storage.
    uint32_t(&bins)[3][atbx_histogram_bins] = buffers.roi_bins[&entry - buffers.roi_entries];
    // The bin pointers are set after the entry's reset and before the histogram call that needs
    // them.
    h.sum = bins[0];
    h.channels = bins[1];
    h.luma = bins[2];
    // The AE view names no region-weighting switch: regions are unweighted.
    atbx_frame_region_histograms(*frame, 0, nullptr, r, nullptr, h);
    const percentile_registry_slot *slot =
        &frame->cache->atbx->percentiles.slots[percentile_slot_roi];
    analyze_histogram(slot, h.sum, h.sum_count, h.bins, entry.sum_percentiles, nullptr);
    analyze_histogram(slot, h.channels, h.channels_count, h.bins, entry.channel_percentiles,
                      nullptr);
    analyze_histogram(slot, h.luma, h.luma_count, h.bins, entry.luma_percentiles, &entry.luma_mean);
    return &entry;
}
