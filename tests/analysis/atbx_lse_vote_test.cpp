// The weight vote of light-source estimation on one window whose measures
// are set by hand, so that combining leaves the scores as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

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

// The ranking as a selection sort states it: at every step a search of the
// remaining positions for the first lowest valid best score.
uint32_t rank_by_search(lse_state &st, uint32_t p_count, uint32_t good, float t) {
    const uint32_t decisive_need = uint32_t(0.16f * float(p_count));
    const uint32_t quarter = uint32_t(0.25f * float(p_count));
    const uint32_t floor_need = uint32_t(0.3f * float(decisive_need));
    uint32_t c1 = 0;
    float previous = 0.0f;
    for (uint32_t p = 0; p < good; ++p) {
        if (previous >= t && (c1 >= decisive_need || p >= quarter) && c1 >= floor_need) return p;
        uint32_t taken = p_count;
        for (uint32_t q = p; q < p_count; ++q)
            if (st.best_scores[q] < 300.0f &&
                (taken == p_count || st.best_scores[q] < st.best_scores[taken]))
                taken = q;
        float best = 300.0f, worst = 0.0f;
        if (taken == p_count) {
            taken = p;
        } else {
            best = st.best_scores[taken];
            worst = st.worst_scores[taken];
        }
        if (worst > 1.3f * best) ++c1;
        std::swap(st.best_scores[taken], st.best_scores[p]);
        std::swap(st.worst_scores[taken], st.worst_scores[p]);
        std::swap(st.blocks[taken], st.blocks[p]);
        previous = best;
    }
    return good;
}

// Scores drawn from few values, so that ties, equal zeros of both signs,
// invalid and NaN scores meet; three rankings in a row, as frame follows
// frame on the same block order.
TEST(LseRank, TakesTheWindowsInTheOrderOfTheSelectionSort) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {0.0f, -0.0f, 1e-3f, 2e-3f,  4e-3f,  5e-3f,  0.01f,
                            0.3f, 0.3f,  2.0f,  299.0f, 300.0f, 301.0f, nan};
    std::mt19937 rng(48);
    std::array<lse_block, lse_window_limit> blocks{};
    for (int round = 0; round < 400; ++round) {
        const uint32_t p_count = 1 + rng() % lse_window_limit;
        const uint32_t good = rng() % (p_count + 1);
        const float t = round % 3 == 0 ? 0.0f : (round % 3 == 1 ? 5e-3f : 1.0f);
        lse_state a{}, b{};
        for (uint32_t q = 0; q < lse_window_limit; ++q) a.blocks[q] = &blocks[q];
        for (int frame = 0; frame < 3; ++frame) {
            for (uint32_t q = 0; q < p_count; ++q) {
                a.best_scores[q] = values[rng() % std::size(values)];
                a.worst_scores[q] = a.best_scores[q] * float(1 + rng() % 3);
            }
            std::copy(std::begin(a.blocks), std::end(a.blocks), std::begin(b.blocks));
            std::copy(std::begin(a.best_scores), std::end(a.best_scores),
                      std::begin(b.best_scores));
            std::copy(std::begin(a.worst_scores), std::end(a.worst_scores),
                      std::begin(b.worst_scores));
            const uint32_t expected = rank_by_search(b, p_count, good, t);
            ASSERT_EQ(lse_rank_windows(a, p_count, good, t), expected) << round;
            for (uint32_t q = 0; q < p_count; ++q) {
                ASSERT_EQ(a.blocks[q], b.blocks[q]) << round << " at " << q;
                ASSERT_EQ(std::bit_cast<uint32_t>(a.best_scores[q]),
                          std::bit_cast<uint32_t>(b.best_scores[q]))
                    << round << " at " << q;
                ASSERT_EQ(std::bit_cast<uint32_t>(a.worst_scores[q]),
                          std::bit_cast<uint32_t>(b.worst_scores[q]))
                    << round << " at " << q;
            }
        }
    }
}

}  // namespace
