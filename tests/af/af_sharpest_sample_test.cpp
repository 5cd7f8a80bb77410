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

// Frames taken at one lens position measure one place of the focus curve: a
// single frame drawn high by noise does not make its place the sharpest, nor
// does it bracket a peak the other places do not show.
TEST_P(AfSharpestSample, TakesTheMeanOfTheFramesAtOnePlace) {
    const sharpest_case &c = GetParam();
    af_fixture f;
    af_state *af = f.af();
    af->search.coarse_step = 28;
    af->samples = {};
    for (const auto &[position, value] : c.samples) {
        const int32_t slot = af->samples.count;
        af->samples.position[slot] = position;
        af->samples.value[slot] = value;
        ++af->samples.count;
    }
    const zo::af_sharpest top = zo::af_sharpest_sample(*af, c.margin);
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

}  // namespace
