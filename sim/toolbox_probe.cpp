/*
 * Runs a separate toolbox beside the library to read lux and motion estimates for each frame. The
 * constructor builds the configuration from tuning and characterization, then the toolbox on top
 * of it, and take() feeds one frame through and collects the answers. If the toolbox could not be
 * built, take() returns false for each frame.
 */
#include "sim/toolbox_probe.h"

#include "analysis/atbx_module.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"

namespace sim {

atbx_frame *take_statistics(atbx_state *atbx, const statistics_input &s) {
    return atbx_frame_init(atbx, s.frame_id, s.frame_timestamp, s.no_lux_update, s.ae_results,
                           s.aux_record, s.rgbs_grids, s.num_rgbs_grids, s.hdr_rgbs_grid,
                           s.af_grids, s.num_af_grids, s.histograms, s.num_histograms, s.faces,
                           s.camera_orientation, s.pa_results, s.shading_tables, s.awb_results,
                           s.depth_grids, s.num_depth_grids, s.ir_grid);
}

toolbox_probe::toolbox_probe(const binary_data &tuning, std::unique_ptr<zo_test::cmc_builder> cmc,
                             uint32_t grid_width, uint32_t grid_height, uint32_t exposures)
    : cmc_(std::move(cmc)) {
    // The configuration is given a pointer into the characterization, so cmc_ is kept as a member
    // for as long as config_ exists.
    config_ = tuningconfiguration_init(&tuning, nullptr, cmc_ ? cmc_->data() : nullptr, nullptr);
    if (config_)
        atbx_ = atbx_init(nullptr, config_, grid_width, grid_height, exposures, nullptr, nullptr);
    if (config_ && config_->record_set && config_->record_set->ae.main) {
        const ae_tuning_block &ae = config_->record_set->ae;
        metering_tuning_ = metering_tuning_of(*ae.main, ae.flash_limits);
        has_metering_tuning_ = true;
    }
}

toolbox_probe::~toolbox_probe() {
    // The toolbox was built on the configuration, so it goes first.
    atbx_deinit(atbx_);
    tuningconfiguration_deinit(config_);
}

bool toolbox_probe::take(const statistics_input &s, const sensor_events &events,
                         const metering_inputs *metering, toolbox_sample &out) {
    if (!atbx_) return false;
    // The events go in before the frame is created from the statistics, so that they are in place
    // for its analysis.
    atbx_set_sensor_events(atbx_, &events);
    atbx_frame *frame = take_statistics(atbx_, s);
    if (!frame) return false;
    out.lux = atbx_lux_level_estimate(frame);
    out.filtered_lux = atbx_filtered_lux_level_estimate(frame);
    out.low_light = atbx_is_low_light(frame) != 0;
    out.motion_luminance = atbx_motion_level_estimate_diff_luminance(frame);
    out.filtered_motion_luminance = atbx_filtered_motion_level_estimate_diff_luminance(frame);
    out.motion_contrast = atbx_motion_level_estimate_diff_contrast(frame);
    weighted_histogram counted;
    // When metering is skipped, out.metered and out.metering keep what the caller passed in, so
    // each call needs a fresh sample.
    if (metering && has_metering_tuning_ && count_weighted_histogram(s, counted)) {
        metering_inputs in = *metering;
        // The toolbox's own estimate replaces the caller's lux, with its fraction cut off: 123.9
        // becomes 123.
        in.lux = int32_t(out.lux);
        out.metered = meter(counted, metering_tuning_, in, out.metering);
    }
    return true;
}

}  // namespace sim
