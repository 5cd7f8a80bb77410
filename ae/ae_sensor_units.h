// Auto exposure's calls into the sensor-unit conversions. Results are used as
// they come (AE reads them back and corrects by one step where they miss);
// what is checked here is only what the conversions cannot be handed at all:
// descriptors that realise no time and gain-stage tables that are not a table.
#pragma once

#include <cstdint>
#include <span>

#include "platform/zo_cmc.h"
#include "zo_kvo.h"

namespace zo {

struct sensor_pair {
    uint16_t coarse;  // lines
    uint16_t fine;    // pixels
};

// A descriptor that realises times (see sensor_descriptor_usable). Any other
// descriptor counts as none.
bool usable_descriptor(const sensor_descriptor *descriptor);

// Descriptor i below the count, descriptor 0 beyond it (also for a count of
// 0); NULL without an array or when that descriptor is not usable.
const sensor_descriptor *descriptor_for(const sensor_descriptor *descriptors,
                                        uint32_t num_descriptors, uint32_t i);

// The stages of a table: empty without a table, without descriptors, without
// stages or with more than four of them (no exposure record can hold them).
std::span<const cmc_gain_stage> usable_gain_stages(const cmc_gain_stages *table);

sensor_pair time_to_units(const cmc_sensor_timing *timing, const sensor_descriptor &d,
                          uint32_t time_us);
uint32_t units_to_time(const sensor_descriptor &d, sensor_pair units);
// Two-way conversion: the time the sensor realises for time_us.
uint32_t realised_time(const cmc_sensor_timing *timing, const sensor_descriptor &d,
                       uint32_t time_us);
// The duration of `lines` lines (fine 0).
uint32_t lines_to_time(const sensor_descriptor &d, uint32_t lines);

uint16_t nearest_gain_code(const cmc_gain_stage &stage, float gain);
float code_gain(const cmc_gain_stage &stage, uint16_t code);
uint16_t neighbour_code(const cmc_gain_stage &stage, uint16_t code, int32_t step);
// The gain of the code nearest to `gain`.
float quantised_gain(const cmc_gain_stage &stage, float gain);
// The gain of the nearest code, or of the code above it when that one
// realises less than `gain`.
float quantised_gain_up(const cmc_gain_stage &stage, float gain);

}  // namespace zo
