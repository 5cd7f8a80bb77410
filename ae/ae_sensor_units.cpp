/*
 * Wraps the platform's sensor conversions so that callers get values back instead of passing
 * output pointers, and screens out descriptors and stage tables that cannot be used. Time goes to
 * coarse and fine units and back, gain to a code and back; chaining both directions gives what the
 * sensor realises for a request.
 */
#include "ae/ae_sensor_units.h"

#include <cmath>

#include "ae/ae_numeric.h"
#include "platform/zo_exc.h"

namespace zo {

bool usable_descriptor(const sensor_descriptor *d) {
    return sensor_descriptor_usable(d);
}

const sensor_descriptor *descriptor_for(const sensor_descriptor *descriptors,
                                        uint32_t num_descriptors, uint32_t i) {
    if (descriptors == nullptr) return nullptr;
    // Entry 0 is read even for a count of 0, so a non-null array must hold at least one
    // descriptor.
    const sensor_descriptor *d = i < num_descriptors ? &descriptors[i] : &descriptors[0];
    return usable_descriptor(d) ? d : nullptr;
}

std::span<const cmc_gain_stage> usable_gain_stages(const cmc_gain_stages *table) {
    if (table == nullptr || table->stages == nullptr || table->num_stages == 0 ||
        table->num_stages > max_gain_stages) {
        return {};
    }
    return {table->stages, table->num_stages};
}

sensor_pair time_to_units(const cmc_sensor_timing *timing, const sensor_descriptor &d,
                          uint32_t time_us) {
    // Zeroed first, so the pair is defined even where the conversion writes nothing.
    sensor_pair units{};
    zo_exc_exposure_time_to_sensor_units(timing, &d, time_us, &units.coarse, &units.fine);
    return units;
}

uint32_t units_to_time(const sensor_descriptor &d, sensor_pair units) {
    uint32_t time_us = 0;
    zo_exc_sensor_units_to_exposure_time(&d, units.coarse, units.fine, &time_us);
    return time_us;
}

uint32_t realised_time(const cmc_sensor_timing *timing, const sensor_descriptor &d,
                       uint32_t time_us) {
    return units_to_time(d, time_to_units(timing, d, time_us));
}

uint32_t lines_to_time(const sensor_descriptor &d, uint32_t lines) {
    // Counts past 16 bits are held at the largest: 70000 lines convert as 65535, not as a wrapped
    // 4464.
    return units_to_time(d, {saturate_u16(lines), 0});
}

uint16_t nearest_gain_code(const cmc_gain_stage &stage, float gain) {
    uint16_t code = 0;
    zo_exc_gain_to_sensor_units(&stage, gain, &code);
    return code;
}

float code_gain(const cmc_gain_stage &stage, uint16_t code) {
    float gain = 1.0f;
    zo_exc_sensor_units_to_gain(&stage, code, &gain);
    return gain;
}

uint16_t neighbour_code(const cmc_gain_stage &stage, uint16_t code, int32_t step) {
    uint16_t next = code;
    zo_exc_get_gain_code(&stage, code, step, &next);
    return next;
}

float quantised_gain(const cmc_gain_stage &stage, float gain) {
    return code_gain(stage, nearest_gain_code(stage, gain));
}

float quantised_gain_up(const cmc_gain_stage &stage, float gain) {
    const uint16_t code = nearest_gain_code(stage, gain);
    const float g = code_gain(stage, code);
    // Moves up by one code at most. With codes realising 1.0 and 1.5, a gain of 1.2 lands on 1.0,
    // falls short and becomes 1.5.
    return g < gain ? code_gain(stage, neighbour_code(stage, code, 1)) : g;
}

}  // namespace zo
