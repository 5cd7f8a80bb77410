// Nearest-neighbour scaling of grids. The integer scalers step in 16.16 fixed
// point, so their sizes stay below 32768; every source index is clamped inside
// the source. A refused size returns 32 with nothing written.
#pragma once

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Pixels of `channels` consecutive 32-bit values. A dst_width or channels of 0
// writes nothing and returns 0.
ZO_KVO_API int32_t image_nearest_neighbor_scale_interleaved_int32(
    const int32_t *src, uint32_t src_width, uint32_t src_height, uint32_t channels, int32_t *dst,
    uint32_t dst_width, uint32_t dst_height);
ZO_KVO_API int32_t image_nearest_neighbor_scale_uint32(const uint32_t *src, int32_t src_width,
                                                       int32_t src_height, uint32_t *dst,
                                                       int32_t dst_width, int32_t dst_height);
// Each output pixel takes the source pixel under the lower right edge of its
// footprint; any ratio is accepted.
ZO_KVO_API int32_t image_upscale_nearest_neighbor_uint16(const uint16_t *src, uint16_t *dst,
                                                         uint16_t src_width, uint16_t src_height,
                                                         uint16_t dst_width, uint16_t dst_height);
// use_max: each output is the largest of 0 and its block of source pixels.
ZO_KVO_API int32_t image_downscale_nearest_neighbor_int32(const int32_t *src, int32_t *dst,
                                                          uint16_t src_width, uint16_t src_height,
                                                          uint16_t dst_width, uint16_t dst_height,
                                                          uint8_t use_max);

#ifdef __cplusplus
}
#endif
