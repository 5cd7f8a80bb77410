// The colour-matrix blends and the flash shares through a frame of a toolbox:
// the light-source points it bound at tuning, and the characterization's
// flashes against the frame's white point.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "analysis/atbx_colour_weighting.h"
#include "analysis/frame_view.h"
#include "tests/support/atbx_builder.h"
#include "tests/support/statistics_builder.h"

namespace {

using zo_test::statistics_builder;
using zo_test::toolbox;

using matrix = std::array<float, 9>;

// Checks the blend three ways: against weights worked out by hand, without a frame, and through
// the frame view, which must agree with the direct call.
TEST(WeightedCcmOfAFrame, WeighsTheBoundLightSourcesAtTheWorkedCase) {
    toolbox t;
    // Points (1, 1) and (1, 3); the white point lies at squared distances 1
    // and 3 from them.
    t.cmc().set_light_sources({{1, 0.44, 0.40, 1.0, 1.0}, {2, 0.31, 0.33, 1.0, 3.0}});
    // The light sources have to be in the characterization before this call, because the toolbox
    // binds their points while it is being made.
    atbx_state *atbx = t.create(40, 30, 1);
    ASSERT_NE(atbx, nullptr);
    statistics_builder s(1, 40, 30);
    atbx_frame *frame = s.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    // From (1.866, 1.5) the squared distances are 0.75 + 0.25 = 1 and 0.75 + 2.25 = 3. Plain
    // inverse squares would share 0.75 to 0.25; the expected 0.770 and 0.230 lean a little further
    // towards the nearer point.
    const float x = 1.0f + std::sqrt(0.75f), y = 1.5f;
    const cmc_light_sources *lights = t.cmc().data()->light_sources;
    matrix m{};
    float weights[2] = {};
    atbx_calculate_weighted_ccm(frame, lights, m.data(), weights, 1, x, y);
    EXPECT_NEAR(weights[0], 0.770f, 5e-4f);
    EXPECT_NEAR(weights[1], 0.230f, 5e-4f);
    for (int k = 0; k < 9; ++k) {
        float expected = 0.0f;
        // The 1 passed to the call picks ccm_q16[1] of each light source. Its entries are Q16, so
        // 65536 stands for 1.0.
        for (int j = 0; j < 2; ++j)
            expected += weights[j] * float(lights->colours[j].ccm_q16[1][k]) / 65536.0f;
        EXPECT_NEAR(m[k], expected, 1e-5f) << k;
    }
    atbx_calculate_weighted_ccm(nullptr, lights, m.data(), weights, 1, x, y);
    EXPECT_EQ(m, (matrix{1, 0, 0, 0, 1, 0, 0, 0, 1})) << "identity without a frame";

    // The frame view gives the toolbox's blend over its frame, bit for bit,
    // and the identity over data, where no toolbox stands behind it.
    matrix through_view{};
    float view_weights[2] = {};
    // Computed again because the call without a frame has overwritten m with the identity.
    atbx_calculate_weighted_ccm(frame, lights, m.data(), weights, 1, x, y);
    zo::frame_view(frame).weighted_ccm(lights, through_view.data(), view_weights, 1, x, y);
    // Compared exactly, without a tolerance: the view has to hand on the toolbox's result and not
    // work out its own.
    EXPECT_EQ(through_view, m);
    EXPECT_EQ(view_weights[0], weights[0]);
    EXPECT_EQ(view_weights[1], weights[1]);
    const zo::frame_view_data data{};
    zo::frame_view(&data).weighted_ccm(lights, through_view.data(), view_weights, 1, x, y);
    EXPECT_EQ(through_view, (matrix{1, 0, 0, 0, 1, 0, 0, 0, 1})) << "identity over data";
}

TEST(WeightedAcmOfAFrame, BlendsAtMostTheFifteenBoundPoints) {
    toolbox t;
    atbx_state *atbx = t.create(40, 30, 1);
    statistics_builder s(1, 40, 30);
    atbx_frame *frame = s.take_into(atbx);
    ASSERT_NE(frame, nullptr);
    // Twenty light sources of a record the toolbox could bind only fifteen of.
    std::vector<matrix> bases(20);
    // Both vectors have their full size before the loop, because the entries keep pointers into
    // them and a later reallocation would leave those dangling.
    std::vector<std::array<matrix, 2>> sectors(20);
    std::vector<zo::colour_matrix_light> entries;
    for (uint32_t j = 0; j < 20; ++j) {
        // Only the first cell differs between the matrices. The middle cell is 1 in each, so in
        // the blend it equals the sum of the weights used.
        bases[j] = {float(j), 0, 0, 0, 1, 0, 0, 0, 1};
        sectors[j] = {bases[j], bases[j]};
        entries.push_back({j,
                           {0.5f, 0.5f},
                           3000,
                           bases[j].data(),
                           reinterpret_cast<const float(*)[9]>(sectors[j].data())});
    }
    std::array<matrix, 2> out_sectors{};
    pa_acm_set acm{};
    acm.sector_count = 2;
    // The call writes its blended sectors through this pointer, so out_sectors needs room for
    // sector_count matrices, here two.
    acm.matrices = reinterpret_cast<float(*)[9]>(out_sectors.data());
    matrix m{};
    // Starting from -1 shows that the call itself writes the zeros expected for the five light
    // sources past the fifteenth.
    std::vector<float> weights(20, -1.0f);
    atbx_calculate_weighted_acm(entries.data(), frame, 20, 2, &acm, m.data(), 0.6f, 0.5f,
                                weights.data());
    EXPECT_NEAR(std::accumulate(weights.begin(), weights.begin() + 15, 0.0f), 1.0f, 1e-5f);
    for (int j = 15; j < 20; ++j) EXPECT_EQ(weights[j], 0.0f) << j;
    // A middle cell of 1 means the weights that went into the matrix add up to one, so the five
    // unbound points took no share from it.
    EXPECT_NEAR(m[4], 1.0f, 1e-5f);

    atbx_calculate_weighted_acm(entries.data(), nullptr, 20, 2, &acm, m.data(), 0.6f, 0.5f,
                                weights.data());
    EXPECT_EQ(m, (matrix{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

// Shares are percentages. With white at (1, 1), flashes at (1, 0.5) and (1, 1.5) are both 0.5 away
// and get 50 each; with white on the first flash, that one gets all 100.
TEST(FlashRatiosOfAFrame, ShareTheLightByTheFlashesDistancesAndWriteTwoAtMost) {
    struct flash_case {
        const char *name;
        std::vector<cmc_rb_pair> flashes;  // Q10
        bool with_awb;
        float white[2];
        float shares[2];
    };
    // Without a white point the light is split evenly over all the flashes, so three give 33.3
    // each although two are written. A lone flash gets 100, and the second place reads 50, the
    // same value as with no flash data.
    const flash_case cases[] = {
        {"one flash", {{1024, 1024}}, true, {1.0f, 1.0f}, {100.0f, 50.0f}},
        {"equidistant", {{1024, 512}, {1024, 1536}}, true, {1.0f, 1.0f}, {50.0f, 50.0f}},
        {"on flash 1", {{1024, 512}, {1024, 1536}}, true, {1.0f, 0.5f}, {100.0f, 0.0f}},
        {"no white point",
         {{1024, 512}, {1024, 1536}, {512, 512}},
         false,
         {},
         {100.0f / 3, 100.0f / 3}},
        {"no flash data", {}, true, {1.0f, 1.0f}, {50.0f, 50.0f}},
    };
    for (const flash_case &c : cases) {
        toolbox t;
        t.cmc().set_flashes(c.flashes);
        // An empty list stands for a characterization with no flash record at all, so the pointer
        // is cleared too, before the toolbox is made from it.
        if (c.flashes.empty()) t.cmc().data()->flash = nullptr;
        atbx_state *atbx = t.create(40, 30, 1);
        statistics_builder s(1, 40, 30);
        s.with_awb = c.with_awb;
        s.awb.final_r_per_g = c.white[0];
        s.awb.final_b_per_g = c.white[1];
        atbx_frame *frame = s.take_into(atbx);
        ASSERT_NE(frame, nullptr);
        // The starting values cannot be mistaken for shares. The third place must keep its -7 even
        // in the row with three flashes.
        std::array<float, 3> out = {-1.0f, -1.0f, -7.0f};
        atbx_calculate_flash_ratios(frame, out.data());
        EXPECT_NEAR(out[0], c.shares[0], 1e-3f) << c.name;
        EXPECT_NEAR(out[1], c.shares[1], 1e-3f) << c.name;
        EXPECT_EQ(out[2], -7.0f) << c.name << ": only the room of two is written";
    }
    float out[2] = {};
    atbx_calculate_flash_ratios(nullptr, out);
    EXPECT_EQ(out[0], 50.0f);
    EXPECT_EQ(out[1], 50.0f);
    // Nothing to compare here: the call only has to return when there is no room to write to.
    atbx_calculate_flash_ratios(nullptr, nullptr);
}

}  // namespace
