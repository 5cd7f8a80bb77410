// Heap blocks that a parser builds and a structure later keeps: an array
// allocation whose byte size cannot wrap, an owner that frees the block unless
// it is handed on, and the release of a kept block. Blocks come from the C
// heap (zero-filled), so that the structures that keep them free them with
// std::free whoever made them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace zo {

// n zero-filled elements; NULL when n is 0, when n elements do not fit a
// size_t, or when memory fails. Zero bytes must be a valid element.
template <typename T>
T *allocate_array(uint64_t n) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (n == 0 || n > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T *>(std::calloc(static_cast<size_t>(n), sizeof(T)));
}

// n elements left as the heap gives them, for scratch whose every user writes
// what it reads first: a large block cleared at each creation costs more than
// the work that uses it, and pages never written are never touched. NULL on
// the same conditions as allocate_array.
template <typename T>
T *allocate_scratch_array(uint64_t n) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (n == 0 || n > SIZE_MAX / sizeof(T)) return nullptr;
    return static_cast<T *>(std::malloc(static_cast<size_t>(n) * sizeof(T)));
}

// Frees a kept block and clears its slot; an empty slot is left as it is.
template <typename T>
void release_block(T *&slot) {
    std::free(const_cast<void *>(static_cast<const void *>(slot)));
    slot = nullptr;
}

// Owns one block of the C heap until it is handed to the structure that keeps
// it; a block still owned when the owner goes is freed.
template <typename T>
class owned_array {
public:
    owned_array() = default;
    explicit owned_array(T *block) : block_(block) {}
    owned_array(owned_array &&other) noexcept : block_(other.release()) {}
    owned_array &operator=(owned_array &&other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    owned_array(const owned_array &) = delete;
    owned_array &operator=(const owned_array &) = delete;
    ~owned_array() { reset(); }

    T *get() const { return block_; }
    explicit operator bool() const { return block_ != nullptr; }
    T &operator[](size_t i) const { return block_[i]; }
    T *operator->() const { return block_; }
    T &operator*() const { return *block_; }

    // Gives the block up without freeing it.
    T *release() { return std::exchange(block_, nullptr); }
    void reset(T *block = nullptr) {
        T *old = std::exchange(block_, block);
        std::free(const_cast<void *>(static_cast<const void *>(old)));
    }
    // Hands the block to a slot of a structure, freeing what the slot held.
    template <typename U>
    void give_to(U *&slot) {
        release_block(slot);
        slot = release();
    }

private:
    T *block_ = nullptr;
};

// An owned array of n zero-filled elements; empty when allocate_array gives
// NULL.
template <typename T>
owned_array<T> make_owned_array(uint64_t n) {
    return owned_array<T>(allocate_array<T>(n));
}

}  // namespace zo
