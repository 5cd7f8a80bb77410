/*
 * Shrinks image planes to 16-bit output by averaging the source area under each destination pixel.
 * Both exported functions go through one shared routine, which validates sizes, crop and plane
 * pointers, derives the scale factors once and then calls an entry function for each plane. The
 * scalar loop takes its arguments in the same order as that call, and a store object turns each
 * average into the output value.
 */
#include "toolkit/resize_area.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "toolkit/resize_area_kernel.h"
#include "toolkit/resize_limits.h"

static_assert(sizeof(crop_rect) == 8 && offsetof(crop_rect, y) == 2 &&
              offsetof(crop_rect, width) == 4 && offsetof(crop_rect, height) == 6);

namespace zo::area {

// Computes each output pixel as a weighted sum over its footprint, weighting rows and columns
// separately. The stride counts elements of T, not bytes.
template <typename T, typename Store>
void downscale_plain(const T *in, uint16_t *out, size_t stride, const window &win, uint16_t dw,
                     uint16_t dh, float sx, float sy, float inv_area, Store store) {
    float top = 0.0f;
    for (uint32_t j = 1; j <= dh; ++j) {
        // Each edge is a fresh product rather than a running sum, so rounding errors do not pile
        // up: 10 rows into 4 give edges 2.5, 5, 7.5 and 10. The min keeps a product rounded
        // upwards from passing the window's end.
        const float bottom = std::min(sy * float(j), float(win.h));
        const span rows = span_of(top, bottom, win.h);
        float left = 0.0f;
        for (uint32_t l = 1; l <= dw; ++l) {
            const float right = std::min(sx * float(l), float(win.w));
            const span cols = span_of(left, right, win.w);
            float sum = 0.0f;
            for (size_t y = rows.first; y <= rows.last; ++y) {
                const T *row = in + (win.y0 + y) * stride + win.x0;
                const float wy = weight(rows, y);
                for (size_t x = cols.first; x <= cols.last; ++x)
                    sum += wy * weight(cols, x) * float(row[x]);
            }
            // Output rows are packed dw elements apart. For a 2.5 by 2.5 footprint inv_area is
            // 0.16, which turns the weighted sum into a mean.
            out[size_t(j - 1) * dw + (l - 1)] = store(sum * inv_area);
            // Reusing the same float as the next left edge leaves neither gap nor overlap between
            // footprints.
            left = right;
        }
        top = bottom;
    }
}

// The template body lives in this source file, so other sources can link only to the type pairs
// instantiated here.
template void downscale_plain<float, q10_store>(const float *, uint16_t *, size_t, const window &,
                                                uint16_t, uint16_t, float, float, float, q10_store);
template void downscale_plain<uint16_t, shifted_store>(const uint16_t *, uint16_t *, size_t,
                                                       const window &, uint16_t, uint16_t, float,
                                                       float, float, shifted_store);

}  // namespace zo::area

namespace {

using zo::area::window;

template <typename T, typename Store, typename Entry>
result_code downscale(const T *const *src, uint16_t *const *dst, uint16_t sw, uint16_t sh,
                      uint16_t dw, uint16_t dh, uint16_t planes, const crop_rect *crop,
                      const Entry &entry, Store store) {
    if (dw >= sw || dh >= sh || dw <= 2 || dh <= 2 || !src || !dst) return result_bad_argument;
    window win{0, 0, sw, sh};
    if (crop) {
        // The sums are computed as int and cannot wrap at 16 bits: x = 65000 with width = 1000
        // gives 66000 and is refused.
        if (crop->x >= sw || crop->y >= sh || crop->x + crop->width > sw ||
            crop->y + crop->height > sh)
            return result_bad_argument;
        win = {crop->x, crop->y, crop->width, crop->height};
    }
    // A footprint below one source pixel would overstate the overlap of its
    // only pixel.
    if (win.w < dw || win.h < dh) return result_bad_argument;
    // A crop may match the output size exactly, giving a factor of 1, although the full source
    // must be strictly larger than the output.
    const float sx = float(win.w) / float(dw), sy = float(win.h) / float(dh);
    const float area = sx * sy;
    if (area <= 0.0001f) return result_bad_argument;
    // All planes are checked before the first is processed, so a null pointer in a later plane
    // leaves every output untouched.
    for (uint16_t p = 0; p < planes; ++p)
        if (!src[p] || !dst[p]) return result_bad_argument;
    const float inv_area = 1.0f / area;
    for (uint16_t p = 0; p < planes; ++p)
        entry(src[p], dst[p], size_t(sw), win, dw, dh, sx, sy, inv_area, store);
    return result_ok;
}

// Only the low five bits of shift count, so 4 and 36 both give 16. Powers of two in this range are
// exact in float.
float pow2(uint32_t shift) {
    return float(uint64_t(1) << (shift % 32));
}

}  // namespace

extern "C" {

ZO_KVO_API result_code image_downscale_32f_to_u16p10(const float *const *src, uint16_t *const *dst,
                                                     uint16_t src_width, uint16_t src_height,
                                                     uint16_t dst_width, uint16_t dst_height,
                                                     uint16_t plane_count, const crop_rect *crop) {
    return downscale(src, dst, src_width, src_height, dst_width, dst_height, plane_count, crop,
                     zo::area_downscale_q10, zo::area::q10_store{});
}

ZO_KVO_API result_code image_downscale_u16_to_u16(const uint16_t *const *src, uint16_t *const *dst,
                                                  uint16_t src_width, uint16_t src_height,
                                                  uint32_t in_shift, uint16_t dst_width,
                                                  uint16_t dst_height, uint32_t out_shift,
                                                  uint16_t plane_count, const crop_rect *crop) {
    // An in_shift of 6 gives 0.015625 and an out_shift of 2 gives 4; a shift of 0 leaves its
    // factor at 1.
    const float in_scale = 1.0f / pow2(in_shift), out_scale = pow2(out_shift);
    return downscale(src, dst, src_width, src_height, dst_width, dst_height, plane_count, crop,
                     zo::area_downscale_shifted, zo::area::shifted_store{in_scale, out_scale});
}

}  // extern "C"
