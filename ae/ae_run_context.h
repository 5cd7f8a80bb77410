// One AE run as its two halves share it: the caller's inputs, bounded, and
// the run's flags and targets. The first half (the steps ae_run.cpp calls up
// to the road) decides the total target exposures; the second
// (ae_distribution.cpp) splits them into times and gains and writes the
// results.
#pragma once

#include <cstdint>

#include "ae/ae_convergence_calls.h"
#include "ae/ae_state.h"
#include "analysis/frame_view.h"

namespace zo {

struct ae_run_inputs {
    uint32_t metering_mode = 0;
    const exposure_coordinate *point = nullptr;
    const exposure_window *window = nullptr;
    uint32_t priority_mode = 0;
    float ev_shift = 0.0f;
    float convergence_time = 0.0f;
    uint32_t flicker_mode = flicker_mode_auto;
    uint32_t flash_mode = 0;
    const ae_feature_switches *switches = nullptr;
    sensor_descriptor *descriptors = nullptr;
    uint32_t descriptor_count = 0;
    const int64_t *manual_times = nullptr;
    const float *manual_gains = nullptr;
    const int16_t *manual_iso = nullptr;
    const ae_manual_limits *manual_limits = nullptr;
    const uint32_t *manual_totals = nullptr;
    uint32_t n = 1;
    uint32_t dc_iris_command = 0;
};

struct ae_run_context {
    ae_state &s;
    const ae_run_inputs &in;
    frame_view frame{};  // the analysed frame; none without statistics
    // Descriptor 0 when it realises times (a positive clock and a line
    // length), else NULL: divisions by the caller's clock never see 0.
    const sensor_descriptor *descriptor = nullptr;

    uint32_t target[ae_exposures][ae_plan_entries] = {};
    uint32_t matched_entry = 0;  // m
    uint8_t manual_time[ae_exposures] = {};
    uint8_t manual_gain[ae_exposures] = {};

    bool fixed_iris = true;
    bool pw_changed = false;
    bool ev_changed = false;
    bool frozen = false;
    bool timed = false;
    bool steady = false;
    bool searching = false;
    bool stabilise = false;
    uint32_t cadence_phase = 0;
    bool two_exposure_state = false;
    bool faces_present = false;
    bool stable_face = false;
    uint8_t motion = 0;
};

// The second half of the run, continuing every computed run to its end.
void ae_distribute_and_report(ae_run_context &run);

// Debug records of a computed run.
void ae_write_run_records(const ae_run_context &run);

// The flash status of the run's first flash entry.
inline uint32_t &first_flash_status(ae_state &s) {
    return s.storage.flash[0].status;
}

}  // namespace zo
