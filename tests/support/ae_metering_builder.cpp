/*
 * Drives metering with frames whose luma distribution is set bin by bin. The constructor creates
 * the toolbox, takes the AE tuning from its configuration, registers the percentiles and gives
 * each exposure a starting histogram. After that a test alternates set_luma() and next().
 */
#include "tests/support/ae_metering_builder.h"

#include "ae/ae_config.h"
#include "core/config/tuning_configuration.h"

namespace zo_test {

ae_frames::ae_frames(uint32_t exposures, uint32_t frame_interval_us, uint16_t width,
                     uint16_t height)
    : stats_(exposures, width, height), interval_(frame_interval_us) {
    toolbox_.create(width, height, exposures);
    tuning_ = tuningconfiguration_ae_tuning_block(toolbox_.config());
    if (tuning_ && tuning_->main)
        zo::ae_register_percentiles(toolbox_.get(), zo::ae_metering_config_of(*tuning_));
    // Makes the histograms that set_luma() then indexes by exposure.
    stats_.set_histograms(256);
    for (uint32_t e = 0; e < exposures; ++e) set_luma(e, {{64, 100}});
}

void ae_frames::set_luma(uint32_t e, const luma_counts &counts, uint32_t bins) {
    std::vector<uint32_t> &b = stats_.bins[e];
    b.assign(6 * size_t(bins), 0);
    kvo_histogram &h = stats_.histograms[e];
    h.bins = bins;
    uint32_t total = 0;
    for (auto [bin, count] : counts) {
        // A bin out of range is dropped and left out of the totals as well.
        if (bin >= bins) continue;
        // Fills the last three of six arrays: with 256 bins, bin 64 lands at 832, 1088 and 1344.
        for (size_t array = 3; array < 6; ++array) b[array * bins + bin] += count;
        total += count;
    }
    h.sum_count = h.luma_count = total;
    h.channels_count = total;
    h.r_count = h.g_count = h.b_count = 0;
}

atbx_frame *ae_frames::next() {
    stats_.frame_id += 1;
    stats_.timestamp += interval_;
    return stats_.take_into(toolbox_.get());
}

}  // namespace zo_test
