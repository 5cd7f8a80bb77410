// The scenes the AF closed-loop tests on the simulator share: a textured wall
// in daylight, a checkerboard card before it, and a cut from one card to
// another at a given frame.
#pragma once

#include "sim/scene.h"

namespace zo_test {

inline sim::scene af_textured_wall(const char *name, double depth_mm) {
    sim::scene s;
    s.name = name;
    s.start.background = sim::material::grey_36;
    s.start.background_depth_mm = depth_mm;
    s.start.background_texture = 0.3;
    s.start.light.main = {sim::light_kind::daylight, 5000.0};
    s.start.light.lux = 800.0;
    return s;
}

inline sim::region af_checker_card(double depth_mm) {
    return {.kind = sim::shape::checkerboard,
            .surface = sim::material::grey_60,
            .second_surface = sim::material::grey_18,
            .period = 0.03,
            .depth_mm = depth_mm,
            .texture = 0.3};
}

// A card filling the frame before the wall at 4 m, and from cut_frame on
// another at second_mm.
inline sim::scene af_card_cut(const char *name, double first_mm, double second_mm, int cut_frame) {
    sim::scene s = af_textured_wall(name, 4000.0);
    s.start.regions = {af_checker_card(first_mm)};
    sim::view after = s.start;
    after.regions = {af_checker_card(second_mm)};
    s.cuts = {{cut_frame, after}};
    return s;
}

}  // namespace zo_test
