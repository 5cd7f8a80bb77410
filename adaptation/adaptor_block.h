// The adaptors keep their state, their results and every array in one
// zero-filled heap block. The same carving runs twice: once over no memory to
// measure the block, with checked arithmetic, and once over the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "toolkit/arena.h"

namespace zo {

class block_layout {
public:
    // Measures: take() gives NULL and only counts.
    block_layout() = default;
    // Carves the block of size bytes.
    block_layout(void *block, size_t size) : base_(static_cast<uint8_t *>(block)), size_(size) {}

    // Room for count elements of T, rounded up to the granule; NULL while
    // measuring or when the count is 0.
    template <typename T>
    T *take(uint64_t count) {
        static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= alloc_granule);
        if (!ok_ || count == 0) return nullptr;
        size_t rounded = 0;
        if (count > SIZE_MAX / sizeof(T) || !alloc_round_up(size_t(count) * sizeof(T), &rounded) ||
            rounded > SIZE_MAX - used_) {
            ok_ = false;
            return nullptr;
        }
        const size_t offset = used_;
        used_ += rounded;
        if (!base_) return nullptr;
        if (used_ > size_) {
            ok_ = false;
            return nullptr;
        }
        return reinterpret_cast<T *>(base_ + offset);
    }

    bool ok() const { return ok_; }
    size_t used() const { return used_; }

private:
    uint8_t *base_ = nullptr;
    size_t size_ = 0;
    size_t used_ = 0;
    bool ok_ = true;
};

// Measures with carve(layout), allocates the zero-filled block (refused above
// limit bytes) and carves it; NULL when the sizes overflow, exceed the limit
// or memory fails. carve must take its first part as the block's head.
template <typename Carve>
void *allocate_block(Carve &&carve, size_t limit = SIZE_MAX) {
    block_layout measure;
    carve(measure);
    if (!measure.ok() || measure.used() == 0 || measure.used() > limit) return nullptr;
    void *block = std::calloc(1, measure.used());
    if (!block) return nullptr;
    block_layout layout(block, measure.used());
    carve(layout);
    return block;
}

}  // namespace zo
