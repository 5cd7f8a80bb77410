// Sums over the candidates or cells of a frame run in eight chains, item i
// (by its position) adding to chain i mod 8, joined pairwise at the end: an
// order of addition that a scalar loop and eight vector lanes follow alike,
// and that keeps eight additions in flight where one chain would wait for
// each addition before the next.
#pragma once

#include <cstdint>

#include "toolkit/chain_sums.h"

namespace zo {

inline constexpr uint32_t awb_chain_count = chain_count;

}  // namespace zo
