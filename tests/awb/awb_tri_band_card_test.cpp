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

INSTANTIATE_TEST_SUITE_P(Tunings, TriBandCard,
                         testing::Values(sim::awb_family_tuning::builtin,
                                         sim::awb_family_tuning::module),
                         zo_test::awb_tuning_name);

}  // namespace
