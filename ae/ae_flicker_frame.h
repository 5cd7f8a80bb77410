// What flicker detection and snapping read of an analysed frame, taken from
// the toolbox into records of fixed size (no allocation per frame).
#pragma once

#include <array>

#include "ae/ae_flicker_detection.h"
#include "ae/ae_state.h"
#include "analysis/frame_view.h"

namespace zo {

struct flicker_frame_view {
    std::array<flicker_exposure_statistics, ae_exposures> exposures{};
    flicker_frame_statistics statistics{};
};

// The frame's exposures (at most ae_exposures) as the detector reads them.
void read_flicker_frame(const frame_view &frame, flicker_frame_view &view);

// The facts the snapping reads; `exposure_index` names the exposure whose
// analysis counts.
flicker_frame_facts flicker_facts_of(const frame_view &frame, uint32_t exposure_index);

// The snapping of every plan entry of one run over one frame. What it reads
// of the frame is the same for every entry (the frame's exposure copy, its
// flicker mode, which analyses exist, and with several exposures the
// statistics the period lock asks the detector about), so each part is taken
// when an entry first needs it and kept for the rest of the run.
class flicker_snap_frame {
public:
    explicit flicker_snap_frame(const frame_view &frame) : frame_(frame) {}
    flicker_snap_frame(const flicker_snap_frame &) = delete;
    flicker_snap_frame &operator=(const flicker_snap_frame &) = delete;

    // ae_snap_flicker on this frame.
    uint8_t snap(flicker_detection_state *state, uint32_t flicker_mode,
                 exposure_parameters *parameters, const exposure_limits *limits,
                 flicker_bookkeeping *bookkeeping, uint32_t n, uint32_t exposure_index);

private:
    const frame_view &frame_;
    std::array<flicker_frame_facts, ae_exposures> facts_{};
    std::array<bool, ae_exposures> facts_taken_{};
    flicker_frame_view view_;  // its statistics point into its own exposures
    bool view_taken_ = false;
};

// limit_and_redistribute_flicker over the frame view.
uint8_t ae_snap_flicker(const frame_view &frame, flicker_detection_state *state,
                        uint32_t flicker_mode, exposure_parameters *parameters,
                        const exposure_limits *limits, flicker_bookkeeping *bookkeeping, uint32_t n,
                        uint32_t exposure_index);

}  // namespace zo

extern "C" {

// The flicker estimate on an analysed frame (see zo::estimate_flicker).
ZO_KVO_API uint32_t flicker_detection_estimate(atbx_frame *frame, flicker_detection_state *state,
                                               uint32_t frame_time_us, uint32_t previous_class,
                                               uint32_t num_exposures, int32_t *exposure_index,
                                               uint8_t several_exposures, uint8_t no_second_pass);

// 1 when exposure `exposure_index` was moved to the flicker period (the run
// then counts its time as locked); frame may be NULL (no statistics).
ZO_KVO_API uint8_t limit_and_redistribute_flicker(atbx_frame *frame, flicker_detection_state *state,
                                                  uint32_t flicker_mode,
                                                  exposure_parameters *parameters,
                                                  const exposure_limits *limits,
                                                  zo::flicker_bookkeeping *bookkeeping, uint32_t n,
                                                  uint32_t exposure_index);
}
