// The colour step of the histogram builders over a chunk of cells at a time:
// the channels, then the bins after white balance and colour correction, in
// loops the compiler vectorises across cells, each output with the plain
// forms' operations in their order. Bins come from clamping before the
// conversion instead of after, which lands on the same bin for every float,
// NaN and infinities included. Included by the fast forms only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "analysis/atbx_analysis.h"
#include "toolkit/kernel_dispatch.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>
#endif

namespace atbx_chunks {

inline constexpr size_t k_chunk = 64;
inline constexpr float k_top = float(atbx_histogram_bins - 1);

ZO_KVO_KERNEL_BODY uint8_t bin_of(float v) {
    const float low = v > 0.0f ? v : 0.0f;
    return uint8_t(int32_t(low < k_top ? low : k_top));
}

ZO_KVO_KERNEL_BODY float limited(float v) {
    return v < k_top ? v : k_top;
}

struct chunk_channels {
    alignas(32) uint8_t r[k_chunk];
    alignas(32) uint8_t g[k_chunk];
    alignas(32) uint8_t b[k_chunk];
    alignas(32) uint8_t luma[k_chunk];
};

struct chunk_bins {
    alignas(32) uint8_t r[k_chunk];
    alignas(32) uint8_t g[k_chunk];
    alignas(32) uint8_t b[k_chunk];
    alignas(32) uint8_t sum[k_chunk];
    alignas(32) uint8_t luma[k_chunk];
};

ZO_KVO_KERNEL_BODY void split_cells(const rgbs_cell *cells, size_t m, chunk_channels &out) {
    for (size_t i = 0; i < m; ++i) {
        const uint32_t green = uint32_t{cells[i].gr} + cells[i].gb;
        out.r[i] = cells[i].r;
        out.g[i] = uint8_t(green >> 1);
        out.b[i] = cells[i].b;
        out.luma[i] = uint8_t((cells[i].r + green + cells[i].b) >> 2);
    }
}

#if ZO_KVO_KERNEL_AVX2
// split_cells sixteen cells (80 bytes, five 16-byte loads) at a time: each
// channel's bytes gathered from the loads by byte shuffles, the sums in
// 16-bit lanes, where they cannot overflow. The last cells of a chunk take
// the scalar loop.
namespace split_detail {

// Shuffle of load q for the channel at byte offset o of a cell: output byte j
// takes input byte 5j + o when it lies in the load, nothing otherwise.
constexpr std::array<uint8_t, 16> channel_mask(uint32_t o, uint32_t q) {
    std::array<uint8_t, 16> m{};
    for (uint32_t j = 0; j < 16; ++j) {
        const uint32_t at = 5 * j + o;
        m[j] = at >= 16 * q && at < 16 * q + 16 ? uint8_t(at - 16 * q) : uint8_t(0x80);
    }
    return m;
}

template <uint32_t O>
constexpr std::array<std::array<uint8_t, 16>, 5> channel_masks = {
    channel_mask(O, 0), channel_mask(O, 1), channel_mask(O, 2), channel_mask(O, 3),
    channel_mask(O, 4)};

template <uint32_t O>
ZO_KVO_TARGET_AVX2 inline __m128i channel(const __m128i (&in)[5]) {
    __m128i v = _mm_setzero_si128();
    for (int q = 0; q < 5; ++q) {
        const __m128i m =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(channel_masks<O>[q].data()));
        v = _mm_or_si128(v, _mm_shuffle_epi8(in[q], m));
    }
    return v;
}

}  // namespace split_detail

// Sixteen cells' channels and luma, each a vector of sixteen bytes.
struct sixteen_channels {
    __m128i r, g, b, luma;
};

ZO_KVO_TARGET_AVX2 inline sixteen_channels split_sixteen(const rgbs_cell *cells) {
    static_assert(sizeof(rgbs_cell) == 5 && offsetof(rgbs_cell, gr) == 0 &&
                  offsetof(rgbs_cell, r) == 1 && offsetof(rgbs_cell, b) == 2 &&
                  offsetof(rgbs_cell, gb) == 3);
    using namespace split_detail;
    const __m128i zero = _mm_setzero_si128();
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(cells);
    __m128i in[5];
    for (int q = 0; q < 5; ++q)
        in[q] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 16 * q));
    const __m128i gr = channel<0>(in), r = channel<1>(in), b = channel<2>(in), gb = channel<3>(in);
    const __m128i green_lo =
        _mm_add_epi16(_mm_unpacklo_epi8(gr, zero), _mm_unpacklo_epi8(gb, zero));
    const __m128i green_hi =
        _mm_add_epi16(_mm_unpackhi_epi8(gr, zero), _mm_unpackhi_epi8(gb, zero));
    const __m128i sum_lo = _mm_add_epi16(
        green_lo, _mm_add_epi16(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(b, zero)));
    const __m128i sum_hi = _mm_add_epi16(
        green_hi, _mm_add_epi16(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(b, zero)));
    sixteen_channels out;
    out.r = r;
    out.g = _mm_packus_epi16(_mm_srli_epi16(green_lo, 1), _mm_srli_epi16(green_hi, 1));
    out.b = b;
    out.luma = _mm_packus_epi16(_mm_srli_epi16(sum_lo, 2), _mm_srli_epi16(sum_hi, 2));
    return out;
}

ZO_KVO_TARGET_AVX2 inline void split_cells_avx2(const rgbs_cell *cells, size_t m,
                                                chunk_channels &out) {
    size_t i = 0;
    for (; i + 16 <= m; i += 16) {
        const sixteen_channels v = split_sixteen(cells + i);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out.r + i), v.r);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out.g + i), v.g);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out.b + i), v.b);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out.luma + i), v.luma);
    }
    for (; i < m; ++i) {
        const uint32_t green = uint32_t{cells[i].gr} + cells[i].gb;
        out.r[i] = cells[i].r;
        out.g[i] = uint8_t(green >> 1);
        out.b[i] = cells[i].b;
        out.luma[i] = uint8_t((cells[i].r + green + cells[i].b) >> 2);
    }
}
#endif

// Cells first..m-1 of the chunk.
ZO_KVO_KERNEL_BODY void colour_bins_from(const atbx_colour &c, const chunk_channels &in,
                                         size_t first, size_t m, chunk_bins &out) {
    const float *k = c.matrix;
    const float m0 = k[0], m1 = k[1], m2 = k[2], m3 = k[3], m4 = k[4], m5 = k[5], m6 = k[6],
                m7 = k[7], m8 = k[8];
    for (size_t i = first; i < m; ++i) {
        const float rg = limited(float(in.r[i]) * c.gain_r);
        const float gg = limited(float(in.g[i]) * c.gain_g);
        const float bg = limited(float(in.b[i]) * c.gain_b);
        const float r = m0 * rg + m1 * gg + m2 * bg + 0.5f;
        const float g = m3 * rg + m4 * gg + m5 * bg + 0.5f;
        const float b = m6 * rg + m7 * gg + m8 * bg + 0.5f;
        const uint8_t rb = bin_of(r), gb = bin_of(g), bb = bin_of(b);
        out.r[i] = rb;
        out.g[i] = gb;
        out.b[i] = bb;
        out.sum[i] = bin_of((r + g + b) * 0.3334f);
        // (r + 2g + b) / 4 in float is exact for bins, so its bin is the shift.
        out.luma[i] = uint8_t((uint32_t{rb} + 2u * gb + bb) >> 2);
    }
}

ZO_KVO_KERNEL_BODY void colour_bins(const atbx_colour &c, const chunk_channels &in, size_t m,
                                    chunk_bins &out) {
    colour_bins_from(c, in, 0, m, out);
}

#if ZO_KVO_KERNEL_AVX2
// colour_bins 32 cells at a time in vectors, with the same operations in the
// same order: the comparisons of limited and bin_of are those of minps and
// maxps (a NaN takes the second operand, as the selects do), the products
// and sums are not fused, and the bins are packed down to bytes with
// saturation, which no value in 0..255 meets. The last cells of a chunk take
// the scalar loop.
namespace bins_detail {

struct colour_vectors {
    __m256 gain_r, gain_g, gain_b, m[9], half, top, zero, third;
};

ZO_KVO_TARGET_AVX2 inline __m256 channel_of(const uint8_t *v) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(v));
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
}

ZO_KVO_TARGET_AVX2 inline __m256i bin_vector(__m256 v, const colour_vectors &k) {
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, k.zero), k.top));
}

// Row j of the matrix applied, plus a half, added left to right.
ZO_KVO_TARGET_AVX2 inline __m256 matrix_row(const colour_vectors &k, int j, __m256 rg, __m256 gg,
                                            __m256 bg) {
    const __m256 t =
        _mm256_add_ps(_mm256_mul_ps(k.m[3 * j], rg), _mm256_mul_ps(k.m[3 * j + 1], gg));
    return _mm256_add_ps(_mm256_add_ps(t, _mm256_mul_ps(k.m[3 * j + 2], bg)), k.half);
}

struct eight_bins {
    __m256i r, g, b, sum, luma;
};

// Eight cells' bins from their channels, eight values each in 0..255.
ZO_KVO_TARGET_AVX2 inline eight_bins bins_of_channels(__m256 red, __m256 green, __m256 blue,
                                                      const colour_vectors &k) {
    const __m256 rg = _mm256_min_ps(_mm256_mul_ps(red, k.gain_r), k.top);
    const __m256 gg = _mm256_min_ps(_mm256_mul_ps(green, k.gain_g), k.top);
    const __m256 bg = _mm256_min_ps(_mm256_mul_ps(blue, k.gain_b), k.top);
    const __m256 r = matrix_row(k, 0, rg, gg, bg), g = matrix_row(k, 1, rg, gg, bg),
                 b = matrix_row(k, 2, rg, gg, bg);
    eight_bins out;
    out.r = bin_vector(r, k);
    out.g = bin_vector(g, k);
    out.b = bin_vector(b, k);
    out.sum = bin_vector(_mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(r, g), b), k.third), k);
    out.luma = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(out.r, _mm256_slli_epi32(out.g, 1)), out.b), 2);
    return out;
}

ZO_KVO_TARGET_AVX2 inline eight_bins bins_of_eight(const chunk_channels &in, size_t i,
                                                   const colour_vectors &k) {
    return bins_of_channels(channel_of(in.r + i), channel_of(in.g + i), channel_of(in.b + i), k);
}

ZO_KVO_TARGET_AVX2 inline colour_vectors colour_vectors_of(const atbx_colour &c) {
    colour_vectors k;
    k.gain_r = _mm256_set1_ps(c.gain_r);
    k.gain_g = _mm256_set1_ps(c.gain_g);
    k.gain_b = _mm256_set1_ps(c.gain_b);
    for (int j = 0; j < 9; ++j) k.m[j] = _mm256_set1_ps(c.matrix[j]);
    k.half = _mm256_set1_ps(0.5f);
    k.top = _mm256_set1_ps(k_top);
    k.zero = _mm256_setzero_ps();
    k.third = _mm256_set1_ps(0.3334f);
    return k;
}

// Two vectors of eight values in 0..255 as sixteen bytes in their order.
ZO_KVO_TARGET_AVX2 inline __m128i sixteen_bytes(__m256i a, __m256i b) {
    // The pack works within 128-bit lanes: a's first four, b's first four,
    // then their last four; the permute puts a's eight before b's.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xd8);
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// Four vectors of eight values in 0..255 as 32 bytes in their order.
ZO_KVO_TARGET_AVX2 inline void store_bytes(uint8_t *out, __m256i a, __m256i b, __m256i c,
                                           __m256i d) {
    const __m256i words = _mm256_packus_epi16(_mm256_packus_epi32(a, b), _mm256_packus_epi32(c, d));
    // The packs work within 128-bit lanes: dwords 0, 4, 1, 5, 2, 6, 3, 7.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                        _mm256_permutevar8x32_epi32(words, order));
}

}  // namespace bins_detail

ZO_KVO_TARGET_AVX2 inline void colour_bins_avx2(const atbx_colour &c, const chunk_channels &in,
                                                size_t m, chunk_bins &out) {
    using namespace bins_detail;
    const colour_vectors k = colour_vectors_of(c);
    size_t i = 0;
    for (; i + 32 <= m; i += 32) {
        const eight_bins p = bins_of_eight(in, i, k), q = bins_of_eight(in, i + 8, k),
                         s = bins_of_eight(in, i + 16, k), t = bins_of_eight(in, i + 24, k);
        store_bytes(out.r + i, p.r, q.r, s.r, t.r);
        store_bytes(out.g + i, p.g, q.g, s.g, t.g);
        store_bytes(out.b + i, p.b, q.b, s.b, t.b);
        store_bytes(out.sum + i, p.sum, q.sum, s.sum, t.sum);
        store_bytes(out.luma + i, p.luma, q.luma, s.luma, t.luma);
    }
    colour_bins_from(c, in, i, m, out);
}
#endif

}  // namespace atbx_chunks
