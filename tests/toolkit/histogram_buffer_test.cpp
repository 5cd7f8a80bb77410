/*
 * Checks the layout of a histogram placed in a caller's buffer: the record first, six equally
 * sized bin arrays behind it, and the cursor left just past the last.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "toolkit/histogram_buffer.h"

namespace {

struct layout_case {
    uint32_t bins;
    size_t block;  // bytes of one bin array
};

TEST(HistogramBuffer, ArraysFollowTheRecordInEightByteBlocks) {
    // Three 4-byte bins take 12 bytes, padded to 16; with zero bins all six arrays start at the
    // record's end.
    const layout_case cases[] = {{3, 16}, {2, 8}, {256, 1024}, {0, 0}, {1, 8}};
    for (const layout_case &c : cases) {
        // The largest case, 256 bins, takes 6 * 1024 bytes, leaving 88 for the record.
        alignas(8) uint8_t buffer[80 + 6 * 1024 + 8] = {};
        uint8_t *cursor = buffer;
        kvo_histogram *h = allocate_histogram_from_buffer(&cursor, c.bins);
        ASSERT_EQ(reinterpret_cast<uint8_t *>(h), buffer);
        const size_t record = (sizeof(kvo_histogram) + 7) & ~size_t{7};
        EXPECT_EQ(static_cast<size_t>(cursor - buffer), record + 6 * c.block) << c.bins;
        uint32_t *const arrays[] = {h->r, h->g, h->b, h->sum, h->channels, h->luma};
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(reinterpret_cast<uint8_t *>(arrays[k]), buffer + record + k * c.block);
    }
}

TEST(HistogramBuffer, NullCursorGivesNothing) {
    EXPECT_EQ(allocate_histogram_from_buffer(nullptr, 4), nullptr);
    uint8_t *cursor = nullptr;
    EXPECT_EQ(allocate_histogram_from_buffer(&cursor, 4), nullptr);
    EXPECT_EQ(cursor, nullptr);
}

}  // namespace
