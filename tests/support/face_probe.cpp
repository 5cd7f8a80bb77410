/*
 * Copies what the face analysis of the current frame found into a sim::face_sample, taking the
 * details from the first face only. Without an analysis the result is empty; with one that found
 * no face, the sample still carries the stored decisions.
 */
#include "tests/support/face_probe.h"

#include "analysis/atbx_state.h"
#include "core/frame/zo_kvo_handle.h"

namespace zo_test {

std::optional<sim::face_sample> face_probe(zo_kvo_handle *handle) {
    atbx_frame *frame = handle ? zo::current_frame(*handle) : nullptr;
    const face_analysis *faces = atbx_analyze_faces(frame, 0);
    if (!faces) return std::nullopt;
    sim::face_sample s;
    s.mapped = faces->face_count;
    if (faces->face_count > 0) {
        const face_entry &e = faces->entries[0];
        const fill_rect &r = e.face_rect;
        for (int32_t y = r.y0; y < r.y1; ++y)
            for (int32_t x = r.x0; x < r.x1; ++x) {
                ++s.face_cells;
                s.skin_cells += e.skin_mask.data[size_t(y) * e.skin_mask.width + size_t(x)] != 0;
            }
        s.luma_mean = e.luma_mean;
        s.contrast = e.contrast_flag != 0;
        // Dividing by the last bin's index scales the level to 0..1, so bin 204 of 256 reads as
        // 0.8; a single bin would divide by zero.
        if (e.histogram.bins > 1)
            s.level_85 = float(atbx_get_percentile(frame, 1, e.channel_percentiles, 0.85f)) /
                         float(e.histogram.bins - 1);
    }
    // The decisions are read where a module made them, never made here: a
    // probe must not advance the tracker or the backlight filter.
    const atbx_frame_cache &cache = *frame->cache;
    // The done flag is tested along with the value, so a decision not made for this frame reads as
    // not stable.
    s.stable = cache.results.stable_face_done && cache.stable_face != 0;
    if (cache.results.backlight_done) s.backlight = cache.backlight;
    return s;
}

}  // namespace zo_test
