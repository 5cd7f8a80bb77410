// Smoothing over time: each measured value passes a decaying mean over the
// time constant's whole seconds, so that the tables follow a change of scene
// within that window and never pump.
#include "adaptation/gbce_state.h"
#include "adaptation/gbce_steps.h"

namespace zo {

namespace {

constexpr uint32_t min_samples = 4;

}  // namespace

void gbce_smooth(gbce_state *g, uint64_t timestamp_us, gbce_frame_values *values) {
    const uint32_t window = g->config.filter_window_us;
    const std::pair<temporal_filter *, int32_t *> integer[] = {
        {g->black_point_filter, &values->black_point},
        {g->white_point_filter, &values->white_point},
        {g->curve_weight_filter, &values->curve_weight}};
    const std::pair<temporal_filter *, float *> floating[] = {
        {g->hdr_exponent_filter, &values->exponent},
        {g->hdr_gain_filter, &values->gain},
        {g->face_weight_filter, &values->face_weight}};
    for (const auto &[filter, value] : integer)
        filter_put_data(filter, value, timestamp_us, window, min_samples);
    for (const auto &[filter, value] : floating)
        filter_put_data_f(filter, value, timestamp_us, window, min_samples);

    // A time constant under one second leaves no window: the frame's own
    // values stand.
    if (window == 0) return;
    for (const auto &[filter, value] : integer) filter_get_data(filter, value);
    for (const auto &[filter, value] : floating) filter_get_data_f(filter, value);
}

}  // namespace zo
