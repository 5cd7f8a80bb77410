// The estimation's block: the window records, written at creation, lie side by
// side ahead of the arrays only a frame writes, and every array is its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "analysis/atbx_lse_state.h"
#include "tests/support/lse_builder.h"

namespace {

struct state_deleter {
    // unique_ptr calls this only for a non-null pointer, so a failed creation never reaches the
    // deinit call.
    void operator()(lse_state *s) const { atbx_lse_deinit(s); }
};

TEST(LseLifecycle, WindowRecordsLieTogetherAheadOfTheirArrays) {
    zo_test::lse_record record({1, 2, 3, 4, 5});
    std::unique_ptr<lse_state, state_deleter> st(atbx_lse_init(&record.lsc, 32, 24, 2, nullptr));
    ASSERT_NE(st, nullptr);
    const size_t n = st->light_source_count;
    const auto *first = reinterpret_cast<const uint8_t *>(st->blocks[0]);
    std::vector<std::pair<const uint8_t *, const uint8_t *>> arrays;
    for (size_t k = 0; k < lse_window_limit; ++k) {
        const lse_block *b = st->blocks[k];
        // Compared as byte addresses, so a gap or a reordering between records fails here too.
        EXPECT_EQ(reinterpret_cast<const uint8_t *>(b), first + k * sizeof(lse_block));
        for (const float *a : {b->score, b->axis_alignment, b->elongation, b->minor_variance,
                               b->distance_measure, b->locus_distance, b->mired_scale}) {
            const auto *bytes = reinterpret_cast<const uint8_t *>(a);
            // The bound is the end of the last record, so no array may sit between two records.
            EXPECT_GE(bytes, first + lse_window_limit * sizeof(lse_block));
            arrays.emplace_back(bytes, bytes + n * sizeof(float));
            // No frame has run yet, so these zeros come from creation.
            for (size_t i = 0; i < n; ++i) EXPECT_EQ(a[i], 0.0f);
        }
    }
    // Once sorted by start address, checking neighbours is enough to prove that all ranges are
    // disjoint. Touching ranges pass, while two fields sharing one array give equal ranges and
    // fail.
    std::sort(arrays.begin(), arrays.end());
    for (size_t k = 1; k < arrays.size(); ++k) EXPECT_LE(arrays[k - 1].second, arrays[k].first);
}

}  // namespace
