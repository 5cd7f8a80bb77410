// The focus ranges the lens model works with, for the lifecycle and the run.
#pragma once

#include <cstdint>

#include "af/af_state.h"

namespace zo {

// The built-in range (100, 175, ... 430), flags clear.
focus_range builtin_focus_range();

// A range the thin-lens conversions can use: its 1200-mm and 100-mm
// positions differ.
bool focus_range_usable(const focus_range &range);

// A learned base range counts when its start is not negative, its end is
// positive, the two differ and the conversions can use it.
bool learned_range_valid(const focus_range &range);

// The range, or the built-in positions (with the range's flags) when the
// conversions cannot use it.
focus_range usable_or_builtin(const focus_range &range);

// Positions of the characterization's lens range (maximum + 1 - min(minimum,
// 0)), 1024 without one; 0 when the range is unusable (maximum below minimum,
// or more positions than a lens position can count).
int64_t lens_range_positions(const tuning_configuration *tuning);

// Shifts both ranges by the tilt the state carries: range_a from the learned
// base range (built-in while nothing usable is learned), range_b from the
// configured range.
void apply_tilt_offset(af_state &af);

}  // namespace zo
