// The scene illuminance of a frame from its luminance and its total exposure,
// with its time-filtered value, the low-light decision and auto exposure's
// lux-based scene-change test.
#include <cmath>

#include "analysis/atbx_analysis.h"
#include "analysis/frame_view.h"

namespace {

constexpr float k_lux_constant = 7758375424.0f;
constexpr float k_low_light_lux = 100.0f;
constexpr uint32_t k_lux_max_age_us = 1000000;
constexpr uint32_t k_lux_min_count = 8;

struct light_reading {
    float luminance;  // normalised: 0 black, 1 the top bin
    uint32_t total_exposure;
};

// Two exposures that auto exposure alternates, or that the sensor stitched:
// the luminance of both, each on the scale of the exposure that T names.
light_reading two_exposure_reading(atbx_frame &frame, const frame_analysis &a, uint32_t t,
                                   const ae_frame_exchange &ae) {
    const float top = float(a.max_bin);
    const float n = float(a.histogram->luma_count);
    const float s = float(a.histogram->luma[a.max_bin]);
    const float below_top = n * a.luma_mean - top * s;  // the luma sum without the top bin
    const frame_analysis *a0 = atbx_analyze_frame_levels(&frame, 0);
    if (!a0)
        return {a.luma_mean / top, ae.two_exposure_mode ? t : atbx_total_exposure_time(&frame, 0)};
    if (!ae.two_exposure_mode) {
        const float q = float(a0->histogram->luma_count);
        return {(q * a0->luma_mean * 256.0f + below_top) / (n * 65536.0f),
                atbx_total_exposure_time(&frame, 0)};
    }
    const uint32_t t_mode = atbx_total_exposure_time(&frame, ae.two_exposure_index);
    const uint32_t t1 = atbx_total_exposure_time(&frame, 1);
    const float r = t1 ? float(t_mode) / float(t1) : 1.0f;
    const float y = s < n ? below_top * r / (n - s) : below_top;
    return {(a0->luma_mean + y * (1.0f - r)) / float(a0->max_bin), t_mode};
}

bool two_exposures(const atbx_frame &frame, const ae_frame_exchange &ae) {
    if (frame.exposure_count != 2) return false;
    const rgbs_grid *first = frame.exposures[0].rgbs;
    return (first && first->stitched) || ae.two_exposure_mode;
}

// The lux of a frame of two exposures is read with AE's two-exposure mode,
// which AE publishes as it takes the frame, before any of its steps reads
// the lux. A lux first read without the mode (a run beside AE's, or before it)
// is made again once the mode is on; one made under the mode stays, whatever
// a later publication says. The filter takes the frame's first lux only.
bool made_before_the_mode(atbx_frame &frame, const atbx_frame_results &results) {
    return frame.exposure_count == 2 && !results.lux_under_two_exposure_mode &&
           zo::frame_view(&frame).from_ae().two_exposure_mode;
}

}  // namespace

extern "C" float atbx_lux_level_estimate(atbx_frame *frame) {
    if (!atbx_storage_of(frame)) return 0.0f;
    atbx_analysis_lock lock(*frame, atbx_mutex_lux);
    atbx_frame_results &results = frame->cache->results;
    if (results.lux_done && !made_before_the_mode(*frame, results)) return results.lux;

    const uint32_t d = atbx_get_default_exposure_index(frame);
    const uint32_t t = atbx_total_exposure_time(frame, d);
    const frame_analysis *a = atbx_analyze_frame_levels(frame, d);
    // Nothing is cached: the next call tries again.
    if (t == 0 || !a) return 0.0f;
    const ae_frame_exchange ae = zo::frame_view(frame).from_ae();
    const light_reading reading = two_exposures(*frame, ae)
                                      ? two_exposure_reading(*frame, *a, t, ae)
                                      : light_reading{a->luma_mean / float(a->max_bin), t};
    // An exposure the two-exposure mode names may be missing.
    if (reading.total_exposure == 0) return 0.0f;

    atbx_state &atbx = *frame->cache->atbx;
    const float lux =
        k_lux_constant / (float(reading.total_exposure) * atbx.config.base_iso) * reading.luminance;
    if (!frame->no_lux_update && !results.lux_done) {
        const atbx_shared_lock shared(atbx);
        filter_put_data_f(atbx.lux_filter, &lux, frame->timestamp, k_lux_max_age_us,
                          k_lux_min_count);
    }
    results.lux = lux;
    results.lux_done = 1;
    results.lux_under_two_exposure_mode = ae.two_exposure_mode ? 1 : 0;
    return lux;
}

extern "C" uint8_t atbx_frame_has_lux(atbx_frame *frame) {
    if (!atbx_storage_of(frame)) return 0;
    const uint32_t d = atbx_get_default_exposure_index(frame);
    return atbx_total_exposure_time(frame, d) != 0 && atbx_analyze_frame_levels(frame, d) ? 1 : 0;
}

extern "C" float atbx_filtered_lux_level_estimate(atbx_frame *frame) {
    if (!atbx_storage_of(frame)) return 0.0f;
    atbx_lux_level_estimate(frame);
    float filtered = 0.0f;
    atbx_state &atbx = *frame->cache->atbx;
    const atbx_shared_lock shared(atbx);
    filter_get_data_f(atbx.lux_filter, &filtered);
    return filtered;
}

extern "C" uint8_t atbx_is_low_light(atbx_frame *frame) {
    if (!atbx_storage_of(frame)) return 0;
    // Of the lux as it stands, so that it follows a lux made again; without a
    // lux value (0) the frame counts as low light.
    return atbx_lux_level_estimate(frame) <= k_low_light_lux ? 1 : 0;
}

extern "C" float calculate_luminance_scaling_coeff(int32_t x) {
    return (1.57079f - std::atan(float(x) * 0.5f)) * 20.0f + 1.5f;
}

extern "C" uint8_t is_lux_level_scene_changed(atbx_frame *frame, uint8_t hold, uint8_t second_hold,
                                              float previous_lux, float divisor) {
    if (!frame || hold || previous_lux == -1.0f || second_hold) return 0;
    const float lux = atbx_lux_level_estimate(frame);
    const float k = calculate_luminance_scaling_coeff(zo::saturating_trunc<int32_t>(previous_lux));
    const float threshold =
        std::fabs(divisor) > 0.0001f ? k * std::min(previous_lux, lux) / divisor : 65535.0f;
    return std::fabs(previous_lux - lux) > threshold ? 1 : 0;
}
