/*
 * Checks where calculate_focus_bracketing puts the images of a bracket and which focus distance it
 * stores for each. Every test builds its own focus state without a configuration, makes the call
 * and reads back the arrays left in the state. The table covers the three modes and the clamping,
 * the separate tests the refusals and extreme ranges.
 */
#include <gtest/gtest.h>

#include <vector>

#include "af/af_module.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;

std::vector<int32_t> positions(const af_state *af, int n) {
    return std::vector<int32_t>(af->bracketing.positions, af->bracketing.positions + n);
}

// The built-in range: start of travel 100, infinity 175, 85 mm 400, end 430;
// steps of (400 - 175) / 12 = 18.
struct bracket_case {
    const char *name;
    uint8_t count;
    int32_t start;
    int32_t mode;
    // Needs at least count entries, because PlacesTheImages indexes it up to count.
    std::vector<int32_t> expected;
};

class AfBracket : public testing::TestWithParam<bracket_case> {};

TEST_P(AfBracket, PlacesTheImages) {
    const bracket_case &c = GetParam();
    af_fixture f(af_fixture::without_configuration);
    EXPECT_EQ(calculate_focus_bracketing(f.af(), c.count, c.start, c.mode), result_ok);
    EXPECT_EQ(positions(f.af(), c.count), c.expected);
    for (int i = 0; i < c.count; ++i)
        EXPECT_EQ(f.af()->bracketing.distances[i],
                  calculate_focus_distance(&f.af()->lens, c.expected[i], f.af()->range_a));
}

// Centred brackets start count / 2 steps below the start: 300 - 2 * 18 = 264. With four around 110
// the first two would be 74 and 92 and are raised to 100. The increasing mode limits only the
// upper end, so INT32_MIN stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Af, AfBracket,
    testing::Values(
        bracket_case{"centred_five_around_300", 5, 300, 0, {264, 282, 300, 318, 336}},
        bracket_case{"centred_within_the_travel", 4, 110, 0, {100, 100, 110, 128}},
        bracket_case{"increasing_from_above_the_end", 3, 500, 1, {430, 430, 430}},
        bracket_case{"increasing", 3, 390, 1, {390, 408, 426}},
        bracket_case{"decreasing_never_below_the_start", 4, 140, 2, {140, 122, 104, 100}},
        bracket_case{
            "twelve", 12, 100, 1, {100, 118, 136, 154, 172, 190, 208, 226, 244, 262, 280, 298}},
        bracket_case{"extreme_start", 2, INT32_MIN, 1, {INT32_MIN, INT32_MIN + 18}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AfBracketing, PositionsAtOrBelowInfinityAreAtInfinity) {
    af_fixture f(af_fixture::without_configuration);
    calculate_focus_bracketing(f.af(), 4, 175, 2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.af()->bracketing.distances[i], 10000);
}

// Only 13 images and the null state are reported as errors; an unknown mode or a count of 0
// returns result_ok and still leaves all twelve positions alone.
TEST(AfBracketing, WritesNothingForTooManyImagesOrAnUnknownMode) {
    af_fixture f(af_fixture::without_configuration);
    ASSERT_EQ(calculate_focus_bracketing(f.af(), 2, 300, 0), result_ok);
    const std::vector<int32_t> before = positions(f.af(), 12);
    EXPECT_EQ(calculate_focus_bracketing(f.af(), 13, 200, 0), result_bad_argument);
    EXPECT_EQ(calculate_focus_bracketing(f.af(), 3, 200, 3), result_ok);
    EXPECT_EQ(calculate_focus_bracketing(f.af(), 3, 200, -1), result_ok);
    EXPECT_EQ(calculate_focus_bracketing(f.af(), 0, 200, 0), result_ok);
    EXPECT_EQ(positions(f.af(), 12), before);
    EXPECT_EQ(calculate_focus_bracketing(nullptr, 1, 200, 0), result_bad_argument);
}

// The step starts from position 8 minus position 1, here INT32_MAX - INT32_MIN = 4294967295, which
// needs more than 32 bits before the division by 12. The travel limits are crossed as well, with
// the start above the end.
TEST(AfBracketing, AHostileLearnedRangeStaysIn32Bits) {
    af_fixture f(af_fixture::without_configuration);
    focus_range &r = f.af()->range_a;
    r.lens_positions[0] = INT32_MAX;
    r.lens_positions[1] = INT32_MIN;
    r.lens_positions[8] = INT32_MAX;
    r.lens_positions[9] = INT32_MIN;
    EXPECT_EQ(calculate_focus_bracketing(f.af(), 12, 0, 0), result_ok);
    EXPECT_EQ(calculate_focus_bracketing(f.af(), 12, 0, 1), result_ok);
    EXPECT_EQ(calculate_focus_bracketing(f.af(), 12, 0, 2), result_ok);
}

}  // namespace
