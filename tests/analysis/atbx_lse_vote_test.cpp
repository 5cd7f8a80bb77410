// The weight vote of light-source estimation on one window whose measures
// are set by hand, so that combining leaves the scores as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "analysis/atbx_lse_state.h"
#include "tests/support/lse_builder.h"

namespace {

struct state_deleter {
    void operator()(lse_state *s) const { atbx_lse_deinit(s); }
};

// A 32 x 24 grid (T = 8e-4) with one window of full fill; every measure but
// the scores equal across the light sources, so combining keeps the scores.
struct one_window {
    zo_test::lse_record record{{2, 3, 4}};
    std::unique_ptr<lse_state, state_deleter> st{atbx_lse_init(&record.lsc, 32, 24, 1, nullptr)};

    explicit one_window(std::array<float, 3> scores) {
        lse_state &s = *st;
        s.grid_width = 32;
        s.grid_height = 24;
        s.window_count = 1;
        s.window_weights[0] = 1.0f;
        std::fill_n(s.candidate_votes, 3, uint16_t{1});
        lse_block &b = *s.blocks[0];
        b.fill = 1.0f;
        b.window_index = 0;
        for (int j = 0; j < 3; ++j) {
            b.score[j] = scores[size_t(j)];
            b.axis_alignment[j] = 0.5f;
            b.elongation[j] = 0.0f;
            b.minor_variance[j] = 1e-4f;
            b.distance_measure[j] = 1.0f;
            b.locus_distance[j] = 1.0f;
            b.mired_scale[j] = 0.0f;
        }
    }
};

TEST(LseVote, TheBestScoresWinAndAFarWorseOneLoses) {
    one_window w({0.01f, 0.03f, 0.01f});
    std::array<uint16_t, 3> weights{16, 224, 16};
    ASSERT_EQ(lse_rank_and_vote(*w.st, weights.data(), 3, false), result_ok);
    // u = 1.1 and v = 1.446: a ratio of 3 counts whole; e^-1 of 256 for each
    // best, 0.633 of that against the light source three times worse.
    EXPECT_EQ(w.st->vote_sums[0], 128);
    EXPECT_EQ(w.st->vote_sums[1], -79);
    EXPECT_EQ(w.st->vote_sums[2], 128);
    EXPECT_EQ(w.st->confidence, 1.0f);
    EXPECT_EQ(weights, (std::array<uint16_t, 3>{128, 0, 128}));
    EXPECT_NEAR(w.st->reference_log_score, std::log(0.01f / 8e-4f), 1e-5);
}

TEST(LseVote, AWindowThatSeparatesNothingOnlyNormalises) {
    one_window w({0.02f, 0.02f, 0.02f});
    std::array<uint16_t, 3> weights{100, 100, 56};
    ASSERT_EQ(lse_rank_and_vote(*w.st, weights.data(), 3, false), result_ok);
    EXPECT_EQ(w.st->confidence, 0.0f);
    EXPECT_EQ(weights, (std::array<uint16_t, 3>{100, 100, 56}));
}

TEST(LseVote, NoValidScoreAndNoWeightGiveTheFailure) {
    one_window w({301.0f, 301.0f, 301.0f});
    std::array<uint16_t, 3> weights{0, 0, 0};
    EXPECT_EQ(lse_rank_and_vote(*w.st, weights.data(), 3, false), result_bad_data);
    EXPECT_EQ(weights, (std::array<uint16_t, 3>{0, 0, 0}));
}

}  // namespace
