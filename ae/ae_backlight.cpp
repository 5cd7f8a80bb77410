// Backlight analysis of one frame: the valley threshold of the smoothed luma
// histogram, dark regions grown from very dark seeds with the diamond brush,
// the best region by area and position, its contrast against the bright part
// and its shape, and a second try at a higher threshold for a subject that
// came out too small.
#include <algorithm>
#include <cmath>

#include "ae/ae_backlight.h"
#include "ae/ae_state.h"
#include "analysis/frame_view.h"
#include "core/config/makernote_record_ids.h"
#include "toolkit/region_fill.h"

namespace zo {

namespace {

// Finds a dark subject in front of a bright background and reports its weight, level and cell
// count. A valley in the smoothed histogram, filtered over time, gives the luma threshold. Seeds
// are then scanned over the grid, each region grown is scored, and the mask keeps the winner
// alone, because the shape measurement and the region record read the whole mask. A small, weakly
// weighted winner is grown again from its seed at a higher threshold. The work buffers belong to
// the AE state and are shared by all these steps, so masks must be cleared before a seed is grown
// again.
constexpr uint32_t brush_side = 7;
// Cells with |dx| + |dy| <= 3.
constexpr uint8_t diamond[brush_side * brush_side] = {0, 0, 0, 1, 0, 0, 0,  //
                                                      0, 0, 1, 1, 1, 0, 0,  //
                                                      0, 1, 1, 1, 1, 1, 0,  //
                                                      1, 1, 1, 1, 1, 1, 1,  //
                                                      0, 1, 1, 1, 1, 1, 0,  //
                                                      0, 0, 1, 1, 1, 0, 0,  //
                                                      0, 0, 0, 1, 0, 0, 0};
constexpr uint32_t max_bins = 256;
// The percentile bins are clamped to 1..B - 5, which needs B to be at least 6. The last smoothed
// bin also reads from B - 4.
constexpr uint32_t min_bins = 6;

// The AE state's work buffers, in the order they are taken.
struct work {
    uint32_t *histogram;  // 256
    uint8_t *visited;     // 10000
    uint8_t *regions;     // 10000
    fill_seed *seeds;     // 100
    int16_t *rows;        // 100
    int16_t *cols;        // 100
};

// The buffers are untyped, so the order here alone fixes what each one holds. The struct only
// borrows them.
work work_of(ae_state &s) {
    return {static_cast<uint32_t *>(s.backlight_buffers[0]),
            static_cast<uint8_t *>(s.backlight_buffers[1]),
            static_cast<uint8_t *>(s.backlight_buffers[2]),
            static_cast<fill_seed *>(s.backlight_buffers[3]),
            static_cast<int16_t *>(s.backlight_buffers[4]),
            static_cast<int16_t *>(s.backlight_buffers[5])};
}
// These checks stop the build when a capacity is raised beyond the buffer that has to hold it.
static_assert(sizeof(fill_seed) * backlight_seed_capacity <= ae_backlight_buffer_sizes[3]);
static_assert(sizeof(int16_t) * backlight_max_side <= ae_backlight_buffer_sizes[4]);
static_assert(sizeof(uint32_t) * max_bins <= ae_backlight_buffer_sizes[0]);
static_assert(backlight_max_cells <= ae_backlight_buffer_sizes[1]);

// from must not be above to, or the divisor could become zero. The 64-bit sum cannot overflow over
// 256 bins, and the mean is truncated: 1, 2 and 4 give 2.
uint32_t mean_of(const uint32_t *h, uint32_t from, uint32_t to) {  // inclusive
    uint64_t sum = 0;
    for (uint32_t i = from; i <= to; ++i) sum += h[i];
    return uint32_t(sum / (to - from + 1));
}

// Smooths the histogram in place over seven bins; the peak of bins 1..B-2.
uint32_t smooth_histogram(uint32_t *h, uint32_t B) {
    h[0] = mean_of(h, 0, 3);
    uint32_t peak = 0;
    // Working in place, each mean takes up to three bins already smoothed and the rest raw, so the
    // result depends on the upward order. For 0, 0, 0, 8 at the start, bin 0 becomes 2 and bin 1
    // then averages that 2. The end bins are smoothed but do not themselves set the peak, so a
    // pile of clipped pixels does not directly fix the valley tolerances.
    for (uint32_t i = 1; i + 1 < B; ++i) {
        h[i] = mean_of(h, i < 3 ? 0 : i - 3, std::min(i + 3, B - 1));
        peak = std::max(peak, h[i]);
    }
    h[B - 1] = mean_of(h, B - 4, B - 1);
    return peak;
}

// O alone chooses between regions. The contrast is multiplied in only when the winner is measured.
struct region_score {
    float O = 0.0f;         // position x area
    float contrast = 0.0f;  // the contrast factor
    fill_stats stats{};
};

// A borrowed view of the row-major luma grid, in which cell (x, y) lies at y * W + x.
struct grid_view {
    const uint8_t *luma;
    uint32_t W, H;
    uint32_t cells() const { return W * H; }
};

// L is the mean of the cells above the threshold; lo and hi bound the contrast ratio a region is
// scored against.
struct band {
    float L, lo, hi;
};

region_score score_region(const fill_stats &st, const grid_view &g, const band &b,
                          uint32_t orientation) {
    region_score r;
    r.stats = st;
    // The area is a share of the grid, so the score does not depend on the grid's resolution.
    const float area =
        backlight_trap(float(st.count) / float(g.cells()), 0.08f, 0.13f, 0.6f, 0.75f);
    const float position = ae_backlight_position_weight(float(st.centroid_x), float(st.centroid_y),
                                                        g.W, g.H, orientation);
    // Both levels are raised to at least 1, so a black region does not divide by zero: L 200 over
    // a mean of 25 gives 8. The ratio is relative, so the second factor also looks at the plain
    // difference, which is small between two dark levels.
    const float N = std::max(1.0f, b.L) / std::max(1.0f, st.mean);
    r.contrast = backlight_up(N, b.lo, b.hi) * backlight_up(b.L - st.mean, 5.0f, 6.0f);
    r.O = position * area;
    return r;
}

// Clears the region mask only. The visited marks stay, so the seed scan passes over cells already
// marked there.
void erase_label(uint8_t *regions, uint32_t cells, uint8_t label) {
    for (uint32_t i = 0; i < cells; ++i)
        if (regions[i] == label) regions[i] = 0;
}

// Does no bounds check: x and y must lie at least 3 cells inside each edge, which the scan loops
// see to. Only cells under the diamond count, not the corners of the square.
bool footprint_clear(const uint8_t *regions, uint32_t W, uint32_t x, uint32_t y) {
    for (uint32_t dy = 0; dy < brush_side; ++dy)
        for (uint32_t dx = 0; dx < brush_side; ++dx)
            if (diamond[dy * brush_side + dx] &&
                regions[(y + dy - brush_side / 2) * W + (x + dx - brush_side / 2)] != 0)
                return false;
    return true;
}

// Grows one region (an overfull seed stack leaves what was grown: it is
// scored as found).
fill_stats grow(const work &w, const grid_view &g, uint16_t x, uint16_t y, uint8_t hi,
                uint8_t label) {
    // Adds to the masks as they are. Growing the same seed again needs clear_masks first.
    mask m{w.regions, uint16_t(g.W), uint16_t(g.H)};
    const fill_rect all{0, 0, int32_t(g.W), int32_t(g.H)};
    fill_stats st{};
    scanline_brush_fill(w.seeds, backlight_seed_capacity, w.visited, g.luma, &m, x, y, 0, hi, label,
                        diamond, brush_side, &all, &st);
    return st;
}

// Only the cells of the current grid are cleared; the buffers may be larger.
void clear_masks(const work &w, uint32_t cells) {
    std::fill(w.visited, w.visited + cells, uint8_t{0});
    std::fill(w.regions, w.regions + cells, uint8_t{0});
}

// The mean grid luma of the region cells inside the box, or the fill mean
// when the box is empty in a direction.
float subject_level(const work &w, const grid_view &g, const int32_t box[4], float fill_mean) {
    // The box is left, top, right, bottom with inclusive ends. A box one cell wide or high also
    // falls back to the fill mean.
    if (!(box[0] < box[2] && box[1] < box[3])) return fill_mean;
    uint64_t sum = 0;
    uint32_t n = 0;
    for (int32_t y = box[1]; y <= box[3] && y < int32_t(g.H); ++y)
        for (int32_t x = box[0]; x <= box[2] && x < int32_t(g.W); ++x)
            if (w.regions[y * g.W + x]) {
                sum += g.luma[y * g.W + x];
                ++n;
            }
    // Any label counts as subject, which holds because the mask keeps one region by now. A box
    // without region cells gives 0.
    return n ? float(sum) / float(n) : 0.0f;
}

// Label 0 means that no region was found. Seed and label are kept so that the same region can be
// grown again at another threshold.
struct found {
    float weight = 0.0f;
    float F = 0.0f;
    float level = 0.0f;
    uint32_t cells = 0;
    uint16_t seed_x = 0, seed_y = 0;
    uint8_t label = 0;
};

// The shape of what the region mask holds and the result it gives.
found measure(const work &w, const grid_view &g, uint32_t orientation, const region_score &best,
              found f) {
    // The mask must hold just the region to be measured. F is the score before the shape factor:
    // position x area 0.8, contrast 1 and shape 0.5 give F 0.8 and weight 0.4. Seed and label pass
    // through unchanged in f.
    int32_t box[4];
    const float s =
        ae_backlight_mask_projections(w.regions, g.W, g.H, orientation, w.rows, w.cols, box);
    f.F = best.O * best.contrast;
    f.weight = s * f.F;
    f.level = subject_level(w, g, box, best.stats.mean);
    f.cells = best.stats.count;
    return f;
}

// Without a work area the mask record is left out but the three values are still written, so a
// frame that was not analysed records zeros.
void write_records(makernote *mkn, const work *w, uint32_t cells, const backlight_result &r) {
    if (!mkn) return;
    if (w && cells) add_record(mkn, debug_records.ae_backlight_region_mask, w->regions, cells);
    add_record(mkn, debug_records.ae_backlight_weight, &r.backlight_weight, 1);
    add_record(mkn, debug_records.ae_backlight_subject_cells, &r.subject_cells, 1);
    add_record(mkn, debug_records.ae_backlight_subject_level, &r.subject_level, 1);
}

}  // namespace

uint32_t ae_backlight_find_valley(const uint32_t *h, uint32_t B, uint32_t peak, uint32_t s,
                                  uint32_t e) {
    // An empty range, or one that ends beyond the histogram, gives its start back unsearched.
    if (s >= e || e >= B) return s;
    // The tolerances scale with the peak, so pixel count does not matter: a peak of 1000 gives 5,
    // 45, 35 and 10.
    const int64_t r1 = int64_t(0.005f * float(peak)), r2 = int64_t(0.045f * float(peak));
    const int64_t r3 = int64_t(0.035f * float(peak)), r4 = int64_t(0.01f * float(peak));
    const auto at = [&](uint32_t i) { return int64_t(h[std::min(i, B - 1)]); };
    const auto mean = [&](uint32_t from, uint32_t to) {
        to = std::min(to, B - 1);
        // Near the end both bounds are pulled back to the last bin, so the mean never gets a start
        // above its end.
        return int64_t(mean_of(h, std::min(from, to), to));
    };
    uint32_t b = s;
    int64_t c = h[s], d = h[s];
    while (b < e) {
        const int64_t x = at(b + 1);
        // A rise over the previous bin only opens the tests. It ends the walk if it is steep
        // within two bins, sustained over two three-bin means, or slight but held over five bins,
        // each measured from the lowest bin so far. With a peak of 1000 and both levels at 100, a
        // next bin of 150 stops here, while 103 is walked over.
        if (x > c + r1) {
            if (std::max(x, at(b + 2)) > d + r2) return b;
            if (mean(b + 1, b + 3) > d + r3 && mean(b + 2, b + 4) > d + r3) return b;
            if (mean(b + 1, b + 5) > d + r4) return b;
        }
        ++b;
        d = std::min(d, x);
        c = x;
    }
    // No clear rise in the range: its end is the threshold.
    return e;
}

float ae_backlight_position_weight(float x, float y, uint32_t W, uint32_t H, uint32_t orientation) {
    float ux = x, uy = y, uw = float(W), uh = float(H);
    // Turns the centroid and the grid sides into upright coordinates. For orientation 4 on a 64 x
    // 48 grid, cell (0, 47) becomes (0, 0), the upper left corner.
    if (orientation == 3) {
        ux = float(W) - 1.0f - x;
        uy = float(H) - 1.0f - y;
    } else if (orientation == 4) {
        ux = float(H) - 1.0f - y;
        uy = x;
        uw = float(H);
        uh = float(W);
    } else if (orientation != 0 && orientation != 1) {
        // Orientation 2 lands here, and so does any value not handled above.
        ux = y;
        uy = float(W) - 1.0f - x;
        uw = float(H);
        uh = float(W);
    }
    // A side of one cell or less would make the divisions below fail, so it weighs 0.
    if (!(uw > 1.0f && uh > 1.0f)) return 0.0f;
    const float u = ux / (uw - 1.0f), v = uy / (uh - 1.0f);
    // Across the width both sides have limits, while down the height only the top has.
    return backlight_trap(u, 0.0f, 0.1f, 0.9f, 1.0f) * backlight_up(v, 0.15f, 0.25f);
}

}  // namespace zo

using namespace zo;

extern "C" void analyze_frame_backlightness(ae_state *ae, atbx_frame *frame, uint32_t orientation,
                                            backlight_result *out) {
    zo::ae_backlightness(ae, zo::frame_view(frame), orientation, out);
}

void zo::ae_backlightness(ae_state *ae, const frame_view &frame, uint32_t orientation,
                          backlight_result *out) {
    if (!frame || !out) return;
    *out = {0.0f, 0.0f, 0};
    // The output is already zeroed here, so a missing state yields an empty result. No records are
    // written, since mkn is held by the state.
    if (!ae) return;
    ae_state &s = *ae;
    const frame_analysis *a = frame.analysis(0);
    const uint8_t *luma = frame.luminance_grid(0);
    const rgbs_grid *grid = frame.rgbs(0);
    const uint32_t W = grid ? grid->width : 0, H = grid ? grid->height : 0;
    const uint32_t B = a && a->histogram ? a->histogram->bins : 0;
    // Grids beyond the work buffers and histograms too short for the scores
    // are not analysed.
    if (!a || !luma || !grid || !a->histogram || !a->histogram->luma || B < min_bins ||
        B > max_bins || W < brush_side || H < brush_side || W > backlight_max_side ||
        H > backlight_max_side || W * H > backlight_max_cells || !s.backlight_buffers[0]) {
        write_records(s.mkn, nullptr, 0, *out);
        return;
    }
    const work w = work_of(s);
    const grid_view g{luma, W, H};
    const uint32_t cells = g.cells();

    // In a sideways frame the threshold is searched for a tenth higher in the percentiles.
    const bool sideways = orientation == 2 || orientation == 4;
    const float fractions[3] = {sideways ? 0.4f : 0.3f, sideways ? 0.5f : 0.4f,
                                sideways ? 0.6f : 0.5f};
    const auto bin = [&](float fraction) {
        const int32_t p = frame.percentile(0, a->luma_percentiles, fraction);
        // The upper limit of B - 5 leaves room for the valley search to look five bins ahead of
        // each bin it tests.
        return uint32_t(std::clamp<int32_t>(p, 1, int32_t(B - 5)));
    };
    const uint8_t P12 =
        uint8_t(std::clamp<int32_t>(frame.percentile(0, a->luma_percentiles, 0.12f), 0, 255));
    const uint32_t p_lo = bin(fractions[0]), p_mid = bin(fractions[1]), p_hi = bin(fractions[2]);

    // Smoothing works in place, so it gets a copy and the frame's own histogram stays as it is.
    // The second try reads the same smoothed copy.
    std::copy(a->histogram->luma, a->histogram->luma + B, w.histogram);
    const uint32_t peak = smooth_histogram(w.histogram, B);

    int32_t v = int32_t(ae_backlight_find_valley(w.histogram, B, peak, p_lo, p_hi));
    filter_put_data(s.backlight_filters[0], &v, frame.timestamp_us(), 1000000, 4);
    // Starts as the raw valley, which then stands if the filter delivers nothing.
    int32_t filtered = v;
    filter_get_data(s.backlight_filters[0], &filtered);
    const uint8_t t = uint8_t(std::clamp(filtered, 0, 255));

    uint64_t bright_sum = 0;
    uint32_t bright = 0;
    // A cell exactly at the threshold belongs to the dark side. With no brighter cell L becomes 0.
    for (uint32_t i = 0; i < cells; ++i)
        if (luma[i] > t) {
            bright_sum += luma[i];
            ++bright;
        }
    const float L = bright ? float(bright_sum) / float(bright) : 0.0f;
    // A brighter background needs a smaller ratio: up to L 125 the band is 6.1 to 6.9, at 200 d is
    // 3 and it is 3.1 to 3.9, and from 250 on it is 1.1 to 1.9.
    const float d = 5.0f * std::clamp((L - 125.0f) / 125.0f, 0.0f, 1.0f);
    const band b{L, 6.1f - d, 6.9f - d};

    clear_masks(w, cells);
    region_score best;
    found result;
    // 0 marks free cells. The counter is wider than a byte so that the test against 255 can end
    // the scan; labels 2 to 255 allow 254 regions.
    uint32_t label = 2;
    const fill_rect all{0, 0, int32_t(W), int32_t(H)};
    // The margin of 3 is half the brush, so the diamond stays inside the grid.
    for (uint32_t y = 3; y + 3 < H && label <= 255; ++y) {
        for (uint32_t x = 3; x + 3 < W && label <= 255; ++x) {
            if (w.visited[y * W + x] || !footprint_clear(w.regions, W, x, y)) continue;
            // Two levels are at work: P12 is passed for the start of a region, while the growth
            // runs up to the valley threshold t.
            if (!can_start_hysteresis_with_brush(luma, W, 0, &all, diamond, brush_side, x, y, P12,
                                                 t))
                continue;
            const fill_stats st = grow(w, g, uint16_t(x), uint16_t(y), t, uint8_t(label));
            const region_score r = score_region(st, g, b, orientation);
            // A later region must score at least as well and also be larger. Against a best of 0.5
            // with 300 cells, one with 0.6 and 250 cells is dropped.
            if (r.O > 0.0f && r.O >= best.O && st.count > best.stats.count) {
                // The former winner has to leave the mask, or the shape and level would be
                // measured over two regions.
                if (result.label) erase_label(w.regions, cells, result.label);
                best = r;
                result.label = uint8_t(label);
                result.seed_x = uint16_t(x);
                result.seed_y = uint16_t(y);
            } else {
                erase_label(w.regions, cells, uint8_t(label));
            }
            // Dropped regions use up a label too, so the limit is on regions grown, not on regions
            // kept.
            ++label;
        }
    }
    result = measure(w, g, orientation, best, result);

    // Only a real but weak candidate covering under a quarter of the grid is tried again: on 64 x
    // 48 cells, fewer than 768. The search below starts at p_mid, so t must lie under it for the
    // threshold to rise.
    if (result.label && result.weight < 0.9f && result.cells * 4 < cells && result.F > 0.1f &&
        t < p_mid) {
        // This valley is used as found and does not go into the temporal filter, which holds the
        // first threshold only.
        const uint32_t t2 = ae_backlight_find_valley(w.histogram, B, peak, p_mid, p_hi);
        clear_masks(w, cells);
        const uint8_t hi2 = uint8_t(std::min<uint32_t>(t2, 255));
        // Scored against the same band as before, so the two weights are comparable although the
        // threshold differs.
        const region_score r2 = score_region(
            grow(w, g, result.seed_x, result.seed_y, hi2, result.label), g, b, orientation);
        const found second = measure(w, g, orientation, r2, result);
        // The second region is refused only if it weighs no more than the first and also fills at
        // least 60% of the grid, as when it has run into the background.
        if (second.weight > result.weight || float(second.cells) < 0.6f * float(cells)) {
            result = second;
        } else {
            // The first region stands: grow it again for the region record.
            clear_masks(w, cells);
            grow(w, g, result.seed_x, result.seed_y, t, result.label);
        }
    }

    *out = {result.weight, result.level, result.cells};
    write_records(s.mkn, &w, cells, *out);
}
