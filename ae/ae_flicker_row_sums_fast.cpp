// The rows of a group lie one after another in the grid, so each group is one
// run of bytes for the toolbox's vector byte sum. Integer sums do not depend
// on their order.
#include <algorithm>
#include <cstddef>

#include "ae/ae_flicker_row_sums.h"
#include "analysis/atbx_motion_sums.h"

namespace zo {

void flicker_row_sums_fast(const uint8_t *luma, uint32_t width, uint32_t height, uint32_t fold,
                           int32_t *rows) {
    const uint32_t count = (height + fold - 1) / fold;
    for (uint32_t r = 0; r < count; ++r) {
        const uint32_t first = r * fold, last = std::min<uint32_t>(first + fold, height);
        const uint64_t sum = atbx_luma_difference_fast(luma + size_t{first} * width, nullptr,
                                                       size_t{last - first} * width)
                                 .sum;
        rows[r] = int32_t(int64_t(sum) / (last - first));
    }
}

}  // namespace zo
