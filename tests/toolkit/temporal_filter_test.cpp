/*
 * Feeds streams of samples into each kind of filter and checks the filtered value, the sample
 * count and the raw reads, for the integer and the float variant. The kReads table drives most of
 * it: feed puts a row's samples in order, and the two parameterized tests read once after the last
 * put. The remaining tests cover creation limits, initial samples, reset, ignored puts and reads
 * of unfiltered slots. Output variables often start at a marker value, because several reads leave
 * the caller's value alone when they have nothing to give.
 */
#include "toolkit/temporal_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

using filter_ptr = std::unique_ptr<temporal_filter, decltype(&filter_destroy)>;

// A refused creation comes back as an empty pointer, for which unique_ptr never runs the deleter,
// so callers can test the result directly.
filter_ptr make(uint32_t type, uint32_t length, const int32_t *initial = nullptr,
                uint32_t elements = 1) {
    return {filter_create(type, length, initial, elements), filter_destroy};
}
filter_ptr make_f(uint32_t type, uint32_t length, const float *initial = nullptr,
                  uint32_t elements = 1) {
    return {filter_create_f(type, length, initial, elements), filter_destroy};
}

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr uint32_t kSecond = 1000000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One stream of scalar samples and what the filter reads after the last put.
struct read_case {
    const char *name;
    uint32_t type;
    uint32_t length;
    std::vector<int32_t> samples;
    std::vector<uint64_t> timestamps;  // empty: all 0
    // Read only for the weighted mean, whose rows need one entry per sample.
    std::vector<float> weights;        // the weighted mean's put
    uint32_t max_age;
    uint32_t min_count;
    // Leaving an expectation out skips that variant's test for the row. The overflow and NaN rows
    // do so for float, where only the integer form has a definite value to compare.
    std::optional<int32_t> expect_int;
    std::optional<float> expect_float;
    // Shared by both variants, so it is left out where they count differently, as in
    // timed_age_zero.
    std::optional<uint32_t> expect_count;
};

// With min_count 1 the timed types use max_age as a window; a larger min_count may reach past it.
// timed_min_count_takes_old has samples 2 s apart and a 1 s window, yet min_count 3 takes {9, 6,
// 4} and reads 6. The decaying mean weighs a sample by 1 - age / max_age, down to 0: {10, 20} half
// a second apart read (20 + 0.5 x 10) / 1.5 = 16.67, or 17 as an integer. In
// weighted_nan_reads_zero each product passes the float range, one to each infinity; their sum is
// NaN, and the integer read gives 0.
const read_case kReads[] = {
    // Integer means round half up in single precision, then truncate.
    {"mean_rounds_down", 0, 3, {1, 2, 4}, {}, {}, 0, 0, 2, 7.0f / 3, 3},
    {"mean_runs_as_ring", 0, 3, {1, 2, 4, 10}, {}, {}, 0, 0, 5, 16.0f / 3, 3},
    {"mean_negative_half", 0, 2, {-3, -2}, {}, {}, 0, 0, -2, -2.5f, 2},
    {"mean_sum_beyond_int32", 0, 2, {kMax, kMax}, {}, {}, 0, 0, kMax, 2147483648.0f, 2},
    {"mean_sum_below_int32", 0, 3, {kMin, kMin, kMin}, {}, {}, 0, 0, kMin, -2147483648.0f, 3},
    {"trimmed_drops_both_ends", 1, 5, {1, 9, 5}, {}, {}, 0, 0, 5, 5.0f, 3},
    {"trimmed_two_is_plain_mean", 1, 5, {1, 9}, {}, {}, 0, 0, 5, 5.0f, 2},
    {"trimmed_truncates", 1, 4, {1, 2, 3, 8}, {}, {}, 0, 0, 2, 2.5f, 4},
    {"trimmed_truncates_toward_zero", 1, 4, {-7, -1, -2, -3}, {}, {}, 0, 0, -2, -2.5f, 4},
    {"trimmed_evicted_minimum_rescans", 1, 3, {1, 9, 5, 4}, {}, {}, 0, 0, 5, 5.0f, 3},
    {"trimmed_evicted_maximum_rescans", 1, 3, {9, 1, 5, 4}, {}, {}, 0, 0, 4, 4.0f, 3},
    {"trimmed_sum_beyond_int32", 1, 3, {kMax, kMax, kMax}, {}, {}, 0, 0, kMax, 2147483648.0f, 3},
    {"timed_sparse_reads_newest",
     2,
     5,
     {5, 100, 7},
     {2 * kSecond, 4 * kSecond, 6 * kSecond},
     {},
     kSecond,
     1,
     7,
     7.0f,
     1},
    {"timed_dense_trims", 2, 5, {1, 9, 5}, {100000, 200000, 300000}, {}, kSecond, 1, 5, 5.0f, 3},
    {"timed_min_count_takes_old",
     2,
     5,
     {1, 9, 6, 4},
     {2 * kSecond, 4 * kSecond, 6 * kSecond, 8 * kSecond},
     {},
     kSecond,
     3,
     6,
     6.0f,
     3},
    {"timed_full_ring_counts_new_once",
     2,
     3,
     {1, 2, 3, 10, 20},
     {100000, 200000, 300000, 400000, 500000},
     {},
     kSecond,
     1,
     10,
     10.0f,
     3},
    // Age 0: the float form keeps every stored sample, the integer form only
    // the min_count newest.
    {"timed_age_zero", 2, 4, {1, 9, 5, 7}, {}, {}, 0, 1, 7, 6.0f, std::nullopt},
    {"median_filling_counts_zeros", 3, 5, {3, 4}, {}, {}, 0, 0, 0, 0.0f, 2},
    {"median_full", 3, 5, {3, 4, 1, 5, 2}, {}, {}, 0, 0, 3, 3.0f, 5},
    {"median_even_takes_upper", 3, 4, {1, 2, 3, 4}, {}, {}, 0, 0, 3, 3.0f, 4},
    {"median_ring_drops_oldest", 3, 3, {5, 1, 9, 7}, {}, {}, 0, 0, 7, 7.0f, 3},
    {"weighted_mean", 4, 4, {10, 20}, {100000, 200000}, {1.0f, 3.0f}, kSecond, 1, 18, 17.5f, 2},
    {"weighted_light_samples_fall_back",
     4,
     4,
     {10, 20},
     {100000, 200000},
     {0.0f, 0.0f},
     kSecond,
     1,
     20,
     20.0f,
     0},
    {"weighted_outside_window",
     4,
     4,
     {10, 30},
     {kSecond, 3 * kSecond},
     {1.0f, 1.0f},
     kSecond,
     1,
     30,
     30.0f,
     1},
    {"weighted_overflow_saturates",
     4,
     4,
     {kMax},
     {100000},
     {1e30f},
     kSecond,
     1,
     kMax,
     std::nullopt,
     1},
    {"weighted_nan_reads_zero",
     4,
     4,
     {kMax, kMin},
     {100000, 200000},
     {1e30f, 1e30f},
     kSecond,
     1,
     0,
     std::nullopt,
     2},
    {"weighted_nan_weight_ignored", 4, 4, {10}, {100000}, {kNaN}, kSecond, 1, 10, 10.0f, 0},
    {"weighted_cumulative_light_not_counted",
     4,
     4,
     {10, 20},
     {100000, 200000},
     {1.0f, 0.0f},
     kSecond,
     3,
     10,
     10.0f,
     1},
    {"decaying_half_weight", 5, 4, {10, 20}, {500000, 1000000}, {}, kSecond, 1, 17, 50.0f / 3, 2},
    {"decaying_cumulative_is_mean",
     5,
     4,
     {10, 20},
     {500000, 1000000},
     {},
     kSecond,
     3,
     15,
     15.0f,
     2},
    {"decaying_old_taken_with_zero_weight",
     5,
     4,
     {10, 20, 40},
     {kSecond, 1500000, 4 * kSecond},
     {},
     kSecond,
     2,
     40,
     40.0f,
     2},
    {"decaying_age_zero_outside", 5, 4, {10, 20, 30}, {}, {}, 0, 1, 30, 30.0f, 1},
};

class FilterReads : public ::testing::TestWithParam<read_case> {};

// The caller must pass as_float to match how the filter was created, since a put of the wrong
// variant is ignored and the test would then read an empty filter.
void feed(temporal_filter *f, const read_case &c, bool as_float) {
    for (size_t i = 0; i < c.samples.size(); ++i) {
        // A non-empty timestamps vector needs one entry per sample, as it is indexed without a
        // check.
        const uint64_t ts = c.timestamps.empty() ? 0 : c.timestamps[i];
        // The float filter carries a second element at twice the first, to
        // show elements are filtered apart.
        const int32_t x[2] = {c.samples[i], c.samples[i]};
        const float xf[2] = {static_cast<float>(c.samples[i]), 2.0f * c.samples[i]};
        // The weighted mean needs its own put because it ignores the general one.
        if (c.type == filter_type_timed_weighted_mean) {
            if (as_float)
                filter_put_timed_weighted_mean_f(f, xf, ts, c.max_age, c.min_count, c.weights[i]);
            else
                filter_put_timed_weighted_mean(f, x, ts, c.max_age, c.min_count, c.weights[i]);
        } else if (as_float) {
            filter_put_data_f(f, xf, ts, c.max_age, c.min_count);
        } else {
            filter_put_data(f, x, ts, c.max_age, c.min_count);
        }
    }
}

TEST_P(FilterReads, IntegerVariant) {
    const read_case &c = GetParam();
    if (!c.expect_int) GTEST_SKIP();
    filter_ptr f = make(c.type, c.length);
    ASSERT_TRUE(f);
    feed(f.get(), c, false);
    // A marker no row expects, so a read that writes nothing fails. Starting at 0 would hide that
    // in rows that expect 0, such as median_filling_counts_zeros.
    int32_t out = 12345;
    filter_get_data(f.get(), &out);
    EXPECT_EQ(out, *c.expect_int);
    if (c.expect_count) {
        EXPECT_EQ(filter_get_count(f.get()), *c.expect_count);
    }
}

TEST_P(FilterReads, FloatVariant) {
    const read_case &c = GetParam();
    if (!c.expect_float) GTEST_SKIP();
    // Two elements per sample, to match the pair that feed builds for the float form.
    filter_ptr f = make_f(c.type, c.length, nullptr, 2);
    ASSERT_TRUE(f);
    feed(f.get(), c, true);
    float out[2] = {12345.0f, 12345.0f};
    filter_get_data_f(f.get(), out);
    EXPECT_FLOAT_EQ(out[0], *c.expect_float);
    // Doubling every sample doubles a mean, a trimmed mean and a median alike, so one expectation
    // serves both elements. Any mixing between elements would break the ratio.
    EXPECT_FLOAT_EQ(out[1], 2.0f * *c.expect_float);
    if (c.expect_count) {
        EXPECT_EQ(filter_get_count(f.get()), *c.expect_count);
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, FilterReads, ::testing::ValuesIn(kReads),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FilterCreate, RefusesEmptyAndImpossibleSizes) {
    struct size_case {
        uint32_t type, length, elements;
    };
    // The limit applies to length x elements, not to length alone, and the product has to be
    // formed in more than 32 bits: 2^31 x 4 is 2^33, which wraps to 0 just as 2^16 x 2^16 does. In
    // the last row the length is within the limit by itself and only the second element takes it
    // over.
    const size_case refused[] = {
        {0, 0, 1},
        {0, 5, 0},
        {3, UINT32_MAX, UINT32_MAX},
        {2, 1u << 31, 4},
        {0, 1u << 16, 1u << 16},  // wraps to 0 in 32 bits
        {1, filter_max_ring_values + 1, 1},
        {4, filter_max_ring_values / 2 + 1, 2},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(::testing::Message() << c.type << " " << c.length << " " << c.elements);
        EXPECT_FALSE(make(c.type, c.length, nullptr, c.elements));
        EXPECT_FALSE(make_f(c.type, c.length, nullptr, c.elements));
    }
    // The largest accepted sizes, one reached by length alone and one shared among four elements,
    // so that the limit is not tightened by accident.
    EXPECT_TRUE(make(3, filter_max_ring_values, nullptr, 1));
    EXPECT_TRUE(make_f(2, filter_max_ring_values / 4, nullptr, 4));
}

TEST(FilterCreate, InitialSampleIsTheFirstSampleOfEveryType) {
    // The two elements have opposite signs, and the float pair swaps them, so a minimum, maximum
    // or sum that started from 0 instead of the first sample would show up in one of them.
    const int32_t initial[2] = {7, -40};
    const float initial_f[2] = {-7.5f, 40.0f};
    for (uint32_t type = 0; type <= 5; ++type) {
        SCOPED_TRACE(type);
        filter_ptr f = make(type, 4, initial, 2);
        filter_ptr g = make_f(type, 4, initial_f, 2);
        EXPECT_EQ(filter_get_count(f.get()), 1u);
        EXPECT_EQ(filter_get_count(g.get()), 1u);
        int32_t last[2] = {};
        float last_f[2] = {};
        // Checked for the median too: the raw read returns the stored sample, whatever the empty
        // slots do to the filtered value.
        filter_get_last_unfiltered_data(f.get(), last);
        filter_get_last_unfiltered_data_f(g.get(), last_f);
        EXPECT_EQ(last[0], 7);
        EXPECT_EQ(last[1], -40);
        EXPECT_EQ(last_f[0], -7.5f);
        if (type == filter_type_median) continue;  // the empty slots count as 0
        int32_t out[2] = {};
        float out_f[2] = {};
        filter_get_data(f.get(), out);
        filter_get_data_f(g.get(), out_f);
        EXPECT_EQ(out[0], 7);
        EXPECT_EQ(out[1], -39);  // -40 + 0.5 truncates toward zero
        EXPECT_EQ(out_f[0], -7.5f);
        EXPECT_EQ(out_f[1], 40.0f);
    }
}

// The first sample is neither overwritten by the next put nor skipped when
// the ring wraps.
TEST(FilterCreate, InitialSampleStaysInTheRing) {
    const int32_t one = 1;
    // Four samples pass through three slots, so the initial 1 has to be the one evicted.
    filter_ptr trimmed = make(filter_type_trimmed_mean, 3, &one);
    for (int32_t x : {2, 3, 4}) filter_put_data(trimmed.get(), &x, 0, 0, 0);
    int32_t out = 0;
    filter_get_data(trimmed.get(), &out);
    EXPECT_EQ(out, 3);  // ring {2, 3, 4}

    const int32_t hundred = 100;
    // The window reaches back to timestamp 0, where the initial sample sits, so 100 takes part.
    // Without it only {10, 20} would remain and the read would be a plain mean of 15.
    filter_ptr timed = make(filter_type_timed_trimmed_mean, 4, &hundred);
    int32_t x = 10;
    filter_put_data(timed.get(), &x, 1000, kSecond, 2);
    x = 20;
    filter_put_data(timed.get(), &x, 2000, kSecond, 2);
    filter_get_data(timed.get(), &out);
    EXPECT_EQ(out, 20);  // {100, 10, 20} trimmed
    EXPECT_EQ(filter_get_count(timed.get()), 3u);

    const float ten = 10.0f;
    // The initial sample counts with weight 1, giving (10 + 30) / 2 = 20. If it were stored
    // without a weight, the weighted mean would be 30.
    filter_ptr weighted = make_f(filter_type_timed_weighted_mean, 4, &ten);
    const float thirty = 30.0f;
    filter_put_timed_weighted_mean_f(weighted.get(), &thirty, 1000, kSecond, 2, 1.0f);
    float out_f = 0.0f;
    filter_get_data_f(weighted.get(), &out_f);
    EXPECT_FLOAT_EQ(out_f, 20.0f);

    // Half a second after the initial sample it weighs 0.5 beside the new
    // one; a put over slot 0 would have weighed an empty slot instead.
    filter_ptr decaying = make(filter_type_decaying_mean, 4, &hundred);
    x = 10;
    filter_put_data(decaying.get(), &x, kSecond / 2, kSecond, 1);
    filter_get_data(decaying.get(), &out);
    EXPECT_EQ(out, 40);  // (10 + 0.5 x 100) / 1.5

    // The newest raw sample must move on with the first put instead of staying at the initial one.
    filter_ptr newest = make(filter_type_trimmed_mean, 3, &one);
    x = 2;
    filter_put_data(newest.get(), &x, 0, 0, 0);
    filter_get_last_unfiltered_data(newest.get(), &out);
    EXPECT_EQ(out, 2);
}

// Loading a first sample into a running mean starts it afresh: the next
// puts fill behind it and the ring then evicts it first.
TEST(FilterCreate, LoadingIntoARunningMeanKeepsItsSumTrue) {
    filter_ptr f = make(filter_type_mean, 3);
    // Four puts into three slots leave the ring wrapped and a running sum of 2 + 3 + 4 = 9.
    for (int32_t x : {1, 2, 3, 4}) filter_put_data(f.get(), &x, 0, 0, 0);
    const int32_t five = 5;
    // Loading has to restart the count, the position and the sum together. If the old 9 stayed in
    // the sum, the read below would give 9 + 5 = 14.
    filter_load_initial_data(f.get(), &five);
    int32_t out = 0;
    filter_get_data(f.get(), &out);
    EXPECT_EQ(out, 5);
    // 6 and 7 fill the free slots and 8 evicts the 5. The mean is right only if exactly that 5 is
    // taken back out of the sum.
    for (int32_t x : {6, 7, 8}) filter_put_data(f.get(), &x, 0, 0, 0);
    filter_get_data(f.get(), &out);
    EXPECT_EQ(out, 7);  // {6, 7, 8}
    EXPECT_EQ(filter_get_count(f.get()), 3u);
}

TEST(FilterReset, EmptiesOrReloads) {
    for (uint32_t type = 0; type <= 5; ++type) {
        SCOPED_TRACE(type);
        filter_ptr f = make(type, 3);
        const int32_t x = 9;
        // Each type accepts one of these two kinds of put and ignores the other, so running both
        // loops fills every filter without a branch. Four puts into a ring of 3 also make sure
        // that it has wrapped before the reset.
        for (int i = 0; i < 4; ++i)
            filter_put_timed_weighted_mean(f.get(), &x, 1000u * i, kSecond, 1, 1.0f);
        for (int i = 0; i < 4; ++i) filter_put_data(f.get(), &x, 1000u * i, kSecond, 1);
        filter_reset(f.get(), nullptr);
        EXPECT_EQ(filter_get_count(f.get()), 0u);
        int32_t out = 77;
        filter_get_data(f.get(), &out);
        // Empty count-based filters keep the caller's value; the weighted
        // types always answer, with 0 when empty.
        EXPECT_EQ(out, type <= filter_type_median ? 77 : 0);
        filter_get_last_unfiltered_data(f.get(), &out);
        EXPECT_EQ(out, type <= filter_type_median ? 77 : 0);

        const int32_t initial = -4;
        // Reset with a sample ends in the same state as creation with one: a count of 1 and that
        // sample as the newest.
        filter_reset(f.get(), &initial);
        EXPECT_EQ(filter_get_count(f.get()), 1u);
        filter_get_last_unfiltered_data(f.get(), &out);
        EXPECT_EQ(out, -4);
    }
    // Both variants accept a null filter and do nothing; not crashing is the whole check.
    filter_reset(nullptr, nullptr);
    filter_reset_f(nullptr, nullptr);
}

TEST(FilterPut, IgnoredWhereTheFilterCannotTakeIt) {
    const int32_t x = 5;
    const float xf = 5.0f;
    filter_ptr weighted = make(filter_type_timed_weighted_mean, 3);
    // The general put carries no weight, so the weighted mean ignores it and its count stays 0.
    filter_put_data(weighted.get(), &x, 1000, kSecond, 1);
    EXPECT_EQ(filter_get_count(weighted.get()), 0u);

    filter_ptr mean = make(filter_type_mean, 3);
    // Three puts a plain mean has to ignore: the weighted form, the float form on an integer
    // filter, and a null sample. The count shows that none of them took a slot.
    filter_put_timed_weighted_mean(mean.get(), &x, 1000, kSecond, 1, 1.0f);
    filter_put_data_f(mean.get(), &xf, 1000, kSecond, 1);  // wrong variant
    filter_put_data(mean.get(), nullptr, 0, 0, 0);
    EXPECT_EQ(filter_get_count(mean.get()), 0u);
    float out_f = 3.0f;
    // Reads of the wrong variant leave the output as it was, for the filtered value and for the
    // raw slot alike.
    filter_get_data_f(mean.get(), &out_f);
    filter_get_current_data_f(mean.get(), &out_f);  // an integer filter has no float ring
    EXPECT_EQ(out_f, 3.0f);

    // Creation does not check the type, so an unknown one gives a real filter that ignores puts
    // and leaves outputs untouched. Callers cannot rely on a null result to detect a bad type.
    filter_ptr unknown = make(9, 3);
    ASSERT_TRUE(unknown);
    filter_put_data(unknown.get(), &x, 0, 0, 0);
    int32_t out = 3;
    filter_get_data(unknown.get(), &out);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(filter_get_count(unknown.get()), 0u);

    // A null filter is accepted everywhere here: puts and reads do nothing, and the count and
    // length read as 0.
    filter_put_data(nullptr, &x, 0, 0, 0);
    filter_get_data(nullptr, &out);
    EXPECT_EQ(filter_get_count(nullptr), 0u);
    EXPECT_EQ(filter_get_filter_length(nullptr), 0u);
    filter_destroy(nullptr);
}

TEST(FilterRawReads, LastSampleOfEveryPlacement) {
    struct last_case {
        uint32_t type, length;
        std::vector<int32_t> samples;
        int32_t expect;
    };
    // The rows leave the ring partly filled, exactly full or wrapped, since the newest sample sits
    // in a different place each time. With exactly three samples in three slots the next position
    // has gone back to 0, so the newest is found only by stepping back across the end. The
    // weighted mean is absent because it ignores the put used below.
    const last_case cases[] = {
        {filter_type_median, 5, {3, 4}, 4},
        {filter_type_mean, 3, {1, 2, 3, 4, 5}, 5},
        {filter_type_trimmed_mean, 3, {1, 2, 3, 4}, 4},
        {filter_type_timed_trimmed_mean, 3, {1, 2, 3}, 3},
        {filter_type_decaying_mean, 2, {1, 2, 3}, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        filter_ptr f = make(c.type, c.length);
        uint64_t ts = 0;
        for (int32_t x : c.samples) filter_put_data(f.get(), &x, ts += 1000, kSecond, 1);
        int32_t out = 0;
        filter_get_last_unfiltered_data(f.get(), &out);
        EXPECT_EQ(out, c.expect);
    }
}

TEST(FilterRawReads, DiffAveragesNewestFiveOrAll) {
    filter_ptr f = make(filter_type_mean, 8);
    filter_ptr g = make_f(filter_type_mean, 8);
    // Eight samples fill the ring exactly, enough to tell an average of the newest five from one
    // of everything.
    for (int32_t x = 1; x <= 8; ++x) {
        const float xf = static_cast<float>(x);
        filter_put_data(f.get(), &x, 0, 0, 0);
        filter_put_data_f(g.get(), &xf, 0, 0, 0);
    }
    // With a reference of 0 the difference is the average itself. The variants differ on purpose
    // here: the integer form uses at most the five newest samples, while the float form uses all
    // it holds.
    const int32_t zero = 0;
    const float zero_f = 0.0f;
    int32_t out = 0;
    float out_f = 0.0f;
    filter_get_diff(f.get(), &zero, &out);
    filter_get_diff_f(g.get(), &zero_f, &out_f);
    EXPECT_EQ(out, 6);       // (4 + .. + 8) / 5
    EXPECT_EQ(out_f, 4.5f);  // (1 + .. + 8) / 8
}

TEST(FilterRawReads, DiffOfDistantValuesSaturates) {
    struct diff_case {
        int32_t sample, reference, expect;
    };
    // The difference is an absolute one, so its range is twice that of int32_t and must be worked
    // out wider. kMax against -1 is 2^31, one more than fits, and kMin against 0 has the same
    // magnitude; both stop at kMax. The last row is large but still fits, so it has to come
    // through exactly as 2000000000.
    const diff_case cases[] = {
        {kMin, kMax, kMax},
        {kMax, -1, kMax},
        {kMin, 0, kMax},
        {-1000000000, 1000000000, 2000000000},
    };
    for (const auto &c : cases) {
        filter_ptr f = make(filter_type_mean, 2);
        filter_put_data(f.get(), &c.sample, 0, 0, 0);
        int32_t out = 0;
        filter_get_diff(f.get(), &c.reference, &out);
        EXPECT_EQ(out, c.expect) << c.sample << " " << c.reference;
    }
    int32_t out = 5;
    filter_ptr empty = make(filter_type_mean, 2);
    filter_get_diff(empty.get(), &out, &out);
    EXPECT_EQ(out, 5);
}

TEST(FilterRawReads, CurrentSlotIsTheOneToBeOverwritten) {
    struct current_case {
        uint32_t type;
        std::vector<float> samples;
        float expect;
    };
    // In a full ring of 3 the current slot holds the oldest sample: {1, 2, 3, 4} is stored as {4,
    // 2, 3}, and 2 goes next. While the ring is filling the types differ. After {1, 2} the mean
    // reads 1, its oldest sample, but the timed trimmed mean reads 0 from the slot that is still
    // empty.
    const current_case cases[] = {
        {filter_type_mean, {}, 0.0f},
        {filter_type_mean, {1, 2}, 1.0f},
        {filter_type_median, {1, 2, 3, 4}, 2.0f},
        {filter_type_timed_trimmed_mean, {1, 2}, 0.0f},
        {filter_type_timed_trimmed_mean, {1, 2, 3, 4}, 2.0f},
    };
    for (const auto &c : cases) {
        filter_ptr f = make_f(c.type, 3);
        uint64_t ts = 0;
        for (float x : c.samples) filter_put_data_f(f.get(), &x, ts += 1000, kSecond, 1);
        // Starts at -1 because 0 is a valid answer here: an empty slot reads as 0 and is written
        // out, unlike a read that leaves the output alone.
        float out = -1.0f;
        filter_get_current_data_f(f.get(), &out);
        EXPECT_EQ(out, c.expect) << c.type << " after " << c.samples.size();
    }
}

}  // namespace
