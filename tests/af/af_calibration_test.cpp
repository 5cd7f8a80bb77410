// Focus self-calibration on a state built from a characterization with a
// lens range of 0..1023 (1024 bins of one position).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "af/af_calibration_sections.h"
#include "af/af_lens_model.h"
#include "af/af_search.h"
#include "af/af_self_calibration.h"
#include "tests/support/af_builder.h"
#include "tests/support/cmc_builder.h"

namespace {

using zo::af_histogram;
using zo_test::af_fixture;

// Builds a fresh calibrated state for each test. Tests either push samples through the module's
// own functions or write the stored sections directly, then read the outcome back through
// sections() and learned().
class Calibration : public testing::Test {
protected:
    Calibration() : f_({}, cmc_.data()) {
        zo_test::lay_out_regions(af());
        // Only a search marks candidates; these tests mark their own.
        std::fill_n(af()->search.candidate_mask, af()->mask_words, 0u);
    }
    af_state *af() const { return f_.af(); }
    // Setters on the returned object write through to the state, since later module calls see the
    // values. The tests mostly take it again after a module call instead of relying on an earlier
    // one.
    zo::af_calibration_sections sections() const { return zo::af_sections(*af()); }
    int32_t regions() const { return af()->window.region_count; }

    // One search frame: region 0 a candidate whose focus value went from
    // `before` to `now`.
    void sample(int32_t p, int32_t previous, int32_t before, int32_t now) {
        // The recorded value is the change in percent, so 100 to 88 counts as 12. The mask bit is
        // needed because the constructor clears all candidates. The focus values are set by hand,
        // as no search runs here to fill them.
        zo::af_mask_set(af()->search.candidate_mask, 0);
        af()->fv_descriptors.previous_fv1[0] = before;
        af()->region_statistics.fv1[0] = now;
        add_calibration_data(af(), p, previous);
    }

    // Takes at most the ten positions of a range; a shorter list leaves the rest at 0. Only the
    // calibration parameters are passed on, so the working range_a is left for
    // update_focus_range_parameters to bring in line.
    void set_range(std::initializer_list<int32_t> positions) {
        focus_range r{};
        std::copy(positions.begin(), positions.end(), r.lens_positions);
        zo::set_learned_base_range(af()->calibration_parameters, r);
    }
    focus_range learned() const { return zo::learned_base_range(af()->calibration_parameters); }

    // Must stay declared before f_: members are constructed in this order, and f_ is built from
    // cmc_.data().
    zo_test::cmc_builder cmc_;
    af_fixture f_;
};

TEST_F(Calibration, ALearnedRangeNarrowerThanTheCharacterizationGetsItsEndMovedUp) {
    // Characterization: start 0, 100 mm at 300 (span 300, s75 225).
    focus_range rc{};
    const int32_t cmc_positions[10] = {0, 100, 110, 120, 130, 150, 200, 300, 320, 340};
    std::copy(std::begin(cmc_positions), std::end(cmc_positions), rc.lens_positions);
    af()->lens.cmc_range = rc;
    set_range({50, 100, 120, 140, 160, 180, 200, 250, 280, 300});

    EXPECT_EQ(update_focus_range_parameters(af()), 4u);
    const focus_range r = learned();
    // Room above the end (723) is more than below the infinity (100): the end
    // moves to infinity + s75, positions 2..8 by their share of 25.
    const int32_t expected[10] = {50, 100, 123, 145, 168, 190, 213, 269, 303, 325};
    // The span from infinity to end was 300 - 100 = 200 and becomes 225. Position 2 lies (120 -
    // 100) / 200 = 0.1 of the way along, so it gains 2.5 and 122.5 rounds to 123. Position 7 gains
    // 0.75 * 25 and lands on 269. Start and infinity keep their places.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(r.lens_positions[k], expected[k]) << k;
    // The working range follows the learned one.
    EXPECT_EQ(af()->range_a.lens_positions[9], 325);
}

// With infinity and end both at 200 the span is 0, so the positions between have no share to move
// by and a division by the span must not happen. The end goes to 200 + 225 = 425 and positions 2
// to 8 go with it.
TEST_F(Calibration, ARangeWhoseInfinityEqualsItsEndMovesAsAWhole) {
    focus_range rc{};
    rc.lens_positions[7] = rc.lens_positions[9] = 300;
    af()->lens.cmc_range = rc;
    set_range({100, 200, 200, 200, 200, 200, 200, 200, 200, 200});
    EXPECT_EQ(update_focus_range_parameters(af()), 4u);
    const focus_range r = learned();
    EXPECT_EQ(r.lens_positions[9], 425);
    for (int k = 2; k <= 8; ++k) EXPECT_EQ(r.lens_positions[k], 425) << k;
}

TEST_F(Calibration, FinalPositionsTowardInfinityPullTheInfinityDown) {
    focus_range rc{};
    const int32_t cmc_positions[10] = {100, 175, 181, 190, 197, 207, 230, 380, 400, 430};
    std::copy(std::begin(cmc_positions), std::end(cmc_positions), rc.lens_positions);
    af()->lens.cmc_range = rc;
    af()->lens.offset_up_to_horz = af()->lens.offset_horz_to_down = 80;
    set_range({100, 175, 181, 190, 197, 207, 230, 380, 400, 430});
    zo::apply_tilt_offset(*af());
    int32_t before = learned().lens_positions[1];
    for (int i = 0; i < 12; ++i) {
        add_flp(af(), 150, 1);
        const uint32_t flags = update_focus_range_parameters(af());
        // The range update runs first because its flags decide whether the infinity is due for a
        // move; bits 0 and 1 ask for it.
        if (flags & 3) update_infinity_position(af());
        const int32_t now = learned().lens_positions[1];
        // The infinity may only fall, and never past 150, the position that pulls it.
        EXPECT_LE(now, before);
        EXPECT_GE(now, 150);
        before = now;
    }
    EXPECT_LT(learned().lens_positions[1], 175);
    // The start followed the infinity.
    EXPECT_LT(learned().lens_positions[0], 100);
    // The estimate is kept with the tilt offset on top, so it stands 80 above the learned
    // infinity.
    EXPECT_EQ(sections().infinity_estimate(), uint32_t(learned().lens_positions[1] + 80));
}

// A position one past the limit still raises the count, its bin and the highest bin, but adds
// nothing to the weight sum. One 40 below the infinity adds more than 0.5.
TEST_F(Calibration, AFinalPositionBeyondTheInfinityLimitCountsWithoutWeight) {
    const int32_t limit = af()->range_a.lens_positions[1] + af()->lens.offset_up_to_horz;
    add_flp(af(), limit + 1, 1);
    zo::af_calibration_sections c = sections();
    EXPECT_EQ(c.final_count(), 1u);
    EXPECT_EQ(c.finals(uint32_t(limit + 1)), 1u);
    EXPECT_EQ(c.weight_sum(), 0.0f);
    add_flp(af(), af()->range_a.lens_positions[1] - 40, 1);
    EXPECT_GT(sections().weight_sum(), 0.5f);
    EXPECT_EQ(sections().lowest_final_bin(), uint32_t(af()->range_a.lens_positions[1] - 40));
    EXPECT_EQ(sections().highest_final_bin(), uint32_t(limit + 1));
}

TEST_F(Calibration, ARingAveragesItsLastTwentyValues) {
    // Changes of 1, 2, ... 25 percent at bin 500.
    for (int i = 1; i <= 25; ++i) sample(500, 500, 100, 100 - i);
    zo::af_calibration_sections c = sections();
    EXPECT_EQ(c.pushes(500), 25u);
    // Of the 25 values the ring still holds 6 to 25, whose sum is 310; 310 / 20 = 15.5 is cut to
    // 15. The push count goes on past the ring's length.
    EXPECT_EQ(c.average(500), (6 + 25) * 20 / 2 / 20);
    EXPECT_EQ(c.ring_sum(500), uint32_t((6 + 25) * 20 / 2));
}

TEST_F(Calibration, AStoredSumThatDoesNotMatchItsRingIsTakenFromTheRing) {
    zo::af_calibration_sections c = sections();
    c.set_pushes(400, 5);  // five zeros in the ring, but a sum of 5100
    c.set_ring_sum(400, 5100);
    c.set_average(400, 255);
    sample(400, 400, 100, 88);  // a change of 12 %
    c = sections();
    // The sum is rebuilt from the entries, five zeros and the new 12, and the average is 12 / 6 =
    // 2. Adding to the stored sum would have given 5112.
    EXPECT_EQ(c.ring_sum(400), 12u);
    EXPECT_EQ(c.average(400), 2);
}

TEST_F(Calibration, ABinThatTurnsLowMovesItsCountToTheLowCounter) {
    // Bin 600 lies on the near side.
    for (int i = 0; i < 3; ++i) sample(600, 600, 100, 50);  // 50 % changes: high
    zo::af_calibration_sections c = sections();
    EXPECT_EQ(c.side_counter(1, 1), 3u);
    EXPECT_EQ(c.side_counter(1, 0), 0u);
    // Enough small changes to bring the average to 7 or less.
    int pushes = 3;
    // A bin is low once its average is 7 or less. The three changes of 50 sum to 150: 150 / 18
    // gives 8 and 150 / 19 gives 7, so the loop ends at the 19th push, before the ring drops
    // anything.
    while (sections().average(600) > 7) {
        sample(600, 600, 100, 100);
        ++pushes;
    }
    c = sections();
    EXPECT_EQ(c.side_counter(1, 0), uint32_t(pushes));
    // The high counter held the bin's earlier samples, and nothing else.
    EXPECT_EQ(c.side_counter(1, 1), 0u);
}

// The bin turns low at its 21st sample, when the ring drops the first 50 and the average is 150 /
// 20 = 7. By then the counter has regained only 16 while the bin accounts for 20 earlier samples,
// so a plain unsigned subtraction would wrap.
TEST_F(Calibration, SideCountersNeverWrapBelowZero) {
    // A high bin whose counter another load left at 0.
    for (int i = 0; i < 4; ++i) sample(700, 700, 100, 50);
    zo::af_calibration_sections c = sections();
    c.set_side_counter(1, 1, 0);
    for (int i = 0; i < 40; ++i) sample(700, 700, 100, 100);
    EXPECT_EQ(sections().side_counter(1, 1), 0u);
}

// The end field holds the lowest listed bin and the extreme field the highest. The numbers need a
// capacity m() from 2 to 100, so that 801 is left as the new end and 900 is not listed beforehand.
TEST_F(Calibration, AFullNearListKeepsItsHighestBins) {
    const uint32_t m = sections().m();
    for (uint32_t i = 0; i < m; ++i) sample(int32_t(800 + i), int32_t(800 + i), 100, 50);
    zo::af_calibration_sections c = sections();
    const auto &near = c.near_list();
    ASSERT_EQ(c.length(near, 1), m);
    EXPECT_EQ(c.bin_field(near.end, 1), 800u);
    sample(700, 700, 100, 50);  // below the end: ignored
    c = sections();
    for (uint32_t i = 0; i < m; ++i) EXPECT_NE(c.entry(near, 1, i), 700) << i;
    sample(900, 900, 100, 50);  // above: takes the end's place
    c = sections();
    bool has_900 = false, has_800 = false;
    for (uint32_t i = 0; i < m; ++i) {
        has_900 |= c.entry(near, 1, i) == 900;
        has_800 |= c.entry(near, 1, i) == 800;
    }
    EXPECT_TRUE(has_900);
    EXPECT_FALSE(has_800);
    EXPECT_EQ(c.bin_field(near.end, 1), 801u);
    EXPECT_EQ(c.bin_field(near.extreme, 1), 900u);
    // The far list holds the lowest high bins.
    EXPECT_EQ(c.bin_field(c.far_list().extreme, 1), 700u);
}

// Each class has its own list, 1 for high bins and 0 for low ones. When bin 300 turns low it
// leaves the high list, 310 moves up to entry 0, and the low list takes 300.
TEST_F(Calibration, ABinLeavingItsClassLeavesItsLists) {
    sample(300, 300, 100, 50);
    sample(310, 310, 100, 50);
    zo::af_calibration_sections c = sections();
    ASSERT_EQ(c.length(c.far_list(), 1), 2u);
    while (sections().average(300) > 7) sample(300, 300, 100, 100);
    c = sections();
    EXPECT_EQ(c.length(c.far_list(), 1), 1u);
    EXPECT_EQ(c.entry(c.far_list(), 1, 0), 310);
    EXPECT_EQ(c.length(c.far_list(), 0), 1u);
    EXPECT_EQ(c.entry(c.far_list(), 0, 0), 300);
}

TEST_F(Calibration, ResolutionsRegisterUpToSixteenAndThenGiveNoCalibration) {
    EXPECT_EQ(sections().resolution_count(), 1u);  // the fixture's 16 x 12 grid
    // Copying the registered key makes the grids below differ in width alone, which is enough to
    // count as another resolution.
    const auto key = sections().resolution_key(0);
    af_grid grid{key.width, key.height, key.block_width, key.block_height, nullptr, nullptr};
    const af_grid first = grid;
    for (uint16_t k = 1; k < 16; ++k) {
        grid.width = uint16_t(first.width + k);
        EXPECT_EQ(zo::find_matching_resolution_in(*af(), grid), k);
    }
    grid = first;
    // Looking up a known grid returns its slot and registers nothing new, so it still works when
    // all sixteen are taken.
    EXPECT_EQ(zo::find_matching_resolution_in(*af(), grid), 0);
    // A seventeenth would share a slot with another resolution's calibration.
    grid.width = 99;
    EXPECT_EQ(zo::find_matching_resolution_in(*af(), grid), -1);
    EXPECT_EQ(sections().resolution_count(), 16u);
    EXPECT_EQ(find_matching_resolution(nullptr, af()), 0);
}

TEST_F(Calibration, ANewResolutionStartsFromTheNeutralValues) {
    const zo::af_calibration_sections c = sections();
    EXPECT_EQ(c.offset(0), 1.2464f);
    EXPECT_EQ(c.contrast(0), 131072u);
    EXPECT_EQ(c.scale(0), 16384u);
    // The bins run from 0 to 39, so a lowest bin of 40 means that the histogram is empty.
    EXPECT_EQ(c.histogram_lowest(af_histogram::in_focus_ratio, 0), 40);
    EXPECT_EQ(c.normalisation(0), 2 * af()->window.region_width * af()->window.region_height);
}

struct ratio_case {
    float ratio;  // in-focus ratio + offset
    uint32_t bin;
};

// A ratio 0.125 above 1.2464 falls into bin 10, as 0.125 / 0.012464 = 10.03. One 0.5 above would
// be bin 40 and is held at 39, and ratios below the start go to bin 0.
TEST_F(Calibration, InFocusRatiosFillBinsOf0012464From12464) {
    const ratio_case cases[] = {{1.2464f, 0}, {1.7464f, 39}, {0.5f, 0}, {1.2464f + 0.125f, 10}};
    af()->region_statistics.has_filter2 = 1;
    for (const ratio_case &rc : cases) {
        SCOPED_TRACE(rc.ratio);
        zo::af_calibration_sections c = sections();
        for (uint32_t b = 0; b < 40; ++b) c.set_histogram(af_histogram::in_focus_ratio, 0, b, 0);
        for (int32_t r = 0; r < regions(); ++r) {
            af()->region_statistics.fv1[r] = af()->tuning.fv_thresholds[2] + 1;
            // The offset is taken off here because the module adds it back before it picks the
            // bin.
            af()->scene_descriptors.in_focus_ratio[r] = rc.ratio - c.offset(0);
        }
        std::fill_n(af()->layout.mask, af()->mask_words, 0u);
        zo::af_mask_set(af()->layout.mask, 0);  // left out of the histograms
        add_focus_calibration_data(af(), 0);
        EXPECT_EQ(sections().histogram(af_histogram::in_focus_ratio, 0, rc.bin),
                  uint32_t(regions() - 1));
    }
}

TEST_F(Calibration, AFocusValueHistogramCrowdedAtZeroGetsASmallerScale) {
    zo::af_calibration_sections c = sections();
    c.set_histogram(af_histogram::focus_value, 0, 0, 100);
    c.set_histogram(af_histogram::focus_value, 0, 20, 1000);
    c.set_histogram_total(af_histogram::focus_value, 0, 1100);
    c.set_histogram_lowest(af_histogram::focus_value, 0, 0);
    update_calibration_parameters(af(), 0);
    c = sections();
    // Bin 0 holds 100 of 1100 samples, about 9 %, so the scale is divided by 1.25: 16384 becomes
    // 13107. Samples binned with the old scale no longer fit the new one, and the histogram starts
    // again empty.
    EXPECT_EQ(c.scale(0), uint32_t(16384 / 1.25));
    EXPECT_EQ(c.histogram_total(af_histogram::focus_value, 0), 0u);
    EXPECT_EQ(c.histogram(af_histogram::focus_value, 0, 20), 0u);
    EXPECT_EQ(c.histogram_lowest(af_histogram::focus_value, 0), 40);

    // A scale of 1 stays 1 however crowded bin 0 is.
    c.set_scale(0, 1);
    // The update above emptied the histogram, so it has to be filled again. Here 1 / 1.25 would be
    // cut to 0, and the scale must not reach that.
    c.set_histogram(af_histogram::focus_value, 0, 0, 2000);
    c.set_histogram_total(af_histogram::focus_value, 0, 2000);
    c.set_histogram_lowest(af_histogram::focus_value, 0, 0);
    update_calibration_parameters(af(), 0);
    EXPECT_EQ(sections().scale(0), 1u);
}

TEST_F(Calibration, TheOffsetAndContrastMoveTowardTheLowPercentiles) {
    zo::af_calibration_sections c = sections();
    c.set_histogram(af_histogram::in_focus_ratio, 0, 10, 500);
    c.set_histogram_total(af_histogram::in_focus_ratio, 0, 500);
    c.set_histogram_lowest(af_histogram::in_focus_ratio, 0, 10);
    c.set_histogram(af_histogram::focus_value, 0, 2, 500);
    c.set_histogram_total(af_histogram::focus_value, 0, 500);
    c.set_histogram_lowest(af_histogram::focus_value, 0, 2);
    // 2.5 % of 500 samples is 12.5, first reached in bin 10, the only filled one.
    EXPECT_EQ(find_histogram_n_percent_min_ind(af(), 0, 0, 0.025f), 10);
    update_calibration_parameters(af(), 0);
    c = sections();
    const float target = 10 * 0.012464f + 1.2464f;
    EXPECT_GT(c.offset(0), 1.2464f);
    EXPECT_LT(c.offset(0), target);
    // Bin 2 times the scale of 16384 gives 32768. Contrast and offset go only part of the way to
    // their targets in one update, hence the strict bounds on both sides.
    const uint32_t e = 2 * 16384;
    EXPECT_LT(c.contrast(0), 131072u);
    EXPECT_GT(c.contrast(0), e);
    // The run's thresholds follow the calibrated contrast.
    zo_test::lay_out_regions(af());
    EXPECT_EQ(af()->tuning.fv_thresholds[1], int32_t(c.contrast(0)));
}

TEST_F(Calibration, TheInFocusConfidenceIsTheSpreadOfTheRatios) {
    // No samples yet: no confidence in the ratios.
    EXPECT_EQ(calculate_in_focus_ratio_confidence(af()), 0.0f);
    zo::af_calibration_sections c = sections();
    const uint32_t counts[3][2] = {{5, 100}, {15, 100}, {39, 100}};
    for (const auto &bc : counts) c.set_histogram(af_histogram::in_focus_ratio, 0, bc[0], bc[1]);
    c.set_histogram_total(af_histogram::in_focus_ratio, 0, 300);
    c.set_histogram_lowest(af_histogram::in_focus_ratio, 0, 5);
    // 10 % lies in bin 5, 90 % by bin 39: a spread of 34 bins caps at 1.
    EXPECT_EQ(calculate_in_focus_ratio_confidence(af()), 1.0f);
    c.set_histogram(af_histogram::in_focus_ratio, 0, 39, 0);
    // The total is stored apart from the bins and must be lowered with them; 90 % of 300 is 270,
    // which the remaining 200 samples could never reach.
    c.set_histogram_total(af_histogram::in_focus_ratio, 0, 200);
    // Now 10 % lies in bin 5 and 90 % in bin 15. A spread of 10 bins gives 0.5, in line with full
    // confidence at 20.
    EXPECT_EQ(calculate_in_focus_ratio_confidence(af()), 0.5f);
    af()->resolution_index = -1;
    EXPECT_EQ(calculate_in_focus_ratio_confidence(af()), 0.0f);
}

// The counters claim 100000 samples per side although none was taken, so a walk that adds up bins
// cannot reach its share and has to stop at the last bin. The extremes of 0x7F7F also lie far
// beyond the 1024 bins.
TEST_F(Calibration, PercentileWalksStayWithinTheBins) {
    zo::af_calibration_sections c = sections();
    // Many high samples on both sides, no list weight: the walks run.
    c.set_side_counter(0, 1, 100000);
    c.set_side_counter(1, 1, 100000);
    c.set_u16_field(c.far_list().extreme, 1, 0x7F7F);
    c.set_u16_field(c.near_list().extreme, 1, 0x7F7F);
    EXPECT_EQ(estimate_percentile_parameters(af()), 0);
    c = sections();
    EXPECT_LT(c.far_stop_raw(1), c.n());
    EXPECT_LT(c.near_stop_raw(1), c.n());
    EXPECT_EQ(c.far_mark(), 1000u);
}

}  // namespace
