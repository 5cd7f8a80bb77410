// The region whose peak the search goes to, and which of its two filters'
// peaks the lens takes.
#include <algorithm>
#include <cstdlib>

#include "af/af_search.h"
#include "toolkit/order_statistics.h"

namespace {

using zo::af_mask_test;

bool is_central(const af_region_layout &l, int32_t r) {
    return r == l.centre || r == l.above || r == l.left || r == l.right || r == l.below;
}

// The regions a document's page is judged by: its corners and its middle.
bool is_page_anchor(const af_region_layout &l, int32_t r) {
    return r == l.centre || r == l.top_left || r == l.top_right || r == l.bottom_left ||
           r == l.bottom_right;
}

bool valid(const af_state &af, int32_t r) {
    return r >= 0 && r < zo::af_search_regions(af);
}

// Where m lies between two thresholds, as a share of their distance;
// thresholds tuned out of order put every value on the side it reaches.
float between(int64_t m, int32_t low, int32_t high) {
    if (high <= low) return m < low ? -1.0f : 2.0f;
    return static_cast<float>(m - low) / static_cast<float>(int64_t{high} - low);
}

// A region whose filters' ratio stands clear of the ratio at focus is sharp
// enough to be believed over a nearer peak off the centre; the margin
// narrows as the region's contrast grows.
bool steep(const af_state &af, int32_t r, float in_focus_offset) {
    if (!af.region_statistics.has_filter2) return true;
    const int64_t m = af.snapshots.pass_max1[r];
    const int64_t m2 = af.snapshots.pass_max2[r];
    if (m2 <= 0) return true;
    const auto &t = af.tuning.fv_thresholds;
    const float x = between(m, t[4], t[5]);
    const float u = x < 0.0f ? 0.5f : x > 1.0f ? 0.2f : std::max(0.2f, 0.5f - 0.3f * x);
    return static_cast<float>(m) / static_cast<float>(m2) - in_focus_offset > u;
}

// The nearest peak off the centre is not trusted alone while many regions
// report peaks: a farther one in the centre cross, or a sharper one, wins.
void prefer_central(af_state &af) {
    af_peak_state &pk = af.peak_state;
    const af_region_layout &l = af.layout;
    const int32_t n = zo::af_search_regions(af);
    if (pk.accepted_count <= af.window.quarter_count || pk.accepted_count < 2) return;
    if (!valid(af, pk.chosen_region) || is_central(l, pk.chosen_region)) return;
    const int32_t listed = std::min<int32_t>(pk.accepted_count, n);
    const bool video = af.frame_use == af_use_video;
    const bool confident = af.scene_descriptors.in_focus_confidence > 0.0001f;
    const float offset = zo::af_in_focus_offset(af);
    const int32_t *pass_max1 = af.snapshots.pass_max1;
    for (int32_t k = 1; k < listed; ++k) {
        const int32_t rk = pk.sorted_regions[k];
        if (!valid(af, rk) || af_mask_test(l.mask, rk)) continue;
        const int32_t c = pk.chosen_region;
        if (!confident) {
            // Without a confident in-focus ratio the next peak decides.
            if (pk.peak1[c] >= pk.peak1[rk]) pk.chosen_region = rk;
            return;
        }
        const bool sharp = steep(af, rk, offset);
        if (pk.peak1[rk] > pk.peak1[c]) {
            if (video && is_central(l, rk)) {
                pk.chosen_region = rk;
                return;
            }
        } else if (sharp || int64_t{pass_max1[rk]} - pass_max1[c] > pass_max1[c] / 3) {
            pk.chosen_region = rk;
        }
        if (is_central(l, pk.chosen_region) || sharp) return;
    }
}

// A document lies flat: the chosen region takes the mean peak of the page's
// corners and middle.
void average_page(af_state &af) {
    af_peak_state &pk = af.peak_state;
    const af_region_layout &l = af.layout;
    const int32_t n = zo::af_search_regions(af);
    const int32_t c = pk.chosen_region;
    if (!af.document_mode || n < 9 || !valid(af, c) || pk.accepted_count == 0) return;
    const int32_t listed = std::min<int32_t>(pk.accepted_count, n);
    int64_t sum = 0;
    int64_t count = 0;
    for (int32_t k = 0; k < listed; ++k) {
        const int32_t r = pk.sorted_regions[k];
        if (!valid(af, r) || af_mask_test(l.mask, r) || !is_page_anchor(l, r)) continue;
        sum += pk.peak1[r];
        ++count;
    }
    if (count == 0) return;
    const int32_t mean = static_cast<int32_t>(sum / count);
    pk.peak1[c] = mean;
    if (af.search.use_filter2_peak) pk.peak2[c] = mean;
}

}  // namespace

extern "C" uint8_t af_select_peak_region(af_state *af) {
    if (!af) return 0;
    const int32_t n = zo::af_search_regions(*af);
    af_peak_state &pk = af->peak_state;
    af_search_state &s = af->search;
    const bool filter2 = af->region_statistics.has_filter2 != 0;
    // Without the second filter its peak is not there to go to.
    if (!filter2) s.use_filter2_peak = 0;
    // The scene-change test looks back from the frames before the choice.
    s.scene_change_depth = 0;
    if (af->window.narrow_window && valid(*af, af->layout.centre)) {
        pk.chosen_region = af->layout.centre;
        return 1;
    }
    // The regions still rising where the sweep ends are offered too; those
    // the tracking accepted this frame keep their single place.
    for (int32_t r = 0; r < n; ++r)
        if (zo::af_mask_test(s.candidate_mask, r) && !zo::af_mask_test(s.excluded_mask, r) &&
            af->fv_descriptors.rise1[r] > 0 &&
            (af->scene_descriptors.focus_class[r] == 4 || af->frame_use != af_use_video))
            af_accept_region_peak(af, r);
    // A stopped search has no peak, whatever was chosen.
    if (s.stopped) {
        pk.chosen_region = -1;
        return 0;
    }
    // An empty list ends the search as one more failure.
    if (!valid(*af, pk.chosen_region)) {
        pk.chosen_region = -1;
        if (s.failure_count < 255) ++s.failure_count;
        s.stopped = 1;
        s.concluded = 0;
        return 0;
    }
    prefer_central(*af);
    // A peak drawn by a bright region's noise (a sky's tenth from frame to
    // frame) is no peak: where the sweep has measured the noise, each region
    // is weighed against its own.
    pk.chosen_region = zo::af_noise_choice(*af, pk.chosen_region);
    const int32_t c = pk.chosen_region;
    if (filter2 && pk.peak1[c] != pk.peak2[c])
        s.use_filter2_peak = analyze_second_filter_results(af);
    average_page(*af);
    return 1;
}

extern "C" uint8_t analyze_second_filter_results(const af_state *af) {
    if (!af || !valid(*af, af->peak_state.chosen_region)) return 0;
    const af_peak_state &pk = af->peak_state;
    const int32_t c = pk.chosen_region;
    const int64_t p1 = af->range_a.lens_positions[1];
    const int64_t p9 = af->range_a.lens_positions[9];
    const int64_t pk1 = pk.peak1[c];
    const int64_t pk2 = pk.peak2[c];
    const int64_t span = std::llabs(p9 - p1);
    // Peaks far into the near range are farther apart for the same defocus.
    const float t = p9 != p1 ? static_cast<float>(pk1 - p1) / static_cast<float>(p9 - p1) : 0.0f;
    const float m = 18.0f * (1.0f - 0.4f * std::clamp(t, 0.0f, 1.0f));
    const bool near = pk2 < pk1;
    const bool narrow =
        int64_t{pk.peak2_high[c]} - pk.peak2_low[c] <= int64_t{pk.peak1_high[c]} - pk.peak1_low[c];
    if (!near && !narrow) return 0;
    if (std::llabs(pk2 - pk1) >= static_cast<int64_t>(static_cast<float>(span) / m)) return 0;
    // The first filter's interval left the one its pass started from while
    // the second's still holds it.
    if ((pk.previous_peak1_high[c] < pk.peak1_low[c] &&
         pk.peak2_low[c] <= pk.previous_peak2_high[c]) ||
        (pk.peak1_high[c] < pk.previous_peak1_low[c] &&
         pk.previous_peak2_low[c] <= pk.peak2_high[c]))
        return 1;
    const af_region_statistics &rs = af->region_statistics;
    const af_search_snapshots &sn = af->snapshots;
    if (rs.has_filter2 && sn.pass_max2[c] != rs.fv2[c] && sn.pass_max1[c] != rs.fv1[c]) {
        const int64_t moved1 = std::llabs(pk1 - pk.previous_peak1[c]);
        const int64_t moved2 = std::llabs(pk2 - pk.previous_peak2[c]);
        if (moved1 > moved2) return 1;
        if (af_mask_test(pk.edge_start, c) && near) return 1;
        return exclude_max_lens_position_peak(af);
    }
    return 0;
}

extern "C" uint8_t exclude_max_lens_position_peak(const af_state *af) {
    if (!af || !valid(*af, af->peak_state.chosen_region)) return 0;
    const af_peak_state &pk = af->peak_state;
    const int32_t c = pk.chosen_region;
    const int32_t values[4] = {pk.peak1[c], pk.previous_peak1[c], pk.peak2[c],
                               pk.previous_peak2[c]};
    int32_t work[4];
    int64_t s[4];
    for (uint32_t k = 0; k < 4; ++k) s[k] = calculate_ith_smallest_int32(values, work, 0, 4, k);
    const int64_t span =
        std::llabs(int64_t{af->range_a.lens_positions[8]} - af->range_a.lens_positions[1]);
    return s[3] == pk.peak1[c] && s[3] - s[0] > span / 24 && s[3] - s[2] >= (span >> 6) &&
           int64_t{pk.peak2[c]} - s[2] <= span / 36;
}
