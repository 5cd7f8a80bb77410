// White-balance records of the simulated module with what its plain record
// leaves out: version parts, and a skin reference table around the balanced
// skin of the scenes' faces with the skin mode that uses it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/camera_module.h"
#include "sim/tuning_writer.h"

namespace sim {

// Balanced R/G and B/G of light skin under a blackbody light: how skin reads
// once the white point is right (the module's colour matrix is the
// identity).
std::array<double, 2> balanced_skin(const camera_module &module, double cct);

// The record's mode settings (`awb_mode_settings`, read from version 101 on):
// the skin mode and the default modes.
zo_test::byte_sink awb_mode_part(uint16_t skin_mode);

// The AWB record cut after its light-source table, with skin points
// (x, y in Q10) and version parts up to `version` appended.
std::vector<uint8_t> awb_with_parts(std::vector<uint8_t> record, const zo_test::byte_sink &skin,
                                    const zo_test::byte_sink &parts, uint8_t version);

// The record with a diamond of skin points 0.03 around the balanced skin at
// 4000 K and the mode settings with the skin mode, at version 101.
std::vector<uint8_t> awb_with_skin(std::vector<uint8_t> record, const module_spec &spec,
                                   uint16_t skin_mode);

}  // namespace sim
