/*
 * Resizes filters that already hold samples and checks what survives, then checks creation under
 * failing allocations. Each table row goes through run_resize once as int32_t and once as float:
 * create, put the samples, resize, read, put one more, read again. The second read matters as much
 * as the first, since it shows that the ring, timestamps and weights carried over still support
 * new samples. Ownership follows the pointer a resize returns, which is the old filter itself when
 * the request is refused or the allocation fails. The creation tests count allocations, fail each
 * in turn and inspect the sanitizer's poisoned bytes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "tests/support/address_sanitizer.h"
#include "tests/support/alloc_fail.h"
#include "toolkit/temporal_filter.h"
#include "toolkit/temporal_filter_record.h"

namespace {

constexpr uint32_t kSecond = 1000000;

// Both ends are included, so ramp(1, 6) gives six values; first > last gives an empty vector.
std::vector<int32_t> ramp(int32_t first, int32_t last) {
    std::vector<int32_t> v;
    for (int32_t x = first; x <= last; ++x) v.push_back(x);
    return v;
}

// A filter fed, resized, read, fed once more and read again. Timestamps are
// step_us apart, starting at step_us.
struct resize_case {
    const char *name;
    uint32_t type;
    uint32_t length;
    std::vector<int32_t> samples;
    // Either empty, in which case run_resize passes weight 0, or as long as samples, because it is
    // indexed in step with them.
    std::vector<float> weights;  // the weighted mean's put, then next_weight
    // 0 gives every sample timestamp 0, which suits the rows whose expected values depend on order
    // alone.
    uint64_t step_us;
    uint32_t max_age;
    uint32_t min_count;
    uint32_t new_length;
    // Read straight after the resize, before any further put. The float and integer expectations
    // are separate because the integer form rounds or truncates: 5.5f goes with 6 for the plain
    // mean, 4.5f with 4 for the trimmed one.
    float after_f;
    int32_t after;
    int32_t next;
    float next_weight;
    float next_f_expect;
    int32_t next_expect;
};

// For timed_shrinks_34_to_17 the first read is still 17.5, the trimmed mean of 1..34, though a
// ring of 17 holds only 18..34: the result of the last put survives the resize. The next put works
// from the new ring, and 19..35 trimmed gives 27. In decaying_shrinks the samples lie a quarter of
// max_age apart, so they weigh 1, 0.75, 0.5 and 0.25: (50 + 30 + 15 + 5) / 2.5 = 40. After
// shrinking to 2, adding 60 gives (60 + 0.75 x 50) / 1.75. median_grows reads 1 because the two
// new slots count as 0: {0, 0, 1, 7, 9}.
const resize_case kResizes[] = {
    {"mean_shrinks_to_newest", 0, 4, ramp(1, 6), {}, 0, 0, 0, 2, 5.5f, 6, 7, 0, 6.5f, 7},
    {"mean_grows_and_fills", 0, 4, ramp(1, 6), {}, 0, 0, 0, 6, 4.5f, 5, 7, 0, 5.0f, 5},
    {"trimmed_shrinks", 1, 4, {1, 9, 5, 4, 8}, {}, 0, 0, 0, 3, 5.0f, 5, 6, 0, 6.0f, 6},
    {"trimmed_grows", 1, 3, {1, 9, 5, 4}, {}, 0, 0, 0, 5, 5.0f, 5, 2, 0, 4.5f, 4},
    {"median_shrinks", 3, 5, {3, 1, 4, 1, 5, 9}, {}, 0, 0, 0, 3, 5.0f, 5, 0, 0, 5.0f, 5},
    {"median_grows", 3, 3, {5, 1, 9, 7}, {}, 0, 0, 0, 5, 1.0f, 1, 8, 0, 7.0f, 7},
    {"timed_shrinks_34_to_17",
     2,
     34,
     ramp(1, 34),
     {},
     10000,
     kSecond,
     1,
     17,
     17.5f,
     17,
     35,
     0,
     27.0f,
     27},
    {"timed_grows_34_to_68",
     2,
     34,
     ramp(1, 34),
     {},
     10000,
     kSecond,
     1,
     68,
     17.5f,
     17,
     35,
     0,
     18.0f,
     18},
    {"timed_keeps_timestamps",
     2,
     8,
     {10, 20, 30, 40, 50, 60, 70, 80},
     {},
     kSecond,
     2500000,
     1,
     4,
     70.0f,
     70,
     90,
     0,
     80.0f,
     80},
    {"decaying_shrinks",
     5,
     4,
     {10, 20, 30, 40, 50},
     {},
     250000,
     kSecond,
     1,
     2,
     40.0f,
     40,
     60,
     0,
     97.5f / 1.75f,
     56},
    {"decaying_grows",
     5,
     2,
     {10, 20, 30},
     {},
     250000,
     kSecond,
     1,
     4,
     45.0f / 1.75f,
     26,
     40,
     0,
     72.5f / 2.25f,
     32},
    {"weighted_keeps_weights",
     4,
     4,
     {10, 20},
     {1.0f, 3.0f},
     100000,
     kSecond,
     1,
     8,
     17.5f,
     18,
     30,
     0.0f,
     17.5f,
     18},
};

using filter_ptr = std::unique_ptr<temporal_filter, decltype(&filter_destroy)>;

// T selects the integer or float entry points at compile time, and c.type selects the weighted put
// at run time. weight reaches the filter only for the weighted mean; other types drop it.
template <typename T>
void put(temporal_filter *f, const resize_case &c, int32_t sample, uint64_t ts, float weight) {
    const T x = static_cast<T>(sample);
    if constexpr (std::is_same_v<T, float>) {
        if (c.type == filter_type_timed_weighted_mean)
            filter_put_timed_weighted_mean_f(f, &x, ts, c.max_age, c.min_count, weight);
        else
            filter_put_data_f(f, &x, ts, c.max_age, c.min_count);
    } else {
        if (c.type == filter_type_timed_weighted_mean)
            filter_put_timed_weighted_mean(f, &x, ts, c.max_age, c.min_count, weight);
        else
            filter_put_data(f, &x, ts, c.max_age, c.min_count);
    }
}

// T must match the variant being created, since the same T picks the create, put, resize and read
// calls. Both expectations are compared as floats, which is exact for the small integers in the
// table.
template <typename T>
void run_resize(const resize_case &c, T expect_after, T expect_next) {
    constexpr bool is_float = std::is_same_v<T, float>;
    // Kept as a raw pointer until the resize is done, because the resize may hand back a different
    // filter and an owner attached now would be left with the old pointer.
    temporal_filter *raw = is_float ? filter_create_f(c.type, c.length, nullptr, 1)
                                    : filter_create(c.type, c.length, nullptr, 1);
    ASSERT_TRUE(raw);
    uint64_t ts = 0;
    // ts is advanced before it is passed, so the first sample lands at step_us rather than 0.
    for (size_t i = 0; i < c.samples.size(); ++i)
        put<T>(raw, c, c.samples[i], ts += c.step_us, c.weights.empty() ? 0.0f : c.weights[i]);
    const uint32_t count_before = filter_get_count(raw);

    raw = is_float ? filter_reinit_f(raw, c.new_length) : filter_reinit(raw, c.new_length);
    filter_ptr f(raw, filter_destroy);
    ASSERT_EQ(filter_get_filter_length(f.get()), c.new_length);
    // The weighted and windowed types carry their count across unchanged, even when it exceeds the
    // new length: 34 stays 34 over a ring of 17. Code that walks a ring by count therefore has to
    // bound it by the length as well.
    if (c.type == filter_type_timed_trimmed_mean || c.type == filter_type_decaying_mean ||
        c.type == filter_type_timed_weighted_mean) {
        EXPECT_EQ(filter_get_count(f.get()), count_before);
    }
    T out{};
    if constexpr (is_float)
        filter_get_data_f(f.get(), &out);
    else
        filter_get_data(f.get(), &out);
    EXPECT_FLOAT_EQ(static_cast<float>(out), static_cast<float>(expect_after));

    // ts carries on from the last sample, so the ages of the retained samples count here. In
    // timed_keeps_timestamps 90 arrives one second after 80; the 2.5 s window then holds {70, 80,
    // 90}, whose trimmed mean is 80.
    put<T>(f.get(), c, c.next, ts += c.step_us, c.next_weight);
    if constexpr (is_float)
        filter_get_data_f(f.get(), &out);
    else
        filter_get_data(f.get(), &out);
    EXPECT_FLOAT_EQ(static_cast<float>(out), static_cast<float>(expect_next));
}

class FilterResize : public ::testing::TestWithParam<resize_case> {};

TEST_P(FilterResize, IntegerKeepsNewestAndReadsRight) {
    run_resize<int32_t>(GetParam(), GetParam().after, GetParam().next_expect);
}

TEST_P(FilterResize, FloatKeepsNewestAndReadsRight) {
    run_resize<float>(GetParam(), GetParam().after_f, GetParam().next_f_expect);
}

INSTANTIATE_TEST_SUITE_P(Types, FilterResize, ::testing::ValuesIn(kResizes),
                         [](const auto &info) { return std::string(info.param.name); });

// A shrunk timed filter keeps its count of 8 over a ring of 3; the
// differences still visit each held sample once.
TEST(FilterResize, DiffAfterShrinkingVisitsEachSlotOnce) {
    filter_ptr f(filter_create(filter_type_timed_trimmed_mean, 8, nullptr, 1), filter_destroy);
    filter_ptr g(filter_create_f(filter_type_timed_trimmed_mean, 8, nullptr, 1), filter_destroy);
    // Timestamps run from 100000 to 800000 us, all inside the one second window, so the count
    // reaches 8 before the shrink.
    for (int32_t x = 10; x <= 80; x += 10) {
        const float xf = static_cast<float>(x);
        filter_put_data(f.get(), &x, 10000u * x, kSecond, 1);
        filter_put_data_f(g.get(), &xf, 10000u * x, kSecond, 1);
    }
    // release() comes first because the resize takes over the old filter; reset() on a pointer
    // still owned here would destroy it a second time.
    f.reset(filter_reinit(f.release(), 3));
    g.reset(filter_reinit_f(g.release(), 3));
    ASSERT_EQ(filter_get_count(f.get()), 8u);
    ASSERT_EQ(filter_get_count(g.get()), 8u);
    const int32_t zero = 0;
    const float zero_f = 0.0f;
    int32_t out = 0;
    float out_f = 0.0f;
    // With a reference of 0 the difference equals the average of the samples visited. Going round
    // the ring of 3 again would show: five steps back from the newest give 80, 70, 60, 80, 70 and
    // an average of 72, and eight steps give 71.25.
    filter_get_diff(f.get(), &zero, &out);
    filter_get_diff_f(g.get(), &zero_f, &out_f);
    EXPECT_EQ(out, 70);  // {60, 70, 80}
    EXPECT_FLOAT_EQ(out_f, 70.0f);
}

TEST(FilterResizeRefusal, ReturnsTheSameFilter) {
    // Two elements per sample make the size limit bite below: a length of filter_max_ring_values
    // then needs twice that many values. Passing f.get() without releasing it is right only
    // because a refusal hands back the same filter, which f goes on owning.
    filter_ptr f(filter_create(filter_type_mean, 4, nullptr, 2), filter_destroy);
    EXPECT_EQ(filter_reinit(f.get(), 0), f.get());
    EXPECT_EQ(filter_reinit(f.get(), 4), f.get());
    EXPECT_EQ(filter_reinit_f(f.get(), 8), f.get());                     // the other variant
    EXPECT_EQ(filter_reinit(f.get(), filter_max_ring_values), f.get());  // too large
    EXPECT_EQ(filter_reinit(nullptr, 4), nullptr);
    EXPECT_EQ(filter_reinit_f(nullptr, 4), nullptr);
}

TEST(FilterResizeRefusal, FailedAllocationKeepsTheOldFilter) {
    filter_ptr f(filter_create(filter_type_decaying_mean, 4, nullptr, 1), filter_destroy);
    // Three samples in a ring of 4, read before the failure, give a result to compare with
    // afterwards; an empty filter would show less.
    for (int32_t x : {10, 20, 30}) filter_put_data(f.get(), &x, 1000u * x, kSecond, 1);
    int32_t before = 0;
    filter_get_data(f.get(), &before);
    {
        // The new filter is one block.
        zo_test::alloc_failure fail(0);
        // The failure is confined to the enclosing block, so the reads that follow run with normal
        // allocation.
        EXPECT_EQ(filter_reinit(f.get(), 8), f.get());
    }
    EXPECT_EQ(filter_get_filter_length(f.get()), 4u);
    int32_t after = 0;
    filter_get_data(f.get(), &after);
    EXPECT_EQ(after, before);
}

// Whatever allocation fails, creation gives no filter (and, under the address
// sanitizer, leaks nothing).
TEST(FilterCreateAllocation, AnyFailureGivesNull) {
    // Type 6 lies past the last type used in the tables, yet creating it must behave the same: one
    // allocation, and null if that fails.
    for (uint32_t type = 0; type <= 6; ++type) {
        for (bool is_float : {false, true}) {
            SCOPED_TRACE(::testing::Message() << type << (is_float ? " float" : " int"));
            auto create = [&] {
                return is_float ? filter_create_f(type, 8, nullptr, 3)
                                : filter_create(type, 8, nullptr, 3);
            };
            // Counted on a successful create and destroy, so that the loop below knows which
            // allocations to fail. Should creation ever need a second one, the loop would cover
            // it, while the expectation of 1 would flag the change.
            const long allocations = zo_test::count_allocations([&] { filter_destroy(create()); });
            EXPECT_EQ(allocations, 1);
            for (long k = 0; k < allocations; ++k) {
                zo_test::alloc_failure fail(k);
                EXPECT_EQ(create(), nullptr) << "allocation " << k;
            }
        }
    }
}

// A filter's buffers share one block; under the address sanitizer each is
// fenced by poisoned bytes, so running off the end of one faults instead of
// writing into its neighbour.
TEST(FilterCreateAllocation, EveryBufferIsFencedUnderTheAddressSanitizer) {
#if !ZO_TEST_ASAN
    GTEST_SKIP() << "needs the address sanitizer";
#else
    // Length 7 with 3 elements makes a ring of 21 four-byte values, 84 bytes. That is no multiple
    // of the sanitizer's 8-byte granule, so the end check also covers a fence that starts partway
    // through one.
    for (uint32_t type = 0; type <= 5; ++type) {
        for (bool is_float : {false, true}) {
            SCOPED_TRACE(::testing::Message() << type << (is_float ? " float" : " int"));
            filter_ptr f(is_float ? filter_create_f(type, 7, nullptr, 3)
                                  : filter_create(type, 7, nullptr, 3),
                         filter_destroy);
            ASSERT_NE(f, nullptr);
            // Integer and float buffers are listed together; the pointers a type or variant leaves
            // null are skipped below.
            const void *buffers[] = {f->timestamps, f->history,   f->minimum,
                                     f->maximum,    f->sum,       f->history_f,
                                     f->minimum_f,  f->maximum_f, f->accumulator};
            for (const void *b : buffers) {
                if (!b) continue;
                const auto *bytes = static_cast<const uint8_t *>(b);
                EXPECT_FALSE(__asan_address_is_poisoned(bytes));
                // The byte just before a buffer has to be poisoned, which catches an index of -1
                // and also an overrun from whatever lies before it in the block.
                EXPECT_TRUE(__asan_address_is_poisoned(bytes - 1));
            }
            // The ring's size is known here from length x elements, so its far end can be checked
            // too: the last byte usable, the next one poisoned.
            const uint8_t *ring_end = is_float
                                          ? reinterpret_cast<const uint8_t *>(f->history_f + 7 * 3)
                                          : reinterpret_cast<const uint8_t *>(f->history + 7 * 3);
            EXPECT_FALSE(__asan_address_is_poisoned(ring_end - 1));
            EXPECT_TRUE(__asan_address_is_poisoned(ring_end));
        }
    }
#endif
}

}  // namespace
