/*
 * Resizes 2D arrays by blending the four source samples around each output position. Integer
 * arrays go through a fixed-point kernel that reads a window of the source: the whole array for a
 * plain resize, or what the margins leave for a crop. Float arrays have a kernel of their own,
 * with float weights and neither window nor output step. The exported functions check pointers and
 * sizes before dispatching, because the plain kernels here check nothing themselves.
 */
#include "toolkit/resize_bilinear.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "toolkit/resize_bilinear_kernel.h"
#include "toolkit/resize_bilinear_taps.h"
#include "toolkit/resize_limits.h"

namespace {

using zo::resize::size_ok;

using zo::bilinear::fixed_point;
using zo::bilinear::tap;
using zo::bilinear::tap_at;

// The common path of the integer resizers: the window is the whole array, starting at 0, 0, with
// rows sw elements apart. The element type deduced from src selects the dispatch entry.
template <typename T>
int32_t resize_dense(const T *src, int32_t sw, int32_t sh, T *dst, int32_t dw, int32_t dh,
                     size_t dst_step = 1) {
    if (!src || !dst || !size_ok(sw, 2) || !size_ok(sh, 2) || !size_ok(dw, 2) || !size_ok(dh, 2))
        return result_bad_argument;
    zo::bilinear_window<T>()(src, size_t(sw), 0, 0, sw, sh, dst, dw, dh, dst_step);
    return result_ok;
}

}  // namespace

namespace zo {

// Writes dst_w x dst_h outputs from the window at x0, y0. Both stride and dst_step count elements,
// not bytes. Outputs land dst_step apart with no extra gap between rows, and the elements between
// them are left alone.
template <typename T>
void bilinear_window_plain(const T *src, size_t stride, int32_t x0, int32_t y0, int32_t win_w,
                           int32_t win_h, T *dst, int32_t dst_w, int32_t dst_h, size_t dst_step) {
    constexpr unsigned N = fixed_point<T>::N;
    using acc = typename fixed_point<T>::acc;
    // Weights are fractions of 2^N, and each pair adds up to one. A blend in both directions is
    // therefore scaled by 2^(2N), and acc has to hold a full sample at that scale.
    constexpr acc one = acc(1) << N;
    // Half of the final divisor 2^(2N), added before the shift so that it rounds to nearest: a
    // blend of exactly 10.5 becomes 11.
    constexpr acc round = acc(1) << (2 * N - 1);
    const auto [step_x, step_y, span_x, span_y] =
        zo::bilinear::geometry_of<N>(x0, y0, win_w, win_h, dst_w, dst_h);
    // Positions carry N fraction bits and count from the source's origin, not the window's. That
    // is why ty.k indexes src directly, without y0 being added again.
    uint32_t py = uint32_t(y0) << N;
    size_t out = 0;
    for (int32_t i = 0; i < dst_h; ++i, py += step_y) {
        const tap ty = tap_at<N>(py, span_y);
        const acc wy1 = ty.w1, wy0 = one - wy1;
        const T *r0 = src + ty.k * stride;
        // The row below is read even when its weight is 0, so the tap must leave one more row
        // after ty.k. The same holds for k + 1 along x.
        const T *r1 = r0 + stride;
        // Restarted for each row, so every output row uses the same column positions.
        uint32_t px = uint32_t(x0) << N;
        for (int32_t j = 0; j < dst_w; ++j, px += step_x, out += dst_step) {
            const tap tx = tap_at<N>(px, span_x);
            const acc wx1 = tx.w1, wx0 = one - wx1;
            const size_t k = tx.k;
            // Neither horizontal blend is rounded; the only rounding happens after the vertical
            // one. With both weights at one half, samples 10 and 11 above 10 and 12 average 10.75
            // and store 11, whereas rounding each row first could shift the result.
            const acc top = wx0 * acc(r0[k]) + wx1 * acc(r0[k + 1]);
            const acc bottom = wx0 * acc(r1[k]) + wx1 * acc(r1[k + 1]);
            dst[out] = T((wy0 * top + wy1 * bottom + round) >> (2 * N));
        }
    }
}

// The template's body is in this source file, so code elsewhere can link only against the element
// types instantiated here. A new type needs its own line.
template void bilinear_window_plain<int32_t>(const int32_t *, size_t, int32_t, int32_t, int32_t,
                                             int32_t, int32_t *, int32_t, int32_t, size_t);
template void bilinear_window_plain<uint32_t>(const uint32_t *, size_t, int32_t, int32_t, int32_t,
                                              int32_t, uint32_t *, int32_t, int32_t, size_t);
template void bilinear_window_plain<uint16_t>(const uint16_t *, size_t, int32_t, int32_t, int32_t,
                                              int32_t, uint16_t *, int32_t, int32_t, size_t);
template void bilinear_window_plain<uint8_t>(const uint8_t *, size_t, int32_t, int32_t, int32_t,
                                             int32_t, uint8_t *, int32_t, int32_t, size_t);

// The float counterpart: positions come from index and ratio instead of an accumulated step, and
// results are neither rounded nor limited. Source rows are src_width elements apart and the output
// is dense.
void bilinear_float_plain(const float *src, uint16_t src_width, int32_t src_height, float *dst,
                          uint16_t dst_width, int32_t dst_height) {
    const float ratio_x = zo::bilinear::float_ratio(src_width, dst_width);
    const float ratio_y = zo::bilinear::float_ratio(src_height, dst_height);
    const uint32_t last_x = src_width - 1u, last_y = uint32_t(src_height) - 1u;
    float *out = dst;
    for (int32_t i = 0; i < dst_height; ++i) {
        // The tap is given the last valid index and names both neighbours itself, so the second
        // row is taken from ky1 instead of being assumed to follow the first.
        const auto [ky, ky1, fy] = zo::bilinear::float_tap_at(i, ratio_y, last_y);
        const float *r0 = src + size_t(ky) * src_width;
        const float *r1 = src + size_t(ky1) * src_width;
        for (int32_t j = 0; j < dst_width; ++j) {
            // The four weights add up to 1: with fx = 0.25 and fy = 0.5 the left samples get 0.375
            // each and the right ones 0.125 each. The order of the products and sums affects the
            // last bits of the result.
            const auto [kx, kx1, fx] = zo::bilinear::float_tap_at(j, ratio_x, last_x);
            *out++ = r0[kx1] * fx * (1 - fy) + r0[kx] * (1 - fx) * (1 - fy) +
                     (1 - fx) * r1[kx] * fy + r1[kx1] * fx * fy;
        }
    }
}

}  // namespace zo

extern "C" {

ZO_KVO_API int32_t resize_2d_array_int32(const int32_t *src, int32_t src_width, int32_t src_height,
                                         int32_t *dst, int32_t dst_width, int32_t dst_height) {
    return resize_dense(src, src_width, src_height, dst, dst_width, dst_height);
}

ZO_KVO_API int32_t resize_2d_array_uint32(const uint32_t *src, int32_t src_width,
                                          int32_t src_height, uint32_t *dst, int32_t dst_width,
                                          int32_t dst_height) {
    return resize_dense(src, src_width, src_height, dst, dst_width, dst_height);
}

ZO_KVO_API int32_t resize_2d_array_uint16(const uint16_t *src, int32_t src_width,
                                          int32_t src_height, uint16_t *dst, int32_t dst_width,
                                          int32_t dst_height) {
    return resize_dense(src, src_width, src_height, dst, dst_width, dst_height);
}

ZO_KVO_API int32_t resize_2d_array_uint16_v1(const uint16_t *src, int32_t src_width,
                                             int32_t src_height, uint16_t *dst, int32_t dst_width,
                                             int32_t dst_height, int32_t dst_step) {
    // Tested before the conversion to size_t, where a negative step would become a huge one; a
    // step of 0 would put every output into the same element.
    if (dst_step <= 0) return result_bad_argument;
    // dst must reach the last output written: a 4 x 2 result with step 3 ends at index 7 x 3 = 21,
    // so it needs 22 elements.
    return resize_dense(src, src_width, src_height, dst, dst_width, dst_height, size_t(dst_step));
}

ZO_KVO_API int32_t resize_2d_array_uint8(const uint8_t *src, int32_t src_width, int32_t src_height,
                                         uint8_t *dst, int32_t dst_width, int32_t dst_height) {
    return resize_dense(src, src_width, src_height, dst, dst_width, dst_height);
}

ZO_KVO_API int32_t resize_2d_array_uint8_v1(const uint8_t *src, int32_t src_width,
                                            int32_t src_height, uint8_t *dst, int32_t dst_width,
                                            int32_t dst_height, int32_t dst_step) {
    // The same rule as for the 16-bit form: the step counts elements, which here are bytes.
    if (dst_step <= 0) return result_bad_argument;
    return resize_dense(src, src_width, src_height, dst, dst_width, dst_height, size_t(dst_step));
}

ZO_KVO_API int32_t resize_2d_array_float(const float *src, uint16_t src_width, int32_t src_height,
                                         float *dst, uint16_t dst_width, int32_t dst_height) {
    // The float path does not pass through resize_dense, so it repeats the same pointer and size
    // checks.
    if (!src || !dst || !size_ok(src_width, 2) || !size_ok(src_height, 2) ||
        !size_ok(dst_width, 2) || !size_ok(dst_height, 2))
        return result_bad_argument;
    zo::bilinear_float(src, src_width, src_height, dst, dst_width, dst_height);
    return result_ok;
}

// crop_end is a margin taken off the right and bottom, not an end coordinate. A width of 100 with
// start 10 and end 20 leaves a window of 70 columns, 10 to 79.
ZO_KVO_API int32_t crop_resize_2d_array_uint16(const uint16_t *src, int32_t src_width,
                                               int32_t src_height, crop_margins crop_start,
                                               crop_margins crop_end, uint16_t *dst,
                                               int32_t dst_width, int32_t dst_height) {
    // A negative margin would push the window beyond the source, so it is refused before the
    // window is computed.
    if (!src || !dst || crop_start.x < 0 || crop_start.y < 0 || crop_end.x < 0 || crop_end.y < 0)
        return result_bad_argument;
    // Computed in 64 bits because two large margins together can exceed the 32-bit range. Margins
    // that overlap give a negative size, which the checks below have to catch.
    const int64_t win_w = int64_t(src_width) - crop_start.x - crop_end.x;
    const int64_t win_h = int64_t(src_height) - crop_start.y - crop_end.y;
    if (!size_ok(src_width, 2) || !size_ok(src_height, 2) || !size_ok(win_w, 2) ||
        !size_ok(win_h, 2) || !size_ok(dst_width, 2) || !size_ok(dst_height, 2))
        return result_bad_argument;
    // The stride stays the full source width, since the window's rows still lie that far apart.
    // Narrowing the window sizes loses nothing: with margins of 0 or more they are at most the
    // source's sizes.
    zo::bilinear_window<uint16_t>()(src, size_t(src_width), crop_start.x, crop_start.y,
                                    int32_t(win_w), int32_t(win_h), dst, dst_width, dst_height,
                                    size_t(1));
    return result_ok;
}

}  // extern "C"
