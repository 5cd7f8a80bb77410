// Creation, reset, the first sample, resizing and the size queries.
#include "toolkit/temporal_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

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

// Every buffer a plan can own, as the record's field and the plan's count,
// in the order the block holds them.
template <typename Fn>
void for_each_buffer(Fn &&fn) {
    fn(&temporal_filter::timestamps, &buffer_plan::timestamps);
    fn(&temporal_filter::history, &buffer_plan::history);
    fn(&temporal_filter::minimum, &buffer_plan::minimum);
    fn(&temporal_filter::maximum, &buffer_plan::maximum);
    fn(&temporal_filter::sum, &buffer_plan::sum);
    fn(&temporal_filter::history_f, &buffer_plan::history_f);
    fn(&temporal_filter::minimum_f, &buffer_plan::minimum_f);
    fn(&temporal_filter::maximum_f, &buffer_plan::maximum_f);
    fn(&temporal_filter::accumulator, &buffer_plan::accumulator);
}

size_t carve(temporal_filter *f, uint8_t *block, const buffer_plan &p) {
    block_carver c(block);
    for_each_buffer([&](auto field, auto count) { c.take(f->*field, p.*count); });
    return c.finish();
}

bool is_float_filter(const temporal_filter *f) {
    return f->history_f != nullptr;
}

buffer_plan plan_of(const temporal_filter *f, uint32_t slots) {
    return plan_for(f->type, is_float_filter(f), slots, f->elements);
}

// Under the address sanitizer the room a reserved filter does not use is
// poisoned, so a read past the ring of the current length faults as it would
// past an exact allocation. `slots` is the length made addressable.
void fence_unused(const temporal_filter *f, uint32_t slots) {
#if ZO_FILTER_GUARDS
    const buffer_plan live = plan_of(f, slots);
    const buffer_plan room = plan_of(f, f->capacity);
    for_each_buffer([&](auto field, auto count) {
        auto *b = f->*field;
        if (!b) return;
        ASAN_UNPOISON_MEMORY_REGION(b, live.*count * sizeof(*b));
        if (room.*count > live.*count)
            ASAN_POISON_MEMORY_REGION(b + live.*count, (room.*count - live.*count) * sizeof(*b));
    });
#else
    (void)f;
    (void)slots;
#endif
}

// The buffers of the current length zeroed, and the counters with them.
void clear_filter(temporal_filter *f) {
    const buffer_plan p = plan_of(f, f->length);
    for_each_buffer([&](auto field, auto count) {
        if (auto *b = f->*field; b && p.*count) std::memset(b, 0, p.*count * sizeof(*b));
    });
    f->write_index = 0;
    f->count = 0;
    f->stored = 0;
    f->window_started = 0;
    f->weight_sum = 0.0f;
}

// Only the current length is cleared: the reserved room is written before it
// is ever read, and memory that is never touched is never paged in.
temporal_filter *create_empty(uint32_t type, uint32_t length, uint32_t capacity, uint32_t elements,
                              bool is_float) {
    if (length == 0 || elements == 0 || capacity < length) return nullptr;
    // Within this bound no buffer size, nor their sum, can overflow.
    if (uint64_t{capacity} * elements > filter_max_ring_values) return nullptr;
    const buffer_plan p = plan_for(type, is_float, capacity, elements);
    temporal_filter measured{};
    const size_t size = carve(&measured, nullptr, p);
    auto *block = static_cast<uint8_t *>(std::malloc(size));
    if (!block) return nullptr;
    auto *f = new (block) temporal_filter{};
    carve(f, block, p);
    f->type = type;
    f->length = length;
    f->elements = elements;
    f->capacity = capacity;
    clear_filter(f);
    fence_unused(f, length);
    return f;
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
temporal_filter *create(uint32_t type, uint32_t length, uint32_t capacity, const T *initial,
                        uint32_t elements) {
    temporal_filter *f = create_empty(type, length, capacity, elements, std::is_same_v<T, float>);
    if (f) load_initial(f, initial);
    return f;
}

template <typename T>
void reset(temporal_filter *f, const T *initial) {
    if (!f) return;
    clear_filter(f);
    load_initial(f, initial);
}

// Lays one buffer of `segments` rings of from_length slots out again as rings
// of to_length slots in the same memory: the newest `kept` samples of each
// ring (its newest in slot `newest`) go oldest first to slots at .. at + kept
// - 1, every other slot of the new ring is 0. A longer ring moves its
// segments from the last and a shorter one from the first, so no segment is
// overwritten before it has moved.
template <typename E>
void relay(E *buffer, uint32_t segments, uint32_t from_length, uint32_t to_length, uint32_t newest,
           uint32_t kept, uint32_t at) {
    if (!buffer) return;
    const bool grows = to_length > from_length;
    for (uint32_t k = 0; k < segments; ++k) {
        const uint32_t j = grows ? segments - 1 - k : k;
        E *from = buffer + size_t{j} * from_length;
        E *to = buffer + size_t{j} * to_length;
        // Oldest first, the newest in the last slot.
        std::rotate(from, from + (newest + 1) % from_length, from + from_length);
        std::memmove(to + at, from + (from_length - kept), size_t{kept} * sizeof(E));
        std::fill(to, to + at, E{});
        std::fill(to + at + kept, to + to_length, E{});
    }
}

// Count-based types: the newest samples are packed oldest first from slot 0
// and the aggregate is rebuilt from them, so the next put and read see a
// consistent ring of the new length.
template <typename T>
void resize_count_based(temporal_filter *f, uint32_t length) {
    const uint32_t kept = std::min(f->count, length);
    relay(ring<T>(f), f->elements, f->length, length, newest_slot(f), kept, 0);
    f->length = length;
    if (f->type == filter_type_median)
        std::fill_n(minimum<T>(f), size_t{length} * f->elements, T{});
    for (uint32_t j = 0; j < f->elements; ++j) {
        sum_type<T> total = 0;
        for (uint32_t k = 0; k < kept; ++k) {
            const T x = ring<T>(f)[slot(f, j, k)];
            total += x;
            if (f->type == filter_type_trimmed_mean) {
                if (k == 0 || x < minimum<T>(f)[j]) minimum<T>(f)[j] = x;
                if (k == 0 || x > maximum<T>(f)[j]) maximum<T>(f)[j] = x;
            }
        }
        if (f->type == filter_type_trimmed_mean && kept == 0)
            minimum<T>(f)[j] = maximum<T>(f)[j] = T{};
        sums<T>(f)[j] = total;
    }
    f->count = kept;
    // The trimmed mean writes where its write position points while filling.
    f->write_index = f->type == filter_type_trimmed_mean ? kept % length : 0;
    f->stored = 0;
    f->window_started = 0;
    f->weight_sum = 0.0f;
}

// Timed types: the newest samples land in the last slots with their
// timestamps (and weights), the aggregate and counters stay as they are, and
// the next put writes slot 0 and walks back over them.
template <typename T>
void resize_timed(temporal_filter *f, uint32_t length) {
    const uint32_t kept = std::min(f->length, length);
    const uint32_t newest = newest_slot(f);
    const uint32_t at = length - kept;
    relay(ring<T>(f), f->elements, f->length, length, newest, kept, at);
    relay(f->timestamps, 1, f->length, length, newest, kept, at);
    if (f->type == filter_type_timed_weighted_mean)
        relay(weights(f), 1, f->length, length, newest, kept, at);
    f->length = length;
    f->write_index = 0;
}

// A new length within the reserved room, in place; the caller has checked
// the variant and that the length differs and fits.
template <typename T>
void resize_within(temporal_filter *f, uint32_t length) {
    fence_unused(f, std::max(f->length, length));
    if (is_timed_type(f->type)) {
        resize_timed<T>(f, length);
    } else if (is_known_type(f->type)) {
        resize_count_based<T>(f, length);
    } else {
        // A filter that takes no samples has nothing to keep.
        f->length = length;
        clear_filter(f);
    }
    fence_unused(f, length);
}

template <typename T>
bool resize_in_place(temporal_filter *f, uint32_t length) {
    if (!usable<T>(f) || length == 0 || length > f->capacity) return false;
    if (length != f->length) resize_within<T>(f, length);
    return true;
}

// The filter in a block with room for `capacity` (at least its length): its
// samples, counters and length copied as they are. NULL, and the filter
// untouched, when the block cannot be had.
template <typename T>
temporal_filter *moved(temporal_filter *f, uint32_t capacity) {
    temporal_filter *next =
        create_empty(f->type, f->length, capacity, f->elements, std::is_same_v<T, float>);
    if (!next) return nullptr;
    const buffer_plan p = plan_of(f, f->length);
    for_each_buffer([&](auto field, auto count) {
        if (p.*count) std::memcpy(next->*field, f->*field, p.*count * sizeof(*(f->*field)));
    });
    next->write_index = f->write_index;
    next->count = f->count;
    next->stored = f->stored;
    next->window_started = f->window_started;
    next->weight_sum = f->weight_sum;
    filter_destroy(f);
    return next;
}

// Beyond the reserved room the filter moves into a block of the new length,
// then its samples are laid out in place.
template <typename T>
temporal_filter *reinit(temporal_filter *f, uint32_t length) {
    if (!f) return nullptr;
    if (length == 0 || length == f->length || !usable<T>(f)) return f;
    if (resize_in_place<T>(f, length)) return f;
    temporal_filter *next = moved<T>(f, length);
    if (!next) return f;
    resize_within<T>(next, length);
    return next;
}

template <typename T>
temporal_filter *reserve(temporal_filter *f, uint32_t capacity) {
    if (!usable<T>(f) || capacity == 0) return f;
    capacity = std::max(capacity, f->length);
    if (capacity == f->capacity) return f;
    temporal_filter *next = moved<T>(f, capacity);
    return next ? next : f;
}

}  // namespace

extern "C" {

temporal_filter *filter_create(uint32_t type, uint32_t length, const int32_t *initial,
                               uint32_t elements) {
    return create(type, length, length, initial, elements);
}

temporal_filter *filter_create_f(uint32_t type, uint32_t length, const float *initial,
                                 uint32_t elements) {
    return create(type, length, length, initial, elements);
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

namespace zo {

temporal_filter *filter_create_reserved(uint32_t type, uint32_t length, uint32_t capacity,
                                        uint32_t elements) {
    return create<int32_t>(type, length, std::max(length, capacity), nullptr, elements);
}
temporal_filter *filter_create_reserved_f(uint32_t type, uint32_t length, uint32_t capacity,
                                          uint32_t elements) {
    return create<float>(type, length, std::max(length, capacity), nullptr, elements);
}

bool filter_resize_in_place(temporal_filter *filter, uint32_t length) {
    return resize_in_place<int32_t>(filter, length);
}
bool filter_resize_in_place_f(temporal_filter *filter, uint32_t length) {
    return resize_in_place<float>(filter, length);
}

temporal_filter *filter_reserve(temporal_filter *filter, uint32_t capacity) {
    return reserve<int32_t>(filter, capacity);
}
temporal_filter *filter_reserve_f(temporal_filter *filter, uint32_t capacity) {
    return reserve<float>(filter, capacity);
}

uint32_t filter_get_capacity(const temporal_filter *filter) {
    return filter ? filter->capacity : 0;
}

}  // namespace zo
