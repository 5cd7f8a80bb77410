// The rows of a group lie one after another in the grid, so the groups are
// runs of bytes of one length (the last one may be shorter) for the toolbox's
// vector byte sums, which take a batch of runs with one choice of form.
// Integer sums do not depend on their order.
#include <algorithm>
#include <cstddef>

#include "ae/ae_flicker_row_sums.h"
#include "ae/ae_numeric.h"
#include "analysis/atbx_motion_sums.h"

namespace zo {

void flicker_row_sums_fast(const uint8_t *luma, uint32_t width, uint32_t height, uint32_t fold,
                           int32_t *rows) {
    const uint32_t whole = height / fold;
    const size_t run = size_t{fold} * width;
    constexpr uint32_t k_batch = 64;
    uint64_t sums[k_batch];
    for (uint32_t r0 = 0; r0 < whole; r0 += k_batch) {
        const uint32_t m = std::min(k_batch, whole - r0);
        atbx_luma_run_sums_fast(luma + r0 * run, run, m, sums);
        // Unfolded rows are their own means.
        if (fold == 1) {
            for (uint32_t k = 0; k < m; ++k) rows[r0 + k] = int32_t(sums[k]);
        } else {
            for (uint32_t k = 0; k < m; ++k)
                rows[r0 + k] = int32_t(truncated_quotient(int64_t(sums[k]), fold));
        }
    }
    if (const uint32_t rest = height - whole * fold) {
        const uint64_t sum =
            atbx_luma_difference_fast(luma + whole * run, nullptr, size_t{rest} * width).sum;
        rows[whole] = int32_t(truncated_quotient(int64_t(sum), rest));
    }
}

// The fast form has no instruction-set forms of its own: the byte sums it
// calls choose theirs.
ZO_KVO_KERNEL_TABLE_ENTRY(flicker_row_sums, flicker_row_sums_plain, flicker_row_sums_fast,
                          flicker_row_sums_fast);

}  // namespace zo
