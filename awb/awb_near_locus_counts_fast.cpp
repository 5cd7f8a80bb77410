// The candidates near the locus by the statistics pass's numbers of level
// triples: a number's slot, cell slot and weight are placed once, in the
// white map's work array (which the white map fills afresh before it reads
// it), then each candidate adds its number's weight and counts its number's
// cell. Placing is most of the work per number: a chromaticity on the locus,
// a locus point and a distance; the adding is a look-up, one addition and
// one increment a candidate, which AVX2 looks up eight at a time
// (awb_placed_pairs.h) before the additions, one by one in candidate order.
// The cells are whole counts, so counting them as integers and adding each
// count once gives the sums of ones the plain form makes.
#include "awb/awb_near_locus_counts.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "awb/awb_placed_pairs.h"
#include "toolkit/kernel_dispatch.h"

namespace zo {

namespace {

// The weights go to the counts' segments 0 .. n - 2, those within reach but
// not near to one slot past them, those beyond reach (weight +0) to the
// next, so the adding does not branch; only the counts' own sums are copied
// back. The cells go by quarter segment to their own counts, those that
// cover none to the slot past the last quarter.
using segment_sums = std::array<float, awb_max_locus_points + 2>;
using segment_cells = std::array<uint32_t, awb_max_locus_quarters + 1>;

// A number's placing holds its weight's slot in the low half of its band and
// its cell's slot in the high half (slots stay below 1 << 16).
constexpr uint32_t slot_bits = 16;
constexpr uint32_t slot_mask = (1u << slot_bits) - 1u;
static_assert(awb_max_locus_quarters + 1 <= slot_mask);

// Places every number's slots and weight; false where no candidate counts.
bool place_numbers(const awb_state &awb, const chromaticity_characterization &cc,
                   uint32_t &beside) {
    const int32_t n = std::min<int32_t>(awb_locus::count(cc), awb_max_locus_points);
    if (n < 2 || !awb.candidates || !awb.config.band_widths_valid) return false;
    beside = static_cast<uint32_t>(n - 1);
    const int32_t off_locus = n;
    const uint32_t no_cell = beside * awb_locus_quarters;
    // Here a number's `band` is the slots that count it. The places the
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
        const int32_t place =
            found != awb_segment_unplaced ? found : awb_near_locus_place(awb.config, cc, n, p);
        const bool near = place >= 0 && place < static_cast<int32_t>(no_cell);
        const int32_t slot = near                        ? awb_place_segment(place)
                             : place == awb_within_reach ? static_cast<int32_t>(beside)
                                                         : off_locus;
        const float brightness = awb_candidate_brightness(p);
        const uint32_t cell = near && awb_counts_cell(awb.config, brightness)
                                  ? static_cast<uint32_t>(place)
                                  : no_cell;
        const int32_t both = static_cast<int32_t>(static_cast<uint32_t>(slot) | cell << slot_bits);
        placed[number] = slot == off_locus
                             ? awb_level_band{both, 0.0f}
                             : awb_level_band{both, awb_brightness_weight(awb.config, brightness)};
    }
    return true;
}

// Candidates from `first` on, each adding its number's weight and counting
// its number's cell.
[[gnu::always_inline]] inline void add_one_by_one(segment_sums &sums, segment_cells &cells,
                                                  const uint32_t *numbers,
                                                  const awb_level_band *placed, uint32_t first,
                                                  uint32_t count) {
#pragma GCC unroll 4
    for (uint32_t i = first; i < count; ++i) {
        const awb_level_band at = placed[numbers[i]];
        const uint32_t both = static_cast<uint32_t>(at.band);
        sums[both & slot_mask] += at.weight;
        ++cells[both >> slot_bits];
    }
}

#if ZO_KVO_KERNEL_AVX2
// Eight candidates' slots and weights looked up at once and set down for the
// additions, which stay one by one in order.
ZO_KVO_TARGET_AVX2 void add_by_eights(segment_sums &sums, segment_cells &cells,
                                      const uint32_t *numbers, const awb_level_band *placed,
                                      uint32_t count) {
    alignas(32) uint32_t slots[8];
    alignas(32) uint32_t cell_slots[8];
    alignas(32) float weights[8];
    const __m256i mask = _mm256_set1_epi32(static_cast<int32_t>(slot_mask));
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const awb_eight_placed at = awb_placed_eight(placed, numbers + i);
        _mm256_store_si256(reinterpret_cast<__m256i *>(slots), _mm256_and_si256(at.bands, mask));
        _mm256_store_si256(reinterpret_cast<__m256i *>(cell_slots),
                           _mm256_srli_epi32(at.bands, slot_bits));
        _mm256_store_ps(weights, at.weights);
#pragma GCC unroll 8
        for (uint32_t j = 0; j < 8; ++j) {
            sums[slots[j]] += weights[j];
            ++cells[cell_slots[j]];
        }
    }
    add_one_by_one(sums, cells, numbers, placed, i, count);
}
#endif

// Adds `count` ones to `cell` as the plain form does one by one: at once
// where the sum stays a whole number a float holds exactly.
void add_ones(float &cell, uint32_t count) {
    // A float holds every whole number up to 2^24; an untouched -0 stays -0.
    constexpr float exact = 16777216.0f;
    if (count == 0) return;
    if (cell >= 0.0f && cell <= exact && cell == std::trunc(cell) && count <= (1u << 24) &&
        static_cast<float>(count) <= exact - cell) {
        cell += static_cast<float>(count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) cell += 1.0f;
}

template <typename Add>
[[gnu::always_inline]] inline void count_by_numbers(const awb_state &awb,
                                                    const chromaticity_characterization &cc,
                                                    awb_near_locus_counts &out, Add &&add) {
    if (!awb_levels_numbered(awb)) {
        awb_count_near_locus_plain(awb, cc, out);
        return;
    }
    uint32_t beside = 0;
    if (!place_numbers(awb, cc, beside) || beside >= awb_max_locus_points) return;
    segment_sums sums;
    segment_cells cells;
    std::copy_n(out.per_segment.begin(), beside, sums.begin());
    sums[beside] = out.beside;
    sums[beside + 1] = 0.0f;
    const uint32_t quarters = beside * awb_locus_quarters;
    std::fill_n(cells.begin(), quarters + 1, 0u);
    add(sums, cells, awb.level_numbers, awb.level_bands, awb.candidate_count);
    std::copy_n(sums.begin(), beside, out.per_segment.begin());
    out.beside = sums[beside];
    for (uint32_t k = 0; k < beside; ++k) {
        uint32_t segment = 0;
        for (uint32_t j = k * awb_locus_quarters; j < (k + 1) * awb_locus_quarters; ++j) {
            add_ones(out.quarter_cells[j], cells[j]);
            segment += cells[j];
        }
        add_ones(out.cells[k], segment);
    }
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
                     [](segment_sums &sums, segment_cells &cells, const uint32_t *numbers,
                        const awb_level_band *placed, uint32_t count) {
                         add_one_by_one(sums, cells, numbers, placed, 0, count);
                     });
}

ZO_KVO_KERNEL_TABLE_ENTRY(awb_count_near_locus, awb_count_near_locus_plain,
                          awb_count_near_locus_fast, count_near_locus_avx2);

}  // namespace zo
