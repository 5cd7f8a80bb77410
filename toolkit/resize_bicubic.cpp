/*
 * Resamples planes with cubics over 4 x 4 neighbourhoods, working on a temporary float copy whose
 * extrapolated border spares the kernels any edge cases. The exported functions go through
 * resize_plane or upscale_planes, which check the arguments, allocate, pad, call the dispatched
 * kernel and free the buffers. The plain kernels here are the references behind those dispatch
 * entries: the resizer interpolates each pixel afresh, while the upscaler fits one polynomial per
 * cell and evaluates it for all outputs that fall inside.
 */
#include "toolkit/resize_bicubic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "toolkit/resize_bicubic_kernel.h"
#include "toolkit/resize_bicubic_pad.h"
#include "toolkit/resize_limits.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

using bicubic::cell;
using bicubic::cell_coefficients;
using bicubic::cubic;
using bicubic::evaluate;

// The reciprocal of a power of two, so the scaling is exact: shift 10 gives 1/1024, and shift 32
// wraps to 0 and gives 1. The remainder keeps the shift count within the width of the type.
float shift_scale(uint32_t shift) {
    return 1.0f / float(uint64_t(1) << (shift % 32));
}

template <typename T>
result_code resize_plane(const T *src, uint16_t src_h, uint16_t src_w, float scale, uint16_t *dst,
                         uint16_t dst_h, uint16_t dst_w) {
    // cell_at divides by the destination size less one, so a size of 1 would give 0 / 0. This test
    // comes first, so 0 x 1 is refused as well.
    if (dst_h == 1 || dst_w == 1) return result_bad_argument;
    // The extrapolated border needs two samples in each direction.
    if (!src || !dst || src_h < 2 || src_w < 2) return result_bad_argument;
    // An empty destination succeeds without allocating, but only after the source and both
    // pointers have passed the checks above.
    if (dst_h == 0 || dst_w == 0) return result_ok;
    // The buffer starts uninitialised; pad writes every element of it, border and corners
    // included, before the kernel reads any.
    float *plane =
        static_cast<float *>(std::malloc(bicubic::padded_size(src_w, src_h) * sizeof(float)));
    if (!plane) return result_out_of_memory;
    bicubic::pad(src, plane, src_w, src_h, scale);
    bicubic_plane(plane, src_h, src_w, dst, dst_h, dst_w);
    std::free(plane);
    return result_ok;
}

template <typename T>
result_code upscale_planes(const T *const *src, float *const *dst, uint16_t sw, uint16_t sh,
                           uint16_t dw, uint16_t dh, uint16_t planes) {
    // With the source at least 2 wide and high, this also keeps dw - 1 and dh - 1 above 0 for the
    // divisions below and both ratios at 1 or less, which the cell walk relies on.
    if (dw < sw || dh < sh) return result_bad_argument;
    if (!src || !dst || sw < 2 || sh < 2) return result_bad_argument;
    // Every plane pointer is checked before any output, so a null in the last plane leaves the
    // earlier ones untouched. With no planes the call succeeds.
    for (uint16_t p = 0; p < planes; ++p)
        if (!src[p] || !dst[p]) return result_bad_argument;
    float *coefficients = static_cast<float *>(std::malloc(16 * sizeof(float)));
    float *plane = static_cast<float *>(std::malloc(bicubic::padded_size(sw, sh) * sizeof(float)));
    // Either allocation may have failed alone; freeing a null pointer does nothing, so both can be
    // released without asking which.
    if (!coefficients || !plane) {
        std::free(coefficients);
        std::free(plane);
        return result_out_of_memory;
    }
    // Divided in double and rounded to float once. From 4 to 7 samples the ratio is 3 / 6 = 0.5,
    // so the first and last outputs fall on the first and last samples.
    const float rx = float((sw - 1.0) / (dw - 1.0));
    const float ry = float((sh - 1.0) / (dh - 1.0));
    for (uint16_t p = 0; p < planes; ++p) {
        // One buffer serves all planes because pad overwrites it completely each time. The scale
        // of 1 keeps the outputs in the source's own units.
        bicubic::pad(src[p], plane, sw, sh, 1.0f);
        bicubic_upscale(plane, sw, sh, dst[p], dw, dh, rx, ry, coefficients);
    }
    std::free(coefficients);
    std::free(plane);
    return result_ok;
}

}  // namespace

// Interpolates every output pixel from its own 16 samples. The result is clamped before it is
// narrowed, since an undershoot of -3 would otherwise wrap to 65533.
void bicubic_plane_plain(const float *plane, uint16_t src_h, uint16_t src_w, uint16_t *dst,
                         uint16_t dst_h, uint16_t dst_w) {
    const bicubic::padded P{const_cast<float *>(plane), size_t(src_w) + 3};
    uint16_t *out = dst;
    for (uint32_t r = 0; r < dst_h; ++r) {
        const cell cy = bicubic::cell_at(r, dst_h, src_h);
        for (uint32_t c = 0; c < dst_w; ++c) {
            const cell cx = bicubic::cell_at(c, dst_w, src_w);
            float n[16];
            // Padded index k is source index k - 1, so the four samples run from one before the
            // cell to two after its start. At the last output k is src - 1 and the reads end at
            // src + 2, the last padded index. For 4 rows into 7, row 3 lies at 1.5 and reads
            // padded rows 1 to 4.
            for (size_t i = 0; i < 4; ++i)
                for (size_t j = 0; j < 4; ++j) n[i * 4 + j] = P(cy.k + i, cx.k + j);
            *out++ =
                uint16_t(std::clamp<int32_t>(bicubic_interpolate_4x4(n, cy.f, cx.f), 0, 65535));
        }
    }
}

void bicubic_upscale_plain(const float *plane, uint16_t sw, uint16_t sh, float *out, uint16_t dw,
                           uint16_t dh, float rx, float ry, float *coefficients) {
    // Ratios of at most 1: consecutive outputs advance by at most one cell, so
    // walking the cells in order meets every output pixel once.
    using bicubic::cell_of;
    const bicubic::padded P{const_cast<float *>(plane), size_t(sw) + 3};
    for (uint32_t r = 0; r < dh;) {
        const size_t ky = cell_of(r, ry, sh).k;
        // The scan starts at r itself, so a run holds at least one row and the outer loop
        // advances. With ratio 0.5, rows 0 and 1 share cell 0, rows 2 and 3 share cell 1.
        uint32_t r_end = r;
        while (r_end < dh && cell_of(r_end, ry, sh).k == ky) ++r_end;
        for (uint32_t c = 0; c < dw;) {
            const size_t kx = cell_of(c, rx, sw).k;
            uint32_t c_end = c;
            while (c_end < dw && cell_of(c_end, rx, sw).k == kx) ++c_end;
            // The coefficients depend only on the cell, so one fit serves the whole block of
            // outputs from r to r_end and c to c_end.
            cell_coefficients(P, ky, kx, coefficients);
            for (uint32_t rr = r; rr < r_end; ++rr) {
                const float fy = cell_of(rr, ry, sh).f;
                for (uint32_t cc = c; cc < c_end; ++cc) {
                    const float v = evaluate(coefficients, fy, cell_of(cc, rx, sw).f);
                    // Blocks are not visited in raster order, so the output index is computed
                    // rather than advanced.
                    out[size_t(rr) * dw + cc] = bicubic::limit_upscaled(v);
                }
            }
            c = c_end;
        }
        r = r_end;
    }
}

void pad_plane_for_bicubic(const uint16_t *src, float *dst, uint16_t width, uint16_t height,
                           uint32_t shift) {
    // There is no result to report a refusal with: dst is simply left as it was.
    if (!src || !dst || width < 2 || height < 2) return;
    bicubic::pad(src, dst, width, height, shift_scale(shift));
}

// Reduces each row to one value at fx, then those four at fy. With both fractions 0 the result is
// n[5] x 1024, so a sample of 0.5 gives 512. The fast form keeps this order, as another could
// change the last bits.
int32_t bicubic_interpolate_4x4(const float *n, float fy, float fx) {
    float col[4];
    for (size_t i = 0; i < 4; ++i)
        col[i] = cubic(n[i * 4], n[i * 4 + 1], n[i * 4 + 2], n[i * 4 + 3], fx);
    const float v = 1024.0f * cubic(col[0], col[1], col[2], col[3], fy);
    // Beyond the 32-bit range the conversion would be undefined.
    return saturating_trunc<int32_t>(v);
}

}  // namespace zo

extern "C" {

ZO_KVO_API result_code bicubic_resize_32f_to_u16p10(const float *src, uint16_t src_height,
                                                    uint16_t src_width, uint16_t *dst,
                                                    uint16_t dst_height, uint16_t dst_width) {
    return zo::resize_plane(src, src_height, src_width, 1.0f, dst, dst_height, dst_width);
}

// With shift 10 a source value of 1024 reads as 1.0 and is stored as 1024 again; with shift 0 a
// value of 64 already saturates.
ZO_KVO_API result_code bicubic_resize_u16_to_u16(const uint16_t *src, uint16_t src_height,
                                                 uint16_t src_width, uint32_t shift, uint16_t *dst,
                                                 uint16_t dst_height, uint16_t dst_width) {
    return zo::resize_plane(src, src_height, src_width, zo::shift_scale(shift), dst, dst_height,
                            dst_width);
}

// Width comes before height here, the reverse of the single-plane resizers above.
ZO_KVO_API result_code image_bicubic_upscale_uint8_to_float(const uint8_t *const *src,
                                                            float *const *dst, uint16_t src_width,
                                                            uint16_t src_height, uint16_t dst_width,
                                                            uint16_t dst_height,
                                                            uint16_t plane_count) {
    return zo::upscale_planes(src, dst, src_width, src_height, dst_width, dst_height, plane_count);
}

ZO_KVO_API result_code image_bicubic_upscale_uint16_to_float(
    const uint16_t *const *src, float *const *dst, uint16_t src_width, uint16_t src_height,
    uint16_t dst_width, uint16_t dst_height, uint16_t plane_count) {
    return zo::upscale_planes(src, dst, src_width, src_height, dst_width, dst_height, plane_count);
}

}  // extern "C"
