// The temporal_filter record and the pieces its lifecycle, put and read files
// share. Only the filter's own files include this; everyone else sees the
// opaque pointer of temporal_filter.h.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "toolkit/saturating_cast.h"
#include "toolkit/temporal_filter.h"

struct temporal_filter {
    uint64_t *timestamps;
    int32_t *history;
    int32_t *minimum;  // median: scratch of L x n
    int32_t *maximum;
    // 64 bits, as L samples of 32 bits overflow a 32-bit sum.
    int64_t *sum;
    float *history_f;
    float *minimum_f;  // median: scratch_f of L x n; timed weighted mean: L weights
    float *maximum_f;
    float *accumulator;
    uint32_t type;
    uint32_t window_started;
    uint32_t length;
    uint32_t elements;
    uint32_t write_index;
    uint32_t count;
    uint32_t stored;
    float weight_sum;
    // Slots each ring, timestamp, weight and scratch buffer has room for, at
    // least `length`: a re-size within it moves samples in place and takes no
    // memory.
    uint32_t capacity;
};

namespace zo::filter {

inline constexpr float weight_threshold = 1e-4f;

inline bool is_known_type(uint32_t type) {
    return type <= filter_type_decaying_mean;
}
inline bool is_timed_type(uint32_t type) {
    return type == filter_type_timed_trimmed_mean || type == filter_type_timed_weighted_mean ||
           type == filter_type_decaying_mean;
}

// The float variant keeps every aggregate in `accumulator`; the integer
// variant does so only for the weighted types and uses `sum` otherwise.
inline bool has_float_aggregate(uint32_t type, bool is_float) {
    return is_float || type == filter_type_timed_weighted_mean || type == filter_type_decaying_mean;
}

// Views of one variant's buffers: T is int32_t or float. The aggregate of the
// count-based and trimmed types is `sum` (64-bit) in the integer variant and
// the float accumulator in the float variant.
template <typename T>
using sum_type = std::conditional_t<std::is_same_v<T, float>, float, int64_t>;

template <typename T, typename I, typename F>
auto *pick(I *integer_buffer, F *float_buffer) {
    if constexpr (std::is_same_v<T, float>)
        return float_buffer;
    else
        return integer_buffer;
}

template <typename T>
T *ring(const temporal_filter *f) {
    return pick<T>(f->history, f->history_f);
}
template <typename T>
T *minimum(const temporal_filter *f) {
    return pick<T>(f->minimum, f->minimum_f);
}
template <typename T>
T *maximum(const temporal_filter *f) {
    return pick<T>(f->maximum, f->maximum_f);
}
template <typename T>
sum_type<T> *sums(const temporal_filter *f) {
    return pick<T>(f->sum, f->accumulator);
}
inline float *weights(const temporal_filter *f) {
    return f->minimum_f;
}

// A filter answers only the variant it was created with; the ring is the one
// buffer every type of a variant owns.
template <typename T>
bool usable(const temporal_filter *f) {
    return f && ring<T>(f);
}

inline size_t slot(const temporal_filter *f, uint32_t element, uint32_t s) {
    return static_cast<size_t>(element) * f->length + s;
}

// Ring slot of the newest sample: count-based fill-then-ring types place by
// write_index + count, the others leave write_index one past the newest.
inline uint32_t newest_slot(const temporal_filter *f) {
    const uint32_t length = f->length;
    if (f->type == filter_type_mean || f->type == filter_type_median)
        return static_cast<uint32_t>((uint64_t{f->write_index} + f->count + length - 1) % length);
    const uint32_t w = f->write_index % length;
    return w == 0 ? length - 1 : w - 1;
}

inline uint32_t older_slot(const temporal_filter *f, uint32_t s, uint32_t back) {
    const uint32_t length = f->length;
    return static_cast<uint32_t>((uint64_t{s} + length - back % length) % length);
}

// Integer results come from float aggregates: round half up by +0.5 and
// truncation, saturating where the float lies outside int32 (NaN gives 0).
inline int32_t round_to_int(float value) {
    return saturating_trunc<int32_t>(value + 0.5f);
}

template <typename T>
T to_sample(float value) {
    if constexpr (std::is_same_v<T, float>)
        return value;
    else
        return round_to_int(value);
}

// Quotient of the untrimmed means, rounded in the integer variant.
template <typename T>
T mean_of(sum_type<T> sum, uint32_t count) {
    return to_sample<T>(static_cast<float>(sum) / static_cast<float>(count));
}

}  // namespace zo::filter
