#include <gtest/gtest.h>

#include "af/af_search.h"
#include "af/af_state.h"
#include "tests/support/af_builder.h"

namespace {

struct evidence_case {
    int32_t fv;
    int32_t luma;
    bool restart;
    int32_t down_level3;
};

class AfRestartEvidence : public testing::TestWithParam<evidence_case> {};

// Every region settled at focus value 1000 and luminance 1000; the divisors
// are 7, 5, 4, 3, 2.
TEST_P(AfRestartEvidence, AgainstTheSettledScene) {
    zo_test::af_fixture f;
    af_state *af = f.af();
    zo_test::lay_out_regions(af);
    const int32_t n = zo::af_search_regions(*af);
    for (int32_t r = 0; r < n; ++r) {
        af->search_counters.stored_fv1[r] = 1000;
        af->search_counters.stored_luma[r] = 1000;
        af->region_statistics.fv1[r] = GetParam().fv;
        af->region_statistics.luma[r] = GetParam().luma;
    }
    EXPECT_EQ(zo::af_count_restart_evidence(*af), GetParam().restart);
    EXPECT_EQ(af->search_counters.down_counts[3], GetParam().down_level3);
}

INSTANTIATE_TEST_SUITE_P(Af, AfRestartEvidence,
                         testing::Values(evidence_case{1000, 1000, false, 0},
                                         evidence_case{950, 1000, false, 0},
                                         // A fall at level 3 in every region.
                                         evidence_case{700, 1000, true, 15},
                                         // A rise at level 2 alone is not enough...
                                         evidence_case{1300, 1000, false, 0},
                                         // ...with the brightness changing it is.
                                         evidence_case{1300, 1500, true, 0},
                                         // Every region lost its contrast.
                                         evidence_case{0, 1000, true, 15}));

}  // namespace
