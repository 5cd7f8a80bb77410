/*
 * Fits auto exposure's state to a convergence time and a camera characterization. Filter lengths
 * follow from the time, and percentile registration goes through the toolbox; both stop at the
 * first failure and return its code. Binding reports no failure: it stores pointers into the
 * characterization, which must stay alive while the state uses them.
 */
#include "ae/ae_tuning.h"

#include <algorithm>

#include "ae/ae_hdr_plan.h"
#include "ae/ae_numeric.h"

namespace zo {

namespace {

// One filter to the wanted length: created when absent, else re-sized
// keeping its newest samples.
bool resize(temporal_filter *&filter, uint32_t length, uint32_t type, uint32_t elements) {
    if (!filter) {
        filter = filter_create(type, length, nullptr, elements);
        return filter != nullptr;
    }
    // The filter may be replaced here, so the pointer is passed by reference; success is judged by
    // the length read back.
    if (filter_get_filter_length(filter) != length) filter = filter_reinit(filter, length);
    return filter_get_filter_length(filter) == length;
}

}  // namespace

bool acceptable_gain_stages(const cmc_data *cmc) {
    return !cmc || !cmc->gain_stages || cmc->gain_stages->num_stages <= max_gain_stages;
}

ae_filter_lengths ae_filter_lengths_of(uint32_t convergence_time_q8) {
    // Q8 time times 34, computed in 64 bits so the product cannot wrap: 256 (1.0) gives 34 and a
    // smoothing length of 17, while 72 gives 9 and the floor of 5.
    const uint32_t l = uint32_t(uint64_t{convergence_time_q8} * 34 / 256);
    return {std::max(l, 1u), l <= 9 ? 5u : l / 2};
}

result_code resize_ae_filters(ae_state &s, uint32_t convergence_time_q8) {
    const ae_filter_lengths len = ae_filter_lengths_of(convergence_time_q8);
    const result_code rc = ae_convergence_size_filters(
        s.convergence, len.stabilize, ae_convergence_time_ceiling_q8(convergence_time_q8));
    if (rc != result_ok) return rc;
    // A failure part way leaves the filters before it already at the new length.
    for (temporal_filter *&f : s.smoothing_filter)
        if (!resize(f, len.smoothing, filter_type_decaying_mean, 4)) return result_out_of_memory;
    return result_ok;
}

result_code register_ae_percentiles(atbx_state *atbx, const ae_metering_config &config) {
    if (!atbx) return result_ok;
    const result_code rc = ae_register_percentiles(atbx, config);
    // The HDR part registers only after metering's percentiles were accepted.
    return rc != result_ok ? rc : hdr_ae_init(atbx);
}

exposure_ratio_limits default_ratio_limits() {
    exposure_ratio_limits r{};
    for (exposure_ratio_bounds &b : r.first_pair) b = {-1.0f, -1.0f};
    for (exposure_ratio_bounds &b : r.other_pairs) b = {-1.0f, -1.0f};
    return r;
}

void bind_characterization(ae_state &s, const cmc_data *cmc) {
    ae_results &r = *s.results;
    // These defaults come before the null check, so they hold without a characterization too;
    // `results` must already be set.
    r.flash[0] = {};
    r.flash_count = 1;
    s.base_iso = 100;
    s.ratio_limits = &s.default_ratio_limits;
    if (!cmc) return;

    if (cmc->gain_stages) {
        s.gain_stages = cmc->gain_stages;
        s.analog_stage = nullptr;
        s.digital_stage = nullptr;
        // -1 marks a stage type the table lacks. When a type repeats, the later entry wins.
        s.analog_stage_index = s.digital_stage_index = s.type3_stage_index = -1;
        const uint32_t count = std::min(cmc->gain_stages->num_stages, max_gain_stages);
        for (uint32_t k = 0; k < count && cmc->gain_stages->stages; ++k) {
            const cmc_gain_stage &stage = cmc->gain_stages->stages[k];
            if (stage.type == cmc_gain_stage_analog) {
                s.analog_stage = &stage;
                s.analog_stage_index = int32_t(k);
            } else if (stage.type == cmc_gain_stage_digital) {
                s.digital_stage = &stage;
                s.digital_stage_index = int32_t(k);
            } else if (stage.type == cmc_gain_stage_digital_extra) {
                // Shares the digital pointer but keeps its own index: with analog, digital, extra
                // in that order, `digital_stage` points at entry 2 while `digital_stage_index`
                // stays 1.
                s.digital_stage = &stage;
                s.type3_stage_index = int32_t(k);
            }
        }
    }
    if (cmc->base_iso && cmc->base_iso->base_iso != 0) s.base_iso = cmc->base_iso->base_iso;
    if (cmc->optomechanics) s.optics = cmc->optomechanics;
    // Overwritten even with null, whereas gain stages and optics change only when the
    // characterization has them.
    s.aperture_info = cmc->aperture;
    s.has_optics_factors = exposure_optics_of(*cmc, s.optics_factors);
    s.sensor_timing = cmc->sensor_timing;
    s.module_info = cmc->module_info;
    s.flash_info = cmc->flash;
    if (cmc->flash) {
        // The results hold two flash entries, whatever the record counts.
        r.flash_count = std::min<uint32_t>(cmc->flash->num_flashes, 2);
        r.flash[0] = {};
        if (cmc->flash->num_flashes > 1) r.flash[1] = {};
    }
    if (cmc->ratio_limits) s.ratio_limits = cmc->ratio_limits;
}

}  // namespace zo
