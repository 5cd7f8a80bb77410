// Buffers carved out of one block. The same carving runs twice: without a
// block it only adds up the size, with the block it hands out the same
// offsets, so size and layout can never disagree.
#pragma once

#include <cstddef>
#include <cstdint>

class atbx_carver {
public:
    atbx_carver() = default;
    explicit atbx_carver(uint8_t *block) : block_(block) {}

    // count elements of T, their size rounded up to 8 bytes; NULL while
    // measuring.
    template <typename T>
    T *take(size_t count = 1) {
        static_assert(alignof(T) <= k_alignment);
        return reinterpret_cast<T *>(take_bytes(sizeof(T) * count));
    }

    uint8_t *take_bytes(size_t bytes) {
        const size_t at = used_;
        used_ += (bytes + k_alignment - 1) & ~(k_alignment - 1);
        return block_ ? block_ + at : nullptr;
    }

    size_t used() const { return used_; }

private:
    static constexpr size_t k_alignment = 8;
    uint8_t *block_ = nullptr;
    size_t used_ = 0;
};
