// The flicker detector's row sums of a luma grid, in a plain cell-by-cell
// form and a fast one with the same sums.
#pragma once

#include <cstdint>

#include "toolkit/kernel_dispatch.h"

namespace zo {

// Row r of rows takes the mean row sum of grid rows [r x fold, (r + 1) x fold)
// (fewer in the last group); rows holds ceil(height / fold) entries. fold > 0.
void flicker_row_sums_plain(const uint8_t *luma, uint32_t width, uint32_t height, uint32_t fold,
                            int32_t *rows);
void flicker_row_sums_fast(const uint8_t *luma, uint32_t width, uint32_t height, uint32_t fold,
                           int32_t *rows);

// The form the kernels run.
extern kernel::family<decltype(&flicker_row_sums_plain)> flicker_row_sums;

}  // namespace zo
