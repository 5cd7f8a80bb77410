// Scanline region growing on small images: a 4-connected fill over an 8-bit
// value range, the same over hue/saturation/value ranges, and a fill that only
// advances where a whole square brush fits the range. Marks go into a caller's
// mask; the fills run on caller-owned buffers and allocate nothing.
#pragma once

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// 8-bit mask, rows `width` bytes apart; the images a fill tests share its layout.
typedef struct mask {
    uint8_t *data;
    uint16_t width;
    uint16_t height;
} mask;

// Columns x0..x1-1 and rows y0..y1-1. The fills clamp it to the mask.
typedef struct fill_rect {
    int32_t x0;
    int32_t y0;
    int32_t x1;
    int32_t y1;
} fill_rect;

// One pending position of a fill's seed stack (the caller's array).
typedef struct fill_seed {
    uint16_t x;
    uint16_t y;
} fill_seed;

// Statistics of the marked region; {0, 0, seed x, seed y} when nothing was marked.
typedef struct fill_stats {
    float mean;
    uint32_t count;
    uint16_t centroid_x;
    uint16_t centroid_y;
} fill_stats;

// Sets every byte of the mask (rect NULL) or of the rectangle to value.
ZO_KVO_API void clear_mask(mask *m, const fill_rect *rect, uint8_t value);

// The fills push at most stack_capacity seeds. They return 0 when the region was
// grown completely, 2 (result_failed) when the stack was full and seeds were
// dropped (the marks made so far stay, the region may be incomplete), and 32 when
// the stack, the mask, the rectangle or a needed image is missing (nothing written).
// A seed outside the clamped rectangle, or one that fails the test, is an empty
// fill: statistics {0, 0, seed x, seed y} and nothing marked.

// Test image: the mask itself when use_mask_as_source is not 0, else source.
// Statistics (stats not NULL) read source, which must then be given.
ZO_KVO_API result_code scanline_flood_fill(fill_seed *stack, uint32_t stack_capacity,
                                           const uint8_t *source, mask *m,
                                           int32_t use_mask_as_source, uint16_t seed_x,
                                           uint16_t seed_y, uint8_t lo, uint8_t hi,
                                           uint8_t fill_value, const fill_rect *rect,
                                           fill_stats *stats);

// hsv holds three floats per pixel; a pixel passes when lower[c] <= v[c] <= upper[c]
// for every channel.
ZO_KVO_API result_code scanline_flood_fill_hsv(fill_seed *stack, uint32_t stack_capacity,
                                               const float *hsv, mask *m, uint16_t seed_x,
                                               uint16_t seed_y, const float lower[3],
                                               const float upper[3], uint8_t fill_value,
                                               const fill_rect *rect);

// 1 when every pixel under a non-zero byte of the b x b brush centred on (x, y),
// taking only the part inside rect, lies in [lo, hi]; else 0.
ZO_KVO_API int32_t brush_fits_range(const uint8_t *image, uint32_t stride, const fill_rect *rect,
                                    const uint8_t *brush, uint32_t b, uint32_t x, uint32_t y,
                                    uint8_t lo, uint8_t hi);

// Hysteresis start with strong threshold lo and weak threshold hi: 1 when the
// whole brush lies inside rect, no brush pixel is above hi and one is at or below lo.
ZO_KVO_API int32_t can_start_hysteresis_with_brush(const uint8_t *image, uint32_t stride,
                                                   uint32_t reserved, const fill_rect *rect,
                                                   const uint8_t *brush, uint32_t b, uint32_t x,
                                                   uint32_t y, uint8_t lo, uint8_t hi);

// Grows over brush centres where the brush fits [lo, hi] in source and paints
// the footprint's unmarked (0) mask bytes with fill_value. visited (one byte per
// pixel, cleared by the caller) records the centres already scanned.
ZO_KVO_API result_code scanline_brush_fill(fill_seed *stack, uint32_t stack_capacity,
                                           uint8_t *visited, const uint8_t *source, mask *m,
                                           uint16_t seed_x, uint16_t seed_y, uint8_t lo, uint8_t hi,
                                           uint8_t fill_value, const uint8_t *brush, uint32_t b,
                                           const fill_rect *rect, fill_stats *stats);

#ifdef __cplusplus
}
#endif
