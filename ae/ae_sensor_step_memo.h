// The sensor step of one run's plan entries. A steady plan hands the step the
// same exposure entry after entry, and the step is a function of its inputs
// alone (the descriptor, the stage table and the timing stay put through a
// run; it reads nothing of the units it writes): an entry whose inputs match
// the last one's bit for bit takes the last result instead of converting
// times and gains again. The units the step does not write (the stages past
// the table's, the analog and digital codes) stay as the entry had them.
#pragma once

#include <cstdint>

#include "ae/ae_exposure_program.h"

namespace zo {

class sensor_step_memo {
public:
    // The timing, descriptor (usable) and stage table of the run; none of
    // them may change while the memo is in use.
    sensor_step_memo(const cmc_sensor_timing *timing, const sensor_descriptor *descriptor,
                     const cmc_gain_stages *gain_stages);

    // limit_and_redistribute_sensor on p and u.
    void limit(uint32_t time_step, uint32_t lower_time_bound, uint32_t upper_time_bound,
               uint8_t gain_locked, uint8_t time_locked, exposure_parameters &p, sensor_units &u);

private:
    struct step_inputs {
        uint32_t time_step;
        sensor_line_bounds bounds;
        uint8_t gain_locked;
        uint8_t time_locked;
        exposure_parameters parameters;
    };
    static bool same(const step_inputs &a, const step_inputs &b);

    const cmc_sensor_timing *timing_;
    const sensor_descriptor *descriptor_;
    const cmc_gain_stages *gain_stages_;
    // What the step writes of the units: the codes of the table's stages,
    // and with a usable descriptor the integration, line and frame lengths.
    uint32_t coded_stages_;
    bool writes_times_;
    // The frame-time bounds last converted to lines.
    bool bounds_taken_ = false;
    uint32_t lower_time_ = 0, upper_time_ = 0;
    sensor_line_bounds lines_{};
    // The last step's inputs and results.
    bool step_taken_ = false;
    step_inputs last_{};
    exposure_parameters parameters_out_{};
    sensor_units units_out_{};
    void take_written_units(sensor_units &u) const;
};

}  // namespace zo
