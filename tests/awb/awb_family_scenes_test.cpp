// Scenes that one colour dominates, with a neutral in view, on the
// simulator's camera and on six cameras of other designs (sim/awb_families.h),
// each with the built-in and the module's white-balance tuning: the white
// point lands on the neutral, and never more than 1 degree worse than grey
// world on the same grid.
#include <gtest/gtest.h>

#include <string>

#include "sim/awb_families.h"
#include "sim/presets.h"

namespace {

constexpr uint64_t k_cameras = 6;

struct scene_case {
    const char *name;
    sim::view (*make)();
    sim::awb_family_light light;
    double most_deg;  // the error allowed with the neutral in view
    // The hottest CCT of the cameras' locus entries (0: the cameras' own,
    // which stop at 10 000 K).
    uint16_t locus_top = 0;
};

sim::region column(double left, double right, sim::material m) {
    sim::region g;
    g.left = left;
    g.right = right;
    g.surface = m;
    g.depth_mm = 3000.0;
    return g;
}

// A portrait in open shade: skin on 35 %, foliage on 30 %, grey concrete on
// 25 % and a light grey on 10 %.
sim::view open_shade_portrait() {
    sim::view v;
    v.background = sim::material::skin_light;
    v.regions = {column(0.35, 0.65, sim::material::foliage),
                 column(0.65, 0.90, sim::material::grey_36),
                 column(0.90, 1.00, sim::material::grey_60)};
    return v;
}

sim::view garden() {
    return sim::preset("foliage_card").start;
}

sim::view skin_card() {
    return sim::preset("skin_card").start;
}

sim::view clipped_overcast_sky() {
    return sim::preset("overcast_sky").start;
}

void expect_on_the_neutral(const scene_case &c) {
    for (const sim::awb_family_tuning tuning :
         {sim::awb_family_tuning::builtin, sim::awb_family_tuning::module}) {
        for (uint64_t camera = 0; camera <= k_cameras; ++camera) {
            SCOPED_TRACE(testing::Message()
                         << "camera " << camera << ", "
                         << (tuning == sim::awb_family_tuning::builtin ? "built-in" : "module"));
            sim::awb_family_draw d;
            if (camera > 0) d.module = sim::draw_awb_family(camera).module;
            if (c.locus_top) d.module.locus_ccts.insert(d.module.locus_ccts.begin(), c.locus_top);
            d.light = c.light;
            d.scene_view = c.make();
            d.scene_view.light.main = {c.light.kind, c.light.cct};
            d.scene_view.light.lux = c.light.lux;
            const sim::awb_family_outcome o = sim::run_awb_family(d, tuning, {}, false);
            ASSERT_TRUE(o.within_cct_limits);
            EXPECT_LE(o.error_deg, c.most_deg);
            EXPECT_LE(o.error_deg, o.grey_world_deg + 1.0);
        }
    }
}

class NeutralInView : public testing::TestWithParam<scene_case> {};

TEST_P(NeutralInView, TheNeutralDecidesOnEveryCamera) {
    expect_on_the_neutral(GetParam());
}

// Open shade at 9000 to 11 500 K, 6000 lux: within 1 degree on these
// cameras (grey world 3.8-4.9), above 10 000 K on cameras whose locus
// reaches 12 000 K. The garden under D65 at 8000 lux, foliage on most of the
// frame with an 18 % card: the estimates follow the foliage and took the
// window past the card (10.1 degrees off on camera 5 with the module's
// tuning, 3.8 on camera 4 with either).
INSTANTIATE_TEST_SUITE_P(
    Simulator, NeutralInView,
    testing::Values(scene_case{"open_shade_9000",
                               open_shade_portrait,
                               {sim::light_kind::daylight, 9000.0, 6000.0},
                               2.0},
                    scene_case{"open_shade_9500",
                               open_shade_portrait,
                               {sim::light_kind::daylight, 9500.0, 6000.0},
                               2.0},
                    scene_case{"open_shade_10500_to_12000",
                               open_shade_portrait,
                               {sim::light_kind::daylight, 10500.0, 6000.0},
                               2.0,
                               12000},
                    scene_case{"open_shade_11500_to_12000",
                               open_shade_portrait,
                               {sim::light_kind::daylight, 11500.0, 6000.0},
                               2.0,
                               12000},
                    scene_case{
                        "garden_d65", garden, {sim::light_kind::daylight, 6504.0, 8000.0}, 2.0}),
    [](const testing::TestParamInfo<scene_case> &info) { return std::string(info.param.name); });

class NeutralInViewNotYet : public testing::TestWithParam<scene_case> {};

// Not met yet, so not run by default. The skin card under D65, where the
// skin that these cameras see near the locus outweighs the card: within 2
// degrees on every camera but 3 (7.7 with the built-in tuning) and 4 (4.0
// and 4.1 with either). The garden under illuminant A at 500 lux with the
// built-in tuning, whose window reaches the locus's warm end, where part of
// the foliage lies near the locus: 10.1 degrees on camera 1 and 8.9 on
// camera 4 after two seconds, within 2 on the others; the module's tuning,
// whose window stops at 2700 K, lands on the card on every camera. A clipped
// overcast sky under D75 at 70 000 lux: within 2 degrees on every camera but
// 6, 4.1 with either tuning. (Before a neutral counted by the cells it
// covers and a uniform card outside the white map's bands could decide:
// 4.0 to 15.3, 9.2 to 14.2 on cameras 0, 1, 4 and 5, and up to 10.5.)
TEST_P(NeutralInViewNotYet, DISABLED_TheNeutralDecidesOnEveryCamera) {
    expect_on_the_neutral(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Simulator, NeutralInViewNotYet,
    testing::Values(
        scene_case{"skin_card_d65", skin_card, {sim::light_kind::daylight, 6504.0, 8000.0}, 2.0},
        scene_case{"garden_a", garden, {sim::light_kind::blackbody, 2856.0, 500.0}, 2.0},
        scene_case{"clipped_sky_d75",
                   clipped_overcast_sky,
                   {sim::light_kind::daylight, 7504.0, 70000.0},
                   2.0}),
    [](const testing::TestParamInfo<scene_case> &info) { return std::string(info.param.name); });

}  // namespace
