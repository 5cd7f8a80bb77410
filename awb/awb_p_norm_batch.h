// The p-norm's powers of a run of grey candidates at once: their levels and
// filter responses gathered in a small batch on the statistics pass's stack,
// then powered and added to the sums. Each channel's sum takes the
// candidates' powers in their order, so the sums come out as the plain pass
// adding awb_p_norm_power_plain one candidate at a time.
#pragma once

#include <cstdint>

namespace zo {

struct awb_p_norm_batch {
    static constexpr uint32_t capacity = 64;
    uint32_t count = 0;
    alignas(32) uint32_t levels[3][capacity];
    alignas(32) uint32_t responses[capacity];
};

// Adds the batch's powers of exponent p to sums and empties the batch.
void awb_p_norm_add_powers(awb_p_norm_batch &batch, uint32_t p, double sums[3]);

// Gathers one candidate, adding the batch's powers to sums when it is full.
inline void awb_p_norm_gather(awb_p_norm_batch &batch, uint32_t r, uint32_t g, uint32_t b,
                              uint32_t response, uint32_t p, double sums[3]) {
    const uint32_t i = batch.count;
    batch.levels[0][i] = r;
    batch.levels[1][i] = g;
    batch.levels[2][i] = b;
    batch.responses[i] = response;
    batch.count = i + 1;
    if (batch.count == awb_p_norm_batch::capacity) awb_p_norm_add_powers(batch, p, sums);
}

}  // namespace zo
