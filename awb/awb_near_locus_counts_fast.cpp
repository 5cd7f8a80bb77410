// The candidates near the locus by the statistics pass's numbers of level
// triples: a number's slot and weight are placed once, in the white map's
// work array (which the white map fills afresh before it reads it), then each
// candidate adds its number's weight. Placing is most of the work per
// number: a chromaticity on the locus, a locus point and a distance; the
// adding is a look-up and one addition a candidate, which AVX2 looks up
// eight at a time (awb_placed_pairs.h) before the additions, one by one in
// candidate order. The cells go the same way, a number's cell placed over
// its slot once the weights are summed.
#include "awb/awb_near_locus_counts.h"

#include <algorithm>
#include <array>

#include "awb/awb_placed_pairs.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

// The weights go to the counts' segments 0 .. n - 2, those within reach but
// not near to one slot past them, those beyond reach (weight +0) to the
// next, so the adding does not branch; only the counts' own sums are copied
// back.
using segment_sums = std::array<float, awb_max_locus_points + 2>;

// Places every number's slot and weight; false where no candidate counts.
bool place_numbers(const awb_state &awb, const chromaticity_characterization &cc,
                   uint32_t &beside) {
    const int32_t n = std::min<int32_t>(awb_locus::count(cc), awb_max_locus_points);
    if (n < 2 || !awb.candidates || !awb.config.band_widths_valid) return false;
    beside = static_cast<uint32_t>(n - 1);
    const int32_t off_locus = n;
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
        const int32_t slot = k >= 0 && k < off_locus - 1 ? k
                             : k == awb_within_reach     ? static_cast<int32_t>(beside)
                                                         : off_locus;
        placed[number] = slot == off_locus
                             ? awb_level_band{off_locus, 0.0f}
                             : awb_level_band{slot, awb_brightness_weight(
                                                        awb.config, awb_candidate_brightness(p))};
    }
    return true;
}

// Turns every number's placing into its cell: one in its segment where it
// covers one, none (the slot past those beside) elsewhere.
void place_cells(const awb_state &awb, uint32_t beside) {
    awb_level_band *const placed = awb.level_bands;
    const int32_t none = static_cast<int32_t>(beside) + 1;
    for (uint32_t number = 0; number < awb.level_count; ++number) {
        const float brightness = awb_candidate_brightness(awb.candidates[awb.level_first[number]]);
        const bool segment = placed[number].band < static_cast<int32_t>(beside);
        placed[number] = {
            segment && awb_counts_cell(awb.config, brightness) ? placed[number].band : none, 1.0f};
    }
}

// Candidates from `first` on, each adding its number's weight.
[[gnu::always_inline]] inline void add_one_by_one(segment_sums &sums, const uint32_t *numbers,
                                                  const awb_level_band *placed, uint32_t first,
                                                  uint32_t count) {
#pragma GCC unroll 4
    for (uint32_t i = first; i < count; ++i) {
        const awb_level_band at = placed[numbers[i]];
        sums[static_cast<uint32_t>(at.band)] += at.weight;
    }
}

#if ZO_KVO_KERNEL_AVX2
// Eight candidates' slots and weights looked up at once and set down for the
// additions, which stay one by one in order.
ZO_KVO_TARGET_AVX2 void add_by_eights(segment_sums &sums, const uint32_t *numbers,
                                      const awb_level_band *placed, uint32_t count) {
    alignas(32) uint32_t bands[8];
    alignas(32) float weights[8];
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const awb_eight_placed at = awb_placed_eight(placed, numbers + i);
        _mm256_store_si256(reinterpret_cast<__m256i *>(bands), at.bands);
        _mm256_store_ps(weights, at.weights);
#pragma GCC unroll 8
        for (uint32_t j = 0; j < 8; ++j) sums[bands[j]] += weights[j];
    }
    add_one_by_one(sums, numbers, placed, i, count);
}
#endif

template <typename Add>
[[gnu::always_inline]] inline void count_by_numbers(const awb_state &awb,
                                                    const chromaticity_characterization &cc,
                                                    awb_near_locus_counts &out, Add &&add) {
    if (!awb_levels_numbered(awb)) {
        awb_count_near_locus_plain(awb, cc, out);
        return;
    }
    uint32_t beside = 0;
    if (!place_numbers(awb, cc, beside)) return;
    segment_sums sums;
    std::copy_n(out.per_segment.begin(), beside, sums.begin());
    sums[beside] = out.beside;
    sums[beside + 1] = 0.0f;
    add(sums, awb.level_numbers, awb.level_bands, awb.candidate_count);
    std::copy_n(sums.begin(), beside, out.per_segment.begin());
    out.beside = sums[beside];
    place_cells(awb, beside);
    std::copy_n(out.cells.begin(), beside, sums.begin());
    sums[beside + 1] = 0.0f;
    add(sums, awb.level_numbers, awb.level_bands, awb.candidate_count);
    std::copy_n(sums.begin(), beside, out.cells.begin());
}

#if ZO_KVO_KERNEL_AVX2
void count_near_locus_avx2(const awb_state &awb, const chromaticity_characterization &cc,
                           awb_near_locus_counts &out) {
    count_by_numbers(awb, cc, out, add_by_eights);
}
#else
void count_near_locus_avx2(const awb_state &awb, const chromaticity_characterization &cc,
                           awb_near_locus_counts &out) {
    awb_count_near_locus_fast(awb, cc, out);
}
#endif

}  // namespace

void awb_count_near_locus_fast(const awb_state &awb, const chromaticity_characterization &cc,
                               awb_near_locus_counts &out) {
    count_by_numbers(awb, cc, out,
                     [](segment_sums &sums, const uint32_t *numbers, const awb_level_band *placed,
                        uint32_t count) { add_one_by_one(sums, numbers, placed, 0, count); });
}

ZO_KVO_KERNEL_TABLE_ENTRY(awb_count_near_locus, awb_count_near_locus_plain,
                          awb_count_near_locus_fast, count_near_locus_avx2);

}  // namespace zo
