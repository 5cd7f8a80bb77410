// Taking one sample into a filter, by type.
#include <algorithm>

#include "toolkit/temporal_filter.h"
#include "toolkit/temporal_filter_record.h"

namespace {

using namespace zo::filter;

// Mean and median fill from the write position, then overwrite the oldest.
template <typename T>
void put_fill_then_ring(temporal_filter *f, const T *x, bool keep_sum) {
    T *h = ring<T>(f);
    sum_type<T> *sum = sums<T>(f);
    const uint32_t length = f->length;
    if (f->count < length) {
        // While filling, write_index stays put and count moves the target: with length 4,
        // write_index 0 and count 2 the sample goes to slot 2. Once count reaches length,
        // write_index names the oldest slot.
        const uint32_t s = (f->write_index + f->count) % length;
        for (uint32_t j = 0; j < f->elements; ++j) {
            h[slot(f, j, s)] = x[j];
            if (keep_sum) sum[j] += x[j];
        }
        ++f->count;
        return;
    }
    const uint32_t s = f->write_index % length;
    for (uint32_t j = 0; j < f->elements; ++j) {
        T &cell = h[slot(f, j, s)];
        // Both operands are widened before subtracting, since the difference of two int32 samples
        // may not fit in 32 bits. The outgoing value has to be read here, before the cell is
        // overwritten.
        if (keep_sum) sum[j] += static_cast<sum_type<T>>(x[j]) - static_cast<sum_type<T>>(cell);
        cell = x[j];
    }
    f->write_index = (s + 1) % length;
}

// Scans every slot of one element, so it is meaningful only once the ring is full. The caller
// stores the new sample first; otherwise the evicted value would still compete and could win.
template <typename T, typename Better>
T extreme_of_element(const temporal_filter *f, uint32_t j, Better better) {
    const T *h = ring<T>(f);
    T best = h[slot(f, j, 0)];
    for (uint32_t s = 1; s < f->length; ++s)
        if (better(h[slot(f, j, s)], best)) best = h[slot(f, j, s)];
    return best;
}

// The extremes are kept incrementally; only evicting the current extreme
// needs a rescan of the ring.
template <typename T>
void put_trimmed_mean(temporal_filter *f, const T *x) {
    T *h = ring<T>(f);
    sum_type<T> *sum = sums<T>(f);
    T *lo = minimum<T>(f);
    T *hi = maximum<T>(f);
    const uint32_t length = f->length;
    const bool filling = f->count < length;
    // Unlike the mean and median, filling places by count alone while write_index advances with
    // every put. Starting from zero with length 4, the fourth put brings write_index back to 0,
    // the oldest slot, just as the ring becomes full.
    const uint32_t s = filling ? f->count : f->write_index % length;
    for (uint32_t j = 0; j < f->elements; ++j) {
        T &cell = h[slot(f, j, s)];
        const T old = cell;
        const T v = x[j];
        cell = v;
        if (filling) {
            sum[j] += v;
            // At count 0 the stored extremes belong to no sample yet, so the first value replaces
            // them without comparison.
            if (f->count == 0 || v < lo[j]) lo[j] = v;
            if (f->count == 0 || v > hi[j]) hi[j] = v;
            continue;
        }
        sum[j] += static_cast<sum_type<T>>(v) - static_cast<sum_type<T>>(old);
        // A new value below the minimum settles it without a scan. Otherwise a scan is due only if
        // the evicted value equalled the minimum: replacing 3 by 7 in {3, 5, 9} leaves {7, 5, 9}
        // and gives 5, while in {3, 3, 9} the second 3 is found again.
        if (v < lo[j])
            lo[j] = v;
        else if (old == lo[j])
            lo[j] = extreme_of_element<T>(f, j, [](T a, T b) { return a < b; });
        if (v > hi[j])
            hi[j] = v;
        else if (old == hi[j])
            hi[j] = extreme_of_element<T>(f, j, [](T a, T b) { return a > b; });
    }
    // Raised only after the loop, so that all elements of the sample see the same count and land
    // in the same slot.
    if (filling) ++f->count;
    f->write_index = (f->write_index + 1) % length;
}

// The arguments of one timed put that the window walk needs; timestamp and max_age must be in the
// same unit, as ages are compared directly with max_age.
struct put_time {
    uint64_t timestamp;
    uint32_t max_age;
    uint32_t min_count;  // already reduced to 1 .. L
};

// Rebuilding a time-windowed aggregate: the older slots are visited newest
// first, each at most once, taken while inside the window, and taken anyway
// while the aggregate holds fewer than min_count samples.
template <typename Take>
void walk_window(temporal_filter *f, uint32_t written, uint32_t stored_before, const put_time &t,
                 bool zero_age_outside, Take take) {
    // The slot just written is left out. With length 4 and 4 stored samples, the new one replaced
    // the oldest and 3 older ones remain; with 2 stored, both are visited.
    const uint32_t visits = std::min(stored_before, f->length - 1);
    // Starts at 1 because the callers have already put the newest sample into the aggregate.
    uint32_t taken = 1;
    for (uint32_t v = 1; v <= visits; ++v) {
        const uint32_t s = older_slot(f, written, v);
        const uint64_t then = f->timestamps[s];
        // Unsigned, so it wraps to a huge value when the stored timestamp is the later one; the
        // separate flag lets the callback tell that case from a truly old sample.
        const uint64_t age = t.timestamp - then;
        const bool later = then > t.timestamp;
        const bool outside = later || age > t.max_age || (zero_age_outside && age == 0);
        // The walk ends at the first refused sample, so anything older is not looked at. With time
        // 1000, max_age 100 and older samples at 950 and 850, min_count 2 stops before 850, while
        // min_count 3 still takes it.
        if (outside && taken >= t.min_count) break;
        take(s, age, later);
        ++taken;
    }
    // From here on put_timed no longer chooses the cumulative path, even if a later call passes a
    // larger min_count.
    f->window_started = 1;
}

template <typename T>
void timed_trimmed_mean(temporal_filter *f, const T *x, uint32_t i, uint32_t stored_before,
                        const put_time &t, bool cumulative) {
    T *h = ring<T>(f);
    sum_type<T> *sum = sums<T>(f);
    T *lo = minimum<T>(f);
    T *hi = maximum<T>(f);
    // Cumulative puts extend the existing aggregate; the others discard it and rebuild from the
    // newest sample plus the ring, so no evicted value ever has to be subtracted.
    if (cumulative) {
        for (uint32_t j = 0; j < f->elements; ++j) {
            if (f->count == 0) {
                sum[j] = lo[j] = hi[j] = x[j];
            } else {
                sum[j] += x[j];
                lo[j] = std::min(lo[j], x[j]);
                hi[j] = std::max(hi[j], x[j]);
            }
        }
        ++f->count;
        return;
    }
    f->count = 1;
    for (uint32_t j = 0; j < f->elements; ++j) sum[j] = lo[j] = hi[j] = x[j];
    // The integer form has always counted a sample of the same timestamp as
    // outside the window; its callers rely on it, the float form does not.
    const bool zero_age_outside = !std::is_same_v<T, float>;
    walk_window(f, i, stored_before, t, zero_age_outside, [&](uint32_t s, uint64_t, bool) {
        for (uint32_t j = 0; j < f->elements; ++j) {
            const T v = h[slot(f, j, s)];
            sum[j] += v;
            if (v < lo[j]) lo[j] = v;
            if (v > hi[j]) hi[j] = v;
        }
        ++f->count;
    });
}

template <typename T>
void timed_weighted_mean(temporal_filter *f, const T *x, float weight, uint32_t i,
                         uint32_t stored_before, const put_time &t, bool cumulative) {
    const T *h = ring<T>(f);
    float *acc = f->accumulator;
    const float *w = weights(f);
    const bool heavy = weight > weight_threshold;
    if (cumulative && f->count > 0) {
        for (uint32_t j = 0; j < f->elements; ++j) acc[j] += weight * static_cast<float>(x[j]);
        f->weight_sum += weight;
        if (heavy) ++f->count;
        return;
    }
    f->weight_sum = weight;
    f->count = heavy ? 1 : 0;
    for (uint32_t j = 0; j < f->elements; ++j) acc[j] = weight * static_cast<float>(x[j]);
    if (!cumulative) {
        walk_window(f, i, stored_before, t, false, [&](uint32_t s, uint64_t, bool) {
            for (uint32_t j = 0; j < f->elements; ++j)
                acc[j] += w[s] * static_cast<float>(h[slot(f, j, s)]);
            f->weight_sum += w[s];
            if (w[s] > weight_threshold) ++f->count;
        });
    }
    // Nothing of weight: the newest sample stands alone.
    if (f->count == 0) {
        // A weight sum of 1 makes the reader's division return the sample unchanged. The count
        // stays 0, so the next cumulative put starts afresh.
        f->weight_sum = 1.0f;
        for (uint32_t j = 0; j < f->elements; ++j) acc[j] = static_cast<float>(x[j]);
    }
}

template <typename T>
void decaying_mean(temporal_filter *f, const T *x, uint32_t i, uint32_t stored_before,
                   const put_time &t, bool cumulative) {
    const T *h = ring<T>(f);
    float *acc = f->accumulator;
    if (cumulative) {
        for (uint32_t j = 0; j < f->elements; ++j)
            acc[j] = (f->count == 0 ? 0.0f : acc[j]) + static_cast<float>(x[j]);
        ++f->count;
        // During the cumulative phase each sample weighs 1, whatever its age, so the weight sum is
        // simply the count.
        f->weight_sum = static_cast<float>(f->count);
        return;
    }
    f->count = 1;
    f->weight_sum = 1.0f;
    for (uint32_t j = 0; j < f->elements; ++j) acc[j] = static_cast<float>(x[j]);
    walk_window(f, i, stored_before, t, true, [&](uint32_t s, uint64_t age, bool later) {
        // The weight falls linearly with age: with max_age 100, age 25 weighs 0.75. Samples taken
        // only to reach min_count can be older, and the clamp gives them 0 instead of a negative
        // weight; they still raise the count. With max_age 0 the division is skipped and samples
        // that are not later weigh 1.
        float g = 1.0f;
        if (later)
            g = 0.0f;
        else if (t.max_age != 0)
            g = std::max(0.0f, 1.0f - static_cast<float>(age) / static_cast<float>(t.max_age));
        for (uint32_t j = 0; j < f->elements; ++j)
            acc[j] += g * static_cast<float>(h[slot(f, j, s)]);
        f->weight_sum += g;
        ++f->count;
    });
}

// The sample, its timestamp and its weight go into the ring first, then the aggregate is updated,
// and stored and write_index move last, because the aggregate functions need the number of samples
// held before this put.
template <typename T>
void put_timed(temporal_filter *f, const T *x, uint64_t timestamp, uint32_t max_age,
               uint32_t min_count, float weight) {
    const uint32_t length = f->length;
    const uint32_t i = f->write_index % length;
    for (uint32_t j = 0; j < f->elements; ++j) ring<T>(f)[slot(f, j, i)] = x[j];
    f->timestamps[i] = timestamp;
    // The weights live in minimum_f, which the float trimmed mean uses for its minima, so other
    // types must not write here.
    if (f->type == filter_type_timed_weighted_mean) weights(f)[i] = weight;

    // A min_count of 0 becomes 1, and one above the ring length becomes the length, the most
    // samples the ring can supply.
    const uint32_t mc = std::max(1u, std::min(min_count, length));
    const uint32_t stored_before = f->stored;
    // With min_count 3, the first three puts see 0, 1 and 2 stored samples and accumulate; the
    // fourth sees 3 and walks the window.
    const bool cumulative = stored_before < mc && f->window_started == 0;
    const put_time t{timestamp, max_age, mc};
    switch (f->type) {
        case filter_type_timed_trimmed_mean:
            timed_trimmed_mean(f, x, i, stored_before, t, cumulative);
            break;
        case filter_type_timed_weighted_mean:
            timed_weighted_mean(f, x, weight, i, stored_before, t, cumulative);
            break;
        default:
            decaying_mean(f, x, i, stored_before, t, cumulative);
            break;
    }
    f->stored = std::min(stored_before + 1, length);
    // May equal length; it is reduced modulo length at the next put and in newest_slot.
    f->write_index = i + 1;
}

// Does nothing for a null filter, a null sample or a filter of the other variant. The count-based
// types ignore the timestamp, max_age and min_count.
template <typename T>
void put_data(temporal_filter *f, const T *x, uint64_t timestamp, uint32_t max_age,
              uint32_t min_count) {
    if (!usable<T>(f) || !x) return;
    switch (f->type) {
        case filter_type_mean:
            put_fill_then_ring(f, x, true);
            break;
        case filter_type_trimmed_mean:
            put_trimmed_mean(f, x);
            break;
        case filter_type_median:
            // The median is selected from the ring itself when read, so no sum is maintained.
            put_fill_then_ring(f, x, false);
            break;
        case filter_type_timed_trimmed_mean:
        case filter_type_decaying_mean:
            put_timed(f, x, timestamp, max_age, min_count, 0.0f);
            break;
        default:  // the weighted mean takes samples only with a weight
            break;
    }
}

// The only way into the timed weighted mean; filters of other types are left untouched.
template <typename T>
void put_weighted(temporal_filter *f, const T *x, uint64_t timestamp, uint32_t max_age,
                  uint32_t min_count, float weight) {
    if (!usable<T>(f) || !x || f->type != filter_type_timed_weighted_mean) return;
    put_timed(f, x, timestamp, max_age, min_count, weight);
}

}  // namespace

extern "C" {

// The sample pointer's type selects the integer instantiation, which ignores a filter without an
// integer ring.
void filter_put_data(temporal_filter *filter, const int32_t *sample, uint64_t timestamp,
                     uint32_t max_age, uint32_t min_count) {
    put_data(filter, sample, timestamp, max_age, min_count);
}

void filter_put_data_f(temporal_filter *filter, const float *sample, uint64_t timestamp,
                       uint32_t max_age, uint32_t min_count) {
    put_data(filter, sample, timestamp, max_age, min_count);
}

void filter_put_timed_weighted_mean(temporal_filter *filter, const int32_t *sample,
                                    uint64_t timestamp, uint32_t max_age, uint32_t min_count,
                                    float weight) {
    put_weighted(filter, sample, timestamp, max_age, min_count, weight);
}

void filter_put_timed_weighted_mean_f(temporal_filter *filter, const float *sample,
                                      uint64_t timestamp, uint32_t max_age, uint32_t min_count,
                                      float weight) {
    put_weighted(filter, sample, timestamp, max_age, min_count, weight);
}

}  // extern "C"
