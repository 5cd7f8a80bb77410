// The exposure a frame's statistics were taken with: the total gain of its
// stages and the total exposure with the ND filter and the aperture, cached
// per exposure under the total-exposure mutex.
#include "analysis/atbx_analysis.h"

namespace {

constexpr uint32_t k_gain_stages = 4;

// Light the ND filter lets through, when it was in.
float nd_factor(const atbx_config &config, const exposure_parameters &p) {
    if (!config.has_optomechanics || !p.nd_filter || config.nd_transmittance == 0) return 1.0f;
    return float(config.nd_transmittance) / float(cmc_nd_transmittance_unity);
}

// Light the aperture lets through against the reference F-number. A
// reference of 0 is no reference: it would make every exposure 0.
float aperture_factor(const atbx_config &config, const exposure_parameters &p) {
    if (!config.has_optomechanics || !(p.aperture_fnumber > 0.0f) ||
        config.reference_fnumber_x100 == 0)
        return 1.0f;
    const float reference = float(config.reference_fnumber_x100) / 100.0f;
    return reference * reference / (p.aperture_fnumber * p.aperture_fnumber);
}

}  // namespace

extern "C" uint32_t atbx_get_default_exposure_index(atbx_frame *frame) {
    return frame ? frame->exposure_count / 2 : 0;
}

extern "C" float atbx_calculate_total_gain(const exposure_parameters *parameters) {
    if (!parameters || parameters->stage_count == 0) return 1.0f;
    const uint32_t n = std::min(parameters->stage_count, k_gain_stages);
    float gain = 1.0f;
    for (uint32_t k = 0; k < n; ++k) gain *= parameters->stages[k].gain;
    return gain;
}

extern "C" uint32_t atbx_total_exposure_time(atbx_frame *frame, uint32_t exposure_index) {
    if (!atbx_storage_of(frame) || exposure_index >= frame->exposure_count) return 0;
    const exposure_parameters *p = frame->exposures[exposure_index].exposure_parameters;
    if (!p) return 0;

    atbx_analysis_lock lock(*frame, atbx_mutex_total_exposure);
    atbx_exposure_analysis &cached = frame->cache->exposure_analyses[exposure_index];
    if (cached.exposure_done) return cached.total_exposure;
    const atbx_config &config = frame->cache->atbx->config;
    const float total = float(p->exposure_time) * atbx_calculate_total_gain(p) *
                        nd_factor(config, *p) * aperture_factor(config, *p);
    // The caller's gains can take the product beyond 32 bits.
    cached.total_exposure = zo::saturating_trunc<uint32_t>(total + 0.5f);
    cached.exposure_done = 1;
    return cached.total_exposure;
}
