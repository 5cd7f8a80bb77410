/*
 * Exercises a bump arena by calling its functions and reading the fields of its record directly.
 * Blocks are handed out by moving the cursor from base towards end, a scope remembers a cursor to
 * return to, and a reserve rewinds or replaces the block. Refused calls are checked by taking a
 * state_of snapshot before the call and comparing it afterwards. Arenas held in an arena_ptr are
 * released even when an ASSERT leaves the test early. The finalizer tests share one static log and
 * clear it first, and the out-of-memory paths run while a zo_test::alloc_failure is alive.
 */
#include "toolkit/arena.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/alloc_fail.h"

namespace {

// The same deleter serves arenas with their own block and arenas over caller memory, since
// zo_alloc_deinit takes both.
struct arena_deleter {
    void operator()(alloc_arena *a) const { zo_alloc_deinit(a); }
};
using arena_ptr = std::unique_ptr<alloc_arena, arena_deleter>;

arena_ptr make_arena(size_t size) {
    return arena_ptr(zo_alloc_init(size));
}

// Counts consumed bytes, rounding included: after a single request of 9 it returns 16.
size_t used(const alloc_arena *a) {
    return static_cast<size_t>(a->cursor - a->base);
}

// The parts of the record a refused call must leave alone.
struct arena_state {
    uint8_t *base, *cursor, *end;
    size_t capacity;
    uint32_t depth;
    // Compares the five members above and nothing else, so scope contents and zero_from need
    // checks of their own.
    bool operator==(const arena_state &) const = default;
};
arena_state state_of(const alloc_arena *a) {
    return {a->base, a->cursor, a->end, a->capacity, a->depth};
}

TEST(Arena, RequestsAreRoundedToEightBytes) {
    struct round_case {
        size_t n, consumed;
    };
    // Sizes on both sides of a multiple of 8: 8 stays 8, while 9 becomes 16.
    const round_case cases[] = {{1, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {17, 24}, {100, 104}};
    for (const auto &c : cases) {
        auto a = make_arena(128);
        ASSERT_TRUE(a);
        uint8_t *first = static_cast<uint8_t *>(zo_alloc_allocate(a.get(), c.n));
        EXPECT_EQ(first, a->base) << c.n;
        EXPECT_EQ(used(a.get()), c.consumed) << c.n;
        // The second block starts where the rounded first one ended, so a request of 17 puts it at
        // base + 24.
        uint8_t *second = static_cast<uint8_t *>(zo_alloc_allocate(a.get(), 1));
        EXPECT_EQ(second, a->base + c.consumed) << c.n;
    }
}

TEST(Arena, LastBytesFillExactlyToTheEnd) {
    // 48 of 64 bytes are taken, which leaves 16. Each size from 9 to 16 rounds up to 16, so it
    // must be accepted and bring the cursor exactly to end; a bounds check that refuses equality
    // would fail here.
    for (size_t n = 9; n <= 16; ++n) {
        auto a = make_arena(64);
        ASSERT_NE(zo_alloc_allocate(a.get(), 48), nullptr);
        EXPECT_NE(zo_alloc_allocate(a.get(), n), nullptr) << n;
        EXPECT_EQ(a->cursor, a->end) << n;
        EXPECT_EQ(zo_alloc_allocate(a.get(), 1), nullptr) << n;
    }
}

TEST(Arena, OversizedRequestsFailWithoutSideEffects) {
    auto a = make_arena(64);
    ASSERT_NE(zo_alloc_allocate(a.get(), 8), nullptr);
    // 8 of 64 bytes are in use and 56 are left. 57 is the plain overflow, since it rounds to 64.
    // SIZE_MAX - 6 wraps to 0 when 7 is added for rounding, SIZE_MAX - 7 is already a multiple of
    // 8 and wraps only when added to the cursor, and the two sizes near 2^32 would turn into 8 and
    // 0 if cut to 32 bits. The last size brings the address sum to exactly 0.
    const arena_state before = state_of(a.get());
    // Sizes whose rounding or cursor sum wraps must not slip through as small.
    const size_t cases[] = {
        57,
        SIZE_MAX,
        SIZE_MAX - 6,
        SIZE_MAX - 7,
        SIZE_MAX - 8,
        (size_t{1} << 32) + 8,
        (size_t{1} << 32) - 7,
        static_cast<size_t>(UINTPTR_MAX - reinterpret_cast<uintptr_t>(a->cursor)) + 1};
    for (size_t n : cases) {
        EXPECT_EQ(zo_alloc_allocate(a.get(), n), nullptr) << n;
        EXPECT_EQ(state_of(a.get()), before) << n;
    }
    // An empty request yields null rather than a pointer to no bytes, and a null arena is
    // tolerated.
    EXPECT_EQ(zo_alloc_allocate(a.get(), 0), nullptr);
    EXPECT_EQ(zo_alloc_allocate(nullptr, 8), nullptr);
}

TEST(Arena, SixScopesNestAndTheSeventhIsRefused) {
    auto a = make_arena(256);
    // Scope i is entered with 8 * (i + 1) bytes in use, so every level has a different cursor to
    // return to.
    for (int i = 0; i < 6; ++i) {
        ASSERT_NE(zo_alloc_allocate(a.get(), 8), nullptr);
        EXPECT_EQ(zo_alloc_enter_scope(a.get()), result_ok) << i;
    }
    const arena_state before = state_of(a.get());
    EXPECT_EQ(zo_alloc_enter_scope(a.get()), result_bad_state);
    EXPECT_EQ(state_of(a.get()), before);
    // Leaving goes back through those cursors: 48 bytes in use after the first leave, 40 after the
    // second, and 8 after the last. The 8 bytes allocated before the first scope belong to no
    // scope and stay.
    for (int i = 6; i > 0; --i) {
        EXPECT_EQ(zo_alloc_leave_scope(a.get()), result_ok);
        EXPECT_EQ(used(a.get()), static_cast<size_t>(8 * i)) << i;
    }
    // With no scope open the call is refused, and the unsigned depth must stay 0 instead of
    // wrapping.
    EXPECT_EQ(zo_alloc_leave_scope(a.get()), result_bad_state);
    EXPECT_EQ(a->depth, 0u);
}

// A finalizer is a plain function that receives only its block, so the record of calls has to be
// static. It outlives each test, which is why the tests using it clear it first.
struct finalizer_log {
    static std::vector<void *> calls;
    static void record(void *block) { calls.push_back(block); }
};
std::vector<void *> finalizer_log::calls;

TEST(Arena, FinalizersRunNewestFirstOnlyForTheLeftScope) {
    finalizer_log::calls.clear();
    auto a = make_arena(512);
    ASSERT_EQ(zo_alloc_enter_scope(a.get()), result_ok);
    void *outer = zo_alloc_allocate_with_finalizer(a.get(), 4, finalizer_log::record);
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(zo_alloc_enter_scope(a.get()), result_ok);
    // The cursor at scope entry; leaving must restore it, which gives back the finalizer headers
    // along with the blocks.
    uint8_t *const saved = a->cursor;
    std::array<void *, 3> blocks{};
    for (auto &b : blocks) {
        b = zo_alloc_allocate_with_finalizer(a.get(), 20, finalizer_log::record);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ((static_cast<uint8_t *>(b) - a->base) % 8, 0);
        // Overwriting all 20 bytes would damage a header placed inside the block, and the
        // finalizer order checked below would then break.
        std::memset(b, 0xab, 20);  // the whole block is the caller's
    }
    // Blocks and headers never overlap.
    EXPECT_GE(static_cast<uint8_t *>(blocks[1]), static_cast<uint8_t *>(blocks[0]) + 20);
    EXPECT_EQ(zo_alloc_leave_scope(a.get()), result_ok);
    EXPECT_EQ(finalizer_log::calls, (std::vector<void *>{blocks[2], blocks[1], blocks[0]}));
    EXPECT_EQ(a->cursor, saved);

    finalizer_log::calls.clear();
    // The outer block was not finalized by the inner leave, so it must appear now, exactly once.
    EXPECT_EQ(zo_alloc_leave_scope(a.get()), result_ok);
    EXPECT_EQ(finalizer_log::calls, (std::vector<void *>{outer}));
    EXPECT_EQ(a->cursor, a->base);
}

TEST(Arena, FinalizerBlocksNeedAScopeAFunctionAndRoom) {
    finalizer_log::calls.clear();
    auto a = make_arena(64);
    // There is plenty of room, so the refusal comes from the missing scope: without one, nothing
    // would run the finalizer later.
    EXPECT_EQ(zo_alloc_allocate_with_finalizer(a.get(), 8, finalizer_log::record), nullptr);
    EXPECT_EQ(a->cursor, a->base);
    ASSERT_EQ(zo_alloc_enter_scope(a.get()), result_ok);
    const arena_state before = state_of(a.get());
    EXPECT_EQ(zo_alloc_allocate_with_finalizer(a.get(), 8, nullptr), nullptr);
    EXPECT_EQ(zo_alloc_allocate_with_finalizer(a.get(), 0, finalizer_log::record), nullptr);
    // 64 bytes alone would fill the empty arena exactly; the header that goes with a finalizer
    // block is what no longer fits.
    EXPECT_EQ(zo_alloc_allocate_with_finalizer(a.get(), 64, finalizer_log::record), nullptr);
    EXPECT_EQ(zo_alloc_allocate_with_finalizer(a.get(), SIZE_MAX - 8, finalizer_log::record),
              nullptr);
    EXPECT_EQ(zo_alloc_allocate_with_finalizer(nullptr, 8, finalizer_log::record), nullptr);
    EXPECT_EQ(state_of(a.get()), before);
    // state_of does not look into the scopes, so the list is checked here: a refused call must not
    // leave a half-linked entry that the leave below would run.
    EXPECT_EQ(a->scopes[0].finalizers, nullptr);
    EXPECT_EQ(zo_alloc_leave_scope(a.get()), result_ok);
    EXPECT_TRUE(finalizer_log::calls.empty());
}

// Finalizers belong to leaving a scope, not to destroying the arena. A caller who needs them to
// run must leave its scopes before zo_alloc_deinit. The raw pointer lets the log be read after the
// arena is gone.
TEST(Arena, DeinitWithOpenScopesRunsNoFinalizer) {
    finalizer_log::calls.clear();
    alloc_arena *a = zo_alloc_init(128);
    ASSERT_EQ(zo_alloc_enter_scope(a), result_ok);
    ASSERT_NE(zo_alloc_allocate_with_finalizer(a, 8, finalizer_log::record), nullptr);
    zo_alloc_deinit(a);
    EXPECT_TRUE(finalizer_log::calls.empty());
    zo_alloc_deinit(nullptr);
}

TEST(Arena, ReserveRewindsAndKeepsALargerBlock) {
    auto a = make_arena(128);
    uint8_t *const base = a->base;
    ASSERT_NE(zo_alloc_allocate(a.get(), 100), nullptr);
    // Asking for less than the capacity keeps the same block at its full 128 bytes and only
    // rewinds the cursor, so pointers handed out earlier now refer to memory that will be handed
    // out again.
    EXPECT_EQ(zo_alloc_reserve(a.get(), 16), result_ok);
    EXPECT_EQ(a->base, base);
    EXPECT_EQ(a->cursor, base);
    EXPECT_EQ(a->end, base + 128);
    EXPECT_EQ(a->capacity, 128u);
    EXPECT_NE(zo_alloc_allocate(a.get(), 128), nullptr);

    // A larger request changes capacity and end together, and base may move, so the check compares
    // against a->base and not the saved pointer.
    EXPECT_EQ(zo_alloc_reserve(a.get(), 1024), result_ok);
    EXPECT_EQ(a->capacity, 1024u);
    EXPECT_EQ(a->cursor, a->base);
    EXPECT_EQ(a->end, a->base + 1024);
    EXPECT_NE(zo_alloc_allocate(a.get(), 1024), nullptr);
}

TEST(Arena, ReserveRefusals) {
    auto a = make_arena(64);
    ASSERT_EQ(zo_alloc_enter_scope(a.get()), result_ok);
    arena_state before = state_of(a.get());
    // An open scope holds a cursor into the current block, so a reserve is refused until the scope
    // is left.
    EXPECT_EQ(zo_alloc_reserve(a.get(), 128), result_bad_state);
    EXPECT_EQ(state_of(a.get()), before);
    ASSERT_EQ(zo_alloc_leave_scope(a.get()), result_ok);
    before = state_of(a.get());
    EXPECT_EQ(zo_alloc_reserve(a.get(), 0), result_bad_argument);
    EXPECT_EQ(state_of(a.get()), before);
    EXPECT_EQ(zo_alloc_reserve(nullptr, 64), result_bad_argument);

    alignas(8) uint8_t memory[64];
    arena_ptr caller(zo_alloc_init_from_memory(memory, sizeof memory));
    ASSERT_TRUE(caller);
    before = state_of(caller.get());
    // 32 bytes would fit in the caller's 64, yet the call is refused: an arena over caller memory
    // cannot be reserved at any size tried here, and its state stays as it was.
    EXPECT_EQ(zo_alloc_reserve(caller.get(), 32), result_bad_argument);
    EXPECT_EQ(state_of(caller.get()), before);
}

TEST(Arena, FailedEnlargeKeepsTheOldBlockAndState) {
    auto a = make_arena(64);
    auto *data = static_cast<uint8_t *>(zo_alloc_allocate(a.get(), 16));
    ASSERT_NE(data, nullptr);
    std::memset(data, 0x5c, 16);
    const arena_state before = state_of(a.get());
    {
        // The failure ends with this block, so the later reserve to 4096 can succeed.
        zo_test::alloc_failure fail(0);
        EXPECT_EQ(zo_alloc_reserve(a.get(), 4096), result_out_of_memory);
    }
    EXPECT_EQ(state_of(a.get()), before);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(data[i], 0x5c);
    // 16 bytes were in use, so 48 more fit exactly if the old block and cursor survived.
    EXPECT_NE(zo_alloc_allocate(a.get(), 48), nullptr);
    EXPECT_EQ(zo_alloc_reserve(a.get(), 4096), result_ok);
}

TEST(Arena, BlocklessArenaUntilAReserveSucceeds) {
    // Size 0 creates a valid record without a block. Allocation gives null and scope calls report
    // a bad argument rather than a bad state, until a reserve supplies memory.
    auto a = make_arena(0);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->base, nullptr);
    EXPECT_EQ(a->owns_memory, 1);
    EXPECT_EQ(zo_alloc_allocate(a.get(), 8), nullptr);
    EXPECT_EQ(zo_alloc_enter_scope(a.get()), result_bad_argument);
    EXPECT_EQ(zo_alloc_leave_scope(a.get()), result_bad_argument);
    {
        zo_test::alloc_failure fail(0);
        EXPECT_EQ(zo_alloc_reserve(a.get(), 64), result_out_of_memory);
    }
    EXPECT_EQ(a->base, nullptr);
    EXPECT_EQ(zo_alloc_allocate(a.get(), 8), nullptr);
    ASSERT_EQ(zo_alloc_reserve(a.get(), 64), result_ok);
    // A fresh own block is cleared.
    const auto *block = static_cast<const uint8_t *>(zo_alloc_allocate(a.get(), 64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
    EXPECT_EQ(zo_alloc_enter_scope(a.get()), result_ok);
}

// Zeroed blocks read zero whatever their bytes held before: written and
// rewound by a scope or a reserve, moved by a growing reserve, or the caller's.
TEST(Arena, ZeroedBlocksReadZeroWhereverTheyComeFrom) {
    enum class rewind { scope, reserve, grow, caller };
    struct zero_case {
        const char *name;
        rewind how;
        // Shifts the written bytes away from the start. With 8 skipped and 64 written, a zeroed
        // block of 32 covers 8 clean bytes followed by 24 dirty ones.
        size_t skipped;  // handed out clean before the written bytes
        size_t written;
        size_t size;  // of the zeroed block
    };
    const zero_case cases[] = {
        {"fresh own block", rewind::scope, 0, 0, 64},
        {"rewound by a scope", rewind::scope, 0, 64, 64},
        {"partly written before", rewind::scope, 0, 24, 96},
        {"after a later block was written", rewind::scope, 8, 64, 32},
        {"rewound by a reserve", rewind::reserve, 0, 200, 128},
        {"grown by a reserve", rewind::grow, 0, 64, 1024},
        {"the caller's memory", rewind::caller, 0, 0, 200},
    };
    alignas(8) static uint8_t caller_memory[256];
    for (const zero_case &c : cases) {
        arena_ptr a;
        if (c.how == rewind::caller) {
            std::memset(caller_memory, 0xa7, sizeof caller_memory);
            a.reset(zo_alloc_init_from_memory(caller_memory, sizeof caller_memory));
        } else {
            a = make_arena(c.how == rewind::grow ? 64 : 256);
            ASSERT_TRUE(a) << c.name;
            // The scope gives a way to rewind over the written bytes, and it has to be closed
            // before the reserve, which refuses while one is open.
            ASSERT_EQ(zo_alloc_enter_scope(a.get()), result_ok) << c.name;
            if (c.skipped) {
                ASSERT_NE(zo_alloc_allocate(a.get(), c.skipped), nullptr) << c.name;
            }
            if (c.written) {
                void *written = zo_alloc_allocate(a.get(), c.written);
                ASSERT_NE(written, nullptr) << c.name;
                std::memset(written, 0xa7, c.written);
            }
            ASSERT_EQ(zo_alloc_leave_scope(a.get()), result_ok) << c.name;
            // 128 is below the capacity of 256 and so rewinds the same block, while 1 << 20 is
            // above 64 and forces growth. 0 means no reserve, since a reserve of 0 would be
            // refused.
            const size_t reserved = c.how == rewind::reserve ? 128
                                    : c.how == rewind::grow  ? 1 << 20
                                                             : 0;
            if (reserved) {
                ASSERT_EQ(zo_alloc_reserve(a.get(), reserved), result_ok) << c.name;
            }
        }
        ASSERT_TRUE(a) << c.name;
        const auto *block = static_cast<const uint8_t *>(zo::alloc_zeroed(a.get(), c.size));
        ASSERT_NE(block, nullptr) << c.name;
        size_t nonzero = 0;
        for (size_t i = 0; i < c.size; ++i) nonzero += block[i] != 0;
        EXPECT_EQ(nonzero, 0u) << c.name;
    }
}

// What the arena knows to be zero: an own fresh block up to where it was
// handed out, nothing of the caller's memory or of a block grown in place.
TEST(Arena, KnownZeroBytesStartWhereNothingWasHandedOut) {
    auto a = make_arena(128);
    EXPECT_EQ(a->zero_from, a->base);
    ASSERT_EQ(zo_alloc_enter_scope(a.get()), result_ok);
    ASSERT_NE(zo_alloc_allocate(a.get(), 40), nullptr);
    EXPECT_EQ(a->zero_from, a->base + 40);
    ASSERT_EQ(zo_alloc_leave_scope(a.get()), result_ok);
    // Leaving the scope moves the cursor back but not zero_from: the 40 bytes may have been
    // written, so they can no longer be assumed to be zero.
    EXPECT_EQ(a->zero_from, a->base + 40);
    ASSERT_NE(zo::alloc_zeroed(a.get(), 16), nullptr);
    EXPECT_EQ(a->zero_from, a->base + 40);
    // 16 bytes are in use and 112 are left, so 200 fails, and a failed request must not advance
    // zero_from.
    EXPECT_EQ(zo_alloc_allocate(a.get(), 200), nullptr);
    EXPECT_EQ(a->zero_from, a->base + 40);
    ASSERT_EQ(zo_alloc_reserve(a.get(), 4096), result_ok);
    EXPECT_EQ(a->zero_from, nullptr);

    alignas(8) uint8_t memory[64];
    arena_ptr caller(zo_alloc_init_from_memory(memory, sizeof memory));
    ASSERT_TRUE(caller);
    EXPECT_EQ(caller->zero_from, nullptr);
    ASSERT_NE(zo_alloc_allocate(caller.get(), 8), nullptr);
    EXPECT_EQ(caller->zero_from, nullptr);
}

TEST(Arena, CreationFailsWholeWhenAnAllocationFails) {
    // Creation makes at least two allocations. Failing either one must give null, and the second
    // failure must not leak what the first allocation obtained.
    for (long fail_at : {0L, 1L}) {
        zo_test::alloc_failure fail(fail_at);
        EXPECT_EQ(zo_alloc_init(64), nullptr) << fail_at;
    }
    alignas(8) uint8_t memory[32];
    zo_test::alloc_failure fail(0);
    EXPECT_EQ(zo_alloc_init_from_memory(memory, sizeof memory), nullptr);
}

TEST(Arena, CallerMemoryIsUsedAndNotFreed) {
    alignas(8) uint8_t memory[40];
    EXPECT_EQ(zo_alloc_init_from_memory(nullptr, 40), nullptr);
    EXPECT_EQ(zo_alloc_init_from_memory(memory, 0), nullptr);
    // The block would start 16 bytes below the top of the address space, so adding 32 wraps its
    // end past zero.
    EXPECT_EQ(zo_alloc_init_from_memory(reinterpret_cast<void *>(UINTPTR_MAX - 15), 32), nullptr);
    alloc_arena *a = zo_alloc_init_from_memory(memory, sizeof memory);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->owns_memory, 0);
    EXPECT_EQ(a->capacity, sizeof memory);
    // 20 rounds to 24, so the next block starts at memory + 24, and its 16 bytes end exactly at
    // 40.
    EXPECT_EQ(zo_alloc_allocate(a, 20), memory);
    EXPECT_EQ(zo_alloc_allocate(a, 16), memory + 24);
    EXPECT_EQ(zo_alloc_allocate(a, 1), nullptr);
    // A full arena can still open a scope, because entering one takes no bytes from the block.
    ASSERT_EQ(zo_alloc_enter_scope(a), result_ok);
    EXPECT_EQ(zo_alloc_leave_scope(a), result_ok);
    zo_alloc_deinit(a);  // the sanitizer flags a free of this stack block
}

}  // namespace
