// Two-region segmentation on a coarse grid: the region grown from the top of
// the frame and the rest, each described by a weighted mean brightness after
// white balance and colour correction, and the grown region's share.
#include <algorithm>
#include <array>
#include <cmath>

#include "analysis/atbx_module.h"
#include "analysis/dsd_detectors.h"
#include "analysis/dsd_histograms.h"
#include "toolkit/kernel_dispatch.h"
#include "toolkit/resize_bilinear.h"
#include "toolkit/resize_nearest.h"
#include "toolkit/saturating_cast.h"

namespace {

constexpr int32_t bright_luma = 92;
constexpr int32_t base_af_threshold = 6000;
constexpr uint8_t still_motion_max = 8;

// Nearest cells of the RGBS grid, the lower right of each block, with their
// luma: the frame analysis's luminance grid holds it for every cell when the
// frame has one, and is read rather than the cells summed again. Each output
// column's source column is found once, not once per row.
void downscale_rgbs(const rgbs_grid &src, const uint8_t *luminance, uint32_t rows, uint32_t cols,
                    rgbs_cell *dst, uint8_t *dst_luma, uint32_t *dst_source) {
    const float ry = static_cast<float>(src.height) / static_cast<float>(rows);
    const float rx = static_cast<float>(src.width) / static_cast<float>(cols);
    std::array<uint32_t, dsd_down_cols_max> column;
    for (uint32_t j = 1; j <= cols; ++j)
        column[j - 1] = std::min<uint32_t>(
            zo::saturating_trunc<uint16_t>(static_cast<float>(j) * rx) - 1u, src.width - 1u);
    for (uint32_t i = 1; i <= rows; ++i) {
        const uint32_t y = std::min<uint32_t>(
            zo::saturating_trunc<uint16_t>(static_cast<float>(i) * ry) - 1u, src.height - 1u);
        const size_t row_start = size_t{y} * src.width;
        const rgbs_cell *row = src.cells + row_start;
        rgbs_cell *out = dst + size_t{i - 1} * cols;
        uint8_t *out_luma = dst_luma + size_t{i - 1} * cols;
        for (uint32_t j = 0; j < cols; ++j) {
            const rgbs_cell &from = row[column[j]];
            out[j] = {from.gr, from.r, from.b, from.gb, 0};
            out_luma[j] = luminance ? luminance[row_start + column[j]] : dsd_cell_luma(from);
            dst_source[size_t{i - 1} * cols + j] = uint32_t(row_start + column[j]);
        }
    }
}

void clear_counts(kvo_histogram &h) {
    h.r_count = h.g_count = h.b_count = h.sum_count = h.channels_count = h.luma_count = 0;
}

// `levels` with `source`, the grid cell each downscaled cell was taken
// from, when the frame analysis corrected the cells under the same colour
// parameters: its bins are the ones the cells give.
void fill_histograms(const dsd_work &work, const dsd_segment_set &s, const pa_results_v1 &pa,
                     const zo::frame_view_corrected_levels &levels, const uint32_t *source) {
    kvo_histogram &rest = *work.results.rest_histogram;
    kvo_histogram &grown = *work.results.grown_histogram;
    // Only the arrays the fill counts into are cleared: the channel and luma
    // arrays are never written after creation's zeroed block, so clearing all
    // twelve spent a third of the clear on zeros.
    for (kvo_histogram *h : {&rest, &grown}) {
        for (uint32_t *array : {h->r, h->g, h->b, h->sum})
            std::fill_n(array, dsd_histogram_bins, 0u);
        clear_counts(*h);
    }
    const dsd_histogram_pass pass{
        work.down_rgbs, work.down_weights, s.labels, s.rows * s.cols, pa.color_gains, pa.ccm, &rest,
        &grown};
    if (levels.present() && source)
        dsd_fill_histograms_levels(pass, levels, source);
    else
        dsd_fill_histograms(pass);
    for (kvo_histogram *h : {&rest, &grown}) h->g_count = h->b_count = h->sum_count = h->r_count;
}

float region_value(const kvo_histogram &h) {
    // The toolbox's walk without fractions: each mean bin, kept at 0 for an
    // empty histogram.
    float r = 0.0f, g = 0.0f, b = 0.0f;
    analyze_histogram(nullptr, h.r, 0, dsd_histogram_bins, nullptr, &r);
    analyze_histogram(nullptr, h.g, 0, dsd_histogram_bins, nullptr, &g);
    analyze_histogram(nullptr, h.b, 0, dsd_histogram_bins, nullptr, &b);
    return (r + 2.0f * g + b) / 4.0f;
}

}  // namespace

void dsd_fill_histograms_levels(const dsd_histogram_pass &p,
                                const zo::frame_view_corrected_levels &levels,
                                const uint32_t *source) {
    // The red counts are kept apart from the bins, which could alias them,
    // so that each cell's increments do not wait on the counts' stores; the
    // arrays and the inputs are read once, as a store into a bin could
    // otherwise change any of them for the compiler.
    uint32_t counts[2] = {p.rest->r_count, p.grown->r_count};
    uint32_t *const r_bins[2] = {p.rest->r, p.grown->r};
    uint32_t *const g_bins[2] = {p.rest->g, p.grown->g};
    uint32_t *const b_bins[2] = {p.rest->b, p.grown->b};
    uint32_t *const sum_bins[2] = {p.rest->sum, p.grown->sum};
    const uint8_t *const weights = p.weights;
    const int32_t *const labels = p.labels;
    const uint8_t *const level_r = levels.r, *const level_g = levels.g, *const level_b = levels.b;
    const uint32_t count = p.count;
    for (uint32_t c = 0; c < count; ++c) {
        const uint32_t t = weights[c];
        const uint32_t at = source[c];
        const uint32_t r = level_r[at], g = level_g[at], b = level_b[at];
        const uint32_t in_grown = labels[c] == 2;
        r_bins[in_grown][r] += t;
        g_bins[in_grown][g] += t;
        b_bins[in_grown][b] += t;
        sum_bins[in_grown][((r + g + b) * 21760u) >> 16] += t;
        counts[in_grown] += t;
    }
    p.rest->r_count = counts[0];
    p.grown->r_count = counts[1];
}

// Busier frames allow less AF response in the grown region.
int32_t dsd_base_af_threshold(uint8_t motion) {
    if (motion <= still_motion_max) return base_af_threshold;
    return zo::saturating_trunc<int32_t>(static_cast<float>(base_af_threshold) -
                                         std::log(static_cast<float>(motion)) *
                                             static_cast<float>(base_af_threshold) / 10.0f);
}

float dsd_share_score(uint8_t rest_share) {
    const float r = rest_share;
    float score;
    if (rest_share == 0)
        score = 0.0f;
    else if (rest_share <= 57)
        score = 2.0f - 58.0f / r;
    else if (rest_share <= 60)
        score = 1.0f;
    else
        score = (1.0f - r / 60.0f) * 2.0f + 1.0f;
    return std::clamp(score, 0.0f, 1.0f);
}

const dsd_segment_results *dsd_segment_frame(const dsd_frame_facts &frame, dsd_work &work) {
    if (!frame.has_frame()) return nullptr;
    const dsd_exposure_grids grids = frame.grids(0);
    const pa_results_v1 *pa = frame.pa();
    if (!grids.rgbs || !grids.af || !pa) return nullptr;
    const uint64_t frame_id = frame.frame_id();
    if (work.segment_frame_id == frame_id) return &work.results;
    const std::optional<uint8_t> motion = frame.luma_motion();
    if (!motion) return nullptr;

    dsd_segment_set &s = work.segment_sets[work.set_index & 1];
    const dsd_segment_set &previous = work.segment_sets[(work.set_index & 1) ^ 1];
    const rgbs_grid &rgbs = *grids.rgbs;
    const uint32_t rows = std::min<uint32_t>(dsd_down_rows_max, rgbs.height / 3u);
    const uint32_t cols = std::min<uint32_t>(dsd_down_cols_max, rgbs.width / 3u);
    const uint32_t cells = rows * cols;
    s.rows = rows;
    s.cols = cols;
    std::fill_n(s.labels, cells, 0);

    const zo::frame_view_weights weights = frame.weights();
    if (weights.values && weights.changed) {
        work.weight_width = static_cast<uint16_t>(std::min(dsd_down_cols_max, weights.width / 3u));
        work.weight_height =
            static_cast<uint16_t>(std::min(dsd_down_rows_max, weights.height / 3u));
        resize_2d_array_uint8(weights.values, weights.width, weights.height, work.down_weights,
                              work.weight_width, work.weight_height);
    }

    // A grid of one row or column keeps the previous downscaled cells, whose
    // luma is taken again from them (and whose colour, of another frame, is
    // corrected from them too). Either way every cell's luma is written.
    std::array<uint32_t, dsd_down_rows_max * dsd_down_cols_max> source;
    const bool downscaled = rgbs.width > 1 && rgbs.height > 1 && cols > 1 && rows > 1;
    if (downscaled)
        downscale_rgbs(rgbs, frame.luminance(0), rows, cols, work.down_rgbs, work.down_luma,
                       source.data());
    else
        for (uint32_t c = 0; c < cells; ++c) work.down_luma[c] = dsd_cell_luma(work.down_rgbs[c]);
    work.down_width = static_cast<uint16_t>(cols);
    work.down_height = static_cast<uint16_t>(rows);

    // The AF grid is read at its own size; it need not match the RGBS grid.
    // The plane is cleared only when the scaler refuses the sizes and so
    // writes nothing.
    if (image_downscale_nearest_neighbor_int32(
            grids.af->filter_response_1, s.af_plane, grids.af->width, grids.af->height,
            static_cast<uint16_t>(cols), static_cast<uint16_t>(rows), 1) != result_ok)
        std::fill_n(s.af_plane, cells, 0);

    uint32_t bright_top = 0;
    for (uint32_t c = 0; c < std::min(cols, cells); ++c)
        bright_top += work.down_luma[c] > bright_luma;
    const dsd_walk_input walk{
        rows,           cols,       work.down_luma,    dsd_base_af_threshold(*motion),
        bright_top > 1, s.af_plane, previous.af_plane, previous.labels};
    dsd_segment_walk(walk, s.labels);
    // The share counts the cells labelled grown when the walk ends: a cell the
    // walk labels twice, or grows and gives back, is one cell.
    s.grown_count = static_cast<int32_t>(std::count(s.labels, s.labels + cells, 2));

    fill_histograms(work, s, *pa,
                    downscaled ? frame.corrected_levels(0, pa->color_gains, pa->ccm)
                               : zo::frame_view_corrected_levels{},
                    downscaled ? source.data() : nullptr);

    dsd_segment_results &out = work.results;
    out.grown_share =
        cells ? static_cast<uint8_t>(static_cast<uint32_t>(s.grown_count) * 100u / cells) : 0;
    out.rest_share = static_cast<uint8_t>(100u - out.grown_share);
    const float score = cells ? dsd_share_score(out.rest_share) : 0.0f;
    filter_put_data_f(work.share_filter, &score, 0, 0, 0);
    work.share_score = score;
    if (filter_get_count(work.share_filter) == dsd_share_filter_length)
        filter_get_data_f(work.share_filter, &work.share_score);
    if (work.share_score > 0.0f) {
        if (out.grown_share > 10) out.grown_value = region_value(*out.grown_histogram);
        out.rest_value = region_value(*out.rest_histogram);
    }

    work.set_index ^= 1;
    work.segment_frame_id = frame_id;
    return &work.results;
}

extern "C" const dsd_segment_results *dsd_analyze_frame_segments(atbx_frame *frame,
                                                                 dsd_work *work) {
    if (!work) return nullptr;
    return dsd_segment_frame(dsd_frame_facts(zo::frame_view(frame)), *work);
}
