// The flicker detector's profile kernels: the moving average of a ring slot
// and the search for alternating minima and maxima whose spacing is the half
// period of the bands.
#pragma once

#include <cstdint>
#include <span>

#include "ae/ae_flicker_state.h"

namespace zo {

// destination[k] = (source[k] + ... + source[k + window - 1]) / window,
// truncated towards zero, for k = start .. stop - window; returns the number
// of values written (0 when the window does not fit between start and stop,
// or stop lies beyond either ring).
uint32_t flicker_moving_average(std::span<const int32_t> source, std::span<int32_t> destination,
                                uint32_t start, uint32_t stop, uint32_t window);

// The temporal-difference pass looks at every sign change (mode 0); the
// detrended pass needs extrema beyond a threshold (mode 1).
enum class flicker_search_mode : uint32_t { temporal_difference = 0, detrended = 1 };

struct flicker_search_parameters {
    int32_t threshold;       // a
    float expected_spacing;  // Z, rows
    float regularity;        // c: allowed spread of neighbouring extrema
    float tolerance;         // of a new distance against the series mean
    flicker_search_mode mode;
};

// The per-frame outputs of a search: the rise and fall series (sum of the
// accepted distances in rows, -1 once inconsistent) and the amplitude of the
// last counted event.
struct flicker_band_measure {
    float *rise_sum;
    uint32_t *rise_count;
    float *fall_sum;
    uint32_t *fall_count;
    int32_t *amplitude;
};

// Half period in rows of the bands in profile[start .. end - 1], or -1 when
// the extrema are too few, irregular or inconsistent. end is bounded by the
// profile and by the work area's slots.
float flicker_find_extrema(flicker_extremum_work &work, std::span<const int32_t> profile,
                           uint32_t start, uint32_t end, const flicker_search_parameters &search,
                           const flicker_band_measure &out);

}  // namespace zo
