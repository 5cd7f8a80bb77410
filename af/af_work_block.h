// The per-region arrays of the search records, the region statistics and the
// debug rings, in one heap block laid out for a region count.
#pragma once

#include <cstdint>

#include "af/af_state.h"

namespace zo {

// Region masks hold one bit per region in 32-bit words.
inline uint16_t mask_words_for(uint32_t regions) {
    return static_cast<uint16_t>(regions / 32 + 1);
}

// Replaces the state's work block with a zero-filled one for `regions`
// regions (the old block's contents are not kept); 4, with the old block and
// its arrays left in place, when the memory cannot be had.
result_code resize_work_block(af_state &af, uint16_t regions);

}  // namespace zo
