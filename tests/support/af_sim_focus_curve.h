// A textured card whose AF responses come from a focus curve, and the loop
// options of a focus request on it from a chosen lens position.
#pragma once

#include <cstdint>

#include "sim/loop.h"
#include "sim/scene.h"
#include "tests/support/af_sim_cards.h"

namespace zo_test {

inline sim::scene af_curve_card() {
    return af_textured_wall("af_curve_card", 1000.0);
}

// Frame use 1 (a still request) unless stated; the exposure is held, so that
// no exposure step ends the search.
inline sim::loop_options af_curve_options(const sim::focus_curve_options &curve, int32_t start_lens,
                                          uint32_t frame_use = 1) {
    sim::loop_options o;
    o.frame_use = frame_use;
    o.camera.statistics.af_sensor_filters = true;
    o.camera.statistics.depth_width = 0;
    o.camera.statistics.focus_curve = curve;
    o.camera.initial_lens_position = start_lens;
    o = sim::settled_start(af_curve_card(), o, 1);
    o.manual_exposure_us = o.camera.initial_exposure_us;
    o.manual_gain = o.camera.initial_gain;
    return o;
}

}  // namespace zo_test
