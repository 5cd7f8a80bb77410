// The per-cell passes in lanes. A single exposure's rendered cells take the
// levels of the 511 channel sums through both passes and look each cell up.
// The normalised levels take each cell's
// largest channel sum one cell at a time and the two divisions and the clamp
// in lanes of neighbouring cells; two exposures' cells take their channels'
// maxima, the divisions and the clamp in lanes (AVX2 splitting eight cells'
// bytes at once). The mapping through the curve gathers both
// neighbouring table entries of eight cells with AVX2 and blends them as
// gtm_table_at does; the baseline takes the plain steps. Each lane computes
// the plain form's operations in its order, so every level keeps its bits.
#include <algorithm>
#include <array>
#include <cstring>

#include "adaptation/gtm_cell_words.h"
#include "adaptation/gtm_cells_kernel.h"
#include "adaptation/gtm_numeric.h"
#include "toolkit/kernel_dispatch.h"

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>
#endif

namespace zo {

namespace {

template <int32_t N>
struct cell_lanes {
    typedef float floats __attribute__((vector_size(4 * N)));
    typedef int32_t ints __attribute__((vector_size(4 * N)));
};

template <int32_t N>
ZO_KVO_KERNEL_BODY void normalised_body(const rgbs_cell *cells, int32_t count, float black,
                                        float span, float *out) {
    using floats = typename cell_lanes<N>::floats;
    using ints = typename cell_lanes<N>::ints;
    const floats zero{}, one = zero + 1.0f;
    int32_t i = 0;
    for (; i + N <= count; i += N) {
        ints top;
        for (int32_t l = 0; l < N; ++l) top[l] = gtm_cell_top(cells[i + l]);
        const floats x = (__builtin_convertvector(top, floats) / 510.0f - black) / span;
        // gtm_clamp: NaN gives 0.
        const floats level = x > zero ? (x < one ? x : one) : zero;
        std::memcpy(out + i, &level, sizeof level);
    }
    if (i < count) gtm_normalised_cells_plain(cells + i, count - i, black, span, out + i);
}

// Two exposures' cells in lanes; `channels` gives the four channel bytes of
// N cells from cell i on as floats (exact), red, blue, Gr and Gb.
template <int32_t N, typename Channels>
ZO_KVO_KERNEL_BODY void two_exposure_body(const rgbs_cell *shorter, const rgbs_cell *longer,
                                          int32_t count, float ratio, float black, float span,
                                          float *out, Channels channels) {
    using floats = typename cell_lanes<N>::floats;
    const floats zero{}, one = zero + 1.0f;
    const float scale = 256.0f * ratio;
    int32_t i = 0;
    for (; i + N <= count; i += N) {
        floats s[4], l[4], m[4];
        channels(shorter, i, s);
        channels(longer, i, l);
        // std::max(a, b): a unless a < b.
        for (int32_t c = 0; c < 4; ++c) {
            const floats a = s[c] * ratio;
            m[c] = a < l[c] ? l[c] : a;
        }
        const floats green = (m[2] + m[3]) / 2.0f;
        floats top = m[0] < m[1] ? m[1] : m[0];
        top = top < green ? green : top;
        const floats x = (top / scale - black) / span;
        // gtm_clamp: NaN gives 0.
        const floats level = x > zero ? (x < one ? x : one) : zero;
        std::memcpy(out + i, &level, sizeof level);
    }
    if (i < count)
        gtm_two_exposure_cells_plain(shorter + i, longer + i, count - i, ratio, black, span,
                                     out + i);
}

// The channels one cell at a time.
template <int32_t N>
ZO_KVO_KERNEL_BODY void cell_channels(const rgbs_cell *cells, int32_t i,
                                      typename cell_lanes<N>::floats (&c)[4]) {
    float channel[4][N];
    for (int32_t l = 0; l < N; ++l) {
        const rgbs_cell &cell = cells[i + l];
        channel[0][l] = cell.r;
        channel[1][l] = cell.b;
        channel[2][l] = cell.gr;
        channel[3][l] = cell.gb;
    }
    std::memcpy(c, channel, sizeof channel);
}

void two_exposure_baseline(const rgbs_cell *shorter, const rgbs_cell *longer, int32_t count,
                           float ratio, float black, float span, float *out) {
    two_exposure_body<4>(shorter, longer, count, ratio, black, span, out, cell_channels<4>);
}

// Floors from 2^-16 to 1 make every level a whole multiple of 2^-39; at most
// 2^13 of them up to 1 sum below 2^13, under 2^52 such steps, so every
// partial sum is exact in a double and any order of addition gives the plain
// sum's bits: the lanes keep four running sums. Elsewhere the levels are
// added in order after them.
constexpr float exact_floor = 0x1p-16f;
constexpr int32_t exact_count = 8192;

template <int32_t N>
ZO_KVO_KERNEL_BODY bool floored_levels_body(const float *cells, int32_t n, float floor,
                                            float *levels, double *sum) {
    using floats = typename cell_lanes<N>::floats;
    using ints = typename cell_lanes<N>::ints;
    typedef double doubles __attribute__((vector_size(32)));
    static_assert(N % 4 == 0);
    ints above{};
    doubles sums{};
    int32_t i = 0;
    for (; i + N <= n; i += N) {
        floats c;
        std::memcpy(&c, cells + i, sizeof c);
        // std::max(c, floor): c unless c < floor; NaN stays.
        const floats level = c < floor ? floor : c;
        std::memcpy(levels + i, &level, sizeof level);
        above |= !(c <= 1.0f);
        for (int32_t q = 0; q < N; q += 4) {
            doubles d;
            for (int32_t l = 0; l < 4; ++l) d[l] = level[q + l];
            sums += d;
        }
    }
    bool within_unit = true;
    for (int32_t l = 0; l < N; ++l) within_unit &= above[l] == 0;
    double tail;
    const bool tail_within = gtm_floored_levels_plain(cells + i, n - i, floor, levels + i, &tail);
    within_unit &= tail_within;
    if (within_unit && floor >= exact_floor && floor <= 1.0f && n <= exact_count) {
        *sum = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + tail;
        return true;
    }
    double linear = 0.0;
    for (int32_t k = 0; k < n; ++k) linear += levels[k];
    *sum = linear;
    return within_unit;
}

bool floored_levels_baseline(const float *cells, int32_t n, float floor, float *levels,
                             double *sum) {
    return floored_levels_body<4>(cells, n, floor, levels, sum);
}

void normalised_baseline(const rgbs_cell *cells, int32_t count, float black, float span,
                         float *out) {
    normalised_body<4>(cells, count, black, span, out);
}

void mapped_baseline(float *cells, int32_t count, const float *lut) {
    gtm_mapped_cells_plain(cells, count, lut);
}

#if ZO_KVO_KERNEL_AVX2
ZO_KVO_TARGET_AVX2 bool floored_levels_avx2(const float *cells, int32_t n, float floor,
                                            float *levels, double *sum) {
    return floored_levels_body<8>(cells, n, floor, levels, sum);
}

ZO_KVO_TARGET_AVX2 void normalised_avx2(const rgbs_cell *cells, int32_t count, float black,
                                        float span, float *out) {
    normalised_body<8>(cells, count, black, span, out);
}

// Eight cells' channels from one split of their bytes.
ZO_KVO_TARGET_AVX2 inline void split_channels(const rgbs_cell *cells, int32_t i,
                                              cell_lanes<8>::floats (&c)[4]) {
    gtm_cell_channels words;
    gtm_split_cell_words(reinterpret_cast<const uint8_t *>(cells + i), words);
    c[0] = (cell_lanes<8>::floats)_mm256_cvtepi32_ps(words.r);
    c[1] = (cell_lanes<8>::floats)_mm256_cvtepi32_ps(words.b);
    c[2] = (cell_lanes<8>::floats)_mm256_cvtepi32_ps(words.gr);
    c[3] = (cell_lanes<8>::floats)_mm256_cvtepi32_ps(words.gb);
}

ZO_KVO_TARGET_AVX2 void two_exposure_avx2(const rgbs_cell *shorter, const rgbs_cell *longer,
                                          int32_t count, float ratio, float black, float span,
                                          float *out) {
    two_exposure_body<8>(shorter, longer, count, ratio, black, span, out, split_channels);
}

// gtm_clamp(x, 0, 1) in lanes: NaN gives 0.
ZO_KVO_TARGET_AVX2 inline __m256 clamp_unit(__m256 x) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 below_one = _mm256_blendv_ps(one, x, _mm256_cmp_ps(x, one, _CMP_LT_OQ));
    return _mm256_blendv_ps(zero, below_one, _mm256_cmp_ps(x, zero, _CMP_GT_OQ));
}

ZO_KVO_TARGET_AVX2 void mapped_avx2(float *cells, int32_t count, const float *lut) {
    const float table_top = static_cast<float>(gtm_table_top);
    const __m256 top = _mm256_set1_ps(table_top), zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 top_entry = _mm256_set1_ps(lut[gtm_table_top]);
    const __m256 at_one = clamp_unit(top_entry);
    const __m256i last_left = _mm256_set1_epi32(static_cast<int32_t>(gtm_table_top - 1));
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 v = _mm256_loadu_ps(cells + i);
        const __m256 p = _mm256_mul_ps(top, v);
        // Inside 0 < v < 1 the position is positive: its entry is the
        // truncation, the top one from the top position on.
        const __m256i j = _mm256_cvttps_epi32(p);
        const __m256 at_top = _mm256_or_ps(_mm256_cmp_ps(p, top, _CMP_GE_OQ),
                                           _mm256_castsi256_ps(_mm256_cmpgt_epi32(j, last_left)));
        // Lanes outside 0..1 (NaN and infinities too) read entry 0 or the last
        // pair and keep none of it.
        const __m256i left =
            _mm256_max_epi32(_mm256_min_epi32(j, last_left), _mm256_setzero_si256());
        const __m256 a = _mm256_i32gather_ps(lut, left, 4);
        const __m256 b = _mm256_i32gather_ps(lut + 1, left, 4);
        const __m256 u = _mm256_sub_ps(p, _mm256_cvtepi32_ps(j));
        const __m256 between =
            _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, u), a), _mm256_mul_ps(u, b));
        const __m256 entry = _mm256_blendv_ps(between, top_entry, at_top);
        const __m256 inside = clamp_unit(_mm256_mul_ps(v, entry));
        const __m256 positive = _mm256_blendv_ps(zero, inside, _mm256_cmp_ps(v, zero, _CMP_GT_OQ));
        _mm256_storeu_ps(cells + i,
                         _mm256_blendv_ps(positive, at_one, _mm256_cmp_ps(v, one, _CMP_GE_OQ)));
    }
    if (i < count) gtm_mapped_cells_plain(cells + i, count - i, lut);
}
#endif

ZO_KVO_KERNEL_FAST_ENTRY(normalised);
ZO_KVO_KERNEL_FAST_ENTRY(two_exposure);
ZO_KVO_KERNEL_FAST_ENTRY(floored_levels);
ZO_KVO_KERNEL_FAST_ENTRY(mapped);

}  // namespace

void gtm_normalised_cells_fast(const rgbs_cell *cells, int32_t count, float black, float span,
                               float *out) {
    ZO_KVO_KERNEL_CHOSEN(normalised)(cells, count, black, span, out);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_normalised_cells, gtm_normalised_cells_plain,
                          gtm_normalised_cells_fast, gtm_normalised_cells_fast);

void gtm_two_exposure_cells_fast(const rgbs_cell *shorter, const rgbs_cell *longer, int32_t count,
                                 float ratio, float black, float span, float *out) {
    ZO_KVO_KERNEL_CHOSEN(two_exposure)(shorter, longer, count, ratio, black, span, out);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_two_exposure_cells, gtm_two_exposure_cells_plain,
                          gtm_two_exposure_cells_fast, gtm_two_exposure_cells_fast);

bool gtm_floored_levels_fast(const float *cells, int32_t n, float floor, float *levels,
                             double *sum) {
    return ZO_KVO_KERNEL_CHOSEN(floored_levels)(cells, n, floor, levels, sum);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_floored_levels, gtm_floored_levels_plain, gtm_floored_levels_fast,
                          gtm_floored_levels_fast);

void gtm_mapped_cells_fast(float *cells, int32_t count, const float *lut) {
    ZO_KVO_KERNEL_CHOSEN(mapped)(cells, count, lut);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_mapped_cells, gtm_mapped_cells_plain, gtm_mapped_cells_fast,
                          gtm_mapped_cells_fast);

void gtm_rendered_cells_fast(const rgbs_cell *cells, int32_t count, float black, float span,
                             const float *lut, float *out) {
    constexpr int32_t sums = 511;
    if (count < sums) {
        gtm_normalised_cells_fast(cells, count, black, span, out);
        gtm_mapped_cells_fast(out, count, lut);
        return;
    }
    // A cell's level depends on its largest channel sum alone.
    std::array<float, sums> rendered;
    for (int32_t top = 0; top < sums; ++top) rendered[top] = gtm_normalised_level(top, black, span);
    gtm_mapped_cells_fast(rendered.data(), sums, lut);
    for (int32_t i = 0; i < count; ++i) out[i] = rendered[gtm_cell_top(cells[i])];
}

}  // namespace zo
