// Temporal filters: one record smooths a stream of n-element samples over the
// last L puts, by count (mean, trimmed mean, median) or by time (timed trimmed
// mean, timed weighted mean, decaying mean). Every function has an integer form
// (32-bit signed samples) and a float form (suffix _f); a filter answers only
// the form it was created with. The record is opaque: its owner holds a
// pointer and goes through these functions.
#pragma once

#include <cstdint>

#include "zo_kvo.h"

// Length and element count come from tuning, where lengths fit in 16 bits; a
// ring of more values than this (length x elements) is refused, so buffer
// sizes cannot overflow and a bad value cannot take gigabytes.
inline constexpr uint32_t filter_max_ring_values = 1u << 20;

extern "C" {

typedef struct temporal_filter temporal_filter;

typedef enum filter_type {
    filter_type_mean = 0,
    filter_type_trimmed_mean = 1,
    filter_type_timed_trimmed_mean = 2,
    filter_type_median = 3,
    filter_type_timed_weighted_mean = 4,
    filter_type_decaying_mean = 5
} filter_type;

// NULL when length or elements is 0, the ring is too large, or memory is short.
// initial (n values) may be NULL.
ZO_KVO_API temporal_filter *filter_create(uint32_t type, uint32_t length, const int32_t *initial,
                                          uint32_t elements);
ZO_KVO_API temporal_filter *filter_create_f(uint32_t type, uint32_t length, const float *initial,
                                            uint32_t elements);
ZO_KVO_API void filter_destroy(temporal_filter *filter);

ZO_KVO_API void filter_reset(temporal_filter *filter, const int32_t *initial);
ZO_KVO_API void filter_reset_f(temporal_filter *filter, const float *initial);
ZO_KVO_API void filter_load_initial_data(temporal_filter *filter, const int32_t *initial);
ZO_KVO_API void filter_load_initial_data_f(temporal_filter *filter, const float *initial);

// Returns the filter to use from now on: the same one when the new length fits
// its reserved room (no memory is taken), else a new one that replaces and
// destroys it; on refusal or failure the old filter comes back unchanged.
ZO_KVO_API temporal_filter *filter_reinit(temporal_filter *filter, uint32_t length);
ZO_KVO_API temporal_filter *filter_reinit_f(temporal_filter *filter, uint32_t length);

ZO_KVO_API uint32_t filter_get_count(const temporal_filter *filter);
ZO_KVO_API uint32_t filter_get_filter_length(const temporal_filter *filter);

ZO_KVO_API void filter_put_data(temporal_filter *filter, const int32_t *sample, uint64_t timestamp,
                                uint32_t max_age, uint32_t min_count);
ZO_KVO_API void filter_put_data_f(temporal_filter *filter, const float *sample, uint64_t timestamp,
                                  uint32_t max_age, uint32_t min_count);
ZO_KVO_API void filter_put_timed_weighted_mean(temporal_filter *filter, const int32_t *sample,
                                               uint64_t timestamp, uint32_t max_age,
                                               uint32_t min_count, float weight);
ZO_KVO_API void filter_put_timed_weighted_mean_f(temporal_filter *filter, const float *sample,
                                                 uint64_t timestamp, uint32_t max_age,
                                                 uint32_t min_count, float weight);

// Reads leave out untouched while the filter has nothing to say, so callers
// keep their previous value.
ZO_KVO_API void filter_get_data(const temporal_filter *filter, int32_t *out);
ZO_KVO_API void filter_get_data_f(const temporal_filter *filter, float *out);
ZO_KVO_API void filter_get_last_unfiltered_data(const temporal_filter *filter, int32_t *out);
ZO_KVO_API void filter_get_last_unfiltered_data_f(const temporal_filter *filter, float *out);
ZO_KVO_API void filter_get_diff(const temporal_filter *filter, const int32_t *reference,
                                int32_t *out);
ZO_KVO_API void filter_get_diff_f(const temporal_filter *filter, const float *reference,
                                  float *out);
ZO_KVO_API void filter_get_current_data_f(const temporal_filter *filter, float *out);

}  // extern "C"

namespace zo {

// A filter whose buffers have room for `capacity` samples per element (at
// least `length`), for an owner whose length follows a run input: a frame may
// re-size it anywhere within that room without taking memory. NULL as
// filter_create, also when capacity x elements is beyond the ring bound.
temporal_filter *filter_create_reserved(uint32_t type, uint32_t length, uint32_t capacity,
                                        uint32_t elements);
temporal_filter *filter_create_reserved_f(uint32_t type, uint32_t length, uint32_t capacity,
                                          uint32_t elements);

// filter_reinit within the reserved room only, for per-frame code: never
// allocates. False, and the filter unchanged, for a NULL filter, the other
// variant, length 0 or a length beyond the room.
bool filter_resize_in_place(temporal_filter *filter, uint32_t length);
bool filter_resize_in_place_f(temporal_filter *filter, uint32_t length);

// The filter to use from now on, with room for `capacity` samples per element
// (at least its length), its length and samples as they were: the same one
// when its room is already that, else one moved into a block of that room.
// On refusal (NULL, the other variant, capacity 0, a ring beyond the bound)
// or failure the old filter comes back unchanged.
temporal_filter *filter_reserve(temporal_filter *filter, uint32_t capacity);
temporal_filter *filter_reserve_f(temporal_filter *filter, uint32_t capacity);

// Samples per element the filter has room for; 0 for NULL.
uint32_t filter_get_capacity(const temporal_filter *filter);

}  // namespace zo
