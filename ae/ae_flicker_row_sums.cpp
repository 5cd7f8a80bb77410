/*
 * Adds the grid cell by cell, one group of fold rows after another, and divides each sum by the
 * rows it covers.
 */
#include <algorithm>
#include <cstddef>

#include "ae/ae_flicker_row_sums.h"

namespace zo {

void flicker_row_sums_plain(const uint8_t *luma, uint32_t width, uint32_t height, uint32_t fold,
                            int32_t *rows) {
    const uint32_t count = (height + fold - 1) / fold;
    for (uint32_t r = 0; r < count; ++r) {
        const uint32_t first = r * fold, last = std::min<uint32_t>(first + fold, height);
        int64_t sum = 0;
        for (uint32_t y = first; y < last; ++y) {
            const uint8_t *row = luma + size_t{y} * width;
            for (uint32_t x = 0; x < width; ++x) sum += row[x];
        }
        // With height 250 and fold 3, group 83 holds row 249 alone and divides by 1.
        rows[r] = int32_t(sum / (last - first));
    }
}

}  // namespace zo
