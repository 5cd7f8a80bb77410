// The nearest-neighbour scalers' kernels once their arguments passed the
// checks: each a plain reference (the loop as the exported function's
// documentation reads) and the fast form of resize_fast.h, which gives the
// same elements, with the family's dispatch-table entry.
#pragma once

#include <cstdint>

#include "toolkit/kernel_dispatch.h"
#include "toolkit/resize_fast.h"

namespace zo {

void nearest_interleaved_plain(const int32_t *src, uint32_t src_w, uint32_t src_h,
                               uint32_t channels, int32_t *dst, uint32_t dst_w, uint32_t dst_h);
extern kernel::family<decltype(&nearest_interleaved_plain)> nearest_interleaved;

// The 32-bit scaler, whose 16.16 steps are taken of its signed sizes.
void nearest_scale_u32_plain(const uint32_t *src, int32_t src_w, int32_t src_h, uint32_t *dst,
                             int32_t dst_w, int32_t dst_h);
extern kernel::family<decltype(&nearest_scale_u32_plain)> nearest_scale_u32;

void upscale_nearest_plain(const uint16_t *src, uint16_t *dst, uint16_t src_w, uint16_t src_h,
                           uint16_t dst_w, uint16_t dst_h);
extern kernel::family<decltype(&upscale_nearest_plain)> upscale_nearest;

void downscale_nearest_plain(const int32_t *src, int32_t *dst, uint16_t src_w, uint16_t src_h,
                             uint16_t dst_w, uint16_t dst_h, bool use_max);
extern kernel::family<decltype(&downscale_nearest_plain)> downscale_nearest;

}  // namespace zo

namespace zo::fast {

void nearest_scale_u32(const uint32_t *src, int32_t src_w, int32_t src_h, uint32_t *dst,
                       int32_t dst_w, int32_t dst_h);

}  // namespace zo::fast
