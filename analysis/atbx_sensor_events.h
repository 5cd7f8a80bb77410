// The newest motion-sensor events of each of the five sensor_events lists, kept
// in rings of twenty so that a module can look back in time; auto focus reads
// the newest accelerometer sample at every run.
#pragma once

#include <cstdint>
#include <type_traits>

#include "zo_kvo.h"

inline constexpr uint32_t sensor_ring_entries = 20;
inline constexpr uint32_t sensor_ring_lists = 5;

// Each entry holds one caller event unchanged. Event n (counting from 1 since
// creation) of list k lies at entry n mod 20 of its ring, so the newest is at
// ring_counters[k] mod 20.
struct sensor_event_rings {
    sensor_event_axes accelerometer[sensor_ring_entries];
    sensor_event_axes axes_1[sensor_ring_entries];
    sensor_event_axes axes_2[sensor_ring_entries];
    sensor_event_scalar scalar[sensor_ring_entries];
    sensor_event_timing timing[sensor_ring_entries];
    // Events written per list, in the order of the lists above.
    uint32_t ring_counters[sensor_ring_lists];
};

// The entries are the caller's events byte for byte.
static_assert(sizeof(sensor_event_axes) == 32);
static_assert(sizeof(sensor_event_scalar) == 56);
static_assert(sizeof(sensor_event_timing) == 24);
// Zero-filled memory is a set of empty rings, so the record can live in a
// zero-filled block and be copied by value.
static_assert(std::is_trivially_copyable_v<sensor_event_rings>);
static_assert(std::is_standard_layout_v<sensor_event_rings>);

// Empties every ring and its counter. NULL does nothing.
void sensor_event_rings_clear(sensor_event_rings *rings);

// Appends the first min(count, 20) events of each list in order (a list with a
// NULL array adds nothing). result_bad_argument for NULL rings; result_ok
// otherwise, also for NULL events, which change nothing.
result_code sensor_event_rings_put(sensor_event_rings *rings, const sensor_events *events);

// Copies accelerometer events newest first into out, while their timestamp is
// at least `from` and, when `to` is non-zero, at most `to`: the walk stops at
// the first entry outside, it does not skip it. At most min(max, 20) events,
// and never one that was not written. Returns the number copied; 0 for NULL
// rings or out.
uint32_t sensor_event_rings_get_accelerometer(const sensor_event_rings *rings, uint64_t from,
                                              uint64_t to, uint32_t max, sensor_event_axes *out);
