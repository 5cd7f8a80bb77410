// The simulated module's auto-exposure record: the built-in AE tuning written
// out as a record of the newest layout, so that the module can change single
// values (its convergence time) and keep every other one as built in.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace zo {
struct ae_main_block;
}

namespace sim {

// `edit` changes further values of the main block (tests); `alternating`
// sets the two-exposure and alternating flags. Empty when the built-in
// tuning cannot be made (out of memory).
std::vector<uint8_t> ae_tuning_record(uint16_t convergence_time_q8,
                                      const std::function<void(zo::ae_main_block &)> &edit = {},
                                      bool alternating = false);

}  // namespace sim
