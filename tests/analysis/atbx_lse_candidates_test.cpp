// The candidate vote of light-source estimation: the weights above the third
// largest, the bias, what a light source near the white point held, the type
// groups that stand in for each other and the light sources just below the
// white point.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/atbx_lse_state.h"
#include "tests/support/lse_builder.h"

namespace {

using zo_test::lse_record;

// Checks the votes that analyze_cct_estimate writes and the type index that atbx_lse_init fills.
// Each test builds a record from a list of light-source codes and opens a state on its lsc; the
// votes then come from parallel arrays with one entry per light source. state_ptr releases the
// state through atbx_lse_deinit even when an assertion ends the test early, and before the record,
// which is declared first.
struct state_deleter {
    void operator()(lse_state *s) const { atbx_lse_deinit(s); }
};
using state_ptr = std::unique_ptr<lse_state, state_deleter>;

struct vote_case {
    const char *name;
    std::vector<uint32_t> types;
    // Weights count above their third largest: 100, 80, 50 and 26 give 50, 30, 0 and 0. A held
    // weight counts only near the white point and beyond 20: at 5003 against 5000, 50 leaves 30,
    // while 90 at 9000 adds nothing.
    std::vector<uint16_t> weights, held, bias;
    std::vector<uint32_t> ccts;
    uint32_t cct;
    std::vector<uint16_t> want_votes;
    // In these cases the number of non-zero votes, except where a single light source has one:
    // there 0 is expected.
    uint16_t want_k;
};

TEST(LseCandidates, VotesFromWeightsBiasHeldWeightsGroupsAndTheCctBelow) {
    // Above each cct it is paired with, so neither held weights nor the marking below the white
    // point disturbs those cases.
    const std::vector<uint32_t> far = {9000, 9000, 9000};
    const vote_case cases[] = {
        {"the incandescent group takes its largest vote",
         {1, 20, 12},
         {0, 0, 0},
         {0, 0, 0},
         {0, 50, 80},
         far,
         3000,
         {80, 80, 80},
         3},
        {"only the later of two equal codes is a partner",
         {6, 6, 9},
         {0, 0, 0},
         {0, 0, 0},
         {30, 0, 5},
         far,
         3000,
         {30, 5, 5},
         3},
        {"fluorescent pair 10 and 19",
         {10, 19, 3},
         {0, 0, 0},
         {0, 0, 0},
         {0, 7, 0},
         far,
         3000,
         {7, 7, 0},
         2},
        {"weights count by their excess over the third largest",
         {2, 3, 4, 5},
         {100, 80, 50, 26},
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         {9000, 9000, 9000, 9000},
         3000,
         {50, 30, 0, 0},
         2},
        {"two light sources count in full",
         {2, 3},
         {156, 100},
         {0, 0},
         {0, 0},
         {9000, 9000},
         3000,
         {156, 100},
         2},
        {"near the white point what was held beyond 20 stays",
         {2, 3, 4},
         {0, 0, 0},
         {50, 90, 0},
         {0, 0, 5},
         {5003, 9000, 9000},
         5000,
         {30, 0, 5},
         2},
        {"the two light sources below the white point become candidates",
         {2, 3, 4},
         {0, 0, 0},
         {0, 0, 0},
         {0, 0, 10},
         {2856, 5003, 6504},
         6000,
         {1, 1, 10},
         3},
        {"all light sources above the white point: no marking",
         {2, 3, 4},
         {0, 0, 0},
         {0, 0, 0},
         {0, 0, 10},
         far,
         3000,
         {0, 0, 10},
         0},
        {"codes outside 1..24 have no partners",
         {200, 0, 1},
         {0, 0, 0},
         {0, 0, 0},
         {9, 4, 0},
         far,
         3000,
         {9, 4, 0},
         2},
        {"a vote beyond 16 bits saturates instead of wrapping to none",
         {2, 3, 4},
         {0, 0, 0},
         {0, 0, 0},
         {65535, 65535, 1},
         {5000, 9000, 9000},
         3000,
         {65535, 65535, 1},
         3},
    };
    for (const vote_case &c : cases) {
        SCOPED_TRACE(c.name);
        lse_record record(c.types);
        state_ptr st(atbx_lse_init(&record.lsc, 8, 6, 1, nullptr));
        ASSERT_NE(st, nullptr);
        // The filler differs from every expected vote, so an entry left unwritten shows up.
        std::vector<uint16_t> votes(c.types.size(), 0xAAAA);
        EXPECT_EQ(analyze_cct_estimate(st.get(), &record.lsc, c.weights.data(), c.held.data(),
                                       c.bias.data(), votes.data(), c.cct, c.ccts.data()),
                  c.want_k);
        EXPECT_EQ(votes, c.want_votes);
    }
}

TEST(LseCandidates, HeldWeightsAndWeightsAddUpSaturating) {
    lse_record record({2, 3, 4});
    state_ptr st(atbx_lse_init(&record.lsc, 8, 6, 1, nullptr));
    ASSERT_NE(st, nullptr);
    // The first light source gathers 65535 + (65535 - 20) + 65535 = 196585, which must stop at
    // 65535; cut to 16 bits it would read 65513.
    const uint16_t weights[] = {65535, 0, 0}, held[] = {65535, 0, 0}, bias[] = {65535, 0, 1};
    const uint32_t ccts[] = {5000, 9000, 9000};
    uint16_t votes[3] = {};
    EXPECT_EQ(analyze_cct_estimate(st.get(), &record.lsc, weights, held, bias, votes, 5000, ccts),
              2);
    EXPECT_EQ(votes[0], 65535);
}

TEST(LseCandidates, TypeIndexNamesTheLastLightSourceOfEachCode) {
    lse_record record({6, 6, 9, 25, 0, 24});
    state_ptr st(atbx_lse_init(&record.lsc, 8, 6, 1, nullptr));
    ASSERT_NE(st, nullptr);
    for (uint32_t t = 1; t <= 24; ++t) {
        SCOPED_TRACE(t);
        // Code 6 occurs at 0 and 1, and the later one wins. Codes 25 and 0 have no entry in the
        // table, and 0xFF marks a code that no light source carries.
        const uint8_t want = t == 6 ? 1 : t == 9 ? 2 : t == 24 ? 5 : 0xFF;
        EXPECT_EQ(st->type_index[t - 1], want);
    }
}

}  // namespace
