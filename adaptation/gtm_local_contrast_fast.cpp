// Local contrast's hot loops across lanes of neighbouring outputs: each lane
// adds the same terms in the same order as the plain loop does for its own
// output, so every value keeps its bits. The gradients take the inner
// columns without clamping (their neighbours all exist); the box and the
// convolution read a copy of their input already reflected at both ends
// (instead of reflecting each index, or the delay line), the convolution
// with several vectors of outputs kept in registers across the kernel's taps.
#include <cmath>
#include <cstring>

#include "adaptation/gtm_local_contrast_kernel.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

typedef float lanes4 __attribute__((vector_size(16)));
typedef float lanes8 __attribute__((vector_size(32)));
typedef int32_t mask4 __attribute__((vector_size(16)));
typedef int32_t mask8 __attribute__((vector_size(32)));

template <typename V>
struct lane_traits;
template <>
struct lane_traits<lanes4> {
    using mask = mask4;
    static constexpr int32_t count = 4;
};
template <>
struct lane_traits<lanes8> {
    using mask = mask8;
    static constexpr int32_t count = 8;
};

template <typename V>
ZO_KVO_KERNEL_BODY void load(V &out, const float *from) {
    std::memcpy(&out, from, sizeof(V));
}

template <typename V>
ZO_KVO_KERNEL_BODY void store(float *to, const V &from) {
    std::memcpy(to, &from, sizeof(V));
}

// |a - b| lane by lane, as std::fabs takes it: the sign bit cleared.
template <typename V>
ZO_KVO_KERNEL_BODY void add_distance(V &sum, const V &a, const V &b) {
    using mask = typename lane_traits<V>::mask;
    // Casts between vectors of one size keep the bits.
    sum += (V)((mask)(a - b) & 0x7fffffff);
}

// One cell's gradient with the column clamped to the grid.
inline float edge_gradient(const float *above, const float *row, const float *below, int32_t width,
                           int32_t col) {
    const int32_t left = col > 0 ? col - 1 : 0, right = col + 1 < width ? col + 1 : width - 1;
    const float centre = row[col];
    float gradient = 0.0f;
    for (const float *line : {above, row, below}) {
        gradient += std::fabs(centre - line[left]);
        if (line != row) gradient += std::fabs(centre - line[col]);
        gradient += std::fabs(centre - line[right]);
    }
    return gradient;
}

template <typename V>
ZO_KVO_KERNEL_BODY void gradients_body(const float *values, int32_t width, int32_t height,
                                       float *out) {
    constexpr int32_t n = lane_traits<V>::count;
    for (int32_t r = 0; r < height; ++r) {
        const float *row = values + r * width;
        const float *above = values + (r > 0 ? r - 1 : 0) * width;
        const float *below = values + (r + 1 < height ? r + 1 : height - 1) * width;
        float *line = out + r * width;
        line[0] = edge_gradient(above, row, below, width, 0);
        int32_t c = 1;
        for (; c + n < width; c += n) {
            V centre, sum{}, x;
            load(centre, row + c);
            for (const float *at : {above, row, below}) {
                load(x, at + c - 1);
                add_distance(sum, centre, x);
                if (at != row) {
                    load(x, at + c);
                    add_distance(sum, centre, x);
                }
                load(x, at + c + 1);
                add_distance(sum, centre, x);
            }
            store(line + c, sum);
        }
        for (; c < width; ++c) line[c] = edge_gradient(above, row, below, width, c);
    }
}

// in[reflect(m - before)] for m = 0 .. levels + extra - 1.
ZO_KVO_KERNEL_BODY void reflect_into(const float *in, int32_t before, int32_t extra, float *out) {
    for (int32_t m = 0; m < gtm_levels + extra; ++m) out[m] = in[gtm_reflect_level(m - before)];
}

template <typename V>
ZO_KVO_KERNEL_BODY void box_smooth_body(const float *in, float *out) {
    constexpr int32_t n = lane_traits<V>::count;
    static_assert(gtm_levels % n == 0);
    float reflected[gtm_levels + gtm_box_width];
    reflect_into(in, gtm_box_before, gtm_box_width, reflected);
    V width;
    for (int32_t l = 0; l < n; ++l) width[l] = static_cast<float>(gtm_box_width);
    for (int32_t k = 0; k < gtm_levels; k += n) {
        V box{}, x;
        for (int32_t t = 0; t < gtm_box_width; ++t) {
            load(x, reflected + k + t);
            box += x;
        }
        store(out + k, box / width);
    }
}

template <typename V>
ZO_KVO_KERNEL_BODY void detail_curve_body(const float *in, float *out) {
    constexpr int32_t n = lane_traits<V>::count, vectors = 8, block = vectors * n;
    constexpr int32_t taps = static_cast<int32_t>(gtm_kernel_taps);
    static_assert(gtm_levels % block == 0);
    float reflected[gtm_levels + taps];
    reflect_into(in, gtm_kernel_half, taps, reflected);
    const float *kernel = gtm_smoothing_kernel.data();
    for (int32_t i = 0; i < gtm_levels; i += block) {
        V sums[vectors] = {};
        for (int32_t j = 0; j < taps; ++j) {
            V k, x;
            for (int32_t l = 0; l < n; ++l) k[l] = kernel[j];
            const float *at = reflected + i + j;
            for (int32_t s = 0; s < vectors; ++s) {
                load(x, at + s * n);
                sums[s] += k * x;
            }
        }
        for (int32_t s = 0; s < vectors; ++s) store(out + i + s * n, sums[s]);
    }
}

void gradients_baseline(const float *values, int32_t width, int32_t height, float *out) {
    gradients_body<lanes4>(values, width, height, out);
}
void box_smooth_baseline(const float *in, float *out) {
    box_smooth_body<lanes4>(in, out);
}
void detail_curve_baseline(const float *in, float *out) {
    detail_curve_body<lanes4>(in, out);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 void gradients_avx2(const float *values, int32_t width, int32_t height,
                                       float *out) {
    gradients_body<lanes8>(values, width, height, out);
}
ZO_KVO_TARGET_AVX2 void box_smooth_avx2(const float *in, float *out) {
    box_smooth_body<lanes8>(in, out);
}
ZO_KVO_TARGET_AVX2 void detail_curve_avx2(const float *in, float *out) {
    detail_curve_body<lanes8>(in, out);
}
#endif

}  // namespace

void gtm_cell_gradients_fast(const float *values, int32_t width, int32_t height, float *out) {
    ZO_KVO_KERNEL_PICK(gradients)(values, width, height, out);
}

void gtm_box_smooth_fast(const float *in, float *out) {
    ZO_KVO_KERNEL_PICK(box_smooth)(in, out);
}

void gtm_detail_curve_fast(const float *in, float *out) {
    ZO_KVO_KERNEL_PICK(detail_curve)(in, out);
}

}  // namespace zo
