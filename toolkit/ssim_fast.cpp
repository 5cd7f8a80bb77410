// The fast form of ssim's per-call work. Each pixel goes through the gamma and
// noise tables once; both window passes then run row-major along contiguous
// rows, where the compiler vectorises them across pixels. Every output keeps
// the reference's operations in their order, so the bits are the same; the
// borders, where the edge pixel repeats, are padded or clamped once per row
// instead of tested per pixel.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "toolkit/kernel_dispatch.h"
#include "toolkit/ssim_kernel.h"

namespace zo {

namespace {

template <int Half>
using taps = std::array<float, Half + 1>;

template <int Half>
ZO_KVO_KERNEL_BODY taps<Half> load_taps(const float *window) {
    taps<Half> k{};
    for (int d = 0; d <= Half; ++d) k[size_t(d)] = window[d];
    return k;
}

// Gamma value (as the float the statistics use) and noise variance by raw
// pixel value, so that one look-up of a pixel serves both.
struct pixel_entry {
    float gamma;
    float noise;
};
using pixel_table = std::array<pixel_entry, 256>;

ZO_KVO_KERNEL_BODY void fill_pixel_table(const ssim_context &ctx, pixel_table &table) {
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = {float(ctx.gamma_lut[i]), ctx.noise_variance[i]};
}

// The window along the rows of an image, straight from its pixels: each row,
// or piece of a long row, goes through the table into small padded lines (the
// value, its square and, with `other`, the product with the other image's
// value), the edge values repeating into the padding; then every output is the
// same weighted sum over the padded line, with no test at the borders. With
// `other` the noise of both pixels is stored as well, for the map.
constexpr ptrdiff_t kPiece = 256;

template <int Half>
ZO_KVO_KERNEL_BODY void window_line(const float *__restrict line, float *__restrict out,
                                    ptrdiff_t count, const taps<Half> &k) {
    for (ptrdiff_t x = 0; x < count; ++x) {
        float s = k[0] * line[x + Half];
        for (ptrdiff_t d = 1; d <= Half; ++d)
            s += k[size_t(d)] * (line[x + Half - d] + line[x + Half + d]);
        out[x] = s;
    }
}

struct row_outputs {
    float *mean, *square, *cross;  // window sums of the value, its square, the product
    float *noise, *noise_other;    // noise of each pixel, with `other` only
};

template <int Half, bool Cross>
ZO_KVO_KERNEL_BODY void window_rows(const uint8_t *image, const uint8_t *other,
                                    const pixel_table &table, const row_outputs &out, ptrdiff_t w,
                                    ptrdiff_t h, const taps<Half> &k) {
    constexpr ptrdiff_t kLine = kPiece + 2 * Half;
    alignas(64) float value[kLine], value2[kLine], product[Cross ? kLine : 1];
    for (ptrdiff_t y = 0; y < h; ++y) {
        const uint8_t *row = image + y * w;
        const uint8_t *other_row = Cross ? other + y * w : nullptr;
        float *noise = Cross ? out.noise + y * w : nullptr;
        float *noise_other = Cross ? out.noise_other + y * w : nullptr;
        for (ptrdiff_t x0 = 0; x0 < w; x0 += kPiece) {
            const ptrdiff_t count = std::min(kPiece, w - x0);
            // line[j] holds column x0 - Half + j; columns lo..hi-1 exist.
            const ptrdiff_t lo = std::max<ptrdiff_t>(x0 - Half, 0);
            const ptrdiff_t hi = std::min(x0 + count + Half, w);
            const ptrdiff_t shift = Half - x0;
            for (ptrdiff_t x = lo; x < hi; ++x) {
                const pixel_entry &p = table[row[x]];
                const float v = p.gamma;
                value[x + shift] = v;
                value2[x + shift] = v * v;
                if constexpr (Cross) {
                    const pixel_entry &q = table[other_row[x]];
                    product[x + shift] = v * q.gamma;
                    noise[x] = p.noise;
                    noise_other[x] = q.noise;
                }
            }
            auto repeat = [&](ptrdiff_t from, ptrdiff_t to, ptrdiff_t source) {
                for (ptrdiff_t j = from; j < to; ++j) {
                    value[j] = value[source];
                    value2[j] = value2[source];
                    if constexpr (Cross) product[j] = product[source];
                }
            };
            repeat(0, lo + shift, lo + shift);
            repeat(hi + shift, count + 2 * Half, hi - 1 + shift);
            const ptrdiff_t at = y * w + x0;
            window_line<Half>(value, out.mean + at, count, k);
            window_line<Half>(value2, out.square + at, count, k);
            if constexpr (Cross) window_line<Half>(product, out.cross + at, count, k);
        }
    }
}

// The window along the columns of a plane of row sums. Rows whose window
// reaches past the top or the bottom take the edge rows again; all others read
// the same offsets, so they run as one pass over the block of rows between.
// The taps go in two runs, the second carrying on from the partial sums the
// first stored, so that each run's row pointers stay in registers; every
// output still adds its terms in the reference's order.
template <int Half>
using row_offsets = std::array<ptrdiff_t, Half + 1>;

template <int Half, int First, int Last>
ZO_KVO_KERNEL_BODY void window_span_taps(const float *__restrict in, float *__restrict out,
                                         ptrdiff_t count, const row_offsets<Half> &up,
                                         const row_offsets<Half> &down, const taps<Half> &k) {
    for (ptrdiff_t i = 0; i < count; ++i) {
        float s = First == 0 ? k[0] * in[i] : out[i];
        for (ptrdiff_t d = First == 0 ? 1 : First; d <= Last; ++d)
            s += k[size_t(d)] * (in[i + up[size_t(d)]] + in[i + down[size_t(d)]]);
        out[i] = s;
    }
}

template <int Half>
ZO_KVO_KERNEL_BODY void window_span(const float *in, float *out, ptrdiff_t count,
                                    const row_offsets<Half> &up, const row_offsets<Half> &down,
                                    const taps<Half> &k) {
    constexpr int kSplit = Half / 2;
    window_span_taps<Half, 0, kSplit>(in, out, count, up, down, k);
    if constexpr (Half > kSplit)
        window_span_taps<Half, kSplit + 1, Half>(in, out, count, up, down, k);
}

template <int Half>
ZO_KVO_KERNEL_BODY void window_columns(const float *in, float *out, ptrdiff_t w, ptrdiff_t h,
                                       const taps<Half> &k) {
    row_offsets<Half> up{}, down{};
    auto edge_row = [&](ptrdiff_t y) {
        for (ptrdiff_t d = 1; d <= Half; ++d) {
            up[size_t(d)] = (std::max<ptrdiff_t>(y - d, 0) - y) * w;
            down[size_t(d)] = (std::min<ptrdiff_t>(y + d, h - 1) - y) * w;
        }
        window_span<Half>(in + y * w, out + y * w, w, up, down, k);
    };
    const ptrdiff_t top = std::min<ptrdiff_t>(Half, h), bottom = std::max(top, h - Half);
    for (ptrdiff_t y = 0; y < top; ++y) edge_row(y);
    for (ptrdiff_t d = 1; d <= Half; ++d) {
        up[size_t(d)] = -d * w;
        down[size_t(d)] = d * w;
    }
    window_span<Half>(in + top * w, out + top * w, (bottom - top) * w, up, down, k);
    for (ptrdiff_t y = bottom; y < h; ++y) edge_row(y);
}

ZO_KVO_KERNEL_BODY void variance_from_moments(const float *__restrict mean, float *__restrict e,
                                              size_t n) {
    for (size_t i = 0; i < n; ++i) e[i] = std::max(e[i] - mean[i] * mean[i], 0.0f);
}

// Mean and variance of the reference into its pair, through the scratch planes.
template <int Half>
ZO_KVO_KERNEL_BODY void reference_statistics(const ssim_call &call, const pixel_table &table,
                                             const taps<Half> &k) {
    ssim_context &ctx = *call.ctx;
    const ptrdiff_t w = call.width, h = call.height;
    window_rows<Half, false>(call.reference, nullptr, table,
                             {ctx.mean_product, ctx.ssim_map, nullptr, nullptr, nullptr}, w, h, k);
    window_columns<Half>(ctx.mean_product, call.mean_ref, w, h, k);
    window_columns<Half>(ctx.ssim_map, call.var_ref, w, h, k);
    variance_from_moments(call.mean_ref, call.var_ref, size_t(w) * size_t(h));
}

// Where the current image's statistics lie for the map. The row pass fills
// the three scratch planes and leaves the noise of both pixels in var_cur and
// cross_covariance; each column pass writes into the plane the one before it
// freed; the map then turns every plane, pixel by pixel, into what the call
// leaves in it.
struct current_planes {
    float *mean;            // mean of current
    float *e_then_mp;       // second moment of current, then the mean product
    float *cross_then_map;  // cross moment, then the SSIM map
    float *noise_then_var;  // noise of current, then its variance
    float *noise_then_cov;  // noise of reference, then the covariance
};

template <int Half>
ZO_KVO_KERNEL_BODY current_planes current_statistics(const ssim_call &call,
                                                     const pixel_table &table,
                                                     const taps<Half> &k) {
    ssim_context &ctx = *call.ctx;
    const ptrdiff_t w = call.width, h = call.height;
    window_rows<Half, true>(
        call.current, call.reference, table,
        {ctx.mean_product, ctx.ssim_map, ctx.cross_scratch, call.var_cur, ctx.cross_covariance}, w,
        h, k);
    window_columns<Half>(ctx.mean_product, call.mean_cur, w, h, k);
    window_columns<Half>(ctx.ssim_map, ctx.mean_product, w, h, k);
    window_columns<Half>(ctx.cross_scratch, ctx.ssim_map, w, h, k);
    return {call.mean_cur, ctx.mean_product, ctx.ssim_map, call.var_cur, ctx.cross_covariance};
}

// Variance, covariance, mean product and SSIM of n pixels, each plane read and
// rewritten at the same pixel. With no sum carried through it, the loop runs
// across pixels in vector lanes; the map is summed afterwards.
ZO_KVO_KERNEL_BODY void similarity(const float *__restrict mean_cur,
                                   const float *__restrict mean_ref,
                                   const float *__restrict var_ref, float *__restrict e_then_mp,
                                   float *__restrict cross_then_map,
                                   float *__restrict noise_then_var,
                                   float *__restrict noise_then_cov, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float mc = mean_cur[i], mr = mean_ref[i];
        const float var_cur = std::max(e_then_mp[i] - mc * mc, 0.0f);
        const float noise_cur = noise_then_var[i], noise_ref = noise_then_cov[i];
        const float mp = mc * mr;
        const float cov = cross_then_map[i] - mp;
        noise_then_var[i] = var_cur;
        e_then_mp[i] = mp;
        noise_then_cov[i] = cov;
        const float vc = std::max(var_cur - noise_cur, 0.0f);
        const float vr = std::max(var_ref[i] - noise_ref, 0.0f);
        const float s = (2.0f * mp + kSsimC1) * (2.0f * cov + kSsimC2) /
                        ((mc * mc + mr * mr + kSsimC1) * (vc + vr + kSsimC2));
        const float limited = s < 1.0f ? s : 1.0f;
        cross_then_map[i] = limited;
    }
}

// Sums of `count` side-by-side blocks of width bw over rows y0..y1-1, each
// block adding its pixels row by row, left to right, as the reference does;
// the blocks' sums are independent chains that run in parallel.
template <int Count>
ZO_KVO_KERNEL_BODY void sum_blocks(const float *map, int64_t w, int64_t y0, int64_t y1, int64_t x0,
                                   int64_t bw, float *sums) {
    std::array<float, Count> s{};
    for (int64_t y = y0; y < y1; ++y) {
        const float *row = map + size_t(y) * size_t(w) + size_t(x0);
        for (int64_t j = 0; j < bw; ++j)
            for (int c = 0; c < Count; ++c) s[size_t(c)] += row[c * bw + j];
    }
    for (int c = 0; c < Count; ++c) sums[c] = s[size_t(c)];
}

ZO_KVO_KERNEL_BODY void block_means(const ssim_call &call, float global) {
    constexpr int32_t kSide = 8;
    const int64_t w = call.width, h = call.height;
    const int64_t bw = int32_t(std::ceil(float(call.width) / float(call.grid_cols)));
    const int64_t bh = int32_t(std::ceil(float(call.height) / float(call.grid_rows)));
    const float *map = call.ctx->ssim_map;
    for (int32_t r = 0; r < call.grid_rows; ++r) {
        const int64_t y0 = int64_t(r) * bh, y1 = std::min(y0 + bh, h);
        float *out = call.blocks + size_t(r) * size_t(call.grid_cols);
        int32_t c = 0;
        // Groups of blocks wholly inside the image, then one at a time.
        for (; y1 > y0 && c + kSide <= call.grid_cols && (int64_t(c) + kSide) * bw <= w; c += kSide)
            sum_blocks<kSide>(map, w, y0, y1, int64_t(c) * bw, bw, out + c);
        for (; c < call.grid_cols; ++c) {
            const int64_t x0 = int64_t(c) * bw, x1 = std::min(x0 + bw, w);
            if (x1 <= x0 || y1 <= y0) {
                out[c] = global;
                continue;
            }
            float sum = 0.0f;
            for (int64_t y = y0; y < y1; ++y)
                for (int64_t x = x0; x < x1; ++x) sum += map[size_t(y) * size_t(w) + size_t(x)];
            out[c] = sum;
        }
        for (c = 0; c < call.grid_cols; ++c) {
            const int64_t x0 = int64_t(c) * bw, x1 = std::min(x0 + bw, w);
            if (x1 > x0 && y1 > y0) out[c] /= float((x1 - x0) * (y1 - y0));
        }
    }
}

template <int Half>
ZO_KVO_KERNEL_BODY float ssim_with(const ssim_call &call) {
    const ptrdiff_t w = call.width, h = call.height;
    const auto k = load_taps<Half>(call.window);
    pixel_table table;
    fill_pixel_table(*call.ctx, table);
    if (call.recompute_reference) reference_statistics<Half>(call, table, k);
    const current_planes p = current_statistics<Half>(call, table, k);

    const size_t n = size_t(w) * size_t(h);
    similarity(p.mean, call.mean_ref, call.var_ref, p.e_then_mp, p.cross_then_map, p.noise_then_var,
               p.noise_then_cov, n);
    const float mean = ssim_map_sum(p.cross_then_map, n) / float(n);
    if (call.blocks) block_means(call, mean);
    return mean;
}

ZO_KVO_KERNEL_BODY float ssim_fast_body(const ssim_call &call) {
    return call.half == 0 ? ssim_with<0>(call) : ssim_with<5>(call);
}

ZO_KVO_KERNEL_VARIANTS(float, ssim_fast, (const ssim_call &call), (call))

}  // namespace

float ssim_fast(const ssim_call &call) {
    if (call.width == 0 || call.height == 0) return -1.0f;
    return ZO_KVO_KERNEL_PICK(ssim_fast)(call);
}

}  // namespace zo
