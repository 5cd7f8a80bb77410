/*
 * Measures the mains flicker frequency from the brightness bands that a rolling readout leaves
 * across the rows of the luma grid. estimate_flicker picks an exposure and analyse_exposure stores
 * its row sums in a ring, compares them with an earlier slot, and falls back to a detrended pass
 * over the single frame. The half periods found are pooled over recent slots, converted to a
 * frequency, gated by a confirmation flag and put through a median filter. The shared
 * frame_counter selects the slot in every ring, so a step that reads the current slot must run
 * before the counter moves again.
 */
#include "ae/ae_flicker_detection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "ae/ae_flicker_extrema.h"
#include "ae/ae_flicker_frame_check.h"
#include "ae/ae_flicker_row_sums.h"

namespace zo {

namespace {

constexpr uint32_t ring_stride = flicker_max_rows;

// The next frame number. The rings are indexed by the counter modulo 10, 9
// and 5; the step after the largest counter goes to the smallest number past
// the first ten frames that keeps all three sequences going.
int32_t next_frame(int32_t counter) {
    constexpr int32_t continued = 38;  // 2^31 - 1 + 1 modulo 90
    static_assert((int64_t{std::numeric_limits<int32_t>::max()} + 1 - continued) % 90 == 0);
    return counter == std::numeric_limits<int32_t>::max() ? continued : counter + 1;
}

uint32_t slot_of(int32_t counter, uint32_t frames) {
    return uint32_t(counter) % frames;
}

bool has_grid(const flicker_exposure_statistics &e) {
    return e.grid_width > 0 && e.grid_height > 0;
}

// Returns null past the end, because callers ask for exposure 1 without knowing whether the frame
// has one.
const flicker_exposure_statistics *exposure_at(const flicker_frame_statistics &frame,
                                               uint32_t index) {
    return index < frame.exposures.size() ? &frame.exposures[index] : nullptr;
}

// A grid taller than the rings is folded: k rows become one row holding
// their mean row sum, as if read in one k-times-longer line.
struct row_folding {
    uint32_t fold;
    uint32_t rows;
};

// Rounds up twice: a grid of exactly flicker_max_rows keeps fold 1, one row more gives fold 2 and
// about half as many rows. The result therefore always fits one ring slot; height 0 gives fold 1
// and no rows.
row_folding fold_rows(uint32_t height) {
    const uint32_t fold = std::max(1u, (height + flicker_max_rows - 1) / flicker_max_rows);
    return {fold, (height + fold - 1) / fold};
}

void add_row_sums(flicker_detection_instance &d, const flicker_exposure_statistics &e) {
    // Without luma the slot keeps the zeros from its clearing, and flicker_validate_period gives
    // rows with a zero sum no difference.
    if (!e.luma) return;
    int32_t *rows = d.row_sums + slot_of(d.frame_counter, flicker_row_frames) * ring_stride;
    const uint32_t fold = fold_rows(e.grid_height).fold;
    flicker_row_sums(e.luma, e.grid_width, e.grid_height, fold, rows);
}

// A new frame slot holding this exposure's row sums.
void take_frame(flicker_detection_instance &d, const flicker_exposure_statistics &e) {
    // The counter must move first: clearing and summing address the slot it selects, and with the
    // old value they would destroy the frame needed as reference.
    d.frame_counter = next_frame(d.frame_counter);
    flicker_clear_frame_slot(d, fold_rows(e.grid_height).rows);
    add_row_sums(d, e);
}

float regularity_of(float share) {
    return 100.0f * share < 0.25f ? 100.0f * share + 0.25f : 0.5f;
}

// Share of the band amplitude in the mean row sum above which the temporal
// difference counts as a clear band pattern: short exposures show bands of a
// few percent, exposures of most of a period hardly any.
float band_share(uint32_t total_exposure) {
    // The share falls linearly between the two limits: a total exposure of 5208 lies halfway and
    // gives 0.01.
    constexpr float low = 2083.0f, high = 8333.0f;
    const float x = float(total_exposure);
    if (x <= low) return 0.02f;
    if (x >= high) return 0.0f;
    return 0.02f * (high - x) / (high - low);
}

uint32_t band_check_exposure_total(const flicker_frame_statistics &frame,
                                   const flicker_exposure_statistics &chosen) {
    const flicker_exposure_statistics *e = &chosen;
    if (frame.two_exposure) {
        if (frame.two_exposure_index) e = exposure_at(frame, 1);
    } else {
        e = exposure_at(frame, 0);
    }
    // A missing exposure counts as total 0, for which band_share gives its strictest share, 0.02.
    return e ? e->total_exposure : 0;
}

// The detrended pass over the current row sums: the half period of the bands
// seen in one frame, for bands that stand still between frames.
void detrended_pass(flicker_detection_instance &d, uint32_t slot9, float z, float c) {
    // Overwrites what the temporal difference left in this slot, so the pooled check sees the
    // measurement of one pass, not a mix of both.
    d.rise_sum[slot9] = d.fall_sum[slot9] = 0.0f;
    d.rise_count[slot9] = d.fall_count[slot9] = 0;
    const uint32_t rows = uint32_t(d.row_count);
    // A window longer than the grid leaves nothing to detrend.
    const uint32_t window = uint32_t(std::min(z, float(rows + 1)));
    d.profile_length = window <= rows ? int32_t(rows - window + 1) : 0;
    if (d.profile_length == 0) {
        d.period_rows[slot9] = -1.0f;
        return;
    }
    const uint32_t at = slot_of(d.frame_counter, flicker_row_frames) * ring_stride;
    const uint32_t length = uint32_t(d.profile_length);
    flicker_moving_average(d.row_sums, d.row_avg, at, at + rows, window);
    // Pairs each average with the row half a window further on, which takes away the slow shading
    // of the scene and leaves the bands.
    for (uint32_t k = at; k < at + length; ++k)
        d.row_detrended[k] = d.row_sums[k + window / 2] - d.row_avg[k];
    const flicker_search_parameters search{16, z, c, 0.21f, flicker_search_mode::detrended};
    const flicker_band_measure out{&d.rise_sum[slot9], &d.rise_count[slot9], &d.fall_sum[slot9],
                                   &d.fall_count[slot9], &d.band_amplitude[slot9]};
    d.period_rows[slot9] =
        flicker_find_extrema(d.work, d.row_detrended, at, at + length, search, out);
}

// Zeros are stored too, so failed frames pull the median down: 50, 0, 50, 0, 0 yields 0. Until
// five measurements are in, the answer is 0.
int32_t median_measurement(temporal_filter *filter, int32_t measurement) {
    if (!filter) return 0;
    filter_put_data(filter, &measurement, 0, 0, 1);
    int32_t median = 0;
    if (filter_get_count(filter) >= 5) filter_get_data(filter, &median);
    return median;
}

// The comparison is strict, so even with the wide tolerance of 5 the two classes do not overlap:
// 55 belongs to neither.
uint32_t class_of(float f, float tolerance) {
    if (std::fabs(f - 50.0f) < tolerance) return flicker_mode_50hz;
    if (std::fabs(f - 60.0f) < tolerance) return flicker_mode_60hz;
    return flicker_none;
}

// Holds a reference to the frame statistics and so must not outlive the estimate_flicker call that
// builds it.
struct estimate_call {
    const flicker_frame_statistics &frame;
    uint32_t frame_time_us;
    uint32_t previous_class;
    uint32_t n;
    bool several;
    bool no_second_pass;
};

uint32_t analyse_exposure(flicker_detection_instance &d, const estimate_call &call,
                          uint32_t index) {
    const flicker_exposure_statistics *e = exposure_at(call.frame, index);
    // Leaves before take_frame, so an exposure without a grid uses up no ring slot and adds no
    // measurement.
    if (!e || !has_grid(*e)) {
        d.result = flicker_none;
        return flicker_none;
    }
    const float share = e->has_analysis ? e->saturated_share : 0.0f;
    const float c = e->has_analysis ? regularity_of(share) : 0.25f;
    take_frame(d, *e);
    const uint32_t rows = uint32_t(d.row_count);
    const float t = float(call.frame_time_us);
    // The number of rows read in 7812.5 us, at least 1. For 90 rows in 33333 us, a row takes about
    // 370 us and z is about 21.1. It sets the smoothing windows and is passed to the extrema
    // search.
    const float z = t >= 1.0f ? std::max(1.0f, 1.25f * float(rows) * 1e6f / (160.0f * t)) : 1.0f;
    const uint32_t slot9 = slot_of(d.frame_counter, flicker_measure_frames);

    // Temporal difference, then the band check on it.
    float period = -1.0f;
    int32_t largest_smoothed = 0;
    // The first stored frame has number 1, so a comparison is possible from the second on. Before
    // that the period stays -1 and the amplitude 0.
    if (d.frame_counter >= 2) {
        period = flicker_validate_period(d, z, c, call.n, e->grid_width, call.frame.two_exposure,
                                         &largest_smoothed);
        // Taken before the detrended pass can replace the slot's amplitude: correct_flicker_result
        // judges the temporal amplitude.
        d.last_amplitude = d.band_amplitude[slot9];
    }
    d.period_rows[slot9] = period;
    int64_t brightness = 0;
    const int32_t *current =
        d.row_sums + slot_of(d.frame_counter, flicker_row_frames) * ring_stride;
    for (uint32_t r = 0; r < rows; ++r) brightness += current[r];
    const float k = band_share(band_check_exposure_total(call.frame, *e));
    // At a band share of 0.02 and a mean row sum of 10000, the smoothed difference must exceed
    // 200. Once bands_seen is set it stays set here and keeps the detrended pass off for later
    // frames too.
    if (period > 0.0f && float(largest_smoothed) > float(brightness) / float(rows) * k) {
        d.bands_seen = 1;
    } else if (!d.bands_seen && share < 0.005f && !call.no_second_pass) {
        detrended_pass(d, slot9, z, c);
    }

    // Has to follow both passes, since it pools the slots including the one just written.
    const flicker_check_outcome check = flicker_check_frames(d, call.several);

    // The pooled half period as a mains frequency: the bands repeat at twice
    // the mains frequency, and several exposures share the frame's readout.
    const uint32_t readouts = call.frame.two_exposure ? 1 : std::max(call.n, 1u);
    const float tolerance = call.several ? 5.0f : 3.0f;
    int32_t measurement = 0;
    uint32_t cls = flicker_none;
    if (rows > 0 && check.half_period > 0.0f && t > 0.0f) {
        // Example with one readout: a half period of 15 rows, 90 rows and 30000 us give a band
        // period of 10000 us, hence 50 Hz.
        const float period_us = 2.0f * check.half_period * t / float(rows);
        const float f = 1e6f / (float(readouts) * period_us * 2.0f);
        // Clamped before the cast, because a tiny period gives a frequency beyond the integer
        // range.
        measurement = int32_t(std::clamp(std::round(f), -1e9f, 1e9f));
        cls = class_of(f, tolerance);
    }
    d.raw_class = cls;

    // A measurement counts when the newest frames agreed, or agreed before.
    if (check.agreed) {
        // When the grid spans more than three z, one edge of each kind is not enough and two rises
        // or two falls are required. With 90 rows and z = 21.1 the ratio is 4.3, so this applies.
        // An earlier confirmation survives a frame that has too few.
        const bool enough =
            check.pooled_fall_count > 0 &&
            (float(rows) / z <= 3.0f || check.pooled_rise_count > 1 || check.pooled_fall_count > 1);
        if (enough)
            d.confirmed = 1;
        else if (!d.confirmed)
            measurement = 0;
    } else if (check.failed || check.accepted == 0) {
        // A failed check, or one that accepted nothing, drops the confirmation. A check that
        // merely did not agree keeps it, and then the measurement still counts.
        d.confirmed = 0;
        measurement = 0;
    } else if (!d.confirmed) {
        measurement = 0;
    }
    // Runs after the gating, so unconfirmed measurements enter the filter as 0 rather than as a
    // doubtful frequency.
    const int32_t median = median_measurement(d.median_filter, measurement);

    uint32_t result = flicker_none;
    const bool mains = cls == flicker_mode_50hz || cls == flicker_mode_60hz;
    // A confirmed class skips the median when it repeats the previous mains class. A different one
    // does so only after clear bands were seen and with several exposures; other cases take the
    // slower median route.
    if (d.confirmed && ((cls == call.previous_class && mains) ||
                        (cls != call.previous_class && d.bands_seen && call.several))) {
        result = cls;
    } else {
        // The median class must hold on two measurements in a row.
        const uint32_t median_cls = class_of(float(median), tolerance);
        if (median_cls != flicker_none && d.median_class == median_cls) result = median_cls;
        d.median_class = median_cls;
    }
    d.result = result;

    // The two-exposure mode compares exposure 0 with exposure 1 next time.
    if (index == 0 && call.frame.two_exposure) {
        const flicker_exposure_statistics *second = exposure_at(call.frame, 1);
        // Must stay last: take_frame moves the counter and replaces the row count that the steps
        // above rely on.
        if (second && has_grid(*second)) take_frame(d, *second);
    }
    return result;
}

// An exposure without analysis never qualifies, so with no analysed exposure the choice falls to
// the last one.
bool dim_and_unsaturated(const flicker_exposure_statistics &e) {
    return e.has_analysis && e.weighted_luma_mean < 0.7f * e.top_level && e.saturated_share < 0.6f;
}

uint32_t first_usable_exposure(const flicker_frame_statistics &frame, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const flicker_exposure_statistics *e = exposure_at(frame, i);
        if (e && dim_and_unsaturated(*e)) return i;
    }
    // Needs n of at least 1, or the subtraction wraps; the caller asks only from 2 on.
    return n - 1;
}

}  // namespace

// Only the first `rows` entries are cleared. What lies behind them may be left from a taller grid,
// so readers must stop at row_count.
void flicker_clear_frame_slot(flicker_detection_instance &d, uint32_t rows) {
    rows = std::min(rows, flicker_max_rows);
    const uint32_t at = slot_of(d.frame_counter, flicker_row_frames) * ring_stride;
    std::fill_n(d.row_sums + at, rows, 0);
    std::fill_n(d.row_avg + at, rows, 0);
    std::fill_n(d.row_detrended + at, rows, 0);
    const uint32_t s = slot_of(d.frame_counter, flicker_measure_frames);
    d.rise_sum[s] = d.fall_sum[s] = 0.0f;
    d.rise_count[s] = d.fall_count[s] = 0;
    d.band_amplitude[s] = 0;
    d.last_amplitude = 0;
    d.row_count = int32_t(rows);
    d.profile_length = int32_t(rows);
}

// Finds the half period from the difference between the current row sums and those of an earlier
// slot, in which a still scene cancels and moving bands remain. Returns -1 when there is no
// reference or no full window; otherwise the search also fills the slot's rise, fall and amplitude
// entries.
float flicker_validate_period(flicker_detection_instance &d, float z, float c, uint32_t exposures,
                              uint32_t grid_width, bool two_exposure, int32_t *largest_smoothed) {
    *largest_smoothed = 0;
    const int64_t f = d.frame_counter;
    const uint32_t rows = std::min<uint32_t>(uint32_t(std::max(d.row_count, 0)), flicker_max_rows);
    const int64_t e = std::max<uint32_t>(exposures, 1);
    // The reference normally lies `exposures` slots back. In two-exposure mode it moves to four
    // times that once enough frames exist: with 2 exposures, frame 8 uses lag 2 and frame 9 uses
    // lag 8, which reaches frame 1.
    const int64_t lag = two_exposure && 4 * e < f ? 4 * e : e;
    // Before the lag's first frame is stored there is nothing to compare.
    if (f - lag < 1 || grid_width == 0 || rows == 0) return -1.0f;
    const int32_t *reference = d.row_sums + uint32_t(f - lag) % flicker_row_frames * ring_stride;
    const int32_t *current = d.row_sums + uint32_t(f) % flicker_row_frames * ring_stride;
    const uint32_t at = uint32_t(f) % flicker_measure_frames * ring_stride;

    double w = 1.0, v = 1.0;
    // Early frames are matched in brightness before subtraction. Sums of 3000 against 1000 give w
    // = 3 and v = 3; 100 against 2000 give w = 0.05 and v = 20, past the limit of 15, so each
    // difference becomes 0. Later frames keep w = 1 and take the integer path.
    if (f <= 9) {
        int64_t current_sum = 0, reference_sum = 0;
        for (uint32_t r = 0; r < rows; ++r) {
            if (current[r] == 0) continue;
            current_sum += current[r];
            reference_sum += reference[r];
        }
        if (reference_sum != 0) w = double(current_sum) / double(reference_sum);
        v = w > 0.0 ? std::max(w, 1.0 / w) : std::numeric_limits<double>::infinity();
    }
    // Starting at 9 keeps the square root below at 3 or more, so an all-zero difference neither
    // divides by zero nor raises 1/sqrt(m) above 1/3.
    int64_t largest = 9;
    // A row's mean level (its sum over the grid's width, truncated) is at
    // most 249 exactly when its sum lies below 250 widths: one comparison a
    // row instead of a division.
    const int64_t saturated_sum = 250 * int64_t{grid_width};
    for (uint32_t r = 0; r < rows; ++r) {
        int32_t diff = 0;
        // Rows near saturation, and frames of a very different brightness,
        // carry no band pattern.
        const bool below_saturation = std::max(current[r], reference[r]) < saturated_sum;
        if (current[r] != 0 && below_saturation && v < 15.0) {
            if (w == 1.0) {
                // Unscaled, the difference of two sums is an integer: the
                // same value without the double rounding steps.
                const int64_t x = int64_t{current[r]} - reference[r];
                diff = int32_t(std::clamp<int64_t>(x, -2147483647, 2147483647));
            } else {
                const double x = double(current[r]) - double(reference[r]) * w;
                diff = int32_t(std::clamp(std::trunc(x), -2147483647.0, 2147483647.0));
            }
        }
        d.row_diff[at + r] = diff;
        largest = std::max<int64_t>(largest, std::llabs(diff));
    }
    const float m = float(largest);
    // The smoothing window grows with signal and z but stops at 4, or 8 when the grid spans more
    // than three z. With m = 100, z = 21.1 and 90 rows the minimum of 10, 8 and 4 is 4, doubled to
    // 8.
    float u = std::trunc(std::min({std::sqrt(m), std::floor(z / 3.0f) + 1.0f, 4.0f}));
    if (float(rows) / z > 3.0f) u *= 2.0f;
    const uint32_t window = uint32_t(u);
    // Between z = 3 and z = 6 the floor slides from 0.42 to 0.21 without a jump; z = 4 gives
    // 0.315. The noise term 1/sqrt(m) replaces it when larger.
    const float floor_tolerance = z > 6.0f ? 0.21f : z < 3.0f ? 0.42f : 0.21f * 6.0f / z;
    const float tolerance = std::max(1.0f / std::sqrt(m), floor_tolerance);
    if (window > rows) {
        d.profile_length = 0;
        return -1.0f;
    }
    d.profile_length = int32_t(rows - window + 1);
    const uint32_t length = uint32_t(d.profile_length);
    flicker_moving_average(d.row_diff, d.row_diff_smooth, at, at + rows, window);
    for (uint32_t k = at; k < at + length; ++k)
        *largest_smoothed = std::max(*largest_smoothed, std::abs(d.row_diff_smooth[k]));
    const uint32_t s = uint32_t(f) % flicker_measure_frames;
    const flicker_search_parameters search{0, z, c, tolerance,
                                           flicker_search_mode::temporal_difference};
    const flicker_band_measure out{&d.rise_sum[s], &d.rise_count[s], &d.fall_sum[s],
                                   &d.fall_count[s], &d.band_amplitude[s]};
    return flicker_find_extrema(d.work, d.row_diff_smooth, at, at + length, search, out);
}

uint32_t estimate_flicker(flicker_detection_state *state, const flicker_frame_statistics &frame,
                          uint32_t frame_time_us, uint32_t previous_class, uint32_t n,
                          int32_t *exposure_index, bool several_exposures, bool no_second_pass) {
    if (!state || !exposure_index) return flicker_none;
    flicker_detection_instance &d = state->instances[0];
    // A negative index asks for a choice and permits moving on to later exposures; a given index
    // is analysed once.
    const bool choose = *exposure_index < 0;
    uint32_t index = 0;
    if (!choose)
        index = uint32_t(*exposure_index);
    else if (n >= 2)
        index = first_usable_exposure(frame, n);
    // Also covers n = 0. *exposure_index is left as it was.
    if (index >= n) return flicker_none;
    const estimate_call call{frame, frame_time_us,     previous_class,
                             n,     several_exposures, no_second_pass};
    uint32_t result = flicker_none;
    for (;;) {
        // Each attempt on an exposure with a grid takes a new ring slot and adds a measurement to
        // the median filter, so trying three exposures advances the history by three.
        result = analyse_exposure(d, call, index);
        if (!choose || result == flicker_mode_50hz || result == flicker_mode_60hz ||
            frame.two_exposure_index || index + 1 >= n) {
            break;
        }
        ++index;
    }
    *exposure_index = int32_t(index);
    return result;
}

namespace {

uint32_t estimate_for_snapping(void *context, uint32_t frame_time, uint32_t current_class,
                               uint32_t n, uint32_t next) {
    auto *b = static_cast<flicker_detector_binding *>(context);
    // A number above the int32 range would turn negative, which estimate_flicker reads as a
    // request to choose for itself.
    if (!b->frame || next > uint32_t(std::numeric_limits<int32_t>::max())) return flicker_none;
    int32_t index = int32_t(next);
    return estimate_flicker(b->state, *b->frame, frame_time, current_class, n, &index, true, false);
}

void reset_for_snapping(void *context, uint32_t next) {
    flicker_detection_reset(static_cast<flicker_detector_binding *>(context)->state, next);
}

}  // namespace

// The returned detector keeps a pointer to the binding, which must stay alive as long as the
// detector is used.
flicker_detector flicker_detector_of(flicker_detector_binding &binding) {
    return {&binding, estimate_for_snapping, reset_for_snapping};
}

}  // namespace zo

// Covers the state alone; the median filters are held by pointer and created in
// flicker_detection_init.
extern "C" uint32_t get_flicker_detection_memory_size(void) {
    return sizeof(flicker_detection_state);
}

extern "C" flicker_detection_state *flicker_detection_init(alloc_arena *arena) {
    void *block = zo::alloc_zeroed(arena, sizeof(flicker_detection_state));
    if (!block) return nullptr;
    auto *state = new (block) flicker_detection_state;
    for (flicker_detection_instance &d : state->instances) {
        d.median_filter = filter_create(filter_type_median, 5, nullptr, 1);
        // If one filter cannot be created, those made so far are destroyed and the caller gets
        // null. The block itself is not freed.
        if (!d.median_filter) {
            flicker_detection_deinit(state);
            return nullptr;
        }
    }
    return state;
}

extern "C" void flicker_detection_deinit(flicker_detection_state *state) {
    if (!state) return;
    for (flicker_detection_instance &d : state->instances) {
        filter_destroy(d.median_filter);
        // Nulling the pointer makes median_measurement return 0 instead of using a destroyed
        // filter.
        d.median_filter = nullptr;
    }
}

// Empties only the median history: that filter must take five new measurements before it gives a
// median again, while the rings and the confirmation stay.
extern "C" void flicker_detection_reset(flicker_detection_state *state, uint32_t instance) {
    if (!state || instance >= zo::flicker_instances) return;
    filter_reset(state->instances[instance].median_filter, nullptr);
}
