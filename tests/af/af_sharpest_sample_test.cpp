#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

using zo_test::af_fixture;

struct sharpest_case {
    const char *name;
    std::vector<std::pair<int32_t, int64_t>> samples;  // position, sum, in the order taken
    int64_t margin;
    bool bracketed;
    int32_t position;
};

class AfSharpestSample : public testing::TestWithParam<sharpest_case> {};

// The sharpest sample of a search that took samples (position, sum, in the
// order taken).
zo::af_sharpest sharpest_of(const std::vector<std::pair<int32_t, int64_t>> &samples,
                            int32_t coarse_step, int64_t margin) {
    af_fixture f;
    af_state *af = f.af();
    af->search.coarse_step = coarse_step;
    af->samples = {};
    for (const auto &[position, value] : samples) {
        const int32_t slot = af->samples.count;
        af->samples.position[slot] = position;
        af->samples.value[slot] = value;
        ++af->samples.count;
    }
    return zo::af_sharpest_sample(*af, margin);
}

// Frames taken at one lens position measure one place of the focus curve: a
// single frame drawn high by noise does not make its place the sharpest, nor
// does it bracket a peak the other places do not show.
TEST_P(AfSharpestSample, TakesTheMeanOfTheFramesAtOnePlace) {
    const sharpest_case &c = GetParam();
    const zo::af_sharpest top = sharpest_of(c.samples, 28, c.margin);
    EXPECT_EQ(top.bracketed, c.bracketed);
    EXPECT_EQ(top.position, c.position);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AfSharpestSample,
    testing::Values(
        // The flat top of backlit_face's sum: 221 once read 13.05 on the coarse
        // sweep and 12.17 in the fine pass; 207 reads 12.96 twice.
        sharpest_case{"one_lucky_frame_on_a_flat_top",
                      {{182, 1020},
                       {221, 1305},
                       {312, 530},
                       {235, 1059},
                       {228, 1109},
                       {221, 1217},
                       {214, 1286},
                       {207, 1286},
                       {207, 1296}},
                      108,
                      true,
                      207},
        // Only the lucky frame rose beyond the margin over the place before
        // it: no peak stands bracketed.
        sharpest_case{"a_lucky_frame_brackets_nothing",
                      {{189, 5607},
                       {359, 2930},
                       {206, 4338},
                       {177, 6062},
                       {148, 5946},
                       {163, 5973},
                       {163, 6213},
                       {170, 6063},
                       {177, 5865},
                       {184, 5393}},
                      227,
                      false,
                      163},
        sharpest_case{"single_frames_as_before", {{100, 50}, {110, 90}, {120, 60}}, 10, true, 110}),
    [](const testing::TestParamInfo<sharpest_case> &i) { return std::string(i.param.name); });

struct top_case {
    const char *name;
    std::vector<std::pair<int32_t, int64_t>> samples;  // position, sum, in the order taken
    int64_t margin;
    bool crowded;
    int32_t vertex, middle;
};

class AfSharpestTop : public testing::TestWithParam<top_case> {};

// Where the top of the curve is as flat as the noise, the parabola through
// the sharpest place and its nearest lesser neighbours places the peak only
// when they stand apart: a neighbour a position away leaves the bend to the
// noise and holds the vertex on its near side. The middle of the places
// within the margin, each weighted by how far it stands above the margin's
// floor, uses them all.
TEST_P(AfSharpestTop, PlacesAFlatTopByItsParabolaOrItsMiddle) {
    const top_case &c = GetParam();
    const zo::af_sharpest top = sharpest_of(c.samples, 29, c.margin);
    ASSERT_TRUE(top.bracketed);
    EXPECT_EQ(top.crowded, c.crowded);
    EXPECT_EQ(top.vertex, c.vertex);
    EXPECT_EQ(top.middle, c.middle);
}

INSTANTIATE_TEST_SUITE_P(Cases, AfSharpestTop,
                         testing::Values(
                             // low_light's sum at 4 lux (focus at 169): the coarse sweep read 160
                             // once, a draw above the fine pass's 161 to 175 beside it.
                             top_case{"a_neighbour_a_position_away",
                                      {{189, 24954918},
                                       {268, 11357902},
                                       {189, 24803567},
                                       {160, 27655226},
                                       {131, 20064987},
                                       {154, 25262977},
                                       {154, 25065178},
                                       {154, 25410307},
                                       {154, 26087985},
                                       {161, 26292781},
                                       {168, 27050126},
                                       {175, 26274571},
                                       {182, 25731678}},
                                      2624265,
                                      true,
                                      158,
                                      166},
                             // The same top sampled a fine step apart: the parabola stands.
                             top_case{"neighbours_a_fine_step_away",
                                      {{131, 20064987},
                                       {154, 25262977},
                                       {161, 26292781},
                                       {168, 27655226},
                                       {175, 26274571},
                                       {182, 25731678},
                                       {189, 24954918}},
                                      2624265,
                                      false,
                                      168,
                                      169}),
                         [](const testing::TestParamInfo<top_case> &i) {
                             return std::string(i.param.name);
                         });

}  // namespace
