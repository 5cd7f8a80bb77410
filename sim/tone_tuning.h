// The tone module the simulated module's tuning selects: without these
// records the library runs GBCE; with them, GTM on the built-in GTM tuning.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// Record 268 holding the built-in GTM block and tables, with the bit that
// selects GTM instead of GBCE set.
std::vector<uint8_t> gtm_selecting_record();

}  // namespace sim
