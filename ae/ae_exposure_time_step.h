// The smallest step by which the sensor can lengthen an exposure.
#pragma once

#include <cstdint>

#include "zo_kvo.h"

namespace zo {

// Microseconds between the shortest integration time and the next one (one
// pixel more, or one line more where the fine time cannot grow); at least 1,
// and 1 without a usable descriptor.
uint32_t calculate_exposure_time_step(const sensor_descriptor *descriptor);

}  // namespace zo
