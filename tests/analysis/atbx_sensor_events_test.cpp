/*
 * Fills the five sensor event rings and checks the raw entries, the write counters and what an
 * accelerometer read hands back. Each ring has 20 entries and a counter of events written; the
 * event with count c lies at entry c mod 20, so the counter both finds the newest entry and tells
 * how many entries hold data. The helpers build a list of events, wrap it for
 * sensor_event_rings_put and read the accelerometer ring back newest first. Every test starts from
 * zeroed rings of its own, so none depends on another's order.
 */
#include "analysis/atbx_sensor_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Accelerometer events 0..n-1 whose timestamps are first + i * step and whose
// x names the event.
std::vector<sensor_event_axes> accelerometer_events(uint32_t n, uint64_t first = 1000,
                                                    uint64_t step = 10, float x0 = 0.0f) {
    std::vector<sensor_event_axes> e(n);
    // x0 lets a second batch carry on the x values of the first, so that events of both stay
    // distinct when compared.
    for (uint32_t i = 0; i < n; ++i)
        e[i] = {first + i * step, 7u * i, x0 + static_cast<float>(i), 1.0f, -1.0f, 0};
    return e;
}

// The result points into e and copies nothing: e must outlive it and must not be resized before
// the put. The other lists stay null with a count of 0.
sensor_events accelerometer_only(const std::vector<sensor_event_axes> &e) {
    sensor_events events{};
    events.accelerometer = e.data();
    events.num_accelerometer = static_cast<uint32_t>(e.size());
    return events;
}

// Compares bytes, so every field counts and floats must match bit for bit.
bool same(const sensor_event_axes &a, const sensor_event_axes &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Reads up to max events into an array of exactly max entries (ASan catches a
// write beyond).
std::vector<sensor_event_axes> read(const sensor_event_rings &rings, uint64_t from, uint64_t to,
                                    uint32_t max) {
    std::vector<sensor_event_axes> out(max);
    const uint32_t n = sensor_event_rings_get_accelerometer(&rings, from, to, max, out.data());
    // A fatal ASSERT cannot be used in a function that returns a value. Should n exceed max, the
    // test is marked as failed and the resize below merely pads the result.
    EXPECT_LE(n, max);
    out.resize(n);
    return out;
}

TEST(SensorEventRings, OneCallKeepsOnlyItsFirstTwentyEvents) {
    sensor_event_rings rings{};
    // Five events more than a ring holds. The surplus is dropped from the end of the list; it does
    // not push out the first five.
    const auto e = accelerometer_events(25);
    const sensor_events events = accelerometer_only(e);
    ASSERT_EQ(sensor_event_rings_put(&rings, &events), result_ok);
    EXPECT_EQ(rings.ring_counters[0], 20u);
    // Event i has count i + 1, so it lies at entry (i + 1) mod 20.
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_TRUE(same(rings.accelerometer[(i + 1) % 20], e[i])) << i;
    const auto got = read(rings, 0, 0, 20);
    ASSERT_EQ(got.size(), 20u);
    for (uint32_t j = 0; j < 20; ++j) EXPECT_TRUE(same(got[j], e[19 - j])) << j;
}

// Two puts of 12 make 24 events, so the last four wrap around and replace the first four of the
// first batch.
TEST(SensorEventRings, LaterCallsOverwriteTheOldestEntries) {
    sensor_event_rings rings{};
    const auto first = accelerometer_events(12, 1000);
    const auto second = accelerometer_events(12, 2000, 10, 12.0f);
    for (const auto *e : {&first, &second}) {
        const sensor_events events = accelerometer_only(*e);
        ASSERT_EQ(sensor_event_rings_put(&rings, &events), result_ok);
    }
    EXPECT_EQ(rings.ring_counters[0], 24u);
    // The newest event has count 24 and lies at entry 4, which held the first batch's event 3
    // (count 4) before.
    EXPECT_TRUE(same(rings.accelerometer[24 % 20], second[11]));
    std::vector<sensor_event_axes> all = first;
    all.insert(all.end(), second.begin(), second.end());
    const auto got = read(rings, 0, 0, 20);
    ASSERT_EQ(got.size(), 20u);
    // The read runs from all[23] down to all[4], the oldest event that survived.
    for (uint32_t j = 0; j < 20; ++j) EXPECT_TRUE(same(got[j], all[23 - j])) << j;
}

// Events with timestamps 100, 500, 300 (newest last): the walk goes 300, 500,
// 100 and ends at the first timestamp outside [from, to].
TEST(SensorEventRings, TheReadStopsAtTheFirstEventOutsideTheInterval) {
    struct interval_case {
        const char *name;
        uint64_t from, to;
        uint32_t max;
        std::vector<uint64_t> expected;
    };
    // Both bounds are inclusive, and a to of 0 means no upper bound. With to = 400 the walk
    // accepts 300, meets 500 and ends there, although 100 further back would fit again.
    const interval_case cases[] = {
        {"everything", 0, 0, 20, {300, 500, 100}},
        {"max bounds the count", 0, 0, 2, {300, 500}},
        {"from above the newest", 301, 0, 20, {}},
        {"from at the oldest", 100, 0, 20, {300, 500, 100}},
        {"from stops at the oldest", 200, 0, 20, {300, 500}},
        {"to below the newest", 0, 299, 20, {}},
        {"to stops without skipping", 0, 400, 20, {300}},
        {"to at the largest", 0, 500, 20, {300, 500, 100}},
        {"max 0", 0, 0, 0, {}},
    };
    sensor_event_rings rings{};
    std::vector<sensor_event_axes> e = accelerometer_events(3);
    e[0].timestamp = 100;
    e[1].timestamp = 500;
    e[2].timestamp = 300;
    const sensor_events events = accelerometer_only(e);
    ASSERT_EQ(sensor_event_rings_put(&rings, &events), result_ok);
    for (const auto &c : cases) {
        std::vector<uint64_t> got;
        for (const auto &ev : read(rings, c.from, c.to, c.max)) got.push_back(ev.timestamp);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// Entries never written are zero: the walk must not hand them out as samples.
TEST(SensorEventRings, TheReadNeverReturnsAnEntryThatWasNotWritten) {
    sensor_event_rings rings{};
    EXPECT_TRUE(read(rings, 0, 0, 1).empty());
    EXPECT_TRUE(read(rings, 0, 0, 20).empty());
    // One event per put, so the ring grows by one entry each round. Entry 0 is filled last, by
    // count 20, and after 3 rounds the read gives 1003, 1002, 1001.
    for (uint32_t written = 1; written <= 20; ++written) {
        const auto e = accelerometer_events(1, 1000 + written);
        const sensor_events events = accelerometer_only(e);
        ASSERT_EQ(sensor_event_rings_put(&rings, &events), result_ok);
        const auto got = read(rings, 0, 0, 20);
        ASSERT_EQ(got.size(), written);
        for (uint32_t j = 0; j < written; ++j) EXPECT_EQ(got[j].timestamp, 1000 + written - j);
    }
}

TEST(SensorEventRings, AReadAsksForAtMostTheTwentyEntries) {
    sensor_event_rings rings{};
    const auto e = accelerometer_events(60);
    // Split into three puts because a single call would keep only the first 20 of the 60.
    for (uint32_t i = 0; i < 3; ++i) {
        const std::vector<sensor_event_axes> part(e.begin() + 20 * i, e.begin() + 20 * (i + 1));
        const sensor_events events = accelerometer_only(part);
        ASSERT_EQ(sensor_event_rings_put(&rings, &events), result_ok);
    }
    // The output has room for 100, yet only e[59] down to e[40] can come back.
    const auto got = read(rings, 0, 0, 100);
    ASSERT_EQ(got.size(), 20u);
    for (uint32_t j = 0; j < 20; ++j) EXPECT_TRUE(same(got[j], e[59 - j])) << j;
}

// Past 2^32 events the write count starts again from 0: a read then hands out
// only events written since, newest first, never a stale or repeated entry.
TEST(SensorEventRings, AWrappedCounterReadsOnlyTheEventsSinceTheWrap) {
    sensor_event_rings rings{};
    // Three events short of the wrap: the eight events get the counts 2^32 - 2, 2^32 - 1, 0, 1, 2,
    // 3, 4 and 5. With the counter at 5 the read returns e[7] to e[3]; e[2], written at count 0,
    // is no longer reached.
    rings.ring_counters[0] = UINT32_MAX - 2;
    const auto e = accelerometer_events(8);
    const sensor_events events = accelerometer_only(e);
    ASSERT_EQ(sensor_event_rings_put(&rings, &events), result_ok);
    EXPECT_EQ(rings.ring_counters[0], 5u);
    const auto got = read(rings, 0, 0, 20);
    ASSERT_EQ(got.size(), 5u);
    for (uint32_t j = 0; j < 5; ++j) EXPECT_TRUE(same(got[j], e[7 - j])) << j;
}

// The list lengths differ, so an event list stored in or counted for the wrong ring shows up in
// the counters.
TEST(SensorEventRings, EachListFillsItsOwnRing) {
    std::vector<sensor_event_axes> axes_1 = accelerometer_events(3, 10);
    std::vector<sensor_event_axes> axes_2 = accelerometer_events(30, 20);
    std::vector<sensor_event_scalar> scalar(4);
    for (uint32_t i = 0; i < scalar.size(); ++i)
        scalar[i] = {30 + i, i, 0.5f, {1, 2, 3, 4, 5, 6, 7, static_cast<float>(i)}};
    std::vector<sensor_event_timing> timing(2);
    for (uint32_t i = 0; i < timing.size(); ++i) timing[i] = {40 + i, i, UINT64_MAX - i};
    sensor_events events{};
    events.num_accelerometer = 1000;  // NULL array: its count is not looked at
    events.axes_1 = axes_1.data();
    events.num_axes_1 = 3;
    events.axes_2 = axes_2.data();
    events.num_axes_2 = 30;
    events.scalar = scalar.data();
    events.num_scalar = 4;
    events.timing = timing.data();
    events.num_timing = 2;
    sensor_event_rings rings{};
    ASSERT_EQ(sensor_event_rings_put(&rings, &events), result_ok);
    // In the order accelerometer, axes_1, axes_2, scalar, timing. The limit of 20 per call holds
    // for each list on its own, hence 20 for the 30 events of axes_2.
    const uint32_t expected_counters[sensor_ring_lists] = {0, 3, 20, 4, 2};
    for (uint32_t k = 0; k < sensor_ring_lists; ++k)
        EXPECT_EQ(rings.ring_counters[k], expected_counters[k]) << k;
    // The first event of a fresh ring goes to entry 1, not 0.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(same(rings.axes_1[i + 1], axes_1[i]));
    for (uint32_t i = 0; i < 20; ++i) EXPECT_TRUE(same(rings.axes_2[(i + 1) % 20], axes_2[i]));
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::memcmp(&rings.scalar[i + 1], &scalar[i], sizeof scalar[i]), 0) << i;
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(std::memcmp(&rings.timing[i + 1], &timing[i], sizeof timing[i]), 0) << i;
    EXPECT_TRUE(read(rings, 0, 0, 20).empty());
}

TEST(SensorEventRings, NullArgumentsChangeNothing) {
    sensor_event_rings rings{};
    const auto e = accelerometer_events(2);
    const sensor_events events = accelerometer_only(e);
    EXPECT_EQ(sensor_event_rings_put(nullptr, &events), result_bad_argument);
    ASSERT_EQ(sensor_event_rings_put(&rings, &events), result_ok);
    // A null event list is accepted as nothing to do, unlike null rings, and must leave counters
    // and entries byte for byte as they were.
    const sensor_event_rings before = rings;
    EXPECT_EQ(sensor_event_rings_put(&rings, nullptr), result_ok);
    EXPECT_EQ(std::memcmp(&rings, &before, sizeof rings), 0);
    sensor_event_axes out{};
    EXPECT_EQ(sensor_event_rings_get_accelerometer(nullptr, 0, 0, 1, &out), 0u);
    EXPECT_EQ(sensor_event_rings_get_accelerometer(&rings, 0, 0, 1, nullptr), 0u);
    sensor_event_rings_clear(&rings);
    const sensor_event_rings empty{};
    // Clearing has to reset the counters along with the entries; a counter left standing would
    // make a read hand out zeroed entries as samples.
    EXPECT_EQ(std::memcmp(&rings, &empty, sizeof rings), 0);
    sensor_event_rings_clear(nullptr);
}

}  // namespace
