// The fast form of the bicubic resamplers. The plane resizers interpolate each
// padded row along x once for a strip of output columns and keep it while
// consecutive output rows use it; the column interpolation then runs across the
// strip. The upscalers evaluate each cell's polynomial in fy once per output
// row, leaving only the polynomial in fx per pixel. Both keep every operation
// of the reference in its order, so the bits are the same.
#include <algorithm>
#include <array>
#include <cstddef>

#include "toolkit/kernel_dispatch.h"
#include "toolkit/resize_bicubic_kernel.h"
#include "toolkit/resize_fast.h"
#include "toolkit/saturating_cast.h"

namespace zo::fast {

namespace {

constexpr uint32_t kStrip = 128;
constexpr size_t kNoRow = SIZE_MAX;

ZO_KVO_KERNEL_BODY void bicubic_plane_body(const float *padded_plane, uint16_t src_h,
                                           uint16_t src_w, uint16_t *dst, uint16_t dst_h,
                                           uint16_t dst_w) {
    const bicubic::padded P{const_cast<float *>(padded_plane), size_t(src_w) + 3};
    std::array<bicubic::cell, kStrip> cx;
    // Rows along x of padded rows ky .. ky + 3, held in a ring by row index.
    std::array<std::array<float, kStrip>, 4> along_x;
    std::array<size_t, 4> held;
    for (uint32_t c0 = 0; c0 < dst_w; c0 += kStrip) {
        const uint32_t count = std::min<uint32_t>(kStrip, dst_w - c0);
        for (uint32_t c = 0; c < count; ++c) cx[c] = bicubic::cell_at(c0 + c, dst_w, src_w);
        held.fill(kNoRow);
        for (uint32_t r = 0; r < dst_h; ++r) {
            const bicubic::cell cy = bicubic::cell_at(r, dst_h, src_h);
            const float *rows[4];
            for (size_t i = 0; i < 4; ++i) {
                const size_t row = cy.k + i;
                float *line = along_x[row % 4].data();
                if (held[row % 4] != row) {
                    for (uint32_t c = 0; c < count; ++c) {
                        const size_t k = cx[c].k;
                        line[c] = bicubic::cubic(P(row, k), P(row, k + 1), P(row, k + 2),
                                                 P(row, k + 3), cx[c].f);
                    }
                    held[row % 4] = row;
                }
                rows[i] = line;
            }
            uint16_t *out = dst + size_t(r) * dst_w + c0;
            for (uint32_t c = 0; c < count; ++c) {
                const float v =
                    1024.0f * bicubic::cubic(rows[0][c], rows[1][c], rows[2][c], rows[3][c], cy.f);
                out[c] = uint16_t(std::clamp<int32_t>(saturating_trunc<int32_t>(v), 0, 65535));
            }
        }
    }
}

// Walks the cells as the reference does: rows of output pixels per cell row,
// runs of output columns per cell.
ZO_KVO_KERNEL_BODY void bicubic_upscale_body(const float *padded_plane, uint16_t sw, uint16_t sh,
                                             float *dst, uint16_t dw, uint16_t dh, float rx,
                                             float ry) {
    const bicubic::padded P{const_cast<float *>(padded_plane), size_t(sw) + 3};
    std::array<bicubic::cell, kStrip> cx;
    // Per cell of the strip: its first output column and its coefficients
    // (by_power[u][n][m] multiplies fx^m fy^n).
    std::array<uint32_t, kStrip + 1> run_start;
    std::array<std::array<std::array<float, 4>, 4>, kStrip> by_power;
    std::array<float, kStrip> q0, q1, q2, q3;
    for (uint32_t c0 = 0; c0 < dw; c0 += kStrip) {
        const uint32_t count = std::min<uint32_t>(kStrip, dw - c0);
        uint32_t runs = 0;
        for (uint32_t c = 0; c < count; ++c) {
            cx[c] = bicubic::cell_of(c0 + c, rx, sw);
            if (c == 0 || cx[c].k != cx[c - 1].k) run_start[runs++] = c;
        }
        run_start[runs] = count;
        size_t cells_row = kNoRow;
        for (uint32_t r = 0; r < dh; ++r) {
            const bicubic::cell cy = bicubic::cell_of(r, ry, sh);
            if (cy.k != cells_row) {
                // Stored by power of fy, the four polynomials side by side.
                for (uint32_t u = 0; u < runs; ++u) {
                    float a[16];
                    bicubic::cell_coefficients(P, cy.k, cx[run_start[u]].k, a);
                    for (size_t m = 0; m < 4; ++m)
                        for (size_t n = 0; n < 4; ++n) by_power[u][n][m] = a[m * 4 + n];
                }
                cells_row = cy.k;
            }
            const float fy = cy.f;
            for (uint32_t u = 0; u < runs; ++u) {
                const auto &n = by_power[u];
                float in_y[4];
                for (size_t m = 0; m < 4; ++m)
                    in_y[m] = ((n[3][m] * fy + n[2][m]) * fy + n[1][m]) * fy + n[0][m];
                for (uint32_t c = run_start[u]; c < run_start[u + 1]; ++c) {
                    q0[c] = in_y[0];
                    q1[c] = in_y[1];
                    q2[c] = in_y[2];
                    q3[c] = in_y[3];
                }
            }
            float *out = dst + size_t(r) * dw + c0;
            for (uint32_t c = 0; c < count; ++c) {
                const float fx = cx[c].f;
                float v = 0;
                v = v * fx + q3[c];
                v = v * fx + q2[c];
                v = v * fx + q1[c];
                v = v * fx + q0[c];
                out[c] = bicubic::limit_upscaled(v);
            }
        }
    }
}

ZO_KVO_KERNEL_VARIANTS(void, bicubic_plane,
                       (const float *padded_plane, uint16_t src_h, uint16_t src_w, uint16_t *dst,
                        uint16_t dst_h, uint16_t dst_w),
                       (padded_plane, src_h, src_w, dst, dst_h, dst_w))
// The plain form's room for its coefficients is not read.
ZO_KVO_KERNEL_VARIANTS(void, bicubic_upscale,
                       (const float *padded_plane, uint16_t sw, uint16_t sh, float *dst,
                        uint16_t dw, uint16_t dh, float rx, float ry, float *),
                       (padded_plane, sw, sh, dst, dw, dh, rx, ry))

}  // namespace

void bicubic_plane(const float *padded_plane, uint16_t src_h, uint16_t src_w, uint16_t *dst,
                   uint16_t dst_h, uint16_t dst_w) {
    ::zo::bicubic_plane.fast()(padded_plane, src_h, src_w, dst, dst_h, dst_w);
}

void bicubic_upscale(const float *padded_plane, uint16_t sw, uint16_t sh, float *dst, uint16_t dw,
                     uint16_t dh, float rx, float ry) {
    ::zo::bicubic_upscale.fast()(padded_plane, sw, sh, dst, dw, dh, rx, ry, nullptr);
}

}  // namespace zo::fast

namespace zo {

ZO_KVO_KERNEL_FAMILY(bicubic_plane, bicubic_plane_plain, fast::bicubic_plane);
ZO_KVO_KERNEL_FAMILY(bicubic_upscale, bicubic_upscale_plain, fast::bicubic_upscale);

}  // namespace zo
