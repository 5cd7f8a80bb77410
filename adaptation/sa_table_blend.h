// One light source's table added into a result table by its weight: each cell
// ((entry x weight) >> 8) << shift, the sum saturating at 65535. The plain
// form works in 64 bits; the fast form in 32-bit vector lanes, clamping each
// step at 65535 first, which gives the same values for every shift it takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include "toolkit/kernel_dispatch.h"

namespace zo {

// Any shift of a non-zero addend from 16 on saturates; larger shifts act as
// this one.
inline constexpr uint32_t sa_blend_shift_max = 16;

struct sa_table_blend {
    const uint16_t *from;  // the entry's table at the window's first cell
    size_t from_stride;    // cells of a row of the entry's table
    uint16_t *to;          // the result table, width cells a row
    uint32_t width, height;
    uint32_t weight;  // 256 = 1.0, at most 65535
    uint32_t shift;   // at most sa_blend_shift_max
};

void sa_blend_table_plain(const sa_table_blend &b);
void sa_blend_table_fast(const sa_table_blend &b);

// The form the kernels run.
extern kernel::family<decltype(&sa_blend_table_plain)> sa_blend_table;

}  // namespace zo
