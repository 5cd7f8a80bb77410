// Sums kept in eight chains and joined pairwise at the end: an order of
// addition that a scalar loop and eight vector lanes follow alike, and that
// keeps eight additions in flight where one chain would wait for each
// addition before the next. Which item joins which chain is each sum's own.
#pragma once

#include <cstddef>

namespace zo {

inline constexpr size_t chain_count = 8;

template <typename T>
inline T join_chains(const T (&chain)[chain_count]) {
    return ((chain[0] + chain[1]) + (chain[2] + chain[3])) +
           ((chain[4] + chain[5]) + (chain[6] + chain[7]));
}

}  // namespace zo
