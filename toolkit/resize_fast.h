// Fast forms of the resamplers' inner work, once the exported functions have
// checked their arguments: the same outputs bit for bit as the plain
// references in each family's own file (resize_bilinear.cpp,
// resize_bicubic.cpp, resize_nearest.cpp), whose dispatch-table entries
// the exported functions call. Positions, weights and source spans are computed
// once per call for the columns and once per row, never per pixel; a source
// row's horizontal work is kept while consecutive output rows share it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zo::fast {

// Fixed-point bilinear resizing of the win_w x win_h window at (x0, y0) of a
// source whose rows are `stride` elements apart; output k at dst[k x dst_step].
template <typename T>
void bilinear(const T *src, size_t stride, int32_t x0, int32_t y0, int32_t win_w, int32_t win_h,
              T *dst, int32_t dst_w, int32_t dst_h, size_t dst_step);

void bilinear_float(const float *src, uint16_t src_w, int32_t src_h, float *dst, uint16_t dst_w,
                    int32_t dst_h);

// Bicubic resizing from the padded plane of a src_w x src_h source into Q10.
void bicubic_plane(const float *padded, uint16_t src_h, uint16_t src_w, uint16_t *dst,
                   uint16_t dst_h, uint16_t dst_w);

// Bicubic upscaling of one plane from its padded plane, ratios rx and ry.
void bicubic_upscale(const float *padded, uint16_t sw, uint16_t sh, float *dst, uint16_t dw,
                     uint16_t dh, float rx, float ry);

}  // namespace zo::fast

namespace zo::fast {

// Nearest-neighbour scalers once their arguments passed the checks.
void nearest_interleaved(const int32_t *src, uint32_t src_w, uint32_t src_h, uint32_t channels,
                         int32_t *dst, uint32_t dst_w, uint32_t dst_h);
void upscale_nearest(const uint16_t *src, uint16_t *dst, uint16_t src_w, uint16_t src_h,
                     uint16_t dst_w, uint16_t dst_h);
void downscale_nearest(const int32_t *src, int32_t *dst, uint16_t src_w, uint16_t src_h,
                       uint16_t dst_w, uint16_t dst_h, bool use_max);

}  // namespace zo::fast
