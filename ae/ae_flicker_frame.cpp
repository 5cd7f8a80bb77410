/*
 * Collects what flicker detection and snapping need from a frame and passes it on in plain
 * structures. One reader copies grids, analysis values and exposure totals per exposure; another
 * takes the few facts the snapping asks for. The snapping object reads both on demand and keeps
 * them, so several exposures of one frame can be snapped without reading it again. The C entry
 * points at the end wrap the frame pointer in a view and forward to the same code.
 */
#include "ae/ae_flicker_frame.h"

#include <algorithm>

#include "ae/ae_run_steps.h"
#include "analysis/frame_view.h"

namespace zo {

// The result refers to itself: its statistics span points into its own exposures array, so the
// view must stay in place while the statistics are in use.
void read_flicker_frame(const frame_view &frame, flicker_frame_view &view) {
    // Clears earlier contents, so an exposure without a grid or analysis keeps the defaults.
    view = {};
    const uint32_t count = std::min(frame.exposure_count(), ae_exposures);
    for (uint32_t k = 0; k < count; ++k) {
        flicker_exposure_statistics &e = view.exposures[k];
        const rgbs_grid *grid = frame.rgbs(k);
        // A grid without cells is treated like a missing one and stays 0 x 0, for which the
        // estimate answers 3.
        if (grid && grid->cells) {
            e.grid_width = grid->width;
            e.grid_height = grid->height;
            e.luma = frame.luminance_grid(k);
        }
        if (const frame_analysis *a = frame.analysis(k)) {
            // Histogram, mean and top bin must come from the same source, so the choice between
            // weighted and plain is made on the same pointer for all three.
            const kvo_histogram *h = a->weighted_histogram ? a->weighted_histogram : a->histogram;
            e.has_analysis = true;
            e.weighted_luma_mean = a->weighted_histogram ? a->weighted_luma_mean : a->luma_mean;
            e.top_level = float(a->weighted_histogram ? a->weighted_max_bin : a->max_bin);
            e.saturated_share = h ? histogram_saturation(h) : 0.0f;
        }
        e.total_exposure = frame_total_of(frame, k);
    }
    view.statistics.exposures =
        std::span<const flicker_exposure_statistics>(view.exposures.data(), count);
    if (frame) {
        const ae_frame_exchange ae = frame.from_ae();
        view.statistics.two_exposure = ae.two_exposure_mode;
        view.statistics.two_exposure_index = ae.two_exposure_index;
    }
}

// An empty frame gives all-zero facts.
flicker_frame_facts flicker_facts_of(const frame_view &frame, uint32_t exposure_index) {
    flicker_frame_facts facts{};
    if (!frame) return facts;
    const ae_frame_exchange ae = frame.from_ae();
    facts.two_exposure = ae.two_exposure_mode;
    facts.two_exposure_index = ae.two_exposure_index;
    const exposure_parameters *p0 = frame_parameters_of(frame, 0);
    // Taken from exposure 0 whichever index is asked for, and 0 when that exposure has no
    // parameters.
    facts.first_exposure_time = p0 ? p0->exposure_time : 0;
    facts.applied_flicker_mode = frame.applied_flicker_mode();
    // The one fact that depends on exposure_index, which is why snap() keeps a separate set for
    // each index.
    facts.analysis_available = frame.analysis(exposure_index) != nullptr;
    return facts;
}

// Facts and statistics are kept from their first reading, so later changes to the frame are not
// seen through this object.
uint8_t flicker_snap_frame::snap(flicker_detection_state *state, uint32_t flicker_mode,
                                 exposure_parameters *parameters, const exposure_limits *limits,
                                 flicker_bookkeeping *bookkeeping, uint32_t n,
                                 uint32_t exposure_index) {
    // Indices past the slots (the snapping refuses them) are read every time.
    flicker_frame_facts beyond{};
    flicker_frame_facts &facts = exposure_index < ae_exposures ? facts_[exposure_index] : beyond;
    // The range test comes first so that facts_taken_ is not read past its end.
    if (exposure_index >= ae_exposures || !facts_taken_[exposure_index]) {
        facts = flicker_facts_of(frame_, exposure_index);
        if (exposure_index < ae_exposures) facts_taken_[exposure_index] = true;
    }
    // The full statistics are read at most once, on the first call with two or more exposures.
    if (frame_ && n >= 2 && !view_taken_) {
        read_flicker_frame(frame_, view_);
        view_taken_ = true;
    }
    // A single exposure's snapping never asks the detector: no statistics.
    const flicker_frame_statistics none{};
    // The binding only points at the state and the statistics; it, the empty statistics and the
    // detector are locals that last until the snapping returns.
    flicker_detector_binding binding{state, view_taken_ ? &view_.statistics : &none};
    const flicker_detector detector = flicker_detector_of(binding);
    // A missing frame or state is passed on as a null pointer rather than as empty facts or a
    // detector without state.
    return snap_to_flicker_period(frame_ ? &facts : nullptr, state ? &detector : nullptr,
                                  flicker_mode, parameters, limits, bookkeeping, n, exposure_index);
}

// Reads the frame afresh on each call; a caller with several exposures to snap can keep one
// flicker_snap_frame instead.
uint8_t ae_snap_flicker(const frame_view &frame, flicker_detection_state *state,
                        uint32_t flicker_mode, exposure_parameters *parameters,
                        const exposure_limits *limits, flicker_bookkeeping *bookkeeping, uint32_t n,
                        uint32_t exposure_index) {
    flicker_snap_frame snapping(frame);
    return snapping.snap(state, flicker_mode, parameters, limits, bookkeeping, n, exposure_index);
}

}  // namespace zo

using namespace zo;

extern "C" uint32_t flicker_detection_estimate(atbx_frame *frame, flicker_detection_state *state,
                                               uint32_t frame_time_us, uint32_t previous_class,
                                               uint32_t num_exposures, int32_t *exposure_index,
                                               uint8_t several_exposures, uint8_t no_second_pass) {
    const frame_view frame_read(frame);
    flicker_frame_view view;
    read_flicker_frame(frame_read, view);
    // The count is capped at the number of exposures the view can hold, and the index used comes
    // back through exposure_index.
    return estimate_flicker(state, view.statistics, frame_time_us, previous_class,
                            std::min(num_exposures, ae_exposures), exposure_index,
                            several_exposures != 0, no_second_pass != 0);
}

extern "C" uint8_t limit_and_redistribute_flicker(atbx_frame *frame, flicker_detection_state *state,
                                                  uint32_t flicker_mode,
                                                  exposure_parameters *parameters,
                                                  const exposure_limits *limits,
                                                  flicker_bookkeeping *bookkeeping, uint32_t n,
                                                  uint32_t exposure_index) {
    return ae_snap_flicker(frame_view(frame), state, flicker_mode, parameters, limits, bookkeeping,
                           n, exposure_index);
}
