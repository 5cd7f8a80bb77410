// A candidate's weight in the weighted grey world depends on its three levels
// alone, and a frame's candidates repeat the same levels often (flat surfaces,
// neighbouring cells): the statistics pass keeps the weights it has computed
// in a small table by levels and computes only those it has not seen, which
// gives the same weights as computing every one. The table lives on the
// pass's stack; a collision just computes again.
#pragma once

#include <array>
#include <cstdint>

namespace zo {

class awb_candidate_weights {
public:
    awb_candidate_weights() { keys_.fill(no_key); }

    template <typename Compute>
    float get(uint32_t r, uint32_t g, uint32_t b, Compute &&compute) {
        const uint32_t key = r | g << 8 | b << 16;
        const uint32_t slot = (key * 2654435761u) >> (32 - slot_bits);
        if (keys_[slot] != key) {
            keys_[slot] = key;
            weights_[slot] = compute();
        }
        return weights_[slot];
    }

private:
    static constexpr uint32_t slot_bits = 10;
    // Levels are 8-bit: no key reaches this.
    static constexpr uint32_t no_key = ~0u;
    std::array<uint32_t, 1u << slot_bits> keys_;
    std::array<float, 1u << slot_bits> weights_;
};

}  // namespace zo
