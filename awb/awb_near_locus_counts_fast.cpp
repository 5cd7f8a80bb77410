// The candidates near the locus by the statistics pass's numbers of level
// triples: a number's segment and weight are placed once, in the white map's
// work array (which the white map fills afresh before it reads it), then each
// candidate adds its number's weight. Placing is most of the work: a
// chromaticity on the locus, a locus point and a distance; the adding is a
// look-up and one addition a candidate.
#include "awb/awb_near_locus_counts.h"

#include <algorithm>
#include <array>

#include "toolkit/kernel_dispatch.h"

namespace zo {

void awb_count_near_locus_fast(const awb_state &awb, const chromaticity_characterization &cc,
                               awb_near_locus_counts &out) {
    const uint32_t count = awb.candidate_count;
    if (!awb_levels_numbered(awb)) {
        awb_count_near_locus_plain(awb, cc, out);
        return;
    }
    const int32_t n = std::min<int32_t>(awb_locus::count(cc), awb_max_locus_points);
    if (n < 2 || !awb.candidates || !awb.config.band_widths_valid) return;
    // The weights go to the counts' segments 0 .. n - 2, those of numbers
    // off the locus (weight +0) to one slot past them, so the adding does not
    // branch; only the segments' own sums are copied back.
    const uint32_t off_locus = static_cast<uint32_t>(n - 1);
    std::array<float, awb_max_locus_points + 1> sums;
    std::copy_n(out.per_segment.begin(), off_locus, sums.begin());
    sums[off_locus] = 0.0f;
    // Here a number's `band` is the slot that counts it. The segments the
    // pass kept serve where they were found from this locus and these band
    // widths, in the last pass of the kept weights (a re-tuning forgets them).
    const awb_weight_inputs &kept = awb.level_weights.inputs;
    const int16_t *const segments =
        awb.level_segments && awb.level_weights.pass != 0 && kept.chromaticity == &cc &&
                kept.band_widths == awb.config.band_widths && kept.band_widths_valid == 1u
            ? awb.level_segments
            : nullptr;
    awb_level_band *const placed = awb.level_bands;
    for (uint32_t number = 0; number < awb.level_count; ++number) {
        const polygon_vertex &p = awb.candidates[awb.level_first[number]];
        const int32_t found = segments ? segments[number] : awb_segment_unplaced;
        const int32_t k =
            found != awb_segment_unplaced ? found : awb_near_locus_segment(awb.config, cc, n, p);
        placed[number] =
            k < 0
                ? awb_level_band{static_cast<int32_t>(off_locus), 0.0f}
                : awb_level_band{k, awb_brightness_weight(awb.config, awb_candidate_brightness(p))};
    }
    const uint32_t *const numbers = awb.level_numbers;
#pragma GCC unroll 4
    for (uint32_t i = 0; i < count; ++i) {
        const awb_level_band at = placed[numbers[i]];
        sums[static_cast<uint32_t>(at.band)] += at.weight;
    }
    std::copy_n(sums.begin(), off_locus, out.per_segment.begin());
}

ZO_KVO_KERNEL_TABLE_ENTRY(awb_count_near_locus, awb_count_near_locus_plain,
                          awb_count_near_locus_fast, awb_count_near_locus_fast);

}  // namespace zo
