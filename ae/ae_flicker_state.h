// The flicker detector's state: three detector instances in one arena block,
// each with the rings of the last ten frames' row sums, the last nine frames'
// temporal differences and band measurements, the median filter of the
// measured mains frequency, and the decision fields of the AE run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/temporal_filter.h"

namespace zo {

// Rows of an analysed grid; taller grids are folded into at most this many.
inline constexpr uint32_t flicker_max_rows = 100;
// Frames the row-sum rings hold, and frames of differences and measurements.
inline constexpr uint32_t flicker_row_frames = 10;
inline constexpr uint32_t flicker_measure_frames = 9;
inline constexpr uint32_t flicker_amplitude_frames = 5;
inline constexpr uint32_t flicker_instances = 3;
// Extremum slots of one search, and the positions its counted events record.
inline constexpr uint32_t flicker_extremum_slots = 100;
inline constexpr uint32_t flicker_used_positions = 1500;

// Scratch of one extremum search: per slot the value, position and refined
// position of its minimum and maximum, then the positions of counted events.
struct flicker_extremum_work {
    int32_t minima[flicker_extremum_slots];
    int32_t maxima[flicker_extremum_slots];
    float minimum_positions[flicker_extremum_slots];
    float maximum_positions[flicker_extremum_slots];
    float refined_minima[flicker_extremum_slots];
    float refined_maxima[flicker_extremum_slots];
    float used[flicker_used_positions];
};
static_assert(sizeof(flicker_extremum_work) == 2100 * 4, "2100 32-bit entries");

}  // namespace zo

// One detector instance. Ring slots lie flicker_max_rows entries apart, so a
// grid whose height changes between frames still stays inside its slot.
struct flicker_detection_instance {
    uint32_t result;        // last result of the estimate: 1, 2 or 3
    uint32_t raw_class;     // class of the newest frequency measurement
    uint32_t median_class;  // class of the previous median-filtered frequency
    zo::flicker_extremum_work work;
    int32_t row_sums[1000];          // slot = frame counter mod 10
    int32_t row_diff[999];           // slot = frame counter mod 9
    int32_t row_diff_smooth[999];    // moving average of row_diff, same slots
    int32_t row_avg[1000];           // moving average of row_sums, same slots
    int32_t row_detrended[1000];     // row_sums minus row_avg, same slots
    float rise_sum[9];               // per frame (slot mod 9); -1: inconsistent
    float fall_sum[9];               // the same for the fall distances
    float period_rows[9];            // half period of the last search, rows; -1: none
    uint32_t rise_count[9];          // distances in rise_sum
    uint32_t fall_count[9];          // distances in fall_sum
    int32_t band_amplitude[9];       // mean absolute value of the last three extrema
    temporal_filter *median_filter;  // measured mains frequency, Hz; median of 5
    int32_t frame_counter;           // frames analysed by this instance
    int32_t same_run;                // decision: consecutive equal 1/2 results
    int32_t none_run;                // decision: results 3 since the last accepted 1/2
    uint8_t none_latched;            // decision: no later change is accepted
    uint32_t last_result;            // decision: previous raw result
    int32_t row_count;               // rows of the analysed grid
    int32_t profile_length;          // usable length of the last profile
    uint8_t confirmed;               // the multi-frame check agreed on an earlier frame
    uint8_t bands_seen;              // a clear band pattern in the temporal difference
    uint64_t steady_count;           // frames of a steady pattern matching no mains
    int32_t last_amplitude;          // band_amplitude of the newest frame
    float combined_period[9];        // combined half period of the multi-frame check
    float amplitude_ring[5];         // last_amplitude of the last five frames
};
static_assert(sizeof(flicker_detection_instance) == 28736, "one instance is 28736 bytes");
static_assert(offsetof(flicker_detection_instance, row_sums) == 12 + 8400);
static_assert(offsetof(flicker_detection_instance, median_filter) == 28624);
static_assert(offsetof(flicker_detection_instance, steady_count) == 28664);

// The estimate works on the first instance; a reset names one.
struct flicker_detection_state {
    flicker_detection_instance instances[zo::flicker_instances];
};
static_assert(sizeof(flicker_detection_state) == 86208, "three instances");
