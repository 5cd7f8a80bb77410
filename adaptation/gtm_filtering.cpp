// Steps 7 and 8: the run's levels and targets smoothed over frames, with a
// lux jump noted for the gamma damping and a flash frame kept out of the
// level history.
#include <algorithm>
#include <cmath>

#include "adaptation/gtm_numeric.h"
#include "adaptation/gtm_steps.h"

namespace zo {

namespace {

constexpr int32_t lux_jump_frames = 8;
constexpr float lux_jump_ratio = 1.5f;
// The white level is read a little above the percentile.
constexpr float white_headroom = 1.0445f;
constexpr uint32_t level_age_windows = 10;

bool is_flash_frame(const gtm_frame_facts &facts) {
    return facts.flash_status == 2 || facts.flash_status == 3;
}

}  // namespace

float gtm_filtered(temporal_filter *filter, float value, uint64_t timestamp, uint32_t max_age,
                   uint32_t min_count) {
    filter_put_data_f(filter, &value, timestamp, max_age, min_count);
    filter_get_data_f(filter, &value);
    return value;
}

void gtm_fill_filter(temporal_filter *filter, float value) {
    for (uint32_t i = filter_get_filter_length(filter); i > 0; --i)
        filter_put_data_f(filter, &value, 0, 0, 1);
}

void gtm_filter_levels(gtm_state *g, const gtm_frame_view &view, float frame_lux,
                       gtm_frame_values *v) {
    const uint32_t window = g->config.filter_window_us;
    if (view.facts.lux_scene_changed) {
        float filtered = frame_lux;
        filter_get_data_f(g->lux_filter, &filtered);
        if (frame_lux > lux_jump_ratio * filtered || frame_lux * lux_jump_ratio < filtered)
            g->lux_jump_countdown = lux_jump_frames;
    }
    v->target = gtm_filtered(g->target_filter, v->target, view.timestamp, window, 4);
    v->lux = gtm_filtered(g->lux_filter, v->lux, view.timestamp, window, 4);
    if (is_flash_frame(view.facts)) {
        for (temporal_filter *f : {g->black_filter, g->white_filter})
            if (filter_get_count(f) > 0) filter_reset_f(f, nullptr);
    } else {
        const uint32_t age = level_age_windows * window;
        v->black = gtm_filtered(g->black_filter, v->black, view.timestamp, age, 1);
        v->white = gtm_filtered(g->white_filter, v->white, view.timestamp, age, 1);
    }
    v->target = gtm_clamp(v->target, 0.0f, 1.0f);
    v->black = gtm_clamp(v->black, 0.0f, 1.0f);
    v->white = gtm_clamp(white_headroom * v->white, 0.0f, 1.0f);
    // A saturated scene has its white at its black: the span keeps one table
    // step so that the curve stays defined.
    v->span = std::max(v->white - v->black, gtm_min_span);
}

}  // namespace zo
