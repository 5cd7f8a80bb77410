// Checks of loaded calibration sections; a section that fails is not used.
#pragma once

#include <cstdint>
#include <span>

#include "af/af_calibration.h"

namespace zo {

bool calibration_record_sound(std::span<uint8_t> record, const af_lens_bins &bins);

// lens_positions: the positions of the lens range, which bound the learned
// range.
bool calibration_parameters_sound(std::span<uint8_t> parameters, const af_lens_bins &bins,
                                  int64_t lens_positions);

// Loads one section; `loaded` tells whether the section now holds stored
// bytes that passed the checks (a refused section is left zero).
result_code af_load_kvod_section(const binary_data *kvod, af_state *af, uint16_t id, bool &loaded);

}  // namespace zo
