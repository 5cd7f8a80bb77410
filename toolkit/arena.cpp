/*
 * Hands out blocks by advancing a cursor through one contiguous range, so an allocation costs a
 * bounds check and an addition. An arena either owns a heap block, which a reserve may replace
 * while no scope is open, or lies over the caller's range. Entering a scope saves the cursor; an
 * allocation with a finalizer links a header into the innermost scope's list, and leaving the
 * scope walks that list before the cursor goes back. Records start zeroed, so null pointers and
 * depth 0 stand for no block and no open scope.
 */
#include "toolkit/arena.h"

#include <cstdint>
#include <cstdlib>

namespace {

using zo::alloc_granule;
using zo::alloc_round_up;

// The header is rounded like any other term so the block behind it stays on
// the arena's 8-byte grid whatever the platform's pointer size.
constexpr size_t kHeaderSize = (sizeof(alloc_finalizer) + alloc_granule - 1) & ~(alloc_granule - 1);

}  // namespace

extern "C" {

alloc_arena *zo_alloc_init(size_t size) {
    auto *arena = static_cast<alloc_arena *>(std::calloc(1, sizeof(alloc_arena)));
    if (arena == nullptr) return nullptr;
    // Set before the reserve below, which refuses an arena whose flag is not 1.
    arena->owns_memory = 1;
    if (size != 0 && zo_alloc_reserve(arena, size) != result_ok) {
        zo_alloc_deinit(arena);
        return nullptr;
    }
    return arena;
}

alloc_arena *zo_alloc_init_from_memory(void *memory, size_t size) {
    if (memory == nullptr || size == 0) return nullptr;
    // A span that wraps the address space cannot be a real block.
    if (reinterpret_cast<uintptr_t>(memory) > UINTPTR_MAX - size) return nullptr;
    alloc_arena *arena = zo_alloc_init(0);
    if (arena == nullptr) return nullptr;
    arena->base = static_cast<uint8_t *>(memory);
    arena->cursor = arena->base;
    arena->end = arena->base + size;
    arena->capacity = size;
    arena->owns_memory = 0;
    return arena;
}

result_code zo_alloc_reserve(alloc_arena *arena, size_t size) {
    if (arena == nullptr || arena->owns_memory != 1 || size == 0) return result_bad_argument;
    // Open scopes hold pointers into the block, which realloc may move, and a rewind would let
    // later allocations overwrite live finalizer headers.
    if (arena->depth != 0) return result_bad_state;
    // zero_from stays put on this path: bytes below it were handed out earlier and may be dirty
    // although the cursor returns to base.
    if (arena->base != nullptr && arena->capacity >= size) {
        arena->cursor = arena->base;
        arena->end = arena->base + arena->capacity;
        return result_ok;
    }
    const bool fresh = arena->base == nullptr;
    void *block = fresh ? std::calloc(1, size) : std::realloc(arena->base, size);
    if (block == nullptr) return result_out_of_memory;
    arena->base = static_cast<uint8_t *>(block);
    // A grown block keeps what was written and its new end is uncleared.
    arena->zero_from = fresh ? arena->base : nullptr;
    arena->capacity = size;
    arena->cursor = arena->base;
    arena->end = arena->base + size;
    return result_ok;
}

void *zo_alloc_allocate(alloc_arena *arena, size_t n) {
    if (arena == nullptr || n == 0 || arena->cursor == nullptr) return nullptr;
    size_t rounded;
    if (!alloc_round_up(n, &rounded)) return nullptr;
    // Compared as a remaining length: cursor + rounded could wrap.
    if (rounded > static_cast<size_t>(arena->end - arena->cursor)) return nullptr;
    void *block = arena->cursor;
    arena->cursor += rounded;
    // A high-water mark that leaving a scope does not lower: after 24 bytes from a fresh block, a
    // rewind to base and 8 more, it still stands at base + 24.
    if (arena->zero_from != nullptr && arena->cursor > arena->zero_from)
        arena->zero_from = arena->cursor;
    return block;
}

void *zo_alloc_allocate_with_finalizer(alloc_arena *arena, size_t n, alloc_finalizer_fn fn) {
    if (arena == nullptr || n == 0 || fn == nullptr || arena->depth == 0) return nullptr;
    size_t rounded;
    if (!alloc_round_up(n, &rounded) || rounded > SIZE_MAX - kHeaderSize) return nullptr;
    auto *header = static_cast<alloc_finalizer *>(zo_alloc_allocate(arena, kHeaderSize + rounded));
    if (header == nullptr) return nullptr;
    alloc_scope &scope = arena->scopes[arena->depth - 1];
    header->fn = fn;
    header->next = scope.finalizers;
    scope.finalizers = header;
    return reinterpret_cast<uint8_t *>(header) + kHeaderSize;
}

result_code zo_alloc_enter_scope(alloc_arena *arena) {
    if (arena == nullptr || arena->base == nullptr) return result_bad_argument;
    if (arena->depth >= ZO_ALLOC_MAX_SCOPES) return result_bad_state;
    arena->scopes[arena->depth] = {arena->cursor, nullptr};
    ++arena->depth;
    return result_ok;
}

result_code zo_alloc_leave_scope(alloc_arena *arena) {
    if (arena == nullptr || arena->cursor == nullptr) return result_bad_argument;
    if (arena->depth == 0) return result_bad_state;
    alloc_scope &scope = arena->scopes[arena->depth - 1];
    // f->next is read after fn returns, so a finalizer must leave the header in front of its block
    // intact.
    for (alloc_finalizer *f = scope.finalizers; f != nullptr;) {
        f->fn(reinterpret_cast<uint8_t *>(f) + kHeaderSize);
        f = f->next;
    }
    // Rewound only after the loop, so a finalizer that allocates is not given the bytes of blocks
    // still waiting their turn.
    arena->cursor = scope.saved_cursor;
    scope = {nullptr, nullptr};
    --arena->depth;
    return result_ok;
}

void zo_alloc_deinit(alloc_arena *arena) {
    if (arena == nullptr) return;
    if (arena->base != nullptr && arena->owns_memory) std::free(arena->base);
    std::free(arena);
}

}  // extern "C"
