// The weighted addition of a table in 32-bit lanes. An entry times a weight
// fits 32 bits; clamping that term at 65535 before the shift keeps the shift
// within 32 bits and changes no result, since anything above 65535 saturates
// the sum anyway; the same holds for the shifted term before the addition.
#include <algorithm>

#include "adaptation/sa_table_blend.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

ZO_KVO_KERNEL_BODY void blend_row(const uint16_t *__restrict from, uint16_t *__restrict to,
                                  uint32_t width, uint32_t weight, uint32_t shift) {
    for (uint32_t c = 0; c < width; ++c) {
        const uint32_t term = std::min((uint32_t{from[c]} * weight) >> 8, 65535u);
        const uint32_t shifted = std::min(term << shift, 65535u);
        to[c] = uint16_t(std::min(uint32_t{to[c]} + shifted, 65535u));
    }
}

ZO_KVO_KERNEL_BODY void blend_body(const sa_table_blend &b) {
    // A window of whole rows is one run of cells, without a short tail per row.
    if (b.from_stride == b.width) {
        blend_row(b.from, b.to, b.width * b.height, b.weight, b.shift);
        return;
    }
    for (uint32_t r = 0; r < b.height; ++r)
        blend_row(b.from + r * b.from_stride, b.to + size_t{r} * b.width, b.width, b.weight,
                  b.shift);
}

ZO_KVO_KERNEL_VARIANTS(void, blend, (const sa_table_blend &b), (b))

ZO_KVO_KERNEL_FAST_ENTRY(blend);

}  // namespace

void sa_blend_table_fast(const sa_table_blend &b) {
    ZO_KVO_KERNEL_CHOSEN(blend)(b);
}

ZO_KVO_KERNEL_TABLE_ENTRY(sa_blend_table, sa_blend_table_plain, sa_blend_table_fast,
                          sa_blend_table_fast);

}  // namespace zo
