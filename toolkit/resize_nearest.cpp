/*
 * Resizes row-major images by picking source pixels, or, in one downscaling mode, the largest
 * value of a source block. The extern "C" functions check pointers and sizes, then pass the work
 * to the kernel entries in namespace zo; the *_plain functions are the reference loops for the
 * same work. The interleaved and 32-bit scalers step through the source in Q16 positions, while
 * the two 16-bit-size scalers derive each index from a float ratio and a 1-based output number.
 * The kernels check nothing themselves, so zero sizes must be stopped before they run.
 */
#include "toolkit/resize_nearest.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "toolkit/resize_limits.h"
#include "toolkit/resize_nearest_index.h"
#include "toolkit/resize_nearest_kernel.h"

namespace {

using zo::resize::size_ok;

using zo::nearest::edge_index;

inline size_t nearest_index(uint64_t position, uint32_t size) {
    return zo::nearest::index_at(position, size);
}

}  // namespace

namespace zo {

void nearest_interleaved_plain(const int32_t *src, uint32_t src_width, uint32_t src_height,
                               uint32_t channels, int32_t *dst, uint32_t dst_width,
                               uint32_t dst_height) {
    // The added 1 makes up for the truncated division, so positions don't fall just short of a
    // source pixel. Going from 2 to 6 pixels, the step is 131072 / 6 + 1 = 21846 and output 3
    // lands at 65538, past the boundary at 65536; without it, the position would be 65535. The
    // surplus also adds up: from 1 to 32767 pixels the step is 3 and the last position is 98298,
    // beyond the source's end, so the lookup needs the size too.
    const uint32_t step_x = (src_width << 16) / dst_width + 1;
    const uint32_t step_y = (src_height << 16) / dst_height + 1;
    const size_t pixel_bytes = size_t(channels) * sizeof(int32_t);
    uint64_t py = 0;
    int32_t *out = dst;
    for (uint32_t i = 0; i < dst_height; ++i, py += step_y) {
        // Counted in pixels, not elements: the channel factor is applied once to the sum of row
        // and column offsets.
        const size_t row = nearest_index(py, src_height) * src_width;
        uint64_t px = 0;
        for (uint32_t j = 0; j < dst_width; ++j, px += step_x, out += channels)
            std::memcpy(out, src + (row + nearest_index(px, src_width)) * channels, pixel_bytes);
    }
}

void nearest_scale_u32_plain(const uint32_t *src, int32_t src_width, int32_t src_height,
                             uint32_t *dst, int32_t dst_width, int32_t dst_height) {
    // The shift is done in signed 32-bit arithmetic, which the size limit keeps in range: 32767 <<
    // 16 is 2147418112, just under 2^31.
    const uint32_t step_x = uint32_t((src_width << 16) / dst_width + 1);
    const uint32_t step_y = uint32_t((src_height << 16) / dst_height + 1);
    uint64_t py = 0;
    uint32_t *out = dst;
    for (int32_t i = 0; i < dst_height; ++i, py += step_y) {
        const uint32_t *row = src + nearest_index(py, uint32_t(src_height)) * size_t(src_width);
        uint64_t px = 0;
        for (int32_t j = 0; j < dst_width; ++j, px += step_x)
            *out++ = row[nearest_index(px, uint32_t(src_width))];
    }
}

void upscale_nearest_plain(const uint16_t *src, uint16_t *dst, uint16_t src_width,
                           uint16_t src_height, uint16_t dst_width, uint16_t dst_height) {
    const float rx = float(src_width) / float(dst_width);
    const float ry = float(src_height) / float(dst_height);
    uint16_t *out = dst;
    // Rows and columns count from 1 because edge_index takes the output's ordinal, not its
    // zero-based index.
    for (uint32_t r = 1; r <= dst_height; ++r) {
        const uint16_t *row = src + edge_index(r, ry, false, src_height) * src_width;
        for (uint32_t c = 1; c <= dst_width; ++c) *out++ = row[edge_index(c, rx, false, src_width)];
    }
}

void downscale_nearest_plain(const int32_t *src, int32_t *dst, uint16_t src_width,
                             uint16_t src_height, uint16_t dst_width, uint16_t dst_height,
                             bool use_max) {
    const float rx = float(src_width) / float(dst_width);
    const float ry = float(src_height) / float(dst_height);
    auto exact_index = [](uint32_t c, float ratio, uint32_t size) {
        return edge_index(c, ratio, true, size);
    };
    int32_t *out = dst;
    for (uint32_t r = 1; r <= dst_height; ++r) {
        // Without use_max this row and x1 name the pixel to copy; with it they are the block's
        // inclusive far corner. If the previous output's index is 1 and this one is 3, the block
        // covers 2 and 3, so neighbouring blocks don't overlap.
        const size_t y1 = exact_index(r, ry, src_height);
        for (uint32_t c = 1; c <= dst_width; ++c) {
            const size_t x1 = exact_index(c, rx, src_width);
            if (!use_max) {
                *out++ = src[y1 * src_width + x1];
                continue;
            }
            // The block runs from just past the previous output's index; when the
            // destination is larger than the source it can be empty.
            const size_t y0 = r == 1 ? 0 : exact_index(r - 1, ry, src_height) + 1;
            const size_t x0 = c == 1 ? 0 : exact_index(c - 1, rx, src_width) + 1;
            // Starting from 0 means an empty block, or one holding only negative values, yields 0.
            int32_t best = 0;
            for (size_t y = y0; y <= y1; ++y)
                for (size_t x = x0; x <= x1; ++x) best = std::max(best, src[y * src_width + x]);
            *out++ = best;
        }
    }
}

}  // namespace zo

extern "C" {

ZO_KVO_API int32_t image_nearest_neighbor_scale_interleaved_int32(
    const int32_t *src, uint32_t src_width, uint32_t src_height, uint32_t channels, int32_t *dst,
    uint32_t dst_width, uint32_t dst_height) {
    // With no source row there is nothing to take a pixel from.
    if (!src || !dst || !size_ok(src_width, 1) || !size_ok(src_height, 1) ||
        !size_ok(dst_height, 1) || dst_width > zo::resize::kMaxSize)
        return result_bad_argument;
    // A zero width or channel count succeeds with nothing written, but only after the other
    // arguments pass; returning here also keeps the kernel from dividing by a zero width.
    if (dst_width == 0 || channels == 0) return result_ok;
    zo::nearest_interleaved(src, src_width, src_height, channels, dst, dst_width, dst_height);
    return result_ok;
}

ZO_KVO_API int32_t image_nearest_neighbor_scale_uint32(const uint32_t *src, int32_t src_width,
                                                       int32_t src_height, uint32_t *dst,
                                                       int32_t dst_width, int32_t dst_height) {
    if (!src || !dst || !size_ok(src_width, 1) || !size_ok(src_height, 1) ||
        !size_ok(dst_width, 1) || !size_ok(dst_height, 1))
        return result_bad_argument;
    zo::nearest_scale_u32(src, src_width, src_height, dst, dst_width, dst_height);
    return result_ok;
}

ZO_KVO_API int32_t image_upscale_nearest_neighbor_uint16(const uint16_t *src, uint16_t *dst,
                                                         uint16_t src_width, uint16_t src_height,
                                                         uint16_t dst_width, uint16_t dst_height) {
    // The float ratios need no 16-bit shift, so only the lower bound of 2 is checked, and the
    // destination may be smaller than the source.
    if (!src || !dst || src_width < 2 || src_height < 2 || dst_width < 2 || dst_height < 2)
        return result_bad_argument;
    zo::upscale_nearest(src, dst, src_width, src_height, dst_width, dst_height);
    return result_ok;
}

ZO_KVO_API int32_t image_downscale_nearest_neighbor_int32(const int32_t *src, int32_t *dst,
                                                          uint16_t src_width, uint16_t src_height,
                                                          uint16_t dst_width, uint16_t dst_height,
                                                          uint8_t use_max) {
    if (!src || !dst || src_width < 2 || src_height < 2 || dst_width < 2 || dst_height < 2)
        return result_bad_argument;
    zo::downscale_nearest(src, dst, src_width, src_height, dst_width, dst_height, use_max != 0);
    return result_ok;
}

}  // extern "C"
