// Sums over the candidates or cells of a frame run in eight chains, item i
// (by its position) adding to chain i mod 8, joined pairwise at the end: an
// order of addition that a scalar loop and eight vector lanes follow alike,
// and that keeps eight additions in flight where one chain would wait for
// each addition before the next.
#pragma once

#include <cstdint>

namespace zo {

inline constexpr uint32_t awb_chain_count = 8;

template <typename T>
T awb_join_chains(const T chain[awb_chain_count]) {
    return ((chain[0] + chain[1]) + (chain[2] + chain[3])) +
           ((chain[4] + chain[5]) + (chain[6] + chain[7]));
}

}  // namespace zo
