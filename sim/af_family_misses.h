// Where a family's still requests go wrong: each request classed by its
// outcome, by how near the lens came to the peak and by where it started,
// with the frames of the first few misses of each class, for people
// looking for the cause.
//
//     zo_kvo_sim --families af --misses 3 --count 500
#pragma once

#include <cstdint>
#include <cstdio>

#include "sim/af_families.h"

namespace sim {

// Runs the family as run_af_family does and prints the classes, and up to
// `traces` requests of each class that missed, frame by frame: each frame as
// status:lens(the curve's sharpness there, a share of its peak), then
// >position where AF sent the lens elsewhere.
af_family_rates print_af_family_misses(std::FILE *out, af_family f, int requests, uint64_t seed,
                                       int traces);

}  // namespace sim
