// Creation, reset, the first sample, resizing and the size queries.
#include "toolkit/temporal_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "toolkit/temporal_filter_record.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZO_FILTER_GUARDS 1
#endif
#endif
#if !defined(ZO_FILTER_GUARDS) && defined(__SANITIZE_ADDRESS__)
#define ZO_FILTER_GUARDS 1
#endif
#ifndef ZO_FILTER_GUARDS
#define ZO_FILTER_GUARDS 0
#endif
#if ZO_FILTER_GUARDS
#include <sanitizer/asan_interface.h>
#endif

namespace {

using namespace zo::filter;

// Element counts of each buffer a (type, variant) owns; 0 means not owned.
struct buffer_plan {
    size_t timestamps = 0;
    size_t history = 0, minimum = 0, maximum = 0, sum = 0;
    size_t history_f = 0, minimum_f = 0, maximum_f = 0, accumulator = 0;
};

buffer_plan plan_for(uint32_t type, bool is_float, size_t length, size_t elements) {
    const size_t ring = length * elements;
    buffer_plan p;
    size_t &history = is_float ? p.history_f : p.history;
    history = ring;
    switch (type) {
        case filter_type_trimmed_mean:
        case filter_type_timed_trimmed_mean:
            (is_float ? p.minimum_f : p.minimum) = elements;
            (is_float ? p.maximum_f : p.maximum) = elements;
            break;
        case filter_type_median:
            (is_float ? p.minimum_f : p.minimum) = ring;
            break;
        case filter_type_timed_weighted_mean:
            p.minimum_f = length;
            break;
        default:
            break;
    }
    if (is_timed_type(type)) p.timestamps = length;
    (has_float_aggregate(type, is_float) ? p.accumulator : p.sum) = elements;
    return p;
}

// A filter is one block: the record, then every buffer its plan owns, each at
// an 8-byte boundary. Some hundred filters live in an instance, and one
// allocation each instead of up to ten keeps creation and re-sizing cheap.
// Under the address sanitizer a poisoned gap follows every part, so an
// overrun of one buffer is caught as it would be between allocations.
constexpr size_t k_alignment = 8;
#if ZO_FILTER_GUARDS
constexpr size_t k_guard = 8;
#else
constexpr size_t k_guard = 0;
#endif

size_t round_up(size_t n) {
    return (n + k_alignment - 1) & ~(k_alignment - 1);
}

// The same carving measures the block (without one) and then places the
// buffers in it, so size and layout cannot disagree.
class block_carver {
public:
    explicit block_carver(uint8_t *block) : block_(block), used_(sizeof(temporal_filter)) {}

    template <typename E>
    void take(E *&out, size_t count) {
        static_assert(alignof(E) <= k_alignment);
        if (count == 0) return;
        const size_t at = round_up(used_) + k_guard;
        guard(used_, at);
        used_ = at + count * sizeof(E);
        if (block_) out = reinterpret_cast<E *>(block_ + at);
    }

    // The block's size, its last guard included; the guard is poisoned.
    size_t finish() {
        const size_t total = round_up(used_) + k_guard;
        guard(used_, total);
        return total;
    }

private:
    void guard(size_t from, size_t to) const {
#if ZO_FILTER_GUARDS
        if (block_ && to > from) ASAN_POISON_MEMORY_REGION(block_ + from, to - from);
#else
        (void)from;
        (void)to;
#endif
    }

    uint8_t *block_;
    size_t used_;
};

size_t carve(temporal_filter *f, uint8_t *block, const buffer_plan &p) {
    block_carver c(block);
    c.take(f->timestamps, p.timestamps);
    c.take(f->history, p.history);
    c.take(f->minimum, p.minimum);
    c.take(f->maximum, p.maximum);
    c.take(f->sum, p.sum);
    c.take(f->history_f, p.history_f);
    c.take(f->minimum_f, p.minimum_f);
    c.take(f->maximum_f, p.maximum_f);
    c.take(f->accumulator, p.accumulator);
    return c.finish();
}

template <typename E>
void clear(E *buffer, size_t count) {
    if (buffer && count) std::memset(buffer, 0, count * sizeof(E));
}

temporal_filter *create_empty(uint32_t type, uint32_t length, uint32_t elements, bool is_float) {
    if (length == 0 || elements == 0) return nullptr;
    // Within this bound no buffer size, nor their sum, can overflow.
    if (uint64_t{length} * elements > filter_max_ring_values) return nullptr;
    const buffer_plan p = plan_for(type, is_float, length, elements);
    temporal_filter measured{};
    const size_t size = carve(&measured, nullptr, p);
    auto *block = static_cast<uint8_t *>(std::calloc(1, size));
    if (!block) return nullptr;
    auto *f = reinterpret_cast<temporal_filter *>(block);
    carve(f, block, p);
    f->type = type;
    f->length = length;
    f->elements = elements;
    return f;
}

void clear_filter(temporal_filter *f) {
    const bool is_float = f->history_f != nullptr;
    const buffer_plan p = plan_for(f->type, is_float, f->length, f->elements);
    clear(f->timestamps, p.timestamps);
    clear(f->history, p.history);
    clear(f->minimum, p.minimum);
    clear(f->maximum, p.maximum);
    clear(f->sum, p.sum);
    clear(f->history_f, p.history_f);
    clear(f->minimum_f, p.minimum_f);
    clear(f->maximum_f, p.maximum_f);
    clear(f->accumulator, p.accumulator);
    f->write_index = 0;
    f->count = 0;
    f->stored = 0;
    f->window_started = 0;
    f->weight_sum = 0.0f;
}

// The first sample sits in slot 0 as if a put had written it: the types that
// advance their write position with every put step past it, so the next put
// neither overwrites it nor leaves it out of the newest-first order. In the
// weighted types it weighs 1, so the mean of the next puts stays a mean.
template <typename T>
void load_initial(temporal_filter *f, const T *initial) {
    if (!usable<T>(f) || !initial || !is_known_type(f->type)) return;
    const bool float_aggregate = has_float_aggregate(f->type, std::is_same_v<T, float>);
    for (uint32_t j = 0; j < f->elements; ++j) {
        ring<T>(f)[slot(f, j, 0)] = initial[j];
        if (float_aggregate)
            f->accumulator[j] = static_cast<float>(initial[j]);
        else
            f->sum[j] = initial[j];
        if (f->type == filter_type_trimmed_mean || f->type == filter_type_timed_trimmed_mean) {
            minimum<T>(f)[j] = initial[j];
            maximum<T>(f)[j] = initial[j];
        }
    }
    f->count = 1;
    f->stored = 1;
    // Loading into a running filter must not leave the write position where
    // the mean would later evict a slot its sum never held.
    f->write_index =
        f->type == filter_type_mean || f->type == filter_type_median ? 0 : 1 % f->length;
    if (f->timestamps) f->timestamps[0] = 0;
    if (f->type == filter_type_timed_weighted_mean) weights(f)[0] = 1.0f;
    if (f->type == filter_type_timed_weighted_mean || f->type == filter_type_decaying_mean)
        f->weight_sum = 1.0f;
}

template <typename T>
temporal_filter *create(uint32_t type, uint32_t length, const T *initial, uint32_t elements) {
    temporal_filter *f = create_empty(type, length, elements, std::is_same_v<T, float>);
    if (f) load_initial(f, initial);
    return f;
}

template <typename T>
void reset(temporal_filter *f, const T *initial) {
    if (!f) return;
    clear_filter(f);
    load_initial(f, initial);
}

// Count-based types: the newest samples are packed oldest first from slot 0
// and the aggregate is rebuilt from them, so the next put and read see a
// consistent ring of the new length.
template <typename T>
void carry_count_based(const temporal_filter *from, temporal_filter *to) {
    const uint32_t kept = std::min(from->count, to->length);
    const uint32_t newest = newest_slot(from);
    for (uint32_t j = 0; j < to->elements; ++j) {
        sum_type<T> total = 0;
        for (uint32_t k = 0; k < kept; ++k) {
            const T x = ring<T>(from)[slot(from, j, older_slot(from, newest, kept - 1 - k))];
            ring<T>(to)[slot(to, j, k)] = x;
            total += x;
            if (from->type == filter_type_trimmed_mean) {
                if (k == 0 || x < minimum<T>(to)[j]) minimum<T>(to)[j] = x;
                if (k == 0 || x > maximum<T>(to)[j]) maximum<T>(to)[j] = x;
            }
        }
        if (sums<T>(to)) sums<T>(to)[j] = total;
    }
    to->count = kept;
    // The trimmed mean writes where its write position points while filling.
    to->write_index = from->type == filter_type_trimmed_mean ? kept % to->length : 0;
}

// Timed types: the newest samples land in the last slots with their
// timestamps (and weights), the aggregate and counters carry over as they
// are, and the next put writes slot 0 and walks back over them.
template <typename T>
void carry_timed(const temporal_filter *from, temporal_filter *to) {
    const uint32_t kept = std::min(from->length, to->length);
    const uint32_t w = from->write_index % from->length;
    for (uint32_t k = 1; k <= kept; ++k) {
        const uint32_t src = older_slot(from, w, k);
        const uint32_t dst = to->length - k;
        for (uint32_t j = 0; j < to->elements; ++j)
            ring<T>(to)[slot(to, j, dst)] = ring<T>(from)[slot(from, j, src)];
        to->timestamps[dst] = from->timestamps[src];
        if (from->type == filter_type_timed_weighted_mean) weights(to)[dst] = weights(from)[src];
    }
    const bool float_aggregate = has_float_aggregate(from->type, std::is_same_v<T, float>);
    for (uint32_t j = 0; j < to->elements; ++j) {
        if (float_aggregate)
            to->accumulator[j] = from->accumulator[j];
        else
            to->sum[j] = from->sum[j];
        if (from->type == filter_type_timed_trimmed_mean) {
            minimum<T>(to)[j] = minimum<T>(from)[j];
            maximum<T>(to)[j] = maximum<T>(from)[j];
        }
    }
    to->weight_sum = from->weight_sum;
    to->window_started = from->window_started;
    to->count = from->count;
    to->stored = from->stored;
}

template <typename T>
temporal_filter *reinit(temporal_filter *f, uint32_t length) {
    if (!f) return nullptr;
    if (length == 0 || length == f->length || !usable<T>(f)) return f;
    temporal_filter *next = create_empty(f->type, length, f->elements, std::is_same_v<T, float>);
    if (!next) return f;
    if (is_timed_type(f->type))
        carry_timed<T>(f, next);
    else if (is_known_type(f->type))
        carry_count_based<T>(f, next);
    filter_destroy(f);
    return next;
}

}  // namespace

extern "C" {

temporal_filter *filter_create(uint32_t type, uint32_t length, const int32_t *initial,
                               uint32_t elements) {
    return create(type, length, initial, elements);
}

temporal_filter *filter_create_f(uint32_t type, uint32_t length, const float *initial,
                                 uint32_t elements) {
    return create(type, length, initial, elements);
}

void filter_destroy(temporal_filter *filter) {
    std::free(filter);
}

void filter_reset(temporal_filter *filter, const int32_t *initial) {
    reset(filter, initial);
}
void filter_reset_f(temporal_filter *filter, const float *initial) {
    reset(filter, initial);
}

void filter_load_initial_data(temporal_filter *filter, const int32_t *initial) {
    load_initial(filter, initial);
}
void filter_load_initial_data_f(temporal_filter *filter, const float *initial) {
    load_initial(filter, initial);
}

temporal_filter *filter_reinit(temporal_filter *filter, uint32_t length) {
    return reinit<int32_t>(filter, length);
}
temporal_filter *filter_reinit_f(temporal_filter *filter, uint32_t length) {
    return reinit<float>(filter, length);
}

uint32_t filter_get_count(const temporal_filter *filter) {
    return filter ? filter->count : 0;
}
uint32_t filter_get_filter_length(const temporal_filter *filter) {
    return filter ? filter->length : 0;
}

}  // extern "C"
