// A lens's DC iris: the host's drive level (the library's iris position)
// sets how fast the iris moves, not where it stands. At this unit's hold
// level it stays, above it opens, below it closes, the faster the farther the
// drive is from the hold, and a few frames late.
#pragma once

#include <cstdint>

namespace sim {

struct dc_iris_spec {
    bool present = false;
    // The drive scale as the characterization gives it.
    int16_t position_min = 1;
    int16_t position_start = 250;
    int16_t position_max = 1000;
    // The drive at which this unit's iris holds still; it differs from the
    // characterized start, so that a controller has to learn it.
    double hold_position = 265.0;
    // Drive offsets the iris's friction swallows.
    double dead_band = 3.0;
    // Offset from the hold at and beyond which it moves at full speed, in
    // stops per frame; below it the speed grows with the offset squared.
    double full_speed_offset = 200.0;
    double full_speed_stops = 0.5;
    // Stops the fully closed iris takes off the fully open one.
    double closed_stops = 8.0;
    // Frames between a drive's request and the first frame interval it
    // moves the iris in, beyond the next one: a drive asked for after frame j
    // moves the iris between frames j + lag and j + lag + 1.
    int lag_frames = 3;

    bool operator==(const dc_iris_spec &) const = default;
};

// Stops per frame the iris opens (positive) or closes (negative) under a
// drive level.
double dc_iris_speed_stops(const dc_iris_spec &spec, double drive);

// Whether a drive level lies on the iris's scale.
bool on_dc_iris_scale(const dc_iris_spec &spec, int32_t drive);

}  // namespace sim
