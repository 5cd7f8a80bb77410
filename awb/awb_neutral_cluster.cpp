// A neutral in view that lies off the locus, as a tight cluster of grey
// candidates: the white map's stand-in where its bands hold nothing.
#include "awb/awb_neutral_cluster.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "awb/awb_locus_view.h"
#include "core/config/tuning_view_colour.h"
#include "toolkit/polygon_geometry.h"

namespace zo {

namespace {

namespace lv = awb_locus;

// Bins of log R/G and log B/G, 0.05 wide, down from the top of the
// candidate box: 3.2 in log, the built-in box's span from 0.1 to 2.0 or
// more; a block of two by two holds a surface whose cells scatter by their
// noise. Candidates below the bins' span are left out.
constexpr int32_t bins = 64;
constexpr int32_t blocks = bins - 1;
constexpr float bin_width = 0.05f;
constexpr int32_t max_clusters = awb_max_neutral_clusters;

// How far from the locus a neutral may lie, in band widths: a card under a
// tri-band lamp that a drawn camera sees 0.35 off in log R/G and B/G lies
// about three away; a saturated colour lies further.
constexpr float reach_band_widths = 4.0f;

struct log_axis {
    float low = 0.0f;
    // The bin of a ratio, -1 outside the bins.
    int32_t bin(float v) const {
        if (!(v > 0.0f)) return -1;
        const float at = (std::log(v) - low) / bin_width;
        if (!(at >= 0.0f)) return -1;
        return at >= static_cast<float>(bins) ? bins - 1 : static_cast<int32_t>(at);
    }
};

bool axis_of(uint32_t max_q10, log_axis &axis) {
    if (max_q10 == 0) return false;
    axis.low = std::log(static_cast<float>(max_q10) / 1024.0f) - bin_width * bins;
    return std::isfinite(axis.low);
}

// The bin of a candidate, -1 outside the bins or at or below the white map's
// lower brightness level: there the floor weight says how little its
// chromaticity tells (in a cell that reads 5 of 255, one level of R moves
// R/G by a fifth).
int32_t bin_of(const log_axis &ax, const log_axis &ay, float lower, const polygon_vertex &c) {
    if (!(awb_candidate_brightness(c) > lower)) return -1;
    const int32_t x = ax.bin(c.x), y = ay.bin(c.y);
    return x < 0 || y < 0 ? -1 : y * bins + x;
}

struct cluster {
    float sum_x = 0.0f, sum_y = 0.0f, sum_brightness = 0.0f;
    float count = 0.0f;
};

}  // namespace

int64_t awb_region_cells(const awb_frame_inputs &in, const awb_tuning_block &b) {
    const rgbs_grid *grid = awb_default_grid(in);
    if (!grid) return 0;
    const int64_t columns = int64_t{grid->width} - b.roi_margins[0] - b.roi_margins[2];
    const int64_t rows = int64_t{grid->height} - b.roi_margins[1] - b.roi_margins[3];
    return columns > 0 && rows > 0 ? columns * rows : 0;
}

int32_t awb_placed_clusters(const awb_frame_inputs &in, const awb_state &awb,
                            awb_placed_cluster (&placed)[awb_max_neutral_clusters]) {
    const chromaticity_characterization *cc = awb.config.chromaticity;
    if (!cc || !awb.candidates || !awb.config.band_widths_valid || !awb.config.band_widths)
        return -1;
    const int32_t n = std::min<int32_t>(lv::count(*cc), awb_max_locus_points);
    const float region = static_cast<float>(awb_region_cells(in, awb.config.block));
    const float enough = awb_neutral_share * region;
    if (n < 3 || !(enough > 0.0f)) return -1;
    // Where most of the frame clipped or fell outside the candidate box, the
    // cells left do not show what else the frame holds, and a lone cluster
    // among them is no sign of a neutral.
    const uint32_t k_count = awb.candidate_count;
    if (!(2.0f * static_cast<float>(k_count) >= region)) return -1;
    const uint32_t *bounds = awb.config.chromaticity_bounds;
    log_axis ax, ay;
    if (!axis_of(bounds[awb_bound_rg_max], ax) || !axis_of(bounds[awb_bound_bg_max], ay)) return -1;

    const float lower = awb.config.block.brightness_lower;
    std::array<uint16_t, bins * bins> counts{};
    // The blocks searched start within the occupied bins' box.
    int32_t x0 = bins, y0 = bins, x1 = 0, y1 = 0;
    for (uint32_t i = 0; i < k_count; ++i) {
        const int32_t at = bin_of(ax, ay, lower, awb.candidates[i]);
        if (at < 0) continue;
        uint16_t &bin = counts[static_cast<size_t>(at)];
        if (bin < UINT16_MAX) ++bin;
        const int32_t x = at % bins, y = at / bins;
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    x0 = std::max(0, x0 - 1), y0 = std::max(0, y0 - 1);
    x1 = std::min(x1, blocks - 1), y1 = std::min(y1, blocks - 1);
    const std::array<uint16_t, bins *bins> occupied = counts;
    const auto block_sum = [&](int32_t x, int32_t y) {
        const size_t at = static_cast<size_t>(y * bins + x);
        return static_cast<float>(counts[at]) + static_cast<float>(counts[at + 1]) +
               static_cast<float>(counts[at + bins]) + static_cast<float>(counts[at + bins + 1]);
    };
    // The heaviest blocks in turn, each taken out before the next is looked
    // for, so that one surface makes one cluster.
    std::array<cluster, max_clusters> found{};
    std::array<int32_t, max_clusters> block_x{}, block_y{};
    std::array<uint8_t, bins * bins> label{};
    const auto around = [&](int32_t bx, int32_t by) {
        float sum = 0.0f;
        for (int32_t y = std::max(0, by - 2); y <= std::min(bins - 1, by + 3); ++y)
            for (int32_t x = std::max(0, bx - 2); x <= std::min(bins - 1, bx + 3); ++x)
                sum += static_cast<float>(occupied[static_cast<size_t>(y * bins + x)]);
        return sum;
    };
    int32_t count = 0;
    while (count < max_clusters) {
        float best = 0.0f;
        int32_t bx = -1, by = -1;
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) {
                const float s = block_sum(x, y);
                if (s > best) best = s, bx = x, by = y;
            }
        if (bx < 0 || best < enough) break;
        block_x[static_cast<size_t>(count)] = bx;
        block_y[static_cast<size_t>(count)] = by;
        ++count;
        for (int32_t y = by; y <= by + 1; ++y)
            for (int32_t x = bx; x <= bx + 1; ++x) {
                counts[static_cast<size_t>(y * bins + x)] = 0;
                label[static_cast<size_t>(y * bins + x)] = static_cast<uint8_t>(count);
            }
    }
    if (count == 0) return 0;
    for (uint32_t i = 0; i < k_count; ++i) {
        const polygon_vertex &c = awb.candidates[i];
        const int32_t at = bin_of(ax, ay, lower, c);
        if (at < 0) continue;
        const uint8_t l = label[static_cast<size_t>(at)];
        if (l == 0) continue;
        cluster &cl = found[static_cast<size_t>(l - 1)];
        cl.sum_x += c.x;
        cl.sum_y += c.y;
        cl.sum_brightness += awb_candidate_brightness(c);
        cl.count += 1.0f;
    }
    int32_t within = 0;
    for (int32_t j = 0; j < count; ++j) {
        const cluster &cl = found[static_cast<size_t>(j)];
        if (!(cl.count > 0.0f)) continue;
        const polygon_vertex mean{cl.sum_x / cl.count, cl.sum_y / cl.count,
                                  cl.sum_brightness / cl.count};
        const float t = awb_place(*cc, mean).index;
        // Beyond either end the placement holds at the end point: such a
        // cluster lies outside the span of the lights the locus describes.
        if (!(t > 0.0f) || !(t < static_cast<float>(n - 1))) continue;
        const int32_t k = std::min(awb_locus_point_of(*cc, t), n - 2);
        const float width = awb.config.band_widths[k];
        if (!(width > 0.0f)) continue;
        const polygon_vertex p = lv::locus_at(*cc, t);
        const float on_locus[2] = {p.x, p.y}, at[2] = {mean.x, mean.y};
        const float distance = euclidean_distance(on_locus, at);
        if (!(distance <= reach_band_widths * width)) continue;
        const float offset = distance / width;
        const size_t b = static_cast<size_t>(j);
        const float about = around(block_x[b], block_y[b]);
        placed[within++] = {mean, about > 0.0f ? cl.count / about : 0.0f, offset,
                            cl.count / region};
    }
    return within;
}

bool awb_neutral_cluster(const awb_placed_cluster *placed, int32_t count, polygon_vertex &out) {
    if (count != 1) return false;
    out = placed[0].mean;
    return true;
}

}  // namespace zo
