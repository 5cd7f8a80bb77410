// The regions' peaks as the run's peak summary collects them: a region's own
// peak when the search vouches for it, else its neighbours'.
#include <algorithm>
#include <limits>

#include "af/af_numeric.h"
#include "af/af_search.h"

extern "C" uint8_t is_valid_peak(const af_state *af, int32_t r, int32_t *position) {
    if (!af || r < 0 || r >= zo::af_search_regions(*af)) return 0;
    const af_peak_state &pk = af->peak_state;
    const bool vouched =
        zo::af_mask_test(pk.accepted, r) ||
        (zo::af_mask_test(pk.report, r) && zo::af_mask_test(af->search.candidate_mask, r));
    if (!vouched) return 0;
    // Positions are reported as the 16 bits the summary keeps.
    if (position) *position = static_cast<int32_t>(static_cast<uint16_t>(pk.peak1[r]));
    return 1;
}

extern "C" int32_t find_nearest_neighbor_peak(const af_state *af, int32_t r,
                                              int32_t default_position, int32_t *misses) {
    const int32_t fallback = zo::saturate_i32(int64_t{default_position} + 1);
    if (!af) return fallback;
    const int32_t n = zo::af_search_regions(*af);
    const int32_t columns = af->window.columns;
    const int32_t rows = af->window.rows;
    int64_t sum = 0;
    int32_t count = 0;
    if (columns > 0 && rows > 0 && r >= 0 && r < n) {
        const int32_t c = r % columns;
        const int32_t w = r / columns;
        const float limit = std::max(2.0f, 0.12f * static_cast<float>(columns));
        for (int32_t i = 1; static_cast<float>(i) < limit; ++i) {
            sum = 0;
            count = 0;
            // Only the part of the square inside the grid holds regions.
            const int32_t top = std::max(0, w - i), bottom = std::min(rows - 1, w + i);
            const int32_t left = std::max(0, c - i), right = std::min(columns - 1, c + i);
            for (int32_t y = top; y <= bottom; ++y)
                for (int32_t x = left; x <= right; ++x) {
                    const int64_t region = int64_t{y} * columns + x;
                    int32_t position = 0;
                    if (region < n && is_valid_peak(af, static_cast<int32_t>(region), &position)) {
                        sum += position;
                        ++count;
                    }
                }
            // A square that covers the whole grid finds nothing more as it
            // grows.
            const bool whole = top == 0 && left == 0 && bottom == rows - 1 && right == columns - 1;
            if (count >= 2 || whole) break;
        }
    }
    if (count >= 1) return static_cast<int32_t>(sum / count);
    if (misses && *misses < std::numeric_limits<int32_t>::max()) ++*misses;
    return fallback;
}
