// The candidates near the locus candidate by candidate: the plain reference.
#include "awb/awb_near_locus_counts.h"

namespace zo {

// Places each candidate against the locus and adds its brightness weight to its segment, or to
// beside when merely within reach; counts accumulate onto what out already holds.
void awb_count_near_locus_plain(const awb_state &awb, const chromaticity_characterization &cc,
                                awb_near_locus_counts &out) {
    const int32_t n = std::min<int32_t>(awb_locus::count(cc), awb_max_locus_points);
    // Placing clamps the segment to n - 2, which would be a negative index below two points.
    if (n < 2 || !awb.candidates || !awb.config.band_widths_valid) return;
    for (uint32_t i = 0; i < awb.candidate_count; ++i) {
        const int32_t place = awb_near_locus_place(awb.config, cc, n, awb.candidates[i]);
        // The within-reach code is negative too, so a sign test alone would drop it.
        if (place < 0 && place != awb_within_reach) continue;
        const float brightness = awb_candidate_brightness(awb.candidates[i]);
        const float weight = awb_brightness_weight(awb.config, brightness);
        if (place == awb_within_reach) {
            out.beside += weight;
            continue;
        }
        // Place 13, for example, is segment 3, quarter 1.
        const size_t k = static_cast<size_t>(awb_place_segment(place));
        out.per_segment[k] += weight;
        if (!awb_counts_cell(awb.config, brightness)) continue;
        out.cells[k] += 1.0f;
        out.quarter_cells[static_cast<size_t>(place)] += 1.0f;
    }
}

}  // namespace zo
