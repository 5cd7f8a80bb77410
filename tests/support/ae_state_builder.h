// An AE module of the library on a test characterization: the toolbox and its
// tuning configuration (built-in AE tuning unless records replace it), an
// arena of exactly the module's size, and the run with the entry point's
// steps (limit selection, then the run) on arguments a test edits.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ae/ae_module.h"
#include "ae/ae_state.h"
#include "core/config/tuning_view_ae.h"
#include "tests/support/atbx_builder.h"
#include "toolkit/arena.h"

namespace zo_test {

struct ae_run_args {
    atbx_frame *frame = nullptr;
    uint32_t n = 1;
    uint32_t frame_use = 0;
    uint32_t metering_mode = 0;
    uint32_t priority_mode = 0;
    float ev_shift = 0.0f;
    float convergence_time = -1.0f;
    uint32_t flicker_mode = flicker_mode_auto;
    uint32_t flash_mode = 0;
    const ae_feature_switches *switches = nullptr;
    std::vector<sensor_descriptor> descriptors;
    std::vector<int64_t> manual_times;
    std::vector<float> manual_gains;
    std::vector<int16_t> manual_iso;
    const ae_manual_limits *manual_limits = nullptr;
    std::vector<uint32_t> manual_totals;
};

class ae_instance {
public:
    // edit changes the characterization before the configuration is built.
    explicit ae_instance(const std::function<void(cmc_builder &)> &edit = {},
                         const std::vector<bytes> &records = {});
    ~ae_instance();
    ae_instance(const ae_instance &) = delete;
    ae_instance &operator=(const ae_instance &) = delete;

    ae_state *get() const { return ae_; }
    toolbox &tools() { return toolbox_; }
    ae_tuning_block *block() const;
    cmc_data *cmc() const;
    makernote *mkn() const { return toolbox_.mkn(); }
    // Moves the module to block() as it stands, as the frame does after a
    // change of configuration: AE reads its tuning only when it is created
    // and re-tuned, so a test that edits block() re-tunes before it runs.
    result_code retune();

    result_code run(const ae_run_args &args);
    const ae_results &results() const { return *ae_->results; }
    const exposure_parameters &exposure(uint32_t i = 0, uint32_t entry = 0) const {
        return results().exposures[i].parameters[entry];
    }

private:
    toolbox toolbox_;
    alloc_arena *arena_ = nullptr;
    ae_state *ae_ = nullptr;
};

// Re-tunes the instance to the two-exposure mode (alternating or not): the
// configuration owns the new block as it owns every decoded one. False when
// the re-tuning is refused.
bool use_two_exposures(ae_instance &ae, bool alternating);

}  // namespace zo_test
