/*
 * Runs the sensor's gain and time step through a cache of one entry with two levels: the time
 * bounds converted to lines, then the whole step. limit() refreshes the lines first, since they
 * are part of the key the step is compared on, and then either replays the stored result or
 * computes and stores a new one. A replay touches only the units the step itself would write.
 */
#include "ae/ae_sensor_step_memo.h"

#include <cstring>

#include "ae/ae_sensor_units.h"

namespace zo {

sensor_step_memo::sensor_step_memo(const cmc_sensor_timing *timing,
                                   const sensor_descriptor *descriptor,
                                   const cmc_gain_stages *gain_stages)
    : timing_(timing),
      descriptor_(descriptor),
      gain_stages_(gain_stages),
      coded_stages_(uint32_t(usable_gain_stages(gain_stages).size())),
      writes_times_(usable_descriptor(descriptor)) {}

bool sensor_step_memo::same(const step_inputs &a, const step_inputs &b) {
    // Bit for bit: a NaN or a signed zero is the input the step saw.
    return a.time_step == b.time_step && a.bounds.lower == b.bounds.lower &&
           a.bounds.upper == b.bounds.upper && a.gain_locked == b.gain_locked &&
           a.time_locked == b.time_locked &&
           std::memcmp(&a.parameters, &b.parameters, sizeof a.parameters) == 0;
}

void sensor_step_memo::take_written_units(sensor_units &u) const {
    for (uint32_t k = 0; k < coded_stages_; ++k) u.stage_codes[k] = units_out_.stage_codes[k];
    if (!writes_times_) return;
    u.fine_integration = units_out_.fine_integration;
    u.coarse_integration = units_out_.coarse_integration;
    u.line_length = units_out_.line_length;
    u.frame_length = units_out_.frame_length;
}

void sensor_step_memo::limit(uint32_t time_step, uint32_t lower_time_bound,
                             uint32_t upper_time_bound, uint8_t gain_locked, uint8_t time_locked,
                             exposure_parameters &p, sensor_units &u) {
    // The flag is needed because bounds of 0 and 0 equal the initial members and would otherwise
    // pass as already converted.
    if (!bounds_taken_ || lower_time_bound != lower_time_ || upper_time_bound != upper_time_) {
        lines_ = line_bounds_of(timing_, descriptor_, lower_time_bound, upper_time_bound);
        lower_time_ = lower_time_bound;
        upper_time_ = upper_time_bound;
        bounds_taken_ = true;
    }
    // Copied before the step runs, because the step changes p in place and the key must hold the
    // values it was given.
    const step_inputs in{time_step, lines_, gain_locked, time_locked, p};
    if (step_taken_ && same(in, last_)) {
        p = parameters_out_;
        take_written_units(u);
        return;
    }
    limit_sensor_gains_and_time(timing_, descriptor_, gain_stages_, time_step, lines_, gain_locked,
                                time_locked, &p, &u);
    last_ = in;
    parameters_out_ = p;
    // Stores the whole record, fields the step left alone included; take_written_units() keeps
    // those out of a later entry.
    units_out_ = u;
    step_taken_ = true;
}

}  // namespace zo
