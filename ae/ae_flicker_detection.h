// Flicker detection: mains-powered light pulses at twice the mains frequency,
// and a rolling shutter turns the pulses into horizontal bands. The detector
// finds the bands in the per-row luminance of the statistics grid, converts
// their spacing into a mains frequency and classifies it as 50 Hz (1), 60 Hz
// (2) or none (3).
#pragma once

#include <stdint.h>

#include "ae/ae_flicker_snapping.h"
#include "ae/ae_flicker_state.h"
#include "toolkit/arena.h"
#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Arena bytes of the detector: three instances.
ZO_KVO_API uint32_t get_flicker_detection_memory_size(void);

// The detector in a zeroed arena block, with the median filter of each
// instance; NULL when the arena has no room or a filter cannot be made (the
// filters made so far are destroyed; the arena memory stays).
ZO_KVO_API flicker_detection_state *flicker_detection_init(alloc_arena *arena);

// Destroys the median filters; NULL is accepted.
ZO_KVO_API void flicker_detection_deinit(flicker_detection_state *state);

// Empties the median filter of one instance. An instance number of 3 or more
// (plans of more exposures than instances) names none and changes nothing.
ZO_KVO_API void flicker_detection_reset(flicker_detection_state *state, uint32_t instance);

#ifdef __cplusplus
}

#include <span>

namespace zo {

// What the detector reads of one exposure of the analysed frame.
struct flicker_exposure_statistics {
    // The exposure's RGBS grid; 0 x 0 when the exposure has none.
    uint16_t grid_width = 0;
    uint16_t grid_height = 0;
    // Its luminance grid, grid_width x grid_height bytes row by row; NULL
    // when there is none (the rows then count as 0).
    const uint8_t *luma = nullptr;
    // The exposure's frame analysis.
    bool has_analysis = false;
    float weighted_luma_mean = 0.0f;  // in bins
    float top_level = 255.0f;         // bins - 1
    float saturated_share = 0.0f;     // of the pooled channels, 0..1
    // Total target exposure of the exposure as handed back with the statistics.
    uint32_t total_exposure = 0;
};

struct flicker_frame_statistics {
    std::span<const flicker_exposure_statistics> exposures;
    uint8_t two_exposure = 0;        // the frame's two-exposure mode
    uint8_t two_exposure_index = 0;  // and its exposure index
};

// The estimate on the first instance: the class of the frame's exposure
// `*exposure_index` (chosen by the detector when negative, which then also
// tries the later exposures until one shows 50 or 60 Hz); the index used is
// written back. frame_time_us is the sensor's frame time, previous_class the
// class decided before, n the number of exposures. 3 without a state, for an
// index at or beyond n, and for an exposure without an RGBS grid.
uint32_t estimate_flicker(flicker_detection_state *state, const flicker_frame_statistics &frame,
                          uint32_t frame_time_us, uint32_t previous_class, uint32_t n,
                          int32_t *exposure_index, bool several_exposures, bool no_second_pass);

// Clears the current frame's slots for a grid of `rows` rows.
void flicker_clear_frame_slot(flicker_detection_instance &instance, uint32_t rows);

// The temporal-difference pass: the current frame against the same exposure
// one frame before (`exposures` stored frames back; four times that in the
// two-exposure mode). The half period of the bands in the smoothed
// difference, or -1; largest_smoothed is the largest magnitude of that
// difference (0 when nothing was compared, as before that frame is stored).
float flicker_validate_period(flicker_detection_instance &instance, float expected_spacing,
                              float regularity, uint32_t exposures, uint32_t grid_width,
                              bool two_exposure, int32_t *largest_smoothed);

// The detector as the multi-exposure period lock of the flicker snapping asks
// it, over one frame's statistics.
struct flicker_detector_binding {
    flicker_detection_state *state;
    const flicker_frame_statistics *frame;
};
flicker_detector flicker_detector_of(flicker_detector_binding &binding);

}  // namespace zo
#endif
