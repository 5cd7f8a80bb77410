// The exposure computations' shared arithmetic: the quotient the flicker
// detector's row means and moving averages take from a double division
// against the integer division it stands for, on signs, exact multiples,
// their neighbours and the magnitudes where the double form hands over.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "ae/ae_numeric.h"

namespace {

TEST(AeNumeric, TruncatedQuotientIsTheIntegerQuotient) {
    constexpr int64_t edge = int64_t{1} << 52;
    const uint32_t divisors[] = {1, 2, 3, 7, 10, 99, 100, 480, 65535, 4294967295u};
    const int64_t dividends[] = {
        0,           1,    -1,    2147483647, -2147483648LL, edge - 1,
        -(edge - 1), edge, -edge, edge + 1,   INT64_MAX,     INT64_MIN + 1};
    for (uint32_t b : divisors) {
        for (int64_t a : dividends) {
            EXPECT_EQ(zo::truncated_quotient(a, b), a / int64_t{b}) << a << " / " << b;
        }
        // Next to every multiple, where a rounded quotient would cross.
        for (int64_t q : {int64_t{1}, int64_t{12345}, (edge - 1) / b - 1}) {
            for (int64_t d = -1; d <= 1; ++d) {
                for (int64_t sign : {int64_t{1}, int64_t{-1}}) {
                    const int64_t a = sign * (q * int64_t{b} + d);
                    EXPECT_EQ(zo::truncated_quotient(a, b), a / int64_t{b}) << a << " / " << b;
                }
            }
        }
    }
    std::mt19937_64 rng(52);
    for (int i = 0; i < 200000; ++i) {
        const int64_t a = int64_t(rng() >> (rng() % 64)) * (i % 2 ? 1 : -1);
        const uint32_t b = 1 + uint32_t(rng() >> (32 + rng() % 32));
        ASSERT_EQ(zo::truncated_quotient(a, b), a / int64_t{b}) << a << " / " << b;
    }
}

}  // namespace
