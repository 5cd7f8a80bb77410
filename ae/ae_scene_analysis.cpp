/*
 * Turns each frame's histogram into one dark level, feeds it to a pair of time-averaging filters,
 * and blends their outputs into a target when asked. All state lives in the caller's pair, which
 * has to be set up before frames are fed. Feeding writes to the filters, while asking for the
 * target only reads them.
 */
#include "ae/ae_scene_analysis.h"

#include "ae/ae_config.h"
#include "ae/ae_ramp.h"
#include "analysis/frame_view.h"

namespace {

constexpr uint32_t min_samples = 8;
constexpr float floor_target = 0.1f;

bool settled(const temporal_filter *f) {
    return filter_get_count(f) >= min_samples;
}

float output_of(const temporal_filter *f, float fallback) {
    float v = fallback;
    filter_get_data_f(f, &v);
    return v;
}

// The result must be stored back in the pair. A pointer that is not null is taken for a live
// filter, so a new pair has to start out null.
temporal_filter *sized(temporal_filter *f, uint32_t length) {
    return f ? filter_reinit_f(f, length)
             : filter_create_f(filter_type_timed_trimmed_mean, length, nullptr, 1);
}

}  // namespace

extern "C" void ae_init_scene_analysis(ae_scene_filters *pair, uint32_t length) {
    if (!pair) return;
    pair->a = sized(pair->a, length);
    pair->b = sized(pair->b, length);
}

extern "C" void ae_deinit_scene_analysis(ae_scene_filters *pair) {
    if (!pair) return;
    filter_destroy(pair->a);
    filter_destroy(pair->b);
    // Cleared so that a later set-up creates new filters instead of resizing destroyed ones.
    pair->a = pair->b = nullptr;
}

extern "C" void ae_run_scene_analysis(atbx_frame *frame, frame_analysis *analysis,
                                      ae_scene_filters *pair, ae_tuning_block *tuning,
                                      uint8_t update) {
    const zo::frame_view view(frame);
    if (!view || !analysis || !pair || !analysis->histogram || analysis->histogram->bins < 2)
        return;
    // The highest bin index, which scales the level to 0..1: with 256 bins, bin 51 gives 0.2. The
    // check for two bins keeps it from being zero.
    const float N = float(analysis->histogram->bins - 1);
    float a = float(view.percentile(0, analysis->sum_percentiles, 0.1f)) / N;
    float b = a;
    if (settled(pair->a) && settled(pair->b) && update == 0) {
        a = output_of(pair->a, a);
        b = output_of(pair->b, b);
    }
    // The tuning's 8.8 seconds in microseconds, exactly.
    const uint32_t q8 = zo::ae_convergence_time_q8_of(tuning);
    // 384 stands for 1.5 s and gives 1500000. Multiplying first keeps the fraction, and 32 bits
    // would overflow from 4295, about 16.8 s.
    const uint32_t max_age = uint32_t(uint64_t{q8} * 1000000 / 256);
    filter_put_data_f(pair->a, &a, view.timestamp_us(), max_age, min_samples);
    filter_put_data_f(pair->b, &b, view.timestamp_us(), max_age, min_samples);
}

extern "C" float calculate_scene_dark_index_target(const ae_scene_filters *pair, float value,
                                                   float upper) {
    if (!pair || !settled(pair->a) || !settled(pair->b)) return floor_target;
    const float B = output_of(pair->b, floor_target);
    const float A = output_of(pair->a, floor_target);
    const float w = zo::ae_ramp_weight(value, 0.9f, upper);
    // With w = 0.25, B = 0.4 and A = 0.2 this gives 0.1 + 0.15 = 0.25.
    const float r = w * B + (1.0f - w) * A;
    return r < floor_target ? floor_target : r;
}
