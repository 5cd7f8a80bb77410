// The shading tables' blend entry by entry, the plain reference of its family.
#include <algorithm>

#include "adaptation/sa_table_blend.h"

namespace zo {

namespace {

uint16_t saturate_u16(uint64_t v) {
    return uint16_t(std::min<uint64_t>(v, 65535));
}

}  // namespace

void sa_blend_table_plain(const sa_table_blend &b) {
    for (uint32_t r = 0; r < b.height; ++r) {
        const uint16_t *row = b.from + r * b.from_stride;
        uint16_t *out = b.to + size_t{r} * b.width;
        for (uint32_t c = 0; c < b.width; ++c)
            out[c] = saturate_u16(out[c] + ((uint64_t{row[c]} * b.weight >> 8) << b.shift));
    }
}

}  // namespace zo
