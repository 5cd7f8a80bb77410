#include "toolkit/resize_bicubic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "toolkit/resize_bicubic_pad.h"
#include "toolkit/resize_limits.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

float cubic(float p0, float p1, float p2, float p3, float t) {
    return p1 + (t / 2) * ((p2 - p0) +
                           t * ((2 * p0 - 5 * p1 + 4 * p2 - p3) + t * (3 * (p1 - p2) + p3 - p0)));
}

float shift_scale(uint32_t shift) {
    return 1.0f / float(uint64_t(1) << (shift % 32));
}

// Cell index and fraction of output position r on a corner-aligned grid.
struct cell {
    size_t k;
    float f;
};

cell cell_at(uint32_t r, uint32_t dst_size, uint32_t src_size) {
    const float y = (float(r) / float(dst_size - 1)) * float(src_size - 1);
    const float k = std::floor(y);
    return {std::min<size_t>(size_t(k), src_size - 1), y - k};
}

template <typename T>
result_code resize_plane(const T *src, uint16_t src_h, uint16_t src_w, float scale, uint16_t *dst,
                         uint16_t dst_h, uint16_t dst_w) {
    if (dst_h == 1 || dst_w == 1) return result_bad_argument;
    // The extrapolated border needs two samples in each direction.
    if (!src || !dst || src_h < 2 || src_w < 2) return result_bad_argument;
    if (dst_h == 0 || dst_w == 0) return result_ok;
    float *plane =
        static_cast<float *>(std::malloc(bicubic::padded_size(src_w, src_h) * sizeof(float)));
    if (!plane) return result_out_of_memory;
    bicubic::pad(src, plane, src_w, src_h, scale);
    const bicubic::padded P{plane, size_t(src_w) + 3};
    uint16_t *out = dst;
    for (uint32_t r = 0; r < dst_h; ++r) {
        const cell cy = cell_at(r, dst_h, src_h);
        for (uint32_t c = 0; c < dst_w; ++c) {
            const cell cx = cell_at(c, dst_w, src_w);
            float n[16];
            for (size_t i = 0; i < 4; ++i)
                for (size_t j = 0; j < 4; ++j) n[i * 4 + j] = P(cy.k + i, cx.k + j);
            *out++ =
                uint16_t(std::clamp<int32_t>(bicubic_interpolate_4x4(n, cy.f, cx.f), 0, 65535));
        }
    }
    std::free(plane);
    return result_ok;
}

// The 16 coefficients a[m][n] of fx^m fy^n of the bicubic polynomial of the
// cell whose neighbourhood starts at padded (r, c).
void cell_coefficients(const bicubic::padded &P, size_t r, size_t c, float *a) {
    auto poly = [](float q0, float q1, float q2, float q3, float *out) {
        out[0] = q1;
        out[1] = (q2 - q0) / 2;
        out[2] = (2 * q0 - 5 * q1 + 4 * q2 - q3) / 2;
        out[3] = (3 * (q1 - q2) + q3 - q0) / 2;
    };
    float rows[4][4];  // rows[k][m]: coefficient m along the row k of the neighbourhood
    for (size_t k = 0; k < 4; ++k)
        poly(P(r + k, c), P(r + k, c + 1), P(r + k, c + 2), P(r + k, c + 3), rows[k]);
    for (size_t m = 0; m < 4; ++m) poly(rows[0][m], rows[1][m], rows[2][m], rows[3][m], a + m * 4);
}

float evaluate(const float *a, float fy, float fx) {
    float v = 0;
    for (size_t m = 4; m-- > 0;) {
        const float *n = a + m * 4;
        v = v * fx + (((n[3] * fy + n[2]) * fy + n[1]) * fy + n[0]);
    }
    return v;
}

template <typename T>
result_code upscale_planes(const T *const *src, float *const *dst, uint16_t sw, uint16_t sh,
                           uint16_t dw, uint16_t dh, uint16_t planes) {
    if (dw < sw || dh < sh) return result_bad_argument;
    if (!src || !dst || sw < 2 || sh < 2) return result_bad_argument;
    for (uint16_t p = 0; p < planes; ++p)
        if (!src[p] || !dst[p]) return result_bad_argument;
    float *coefficients = static_cast<float *>(std::malloc(16 * sizeof(float)));
    float *plane = static_cast<float *>(std::malloc(bicubic::padded_size(sw, sh) * sizeof(float)));
    if (!coefficients || !plane) {
        std::free(coefficients);
        std::free(plane);
        return result_out_of_memory;
    }
    const float rx = float((sw - 1.0) / (dw - 1.0));
    const float ry = float((sh - 1.0) / (dh - 1.0));
    // Ratios of at most 1: consecutive outputs advance by at most one cell, so
    // walking the cells in order meets every output pixel once.
    auto cell_of = [](uint32_t i, float ratio, uint32_t size) {
        const float v = float(i) * ratio;
        const float k = std::trunc(v);
        return cell{std::min<size_t>(size_t(k), size - 1), v - k};
    };
    const bicubic::padded P{plane, size_t(sw) + 3};
    for (uint16_t p = 0; p < planes; ++p) {
        bicubic::pad(src[p], plane, sw, sh, 1.0f);
        float *out = dst[p];
        for (uint32_t r = 0; r < dh;) {
            const size_t ky = cell_of(r, ry, sh).k;
            uint32_t r_end = r;
            while (r_end < dh && cell_of(r_end, ry, sh).k == ky) ++r_end;
            for (uint32_t c = 0; c < dw;) {
                const size_t kx = cell_of(c, rx, sw).k;
                uint32_t c_end = c;
                while (c_end < dw && cell_of(c_end, rx, sw).k == kx) ++c_end;
                cell_coefficients(P, ky, kx, coefficients);
                for (uint32_t rr = r; rr < r_end; ++rr) {
                    const float fy = cell_of(rr, ry, sh).f;
                    for (uint32_t cc = c; cc < c_end; ++cc) {
                        const float v = evaluate(coefficients, fy, cell_of(cc, rx, sw).f);
                        out[size_t(rr) * dw + cc] = v > -255.0f ? std::min(v, 65535.0f) : -255.0f;
                    }
                }
                c = c_end;
            }
            r = r_end;
        }
    }
    std::free(coefficients);
    std::free(plane);
    return result_ok;
}

}  // namespace

void pad_plane_for_bicubic(const uint16_t *src, float *dst, uint16_t width, uint16_t height,
                           uint32_t shift) {
    if (!src || !dst || width < 2 || height < 2) return;
    bicubic::pad(src, dst, width, height, shift_scale(shift));
}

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

ZO_KVO_API result_code bicubic_resize_u16_to_u16(const uint16_t *src, uint16_t src_height,
                                                 uint16_t src_width, uint32_t shift, uint16_t *dst,
                                                 uint16_t dst_height, uint16_t dst_width) {
    return zo::resize_plane(src, src_height, src_width, zo::shift_scale(shift), dst, dst_height,
                            dst_width);
}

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
