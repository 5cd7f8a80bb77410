/*
 * Writes typed values with zo::byte_writer and checks the resulting bytes, partly by reading them
 * back with zo::byte_reader. A write that does not fit changes nothing and makes later sequential
 * writes fail as well. Pokes and sub-ranges work at explicit offsets on a const writer.
 */
#include "toolkit/byte_writer.h"

#include <gtest/gtest.h>

#include <array>

#include "toolkit/byte_reader.h"

namespace {

TEST(ByteWriter, WritesLittleEndianInOrderAsTheReaderReadsIt) {
    std::array<uint8_t, 11> block{};
    zo::byte_writer w(block);
    EXPECT_TRUE(w.write<uint8_t>(0x01));
    EXPECT_TRUE(w.write<uint16_t>(0x1234));
    EXPECT_TRUE(w.write<uint32_t>(0x12345678u));
    EXPECT_TRUE(w.write(1.0f));
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(w.remaining(), 0u);
    // Literal bytes pin the layout itself; the round trip below would also pass if writer and
    // reader shared the same wrong byte order.
    const std::array<uint8_t, 11> expected = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34,
                                              0x12, 0x00, 0x00, 0x80, 0x3f};
    EXPECT_EQ(block, expected);
    zo::byte_reader r(block);
    EXPECT_EQ(r.get<uint8_t>(), 0x01);
    EXPECT_EQ(r.get<uint16_t>(), 0x1234);
    EXPECT_EQ(r.get<uint32_t>(), 0x12345678u);
    EXPECT_EQ(r.get<float>(), 1.0f);
}

TEST(ByteWriter, ShortWriteFailsStickyAndLeavesTheBlock) {
    std::array<uint8_t, 3> block = {7, 7, 7};
    zo::byte_writer w(block);
    EXPECT_FALSE(w.write<uint32_t>(0));
    EXPECT_FALSE(w.ok());
    EXPECT_FALSE(w.write<uint8_t>(0));  // even though one byte would fit
    EXPECT_FALSE(w.fill(0, 1));
    EXPECT_FALSE(w.write_bytes("x", 1));
    EXPECT_EQ(block, (std::array<uint8_t, 3>{7, 7, 7}));
}

TEST(ByteWriter, SubRangesAndPokesAreBoundedWithoutOverflow) {
    std::array<uint8_t, 8> block{};
    const zo::byte_writer w(block);
    EXPECT_TRUE(w.sub(4, 4).ok());
    EXPECT_FALSE(w.sub(6, 4).ok());
    EXPECT_FALSE(w.sub(SIZE_MAX, 2).ok());
    EXPECT_FALSE(w.sub(2, SIZE_MAX).ok());
    // Offset 6 plus 2 bytes ends exactly at 8. The 4-byte poke at the same place would reach 10,
    // and the peek below shows that it did not write even the part that fits.
    EXPECT_TRUE(w.poke<uint16_t>(6, 0xBEEF));
    EXPECT_FALSE(w.poke<uint32_t>(6, 0xFFFFFFFFu));
    EXPECT_FALSE(w.poke<uint8_t>(SIZE_MAX, 1));
    EXPECT_EQ(zo::byte_reader(block).peek<uint16_t>(6), 0xBEEF);
    EXPECT_EQ(block[5], 0);
    // Covers block[1] to block[3]. Filling 3 bytes uses it up, so one more is refused although the
    // parent block goes on; block[0] and block[4] show that the neighbours stay untouched.
    zo::byte_writer tail = w.sub(1, 3);
    EXPECT_TRUE(tail.fill(0xAA, 3));
    EXPECT_FALSE(tail.fill(0xAA, 1));
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[3], 0xAA);
    EXPECT_EQ(block[4], 0);
}

TEST(ByteWriter, NullBlockIsEmpty) {
    zo::byte_writer w(nullptr, 100);
    EXPECT_EQ(w.size(), 0u);
    EXPECT_FALSE(w.skip(1));
    EXPECT_FALSE(zo::byte_writer(nullptr, 4).poke<uint8_t>(0, 1));
}

}  // namespace
