// The flash decision. A still capture with flash in auto mode runs: frames
// without flash until the total target exposure passes the threshold (or the
// backlight test fires), then pre-flash frames metered under the pre-flash
// until the exposure is within 0.1 EV or the pre-flash limit is reached, then
// the main flash.
#include "ae/ae_flash.h"

#include <algorithm>
#include <cmath>

#include "ae/ae_state.h"
#include "analysis/frame_view.h"

namespace {

// Calls for which a set flash_pending keeps auto mode asking for the flash: five calls count up,
// the sixth clears the flag and its counter.
constexpr uint32_t pending_calls = 5;
constexpr float backlit_ratio = 32.0f;

// Both percentile bins are raised to at least 1, so a histogram that is black at its low end
// cannot cause a division by zero. With the 10th percentile in bin 4, the 90th must lie in bin 128
// or above to reach the ratio. Without feature bit 4, a frame or a weighted histogram the test is
// false.
bool backlit(const zo::frame_view &frame, const ae_state &s) {
    if (!(s.feature_mask & (1u << 4)) || !frame) return false;
    const frame_analysis *a = frame.analysis(0);
    if (!a || !a->weighted_histogram) return false;
    const float p10 = float(std::max(1, frame.percentile(0, a->weighted_sum_percentiles, 0.1f)));
    const float p90 = float(std::max(1, frame.percentile(0, a->weighted_sum_percentiles, 0.9f)));
    return p90 / p10 >= backlit_ratio;
}

void reset_sequence(ae_state &s) {
    s.preflash_count = 0;
    s.flash_hold_time = 0;
    s.capture_frames = 0;
}

}  // namespace

extern "C" ae_flash_status ae_calculate_flash_status(atbx_frame *frame, ae_state *ae,
                                                     uint32_t flash_threshold,
                                                     uint8_t convergence_time_given,
                                                     uint32_t flash_mode) {
    const zo::frame_view view(frame);
    if (!ae) return ae_flash_none;
    return zo::ae_flash_status_of(view, *ae, flash_threshold, convergence_time_given, flash_mode);
}

ae_flash_status zo::ae_flash_status_of(const frame_view &frame, ae_state &s,
                                       uint32_t flash_threshold, uint8_t convergence_time_given,
                                       uint32_t flash_mode) {
    const flash_result *entry = frame.flash();

    bool pending = false;
    if (s.flash_pending && s.flash_pending_count < int32_t(pending_calls)) {
        ++s.flash_pending_count;
        pending = true;
    } else {
        s.flash_pending = 0;
        s.flash_pending_count = 0;
    }

    const uint32_t last =
        s.metering.history.total_target[zo::ae_history_previous_slot(s.metering.history)];
    bool wanted = false;
    if (flash_mode == 1)
        wanted = true;
    else if (flash_mode == 0)
        wanted = (entry && entry->status == ae_flash_pre) || flash_threshold < last || pending ||
                 backlit(frame, s);

    if (!wanted) {
        if (convergence_time_given) reset_sequence(s);
        return ae_flash_none;
    }
    // A continuous run clears the sequence counters, so that a later still capture starts with its
    // full number of pre-flash frames.
    if (convergence_time_given) {
        reset_sequence(s);
        return ae_flash_continuous;
    }
    if (!entry) return ae_flash_main;
    ae_flash_status status = ae_flash_main;
    if (entry->status == 0 || entry->status == 1 || entry->status == 4) {
        status = ae_flash_pre;
    } else if (entry->status == 2) {
        // With a limit of 3 and a distance of 0.3, counts 0 to 2 ask for another pre-flash and
        // count 3 goes to the main flash. Missing exposures read as distance 0 and a missing main
        // tuning as limit 0, so either one ends the pre-flash at once.
        const float distance = s.storage.exposures ? s.storage.exposures[0].distance : 0.0f;
        const uint16_t limit = ae_tuning_has_main(s.tuning) ? s.config.max_preflash_frames : 0;
        if (std::fabs(distance) > 0.1f && s.preflash_count < int32_t(limit)) status = ae_flash_pre;
    }
    // A repeated call on the same non-zero timestamp does not use up a pre-flash; frames with
    // timestamp 0 cannot be told apart and count each time.
    if (status == ae_flash_pre &&
        (frame.timestamp_us() != s.last_timestamp || frame.timestamp_us() == 0))
        s.preflash_count = s.preflash_count < INT32_MAX ? s.preflash_count + 1 : s.preflash_count;
    return status;
}
