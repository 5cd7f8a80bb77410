// Shrinking of plane sets into 16-bit values by exact area averages, the
// partly covered source pixels at a footprint's edges weighted by their
// overlap, optionally over a crop rectangle of the source.
#pragma once

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// The part of the source that is read; it must lie inside the source.
typedef struct crop_rect {
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
} crop_rect;

// Refused with 32, nothing written: a destination not smaller than the source, or
// of 2 or fewer in a direction; a missing plane; a crop outside the source or
// smaller than the destination. A plane count of 0 returns 0. Outputs are Q10,
// rounded to nearest with halves up, and saturate at the 16-bit range.
ZO_KVO_API result_code image_downscale_32f_to_u16p10(const float *const *src, uint16_t *const *dst,
                                                     uint16_t src_width, uint16_t src_height,
                                                     uint16_t dst_width, uint16_t dst_height,
                                                     uint16_t plane_count, const crop_rect *crop);
// The average is read as value / 2^in_shift and stored as x 2^out_shift (shifts
// mod 32); the half-step offset 2^-11 is added before the output scaling.
ZO_KVO_API result_code image_downscale_u16_to_u16(const uint16_t *const *src, uint16_t *const *dst,
                                                  uint16_t src_width, uint16_t src_height,
                                                  uint32_t in_shift, uint16_t dst_width,
                                                  uint16_t dst_height, uint32_t out_shift,
                                                  uint16_t plane_count, const crop_rect *crop);

#ifdef __cplusplus
}
#endif
