// Metering of the plan's two ends: the shortest exposure on its highlights,
// the longest on its shadows, each turned into a total target exposure.
#include <algorithm>
#include <cmath>

#include "ae/ae_convergence_calls.h"
#include "ae/ae_hdr_internal.h"
#include "ae/ae_metering_internal.h"
#include "ae/ae_numeric.h"
#include "ae/ae_ramp.h"
#include "ae/ae_run_steps.h"
#include "analysis/frame_view.h"

namespace zo {

namespace {

// The toolbox multiplies the saturation factor into a signed 32-bit bin.
constexpr float saturation_factor_cap = 16777216.0f;
// Percentiles are held above this share of the range before their logarithm.
constexpr float level_floor = 1.0f / 65536.0f;

// 10^(mean of log10(P(f) / scale)) over the dark fractions. The callers pass
// the channel-mean set (the toolbox's `sum` percentiles): the pooled set's
// darkest values are one colour's, which move with the white balance's gains
// and carry a single channel's noise.
float dark_level(const frame_view &frame, const float *percentiles, float scale) {
    float sum = 0.0f;
    for (float f : ae_hdr_dark_fractions) {
        const float p = frame.percentile_f(0, percentiles, f) / scale;
        sum += std::log10(std::max(p, level_floor));
    }
    return std::pow(10.0f, sum / float(ae_hdr_dark_fractions.size()));
}

float highlight_level(const frame_view &frame, const kvo_histogram *h, const float *percentiles,
                      float factor, float fraction, float scale) {
    return float(frame.percentile_with_saturation(h, 0, percentiles, factor, fraction)) / scale;
}

// Share of the histogram's count in bins [from, to).
float bin_share(const kvo_histogram &h, uint32_t from, uint32_t to) {
    if (!h.luma || h.luma_count == 0) return 0.0f;
    uint64_t c = 0;
    for (uint32_t i = from; i < to && i < h.bins; ++i) c += h.luma[i];
    return float(double(c) / double(h.luma_count));
}

// The highlights as the sensor sees them: the level of the brightest channel
// of the grid's bright cells, of which 1 % may lie above it, with a cell in
// which the sensor clipped (its own saturation count says so) at full scale
// whatever colour gains its channels went through since. The percentiles
// meter white-balanced values: without a colour record the gains are unity,
// and a window clipped in green with red and blue at 0.6 of it reads 0.79.
// A cell is bright at half of full scale in any channel, or when it clipped.
constexpr uint32_t bright_cell_level = 128;
constexpr double highlight_cell_share = 0.01;

// The level, counted from the top, above which more than 1 % of the cells at
// `from` or above lie (from / 255 when none do; 0 without such cells).
float level_below_top_share(const uint32_t (&counts)[256], uint32_t from) {
    uint64_t cells = 0;
    for (uint32_t level = from; level < 256; ++level) cells += counts[level];
    if (cells == 0) return 0.0f;
    const double allowed = highlight_cell_share * double(cells);
    uint64_t above = 0;
    for (uint32_t level = 255; level > from; --level) {
        above += counts[level];
        if (double(above) > allowed) return float(level) / 255.0f;
    }
    return float(from) / 255.0f;
}

// Both of the grid's raw highlight levels: of its bright cells, and of all
// of them (what the plan's hold watches: it moves with the light and the
// exposure, never with the colour record).
struct raw_highlights {
    float bright_cells = 0.0f;
    float all_cells = 0.0f;
};

raw_highlights raw_highlight_levels(const rgbs_grid *g) {
    if (!g || !g->cells) return {};
    const uint64_t cells = uint64_t{g->width} * g->height;
    uint32_t counts[256] = {};
    for (uint64_t c = 0; c < cells; ++c) {
        const rgbs_cell &cell = g->cells[c];
        ++counts[cell.saturation > 0 ? 255u : std::max({cell.gr, cell.r, cell.b, cell.gb})];
    }
    return {level_below_top_share(counts, bright_cell_level), level_below_top_share(counts, 0)};
}

uint32_t statistics_index(const frame_view &frame, uint32_t k) {
    if (k < frame.exposure_count() && frame_parameters_of(frame, k) &&
        (frame.hdr_grid() || frame.rgbs(k)))
        return k;
    return 0;
}

}  // namespace

uint32_t ae_hdr_level_base(const frame_view &frame) {
    const uint32_t m = frame ? frame.exposure_count() : 1;
    return std::clamp<uint32_t>(m, 1, ae_exposure_slots);
}

bool ae_hdr_exposure_target(ae_state &s, const frame_view &frame, uint32_t k, bool first,
                            bool base_reset, float ev_shift, const exposure_limits *limits,
                            ae_hdr_metered &out) {
    if (!frame || k >= ae_exposure_slots) return false;
    const frame_analysis *a = frame.analysis(statistics_index(frame, k));
    if (!a || !a->weighted_histogram) return false;
    const kvo_histogram &H = *a->weighted_histogram;
    // A histogram of fewer than two bins has no range to meter on.
    if (H.bins < 2) return false;
    const float top = float(H.bins - 1);
    const uint32_t m = ae_hdr_level_base(frame);
    float *levels = s.hdr.levels;

    convergence_record K{1.0f / 255.0f, 1.0f / 255.0f, 0.0f, 0.0f};
    out.brightest_channel = 0.0f;
    out.raw_highlight = 0.0f;
    if (first) {
        const float sat = std::min(s.config.saturation_weight * s.config.hdr_highlight_target * top,
                                   saturation_factor_cap);
        if (frame.from_ae().two_exposure_mode)
            levels[m] = dark_level(frame, a->weighted_sum_percentiles, top);
        // A: the channel-mean set, B: the pooled-channel set.
        const float *A = a->weighted_sum_percentiles, *B = a->weighted_channel_percentiles;
        const float a999 = highlight_level(frame, &H, A, sat, 0.999f, top);
        const float a95 = highlight_level(frame, &H, A, sat, 0.95f, top);
        const float b999 = highlight_level(frame, &H, B, sat, 0.999f, top);
        const float b95 = highlight_level(frame, &H, B, sat, 0.95f, top);
        const float lux = std::trunc(frame.filtered_lux());
        float D = ae_ramp(lux, 200.0f, 0.0f, 1000.0f, 1.0f);
        const float mu = a->weighted_max_bin > 0 ? a->weighted_luma_mean / top : 0.0f;
        if (mu >= 0.3f)
            D += 2.0f;
        else if (mu > 0.0f)
            D += 2.0f * mu / 0.3f;
        const float w = 1.0f - D / 3.0f;
        K.current_average = std::max(w * a95 + (1.0f - w) * a999, w * b95 + (1.0f - w) * b999);
        K.target_average = s.config.hdr_highlight_target;
        const uint32_t g = statistics_index(frame, k);
        if (g < frame.exposure_count()) {
            const raw_highlights raw = raw_highlight_levels(frame.rgbs(g));
            out.brightest_channel = raw.bright_cells;
            out.raw_highlight = raw.all_cells;
        }
        K.current_average = std::fmax(K.current_average, out.brightest_channel);
        levels[m + 1] = K.current_average;
        levels[m - 1] = s.config.hdr_dark_target;
    } else {
        K.current_average = dark_level(frame, a->weighted_sum_percentiles, 255.0f);
        K.target_average = s.config.hdr_dark_target;
    }
    levels[k] = K.target_average;

    const float bias = s.config.ev_bias;
    // Exposure 0's base is the one single-exposure metering keeps, which the
    // stable-scene test reads.
    float &base = k == 0 ? s.metering.ev_base_target : s.hdr.ev_base_target[k];
    if (first) {
        if (ev_shift == 0.0f || base < 0.0f || base_reset) base = K.target_average;
        const float e = std::exp2(bias) * std::exp2(ev_shift);
        K.target_average = std::fmax(2.0f / 255.0f, e * base);
    } else {
        apply_ev_shift(base_reset, &K.target_average, &base, bias, ev_shift);
    }

    // Exposure 0's target joins the metering history the debug records show;
    // the total-target ring below then takes the slot it advanced past.
    if (k == 0) {
        ae_debug_history &h = s.metering.history;
        const uint32_t slot = h.index % ae_history_slots;
        h.highlight_candidate[slot] = ae_ring_level(first ? top : 255.0f, K.target_average);
        h.index = (slot + 1) % ae_history_slots;
    }

    const uint32_t achieved = frame_total_of(frame, s.alternate_index ? 1 : k);
    out.total = calculate_total_target_exposure(&s, &K, achieved);
    out.share = first ? bin_share(H, H.bins - 2, H.bins) : bin_share(H, 0, 2);
    if (limits && !s.alternating) {
        const uint32_t old = out.total;
        out.total = std::clamp(old, smallest_total(*limits),
                               std::max(smallest_total(*limits), largest_total(*limits)));
        if (out.total != old && old != 0) K.target_average *= float(out.total) / float(old);
    }
    out.record = K;
    return true;
}

}  // namespace zo

extern "C" result_code hdr_ae_init(atbx_state *atbx) {
    if (!atbx) return result_bad_argument;
    for (float f : zo::ae_hdr_frame_percentile_fractions)
        if (zo::frame_view_register_percentile(zo::frame_view_registry(atbx), 0, f) != result_ok)
            return result_bad_state;
    return result_ok;
}
