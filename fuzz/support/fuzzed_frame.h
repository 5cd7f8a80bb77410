// One frame of statistics and sensor events from arbitrary caller bytes, for
// the targets that run modules on whole frames. Every count comes from a byte
// or two and the cells are a fixed pattern scaled by the input, so that a
// useful frame takes a few dozen bytes; a recorded frame carries its own
// exposures and cells instead (the seeds written from simulated scenes).
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/statistics_builder.h"
#include "toolkit/byte_reader.h"
#include "zo_kvo.h"

namespace zo_fuzz {

template <typename T>
T pick(zo::byte_reader &in, T fallback) {
    return in.get<T>().value_or(fallback);
}

struct side_pair {
    uint16_t width;
    uint16_t height;
};

// The grid sides offered on an instance of the given limits: a few within
// them, the limits themselves and sides just past them.
struct grid_sides {
    explicit grid_sides(side_pair limit);
    side_pair read(zo::byte_reader &in) const;
    side_pair sides[7];
};

// The index of the side in the list that recorded frames use: small enough
// that several frames of cells fit an input.
inline constexpr uint8_t k_recorded_side = 3;
inline constexpr side_pair k_recorded_grid = {8, 6};

struct fuzzed_statistics {
    fuzzed_statistics(uint32_t exposures, side_pair grid) : s(exposures, grid.width, grid.height) {}

    // A recorded frame reads, after its parts, each exposure's time (u32),
    // analog gain (f32) and cells (the caller's 5-byte layout, row-major).
    void read_from(zo::byte_reader &in, const grid_sides &sides, uint64_t frame,
                   const ae_results *last_ae, bool recorded);

    zo_test::statistics_builder s;
    statistics_input input{};
};

// Hands the instance motion-sensor events described by the input, when its
// first byte asks for any.
void hand_sensor_events(zo_kvo_handle *h, zo::byte_reader &in, uint64_t timestamp);

}  // namespace zo_fuzz
