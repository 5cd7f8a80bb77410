// Frames for auto exposure's metering and convergence: a toolbox on the
// built-in tuning with AE's percentiles registered, and frames one after the
// other whose weighted histogram (the caller's histogram of each exposure)
// holds the luma distribution a test names.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ae/ae_config.h"
#include "core/config/tuning_view_ae.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/statistics_builder.h"

namespace zo_test {

// Counts per luma bin of a 256-bin histogram: {bin, count} pairs.
using luma_counts = std::vector<std::pair<uint32_t, uint32_t>>;

class ae_frames {
public:
    // Grids of width x height cells (the toolbox's largest).
    explicit ae_frames(uint32_t exposures = 1, uint32_t frame_interval_us = 33333,
                       uint16_t width = 8, uint16_t height = 6);

    atbx_state *atbx() const { return toolbox_.get(); }
    // The built-in AE tuning of the toolbox's configuration; editable.
    ae_tuning_block &tuning() { return *tuning_; }
    zo::ae_main_record &main() { return *tuning_->main; }
    makernote *mkn() const { return toolbox_.mkn(); }

    // The statistics of the next frame; edit before next().
    statistics_builder &stats() { return stats_; }

    // Exposure e's weighted histogram: the luma and the pooled-channel arrays
    // both hold `counts`; `bins` bins (256 by default).
    void set_luma(uint32_t e, const luma_counts &counts, uint32_t bins = 256);

    // The next frame, one interval after the last; NULL when refused.
    atbx_frame *next();

private:
    toolbox toolbox_;
    ae_tuning_block *tuning_ = nullptr;
    statistics_builder stats_;
    uint32_t interval_;
};

}  // namespace zo_test
