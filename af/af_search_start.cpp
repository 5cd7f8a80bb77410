// The records a search opens at the lens, and the records each new pass of
// its sweep starts from.
#include <algorithm>

#include "af/af_search.h"

namespace {

using zo::af_mask_set;

}  // namespace

// Does nothing on a null state. It leaves the sweep direction and next_position alone, so a caller
// that restarts in mid-search, as sweep_far_side does, sets them after this call; set before, its
// fine_samples and lens_action would be overwritten.
extern "C" void af_start_search(af_state *af, int32_t p) {
    if (!af) return;
    const int32_t n = zo::af_search_regions(*af);
    const uint32_t words = af->mask_words;
    af_search_snapshots &sn = af->snapshots;
    af_peak_state &pk = af->peak_state;
    const af_region_statistics &rs = af->region_statistics;
    const int32_t range = zo::lens_span(af->lens);
    const bool filter2 = rs.has_filter2 != 0;
    for (int32_t r = 0; r < n; ++r) {
        const int32_t f = rs.fv1[r];
        // All four extremes start from the present reading, so the search's swing, search_max1
        // minus search_min1, begins at 0: a reading of 500 gives 500 - 500. The texture tests of
        // the fine pass divide that swing by the region's level.
        sn.search_max1[r] = sn.search_min1[r] = sn.pass_max1[r] = sn.fall_start1[r] = f;
        sn.max_rise1[r] = sn.max_drop1[r] = sn.rebound1[r] = 0;
        sn.previous_rebound1[r] = sn.previous_max_drop1[r] = 0;
        sn.recovery_count[r] = 1;
        af_fv_descriptors &fv = af->fv_descriptors;
        fv.trend[r] = fv.previous_trend[r] = fv.reversal_marker[r] = 0;
        af_scene_descriptors &sc = af->scene_descriptors;
        sc.focus_class[r] = sc.previous_focus_class[r] = 0;
        sc.blurred_since_start[r] = 1;
        sc.class_bits[r] = 0;
        pk.parabola_valid[r] = 0;
        if (filter2) {
            // The hold check reads the second filter's swing as pass_max2 minus search_min2, so
            // both need the same starting value.
            sn.pass_max2[r] = sn.search_min2[r] = rs.fv2[r];
            sn.max_rise2[r] = 0;
            // The second filter's pass-start values are those of the last search.
            pk.previous_peak2[r] = pk.peak2[r];
            pk.previous_peak2_low[r] = 0;
            pk.previous_peak2_high[r] = pk.peak2_high[r];
            // Must follow the copies above, or previous_peak2 would receive p instead of the last
            // search's peak.
            pk.peak2[r] = pk.peak2_at_reversal[r] = p;
            pk.peak2_low[r] = 0;
            pk.peak2_high[r] = range;
        }
        pk.peak1[r] = pk.peak1_at_reversal[r] = p;
        // Until something narrows it, the peak may lie anywhere in the travel, from 0 to range.
        pk.peak1_low[r] = 0;
        pk.peak1_high[r] = range;
        pk.previous_peak1[r] = p;
        pk.previous_peak1_low[r] = 0;
        pk.previous_peak1_high[r] = range;
        sc.expected_peak[r] = p;
        // The scene the search starts on: a later change of it ends the search.
        af->search_counters.stored_luma[r] = rs.luma[r];
    }
    for (uint32_t w = 0; w < words; ++w) {
        // A bit left in accepted would let af_noise_choice pick a region on a peak from the search
        // before.
        pk.peak1_found[w] = pk.edge_start[w] = pk.accepted[w] = pk.disturbed[w] = 0;
        pk.report[w] = 0;
        if (filter2) pk.peak2_found[w] = 0;
        af->search.excluded_mask[w] = 0;
        af->search.rising_mask[w] = 0;
        af->search.candidate_mask[w] = 0;
        // Each search marks its unreliable regions afresh.
        af->layout.mask[w] = 0;
    }
    af->unreliable_count = 0;
    // Runs after the loop that clears the mask, and sets bits for the n regions only, so the mask
    // agrees with the candidate counts below.
    for (int32_t r = 0; r < n; ++r) af_mask_set(af->search.candidate_mask, r);
    af->search.candidate_count = static_cast<uint16_t>(n);
    af->search.reliable_candidate_count = static_cast<uint16_t>(n);
    // The idle watch keeps no mask of changed regions: every region counts
    // as changed when a search starts.
    af->search.changed_count = static_cast<uint16_t>(n);
    af->search.reversal_drop_count = af->search.reversal_turn_count = 0;
    // A negative region means none is chosen. af_start_second_pass indexes peak1 with
    // chosen_region unchecked, so a region has to be selected before the fine pass begins.
    pk.chosen_region = -1;
    pk.previous_chosen_region = -1;
    pk.accepted_count = 0;
    pk.edge_start_count = 0;
    pk.near_limit = 0;
    af_search_state &s = af->search;
    s.search_flags = 1;
    s.frames_in_search = 0;
    // Pass 1 sends af_second_pass_step to the main sweep; af_start_second_pass moves it to 2.
    s.pass = 1;
    s.phase = 0;
    s.stopped = 0;
    s.range_check = 0;
    s.previous_direction = 0;
    s.concluded = 0;
    s.use_filter2_peak = 0;
    s.pass_start = 1;
    s.exposure_state = 0;
    // Overwrites the last start, which sweep_far_side therefore saves before it calls here.
    s.start_position = p;
    s.previous_position = p;
    s.reversal_pending = 0;
    s.result_reported = 0;
    // At 0 the main sweep may still make its one noise hold; hold_due refuses any other count.
    s.fine_samples = 0;
    s.restart_after_stop = 0;
    // Clearing fine_turned grants the search one repeat crossing of the peak. af_start_pass leaves
    // it set, so a turned pass cannot turn again.
    af->samples.count = af->samples.next = af->samples.rescued = af->samples.fine_turned = 0;
    af->results.final_position_reached = 0;
    af->results.status = af_status_search_started;
    af->results.lens_action = 1;
}

// Keeps search_max1 and search_min1, so the swing goes on spanning the whole search.
// af_start_second_pass writes the target into peak1 and sets the searching status first, and both
// take effect here: the target is copied to previous_peak1, and the reversal markers are renewed.
extern "C" void af_start_pass(af_state *af) {
    if (!af) return;
    const int32_t n = zo::af_search_regions(*af);
    af_search_snapshots &sn = af->snapshots;
    af_peak_state &pk = af->peak_state;
    const af_region_statistics &rs = af->region_statistics;
    for (int32_t r = 0; r < n; ++r) {
        sn.pass_max1[r] = sn.fall_start1[r] = rs.fv1[r];
        // The last pass's figures are saved before they are zeroed two lines on; the other order
        // would lose them.
        sn.previous_rebound1[r] = sn.rebound1[r];
        sn.previous_max_drop1[r] = sn.max_drop1[r];
        sn.rebound1[r] = sn.max_drop1[r] = 0;
        pk.previous_peak1[r] = pk.peak1[r];
        pk.previous_peak1_low[r] = pk.peak1_low[r];
        pk.previous_peak1_high[r] = pk.peak1_high[r];
        if (rs.has_filter2) {
            sn.pass_max2[r] = rs.fv2[r];
            pk.previous_peak2[r] = pk.peak2[r];
            pk.previous_peak2_low[r] = pk.peak2_low[r];
            pk.previous_peak2_high[r] = pk.peak2_high[r];
        }
        if (af->results.status == af_status_searching) {
            af_fv_descriptors &fv = af->fv_descriptors;
            // Two rises in a row give 2, two falls in a row -2, anything else 0. With rise1 at 40
            // and previous_rise1 at 15 the marker is 2; with previous_rise1 at 0 and no falls it
            // is 0.
            fv.reversal_marker[r] = fv.rise1[r] > 0 && fv.previous_rise1[r] > 0   ? 2
                                    : fv.fall1[r] > 0 && fv.previous_fall1[r] > 0 ? -2
                                                                                  : 0;
        }
    }
    // A parabola of the last pass spans samples the new sweep does not
    // compare with.
    std::fill_n(pk.parabola_valid, n, uint8_t{0});
}
