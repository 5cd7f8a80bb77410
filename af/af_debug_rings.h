// The 24-frame debug rings of the run.
#pragma once

#include <cstdint>

#include "af/af_state.h"

namespace zo {

// Records this frame in the rings and writes them out, unless the search is
// settled: no search running or concluded, the final position reached, a
// result held, no lens move and the lens where the caller has it.
void record_debug_rings(af_state &af, int32_t caller_lens_position, float lux);

}  // namespace zo
