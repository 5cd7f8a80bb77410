/*
 * Checks that zo::saturating_trunc drops the fraction of a float, gives the nearer limit of the
 * integer type for values outside its range, infinities included, and gives 0 for NaN.
 */
#include "toolkit/saturating_cast.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(SaturatingTrunc, TakesTheNearerEndOutsideTheRange) {
    EXPECT_EQ(zo::saturating_trunc<int32_t>(2147483520.0f), 2147483520);  // largest castable
    // This is 2^31, the very next float after 2147483520, since floats lie 128 apart there.
    // INT32_MAX itself has no exact float and would round up to 2^31.
    EXPECT_EQ(zo::saturating_trunc<int32_t>(2147483648.0f), INT32_MAX);
    EXPECT_EQ(zo::saturating_trunc<int32_t>(-2147483648.0f), INT32_MIN);
    EXPECT_EQ(zo::saturating_trunc<int32_t>(-3e9f), INT32_MIN);
    EXPECT_EQ(zo::saturating_trunc<int32_t>(-2.7f), -2);
    EXPECT_EQ(zo::saturating_trunc<uint32_t>(4294967040.0f), 4294967040u);
    EXPECT_EQ(zo::saturating_trunc<uint32_t>(4294967296.0f), UINT32_MAX);
    EXPECT_EQ(zo::saturating_trunc<uint32_t>(-0.5f), 0u);
    EXPECT_EQ(zo::saturating_trunc<uint16_t>(65534.9f), 65534);
    EXPECT_EQ(zo::saturating_trunc<uint16_t>(70000.0f), 65535);
    EXPECT_EQ(zo::saturating_trunc<uint16_t>(-kInf), 0);
    EXPECT_EQ(zo::saturating_trunc<int32_t>(kInf), INT32_MAX);
}

TEST(SaturatingTrunc, NotANumberGivesZero) {
    EXPECT_EQ(zo::saturating_trunc<int32_t>(kNaN), 0);
    EXPECT_EQ(zo::saturating_trunc<uint32_t>(kNaN), 0u);
    EXPECT_EQ(zo::saturating_trunc<uint16_t>(kNaN), 0);
}

}  // namespace
