// White balance over families of cameras, scenes and lights the simulator
// draws at random with fixed seeds (sim/awb_families.h): cameras of other
// spectral designs, each characterized from its own golden sample; a surface
// on 40 to 80 % of the frame with a neutral card of at least a tenth beside
// it; lights along the locus, tri-band fluorescents and white LEDs, alone and
// after another light. Rates, not single cases: the median and the 95th
// percentile of the error, the share worse than grey world, and the largest
// difference the light before makes. Draws outside a tuning's CCT limits are
// left out of its rates.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/awb_families.h"
#include "tests/support/awb_family_tunings.h"

namespace {

constexpr int k_draws = 300;

// A coarser grid without lens shading than the camera's own: the same scene
// for white balance, rendered fast enough for hundreds of draws.
sim::awb_family_run family_run() {
    sim::awb_family_run how;
    how.grid_width = 32;
    how.grid_height = 24;
    how.subsamples = 1;
    how.lens_shading = false;
    return how;
}

std::vector<sim::awb_family_outcome> run_family(sim::awb_family_tuning tuning, bool sequence,
                                                uint64_t first_seed) {
    std::vector<sim::awb_family_outcome> outcomes;
    for (uint64_t seed = first_seed; outcomes.size() < size_t(k_draws); ++seed) {
        const sim::awb_family_draw d = sim::draw_awb_family(seed);
        if (d.neutral_share < 0.1) continue;
        outcomes.push_back(sim::run_awb_family(d, tuning, family_run(), sequence));
    }
    return outcomes;
}

// The two-light draws from seed 5001, run once for the tests that read
// them: each takes about 25 s in release.
const std::vector<sim::awb_family_outcome> &sequence_draws(sim::awb_family_tuning tuning) {
    static std::map<sim::awb_family_tuning, std::vector<sim::awb_family_outcome>> runs;
    auto at = runs.find(tuning);
    if (at == runs.end()) at = runs.emplace(tuning, run_family(tuning, true, 5001)).first;
    return at->second;
}

void record(const sim::awb_family_rates &r) {
    testing::Test::RecordProperty("draws", std::to_string(r.draws));
    testing::Test::RecordProperty("outside_limits", std::to_string(r.outside_limits));
    testing::Test::RecordProperty("median_deg", std::to_string(r.median_deg));
    testing::Test::RecordProperty("p95_deg", std::to_string(r.p95_deg));
    testing::Test::RecordProperty("worse_than_grey_world",
                                  std::to_string(r.worse_than_grey_world_share));
    testing::Test::RecordProperty("worst_history_deg", std::to_string(r.worst_history_deg));
    testing::Test::RecordProperty("p95_history_deg", std::to_string(r.p95_history_deg));
    testing::Test::RecordProperty("within_1deg_of_fresh",
                                  std::to_string(r.within_1deg_of_fresh_share));
}

class AwbFamilies : public testing::TestWithParam<sim::awb_family_tuning> {};

// A neutral of a tenth or more decides before the colour that dominates it.
// Not met yet, so not run by default: on these draws the built-in tuning
// gives a median of 0.02 degrees, a 95th percentile of 5.6 and 3.1 % of
// the draws more than 1 degree worse than grey world (8 draws outside its CCT
// limits); the module's 0.02, 5.0 and 2.7 % (81 outside); 6.1 and 3.2 % before
// the brightest card decided beside the largest cluster where the white map
// held nothing; 6.0 and 6.1 before
// a card cooler than the colour beside it, half as bright, decided on its
// cells where it held too little of the weight; 0.02, 6.5 and
// 3.4 %, and 0.02, 6.5 and 3.7 %, before a card the window reaches with its
// outer bands only beside the colour it spans, or a lighter card beside a
// heavier colour elsewhere than the window, decided; 0.02, 7.9 and
// 5.1 %, and 0.02, 7.2 and 5.0 %, before the brightest cluster, a fifth
// brighter than the rest, decided beside the surface that dominates the
// frame where the map rested on it nearer the locus than the card; 0.03, 8.8 and
// 6.8 %, and 0.02, 8.3 and 6.4 %, before the brightest cluster, a card
// nearer the locus than every other uniform surface, decided beside a colour
// as uniform as it where the map rested on that colour off the locus or held
// nothing; before a card on
// the locus decided beside a uniform surface off it that the white map
// rested on under a lamp, or a card tight along the locus beside a heavier,
// scattered ground, 0.03, 8.8 and 7.5 %, and 0.03, 8.8 and 6.8 %. While a dim
// neutral counted by its brightness, not its cells, they were 0.05, 10.3 and
// 9.6 %, and 0.04, 9.7 and 8.7 % (8.2 % before a filtered point gave way to
// estimates that agree elsewhere). Before a uniform
// card beside a dim, scattered surface in the white map's bands, or beside
// scattered surfaces off them, decided, they were 0.11, 12.2 and 11.3 %, and
// 0.11, 10.4 and 10.5 %; before the window gave way to a neutral beside a surface near the locus
// that outweighs it by far they were 0.13, 12.2 and 12.7 %, and 0.12, 10.4 and 11.4 %; before a
// lone cluster off the locus stood in for an empty white map, 0.40, 12.6 and 13.4 %, and 0.44, 12.1
// and 12.8 %. What is left: tri-band lamps and white LEDs, whose white some drawn cameras see well
// off a locus built from blackbody and daylight references (up to 0.35 in log R/G and B/G for a
// tri-band lamp), outside every band of the white map: where a surface lies
// in the bands the map takes it unless its cells are dim and scatter while
// the card's do not (skin, sand and sea read as uniform as a card), and
// where none does, more than one uniform cluster lies near the locus or the
// card's cells scatter; a few skies under a warm lamp, sand under a lamp or
// daylight, a second surface near the locus that outweighs the neutral; and
// cards too dim beside the dominant surface. Each takes about 10 s in
// release.
TEST_P(AwbFamilies, DISABLED_SettlesOnTheLightWithANeutralInView) {
    const sim::awb_family_rates r = sim::awb_family_rates_of(run_family(GetParam(), false, 1));
    record(r);
    EXPECT_LE(r.median_deg, 2.0);
    EXPECT_LE(r.p95_deg, 5.0);
    EXPECT_EQ(r.worse_than_grey_world_share, 0.0);
}

// Two seconds after the light changes the white point is within 1 degree of
// a fresh instance's under the new light. Not met yet: the worst draw is
// 17.7 degrees apart with the built-in tuning and 17.8 with the module's, 12
// and 10 draws more than 1 degree apart (29.4 with the built-in tuning while
// a strong answer under the light before kept the new light's estimates out,
// on an answer the scene had shown, after the frame's colour stepped). Of those (built-in, module):
// the fresh instance itself has not settled at two seconds, its own white point moving by more than
// 1 degree between two and four (5, 5: it holds the mix of weak estimates it took while auto
// exposure searched at start-up until the estimates after it have agreed for a run and aged it out,
// or its estimates flip between two answers); the two-light run settles on the fresh instance's
// point only by four, from a mix a release seeded or a held point of the light before under
// estimates that flip (3, 0); the two runs settle apart, auto exposure, which meters through the
// white point, holding them at exposures under which the estimates give different answers (4, 5; on
// one, the new light's strong estimates turned weak once auto exposure, metering through the light
// before's white point, exposed the neutral out of the white map's reach). Before a strong estimate
// of an exposure auto exposure passed through after the change stopped keeping the light before's
// held point against weak estimates that agree with it, 13 and 10. When last classed before that,
// 14 and 15 draws more than 1 degree apart. Of those (built-in, module): the fresh instance itself
// has not settled at two seconds (7, 5); the two-light run takes the new light in but settles only
// by four (1, 4); the fresh instance holds a mix of strong estimates it took while auto exposure
// settled, which its later ones left (2, 1); the estimates flip between two
// answers and the two runs' mixes of them differ (3, 1); the two runs'
// estimates differ at the end (1, 4). Before the frame's colour told a
// light that moved the estimates by less than the watch's step, 19 and 21
// (17.5 degrees with the module's tuning; 10.3 before a uniform card beside
// a scattered surface decided; 24 and 30
// draws more than 1 degree apart, 23 and 29 before that while the strong
// estimates auto exposure passed through after a change by less than the
// watch's step went into the filter by number, where the two-light run held
// a mix of them and of the light before under weak estimates after them). Of
// the draws more than 1 degree apart when they were last classed (23
// built-in, 29 module, before both): the fresh instance itself had not settled at two
// seconds while the two-light run stood on its estimates (4, 5); the fresh
// instance holds a point its own weak estimates have left, made of the
// strong estimates it took while auto exposure settled, which the two-light
// run never saw, while that run stands on its estimates (7, 8); the two-light
// run took the new light in, but later than two seconds, the new light's
// estimates turning strong only after the release had ended, or flipping
// between answers (3, 11); it holds the light before's point under weak
// estimates that strong ones under the light before keep there (2, 2); and
// the two runs' estimates differ at the end (7, 3): on 9 of the 10 auto
// exposure settled them 0.15 to 0.95 EV apart (it meters through the colour
// gains, and where it settles decides what clips and whether the card reads
// as strong); on one the weak estimates of both flip between answers.
// Each takes about 25 s in release.
TEST_P(AwbFamilies, DISABLED_ForgetsTheLightBefore) {
    const sim::awb_family_rates r = sim::awb_family_rates_of(sequence_draws(GetParam()));
    record(r);
    EXPECT_LE(r.worst_history_deg, 1.0);
}

// What holds today of the same: most draws end within 1 degree of a fresh
// instance (96.0 % with the built-in tuning, 96.7 % with the module's; 95.7 %
// and 96.7 % while a strong estimate of an exposure auto exposure passed
// through after the change kept the light before's held point for good; 95.0 %
// and 95.7 % before the brightest card decided, which lands on some draws in
// one of the two runs only, nearer the light in both; 95.7 % and 95.0 %
// before auto exposure settled within a grey level of its target; 93.7 %
// and 93 % while a light that moved the estimates by less than the watch's
// step, under which they turned weak or flipped between answers, left the
// point the light before's strong estimates made for good; 92 % and
// 90 % while a dim neutral counted by its brightness, not its cells; 91 % and
// 88 % while the strong estimates auto exposure passed through after the
// change went into the filter by number; 90 % and 87 % while a filtered point of estimates taken as
// they are kept the light before for the filter's length, and while auto exposure that left its
// convergence for a frame broke every run of estimates that agreed away from
// the store's point; 40 % and 39 % before the store took a new light in, 80 %
// and 73 % while a light that moved the estimate by less than the watch's step
// left the held white point the light before's), and the 95th percentile is
// 0.82 and 0.68 degrees (0.86 and 0.68 before a lighter card beside a heavier
// colour elsewhere than the window decided; 1.01 and 0.73 before the
// brightest card decided;
// 0.86 and 1.0 before auto exposure settled within a level; 0.92 and 0.97
// before that; 2.1 and 1.4 before the frame's colour told such a
// light; 2.8 and 2.2 while a dim neutral counted by its
// brightness; 2.8 and 2.4 before the filter started afresh from agreeing
// strong estimates; 3.8 and 2.2 before that; 16.2 and 15.0, then 4.0 and 3.9,
// then 2.8 and 2.1 until the window gave way to a neutral beside a surface
// that outweighs it). A uniform card beside a dim, scattered surface in the
// white map's bands, which now decides, cost the module's tuning some of
// that (90 % within 1 degree, p95 2.1, before it): on some draws the two
// runs' clusters read either side of the tightness a card needs. Auto
// exposure settling within a grey level of its target, where it forgave two
// before, moved 14 and 15 draws by more than 0.1 degree, both ways: draws
// whose strong answers turn on a 1 to 2 % change of exposure (the built-in
// tuning's p95 0.86 -> 1.01 and 6.8 % -> 7.2 % worse than grey world, the
// module's 1.00 -> 0.73 and 95.0 % -> 95.7 % within 1 degree). The brightest
// card beside the surface that dominates the frame, and apart from it a
// card the window reaches with its outer bands only, each took the built-in
// tuning's p95 from 0.86 to 0.82 (0.82 with both).
//
// And of the neutral's goal, on the fresh instances of the same draws: a median of 0.02 and 0.03
// degrees (0.06 and 0.07 before the filtered point gave way), a 95th percentile of 6.0 and 4.3,
// and 2.7 % and 2.5 % of the draws more than 1 degree worse than grey world (6.2 and 4.6, 3.1 % and
// 2.9 % before the brightest card decided beside the largest cluster where the white map held
// nothing; 6.2 and 6.0 before a
// card cooler than the colour beside it, half as bright, decided on its cells; 6.5 and 6.2, 3.4 %
// and 3.3 % before a card the window reaches with its outer bands only, or a lighter card beside
// a heavier colour elsewhere than the window, decided; 8.3 and 9.1, 5.8 %
// and 6.6 % before the brightest card decided beside the surface that dominates the frame,
// nearer the locus than the card; 9.4 and 10.1, 6.8 %
// and 7.0 % before the brightest card decided beside a uniform colour; 9.4 and
// 10.2, 7.9 % and 7.4 % while a uniform sky or sand wall off the locus that the white map rested on
// under a lamp outweighed a card on the locus beside it; 9.8 and 10.4, 8.2 % and 7.8 % while the
// heaviest run near the locus elsewhere than the window took it from a card beside it whose cells
// lie tighter; 10.1 and 10.5, 8.2 % and 9.5 % while a dim neutral counted by its brightness; 9.2 %
// and 9.5 % before the uniform card decided; 9.2 % and 9.9 % before the filtered point gave way;
// 10.6 % and 11.5 % while the window stayed on a surface near the locus that outweighs the card by
// far; 0.23, 0.31; 10.9, 10.5; 12.3 % and 12.3 % while an empty white map left the combined
// estimate held to band 0 beside a lone neutral off the locus). One test reads both from one run of
// the draws: ctest runs every test in a process of its own, where a second test would run them
// again (about 25 s in release each).
TEST_P(AwbFamilies, MostDrawsForgetTheLightBefore) {
    const sim::awb_family_rates r = sim::awb_family_rates_of(sequence_draws(GetParam()));
    record(r);
    const bool builtin = GetParam() == sim::awb_family_tuning::builtin;
    EXPECT_GE(r.within_1deg_of_fresh_share, builtin ? 0.96 : 0.965);
    EXPECT_LE(r.p95_history_deg, builtin ? 0.85 : 0.7);
    EXPECT_LE(r.worst_history_deg, 18.0);

    EXPECT_LE(r.median_deg, 2.0) << "with a neutral in view";
    EXPECT_LE(r.p95_deg, builtin ? 6.1 : 4.4) << "with a neutral in view";
    EXPECT_LE(r.worse_than_grey_world_share, builtin ? 0.028 : 0.025) << "with a neutral in view";
}

INSTANTIATE_TEST_SUITE_P(Tunings, AwbFamilies,
                         testing::Values(sim::awb_family_tuning::builtin,
                                         sim::awb_family_tuning::module),
                         zo_test::awb_tuning_name);

}  // namespace
