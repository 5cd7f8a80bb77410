// Reading the filtered value and the raw samples of a filter.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "toolkit/order_statistics.h"
#include "toolkit/temporal_filter.h"
#include "toolkit/temporal_filter_record.h"

namespace {

using namespace zo::filter;

template <typename T>
T trimmed_mean_of(sum_type<T> sum, T lo, T hi, uint32_t count) {
    if (count <= 2) return mean_of<T>(sum, count);
    const sum_type<T> trimmed = sum - static_cast<sum_type<T>>(lo) - static_cast<sum_type<T>>(hi);
    // Truncating division; the mean of the inner samples lies within
    // [lo, hi], so it fits the sample type.
    return static_cast<T>(trimmed / static_cast<sum_type<T>>(count - 2));
}

// Slots not yet written count as 0, so a filling median leans towards 0.
template <typename T>
T median_of_element(const temporal_filter *f, uint32_t j) {
    const uint32_t start = j * f->length;
    const uint32_t k = f->length >> 1;
    if constexpr (std::is_same_v<T, float>)
        return calculate_ith_smallest_f(f->history_f, f->minimum_f, start, f->length, k);
    else
        return calculate_ith_smallest(f->history, f->minimum, start, f->length, k);
}

template <typename T>
void get_data(const temporal_filter *f, T *out) {
    if (!usable<T>(f) || !out || !is_known_type(f->type)) return;
    const bool weighted =
        f->type == filter_type_timed_weighted_mean || f->type == filter_type_decaying_mean;
    if (!weighted && f->count == 0) return;
    for (uint32_t j = 0; j < f->elements; ++j) {
        switch (f->type) {
            case filter_type_mean:
                out[j] = mean_of<T>(sums<T>(f)[j], f->count);
                break;
            case filter_type_trimmed_mean:
            case filter_type_timed_trimmed_mean:
                out[j] =
                    trimmed_mean_of<T>(sums<T>(f)[j], minimum<T>(f)[j], maximum<T>(f)[j], f->count);
                break;
            case filter_type_median:
                out[j] = median_of_element<T>(f, j);
                break;
            default: {
                const float acc = f->accumulator[j];
                out[j] = to_sample<T>(f->weight_sum > weight_threshold ? acc / f->weight_sum : acc);
                break;
            }
        }
    }
}

template <typename T>
void get_last_unfiltered(const temporal_filter *f, T *out) {
    if (!usable<T>(f) || !out || f->count == 0) return;
    const uint32_t s = newest_slot(f);
    for (uint32_t j = 0; j < f->elements; ++j) out[j] = ring<T>(f)[slot(f, j, s)];
}

// A shrunk time-windowed filter carries its count over, so the count can
// exceed the ring; no slot is visited twice.
uint32_t held_samples(const temporal_filter *f) {
    return std::min(f->count, f->length);
}

// Mean absolute difference of the newest samples from a reference; the
// integer form sums in 64 bits and saturates, as two int32 values can lie
// more than INT32_MAX apart.
void get_diff(const temporal_filter *f, const int32_t *reference, int32_t *out) {
    if (!usable<int32_t>(f) || !reference || !out || f->count == 0) return;
    const uint32_t k = std::min(held_samples(f), 5u);
    const uint32_t newest = newest_slot(f);
    for (uint32_t j = 0; j < f->elements; ++j) {
        int64_t total = 0;
        for (uint32_t back = 0; back < k; ++back) {
            const int64_t h = f->history[slot(f, j, older_slot(f, newest, back))];
            total += std::llabs(h - reference[j]);
        }
        out[j] = static_cast<int32_t>(std::min<int64_t>(total / k, INT32_MAX));
    }
}

void get_diff_f(const temporal_filter *f, const float *reference, float *out) {
    if (!usable<float>(f) || !reference || !out || f->count == 0) return;
    const uint32_t k = held_samples(f);
    const uint32_t newest = newest_slot(f);
    for (uint32_t j = 0; j < f->elements; ++j) {
        float total = 0.0f;
        for (uint32_t back = 0; back < k; ++back)
            total +=
                std::fabs(f->history_f[slot(f, j, older_slot(f, newest, back))] - reference[j]);
        out[j] = total / static_cast<float>(k);
    }
}

}  // namespace

extern "C" {

void filter_get_data(const temporal_filter *filter, int32_t *out) {
    get_data(filter, out);
}
void filter_get_data_f(const temporal_filter *filter, float *out) {
    get_data(filter, out);
}

void filter_get_last_unfiltered_data(const temporal_filter *filter, int32_t *out) {
    get_last_unfiltered(filter, out);
}
void filter_get_last_unfiltered_data_f(const temporal_filter *filter, float *out) {
    get_last_unfiltered(filter, out);
}

void filter_get_diff(const temporal_filter *filter, const int32_t *reference, int32_t *out) {
    get_diff(filter, reference, out);
}
void filter_get_diff_f(const temporal_filter *filter, const float *reference, float *out) {
    get_diff_f(filter, reference, out);
}

void filter_get_current_data_f(const temporal_filter *filter, float *out) {
    if (!usable<float>(filter) || !out) return;
    const uint32_t s = filter->write_index % filter->length;
    for (uint32_t j = 0; j < filter->elements; ++j) out[j] = filter->history_f[slot(filter, j, s)];
}

}  // extern "C"
