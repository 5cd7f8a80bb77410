/*
 * Averages the exposure time and the first three stage gains over time as four integers, then
 * converts the averages back to steps the sensor has. Parameters and unit codes are both rewritten
 * from the quantised values, and the total exposure is updated last so that it follows from them.
 * The C entry point gathers the filter, timestamp and tables from the AE state for one of two
 * exposures.
 */
#include "ae/ae_smoothing.h"

#include <cmath>
#include <span>

#include "ae/ae_numeric.h"
#include "ae/ae_sensor_units.h"
#include "ae/ae_state.h"

namespace zo {

namespace {

constexpr float gain_scale = 4095.0f;
constexpr uint32_t smoothed_stages = 3;

// round(g x 4095), halves away from zero, held to the i32 range.
int32_t gain_sample(float g) {
    // 1.0 becomes 4095 and 1.5 becomes 6143 (6142.5 rounded up), which reads back as about 1.5001.
    return saturating_trunc<int32_t>(std::round(g * gain_scale));
}

}  // namespace

void smooth_exposure_parameters(const exposure_smoothing &s, const sensor_descriptor *descriptor,
                                exposure_parameters *parameters, sensor_units *units) {
    if (s.filter == nullptr || parameters == nullptr) return;
    exposure_parameters &p = *parameters;
    int32_t sample[1 + smoothed_stages] = {
        static_cast<int32_t>(std::min<uint32_t>(p.exposure_time, INT32_MAX)),
        gain_sample(p.stages[0].gain), gain_sample(p.stages[1].gain),
        gain_sample(p.stages[2].gain)};
    // Q8 seconds to microseconds: 128 is 0.5 s, so 500000.
    const uint32_t max_age = trunc_u32(float(s.convergence_time_q8) / 256.0f * 1000000.0f);
    // The new sample goes in before the read, so this frame counts in the average; the read then
    // overwrites the same array.
    filter_put_data(s.filter, sample, s.timestamp, max_age, 0);
    filter_get_data(s.filter, sample);

    p.exposure_time = saturate_u32(sample[0]);
    for (uint32_t k = 0; k < smoothed_stages; ++k)
        p.stages[k].gain = float(sample[k + 1]) / gain_scale;

    if (usable_descriptor(descriptor)) {
        const sensor_pair u = time_to_units(s.timing, *descriptor, p.exposure_time);
        // The averaged time gives way to what its units realise, so that time and units describe
        // the same exposure.
        p.exposure_time = units_to_time(*descriptor, u);
        if (units) {
            units->coarse_integration = u.coarse;
            units->fine_integration = u.fine;
        }
    }
    const std::span<const cmc_gain_stage> stages = usable_gain_stages(s.gain_stages);
    // A stage past the table keeps code 0 here, and its gain stays smoothed but not quantised.
    uint16_t codes[smoothed_stages] = {};
    for (uint32_t k = 0; k < smoothed_stages && k < stages.size(); ++k) {
        codes[k] = nearest_gain_code(stages[k], p.stages[k].gain);
        p.stages[k].gain = code_gain(stages[k], codes[k]);
        if (units) units->stage_codes[k] = codes[k];
    }
    p.analog_gain = p.stages[0].gain;
    p.digital_gain = p.stages[1].gain;
    if (units) {
        units->analog_code = codes[0];
        units->digital_code = codes[1];
    }
    update_total_target_exposure(s.optics, &p);
}

}  // namespace zo

extern "C" void ae_smooth_exposure_parameters(ae_state *ae, const sensor_descriptor *descriptor,
                                              const exposure_optics *optics,
                                              uint32_t exposure_index) {
    // The index picks the filter and the storage row, so it is checked before either is read.
    if (!ae || exposure_index > 1) return;
    const zo::exposure_smoothing smoothing{ae->smoothing_filter[exposure_index],
                                           ae->frame_timestamp,
                                           ae->convergence.convergence_time_q8,
                                           ae->sensor_timing,
                                           ae->gain_stages,
                                           optics};
    zo::smooth_exposure_parameters(smoothing, descriptor,
                                   &ae->storage.parameters[exposure_index][0],
                                   &ae->storage.units[exposure_index][0]);
}
