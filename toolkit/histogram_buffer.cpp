/*
 * Carves a histogram record and its six bin arrays out of a caller's byte buffer and moves the
 * cursor past them, so successive calls lay records back to back.
 */
#include "toolkit/histogram_buffer.h"

#include <cstddef>

namespace {

constexpr size_t round8(size_t n) {
    return (n + 7u) & ~static_cast<size_t>(7u);
}

}  // namespace

extern "C" kvo_histogram *allocate_histogram_from_buffer(uint8_t **cursor, uint32_t bins) {
    if (!cursor || !*cursor) return nullptr;
    auto *histogram = reinterpret_cast<kvo_histogram *>(*cursor);
    // Rounding keeps each following array on an 8-byte boundary when the buffer starts on one: 3
    // bins take 12 bytes and occupy 16.
    const size_t block = round8(static_cast<size_t>(bins) * sizeof(uint32_t));
    uint8_t *next = *cursor + round8(sizeof(kvo_histogram));
    uint32_t **arrays[] = {&histogram->r,   &histogram->g,        &histogram->b,
                           &histogram->sum, &histogram->channels, &histogram->luma};
    for (uint32_t **array : arrays) {
        *array = reinterpret_cast<uint32_t *>(next);
        next += block;
    }
    *cursor = next;
    return histogram;
}
