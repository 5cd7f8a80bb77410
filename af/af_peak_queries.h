// The regions' peaks as the run's peak summary collects them: a region's own
// peak when the search vouches for it, else the mean of its nearest
// neighbours' that it vouches for. The summary asks for every region each
// frame, so the queries inline here for it; the exported functions take the
// same path.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "af/af_numeric.h"
#include "af/af_search.h"

namespace zo {

// Region r (0 <= r < af_search_regions) accepted, or reported among the
// search's candidates; position takes the 16 bits of its peak the summary
// keeps, and is left as it was otherwise.
inline bool af_vouched_peak(const af_state &af, int32_t r, int32_t &position) {
    const af_peak_state &pk = af.peak_state;
    const bool vouched = af_mask_test(pk.accepted, r) ||
                         (af_mask_test(pk.report, r) && af_mask_test(af.search.candidate_mask, r));
    if (vouched) position = static_cast<int32_t>(static_cast<uint16_t>(pk.peak1[r]));
    return vouched;
}

// The mean of the vouched peaks in the smallest square around region r that
// holds two (or the whole grid), else default_position + 1 with a miss
// counted.
inline int32_t af_nearest_neighbour_peak(const af_state &af, int32_t r, int32_t default_position,
                                         int32_t *misses) {
    const int32_t fallback = saturate_i32(int64_t{default_position} + 1);
    const int32_t n = af_search_regions(af);
    const int32_t columns = af.window.columns;
    const int32_t rows = af.window.rows;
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
                    if (region < n && af_vouched_peak(af, static_cast<int32_t>(region), position)) {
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

}  // namespace zo
