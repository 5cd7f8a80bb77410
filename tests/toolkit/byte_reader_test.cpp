#include "toolkit/byte_reader.h"

#include <gtest/gtest.h>

#include <array>

namespace {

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
