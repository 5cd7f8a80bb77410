// The shadow hold of a multi-exposure plan's longest exposure.
#pragma once

#include "ae/ae_hdr_state.h"

namespace zo {

// One level of the 8-bit grid on the scale the shadow reading is given in.
inline constexpr float ae_hdr_grid_level = 1.0f / 255.0f;

// The longest exposure is metered on its darkest few per cent against a
// target of about two and a half levels of the 8-bit grid. A flat shadow (a
// dark doorway without texture) fills one or two levels, so its reading
// steps by about a level as the exposure moves, and the steps on either side
// of the target may both lie beyond the convergence threshold: the plan then
// ramped past the target and back, a saw-tooth of 0.4 EV every 10 to 16
// frames that never converged. The grid cannot place such a shadow nearer
// than a level, so once the reading has crossed the target between two
// frames and lies within a level of it, the exposure is held; the hold lasts
// while the target is unchanged and the reading stays within a level of it.
// The reading before the crossing may lie further off: beside the ratio
// limit the split moves the exposure by more than a step, and a percentile
// in a bin that fills at once can move by two levels.
//
// Updates the hold from this frame's reading and target (both on the 0..1
// scale of the 8-bit grid); `eligible` false (another mode, a reset, no
// achieved exposure) ends it and forgets the last reading. True while held.
bool ae_hdr_shadow_hold_update(ae_hdr_shadow_hold &h, float reading, float target, bool eligible);

}  // namespace zo
