/*
 * Checks a registry that keeps a sorted list of fractions per slot, where a fraction's rank in its
 * slot is the index of its value in the percentile array the caller passes. Tests register
 * fractions first and look values up afterwards, since a later registration can shift the ranks. A
 * lookup that finds nothing gives 1, as a float or an integer, while a refused registration
 * reports a bad argument and leaves the registry's bytes as they were. The last test runs lookups
 * on several threads beside sensor event intake.
 */
#include "analysis/percentile_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "analysis/atbx_sensor_events.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A percentile array whose entry k is 100 + k, so a lookup shows its index.
struct indexed_values {
    // As long as a full slot, so every rank can be read. The entries start at 100, so the 1 of a
    // failed lookup can't pass for one of them.
    float v[percentile_fractions_max];
    indexed_values() {
        for (uint32_t k = 0; k < percentile_fractions_max; ++k) v[k] = 100.0f + k;
    }
};

// Copies the slot's fractions into a vector, so that == compares contents rather than views.
std::vector<float> fractions_of(const percentile_registry &r, uint32_t slot) {
    const auto f = percentile_registry_fractions(&r, slot);
    return {f.begin(), f.end()};
}

// Twenty distinct fractions 0.05, 0.10, ..., 1.00.
std::vector<float> twenty_fractions() {
    std::vector<float> f(percentile_fractions_max);
    // A product may differ from the decimal literal in its last bit, so tests look up elements of
    // this vector. The two ends can be written as literals: the first is exactly 0.05f and the
    // last rounds to 1.0f.
    for (uint32_t k = 0; k < f.size(); ++k) f[k] = 0.05f * static_cast<float>(k + 1);
    return f;
}

TEST(PercentileRegistry, InsertsInAscendingOrderAndIgnoresARepeat) {
    percentile_registry r{};
    // The second 0.5 succeeds without adding an entry, so the count stays 3. 0.9 then has rank 2
    // and reads 102.
    for (float f : {0.5f, 0.1f, 0.9f, 0.5f})
        EXPECT_EQ(percentile_registry_register(&r, percentile_slot_frame, f), result_ok) << f;
    EXPECT_EQ(r.slots[percentile_slot_frame].count, 3u);
    EXPECT_EQ(fractions_of(r, percentile_slot_frame), (std::vector<float>{0.1f, 0.5f, 0.9f}));
    const indexed_values values;
    EXPECT_EQ(percentile_registry_get_f(&r, percentile_slot_frame, values.v, 0.9f), values.v[2]);
    EXPECT_EQ(percentile_registry_get_f(&r, percentile_slot_frame, values.v, 0.1f), values.v[0]);
}

TEST(PercentileRegistry, AnyRegistrationOrderGivesTheSortedSlot) {
    const std::vector<float> sorted = twenty_fractions();
    const indexed_values values;
    std::mt19937 rng(14);
    for (int round = 0; round < 8; ++round) {
        std::vector<float> order = sorted;
        std::shuffle(order.begin(), order.end(), rng);
        // A new registry for each round, because a full slot refuses further registrations.
        percentile_registry r{};
        for (float f : order) ASSERT_EQ(percentile_registry_register(&r, 1, f), result_ok);
        EXPECT_EQ(fractions_of(r, 1), sorted) << "round " << round;
        for (uint32_t k = 0; k < sorted.size(); ++k)
            EXPECT_EQ(percentile_registry_get_f(&r, 1, values.v, sorted[k]), values.v[k]);
    }
}

TEST(PercentileRegistry, AFullSlotRefusesEvenAFractionItHolds) {
    percentile_registry r{};
    for (float f : twenty_fractions())
        ASSERT_EQ(percentile_registry_register(&r, percentile_slot_roi, f), result_ok);
    const percentile_registry before = r;
    // 0.33 is new, while 0.05 and 1.0 are already held. A repeat succeeds while the slot has room,
    // so the refusal here shows that fullness is decided before the search for a repeat.
    for (float f : {0.33f, 0.05f, 1.0f}) {
        EXPECT_EQ(percentile_registry_register(&r, percentile_slot_roi, f), result_bad_argument);
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << f;
    }
    // The other slots have room of their own.
    EXPECT_EQ(percentile_registry_register(&r, percentile_slot_face, 0.33f), result_ok);
}

TEST(PercentileRegistry, OnlyTheVeryFloatRegisteredIsFound) {
    percentile_registry r{};
    // The next float above 0.3f, so any tolerance in the comparison would make the lookup of 0.3f
    // succeed.
    const float near = std::nextafter(0.3f, 1.0f);
    ASSERT_EQ(percentile_registry_register(&r, percentile_slot_frame, near), result_ok);
    const indexed_values values;
    EXPECT_EQ(percentile_registry_get_f(&r, percentile_slot_frame, values.v, 0.3f), 1.0f);
    EXPECT_EQ(percentile_registry_get_f(&r, percentile_slot_frame, values.v, near), values.v[0]);
    // Fractions belong to their slot.
    EXPECT_EQ(percentile_registry_get_f(&r, percentile_slot_face, values.v, near), 1.0f);
}

// NaN equals nothing, itself included, so the second one isn't taken for a repeat and uses up
// another entry. Numbers still sort ahead of it: 0.2, NaN, 0.1, NaN ends as 0.1, 0.2, NaN, NaN.
TEST(PercentileRegistry, ANaNIsAppendedAndNeverFound) {
    percentile_registry r{};
    ASSERT_EQ(percentile_registry_register(&r, 0, 0.2f), result_ok);
    ASSERT_EQ(percentile_registry_register(&r, 0, kNaN), result_ok);
    ASSERT_EQ(percentile_registry_register(&r, 0, 0.1f), result_ok);
    ASSERT_EQ(percentile_registry_register(&r, 0, kNaN), result_ok);
    const auto f = fractions_of(r, 0);
    ASSERT_EQ(f.size(), 4u);
    EXPECT_EQ(f[0], 0.1f);
    EXPECT_EQ(f[1], 0.2f);
    EXPECT_TRUE(std::isnan(f[2]) && std::isnan(f[3]));
    const indexed_values values;
    EXPECT_EQ(percentile_registry_get_f(&r, 0, values.v, kNaN), 1.0f);
}

TEST(PercentileRegistry, ClearingForgetsEveryFraction) {
    percentile_registry r{};
    for (uint32_t slot = 0; slot < percentile_slot_count; ++slot)
        for (float f : {0.25f, 0.75f}) ASSERT_EQ(percentile_registry_register(&r, slot, f), 0);
    percentile_registry_clear(&r);
    const percentile_registry empty{};
    // Clearing must zero the stored fractions as well as the counts, as the comparison covers
    // every byte.
    EXPECT_EQ(std::memcmp(&r, &empty, sizeof r), 0);
    const indexed_values values;
    for (uint32_t slot = 0; slot < percentile_slot_count; ++slot) {
        EXPECT_EQ(percentile_registry_get_f(&r, slot, values.v, 0.25f), 1.0f);
        EXPECT_EQ(percentile_registry_get(&r, slot, values.v, 0.75f), 1);
    }
    percentile_registry_clear(nullptr);
}

// A slot index beyond the three slots must neither write nor read past them.
TEST(PercentileRegistry, ASlotBeyondTheThreeIsRefused) {
    percentile_registry r{};
    // The last slot holds 0.5, so an index clamped to it would read 100 instead of 1.
    ASSERT_EQ(percentile_registry_register(&r, percentile_slot_roi, 0.5f), result_ok);
    const percentile_registry before = r;
    const indexed_values values;
    for (uint32_t slot : {3u, 4u, 1000u, UINT32_MAX}) {
        EXPECT_EQ(percentile_registry_register(&r, slot, 0.5f), result_bad_argument) << slot;
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << slot;
        EXPECT_TRUE(percentile_registry_fractions(&r, slot).empty()) << slot;
        EXPECT_EQ(percentile_registry_get_f(&r, slot, values.v, 0.5f), 1.0f) << slot;
        EXPECT_EQ(percentile_registry_get(&r, slot, values.v, 0.5f), 1) << slot;
    }
}

TEST(PercentileRegistry, ANullRegistryRefusesAndReadsAsOne) {
    const indexed_values values;
    EXPECT_EQ(percentile_registry_register(nullptr, 0, 0.5f), result_bad_argument);
    EXPECT_TRUE(percentile_registry_fractions(nullptr, 0).empty());
    EXPECT_EQ(percentile_registry_get_f(nullptr, 0, values.v, 0.5f), 1.0f);
    EXPECT_EQ(percentile_registry_get(nullptr, 0, values.v, 0.5f), 1);
}

TEST(PercentileRegistry, IntegerLookupTruncatesAndReadsZeroAsOne) {
    struct value_case {
        float value;
        int32_t expected;
    };
    // Truncation is toward zero and comes before the zero check: 0.7 and -0.4 both become 0 and
    // read as 1, while -2.5 stays negative as -2. Values beyond the int32_t range stop at its
    // limits; a bare cast of those, or of NaN, would be undefined.
    const value_case cases[] = {
        {0.7f, 1},     {37.9f, 37},      {0.0f, 1},         {-0.4f, 1},         {-2.5f, -2},
        {255.0f, 255}, {4095.99f, 4095}, {3e9f, INT32_MAX}, {-3e9f, INT32_MIN}, {kNaN, 1},
    };
    percentile_registry r{};
    ASSERT_EQ(percentile_registry_register(&r, percentile_slot_face, 0.5f), result_ok);
    for (const auto &c : cases) {
        // The slot's single fraction has rank 0, so the value under test goes in entry 0.
        float values[percentile_fractions_max] = {c.value};
        EXPECT_EQ(percentile_registry_get(&r, percentile_slot_face, values, 0.5f), c.expected)
            << c.value;
    }
}

// Between two tunings the registry is only read, by module runs that may run
// on several threads at once, while sensor events may arrive beside any run
// but auto focus: the lookups and the ring writes must not share a write.
TEST(PercentileRegistry, LookupsFromSeveralThreadsBesideSensorEventIntake) {
    struct toolbox_part {
        percentile_registry percentiles;
        sensor_event_rings sensor_rings;
    };
    toolbox_part t{};
    // Registration ends before the first thread starts, since it moves entries that the lookups
    // read.
    for (float f : twenty_fractions())
        ASSERT_EQ(percentile_registry_register(&t.percentiles, 0, f), 0);
    ASSERT_EQ(percentile_registry_register(&t.percentiles, percentile_slot_face, 0.5f), 0);
    const indexed_values values;
    const std::vector<float> fractions = twenty_fractions();
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    // One counter per lookup thread. Separate vector<int> elements can be written at the same time
    // without a race.
    std::vector<int> mismatches(4, 0);
    for (int r = 0; r < 4; ++r) {
        threads.emplace_back([&, r] {
            for (int i = 0; i < kRounds; ++i) {
                // The offset r makes the threads look up different fractions in the same round;
                // with 20 fractions, i = 19 and r = 3 give k = 2.
                const uint32_t k = static_cast<uint32_t>(i + r) % percentile_fractions_max;
                if (percentile_registry_get_f(&t.percentiles, 0, values.v, fractions[k]) !=
                    values.v[k])
                    ++mismatches[r];
                if (percentile_registry_get(&t.percentiles, percentile_slot_face, values.v, 0.5f) !=
                    100)
                    ++mismatches[r];
            }
        });
    }
    threads.emplace_back([&] {
        sensor_event_axes e{};
        sensor_events events{};
        events.accelerometer = &e;
        events.num_accelerometer = 1;
        for (int i = 0; i < kRounds; ++i) {
            // Timestamps rise from 1, so no two events share one and none is 0.
            e.timestamp = static_cast<uint64_t>(i) + 1;
            sensor_event_rings_put(&t.sensor_rings, &events);
        }
    });
    // The joins must come before the counts are read, as they make the threads' writes visible
    // here.
    for (auto &th : threads) th.join();
    for (int r = 0; r < 4; ++r) EXPECT_EQ(mismatches[r], 0) << r;
    // One accelerometer event per put, so a lost update would leave the counter below 2000.
    EXPECT_EQ(t.sensor_rings.ring_counters[0], static_cast<uint32_t>(kRounds));
}

}  // namespace
