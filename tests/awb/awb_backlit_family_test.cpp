// White balance on a subject (a face or a coloured one) before a bright
// window of sky, drawn at random with fixed seeds on the simulator's own
// camera (sim::draw_awb_backlit), the wall a neutral grey. The estimates of
// such still scenes flip between the wall's answer and the sky's, and the
// white point must settle on the wall's light.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/awb_families.h"
#include "tests/support/awb_family_tunings.h"

namespace {

constexpr int k_draws = 300;

// 300 draws under the given kind of light (daylight, or lamps along the
// locus), on a coarser grid without lens shading, as the other families.
std::vector<sim::awb_family_outcome> run_backlit(sim::awb_family_tuning tuning,
                                                 sim::light_kind kind) {
    sim::awb_family_run how;
    how.grid_width = 32;
    how.grid_height = 24;
    how.subsamples = 1;
    how.lens_shading = false;
    std::vector<sim::awb_family_outcome> outcomes;
    for (uint64_t seed = 1; outcomes.size() < size_t(k_draws); ++seed) {
        const sim::awb_family_draw d = sim::draw_awb_backlit(seed);
        if (d.light.kind != kind) continue;
        outcomes.push_back(sim::run_awb_family(d, tuning, how, false));
    }
    return outcomes;
}

double share_within(const std::vector<sim::awb_family_outcome> &outcomes, double deg) {
    size_t n = 0, in = 0;
    for (const sim::awb_family_outcome &o : outcomes) {
        if (!o.within_cct_limits) continue;
        ++n;
        if (o.error_deg <= deg) ++in;
    }
    return n ? double(in) / double(n) : 0.0;
}

void record(const sim::awb_family_rates &r, double within_2deg) {
    testing::Test::RecordProperty("draws", std::to_string(r.draws));
    testing::Test::RecordProperty("outside_limits", std::to_string(r.outside_limits));
    testing::Test::RecordProperty("median_deg", std::to_string(r.median_deg));
    testing::Test::RecordProperty("p95_deg", std::to_string(r.p95_deg));
    testing::Test::RecordProperty("within_2deg", std::to_string(within_2deg));
}

class AwbBacklitFamily : public testing::TestWithParam<sim::awb_family_tuning> {};

// What holds today under daylight (5000 to 7500 K): most draws end within 2
// degrees of the light and the 95th percentile stays below 4.5 degrees.
// Measured: 95.3 % and 1.81 degrees with the built-in tuning, 96.0 % and 1.42
// with the module's (median 0.25 and 0.23); 91.3 % and 3.17, 90.7 % and 3.58
// while a lone neutral off the locus was missed. About 5 s each in release.
TEST_P(AwbBacklitFamily, UnderDaylightMostDrawsSettleOnTheWall) {
    const std::vector<sim::awb_family_outcome> o =
        run_backlit(GetParam(), sim::light_kind::daylight);
    const sim::awb_family_rates r = sim::awb_family_rates_of(o);
    const double within = share_within(o, 2.0);
    record(r, within);
    EXPECT_GE(within, 0.85);
    EXPECT_LE(r.p95_deg, 4.5);
}

// Under lamps (2700 to 4000 K) the same goal as with any neutral of a tenth
// or more in view: a median of at most 2 degrees and a 95th percentile of at
// most 5. Not met, so not run by default: a median of 8.1 degrees with the
// built-in tuning and 8.2 with the module's, a 95th percentile of 13.5 with
// either, 31.3 % of the draws within 2 degrees (11.0, 11.2, and 19 % and
// 17 % before the window gave way to a neutral beside a surface near the
// locus that outweighs it by far). The simulator lights every region by the scene's one light, so
// the window here is a bright blue surface under the warm lamp, which the
// white map takes for a grey under a cooler light: a colour that outweighs
// the neutral wall, not estimates that flip.
TEST_P(AwbBacklitFamily, DISABLED_UnderLampsSettlesOnTheWall) {
    const std::vector<sim::awb_family_outcome> o =
        run_backlit(GetParam(), sim::light_kind::blackbody);
    const sim::awb_family_rates r = sim::awb_family_rates_of(o);
    record(r, share_within(o, 2.0));
    EXPECT_LE(r.median_deg, 2.0);
    EXPECT_LE(r.p95_deg, 5.0);
}

INSTANTIATE_TEST_SUITE_P(Tunings, AwbBacklitFamily,
                         testing::Values(sim::awb_family_tuning::builtin,
                                         sim::awb_family_tuning::module),
                         zo_test::awb_tuning_name);

}  // namespace
