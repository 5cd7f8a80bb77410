/*
 * Clears masks and grows 4-connected regions from a seed pixel, testing either 8-bit values or
 * three-channel float pixels. Both fills check their arguments, clamp the rectangle to the mask
 * and hand scanline_grow three lambdas: what passes, how to mark, and which neighbours deserve a
 * seed. The mask itself carries the progress, because a neighbour whose byte already equals
 * fill_value gets no seed. Bytes left at that value by an earlier fill can therefore stop growth.
 */
#include "toolkit/region_fill.h"

#include <cstddef>
#include <cstring>

#include "toolkit/region_fill_scan.h"

using namespace zo::fill;

extern "C" {

ZO_KVO_API void clear_mask(mask *m, const fill_rect *rect, uint8_t value) {
    if (!m || !m->data) return;
    const bounds r = rect ? clamp_rect(*rect, *m) : bounds{0, 0, m->width, m->height};
    // Also keeps a reversed rectangle away from memset: x0 = 8 with x1 = 5 would become a huge
    // unsigned length.
    if (r.empty()) return;
    for (int32_t y = r.y0; y < r.y1; ++y)
        std::memset(m->data + offset(*m, r.x0, y), value, static_cast<size_t>(r.x1 - r.x0));
}

ZO_KVO_API result_code scanline_flood_fill(fill_seed *stack, uint32_t stack_capacity,
                                           const uint8_t *source, mask *m,
                                           int32_t use_mask_as_source, uint16_t seed_x,
                                           uint16_t seed_y, uint8_t lo, uint8_t hi,
                                           uint8_t fill_value, const fill_rect *rect,
                                           fill_stats *stats) {
    if (!stack || stack_capacity == 0 || !m || !m->data || !rect) return result_bad_argument;
    // Statistics sum source values even when the mask is the tested image, so only a mask-tested
    // fill without stats can do without source.
    if ((!use_mask_as_source || stats) && !source) return result_bad_argument;
    const bounds r = clamp_rect(*rect, *m);
    stats_sums sums;
    // With the mask as test image, passes sees marks as they are made: for lo = 0, hi = 10 and
    // fill_value = 255, a marked pixel stops passing and bounds later spans.
    const uint8_t *test = use_mask_as_source ? m->data : source;
    auto passes = [&](int32_t x, int32_t y) {
        const uint8_t v = test[offset(*m, x, y)];
        return v >= lo && v <= hi;
    };
    if (!r.contains(seed_x, seed_y) || !passes(seed_x, seed_y)) {
        write_stats(stats, sums, seed_x, seed_y);
        return result_ok;
    }
    seed_stack seeds(stack, stack_capacity);
    // A span can be scanned twice (reached from both sides); only the first
    // marking of a pixel counts.
    auto mark = [&](int32_t x, int32_t y) {
        uint8_t &byte = m->data[offset(*m, x, y)];
        // The comparison has to precede the store below, and source is read only when stats
        // exists, since it may be null otherwise.
        if (byte != fill_value && stats) sums.add(x, y, source[offset(*m, x, y)]);
        byte = fill_value;
    };
    // When source is tested, marked pixels still pass, so this check is what stops two adjacent
    // rows from seeding each other forever.
    auto pushable = [&](int32_t x, int32_t y) { return m->data[offset(*m, x, y)] != fill_value; };
    scanline_grow(seeds, r, seed_x, seed_y, passes, mark, pushable);
    write_stats(stats, sums, seed_x, seed_y);
    return seeds.overflowed() ? result_failed : result_ok;
}

ZO_KVO_API result_code scanline_flood_fill_hsv(fill_seed *stack, uint32_t stack_capacity,
                                               const float *hsv, mask *m, uint16_t seed_x,
                                               uint16_t seed_y, const float lower[3],
                                               const float upper[3], uint8_t fill_value,
                                               const fill_rect *rect) {
    if (!stack || stack_capacity == 0 || !hsv || !m || !m->data || !lower || !upper || !rect)
        return result_bad_argument;
    const bounds r = clamp_rect(*rect, *m);
    auto passes = [&](int32_t x, int32_t y) {
        // Channels are interleaved and rows are as wide as the mask: at width 4, pixel (1, 2) has
        // offset 9 and uses floats 27 to 29.
        const float *px = hsv + 3 * offset(*m, x, y);
        // Written so that a NaN channel fails.
        for (int c = 0; c < 3; ++c)
            if (!(px[c] >= lower[c] && px[c] <= upper[c])) return false;
        return true;
    };
    if (!r.contains(seed_x, seed_y) || !passes(seed_x, seed_y)) return result_ok;
    seed_stack seeds(stack, stack_capacity);
    auto mark = [&](int32_t x, int32_t y) { m->data[offset(*m, x, y)] = fill_value; };
    auto pushable = [&](int32_t x, int32_t y) { return m->data[offset(*m, x, y)] != fill_value; };
    scanline_grow(seeds, r, seed_x, seed_y, passes, mark, pushable);
    return seeds.overflowed() ? result_failed : result_ok;
}

}  // extern "C"

// Layouts shared with callers that keep these records in their own arrays.
static_assert(sizeof(fill_rect) == 16);
static_assert(sizeof(fill_seed) == 4 && offsetof(fill_seed, y) == 2);
static_assert(sizeof(fill_stats) == 12 && offsetof(fill_stats, count) == 4 &&
              offsetof(fill_stats, centroid_x) == 8 && offsetof(fill_stats, centroid_y) == 10);
// The expected offsets follow the pointer size, so width sits at 8 with 64-bit pointers and at 4
// with 32-bit ones.
static_assert(offsetof(mask, width) == sizeof(void *) &&
              offsetof(mask, height) == sizeof(void *) + 2);
