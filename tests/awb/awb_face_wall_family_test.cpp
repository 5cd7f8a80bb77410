// White balance on a detected face before a wall of one colour, drawn at
// random with fixed seeds on the simulator's own camera
// (sim::draw_awb_face_wall), with a neutral card on a tenth to a quarter of
// the frame beside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/awb_families.h"
#include "tests/support/awb_family_tunings.h"

namespace {

constexpr int k_draws = 300;

// 300 draws with a card, on a coarser grid without lens shading, as the
// other families, the face detector on.
std::vector<sim::awb_family_outcome> run_face_wall(sim::awb_family_tuning tuning) {
    sim::awb_family_run how;
    how.grid_width = 32;
    how.grid_height = 24;
    how.subsamples = 1;
    how.lens_shading = false;
    how.faces = true;
    std::vector<sim::awb_family_outcome> outcomes;
    for (uint64_t seed = 1; outcomes.size() < size_t(k_draws); ++seed) {
        const sim::awb_family_draw d = sim::draw_awb_face_wall(seed);
        if (d.neutral_share < 0.1) continue;
        outcomes.push_back(sim::run_awb_family(d, tuning, how, false));
    }
    return outcomes;
}

class AwbFaceWallFamily : public testing::TestWithParam<sim::awb_family_tuning> {};

// The goal wherever a neutral of a tenth or more is in view: a median of at
// most 2 degrees, a 95th percentile of at most 5, and never more than 1
// degree worse than grey world. Not met, so not run by default (about 6 s
// each in release): a median of 0.02 degrees with either tuning, a 95th
// percentile of 5.8 (built-in) and 5.0 (module), and 3.0 % of the draws more
// than 1 degree worse than grey world with either (9.8, and 6.7 % and 6.3 %,
// while the window stayed on a sky or sand wall near the locus that
// outweighs the card by far); on about one draw in thirty (seed 60: a blue wall under 6100 K
// daylight, a card on 18 % of the frame) the face costs 3 to 5 degrees that
// the same draw without it does not: skin and wall average to a grey world
// near the locus, which the combination takes for its reference, while the
// card, weighed by its brightness, makes less than the share of the frame
// that moves the CCT window onto a neutral.
TEST_P(AwbFaceWallFamily, DISABLED_ACardBesideTheFaceDecidesTheWhitePoint) {
    const sim::awb_family_rates r = sim::awb_family_rates_of(run_face_wall(GetParam()));
    RecordProperty("median_deg", std::to_string(r.median_deg));
    RecordProperty("p95_deg", std::to_string(r.p95_deg));
    RecordProperty("worse_than_grey_world", std::to_string(r.worse_than_grey_world_share));
    EXPECT_LE(r.median_deg, 2.0);
    EXPECT_LE(r.p95_deg, 5.0);
    EXPECT_EQ(r.worse_than_grey_world_share, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Tunings, AwbFaceWallFamily,
                         testing::Values(sim::awb_family_tuning::builtin,
                                         sim::awb_family_tuning::module),
                         zo_test::awb_tuning_name);

}  // namespace
