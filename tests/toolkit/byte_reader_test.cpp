/*
 * Reads typed values from byte blocks through zo::byte_reader and checks bounds, failure and
 * alignment. Sequential reads advance a position and stay failed after the first short one, while
 * peek, sub and view take explicit offsets. The sizes near SIZE_MAX are there because offset plus
 * length would wrap to a small number.
 */
#include "toolkit/byte_reader.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Holds 1 + 2 + 4 + 4 bytes with no padding, so the wider values sit at the odd offsets 1, 3 and
// 7.
constexpr std::array<uint8_t, 11> kBytes = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34,
                                            0x12, 0x00, 0x00, 0x80, 0x3f};

TEST(ByteReader, ReadsLittleEndianInOrder) {
    zo::byte_reader r(kBytes);
    EXPECT_EQ(r.get<uint8_t>(), 0x01);
    EXPECT_EQ(r.get<uint16_t>(), 0x1234);
    EXPECT_EQ(r.get<uint32_t>(), 0x12345678u);
    EXPECT_EQ(r.get<float>(), 1.0f);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, ShortReadFailsStickyAndLeavesOutput) {
    zo::byte_reader r(std::span<const uint8_t>(kBytes).first(3));
    uint32_t v = 7;
    EXPECT_FALSE(r.read(v));
    EXPECT_EQ(v, 7u);
    EXPECT_FALSE(r.ok());
    uint8_t b = 9;
    EXPECT_FALSE(r.read(b));  // even though one byte would fit
    EXPECT_EQ(b, 9);
}

TEST(ByteReader, SubRangesAreBoundedWithoutOverflow) {
    zo::byte_reader r(kBytes);
    EXPECT_TRUE(r.sub(3, 4).ok());
    EXPECT_EQ(r.sub(3, 4).get<uint32_t>(), 0x12345678u);
    EXPECT_FALSE(r.sub(8, 4).ok());
    // SIZE_MAX + 2 wraps to 1, which a check on the sum would accept as inside 11 bytes.
    EXPECT_FALSE(r.sub(SIZE_MAX, 2).ok());
    EXPECT_FALSE(r.sub(2, SIZE_MAX).ok());
    EXPECT_EQ(r.peek<uint16_t>(1), 0x1234);
    EXPECT_FALSE(r.peek<uint32_t>(9).has_value());
}

TEST(ByteReader, NullBlockIsEmpty) {
    zo::byte_reader r(nullptr, 100);
    EXPECT_EQ(r.size(), 0u);
    EXPECT_FALSE(r.skip(1));
}

}  // namespace

namespace {

TEST(ByteReaderView, SeesAlignedStoredArraysInPlace) {
    alignas(4) const uint8_t block[12] = {1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0x80, 0x3f};
    const zo::byte_reader r(block, sizeof block);
    const auto words = r.view<uint32_t>(0, 2);
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(words->data(), reinterpret_cast<const uint32_t *>(block));
    EXPECT_EQ((*words)[1], 2u);
    EXPECT_EQ(r.view<float>(8, 1).value()[0], 1.0f);
    // An empty view may start exactly at the end, offset 12, but not beyond it; 13 is refused in
    // the next test.
    EXPECT_TRUE(r.view<uint32_t>(12, 0).value().empty());
    EXPECT_EQ(r.position(), 0u) << "a view does not move the reader";
}

TEST(ByteReaderView, RefusesWhatRunsPastTheBlockOrIsMisaligned) {
    alignas(4) const uint8_t block[12] = {};
    const zo::byte_reader r(block, sizeof block);
    struct refused {
        size_t offset, count;
    };
    // Two ranges end at 16, past the 12 bytes; one starts outside; one is misaligned for a 4-byte
    // type. With SIZE_MAX elements, the byte length wraps to 2^64 - 4 for a 64-bit size_t, and
    // adding offset 4 gives 0.
    const refused cases[] = {{0, 4}, {8, 2}, {13, 0}, {2, 1}, {4, SIZE_MAX}, {SIZE_MAX, 1}};
    for (const refused &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " x " << c.count);
        EXPECT_FALSE(r.view<uint32_t>(c.offset, c.count).has_value());
    }
    EXPECT_TRUE(r.view<uint8_t>(3, 9).has_value()) << "bytes have no alignment";
}

}  // namespace
