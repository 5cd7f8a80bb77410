// Still focus requests drawn from families of focus curves, 500 a family
// with a fixed seed, from starts over the travel and one, three and eight
// fine steps either side of focus: every request has its outcome within its
// frames, the lens stays after a success, no scene without texture gets one,
// and successes off focus stay rare. The long run draws 10 000 a family
// (zo_kvo_sim --families af).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "sim/af_families.h"

namespace {

constexpr int requests = 500;
constexpr uint64_t seed = 1;

struct family_case {
    sim::af_family family;
    // Floors and ceilings of the rates, shares of the requests: what the
    // search holds today on these draws. Where they fall short of 95 % held
    // and 0.5 % off by more than a fine step, the README says so.
    double held_at_least;
    double off_one_at_most;
    double off_two_at_most;
    // Successes held at the second peak where there is one: the lesser of
    // two, or the sharper background behind a nearer subject, which the
    // nearest-peak choice does not take.
    double second_at_most = 0.0;
};

std::string case_name(const testing::TestParamInfo<family_case> &info) {
    return sim::af_family_name(info.param.family);
}

class AfSimFamilyRates : public testing::TestWithParam<family_case> {};

// A failure leaves the lens at the sharpest place measured: on a curve with
// one still peak, a request whose lens stood within half a fine step of the
// peak before it failed does not end on the tail (it went back to where it
// started where the few frames measured twice left the margins wide).
bool one_still_peak(sim::af_family f) {
    return f != sim::af_family::two_peaks && f != sim::af_family::near_subject &&
           f != sim::af_family::moving_subject && f != sim::af_family::textureless_flicker;
}

TEST_P(AfSimFamilyRates, HoldWithinTheirFrames) {
    const family_case &c = GetParam();
    int failed_off_the_peak_it_reached = 0;
    const sim::af_family_rates r =
        sim::run_af_family(c.family, requests, seed,
                           [&](const sim::af_family_draw &d, const sim::af_request_outcome &o) {
                               if (o.status != 4 || o.error <= 2.0 * d.fine_step) return;
                               for (const int32_t p : o.visited)
                                   if (std::abs(p - o.peak) <= d.fine_step / 2.0) {
                                       ++failed_off_the_peak_it_reached;
                                       return;
                                   }
                           });
    SCOPED_TRACE(sim::af_family_table_header() + "\n" + sim::af_family_table_row(r));
    if (one_still_peak(c.family)) {
        EXPECT_EQ(failed_off_the_peak_it_reached, 0);
    }
    ASSERT_EQ(r.requests, requests);
    EXPECT_EQ(r.concluded, requests);
    EXPECT_EQ(r.moved_after, 0);
    EXPECT_EQ(r.reopened, 0);
    EXPECT_GE(r.share(r.held), c.held_at_least);
    EXPECT_LE(r.share(r.off_one), c.off_one_at_most);
    EXPECT_LE(r.share(r.off_two), c.off_two_at_most);
    EXPECT_LE(r.share(r.held_second), c.second_at_most);
    if (c.family == sim::af_family::textureless_flicker) {
        EXPECT_EQ(r.successes, 0);
        EXPECT_EQ(r.failures, requests);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Families, AfSimFamilyRates,
    testing::Values(family_case{sim::af_family::asymmetric_tails, 0.844, 0.01, 0.002},
                    family_case{sim::af_family::depth_of_field, 0.874, 0.004, 0.0},
                    family_case{sim::af_family::noise, 0.734, 0.018, 0.004},
                    family_case{sim::af_family::backlash, 0.906, 0.004, 0.0},
                    family_case{sim::af_family::other_travels, 0.906, 0.0, 0.0},
                    family_case{sim::af_family::two_peaks, 0.88, 0.05, 0.05, 0.048},
                    family_case{sim::af_family::near_subject, 0.842, 0.014, 0.004, 0.002},
                    family_case{sim::af_family::moving_subject, 0.098, 0.036, 0.012},
                    family_case{sim::af_family::textureless_flicker, 0.0, 0.0, 0.0}),
    case_name);

// Continuous focus on the family of the broadest curves (depth of field 2 to
// 20 fine steps), each draw once with its exposure held and once with it
// ramping under the search by -30..+30 % over 5 to 30 frames from one of the
// search's first frames, as auto exposure ramps it when white balance
// corrects: the search holds focus about as often, and is off focus no more
// often. It read the curve times the ramp, the frames of a falling exposure
// reading as a peak behind them: 74.0 % held with the exposure held, 54.7 %
// under the ramp. Read at one reference exposure, over 500 draws: 74.4 %
// and 69.6 %. Continuous focus reports success only where the search
// measured its place sharper than places on both sides: successes more than
// two fine steps off, 12 and 10 of these 150 draws while a pass cut short, or
// ending without a peak of its own, took the coarse peak or its latest
// sample, are 10 and 9; with the change common to all regions in the margins
// a peak is confirmed against (a flat tail's samples bracketed tops of it),
// 4 and 4. After the success the lens stays: the check that ends a search
// read the found peak, standing above the sweep's samples on both sides, as
// a changed scene, and restarted the search on 11 % of these draws; with the
// exposure ramping under it, one of them moves still.
TEST(AfSimFamilyRamp, AnExposureMovingUnderTheSearchLeavesFocusWhereItWas) {
    constexpr int draws = 150;
    const sim::af_family_rates held = sim::run_af_family(
        sim::af_family::depth_of_field, draws, seed, {}, sim::af_family_variant{false, true});
    const sim::af_family_rates ramped = sim::run_af_family(
        sim::af_family::depth_of_field, draws, seed, {}, sim::af_family_variant{true, true});
    SCOPED_TRACE(sim::af_family_table_header() + "\n" + sim::af_family_table_row(held) + "\n" +
                 sim::af_family_table_row(ramped));
    ASSERT_EQ(ramped.requests, draws);
    EXPECT_GE(ramped.share(ramped.held), held.share(held.held) - 0.05);
    EXPECT_LE(ramped.share(ramped.off_one), held.share(held.off_one) + 0.03);
    EXPECT_LE(held.off_two, 4);
    EXPECT_LE(ramped.off_two, 4);
    EXPECT_EQ(held.moved_after, 0);
    EXPECT_LE(ramped.moved_after, 1);
}

}  // namespace
