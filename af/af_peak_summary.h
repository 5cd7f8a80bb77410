// The spread of the regions' peak positions after each run.
#pragma once

#include "af/af_state.h"

namespace zo {

// Near (1 %) and far (99 %) order statistics of the regions' peaks, and the
// near and far limits derived from them and range_a.
void summarise_peaks(af_state &af);

}  // namespace zo
