/*
 * Tests and grows regions with a square brush instead of single pixels. One helper,
 * for_brush_pixels, clips the brush to a rectangle and visits the image pixels under its non-zero
 * bytes; the range test, the hysteresis start test and the painting step all run through it. The
 * brush fill walks over centre positions with scanline_grow and keeps two records: visited holds
 * the centres already scanned, while the mask holds the painted footprints.
 */
#include <algorithm>

#include "toolkit/region_fill.h"
#include "toolkit/region_fill_scan.h"

using namespace zo::fill;

namespace {

// The image's height is not known here; its rows are `stride` bytes wide, so at
// least no column can be taken from the next row.
bounds clamp_to_stride(const fill_rect &r, uint32_t stride) {
    // The 64-bit comparison keeps a stride above the int32_t range from turning negative. The
    // result is never larger than r.x1, so narrowing it back is lossless. The bottom edge stays as
    // given, so the caller must pass a y1 within the image.
    const int64_t x1 = std::min<int64_t>(r.x1, stride);
    return {std::max(r.x0, 0), std::max(r.y0, 0), static_cast<int32_t>(x1), r.y1};
}

// Visits the image pixels under the non-zero brush bytes that lie inside r, row
// by row; stops early when visit returns false.
template <typename Visit>
bool for_brush_pixels(const uint8_t *image, uint32_t stride, const bounds &r, const uint8_t *brush,
                      uint32_t b, int64_t x, int64_t y, Visit visit) {
    // An odd brush is symmetric about its centre; an even one reaches one pixel further left and
    // up, so b = 4 covers x - 2 to x + 1.
    const int64_t h = b >> 1;
    const int64_t left = x - h, top = y - h;
    // Clips in brush coordinates, so no pointer is formed for an outside row. With b = 3, y = 0
    // and r.y0 = 0, top is -1 and i0 becomes 1, which skips the first brush row. Signed 64-bit
    // values let top and left go negative.
    const int64_t i0 = std::max<int64_t>(0, r.y0 - top), i1 = std::min<int64_t>(b, r.y1 - top);
    const int64_t j0 = std::max<int64_t>(0, r.x0 - left), j1 = std::min<int64_t>(b, r.x1 - left);
    for (int64_t i = i0; i < i1; ++i) {
        const uint8_t *row = image + static_cast<size_t>(top + i) * stride;
        for (int64_t j = j0; j < j1; ++j)
            if (brush[static_cast<size_t>(i) * b + static_cast<size_t>(j)] &&
                !visit(left + j, top + i, row[left + j]))
                return false;
    }
    // Also reached when nothing was visited, so a brush that is all zero or wholly outside r
    // counts as fitting.
    return true;
}

bool fits(const uint8_t *image, uint32_t stride, const bounds &r, const uint8_t *brush, uint32_t b,
          int64_t x, int64_t y, uint8_t lo, uint8_t hi) {
    return for_brush_pixels(image, stride, r, brush, b, x, y,
                            [&](int64_t, int64_t, uint8_t v) { return v >= lo && v <= hi; });
}

}  // namespace

extern "C" {

ZO_KVO_API int32_t brush_fits_range(const uint8_t *image, uint32_t stride, const fill_rect *rect,
                                    const uint8_t *brush, uint32_t b, uint32_t x, uint32_t y,
                                    uint8_t lo, uint8_t hi) {
    if (!image || !rect || !brush) return 0;
    return fits(image, stride, clamp_to_stride(*rect, stride), brush, b, x, y, lo, hi) ? 1 : 0;
}

ZO_KVO_API int32_t can_start_hysteresis_with_brush(const uint8_t *image, uint32_t stride,
                                                   uint32_t /*reserved*/, const fill_rect *rect,
                                                   const uint8_t *brush, uint32_t b, uint32_t x,
                                                   uint32_t y, uint8_t lo, uint8_t hi) {
    if (!image || !rect || !brush || b == 0) return 0;
    const bounds r = clamp_to_stride(*rect, stride);
    const int64_t h = b >> 1;
    const int64_t cx = x, cy = y;
    // Unlike the range test, a clipped brush is refused here: with b = 3 and columns 0 to 9, the
    // centre must lie in 1 to 8.
    if (cx < r.x0 + h || cx + h >= r.x1 || cy < r.y0 + h || cy + h >= r.y1) return 0;
    bool strong = false;
    const bool weak_only =
        for_brush_pixels(image, stride, r, brush, b, cx, cy, [&](int64_t, int64_t, uint8_t v) {
            // Low values are the strong ones. With lo = 20 and hi = 50, pixels 45 and 30 give 0,
            // 45 and 18 give 1, and a single 60 ends the visit with 0.
            if (v > hi) return false;
            strong = strong || v <= lo;
            return true;
        });
    return weak_only && strong ? 1 : 0;
}

ZO_KVO_API result_code scanline_brush_fill(fill_seed *stack, uint32_t stack_capacity,
                                           uint8_t *visited, const uint8_t *source, mask *m,
                                           uint16_t seed_x, uint16_t seed_y, uint8_t lo, uint8_t hi,
                                           uint8_t fill_value, const uint8_t *brush, uint32_t b,
                                           const fill_rect *rect, fill_stats *stats) {
    if (!stack || stack_capacity == 0 || !visited || !source || !m || !m->data || !brush || !rect)
        return result_bad_argument;
    const bounds r = clamp_rect(*rect, *m);
    const uint32_t stride = m->width;
    stats_sums sums;
    // Reads source only, so painting the mask never changes which centres pass. Near the
    // rectangle's edge just the part of the brush inside it is tested.
    auto passes = [&](int32_t x, int32_t y) {
        return fits(source, stride, r, brush, b, x, y, lo, hi);
    };
    if (!r.contains(seed_x, seed_y) || !passes(seed_x, seed_y)) {
        write_stats(stats, sums, seed_x, seed_y);
        return result_ok;
    }
    seed_stack seeds(stack, stack_capacity);
    // Only bytes that change are counted: a fill_value of 0 paints nothing, and
    // a footprint painted from two centres counts once.
    auto mark = [&](int32_t x, int32_t y) {
        for_brush_pixels(source, stride, r, brush, b, x, y, [&](int64_t px, int64_t py, uint8_t v) {
            uint8_t &byte = m->data[offset(*m, static_cast<int32_t>(px), static_cast<int32_t>(py))];
            // Mask bytes that were non-zero on entry keep their value and stay out of the
            // statistics.
            if (byte == 0 && fill_value != 0) {
                byte = fill_value;
                sums.add(static_cast<int32_t>(px), static_cast<int32_t>(py), v);
            }
            return true;
        });
        // Set once per centre, even if its footprint painted nothing new, so that centre is not
        // seeded again.
        visited[offset(*m, x, y)] = 1;
    };
    // The mask could not serve here: a footprint also paints neighbouring centres that have not
    // been scanned yet, and growth would stop at them.
    auto pushable = [&](int32_t x, int32_t y) { return visited[offset(*m, x, y)] == 0; };
    scanline_grow(seeds, r, seed_x, seed_y, passes, mark, pushable);
    write_stats(stats, sums, seed_x, seed_y);
    return seeds.overflowed() ? result_failed : result_ok;
}

}  // extern "C"
