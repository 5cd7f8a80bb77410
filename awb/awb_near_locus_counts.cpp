// The candidates near the locus candidate by candidate: the plain reference.
#include "awb/awb_near_locus_counts.h"

namespace zo {

void awb_count_near_locus_plain(const awb_state &awb, const chromaticity_characterization &cc,
                                awb_near_locus_counts &out) {
    const int32_t n = std::min<int32_t>(awb_locus::count(cc), awb_max_locus_points);
    if (n < 2 || !awb.candidates || !awb.config.band_widths_valid) return;
    for (uint32_t i = 0; i < awb.candidate_count; ++i) {
        const int32_t k = awb_near_locus_segment(awb.config, cc, n, awb.candidates[i]);
        if (k < 0 && k != awb_within_reach) continue;
        const float brightness = awb_candidate_brightness(awb.candidates[i]);
        const float weight = awb_brightness_weight(awb.config, brightness);
        if (k == awb_within_reach) {
            out.beside += weight;
            continue;
        }
        out.per_segment[static_cast<size_t>(k)] += weight;
        if (awb_counts_cell(awb.config, brightness)) out.cells[static_cast<size_t>(k)] += 1.0f;
    }
}

}  // namespace zo
