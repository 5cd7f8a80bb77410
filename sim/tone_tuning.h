// The simulated module's tone tuning: GBCE on the built-in block with the
// module's white margin, or, with the GTM-selecting record, GTM on the
// built-in GTM tuning.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// Record 268 holding the built-in GTM block and tables, with the bit that
// selects GTM instead of GBCE set.
std::vector<uint8_t> gtm_selecting_record();

// Whether a tuning file, decoded as the library decodes it, selects GTM
// instead of GBCE.
bool tuning_selects_gtm(const std::vector<uint8_t> &tuning_file);

// The margin (Q16 of 256 levels) that GBCE adds to a low-contrast frame's
// bright percentile to place its white point. The built-in 9175 (35 levels)
// stretches a grey card filling the frame to near white; with 128 levels a
// frame without highlights keeps about the tone curve's own brightness, while
// frames of higher contrast, which take the high-contrast margin, are
// stretched as before.
inline constexpr uint16_t module_white_margin_low_q16 = 32768;

// Record 258: the built-in GBCE block and curve with this low-contrast white
// margin; the simulated module's tuning carries it with the module's margin.
std::vector<uint8_t> gbce_record(uint16_t white_margin_low_q16 = module_white_margin_low_q16);

// Record 258 with the module's margin and four curves: the built-in curve as
// the base and the two scene curves, and as the face curve the built-in
// curve raised to `face_exponent` (below 1 lifts it).
std::vector<uint8_t> gbce_record_with_face_curve(double face_exponent);

}  // namespace sim
