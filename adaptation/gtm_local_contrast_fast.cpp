// Local contrast's hot loops across lanes of neighbouring outputs: each lane
// adds the same terms in the same order as the plain loop does for its own
// output, so every value keeps its bits. The gradients take the inner
// columns without clamping (their neighbours all exist); the box and the
// convolution read a copy of their input already reflected at both ends
// (instead of reflecting each index, or the delay line), the convolution's
// copy laid out so that each lane runs down a stretch of outputs of its own
// and a tap costs one load.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "adaptation/gtm_cell_words.h"
#include "adaptation/gtm_cells_kernel.h"
#include "adaptation/gtm_local_contrast_kernel.h"
#include "adaptation/gtm_neighbour_gains.h"
#include "adaptation/gtm_numeric.h"
#include "toolkit/kernel_dispatch.h"

#include <algorithm>

#if ZO_KVO_KERNEL_AVX2
#include <immintrin.h>
#endif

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

// The convolution with each lane taking its own stretch of outputs: lane l
// of row r holds input l x stride + r, so that the outputs t .. t + S - 1 of
// every lane take tap j from rows t + j .. t + j + S - 1, each row read
// straight from the copy into its product (cheaper than sliding a window of
// rows through registers), with S sums beside them.
template <typename V, int32_t S>
ZO_KVO_KERNEL_BODY void detail_block(const float *rows, const float *kernel, int32_t t, V *sums) {
    constexpr int32_t n = lane_traits<V>::count;
    constexpr int32_t taps = static_cast<int32_t>(gtm_kernel_taps);
    for (int32_t s = 0; s < S; ++s) sums[s] = V{};
    for (int32_t j = 0; j < taps; ++j) {
        V k, row;
        load(k, kernel + j * gtm_kernel_lanes);
        for (int32_t s = 0; s < S; ++s) {
            load(row, rows + (t + j + s) * n);
            sums[s] += k * row;
        }
    }
}

template <typename V>
ZO_KVO_KERNEL_BODY void detail_curve_body(const float *in, float *out) {
    constexpr int32_t n = lane_traits<V>::count, stride = gtm_levels / n;
    constexpr int32_t taps = static_cast<int32_t>(gtm_kernel_taps);
    constexpr int32_t rows_count = stride + taps - 1;
    // Six sums keep both adders busy across the adds' latency; the lanes'
    // stretches are not a multiple of six, so the last block takes the rest.
    constexpr int32_t block = 6, last = stride % block;
    static_assert(gtm_levels % n == 0 && n <= gtm_kernel_lanes && last > 0);
    alignas(32) float rows[rows_count * n];
    for (int32_t r = 0; r < rows_count; ++r)
        for (int32_t l = 0; l < n; ++l)
            rows[r * n + l] = in[gtm_reflect_level(l * stride + r - gtm_kernel_half)];
    const float *kernel = gtm_smoothing_kernel_lanes.data();
    const auto put = [&](const V *sums, int32_t t, int32_t count) {
        for (int32_t s = 0; s < count; ++s)
            for (int32_t l = 0; l < n; ++l) out[l * stride + t + s] = sums[s][l];
    };
    int32_t t = 0;
    for (; t + block <= stride; t += block) {
        V sums[block];
        detail_block<V, block>(rows, kernel, t, sums);
        put(sums, t, block);
    }
    V sums[last];
    detail_block<V, last>(rows, kernel, t, sums);
    put(sums, t, last);
}

// The ratios in lanes, each taking the plain form's min, max, division and
// scaling (std::min(c, 100) is c unless 100 < c, std::max(g, 2) is g unless
// g < 2, so NaN passes both as it does there).
template <typename V>
ZO_KVO_KERNEL_BODY void detail_ratios_body(const float *counts, const float *gradients,
                                           float *ratio) {
    constexpr int32_t n = lane_traits<V>::count;
    constexpr int32_t levels_measured = static_cast<int32_t>(gtm_table_top);
    const V hundred = V{} + 100.0f, two = V{} + 2.0f;
    int32_t k = 0;
    for (; k + n <= levels_measured; k += n) {
        V c, g;
        load(c, counts + k);
        load(g, gradients + k);
        const V top = hundred < c ? hundred : c;
        const V floor = g < two ? two : g;
        store(ratio + k, top / floor * 0.0625f);
    }
    for (; k < levels_measured; ++k)
        ratio[k] = std::min(counts[k], 100.0f) / std::max(gradients[k], 2.0f) * 0.0625f;
}

// The gains in lanes of neighbouring levels, the level's number as a float
// being exact.
template <typename V>
ZO_KVO_KERNEL_BODY void local_gain_body(const float *detail, float strength, float *gain) {
    constexpr int32_t n = lane_traits<V>::count;
    constexpr int32_t top = static_cast<int32_t>(gtm_table_top);
    const float table_top = static_cast<float>(gtm_table_top);
    V at;
    for (int32_t l = 0; l < n; ++l) at[l] = static_cast<float>(1 + l);
    gain[0] = 1.0f;
    int32_t i = 1;
    for (; i + n <= top; i += n, at += static_cast<float>(n)) {
        V level, d;
        load(level, gtm_entry_levels.data() + i);
        load(d, detail + i - 1);
        store(gain + i, 1.0f + (0.5f - level) * d * strength * table_top / at);
    }
    for (; i < top; ++i) {
        const float at_i = static_cast<float>(i);
        gain[i] = 1.0f + (0.5f - gtm_entry_levels[i]) * detail[i - 1] * strength * table_top / at_i;
    }
    gain[gtm_table_top] = 1.0f;
}

// Each level's count from its tally: the share added to itself that many
// times, looked up in the running sums of the share (past the table's end
// going on from its last).
constexpr int32_t folds = 1024;

// The tallies are 16-bit: no level can have more cells than a grid holds.
static_assert(uint64_t{ZO_KVO_MAX_GRID_SIDE} * ZO_KVO_MAX_GRID_SIDE <= UINT16_MAX);

// The running sums for tallies up to `most`.
ZO_KVO_KERNEL_BODY void fold_table(uint16_t most, float share, float *folded) {
    const int32_t known = std::min<int32_t>(most + 1, folds);
    folded[0] = 0.0f;
    for (int32_t t = 1; t < known; ++t) folded[t] = folded[t - 1] + share;
}

ZO_KVO_KERNEL_BODY float folded_count(int32_t t, float share, const float *folded) {
    if (t < folds) return folded[t];
    float c = folded[folds - 1];
    for (int32_t more = folds - 1; more < t; ++more) c += share;
    return c;
}

ZO_KVO_KERNEL_BODY void fold_tallies(const uint16_t *tally, float share, float *counts) {
    uint16_t most = 0;
    for (uint32_t b = 0; b < gtm_table_size; ++b) most = std::max(most, tally[b]);
    float folded[folds];
    fold_table(most, share, folded);
    for (uint32_t b = 0; b < gtm_table_size; ++b) counts[b] = folded_count(tally[b], share, folded);
}

// Each cell adds its gradient share to its level's sum in cell order, as the
// plain loop does; a chunk of cells first gets its levels' positions and
// shares in lanes. Every count adds the same share, so its float is the share
// added to itself as many times as the level has cells whatever the order:
// the cells are tallied as integers, and each tally looks its float up in the
// running sums of the share (the tallies past the table's end go on adding
// from its last).
template <typename V>
ZO_KVO_KERNEL_BODY void level_histograms_body(const float *values, const float *gradients,
                                              int32_t count, float share, float *counts,
                                              float *sums) {
    using mask = typename lane_traits<V>::mask;
    constexpr int32_t n = lane_traits<V>::count, chunk = 256;
    std::memset(sums, 0, gtm_table_size * sizeof(float));
    uint16_t tally[gtm_table_size] = {};
    alignas(32) int32_t bins[chunk];
    alignas(32) float shares[chunk];
    V top, zero{}, lane_share;
    for (int32_t l = 0; l < n; ++l) {
        top[l] = static_cast<float>(gtm_table_top);
        lane_share[l] = share;
    }
    for (int32_t from = 0; from < count; from += chunk) {
        const int32_t m = std::min(chunk, count - from);
        int32_t k = 0;
        for (; k + n <= m; k += n) {
            V v, g;
            load(v, values + from + k);
            load(g, gradients + from + k);
            // gtm_position: 0 at and below 0 and for NaN, the top from it on.
            const V p = top * v;
            const V clamped = p > zero ? (p < top ? p : top) : zero;
            const mask bin = __builtin_convertvector(clamped, mask);
            std::memcpy(bins + k, &bin, sizeof bin);
            store(shares + k, g * lane_share);
        }
        for (; k < m; ++k) {
            bins[k] = static_cast<int32_t>(gtm_position(top[0] * values[from + k], gtm_table_top));
            shares[k] = gradients[from + k] * share;
        }
        for (k = 0; k < m; ++k) {
            ++tally[bins[k]];
            sums[bins[k]] += shares[k];
        }
    }
    fold_tallies(tally, share, counts);
}

// The counts alone, tallied and looked up as above.
template <typename V>
ZO_KVO_KERNEL_BODY void level_counts_body(const float *values, int32_t count, float share,
                                          float *counts) {
    using mask = typename lane_traits<V>::mask;
    constexpr int32_t n = lane_traits<V>::count;
    constexpr int32_t chunk = 256, ways = 4;
    // Cell k is tallied in tally k mod 4, so that a run of one level is no
    // chain of increments through memory; integer tallies add up in any
    // order.
    uint16_t tallies[ways][gtm_table_size] = {};
    alignas(32) int32_t bins[chunk];
    V top, zero{};
    for (int32_t l = 0; l < n; ++l) top[l] = static_cast<float>(gtm_table_top);
    for (int32_t from = 0; from < count; from += chunk) {
        const int32_t m = std::min(chunk, count - from);
        int32_t k = 0;
        for (; k + n <= m; k += n) {
            V v;
            load(v, values + from + k);
            const V p = top * v;
            const mask bin = __builtin_convertvector(p > zero ? (p < top ? p : top) : zero, mask);
            std::memcpy(bins + k, &bin, sizeof bin);
        }
        for (; k < m; ++k)
            bins[k] = static_cast<int32_t>(gtm_position(top[0] * values[from + k], gtm_table_top));
        for (k = 0; k + ways <= m; k += ways)
            for (int32_t w = 0; w < ways; ++w) ++tallies[w][bins[k + w]];
        for (; k < m; ++k) ++tallies[0][bins[k]];
    }
    for (uint32_t b = 0; b < gtm_table_size; ++b)
        tallies[0][b] =
            static_cast<uint16_t>(tallies[0][b] + tallies[1][b] + tallies[2][b] + tallies[3][b]);
    fold_tallies(tallies[0], share, counts);
}

// The cells tallied by their largest channel sum in four ways, so that a
// run of cells of one sum does not wait on its own increments; `Tops` gives
// a chunk of cells' sums.
template <typename Tops>
ZO_KVO_KERNEL_BODY void cell_sum_counts_body(const rgbs_cell *cells, int32_t count,
                                             uint32_t *cells_at, Tops tops) {
    constexpr int32_t ways = 4, chunk = 256;
    uint32_t by_sum[ways][gtm_cell_sums] = {};
    alignas(32) int32_t top[chunk];
    for (int32_t from = 0; from < count; from += chunk) {
        const int32_t m = std::min(chunk, count - from);
        tops(cells + from, m, top);
        int32_t k = 0;
        for (; k + ways <= m; k += ways)
            for (int32_t w = 0; w < ways; ++w) ++by_sum[w][top[k + w]];
        for (; k < m; ++k) ++by_sum[0][top[k]];
    }
    for (int32_t t = 0; t < gtm_cell_sums; ++t)
        cells_at[t] = by_sum[0][t] + by_sum[1][t] + by_sum[2][t] + by_sum[3][t];
}

// A single exposure's cells are tallied by their largest channel sum, on
// which alone their rendered level depends; each of the 511 sums is rendered
// once and its tally goes to its level's. Integer tallies add up in any
// order, so the level's count folds to the same float as the cells' own;
// the levels no sum reaches count +0, the fold of no cell. `Tops` gives a
// chunk of cells' sums.
template <typename Tops>
ZO_KVO_KERNEL_BODY void rendered_level_counts_body(const rgbs_cell *cells, int32_t count,
                                                   float black, float span, const float *lut,
                                                   float share, float *rendered, float *counts,
                                                   Tops tops) {
    uint32_t cells_at_sum[gtm_cell_sums];
    cell_sum_counts_body(cells, count, cells_at_sum, tops);
    for (int32_t t = 0; t < gtm_cell_sums; ++t) rendered[t] = gtm_normalised_level(t, black, span);
    gtm_mapped_cells_fast(rendered, gtm_cell_sums, lut);
    uint16_t tally[gtm_table_size] = {};
    // The levels some cell reaches, each once.
    uint16_t reached[gtm_cell_sums];
    int32_t levels_reached = 0;
    const float table_top = static_cast<float>(gtm_table_top);
    for (int32_t t = 0; t < gtm_cell_sums; ++t) {
        const auto cells_at = static_cast<uint16_t>(cells_at_sum[t]);
        // A sum no cell has marks no level.
        if (cells_at == 0) continue;
        const auto bin =
            static_cast<uint16_t>(gtm_position(table_top * rendered[t], gtm_table_top));
        if (tally[bin] == 0) reached[levels_reached++] = bin;
        tally[bin] = static_cast<uint16_t>(tally[bin] + cells_at);
    }
    uint16_t most = 0;
    for (int32_t r = 0; r < levels_reached; ++r) most = std::max(most, tally[reached[r]]);
    float folded[folds];
    fold_table(most, share, folded);
    std::fill_n(counts, gtm_table_size, 0.0f);
    // Each level's count is folded once, however many sums reach it: a level
    // of more cells than the running sums hold adds its share on from their
    // last, and doing that for every sum of the level would cost the share's
    // additions again and again (a clipped or black part of the frame spread
    // over many sums).
    for (int32_t r = 0; r < levels_reached; ++r)
        counts[reached[r]] = folded_count(tally[reached[r]], share, folded);
}

ZO_KVO_KERNEL_BODY void cell_tops(const rgbs_cell *cells, int32_t n, int32_t *top) {
    for (int32_t k = 0; k < n; ++k) top[k] = gtm_cell_top(cells[k]);
}

// One sum at a time the four ways' tallies cost more than they save.
void cell_sum_counts_baseline(const rgbs_cell *cells, int32_t count, uint32_t *cells_at) {
    gtm_cell_sum_counts_plain(cells, count, cells_at);
}

void rendered_level_counts_baseline(const rgbs_cell *cells, int32_t count, float black, float span,
                                    const float *lut, float share, float *rendered, float *counts) {
    rendered_level_counts_body(cells, count, black, span, lut, share, rendered, counts, cell_tops);
}

void level_counts_baseline(const float *values, int32_t count, float share, float *counts) {
    level_counts_body<lanes4>(values, count, share, counts);
}

void level_histograms_baseline(const float *values, const float *gradients, int32_t count,
                               float share, float *counts, float *sums) {
    level_histograms_body<lanes4>(values, gradients, count, share, counts, sums);
}

void apply_local_gain_baseline(float *lut, const float *gain) {
    gtm_apply_local_gain_plain(lut, gain);
}

void detail_ratios_baseline(const float *counts, const float *gradients, float *ratio) {
    detail_ratios_body<lanes4>(counts, gradients, ratio);
}
void local_gain_baseline(const float *detail, float strength, float *gain) {
    local_gain_body<lanes4>(detail, strength, gain);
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
// Eight cells' sums at once, from their channel bytes a word each.
ZO_KVO_TARGET_AVX2 void cell_tops_avx2(const rgbs_cell *cells, int32_t n, int32_t *top) {
    const auto *bytes = reinterpret_cast<const uint8_t *>(cells);
    int32_t k = 0;
    for (; k + 8 <= n; k += 8) {
        gtm_cell_channels c;
        gtm_split_cell_words(bytes + 5 * k, c);
        const __m256i green = _mm256_add_epi32(c.gr, c.gb);
        const __m256i top_rb = _mm256_slli_epi32(_mm256_max_epi32(c.r, c.b), 1);
        _mm256_store_si256(reinterpret_cast<__m256i *>(top + k), _mm256_max_epi32(green, top_rb));
    }
    for (; k < n; ++k) top[k] = gtm_cell_top(cells[k]);
}

ZO_KVO_TARGET_AVX2 void cell_sum_counts_avx2(const rgbs_cell *cells, int32_t count,
                                             uint32_t *cells_at) {
    cell_sum_counts_body(cells, count, cells_at, cell_tops_avx2);
}

ZO_KVO_TARGET_AVX2 void rendered_level_counts_avx2(const rgbs_cell *cells, int32_t count,
                                                   float black, float span, const float *lut,
                                                   float share, float *rendered, float *counts) {
    rendered_level_counts_body(cells, count, black, span, lut, share, rendered, counts,
                               cell_tops_avx2);
}

ZO_KVO_TARGET_AVX2 void detail_ratios_avx2(const float *counts, const float *gradients,
                                           float *ratio) {
    detail_ratios_body<lanes8>(counts, gradients, ratio);
}
ZO_KVO_TARGET_AVX2 void local_gain_avx2(const float *detail, float strength, float *gain) {
    local_gain_body<lanes8>(detail, strength, gain);
}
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
ZO_KVO_TARGET_AVX2 void level_histograms_avx2(const float *values, const float *gradients,
                                              int32_t count, float share, float *counts,
                                              float *sums) {
    level_histograms_body<lanes8>(values, gradients, count, share, counts, sums);
}

// Eight entries at a time, gathering both neighbouring gains of each output
// level (j + 1 <= 2047) and blending them as gtm_table_at does.
ZO_KVO_TARGET_AVX2 void apply_local_gain_avx2(float *lut, const float *gain) {
    const float table_top = static_cast<float>(gtm_table_top);
    const __m256 top = _mm256_set1_ps(table_top), zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f), eight = _mm256_set1_ps(8.0f);
    const __m256 first_gain = _mm256_set1_ps(gain[0]),
                 top_gain = _mm256_set1_ps(gain[gtm_table_top]);
    const __m256i last_left = _mm256_set1_epi32(static_cast<int32_t>(gtm_table_top - 1));
    lut[0] *= gain[0];
    __m256 at = _mm256_setr_ps(1, 2, 3, 4, 5, 6, 7, 8);
    uint32_t i = 1;
    for (; i + 8 <= gtm_table_top; i += 8, at = _mm256_add_ps(at, eight)) {
        const __m256 entry = _mm256_loadu_ps(lut + i);
        const __m256 x = _mm256_mul_ps(at, entry);
        // gtm_clamp(x, 0, 2047): NaN gives 0.
        const __m256 below_top = _mm256_blendv_ps(top, x, _mm256_cmp_ps(x, top, _CMP_LT_OQ));
        const __m256 y = _mm256_blendv_ps(zero, below_top, _mm256_cmp_ps(x, zero, _CMP_GT_OQ));
        // 0 < y < 2047: the truncation and its neighbour; 0 and 2047 take
        // their own gains.
        const __m256i j = _mm256_min_epi32(_mm256_cvttps_epi32(y), last_left);
        __m256 a, b;
        gtm_neighbour_gains(gain, j, a, b);
        const __m256 u = _mm256_sub_ps(y, _mm256_cvtepi32_ps(j));
        __m256 g = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, u), a), _mm256_mul_ps(u, b));
        g = _mm256_blendv_ps(g, first_gain, _mm256_cmp_ps(y, zero, _CMP_EQ_OQ));
        g = _mm256_blendv_ps(g, top_gain, _mm256_cmp_ps(y, top, _CMP_GE_OQ));
        _mm256_storeu_ps(lut + i, _mm256_mul_ps(entry, g));
    }
    for (; i < gtm_table_top; ++i) {
        const float y = gtm_clamp(static_cast<float>(i) * lut[i], 0.0f, table_top);
        lut[i] *= gtm_table_at(gain, gtm_table_size, y);
    }
}
ZO_KVO_TARGET_AVX2 void level_counts_avx2(const float *values, int32_t count, float share,
                                          float *counts) {
    level_counts_body<lanes8>(values, count, share, counts);
}
#endif

ZO_KVO_KERNEL_FAST_ENTRY(level_histograms);
ZO_KVO_KERNEL_FAST_ENTRY(level_counts);
ZO_KVO_KERNEL_FAST_ENTRY(rendered_level_counts);
ZO_KVO_KERNEL_FAST_ENTRY(cell_sum_counts);
ZO_KVO_KERNEL_FAST_ENTRY(detail_ratios);
ZO_KVO_KERNEL_FAST_ENTRY(local_gain);
ZO_KVO_KERNEL_FAST_ENTRY(apply_local_gain);
ZO_KVO_KERNEL_FAST_ENTRY(gradients);
ZO_KVO_KERNEL_FAST_ENTRY(box_smooth);
ZO_KVO_KERNEL_FAST_ENTRY(detail_curve);

}  // namespace

void gtm_level_histograms_fast(const float *values, const float *gradients, int32_t count,
                               float share, float *counts, float *sums) {
    ZO_KVO_KERNEL_CHOSEN(level_histograms)(values, gradients, count, share, counts, sums);
}

void gtm_level_counts_fast(const float *values, int32_t count, float share, float *counts) {
    ZO_KVO_KERNEL_CHOSEN(level_counts)(values, count, share, counts);
}

void gtm_rendered_level_counts_fast(const rgbs_cell *cells, int32_t count, float black, float span,
                                    const float *lut, float share, float *rendered, float *counts) {
    ZO_KVO_KERNEL_CHOSEN(rendered_level_counts)
    (cells, count, black, span, lut, share, rendered, counts);
}

void gtm_cell_sum_counts_fast(const rgbs_cell *cells, int32_t count, uint32_t *cells_at) {
    ZO_KVO_KERNEL_CHOSEN(cell_sum_counts)(cells, count, cells_at);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_cell_sum_counts, gtm_cell_sum_counts_plain, gtm_cell_sum_counts_fast,
                          gtm_cell_sum_counts_fast);

void gtm_detail_ratios_fast(const float *counts, const float *gradients, float *ratio) {
    ZO_KVO_KERNEL_CHOSEN(detail_ratios)(counts, gradients, ratio);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_detail_ratios, gtm_detail_ratios_plain, gtm_detail_ratios_fast,
                          gtm_detail_ratios_fast);

void gtm_local_gain_fast(const float *detail, float strength, float *gain) {
    ZO_KVO_KERNEL_CHOSEN(local_gain)(detail, strength, gain);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_local_gain, gtm_local_gain_plain, gtm_local_gain_fast,
                          gtm_local_gain_fast);

void gtm_apply_local_gain_fast(float *lut, const float *gain) {
    ZO_KVO_KERNEL_CHOSEN(apply_local_gain)(lut, gain);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_apply_local_gain, gtm_apply_local_gain_plain,
                          gtm_apply_local_gain_fast, gtm_apply_local_gain_fast);

void gtm_cell_gradients_fast(const float *values, int32_t width, int32_t height, float *out) {
    ZO_KVO_KERNEL_CHOSEN(gradients)(values, width, height, out);
}

void gtm_box_smooth_fast(const float *in, float *out) {
    ZO_KVO_KERNEL_CHOSEN(box_smooth)(in, out);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_box_smooth, gtm_box_smooth_plain, gtm_box_smooth_fast,
                          gtm_box_smooth_fast);

void gtm_detail_curve_fast(const float *in, float *out) {
    ZO_KVO_KERNEL_CHOSEN(detail_curve)(in, out);
}

namespace {

void detail_curve_chosen(const float *in, float *, float *out) {
    gtm_detail_curve_fast(in, out);
}

}  // namespace

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_detail_curve, gtm_detail_curve_plain, detail_curve_chosen,
                          detail_curve_chosen);

bool gtm_renders_by_sum_fast(int32_t cells) {
    return cells >= gtm_cell_sums;
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_renders_by_sum, gtm_renders_by_sum_plain, gtm_renders_by_sum_fast,
                          gtm_renders_by_sum_fast);

// A single exposure's cells as the curve renders them are counted without
// their levels, which wait in `rendered` by channel sum until the gradients
// need them. The gradients' share serves only a ratio that divides by it
// when above 2, and a gradient is at most 8 (eight differences of levels in
// 0..1), so a level's share of them is at most 8 times its share of cells,
// rounded up at no step: below a quarter of the cells it never reaches 2,
// and without such a level the gradients are left out (their shares read 0).
void gtm_level_shares_fast(const gtm_level_shares_pass &p) {
    const int32_t n = p.width * p.height;
    const float share = 1.0f / static_cast<float>(n);
    const float *rendered = nullptr;
    if (p.by_sum && gtm_renders_by_sum_fast(n)) {
        gtm_rendered_level_counts_fast(p.cells, n, p.black, p.span, p.lut, share, p.rendered,
                                       p.counts);
        rendered = p.rendered;
    } else if (p.from_grid) {
        gtm_rendered_cells_fast(p.cells, n, p.black, p.span, p.lut, p.values);
    } else {
        gtm_mapped_cells_fast(p.values, n, p.lut);
    }
    if (!rendered) gtm_level_counts_fast(p.values, n, share, p.counts);
    // 8 x count >= 2, the scaling by 8 being exact.
    if (!gtm_any_at_least(p.counts, gtm_table_size, 0.25f)) {
        std::fill_n(p.sums, gtm_table_size, 0.0f);
        return;
    }
    if (rendered)
        for (int32_t i = 0; i < n; ++i) p.values[i] = rendered[gtm_cell_top(p.cells[i])];
    gtm_cell_gradients_fast(p.values, p.width, p.height, p.gradients);
    gtm_level_histograms_fast(p.values, p.gradients, n, share, p.counts, p.sums);
}

ZO_KVO_KERNEL_TABLE_ENTRY(gtm_level_shares, gtm_level_shares_plain, gtm_level_shares_fast,
                          gtm_level_shares_fast);

}  // namespace zo
