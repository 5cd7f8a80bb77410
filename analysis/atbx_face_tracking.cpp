// Face decisions that several modules share: how strongly the frame is
// backlit against the face, where the first face lies, how long face-driven
// decisions outlive the face, and the caller's face status where its own
// detector decides.
#include <algorithm>
#include <cmath>

#include "analysis/atbx_face_helpers.h"
#include "analysis/frame_view.h"

namespace {

constexpr int64_t k_centre = 4096;
constexpr float k_nearest_factor = 0.4f;
constexpr float k_floor = 1e-4f;
constexpr uint32_t k_kind_own_detector = 7;

// Backlight sample of a ratio of the frame's mean level to the face's median.
float backlight_sample(float d) {
    if (d >= 5.0f) return 1.0f;
    if (d > 2.0f) return (d - 2.0f) / 3.0f;
    return 0.0f;
}

bool has_faces(const atbx_frame &frame) {
    return frame.faces && frame.faces->faces && frame.faces->num_faces > 0;
}

}  // namespace

extern "C" float atbx_face_backlight_weight(atbx_frame *frame, frame_analysis *analysis,
                                            face_analysis *faces) {
    if (!atbx_storage_of(frame) || !analysis) return 0.0f;
    atbx_analysis_lock lock(*frame, atbx_mutex_face_backlight);
    atbx_frame_cache &cache = *frame->cache;
    if (cache.results.backlight_done) return cache.backlight;
    temporal_filter *filter = cache.atbx->backlight_filter;
    float result = 0.0f;
    const bool seen = faces && faces->entries && faces->face_count > 0;
    float sample = 0.0f;
    if (seen) {
        const kvo_histogram *h = analysis->weighted_histogram;
        // The caller's histogram may have one bin or none: the levels it
        // spans are at least one, never b - 1 = 0 or a wrapped count.
        const uint32_t bins = h ? h->bins : 0;
        const float levels = float(std::max<uint32_t>(bins, 2) - 1);
        const float median =
            float(std::max(1, atbx_get_percentile(frame, percentile_slot_face,
                                                  faces->entries[0].channel_percentiles, 0.5f)));
        const float mean = std::max(1.0f, analysis->weighted_luma_mean);
        sample = backlight_sample((mean / levels) / (median / levels + k_floor));
    }
    const atbx_shared_lock shared(*cache.atbx);
    if (seen) {
        filter_put_data_f(filter, &sample, 0, 0, 0);
        if (filter_get_count(filter) != 0) filter_get_data_f(filter, &result);
    } else if (zo::frame_view(frame).from_ae().face_hold) {
        if (filter_get_count(filter) != 0) filter_get_data_f(filter, &result);
    } else {
        filter_reset_f(filter, nullptr);
    }
    cache.backlight = result;
    cache.results.backlight_done = 1;
    return result;
}

extern "C" float atbx_analysis_face_position(atbx_frame *frame) {
    if (!frame || !has_faces(*frame)) return k_nearest_factor;
    const face_record &f = frame->faces->faces[0];
    // 64-bit: the caller's coordinates are any 32-bit values.
    const int64_t width = int64_t(f.right) - f.left, height = int64_t(f.bottom) - f.top;
    const float margin = float(
        std::max((int64_t{atbx_face_space} - width) / 2, (int64_t{atbx_face_space} - height) / 2));
    const float dx = float((int64_t(f.left) + f.right) / 2 - k_centre);
    const float dy = float((int64_t(f.top) + f.bottom) / 2 - k_centre);
    const float distance = std::sqrt(dx * dx + dy * dy);
    if (margin <= k_floor) return k_nearest_factor;
    const float o = (margin - std::min(distance, margin)) / margin;
    if (o >= 0.8f) return 1.0f;
    if (o <= 0.4f) return k_nearest_factor;
    return 0.4f + (o - 0.4f) / 0.4f * 0.6f;
}

extern "C" uint64_t atbx_get_face_detection_exit_delay(atbx_frame *frame, uint32_t delay) {
    atbx_state *atbx = atbx_of(frame);
    if (!frame) return 1000000;
    float factor = 1.0f;
    if (has_faces(*frame)) factor = atbx_analysis_face_position(frame);
    if (atbx) {
        const atbx_shared_lock shared(*atbx);
        if (has_faces(*frame))
            atbx->face_position_factor = factor;
        else
            factor = atbx->face_position_factor;
    }
    return uint64_t(double(delay) * double(factor));
}

extern "C" uint8_t check_face_rec_correct(atbx_frame *frame, uint8_t status) {
    if (!frame || !has_faces(*frame) || frame->faces->face_data_kind != k_kind_own_detector ||
        status != 0)
        return status;
    return uint8_t(frame->faces->status & 0xff);
}
