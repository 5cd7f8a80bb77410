// Moving an exposure time to a whole number of mains flicker periods, with the
// gain compensating, and locking a multi-exposure plan to the period once its
// flicker is confirmed.
#pragma once

#include <cstdint>

#include "ae/ae_exposure_limits.h"
#include "zo_kvo.h"

namespace zo {

// The AE state's flicker bookkeeping: per exposure (ZO_KVO_AE_MAX_EXPOSURES
// entries each) the flicker class (flicker_none when undecided) and the time
// applied in the previous run, the frame time from the sensor descriptor, and
// the period lock, which once set stays set.
struct flicker_bookkeeping {
    uint32_t *flicker_class;
    uint32_t *flicker_times;
    uint32_t frame_time;
    uint8_t period_locked;
};

// What the snapping reads from the analysed frame.
struct flicker_frame_facts {
    uint8_t two_exposure;
    uint8_t two_exposure_index;
    uint32_t first_exposure_time;   // exposure 0's time in the frame's exposure copy, us
    uint32_t applied_flicker_mode;  // the mode the frame's exposure times were set with
    bool analysis_available;        // a frame analysis of the exposure being snapped
};

// The flicker detector as the multi-exposure step asks it: the class of
// exposure `next`, estimated against `current_class`, and a reset of that
// exposure's detection.
struct flicker_detector {
    void *context;
    uint32_t (*estimate)(void *context, uint32_t frame_time, uint32_t current_class, uint32_t n,
                         uint32_t next);
    void (*reset)(void *context, uint32_t next);
};

// 1 when exposure `exposure_index` of n was moved to the period of
// `flicker_mode` (50 or 60 Hz) with its stage-0 gain compensating; 0 when
// nothing changed. frame and detector may be NULL (no frame; no detection).
uint8_t snap_to_flicker_period(const flicker_frame_facts *frame, const flicker_detector *detector,
                               uint32_t flicker_mode, exposure_parameters *parameters,
                               const exposure_limits *limits, flicker_bookkeeping *bookkeeping,
                               uint32_t n, uint32_t exposure_index);

}  // namespace zo
