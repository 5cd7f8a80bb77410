// The fast form of the bilinear resizers. The column taps of a strip of output
// columns are computed once; the horizontal interpolation of a source row is
// computed once and kept while consecutive output rows use it, and the
// vertical blend runs across the strip, where the compiler vectorises it.
// Integer sums are exact, and the float member keeps every product and sum of
// the reference in its order, so both give the reference's bits.
#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "toolkit/kernel_dispatch.h"
#include "toolkit/resize_bilinear_kernel.h"
#include "toolkit/resize_bilinear_taps.h"
#include "toolkit/resize_fast.h"

namespace zo::fast {

namespace {

using bilinear::fixed_point;

constexpr int32_t kStrip = 256;
constexpr size_t kSpan = 1024;  // source columns a strip may blend at once
constexpr size_t kNoRow = SIZE_MAX;

// Two row buffers that hold the horizontal work of source rows k and k + 1,
// reusing what the previous output row left in them.
template <typename V>
struct row_pair {
    std::array<V, kStrip> a, b;
    V *top = a.data(), *bottom = b.data();
    size_t top_row = kNoRow, bottom_row = kNoRow;

    template <typename Fill>
    ZO_KVO_KERNEL_BODY void hold(size_t k, Fill &&fill) {
        if (top_row != k) {
            if (bottom_row == k) {
                std::swap(top, bottom);
                std::swap(top_row, bottom_row);
            } else {
                fill(k, top);
                top_row = k;
            }
        }
        if (bottom_row != k + 1) {
            fill(k + 1, bottom);
            bottom_row = k + 1;
        }
    }
};

template <typename T>
ZO_KVO_KERNEL_BODY void bilinear_body(const T *src, size_t stride, int32_t x0, int32_t y0,
                                      int32_t win_w, int32_t win_h, T *dst, int32_t dst_w,
                                      int32_t dst_h, size_t dst_step) {
    constexpr unsigned N = fixed_point<T>::N;
    using acc = typename fixed_point<T>::acc;
    constexpr acc one = acc(1) << N;
    constexpr acc round = acc(1) << (2 * N - 1);
    const auto [step_x, step_y, span_x, span_y] =
        zo::bilinear::geometry_of<N>(x0, y0, win_w, win_h, dst_w, dst_h);
    for (int32_t j0 = 0; j0 < dst_w; j0 += kStrip) {
        const int32_t count = std::min(kStrip, dst_w - j0);
        std::array<uint32_t, kStrip> k;
        std::array<acc, kStrip> wx0, wx1;
        uint32_t px = (uint32_t(x0) << N) + uint32_t(j0) * step_x;
        for (int32_t c = 0; c < count; ++c, px += step_x) {
            const bilinear::tap t = bilinear::tap_at<N>(px, span_x);
            k[size_t(c)] = uint32_t(t.k);
            wx1[size_t(c)] = t.w1;
            wx0[size_t(c)] = one - t.w1;
        }
        T *strip_out = dst + size_t(j0) * dst_step;
        // Shrinking rows, the two source rows of an output row are seldom
        // shared: blending them first over the strip's source columns takes
        // contiguous rows. The integer sums are exact, so the order does not
        // change the result.
        const size_t lo = k[0], len = k[size_t(count - 1)] + 2 - lo;
        if (dst_h < win_h && len <= kSpan) {
            // Bytes blended by weights that sum to 2^8 stay below 2^16: the
            // row blend of 8-bit sources runs in 16-bit lanes.
            using blend_t = std::conditional_t<sizeof(T) == 1, uint16_t, acc>;
            std::array<blend_t, kSpan> blend;
            uint32_t py = uint32_t(y0) << N;
            for (int32_t i = 0; i < dst_h; ++i, py += step_y) {
                const bilinear::tap ty = bilinear::tap_at<N>(py, span_y);
                const acc wy1 = ty.w1, wy0 = one - wy1;
                const T *__restrict r0 = src + ty.k * stride + lo;
                const T *__restrict r1 = r0 + stride;
                blend_t *__restrict v = blend.data();
                const blend_t w0 = blend_t(wy0), w1 = blend_t(wy1);
                for (size_t x = 0; x < len; ++x)
                    v[x] = blend_t(w0 * blend_t(r0[x]) + w1 * blend_t(r1[x]));
                T *out = strip_out + size_t(i) * size_t(dst_w) * dst_step;
                for (int32_t c = 0; c < count; ++c) {
                    const size_t kc = k[size_t(c)] - lo;
                    out[size_t(c) * dst_step] =
                        T((wx0[size_t(c)] * acc(v[kc]) + wx1[size_t(c)] * acc(v[kc + 1]) + round) >>
                          (2 * N));
                }
            }
            continue;
        }
        auto horizontal = [&](size_t y, acc *__restrict out) {
            const T *__restrict r = src + y * stride;
            for (int32_t c = 0; c < count; ++c) {
                const uint32_t kc = k[size_t(c)];
                out[c] = wx0[size_t(c)] * acc(r[kc]) + wx1[size_t(c)] * acc(r[kc + 1]);
            }
        };
        row_pair<acc> rows;
        uint32_t py = uint32_t(y0) << N;
        for (int32_t i = 0; i < dst_h; ++i, py += step_y) {
            const bilinear::tap ty = bilinear::tap_at<N>(py, span_y);
            rows.hold(ty.k, horizontal);
            const acc wy1 = ty.w1, wy0 = one - wy1;
            const acc *__restrict top = rows.top;
            const acc *__restrict bottom = rows.bottom;
            T *__restrict out = strip_out + size_t(i) * size_t(dst_w) * dst_step;
            if (dst_step == 1) {
                for (int32_t c = 0; c < count; ++c)
                    out[c] = T((wy0 * top[c] + wy1 * bottom[c] + round) >> (2 * N));
            } else {
                for (int32_t c = 0; c < count; ++c)
                    out[size_t(c) * dst_step] =
                        T((wy0 * top[c] + wy1 * bottom[c] + round) >> (2 * N));
            }
        }
    }
}

// Each product of the reference's sum is a source value times a column weight,
// then times a row weight: the first factors are kept per source row.
ZO_KVO_KERNEL_BODY void bilinear_float_body(const float *src, uint16_t src_w, int32_t src_h,
                                            float *dst, uint16_t dst_w, int32_t dst_h) {
    const float ratio_x = bilinear::float_ratio(src_w, dst_w);
    const float ratio_y = bilinear::float_ratio(src_h, dst_h);
    const uint32_t last_x = src_w - 1u, last_y = uint32_t(src_h) - 1u;
    struct products {
        float far, near;  // value at k1 x fx, value at k x (1 - fx)
    };
    for (int32_t j0 = 0; j0 < dst_w; j0 += kStrip) {
        const int32_t count = std::min<int32_t>(kStrip, dst_w - j0);
        std::array<bilinear::float_tap, kStrip> tx;
        for (int32_t c = 0; c < count; ++c)
            tx[size_t(c)] = bilinear::float_tap_at(j0 + c, ratio_x, last_x);
        auto horizontal = [&](size_t y, products *__restrict out) {
            const float *__restrict r = src + y * src_w;
            for (int32_t c = 0; c < count; ++c) {
                const bilinear::float_tap &t = tx[size_t(c)];
                out[c] = {r[t.k1] * t.f, (1 - t.f) * r[t.k]};
            }
        };
        // The second row of a pair can be the first again at the last row; the
        // pair then holds one row twice.
        std::array<products, kStrip> a, b;
        products *top = a.data(), *bottom = b.data();
        size_t top_row = kNoRow, bottom_row = kNoRow;
        for (int32_t i = 0; i < dst_h; ++i) {
            const bilinear::float_tap ty = bilinear::float_tap_at(i, ratio_y, last_y);
            if (top_row != ty.k) {
                if (bottom_row == ty.k) {
                    std::swap(top, bottom);
                    std::swap(top_row, bottom_row);
                } else {
                    horizontal(ty.k, top);
                    top_row = ty.k;
                }
            }
            if (bottom_row != ty.k1) {
                horizontal(ty.k1, bottom);
                bottom_row = ty.k1;
            }
            const float fy = ty.f, gy = 1 - fy;
            float *__restrict out = dst + size_t(i) * dst_w + size_t(j0);
            for (int32_t c = 0; c < count; ++c)
                out[c] =
                    top[c].far * gy + top[c].near * gy + bottom[c].near * fy + bottom[c].far * fy;
        }
    }
}

template <typename T>
void bilinear_baseline(const T *src, size_t stride, int32_t x0, int32_t y0, int32_t win_w,
                       int32_t win_h, T *dst, int32_t dst_w, int32_t dst_h, size_t dst_step) {
    bilinear_body(src, stride, x0, y0, win_w, win_h, dst, dst_w, dst_h, dst_step);
}

#if ZO_KVO_KERNEL_AVX2
template <typename T>
ZO_KVO_TARGET_AVX2 void bilinear_avx2(const T *src, size_t stride, int32_t x0, int32_t y0,
                                      int32_t win_w, int32_t win_h, T *dst, int32_t dst_w,
                                      int32_t dst_h, size_t dst_step) {
    bilinear_body(src, stride, x0, y0, win_w, win_h, dst, dst_w, dst_h, dst_step);
}
#endif

ZO_KVO_KERNEL_VARIANTS(void, bilinear_float,
                       (const float *src, uint16_t src_w, int32_t src_h, float *dst, uint16_t dst_w,
                        int32_t dst_h),
                       (src, src_w, src_h, dst, dst_w, dst_h))

}  // namespace

}  // namespace zo::fast

namespace zo {

// Each element type's family.
#if ZO_KVO_KERNEL_AVX2
#define ZO_KVO_BILINEAR_ENTRY(name, T)                                                    \
    ZO_KVO_KERNEL_TABLE_ENTRY(name, bilinear_window_plain<T>, fast::bilinear_baseline<T>, \
                              fast::bilinear_avx2<T>)
#else
#define ZO_KVO_BILINEAR_ENTRY(name, T)                                                    \
    ZO_KVO_KERNEL_TABLE_ENTRY(name, bilinear_window_plain<T>, fast::bilinear_baseline<T>, \
                              fast::bilinear_baseline<T>)
#endif
ZO_KVO_BILINEAR_ENTRY(bilinear_window_i32, int32_t);
ZO_KVO_BILINEAR_ENTRY(bilinear_window_u32, uint32_t);
ZO_KVO_BILINEAR_ENTRY(bilinear_window_u16, uint16_t);
ZO_KVO_BILINEAR_ENTRY(bilinear_window_u8, uint8_t);
#undef ZO_KVO_BILINEAR_ENTRY

ZO_KVO_KERNEL_FAMILY(bilinear_float, bilinear_float_plain, fast::bilinear_float);

}  // namespace zo

namespace zo::fast {

template <typename T>
void bilinear(const T *src, size_t stride, int32_t x0, int32_t y0, int32_t win_w, int32_t win_h,
              T *dst, int32_t dst_w, int32_t dst_h, size_t dst_step) {
    bilinear_window<T>().fast()(src, stride, x0, y0, win_w, win_h, dst, dst_w, dst_h, dst_step);
}

template void bilinear<int32_t>(const int32_t *, size_t, int32_t, int32_t, int32_t, int32_t,
                                int32_t *, int32_t, int32_t, size_t);
template void bilinear<uint32_t>(const uint32_t *, size_t, int32_t, int32_t, int32_t, int32_t,
                                 uint32_t *, int32_t, int32_t, size_t);
template void bilinear<uint16_t>(const uint16_t *, size_t, int32_t, int32_t, int32_t, int32_t,
                                 uint16_t *, int32_t, int32_t, size_t);
template void bilinear<uint8_t>(const uint8_t *, size_t, int32_t, int32_t, int32_t, int32_t,
                                uint8_t *, int32_t, int32_t, size_t);

void bilinear_float(const float *src, uint16_t src_w, int32_t src_h, float *dst, uint16_t dst_w,
                    int32_t dst_h) {
    ::zo::bilinear_float.fast()(src, src_w, src_h, dst, dst_w, dst_h);
}

}  // namespace zo::fast
