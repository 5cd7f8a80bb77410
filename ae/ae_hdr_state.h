// What the multi-exposure plan keeps between runs beside the single-exposure
// state: the metered levels, and per exposure the EV base and the ring that
// forces convergence at a limit.
#pragma once

#include <cstdint>

#include "ae/ae_convergence.h"

namespace zo {

// Levels of the plan: entry k the target of exposure k, and around the
// frame's exposure count m (held to 1..10) exposure 0's dark target (m - 1),
// dark level (m) and highlight level (m + 1).
inline constexpr uint32_t ae_hdr_level_count = ae_exposure_slots + 2;

// A settled plan's shortest exposure, kept while the sensor's own highlights
// stay where they were: its total, the raw highlight level, and the reading
// and target it settled on.
struct ae_hdr_highlight_hold {
    uint8_t held;
    uint32_t total;
    float raw_level;
    float current;
    float target;
};

// A settled plan's longest exposure, kept while its shadow reading stays
// within a level of the target it crossed (ae/ae_hdr_shadow_hold.h), and the
// last frame's reading and target.
struct ae_hdr_shadow_hold {
    uint8_t held;
    float target;
    float last_reading;
    float last_target;
};

struct ae_hdr_state {
    float levels[ae_hdr_level_count];
    float ev_base_target[ae_exposure_slots];  // -1: none
    uint8_t force_ring[ae_exposure_slots][ae_force_ring_length];
    int32_t force_ring_pos[ae_exposure_slots];
    ae_hdr_highlight_hold hold;
    ae_hdr_shadow_hold shadow_hold;
};

inline void ae_hdr_state_init(ae_hdr_state &h) {
    h = ae_hdr_state{};
    for (float &b : h.ev_base_target) b = -1.0f;
}

}  // namespace zo
