/*
 * Checks a zero-filling array allocator and the owning wrapper built on it. A block is freed by
 * its wrapper unless it has been moved, released or given to a raw pointer slot, and from then on
 * the new holder must free it.
 */
#include "toolkit/owned_array.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/alloc_fail.h"

namespace {

struct pair32 {
    uint32_t a;
    uint32_t b;
};

TEST(AllocateArray, RefusesCountsWhoseSizeIsZeroOrWraps) {
    // An element takes 8 bytes, so with a 64-bit size the middle count is 2^61 and its byte size
    // wraps to exactly 0. Unchecked, it would look like a tiny request.
    const uint64_t counts[] = {0, SIZE_MAX / sizeof(pair32) + 1, UINT64_MAX};
    for (uint64_t n : counts) {
        SCOPED_TRACE(n);
        EXPECT_EQ(zo::allocate_array<pair32>(n), nullptr);
    }
    const long attempts = zo_test::count_allocations([] {
        for (uint64_t n : {uint64_t{0}, uint64_t{SIZE_MAX / 8 + 1}})
            std::free(zo::allocate_array<pair32>(n));
    });
    EXPECT_EQ(attempts, 0) << "a refused count never reaches the allocator";
}

TEST(AllocateArray, GivesZeroFilledElements) {
    pair32 *block = zo::allocate_array<pair32>(5);
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(block[i].a | block[i].b, 0u);
    std::free(block);
    zo_test::alloc_failure fail(0);
    EXPECT_EQ(zo::allocate_array<pair32>(5), nullptr);
}

// Leaks and double frees show under the sanitizer build; the counts here
// show which block each step frees.
TEST(OwnedArray, FreesUnlessHandedOn) {
    uint32_t *slot = zo::allocate_array<uint32_t>(2);
    ASSERT_NE(slot, nullptr);
    {
        zo::owned_array<uint32_t> kept = zo::make_owned_array<uint32_t>(3);
        ASSERT_TRUE(kept);
        kept[2] = 7;
        uint32_t *const block = kept.get();
        // The wrapper is empty after this, so the end of the scope does not free the block that
        // slot now holds.
        kept.give_to(slot);  // frees the slot's old block
        EXPECT_FALSE(kept);
        EXPECT_EQ(slot, block);
        EXPECT_EQ(slot[2], 7u);
        zo::owned_array<uint32_t> dropped = zo::make_owned_array<uint32_t>(1);
        zo::owned_array<uint32_t> moved = std::move(dropped);
        EXPECT_FALSE(dropped);
        EXPECT_TRUE(moved);
    }
    zo::release_block(slot);
    EXPECT_EQ(slot, nullptr);
    zo::release_block(slot);  // an empty slot stays empty
    zo::owned_array<uint32_t> owner = zo::make_owned_array<uint32_t>(1);
    // Releasing gives up ownership without freeing, so the caller frees the block.
    std::free(owner.release());
    EXPECT_FALSE(owner);
}

TEST(OwnedArray, EmptyWhenMemoryFails) {
    zo_test::alloc_failure fail(0);
    EXPECT_FALSE(zo::make_owned_array<uint16_t>(4));
}

}  // namespace
