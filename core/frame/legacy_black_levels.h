// The four black levels of the legacy colour record, Gr, R, B, Gb, taken from
// the 4x4 black-level tile at the sites of the sensor's colour pattern.
#pragma once

#include <array>

#include "zo_kvo.h"

namespace zo {

std::array<float, 4> legacy_black_levels(const pa_results_v1 &results, const cmc_data *cmc);

}  // namespace zo
