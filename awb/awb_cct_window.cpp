// The window of locus segments the white map searches: the light level's CCT
// limits, narrowed to where the last combination put its weight, or onto a
// neutral in view that the combination's estimates passed by.
#include <algorithm>
#include <cmath>

#include "awb/awb_locus_view.h"
#include "awb/awb_near_locus_counts.h"
#include "awb/awb_neutral_cluster.h"
#include "awb/awb_state.h"
#include "core/config/tuning_view_colour.h"
#include "toolkit/numeric.h"
#include "toolkit/saturating_cast.h"

namespace zo {

namespace {

namespace lv = awb_locus;

// The segment window of the lux table's CCT limits at the frame's light.
void lux_limits(const awb_frame_inputs &in, const awb_state &awb, float &low, float &high) {
    const chromaticity_characterization &cc = *awb.config.chromaticity;
    const int32_t n = lv::count(cc);
    low = 0.0f;
    high = static_cast<float>(n - 2);
    const awb_tuning_block &b = awb.config.block;
    if (!b.lux_column || b.lux_row_count == 0) return;
    const int32_t lux = saturating_trunc<int32_t>(in.lux);
    const int32_t cct_low =
        linear_interpolate_i(b.lux_column, b.cct_low_column, b.lux_row_count, lux, nullptr);
    const int32_t cct_high =
        linear_interpolate_i(b.lux_column, b.cct_high_column, b.lux_row_count, lux, nullptr);
    const uint32_t u_low = static_cast<uint32_t>(std::max(cct_low, 0));
    const uint32_t u_high = static_cast<uint32_t>(std::max(cct_high, 0));
    const int32_t low_segment = lv::cct_to_segment(cc, u_low);
    const int32_t high_segment = lv::cct_to_segment(cc, u_high);
    low = static_cast<float>(low_segment);
    high = static_cast<float>(high_segment);
    if (low_segment == 0 && u_low < lv::point_cct(cc, 0)) low = -1.0f;
    if (high_segment == n - 2 && u_high > lv::point_cct(cc, n - 1))
        high = static_cast<float>(n - 1);
}

// The candidates of `width` neighbouring segments from k on, their weight
// and cells, and the heaviest segment of them.
struct segment_run {
    float count = 0.0f;
    float cells = 0.0f;
    int32_t heaviest = 0;
};

segment_run run_at(const awb_near_locus_counts &counts, int32_t k, int32_t width, int32_t last) {
    segment_run r{0.0f, 0.0f, k};
    for (int32_t j = k; j < k + width && j <= last; ++j) {
        const float c = counts.per_segment[static_cast<size_t>(j)];
        r.count += c;
        r.cells += counts.cells[static_cast<size_t>(j)];
        if (c > counts.per_segment[static_cast<size_t>(r.heaviest)]) r.heaviest = j;
    }
    return r;
}

// How far a run's cells spread along the locus: their standard deviation in
// quarter segments, the quarters' own width included, so that a run held by
// one quarter spreads a little.
float spread_of(const awb_near_locus_counts &counts, int32_t k, int32_t width, int32_t last) {
    float cells = 0.0f, first = 0.0f, second = 0.0f;
    const int32_t end = std::min(k + width, last + 1) * awb_locus_quarters;
    for (int32_t j = k * awb_locus_quarters; j < end; ++j) {
        const float c = counts.quarter_cells[static_cast<size_t>(j)];
        const float at = static_cast<float>(j - k * awb_locus_quarters);
        cells += c;
        first += c * at;
        second += c * at * at;
    }
    if (!(cells > 0.0f)) return 0.0f;
    const float mean = first / cells;
    return std::sqrt(std::max(0.0f, second / cells - mean * mean) + 1.0f / 12.0f);
}

// A card beside a coloured ground, both near the locus and elsewhere than
// the window, under a tri-band lamp or an LED: the ground, dim and textured,
// covers about twice the card's cells and outweighs it, yet its cells
// scatter along the locus two to three times as far as the card's. A
// lighter run elsewhere that lies within `scatter_factor` of the heaviest's
// spread is the card.
constexpr float scatter_factor = 0.5f;

// Whether a run holds cells at either end of the locus, where everything
// beyond it falls on its end point: there the spread along it is unknown.
bool holds_an_end(const awb_near_locus_counts &counts, int32_t k, int32_t width, int32_t n) {
    const int32_t last_quarter = (n - 1) * awb_locus_quarters - 1;
    return (k == 0 && counts.quarter_cells[0] > 0.0f) ||
           (k + width - 1 >= n - 2 &&
            counts.quarter_cells[static_cast<size_t>(last_quarter)] > 0.0f);
}

// Whether the segments from k on, `width` of them up to `last`, hold cells
// where they meet those from `from` to `to`: two runs whose extents meet
// only where neither holds a cell are two surfaces, not one spread by its
// noise.
bool holds_cells_of(const awb_near_locus_counts &counts, int32_t k, int32_t width, int32_t last,
                    int32_t from, int32_t to) {
    for (int32_t j = std::max(k, from); j <= std::min({k + width - 1, to, last}); ++j)
        if (counts.cells[static_cast<size_t>(j)] > 0.0f) return true;
    return false;
}

// How far the run the window spans must outnumber the one elsewhere in cells
// to be the dominating colour rather than the neutral: a neutral of a tenth
// beside a surface on two tenths or more.
constexpr float dominating_factor = 2.0f;

// A grey card beside the sand, skin or brick the window spans holds less
// than a neutral's share of the weight: those colours read as a warmer
// white than the light while the card reads at it, and the card, half as
// light as the sand, weighs less cell for cell. Such a card decides where
// it reads at least `lighter_share` as bright as the colour, cell for cell,
// and the colour fills at least `filling_share` of the frame, more than a
// neutral beside it covers. Brown ground in shade reads warmer than the
// card beside it and a tenth as bright or less; a sky under a lamp beside a
// grey card the window spans reads cooler and as bright, but the card fills
// no such share.
constexpr float lighter_share = 0.25f;
constexpr float filling_share = 1.0f / 3.0f;

// A neutral in view decides before a colour that dominates it. The estimates
// average every surface, so a colour that fills most of the frame pulls them,
// and the window with them, away from a grey that lies on the locus, and the
// white map then never sees the grey. So where the window spans no run of
// neighbouring segments (the window's narrowest width) whose candidates near
// the locus make such a neutral, while the lux limits hold such a run
// elsewhere, the window moves onto the heaviest of them, the nearest of
// like weight (the white map, too, weighs a brighter grey more). A run that
// shares a segment with one the window spans is that surface spread by its
// noise, not a second one: an overexposed sky across three segments. Where
// it spans one already, the estimates stand, unless that run is the colour
// that pulled them: a surface near the locus (sand, skin, brick, a sky under a lamp)
// that covers more than `dominating_factor` times the run elsewhere's cells
// fills the frame beside it, and the run elsewhere is the neutral.
//
// A neutral's share of the frame is the cells it covers above the white
// map's lower level, however dim auto exposure makes it: a grey wall in the
// room beside a window ten times brighter. A run must also hold that share
// of the weight within the reach of a white, so that a dim surface near the
// locus (brown ground in shade) does not move the window off a brighter
// white beside it.
//
// `held_low` and `held_high` are the lowest and highest of the heaviest
// segments of the runs the window spans, where no run elsewhere qualifies
// (-1 for none), for the window to hold whole when the estimates stand.
bool neutral_in_view(const awb_frame_inputs &in, const awb_state &awb, float lux_low,
                     float lux_high, float low, float high, float &found_low, float &found_high,
                     int32_t &held_low, int32_t &held_high) {
    held_low = held_high = -1;
    const chromaticity_characterization &cc = *awb.config.chromaticity;
    const int32_t n = std::min<int32_t>(lv::count(cc), awb_max_locus_points);
    const awb_tuning_block &b = awb.config.block;
    const float enough = awb_neutral_share * static_cast<float>(awb_region_cells(in, b));
    if (n < 3 || !(enough > 0.0f)) return false;
    awb_near_locus_counts counts(n);
    awb_count_near_locus(awb, cc, counts);
    const float reach = awb_near_locus_reach(counts, n);
    const float enough_weight = awb_neutral_share * reach;
    const int32_t first = std::max(0, saturating_trunc<int32_t>(std::floor(lux_low)));
    const int32_t last = std::min(n - 2, saturating_trunc<int32_t>(std::floor(lux_high)));
    // The segments the white map reaches: those the window spans, in part or
    // whole, and one beyond each end, where its outer bands extend.
    const float span_low = std::floor(low) - 1.0f, span_high = std::ceil(high);
    int32_t at = -1;
    float nearest = 0.0f, at_cells = 0.0f, at_weight = 0.0f, spanned = 0.0f;
    // A neutral spreads over the window's narrowest width at most: its dark
    // cells scatter by their noise.
    const int32_t width = static_cast<int32_t>(std::clamp<uint32_t>(b.min_window_width, 1, 3));
    const auto qualifies = [&](const segment_run &run) {
        return !(run.cells < enough) && run.count >= enough_weight && run.count > 0.0f;
    };
    // The runs whose heaviest segment the window spans itself, not only by
    // its outer bands, and the most cells among them.
    float core_cells = 0.0f;
    int32_t core_first = last + 1, core_last = first - 1;
    for (int32_t k = first; k <= last; ++k) {
        const segment_run run = run_at(counts, k, width, last);
        const float m = static_cast<float>(run.heaviest);
        if (!qualifies(run) || !(m > span_low && m < span_high)) continue;
        core_cells = std::max(core_cells, run.cells);
        core_first = std::min(core_first, k);
        core_last = std::max(core_last, k + width - 1);
    }
    // A run the window reaches only with its outer bands, apart from those it
    // spans itself, which outnumber it by the dominating factor in cells: the
    // map weighs it at a fifth or less there, so the colour the estimates
    // were pulled to keeps the map from a card beside it (sand with a grey
    // card a few segments off). Such a run stands as one elsewhere.
    const auto reached_apart = [&](int32_t k, const segment_run &run) {
        const float m = static_cast<float>(run.heaviest);
        return (m == span_low || m == span_high) &&
               !holds_cells_of(counts, k, width, last, core_first, core_last) &&
               core_cells > dominating_factor * run.cells;
    };
    // The segments the runs the window spans cover.
    int32_t spanned_first = last + 1, spanned_last = first - 1;
    float held_weight = 0.0f, held_cells = 0.0f;
    int32_t held_at = -1;
    for (int32_t k = first; k <= last; ++k) {
        const segment_run run = run_at(counts, k, width, last);
        if (!qualifies(run) || reached_apart(k, run)) continue;
        const float m = static_cast<float>(run.heaviest);
        if (m >= span_low && m <= span_high) {
            spanned = std::max(spanned, run.cells);
            spanned_first = std::min(spanned_first, k);
            spanned_last = std::max(spanned_last, k + width - 1);
            held_low = held_low < 0 ? run.heaviest : std::min(held_low, run.heaviest);
            held_high = std::max(held_high, run.heaviest);
            if (run.count > held_weight) {
                held_weight = run.count;
                held_cells = run.cells;
                held_at = run.heaviest;
            }
        }
    }
    // A run elsewhere: not spanned, and no segment shared with one spanned.
    const auto elsewhere = [&](int32_t k, const segment_run &run) {
        const float m = static_cast<float>(run.heaviest);
        return (!(m >= span_low && m <= span_high) || reached_apart(k, run)) &&
               !(k <= spanned_last && k + width - 1 >= spanned_first);
    };
    // The colour a card elsewhere may lie beside: the heaviest run the
    // window spans, or where it spans none, the heaviest warmer than the lux
    // limits (a sand they leave out, which pulled the estimates to their
    // warm end).
    float colour_weight = held_weight, colour_cells = held_cells;
    int32_t colour_at = held_at;
    for (int32_t k = 0; held_at < 0 && k + width - 1 < first; ++k) {
        const segment_run run = run_at(counts, k, width, first - 1);
        if (!qualifies(run) || !(run.count > colour_weight)) continue;
        colour_weight = run.count;
        colour_cells = run.cells;
        colour_at = run.heaviest;
    }
    // Cells on average below twice the white map's lower level pass in and
    // out of the counts as auto exposure moves.
    const float clear_of_the_cut = awb_brightness_weight(awb.config, 2.0f * b.brightness_lower);
    // A card elsewhere, cooler than that colour, which outnumbers it by the
    // dominating factor in cells, fills the frame and reads brighter cell
    // for cell, but not by more than 1 / `lighter_share`.
    const float filling = filling_share * static_cast<float>(awb_region_cells(in, b));
    const auto card_beside_colour = [&](int32_t k, const segment_run &run) {
        return colour_at >= 0 && colour_at < k && !(run.cells < enough) &&
               !(colour_cells < filling) && colour_cells > dominating_factor * run.cells &&
               run.count >= clear_of_the_cut * run.cells &&
               run.count * colour_cells >= lighter_share * colour_weight * run.cells &&
               run.count * colour_cells < colour_weight * run.cells;
    };
    for (int32_t k = first; k <= last; ++k) {
        const segment_run run = run_at(counts, k, width, last);
        // The run's heaviest segment stands for it.
        if (!(qualifies(run) || card_beside_colour(k, run)) || !elsewhere(k, run)) continue;
        const float m = static_cast<float>(run.heaviest);
        const float d = m < span_low ? span_low - m : m - span_high;
        if (at < 0 || run.count > at_weight || (!(run.count < at_weight) && d < nearest)) {
            at = k;
            nearest = d;
            at_cells = run.cells;
            at_weight = run.count;
        }
    }
    // The heaviest run elsewhere, apart from the one at `at`, that `admits`
    // lets through; -1 for none, else `cells` takes its cells.
    const auto heaviest_apart = [&](const auto &admits, float &cells) {
        int32_t best = -1;
        float best_weight = 0.0f;
        for (int32_t k = first; k <= last; ++k) {
            if (k <= at + width - 1 && k + width - 1 >= at) continue;
            const segment_run run = run_at(counts, k, width, last);
            if (!qualifies(run) || !elsewhere(k, run) || !admits(k, run)) continue;
            if (best < 0 || run.count > best_weight) {
                best = k;
                best_weight = run.count;
                cells = run.cells;
            }
        }
        return best;
    };
    if (at >= 0) {
        // The heaviest run elsewhere may be a ground that scatters beside a
        // lighter card that does not: the heaviest such card is the neutral.
        const float scatter = scatter_factor * spread_of(counts, at, width, last);
        float cells = at_cells;
        int32_t neutral = heaviest_apart(
            [&](int32_t k, const segment_run &) {
                return !holds_an_end(counts, k, width, n) &&
                       spread_of(counts, k, width, last) < scatter;
            },
            cells);
        // Or it covers more than the dominating factor times the cells of a
        // run of less weight that reads brighter cell for cell: as where the
        // window spans it, it is the colour that pulled the estimates (a sky
        // under a lamp, which reads as a white of a higher CCT; a sand past
        // which they ran to the locus' end), and the heaviest such run is
        // the neutral. Where the colour reads the brighter, the two are too
        // alike to call by their cells, which then flip either side of the
        // factor as auto exposure moves: a fresh instance and one that met
        // another light first ended on different ones, 14 degrees apart.
        if (neutral < 0)
            neutral = heaviest_apart(
                [&](int32_t, const segment_run &run) {
                    return at_cells > dominating_factor * run.cells &&
                           at_weight * run.cells < run.count * at_cells;
                },
                cells);
        if (neutral >= 0) {
            at = neutral;
            at_cells = cells;
        }
    }
    // With a run elsewhere, or more weight than its own beside it within the
    // reach of a white, the surface the window spans may be the colour; with
    // its cells too near the white map's lower level, it may not last.
    if (at >= 0 || !(held_weight > 0.5f * reach) || !(held_weight >= clear_of_the_cut * held_cells))
        held_low = held_high = -1;
    if (at < 0 || (spanned > 0.0f && !(spanned > dominating_factor * at_cells))) return false;
    found_low = static_cast<float>(at);
    found_high = static_cast<float>(std::min(at + width - 1, last));
    return true;
}

}  // namespace

void awb_lux_limits(const awb_frame_inputs &in, const awb_state &awb, float &low, float &high) {
    lux_limits(in, awb, low, high);
}

void awb_fit_window(float &low, float &high, float a, float b, float c, float d, float e, float f,
                    float g) {
    if (e > b - c + 1.0f) {
        high = b;
        low = std::max(a, b - e + 1.0f);
        return;
    }
    if (e > d - a + 1.0f) {
        low = a;
        high = std::min(b, a + e - 1.0f);
        return;
    }
    const float lo = std::max(a, c), hi = std::min(b, d);
    low = lo;
    high = hi;
    if (hi - lo + 1.0f > f) {
        if (lo >= g) {
            high = lo + f - 1.0f;
        } else if (g >= hi) {
            low = hi - f + 1.0f;
        } else if (lo >= g - f / 2.0f) {
            high = lo + f - 1.0f;
        } else if (g + f / 2.0f >= hi) {
            low = hi - f + 1.0f;
        } else {
            low = g - f / 2.0f;
            high = low + f - 1.0f;
        }
        return;
    }
    const float w = hi - std::trunc(lo) + 1.0f;
    if (!(e > w)) return;
    if (lo >= g) {
        low = hi - e + 1.0f;
    } else if (g >= hi) {
        high = lo + e - 1.0f;
    } else {
        // The centre lies inside: widen around it as the too-wide window is
        // placed, within the limits.
        low = g - e / 2.0f;
        high = low + e - 1.0f;
        if (low < a) {
            low = a;
            high = std::min(b, a + e - 1.0f);
        } else if (high > b) {
            high = b;
            low = std::max(a, b - e + 1.0f);
        }
    }
}

result_code awb_search_range(const awb_frame_inputs &in, awb_state &awb, float &low, float &high) {
    low = high = 0.0f;
    const chromaticity_characterization *cc = awb.config.chromaticity;
    const float *q = awb.buffers.cct_bin_weights;
    if (!cc || !q) return result_ok;
    float lux_low, lux_high;
    lux_limits(in, awb, lux_low, lux_high);
    low = lux_low;
    high = lux_high;
    const awb_tuning_block &b = awb.config.block;
    if (static_cast<float>(b.min_window_width) > high - low) return result_ok;

    const int64_t n = lv::count(*cc), bins = 3 * n;
    const int64_t width = b.max_window_width;
    float m = q[n];
    for (int64_t j = n; j <= 2 * n - 2; ++j) m = std::max(m, q[j]);
    // Close in from both ends of the bins, dropping the lighter end, until
    // the window is narrow or both ends stand above every bin of the locus.
    int64_t t = 0, o = bins - 1;
    do {
        if (q[t] > q[o])
            --o;
        else
            ++t;
    } while (!(o - t < width) && !(q[t] > m && q[o] > m));
    t = std::min(t, bins - 1);
    o = std::max<int64_t>(o, 0);
    if (width < t && o < bins - width && width > 0) {
        int64_t left = 0, right = 0;
        for (int64_t i = 1; i <= width; ++i) {
            if (q[t - i] > q[t] && q[t - i] > q[o + 1]) left = i;
            if (q[o + i] > q[o] && q[o + i] > q[t - 1]) right = i;
        }
        t -= left;
        o += right;
    }
    float v = 0.5f, u = 0.5f;
    const int64_t k = b.refinement_neighbourhood;
    if (k >= 1 && k < t && o < bins - k) {
        float left = 0.0f, right = 0.0f;
        for (int64_t i = 1; i <= k; ++i) {
            left += q[t - i];
            right += q[o + i];
        }
        left /= static_cast<float>(k);
        right /= static_cast<float>(k);
        if (q[t] > right && q[o] > left) {
            const float above_t = q[t] - right, above_o = q[o] - left;
            v = above_t / (above_t + above_o);
            u = above_o / (above_t + above_o);
        }
    }
    const float found_low = static_cast<float>(t) - v + 0.5f - static_cast<float>(n);
    const float found_high = static_cast<float>(o) + u - 0.5f - static_cast<float>(n);
    const float min_width = static_cast<float>(b.min_window_width);
    const float centre = static_cast<float>(awb.config.window_centre_segment);
    awb_fit_window(low, high, lux_low, lux_high, found_low, found_high, min_width,
                   static_cast<float>(width), centre);
    float neutral_low, neutral_high;
    int32_t held_low = -1, held_high = -1;
    if (neutral_in_view(in, awb, lux_low, lux_high, low, high, neutral_low, neutral_high, held_low,
                        held_high)) {
        awb_fit_window(low, high, lux_low, lux_high, neutral_low, neutral_high, min_width,
                       static_cast<float>(width), centre);
    } else if (held_low >= 0 && held_high - held_low <= 1 && width >= 1 &&
               width >= static_cast<int64_t>(b.min_window_width)) {
        // The white map weighs what lies beyond the window's ends, in its
        // outer bands, at a fifth or less: a neutral whose segments the
        // window reaches only there, or in part, would leave the map to the
        // surfaces the estimates were pulled towards (a bluish window beside
        // a grey wall). Where the window spans one such surface (its runs
        // peak on one segment or two neighbours), it takes the surface's
        // segments in whole, giving up its far end where it would grow past
        // its widest.
        const float m_low = static_cast<float>(held_low),
                    m_high = static_cast<float>(held_high) + 1.0f,
                    extent = static_cast<float>(width) - 1.0f;
        if (m_low < low) {
            low = std::max(m_low, lux_low);
            high = std::min(std::max(high, m_high), low + extent);
        } else if (m_high > high) {
            high = std::min(m_high, lux_high);
            low = std::max(low, high - extent);
        }
    }
    return result_ok;
}

}  // namespace zo

extern "C" result_code awb_cct_search_range(atbx_frame *frame, awb_state *awb, float *low_index,
                                            float *high_index) {
    if (!awb || !low_index || !high_index) return result_bad_argument;
    return zo::awb_search_range(awb_read_frame_inputs(zo::frame_view(frame)), *awb, *low_index,
                                *high_index);
}

extern "C" void awb_fit_segment_window(float *low, float *high, float limit_low, float limit_high,
                                       float found_low, float found_high, float min_width,
                                       float max_width, float centre) {
    if (!low || !high) return;
    zo::awb_fit_window(*low, *high, limit_low, limit_high, found_low, found_high, min_width,
                       max_width, centre);
}
