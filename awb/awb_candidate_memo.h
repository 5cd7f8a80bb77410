// What white balance computes of a grey candidate depends on the candidate
// alone, and a frame's candidates repeat often (flat surfaces, neighbouring
// cells of the same levels): a pass keeps the results it has computed in a
// small table by candidate and computes only those it has not seen, which
// gives the same results as computing every one. The table lives on the
// pass's stack; a collision just computes again.
#pragma once

#include <array>
#include <cstdint>

namespace zo {

template <typename Key, typename Value>
class awb_candidate_memo {
public:
    awb_candidate_memo() { filled_.fill(false); }

    // hash: any mix of the key's bits.
    template <typename Compute>
    Value get(const Key &key, uint32_t hash, Compute &&compute) {
        const uint32_t slot = (hash * 2654435761u) >> (32 - slot_bits);
        if (!filled_[slot] || !(keys_[slot] == key)) {
            filled_[slot] = true;
            keys_[slot] = key;
            values_[slot] = compute();
        }
        return values_[slot];
    }

private:
    static constexpr uint32_t slot_bits = 10;
    std::array<bool, 1u << slot_bits> filled_;
    std::array<Key, 1u << slot_bits> keys_;
    std::array<Value, 1u << slot_bits> values_;
};

}  // namespace zo
