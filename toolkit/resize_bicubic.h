// Bicubic (Catmull-Rom, a = -0.5) resampling of planes on a border-extrapolated
// copy of the source: whole plane sets upscaled into float planes, and single
// planes resized into Q10 16-bit values (1024 = 1.0). Sources and destinations
// are at least 2 x 2; a refused argument returns 32 with nothing written, a
// failed allocation 4.
#pragma once

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Height before width; the source is read unscaled. Values outside the Q10
// range saturate.
ZO_KVO_API result_code bicubic_resize_32f_to_u16p10(const float *src, uint16_t src_height,
                                                    uint16_t src_width, uint16_t *dst,
                                                    uint16_t dst_height, uint16_t dst_width);
// The source is read as src / 2^(shift mod 32).
ZO_KVO_API result_code bicubic_resize_u16_to_u16(const uint16_t *src, uint16_t src_height,
                                                 uint16_t src_width, uint32_t shift, uint16_t *dst,
                                                 uint16_t dst_height, uint16_t dst_width);
// plane_count planes, each src_width x src_height in and dst_width x dst_height
// out, the destination not smaller than the source; values limited to [-255, 65535].
ZO_KVO_API result_code image_bicubic_upscale_uint8_to_float(const uint8_t *const *src,
                                                            float *const *dst, uint16_t src_width,
                                                            uint16_t src_height, uint16_t dst_width,
                                                            uint16_t dst_height,
                                                            uint16_t plane_count);
ZO_KVO_API result_code image_bicubic_upscale_uint16_to_float(
    const uint16_t *const *src, float *const *dst, uint16_t src_width, uint16_t src_height,
    uint16_t dst_width, uint16_t dst_height, uint16_t plane_count);

#ifdef __cplusplus
}

namespace zo {

// Fills the (W + 3) x (H + 3) padded plane: the source at row y + 1, column
// x + 1, scaled by 1 / 2^(shift mod 32), with one linearly extrapolated row and
// column before it and two after it. W and H are at least 2.
void pad_plane_for_bicubic(const uint16_t *src, float *dst, uint16_t width, uint16_t height,
                           uint32_t shift);

// Catmull-Rom interpolation of a 4 x 4 neighbourhood (rows along fx first, then
// the column along fy), times 1024 and truncated towards zero, saturating at the
// 32-bit range (NaN gives 0).
int32_t bicubic_interpolate_4x4(const float *neighbourhood, float fy, float fx);

}  // namespace zo
#endif
