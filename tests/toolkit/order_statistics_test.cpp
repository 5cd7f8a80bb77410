/*
 * Runs the rank selection functions on small arrays and compares each result with a sorted copy of
 * the same range. The exchange functions take a zero-based rank and select in a separate work
 * buffer, while the quicksort one takes a one-based rank and adds optional index arrays and a
 * tolerance. Work buffers and outputs are mostly preset to filler values, so a write to the
 * prefix, or by a refused call, shows as a changed filler.
 */
#include "toolkit/order_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using int_select = int32_t (*)(const int32_t *, int32_t *, uint32_t, uint32_t, uint32_t);

struct int_twin {
    const char *name;
    int_select fn;
};

// Both functions must pass the same checks, so the tests loop over this table and print the name
// with a failure.
const int_twin kIntTwins[] = {
    {"calculate_ith_smallest", calculate_ith_smallest},
    {"calculate_ith_smallest_int32", calculate_ith_smallest_int32},
};

// Ranges placed behind a prefix, so that the offset handling is exercised.
struct range_case {
    std::vector<int32_t> values;
    // Elements before start are the prefix; the range runs from start to the end of values.
    uint32_t start;
};

const range_case kRanges[] = {
    {{5, 1, 4, 2, 3}, 0},
    {{9, 9, 7, -3, 7, 0, 7, 100, -50}, 2},
    {{1, 2, 3, 4, 5, 6, 7, 8}, 0},
    {{8, 7, 6, 5, 4, 3, 2, 1}, 3},
    {{4, 4, 4, 4}, 1},
    {{INT32_MIN, INT32_MAX, 0, -1, 1}, 0},
    {{42}, 0},
};

// Index k of the result is the expected answer for zero-based rank k. The second range drops its
// two 9s and sorts to -50, -3, 0, 7, 7, 7, 100, so ranks 3, 4 and 5 all expect 7.
std::vector<int32_t> sorted_range(const range_case &c) {
    std::vector<int32_t> s(c.values.begin() + c.start, c.values.end());
    std::sort(s.begin(), s.end());
    return s;
}

TEST(OrderStatistics, ExchangePassSelectsEveryRankOfTheRange) {
    for (const auto &twin : kIntTwins) {
        for (const auto &c : kRanges) {
            const uint32_t count = static_cast<uint32_t>(c.values.size()) - c.start;
            const auto expected = sorted_range(c);
            for (uint32_t k = 0; k < count; ++k) {
                // The work buffer is as long as the whole input because results land at start + m,
                // not at m. The filler 12345 occurs in none of the ranges.
                std::vector<int32_t> work(c.values.size(), 12345);
                const auto before = c.values;
                const int32_t got = twin.fn(c.values.data(), work.data(), c.start, count, k);
                EXPECT_EQ(got, expected[k]) << twin.name << " k=" << k;
                EXPECT_EQ(c.values, before) << twin.name;
                // The work range is partially ordered around rank k and a
                // permutation of the input range; the prefix is not touched.
                for (uint32_t m = 0; m < c.start; ++m) EXPECT_EQ(work[m], 12345);
                // Neighbours of rank k may equal the result, since duplicates can fall on both
                // sides, so the comparisons are not strict.
                for (uint32_t m = 0; m < count; ++m) {
                    if (m < k) {
                        EXPECT_LE(work[c.start + m], got);
                    } else if (m > k) {
                        EXPECT_GE(work[c.start + m], got);
                    }
                }
                // The ordering check alone would accept a range in which one value was lost and
                // another doubled; sorting the work range and comparing it with the input rules
                // that out.
                std::vector<int32_t> w(work.begin() + c.start, work.end());
                std::sort(w.begin(), w.end());
                EXPECT_EQ(w, expected);
            }
        }
    }
}

TEST(OrderStatistics, FloatTwinMatchesSortedOrder) {
    // The two 3.25 values occupy ranks 4 and 5, and -1e-30 must sort just below negative zero.
    const std::vector<float> values = {0.5f, -2.0f, 3.25f, 3.25f, -0.0f, 1e30f, -1e-30f};
    auto expected = values;
    std::sort(expected.begin(), expected.end());
    for (uint32_t k = 0; k < values.size(); ++k) {
        std::vector<float> work(values.size());
        EXPECT_EQ(calculate_ith_smallest_f(values.data(), work.data(), 0,
                                           static_cast<uint32_t>(values.size()), k),
                  expected[k])
            << k;
    }
}

TEST(OrderStatistics, FloatTwinEndsWithUnorderedValues) {
    // NaN compares false both ways; the passes must still come to rest.
    const std::vector<float> values = {3.0f, NAN, 1.0f, 2.0f};
    std::vector<float> work(values.size());
    // With a NaN present no rank is well defined, so the check accepts any of the four inputs, 1.0
    // being the smallest number among them. Returning at all is the main point.
    const float got = calculate_ith_smallest_f(values.data(), work.data(), 0, 4, 3);
    EXPECT_TRUE(std::isnan(got) || got >= 1.0f);
}

TEST(OrderStatistics, NullSourceSelectsFromZeros) {
    // With start 2 and count 4, the zeros fill slots 2 to 5 and the two leading 7s stay.
    std::vector<int32_t> work(6, 7);
    EXPECT_EQ(calculate_ith_smallest(nullptr, work.data(), 2, 4, 1), 0);
    EXPECT_EQ(work, (std::vector<int32_t>{7, 7, 0, 0, 0, 0}));
    std::vector<float> fwork(3, 7.0f);
    EXPECT_EQ(calculate_ith_smallest_f(nullptr, fwork.data(), 0, 3, 2), 0.0f);
}

TEST(OrderStatistics, RankOutsideTheRangeReadsNothingAndGivesZero) {
    struct bad {
        uint32_t count, k;
    };
    // A valid rank is below count, so {0, 0} has none and {3, 3} is the first one past the end.
    // UINT32_MAX catches a bound check that adds to k and wraps.
    const bad cases[] = {{0, 0}, {3, 3}, {3, 100}, {3, UINT32_MAX}};
    // Exactly sized buffers: any read past them shows under the sanitizer.
    const std::vector<int32_t> values = {-4, -5, -6};
    const std::vector<float> fvalues = {-4.0f, -5.0f, -6.0f};
    for (const auto &c : cases) {
        for (const auto &twin : kIntTwins) {
            std::vector<int32_t> work(3, 9);
            // None of the inputs is 0, so this result cannot be a selected element.
            EXPECT_EQ(twin.fn(values.data(), work.data(), 0, c.count, c.k), 0) << twin.name;
            EXPECT_EQ(work, (std::vector<int32_t>{9, 9, 9}));
        }
        std::vector<float> fwork(3, 9.0f);
        EXPECT_EQ(calculate_ith_smallest_f(fvalues.data(), fwork.data(), 0, c.count, c.k), 0.0f);
    }
    // Rank 1 is valid here and would select -5; the null work buffer alone makes the call return
    // 0.
    EXPECT_EQ(calculate_ith_smallest(values.data(), nullptr, 0, 3, 1), 0);
}

TEST(OrderStatistics, SwapExchangesAndIgnoresNull) {
    float a = 1.0f, b = 2.0f;
    swap_f(&a, &b);
    EXPECT_EQ(a, 2.0f);
    EXPECT_EQ(b, 1.0f);
    swap_f(&a, nullptr);
    swap_f(nullptr, &b);
    EXPECT_EQ(a, 2.0f);
    EXPECT_EQ(b, 1.0f);
}

// Seven values follow a prefix of 100, which is larger than all of them. Sorted, the range is 1,
// 3, 5, 5, 7, 8, 9. Each index equals its position, so a selected index can look up values
// directly.
struct quick_fixture {
    std::vector<float> values = {100.0f, 7.0f, 3.0f, 9.0f, 1.0f, 5.0f, 5.0f, 8.0f};
    std::vector<uint32_t> indices = {0, 1, 2, 3, 4, 5, 6, 7};
    static constexpr uint32_t start = 1;
    static constexpr uint32_t count = 7;
    std::vector<float> sorted() const {
        std::vector<float> s(values.begin() + start, values.end());
        std::sort(s.begin(), s.end());
        return s;
    }
};

TEST(OrderStatistics, QuickselectExactRankWithItsIndex) {
    quick_fixture f;
    const auto expected = f.sorted();
    // Ranks at or below start are ordinary ranks of the range.
    for (uint32_t k = 1; k <= f.count; ++k) {
        std::vector<float> work(f.values.size(), -1.0f);
        // The filler 99 is no position in values, so an index never written fails the bound check
        // before it is used for a lookup.
        std::vector<uint32_t> index_work(f.indices.size(), 99);
        uint32_t selected = 99;
        const auto values_before = f.values;
        const float got =
            calculate_ith_smallest_quicksort(f.values.data(), work.data(), f.indices.data(),
                                             index_work.data(), f.start, f.count, k, 0, &selected);
        // Ranks count from one here: k = 4 expects expected[3], which is 5.
        EXPECT_EQ(got, expected[k - 1]) << k;
        ASSERT_LT(selected, f.values.size());
        // The two 5s sit at positions 5 and 6 and either may be reported, so the value behind the
        // index is compared, not the index.
        EXPECT_EQ(f.values[selected], got) << k;
        EXPECT_GE(selected, f.start);
        EXPECT_EQ(f.values, values_before);
        EXPECT_EQ(work[0], -1.0f);
    }
}

TEST(OrderStatistics, QuickselectInPlaceWithoutWorkOrIndices) {
    quick_fixture f;
    const auto expected = f.sorted();
    uint32_t selected = 1234;
    // Without a work buffer the selection reorders values itself, so the input is not preserved;
    // only the prefix is.
    EXPECT_EQ(calculate_ith_smallest_quicksort(f.values.data(), nullptr, nullptr, nullptr, f.start,
                                               f.count, 4, 0, &selected),
              expected[3]);
    // With no indices passed there is nothing to report, and the output keeps its preset.
    EXPECT_EQ(selected, 1234u);
    EXPECT_EQ(f.values[0], 100.0f);
    std::vector<float> range(f.values.begin() + f.start, f.values.end());
    std::sort(range.begin(), range.end());
    EXPECT_EQ(range, expected);
}

TEST(OrderStatistics, QuickselectWithoutIndexWorkReordersTheIndicesInPlace) {
    quick_fixture f;
    const auto expected = f.sorted();
    std::vector<float> work(f.values.size());
    uint32_t selected = 99;
    const float got = calculate_ith_smallest_quicksort(
        f.values.data(), work.data(), f.indices.data(), nullptr, f.start, f.count, 2, 0, &selected);
    EXPECT_EQ(got, expected[1]);
    ASSERT_LT(selected, f.values.size());
    // The lookup works because only the work copy was reordered; values still has its original
    // order.
    EXPECT_EQ(f.values[selected], got);
    // The indices ride along with the reordered work copy.
    for (uint32_t m = f.start; m < f.start + f.count; ++m)
        EXPECT_EQ(work[m], f.values[f.indices[m]]) << m;
    EXPECT_EQ(f.indices[0], 0u);
}

TEST(OrderStatistics, QuickselectToleranceAcceptsANearRankAndEnds) {
    quick_fixture f;
    const auto expected = f.sorted();
    // A tolerance larger than the rank used to wrap the lower bound and spin.
    for (uint32_t tolerance : {1u, 2u, 5u, 100u, UINT32_MAX}) {
        for (uint32_t k = 1; k <= f.count; ++k) {
            std::vector<float> work(f.values.size());
            const float got =
                calculate_ith_smallest_quicksort(f.values.data(), work.data(), nullptr, nullptr,
                                                 f.start, f.count, k, tolerance, nullptr);
            // The comparison comes before the subtraction so that the unsigned bound cannot wrap,
            // and the upper sum is taken in 64 bits for the same reason. For k = 4 and tolerance 2
            // the ranks 2 to 6 are accepted, so the result must lie between 3 and 8.
            const uint64_t lo = k > tolerance ? k - tolerance : 1;
            const uint64_t hi = std::min<uint64_t>(uint64_t{k} + tolerance, f.count);
            EXPECT_GE(got, expected[lo - 1]) << k << " " << tolerance;
            EXPECT_LE(got, expected[hi - 1]) << k << " " << tolerance;
        }
    }
}

TEST(OrderStatistics, QuickselectRefusesARankOutsideTheRange) {
    quick_fixture f;
    for (uint32_t k : {0u, f.count + 1, UINT32_MAX}) {
        std::vector<float> work(f.values.size(), -1.0f);
        uint32_t selected = 77;
        // A refused rank returns the first element of the whole array, here the prefix value 100,
        // not the first element of the range. The index output and work buffer stay as they were.
        EXPECT_EQ(calculate_ith_smallest_quicksort(f.values.data(), work.data(), f.indices.data(),
                                                   nullptr, f.start, f.count, k, 0, &selected),
                  f.values[0]);
        EXPECT_EQ(selected, 77u);
        EXPECT_EQ(work, std::vector<float>(f.values.size(), -1.0f));
    }
    // An empty range also falls back to the first array element; only a null source gives 0.
    EXPECT_EQ(calculate_ith_smallest_quicksort(f.values.data(), nullptr, nullptr, nullptr, 0, 0, 1,
                                               0, nullptr),
              f.values[0]);
    EXPECT_EQ(
        calculate_ith_smallest_quicksort(nullptr, nullptr, nullptr, nullptr, 0, 3, 1, 0, nullptr),
        0.0f);
}

}  // namespace
