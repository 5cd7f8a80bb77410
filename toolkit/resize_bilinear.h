// Corner-aligned bilinear resizing of statistics grids and shading tables in
// fixed point: Q12 positions and weights for 32-bit elements, Q8 for 8- and
// 16-bit ones, rounding halves up. Sizes are 2 to 32767 in each direction; any
// other size, a missing grid or a bad output step returns 32 with nothing written.
#pragma once

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Margins in source pixels, x first; passed by value.
typedef struct crop_margins {
    int32_t x;
    int32_t y;
} crop_margins;

ZO_KVO_API int32_t resize_2d_array_int32(const int32_t *src, int32_t src_width, int32_t src_height,
                                         int32_t *dst, int32_t dst_width, int32_t dst_height);
ZO_KVO_API int32_t resize_2d_array_uint32(const uint32_t *src, int32_t src_width,
                                          int32_t src_height, uint32_t *dst, int32_t dst_width,
                                          int32_t dst_height);
ZO_KVO_API int32_t resize_2d_array_uint16(const uint16_t *src, int32_t src_width,
                                          int32_t src_height, uint16_t *dst, int32_t dst_width,
                                          int32_t dst_height);
// Output k (row-major over the destination grid) goes to dst[k x dst_step].
ZO_KVO_API int32_t resize_2d_array_uint16_v1(const uint16_t *src, int32_t src_width,
                                             int32_t src_height, uint16_t *dst, int32_t dst_width,
                                             int32_t dst_height, int32_t dst_step);
ZO_KVO_API int32_t resize_2d_array_uint8(const uint8_t *src, int32_t src_width, int32_t src_height,
                                         uint8_t *dst, int32_t dst_width, int32_t dst_height);
ZO_KVO_API int32_t resize_2d_array_uint8_v1(const uint8_t *src, int32_t src_width,
                                            int32_t src_height, uint8_t *dst, int32_t dst_width,
                                            int32_t dst_height, int32_t dst_step);
ZO_KVO_API int32_t resize_2d_array_float(const float *src, uint16_t src_width, int32_t src_height,
                                         float *dst, uint16_t dst_width, int32_t dst_height);
// Resizes the window that the margins (left, top) and (right, bottom) leave;
// negative margins or a window below 2 x 2 return 32.
ZO_KVO_API int32_t crop_resize_2d_array_uint16(const uint16_t *src, int32_t src_width,
                                               int32_t src_height, crop_margins crop_start,
                                               crop_margins crop_end, uint16_t *dst,
                                               int32_t dst_width, int32_t dst_height);

#ifdef __cplusplus
}
#endif
