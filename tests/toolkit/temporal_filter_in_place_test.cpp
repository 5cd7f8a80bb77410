// Filters made with room for longer rings: re-sizing within the room takes no
// memory and leaves the filter exactly as a re-size into a block of the new
// length does, slot for slot and read for read.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/address_sanitizer.h"
#include "tests/support/alloc_fail.h"
#include "toolkit/temporal_filter.h"
#include "toolkit/temporal_filter_record.h"

namespace {

using filter_ptr = std::unique_ptr<temporal_filter, decltype(&filter_destroy)>;

// Equals the longest length the cases below re-size to, so each of them fits without memory.
constexpr uint32_t kRoom = 16;
// Lies past the last type that resized() treats as known. Such a filter can still be created, and
// a re-size leaves it cleared.
constexpr uint32_t kUnknownType = 6;
constexpr uint64_t kStepUs = 100000;
constexpr uint32_t kMaxAge = 250000;  // two older samples inside the window
constexpr uint32_t kMinCount = 2;

template <typename T>
constexpr bool is_float = std::is_same_v<T, float>;

// The sample of put k, element j: varied, negative too, no two alike.
int32_t sample_of(uint32_t k, uint32_t j) {
    // Values run from -9 to 13: put 0 gives -9 for element 0, put 1 gives 37 % 23 - 9 = 5. Small
    // whole numbers are exact in float too, so both variants can be fed the same samples.
    return int32_t((k * 37 + j * 11) % 23) - 9;
}

template <typename T>
void put(temporal_filter *f, uint32_t k) {
    T x[3];
    for (uint32_t j = 0; j < 3; ++j) x[j] = static_cast<T>(sample_of(k, j));
    // Starts at one step rather than 0, so no real sample carries the zero timestamp that
    // resized() gives to unfilled slots.
    const uint64_t ts = (k + 1) * kStepUs;
    // The weights cycle through 0, 0.5 and 1.
    const float weight = float(k % 3) * 0.5f;  // 0 weighs nothing
    if constexpr (is_float<T>) {
        filter_put_data_f(f, x, ts, kMaxAge, kMinCount);
        filter_put_timed_weighted_mean_f(f, x, ts, kMaxAge, kMinCount, weight);
    } else {
        filter_put_data(f, x, ts, kMaxAge, kMinCount);
        filter_put_timed_weighted_mean(f, x, ts, kMaxAge, kMinCount, weight);
    }
}

// Everything a filter of one variant holds at its current length, read from
// the record.
template <typename T>
struct raw_state {
    uint32_t length = 0, count = 0, stored = 0, write_index = 0, window_started = 0;
    float weight_sum = 0.0f;
    std::vector<T> ring;
    std::vector<uint64_t> timestamps;
    std::vector<float> weights;
    std::vector<int64_t> sum;  // integer count-based types
    std::vector<float> accumulator;
    std::vector<T> minimum, maximum;  // trimmed types only

    // Compares member by member, so a difference in one slot, counter or sum is enough to make two
    // states unequal.
    bool operator==(const raw_state &) const = default;
};

template <typename T, typename E>
std::vector<E> copy_of(const E *p, size_t n) {
    // An array the filter does not have becomes an empty vector, which resized() reads as a sign
    // to leave it out.
    return p ? std::vector<E>(p, p + n) : std::vector<E>{};
}

template <typename T>
raw_state<T> raw_of(const temporal_filter *f) {
    using namespace zo::filter;
    raw_state<T> r;
    r.length = f->length;
    r.count = f->count;
    r.stored = f->stored;
    r.write_index = f->write_index;
    r.window_started = f->window_started;
    r.weight_sum = f->weight_sum;
    const size_t n = f->elements, L = f->length;
    // The ring holds one run of L slots per element, so element j at slot s is at j * L + s. The
    // stride is the current length, not the room, which is why a re-size has to move samples.
    r.ring = copy_of<T>(ring<T>(f), n * L);
    r.timestamps = copy_of<T>(f->timestamps, L);
    // Weights are read only for the weighted type, and the extremes below only for the two trimmed
    // ones; elsewhere they stay empty.
    if (f->type == filter_type_timed_weighted_mean) r.weights = copy_of<T>(weights(f), L);
    r.sum = copy_of<T>(f->sum, n);
    r.accumulator = copy_of<T>(f->accumulator, n);
    if (f->type == filter_type_trimmed_mean || f->type == filter_type_timed_trimmed_mean) {
        r.minimum = copy_of<T>(minimum<T>(f), n);
        r.maximum = copy_of<T>(maximum<T>(f), n);
    }
    return r;
}

// The re-size rules written out slot by slot: the plain reference of what a
// filter holds after it.
template <typename T>
raw_state<T> resized(raw_state<T> r, uint32_t type, uint32_t n, uint32_t to) {
    const uint32_t L = r.length;
    // Starting from a copy means that whatever a branch does not set carries over unchanged. The
    // timed types rely on this for their counters and accumulators.
    raw_state<T> out = r;
    out.length = to;
    out.ring.assign(size_t{n} * to, T{});
    if (!r.timestamps.empty()) out.timestamps.assign(to, 0);
    if (!r.weights.empty()) out.weights.assign(to, 0.0f);
    // Steps k slots back round the old ring. Adding L first keeps the unsigned difference from
    // going below zero: with L = 5, slot 1 and k = 3 it gives (1 + 5 - 3) % 5 = 3.
    const auto back = [&](uint32_t s, uint32_t k) { return (s + L - k % L) % L; };
    // A type beyond the known ones keeps no samples; it comes out of the re-size as empty as a new
    // filter.
    if (type > filter_type_decaying_mean) {
        out.count = out.stored = out.write_index = out.window_started = 0;
        out.weight_sum = 0.0f;
        std::fill(out.sum.begin(), out.sum.end(), 0);
        std::fill(out.accumulator.begin(), out.accumulator.end(), 0.0f);
        return out;
    }
    if (type == filter_type_timed_trimmed_mean || type == filter_type_timed_weighted_mean ||
        type == filter_type_decaying_mean) {
        // New slot to - k takes old slot w - k, k = 1 .. min(L, to).
        const uint32_t w = r.write_index % L;
        for (uint32_t k = 1; k <= std::min(L, to); ++k) {
            const uint32_t src = back(w, k);
            for (uint32_t j = 0; j < n; ++j) out.ring[j * to + to - k] = r.ring[j * L + src];
            out.timestamps[to - k] = r.timestamps[src];
            if (!r.weights.empty()) out.weights[to - k] = r.weights[src];
        }
        // The newest sample sits in the last slot, so writing goes on at slot 0, which holds the
        // oldest sample or, after growing, an unfilled slot.
        out.write_index = 0;
        return out;
    }
    // Count-based: the newest min(count, to) samples, oldest first from slot 0,
    // with their sum and extremes.
    const uint32_t newest = type == filter_type_trimmed_mean
                                ? back(r.write_index % L, 1)
                                : (r.write_index + r.count + L - 1) % L;
    // When the new ring is shorter than the count, the oldest samples are the ones dropped.
    const uint32_t kept = std::min(r.count, to);
    for (uint32_t j = 0; j < n; ++j) {
        zo::filter::sum_type<T> total = 0;
        for (uint32_t k = 0; k < kept; ++k) {
            // Counts back from the newest, so k = 0 fetches the oldest sample kept and the last k
            // the newest.
            const T x = r.ring[j * L + back(newest, kept - 1 - k)];
            out.ring[j * to + k] = x;
            total += x;
            if (type == filter_type_trimmed_mean) {
                // The extremes copied from the old state may belong to dropped samples, so the
                // first kept sample replaces them unconditionally and the rest are compared with
                // it.
                if (k == 0 || x < out.minimum[j]) out.minimum[j] = x;
                if (k == 0 || x > out.maximum[j]) out.maximum[j] = x;
            }
        }
        if (type == filter_type_trimmed_mean && kept == 0) out.minimum[j] = out.maximum[j] = T{};
        if constexpr (is_float<T>)
            out.accumulator[j] = total;
        else
            out.sum[j] = total;
    }
    out.count = kept;
    // The trimmed mean's index names the next slot to write, so it follows the kept samples and
    // wraps to 0 when they fill the ring: 2 kept in 9 slots give 2, 3 kept in 3 give 0. The other
    // count-based types index their oldest sample, now in slot 0.
    out.write_index = type == filter_type_trimmed_mean ? kept % to : 0;
    out.stored = out.window_started = 0;
    out.weight_sum = 0.0f;
    return out;
}

// Every read of a filter, as bytes, so that equal means bit for bit.
template <typename T>
std::vector<uint8_t> reads_of(const temporal_filter *f) {
    // Zeroed so that places a getter does not fill, such as elements 1 and 2 of a one-element
    // filter or the fourth row of the integer variant, compare as equal.
    T out[4][3] = {};
    const T reference[3] = {T(1), T(-2), T(3)};
    if constexpr (is_float<T>) {
        filter_get_data_f(f, out[0]);
        filter_get_last_unfiltered_data_f(f, out[1]);
        filter_get_diff_f(f, reference, out[2]);
        filter_get_current_data_f(f, out[3]);
    } else {
        filter_get_data(f, out[0]);
        filter_get_last_unfiltered_data(f, out[1]);
        filter_get_diff(f, reference, out[2]);
    }
    const auto *b = reinterpret_cast<const uint8_t *>(out);
    return std::vector<uint8_t>(b, b + sizeof(out));
}

// type, elements, {length, new length}, samples put before the re-size
using in_place_case = std::tuple<uint32_t, uint32_t, std::pair<uint32_t, uint32_t>, uint32_t>;

// Builds names like Type0N1From5To3Fed0, made of letters and digits only because GoogleTest does
// not accept punctuation in them.
std::string case_name(const ::testing::TestParamInfo<in_place_case> &info) {
    const auto [type, n, lengths, fed] = info.param;
    return "Type" + std::to_string(type) + "N" + std::to_string(n) + "From" +
           std::to_string(lengths.first) + "To" + std::to_string(lengths.second) + "Fed" +
           std::to_string(fed);
}

class FilterResizeInPlace : public ::testing::TestWithParam<in_place_case> {
protected:
    template <typename T>
    void check() {
        // Plain copies: lambdas below capture them.
        const uint32_t type = std::get<0>(GetParam()), n = std::get<1>(GetParam());
        const uint32_t from = std::get<2>(GetParam()).first, to = std::get<2>(GetParam()).second;
        const uint32_t fed = std::get<3>(GetParam());
        filter_ptr room(is_float<T> ? zo::filter_create_reserved_f(type, from, kRoom, n)
                                    : zo::filter_create_reserved(type, from, kRoom, n),
                        filter_destroy);
        // Kept as a raw pointer because filter_reinit may hand back a different filter; only what
        // it returns is given an owner further down.
        temporal_filter *exact_raw = is_float<T> ? filter_create_f(type, from, nullptr, n)
                                                 : filter_create(type, from, nullptr, n);
        ASSERT_TRUE(room && exact_raw);
        for (uint32_t k = 0; k < fed; ++k) {
            put<T>(room.get(), k);
            put<T>(exact_raw, k);
        }
        // Spare room must make no difference before the re-size either, otherwise the comparisons
        // after it would prove little.
        ASSERT_EQ(raw_of<T>(room.get()), raw_of<T>(exact_raw));
        // Worked out before filter_reinit runs, since the old filter may not be there to read
        // afterwards.
        const raw_state<T> expected = resized(raw_of<T>(exact_raw), type, n, to);

        temporal_filter *const before = room.get();
        const long allocations = zo_test::count_allocations([&] {
            EXPECT_TRUE(is_float<T> ? zo::filter_resize_in_place_f(room.get(), to)
                                    : zo::filter_resize_in_place(room.get(), to));
        });
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(room.get(), before);
        EXPECT_EQ(zo::filter_get_capacity(room.get()), kRoom);
        filter_ptr exact(
            is_float<T> ? filter_reinit_f(exact_raw, to) : filter_reinit(exact_raw, to),
            filter_destroy);
        ASSERT_EQ(filter_get_filter_length(exact.get()), to);

        // Both filters are checked against the written-out rules and not just against each other,
        // so a mistake they share would still show.
        EXPECT_TRUE(raw_of<T>(room.get()) == expected);
        EXPECT_TRUE(raw_of<T>(exact.get()) == expected);
        // Twice the new length plus one puts take the write position round the new ring more than
        // twice. Numbering goes on from fed so that timestamps keep rising, and reading before
        // each put also covers the state straight after the re-size.
        for (uint32_t k = fed; k < fed + 2 * to + 1; ++k) {
            SCOPED_TRACE(k);
            ASSERT_EQ(reads_of<T>(room.get()), reads_of<T>(exact.get()));
            put<T>(room.get(), k);
            put<T>(exact.get(), k);
            ASSERT_TRUE(raw_of<T>(room.get()) == raw_of<T>(exact.get()));
        }
    }
};

TEST_P(FilterResizeInPlace, IntegerMatchesAFilterOfTheNewLength) {
    check<int32_t>();
}
TEST_P(FilterResizeInPlace, FloatMatchesAFilterOfTheNewLength) {
    check<float>();
}

// The length pairs shrink, grow, grow to the whole room and shrink to a single slot. Feeding 0, 2
// or 11 samples leaves the ring empty, partly filled, or, at lengths 3 and 5, wrapped round; 11
// samples do not fill the ring of 16. The range excludes its end, hence the + 1 to take in the
// unknown type.
INSTANTIATE_TEST_SUITE_P(EveryType, FilterResizeInPlace,
                         ::testing::Combine(::testing::Range(0u, kUnknownType + 1),
                                            ::testing::Values(1u, 3u),
                                            ::testing::Values(std::pair{5u, 3u}, std::pair{5u, 9u},
                                                              std::pair{3u, 16u},
                                                              std::pair{16u, 1u}),
                                            ::testing::Values(0u, 2u, 11u)),
                         case_name);

TEST(FilterInPlaceRefusal, RefusesWhatItCannotDoWithoutMemory) {
    filter_ptr f(zo::filter_create_reserved(filter_type_decaying_mean, 4, 8, 1), filter_destroy);
    ASSERT_TRUE(f);
    // The rows share one filter and run in order, so each starts from the length the row before
    // left. Refused rows must leave it at 4, and the row without a filter checks that too.
    struct Case {
        const char *name;
        temporal_filter *filter;
        bool is_float;
        uint32_t length;
        bool done;
        uint32_t length_after;
    } cases[] = {
        {"no filter", nullptr, false, 4, false, 4},
        {"no length", f.get(), false, 0, false, 4},
        {"the other variant", f.get(), true, 6, false, 4},
        {"beyond the room", f.get(), false, 9, false, 4},
        {"the same length", f.get(), false, 4, true, 4},
        {"the whole room", f.get(), false, 8, true, 8},
        {"back", f.get(), false, 4, true, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const long allocations = zo_test::count_allocations([&] {
            EXPECT_EQ(c.is_float ? zo::filter_resize_in_place_f(c.filter, c.length)
                                 : zo::filter_resize_in_place(c.filter, c.length),
                      c.done);
        });
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(filter_get_filter_length(f.get()), c.length_after);
    }
}

// filter_reinit uses the room when it has it and moves into a new block of
// the new length only beyond it, as before.
TEST(FilterReinitRoom, TakesMemoryOnlyBeyondTheRoom) {
    struct Case {
        uint32_t length, room, new_length;
        long allocations;
        bool same_filter;
        // Within the room the capacity stays as it was, even after shrinking. Beyond it the new
        // block has room for exactly the new length, with nothing spare: 4 in 8 re-sized to 9 ends
        // with room for 9.
        uint32_t room_after;
    } cases[] = {
        {4, 8, 8, 0, true, 8},  {4, 8, 2, 0, true, 8},  {8, 8, 3, 0, true, 8},
        {4, 8, 9, 1, false, 9}, {4, 4, 5, 1, false, 5}, {4, 8, 4, 0, true, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " in " << c.room << " to " << c.new_length);
        temporal_filter *f =
            zo::filter_create_reserved_f(filter_type_timed_trimmed_mean, c.length, c.room, 2);
        ASSERT_TRUE(f);
        // Kept only to compare addresses. After a move it no longer names a filter that may be
        // used.
        temporal_filter *const before = f;
        const long allocations =
            zo_test::count_allocations([&] { f = filter_reinit_f(f, c.new_length); });
        // Ownership is taken after the re-size, because only the returned pointer is sure to be
        // the live filter.
        filter_ptr owner(f, filter_destroy);
        EXPECT_EQ(allocations, c.allocations);
        EXPECT_EQ(f == before, c.same_filter);
        EXPECT_EQ(filter_get_filter_length(f), c.new_length);
        EXPECT_EQ(zo::filter_get_capacity(f), c.room_after);
    }
}

// filter_reserve changes only the room: length, samples and reads stay, in
// the old filter when the room is already the one asked or when the new
// block cannot be had.
TEST(FilterReserve, MovesIntoTheRoomAskedKeepingEverySample) {
    // Asking for less than the length gives room for the length, so no sample is lost: 3 asked at
    // length 8 gives 8. Zero, or a ring over the bound once multiplied by the 3 elements, is
    // turned down before memory is asked for. When memory runs out there is one attempt and the
    // old filter comes back.
    struct Case {
        const char *name;
        uint32_t length, room, asked;
        bool fails;
        long allocations;
        bool same_filter;
        uint32_t room_after;
    } cases[] = {
        {"more room", 4, 4, 16, false, 1, false, 16},
        {"less room", 4, 16, 6, false, 1, false, 6},
        {"less than the length", 8, 16, 3, false, 1, false, 8},
        {"the room it has", 4, 16, 16, false, 0, true, 16},
        {"no room", 4, 16, 0, false, 0, true, 16},
        {"beyond the ring bound", 4, 16, filter_max_ring_values, false, 0, true, 16},
        {"memory runs out", 4, 4, 16, true, 1, true, 4},
    };
    for (uint32_t type : {uint32_t{filter_type_mean}, uint32_t{filter_type_timed_trimmed_mean},
                          uint32_t{filter_type_median}, uint32_t{filter_type_decaying_mean}}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", type " << type);
            temporal_filter *f = zo::filter_create_reserved_f(type, c.length, c.room, 3);
            ASSERT_TRUE(f);
            // Three puts more than the length make the ring wrap, so a move that copied samples
            // without regard to the write position would be noticed.
            for (uint32_t k = 0; k < c.length + 3; ++k) put<float>(f, k);
            // State and reads are taken now because the old filter may be gone after the call.
            const raw_state<float> before = raw_of<float>(f);
            const std::vector<uint8_t> reads = reads_of<float>(f);
            temporal_filter *const old = f;
            long allocations = 0;
            {
                // Lives in a block of its own so that the injected failure ends before the checks
                // below, which need memory themselves.
                zo_test::alloc_failure failure(c.fails ? 0 : -1, false, true);
                f = zo::filter_reserve_f(f, c.asked);
                allocations = failure.attempts();
            }
            filter_ptr owner(f, filter_destroy);
            EXPECT_EQ(allocations, c.allocations);
            EXPECT_EQ(f == old, c.same_filter);
            EXPECT_EQ(zo::filter_get_capacity(f), c.room_after);
            EXPECT_TRUE(raw_of<float>(f) == before);
            EXPECT_EQ(reads_of<float>(f), reads);
            // The room taken is usable without memory.
            EXPECT_EQ(zo_test::count_allocations(
                          [&] { EXPECT_TRUE(zo::filter_resize_in_place_f(f, c.room_after)); }),
                      0);
        }
    }
    // The integer variant alike, and neither takes the other's filter.
    filter_ptr i(zo::filter_create_reserved(filter_type_mean, 4, 4, 1), filter_destroy);
    ASSERT_TRUE(i);
    // A filter of the other variant comes back as it is, so the owner may keep holding it during
    // this call.
    EXPECT_EQ(zo::filter_reserve_f(i.get(), 8), i.get());
    // Ownership is released before the call and taken up again with the result, since a move
    // replaces the filter and the old pointer must not be destroyed a second time.
    temporal_filter *moved = zo::filter_reserve(i.release(), 8);
    i.reset(moved);
    EXPECT_EQ(zo::filter_get_capacity(i.get()), 8u);
    EXPECT_EQ(zo::filter_reserve(nullptr, 8), nullptr);
}

TEST(FilterCreateReserved, RoomIsAtLeastTheLengthAndBoundedLikeTheRing) {
    // The bound applies to room times elements: half of filter_max_ring_values with 2 elements
    // still passes, one slot more does not. Rows that make no filter also check that the capacity
    // of a null filter reads as 0.
    struct Case {
        uint32_t length, room, elements;
        bool made;
        uint32_t room_after;
    } cases[] = {
        {4, 8, 1, true, 8},
        {8, 4, 1, true, 8},  // less room than length: the length
        {0, 8, 1, false, 0},
        {4, 8, 0, false, 0},
        {4, filter_max_ring_values / 2, 2, true, filter_max_ring_values / 2},
        {4, filter_max_ring_values / 2 + 1, 2, false, 0},  // room beyond the ring bound
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " " << c.room << " " << c.elements);
        filter_ptr f(zo::filter_create_reserved(filter_type_mean, c.length, c.room, c.elements),
                     filter_destroy);
        EXPECT_EQ(f != nullptr, c.made);
        EXPECT_EQ(zo::filter_get_capacity(f.get()), c.room_after);
        if (f) {
            EXPECT_EQ(filter_get_filter_length(f.get()), c.length);
        }
    }
}

// One block, as an exact filter; whatever allocation fails gives no filter.
TEST(FilterCreateReserved, AnyFailureGivesNull) {
    for (uint32_t type = 0; type <= kUnknownType; ++type) {
        for (bool f_variant : {false, true}) {
            SCOPED_TRACE(testing::Message() << type << (f_variant ? " float" : " int"));
            auto create = [&] {
                return f_variant ? zo::filter_create_reserved_f(type, 4, 64, 3)
                                 : zo::filter_create_reserved(type, 4, 64, 3);
            };
            // A count of one means a single block holds the whole filter, so failing the first
            // allocation below covers the only way to run out of memory.
            EXPECT_EQ(zo_test::count_allocations([&] { filter_destroy(create()); }), 1);
            zo_test::alloc_failure fail(0);
            EXPECT_EQ(create(), nullptr);
        }
    }
}

// The room beyond the current length is poisoned under the address
// sanitizer, so a read past the ring faults as past an exact allocation;
// re-sizing moves the fence with the length.
TEST(FilterCreateReserved, UnusedRoomIsFencedUnderTheAddressSanitizer) {
#if !ZO_TEST_ASAN
    GTEST_SKIP() << "needs the address sanitizer";
#else
    for (uint32_t type = 0; type <= filter_type_decaying_mean; ++type) {
        SCOPED_TRACE(type);
        filter_ptr f(zo::filter_create_reserved_f(type, 3, 12, 2), filter_destroy);
        ASSERT_TRUE(f);
        // Growing from 3 to the whole room of 12 has to lift the fence, and shrinking to 5 and
        // then 1 has to put it back over slots that were in use.
        for (uint32_t length : {3u, 12u, 5u, 1u}) {
            SCOPED_TRACE(length);
            ASSERT_TRUE(zo::filter_resize_in_place_f(f.get(), length));
            // The ring is two elements of length floats each, so this is the first byte past it.
            // At length 12 no room is left over, yet that byte must still be poisoned.
            const auto *ring_end = reinterpret_cast<const uint8_t *>(f->history_f + 2 * length);
            EXPECT_FALSE(__asan_address_is_poisoned(ring_end - 1));
            EXPECT_TRUE(__asan_address_is_poisoned(ring_end));
            // Types that keep no timestamps have a null pointer here and no second fence to check.
            if (f->timestamps) {
                const auto *stamps_end = reinterpret_cast<const uint8_t *>(f->timestamps + length);
                EXPECT_FALSE(__asan_address_is_poisoned(stamps_end - 1));
                EXPECT_TRUE(__asan_address_is_poisoned(stamps_end));
            }
        }
    }
#endif
}

}  // namespace
