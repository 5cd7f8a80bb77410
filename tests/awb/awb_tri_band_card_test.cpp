// A grey card under a tri-band fluorescent, whose white the simulator's
// camera sees off a locus built from blackbody and daylight references: the
// overcast-sky scene (a bright sky band over foliage and brown ground with
// an 18 % card) under F11 at 500 lux. The white map's bands hold nothing
// there, and beside the card the brown ground, whose cells scatter, also
// lies within reach of the locus with the module's wider bands: the card
// decides with either tuning, where grey world lands 7 to 13 degrees off.
#include <gtest/gtest.h>

#include "sim/awb_families.h"
#include "sim/loop.h"
#include "sim/presets.h"
#include "tests/support/awb_family_tunings.h"

namespace {

class TriBandCard : public testing::TestWithParam<sim::awb_family_tuning> {};

// The mean error over the last 30 of 120 frames, as the dominant-colour
// scenes measure it. Before the card was told from the scattered ground the
// module's tuning ended 6.3 degrees off (the built-in 0.5).
TEST_P(TriBandCard, TheCardDecidesBesideAScatteredGround) {
    sim::scene s = sim::preset("overcast_sky");
    s.start.light.main = {sim::light_kind::tri_band, 4000.0};
    s.start.light.lux = 500.0;
    sim::loop_options options;
    if (GetParam() == sim::awb_family_tuning::builtin)
        options.tuning_records = sim::awb_family_records(options.module, GetParam());
    const sim::run r = sim::run_loop(s, 120, 5, options);
    ASSERT_TRUE(r.created);
    double error = 0.0;
    int n = 0;
    for (size_t i = 90; i < r.size(); ++i) {
        if (!r[i].awb.value) continue;
        const sim::awb_sample &a = *r[i].awb.value;
        error +=
            sim::white_angle_deg(a.accurate_r_g, a.accurate_b_g, r[i].truth.r_g, r[i].truth.b_g);
        ++n;
    }
    ASSERT_GT(n, 0);
    RecordProperty("error_deg", std::to_string(error / n));
    EXPECT_LE(error / n, 1.5);
}

// The garden (foliage on 70 %, brown ground on 20 %, an 18 % card on 10 %)
// under tri-band lamps, LEDs and warm lamps, on the simulator's camera and
// six drawn ones: where the card and the textured ground both lie near the
// locus away from the window the estimates give, the ground outweighs the
// card and took the window (foliage under F11 at 4000 K, 14.3 degrees off
// on the simulator's camera with the built-in tuning; under a 4000 K LED
// 12.5 and 16.1 on cameras 1 and 6). Where a drawn camera sees the lamp's
// white well off the locus the card lies beyond every band, and those draws
// stay off: the counts bound how many.
TEST_P(TriBandCard, TheCardDecidesBesideATexturedGroundUnderLamps) {
    const sim::awb_family_light lights[] = {
        {sim::light_kind::tri_band, 4000.0, 500.0},  {sim::light_kind::tri_band, 5000.0, 500.0},
        {sim::light_kind::led, 4000.0, 500.0},       {sim::light_kind::led, 3000.0, 300.0},
        {sim::light_kind::blackbody, 2856.0, 500.0}, {sim::light_kind::blackbody, 3200.0, 300.0}};
    int within = 0, worse = 0, draws = 0;
    for (const sim::awb_family_light &light : lights)
        for (uint64_t camera = 0; camera <= 6; ++camera) {
            sim::awb_family_draw d;
            if (camera > 0) d.module = sim::draw_awb_family(camera).module;
            d.light = light;
            d.scene_view = sim::preset("foliage_card").start;
            d.scene_view.light.main = {light.kind, light.cct};
            d.scene_view.light.lux = light.lux;
            const sim::awb_family_outcome o = sim::run_awb_family(d, GetParam(), {}, false);
            ASSERT_TRUE(o.within_cct_limits);
            ++draws;
            within += o.error_deg <= 1.0;
            worse += o.error_deg > o.grey_world_deg + 1.0;
        }
    RecordProperty("within_1deg", within);
    RecordProperty("worse_than_grey_world", worse);
    // Before: the built-in tuning 16 within 1 degree and 21 worse than grey
    // world of 42, the module's 27 and 6.
    const bool builtin = GetParam() == sim::awb_family_tuning::builtin;
    EXPECT_EQ(draws, 42);
    EXPECT_GE(within, builtin ? 21 : 27);
    EXPECT_LE(worse, builtin ? 18 : 6);
}

INSTANTIATE_TEST_SUITE_P(Tunings, TriBandCard,
                         testing::Values(sim::awb_family_tuning::builtin,
                                         sim::awb_family_tuning::module),
                         zo_test::awb_tuning_name);

}  // namespace
