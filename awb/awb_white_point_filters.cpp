// The white-point filters and the history ring: seeding, resetting, and the
// store of each frame's white point, held while auto mode settles.
#include <algorithm>
#include <cmath>

#include "awb/awb_state.h"
#include "core/config/makernote_record_ids.h"

namespace zo {

namespace {

// Samples older than this no longer count toward the filtered white point.
constexpr uint32_t max_sample_age_us = 1000000;

}  // namespace

void awb_seed_filter_pair(temporal_filter *filter, temporal_filter *companion,
                          const float white_point[2]) {
    filter_put_data_f(filter, white_point, 0, 0, filter_get_filter_length(filter));
    filter_put_data_f(companion, white_point, 0, 0, 2);
}

void awb_reset_filter_pair(temporal_filter *filter, temporal_filter *companion) {
    filter_reset_f(filter, nullptr);
    filter_reset_f(companion, nullptr);
}

void awb_put_white_point(const awb_frame_inputs &in, awb_state &awb, const float white_point[2],
                         uint32_t companion_min_count) {
    temporal_filter *f = awb.white_point_filter;
    filter_put_data_f(f, white_point, in.timestamp_us, max_sample_age_us,
                      filter_get_filter_length(f));
    filter_put_data_f(awb.white_point_companion, white_point, in.timestamp_us, max_sample_age_us,
                      companion_min_count);
}

float awb_hold_and_store(const awb_frame_inputs &in, awb_state &awb, uint32_t mode,
                         float white_point[2], float &confidence) {
    const awb_tuning_block &b = awb.config.block;
    float &c = confidence;
    if (mode == 0) {
        if (awb.last_mode != 0) {
            awb.hold = 1;
        } else {
            const uint32_t needed =
                std::min(filter_get_filter_length(awb.white_point_filter), b.min_filter_count);
            if (c < b.confidence_floor && c != -1.0f &&
                filter_get_count(awb.white_point_filter) >= needed) {
                // A weak estimate keeps the filtered white point; the negative
                // confidence marks it as held.
                if (!awb.hold) filter_get_data_f(awb.white_point_filter, white_point);
                c = -std::fabs(c);
            }
        }
    }
    add_record(awb.mkn, debug_records.awb_confidence, &c, 1);
    awb_put_white_point(in, awb, white_point, 1);
    awb.last_full_estimate_us = in.timestamp_us;
    const uint32_t length = awb.buffers.history_length;
    if (awb.buffers.history && length > 0) {
        const uint32_t i = awb.history_index % length;
        awb.buffers.history[i] = white_point[0];
        awb.buffers.history[length + i] = white_point[1];
        awb.history_filled = std::max(awb.history_filled, i + 1);
        awb.history_index = (i + 1) % length;
    }
    return c;
}

}  // namespace zo

extern "C" float awb_hold_filter_and_store(atbx_frame *frame, awb_state *awb,
                                           uint32_t operation_mode, float white_point[2],
                                           float *confidence) {
    if (!awb || !white_point || !confidence) return confidence ? *confidence : 0.0f;
    return zo::awb_hold_and_store(awb_read_frame_inputs(zo::frame_view(frame)), *awb,
                                  operation_mode, white_point, *confidence);
}
