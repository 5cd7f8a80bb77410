// Bump arena over one contiguous block, with up to six nested scopes that
// rewind the cursor and run registered finalizers when left. Single
// allocations are never freed; memory comes back wholesale.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZO_ALLOC_MAX_SCOPES 6

typedef void (*alloc_finalizer_fn)(void *block);

// Sits in the arena directly in front of a block that has a finalizer.
typedef struct alloc_finalizer {
    alloc_finalizer_fn fn;
    struct alloc_finalizer *next;  // registered before this one, same scope
} alloc_finalizer;

typedef struct alloc_scope {
    uint8_t *saved_cursor;
    alloc_finalizer *finalizers;  // newest first
} alloc_scope;

typedef struct alloc_arena {
    uint8_t *base;  // NULL while the arena has no block
    uint8_t *cursor;
    uint8_t *end;
    uint8_t owns_memory;  // 0: the block is the caller's
    size_t capacity;
    alloc_scope scopes[ZO_ALLOC_MAX_SCOPES];
    uint32_t depth;
    // The bytes from here to the end have not been handed out since the block
    // was had zero-filled, so they still read zero; NULL when no byte is known
    // to (the caller's memory, a block grown in place).
    uint8_t *zero_from;
} alloc_arena;

// A new arena with its own block of size bytes (none for size 0); NULL when
// the record or the block cannot be had.
ZO_KVO_API alloc_arena *zo_alloc_init(size_t size);
// A new arena spanning the caller's memory, which stays the caller's.
ZO_KVO_API alloc_arena *zo_alloc_init_from_memory(void *memory, size_t size);
// Makes at least size bytes available and rewinds the arena. Refused for
// caller memory (result_bad_argument) and inside a scope (result_bad_state).
// A failed allocation returns result_out_of_memory and leaves the arena as it
// was, its block, allocations and cursor included.
ZO_KVO_API result_code zo_alloc_reserve(alloc_arena *arena, size_t size);
// n bytes rounded up to a multiple of 8, uncleared; NULL when they do not fit.
ZO_KVO_API void *zo_alloc_allocate(alloc_arena *arena, size_t n);
// As zo_alloc_allocate, with fn called on the block when the innermost open
// scope is left; NULL outside any scope.
ZO_KVO_API void *zo_alloc_allocate_with_finalizer(alloc_arena *arena, size_t n,
                                                  alloc_finalizer_fn fn);
ZO_KVO_API result_code zo_alloc_enter_scope(alloc_arena *arena);
// Runs the innermost scope's finalizers, newest first, and rewinds to where
// the scope was entered.
ZO_KVO_API result_code zo_alloc_leave_scope(alloc_arena *arena);
// Frees the block (if owned) and the record; open scopes' finalizers are not
// run. NULL is ignored.
ZO_KVO_API void zo_alloc_deinit(alloc_arena *arena);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <algorithm>
#include <cstring>

namespace zo {

// Every arena allocation is rounded up to this granule; callers that size an
// arena or lay records out on the same grid round with alloc_round_up.
inline constexpr size_t alloc_granule = 8;

// Rounds n up to the granule; false when that would pass SIZE_MAX.
inline bool alloc_round_up(size_t n, size_t *rounded) {
    if (n > SIZE_MAX - (alloc_granule - 1)) return false;
    *rounded = (n + alloc_granule - 1) & ~(alloc_granule - 1);
    return true;
}

// n rounded up to the granule, or n itself where rounding would pass
// SIZE_MAX (the arena then refuses it): the share a block takes when an
// arena is sized.
inline size_t alloc_rounded_size(size_t n) {
    size_t r = 0;
    return alloc_round_up(n, &r) ? r : n;
}

// A zeroed block of n bytes from the arena, or NULL. Only the bytes handed
// out before are cleared: the rest of a fresh block is zero already, and
// clearing it would make the system back every page of it at creation.
inline void *alloc_zeroed(alloc_arena *arena, size_t n) {
    const uint8_t *zero_from = arena ? arena->zero_from : nullptr;
    auto *block = static_cast<uint8_t *>(zo_alloc_allocate(arena, n));
    if (!block) return nullptr;
    if (!zero_from)
        std::memset(block, 0, n);
    else if (block < zero_from)
        std::memset(block, 0, std::min(n, static_cast<size_t>(zero_from - block)));
    return block;
}

}  // namespace zo
#endif
