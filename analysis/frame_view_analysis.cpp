// The frame view's reads of one exposure's analysis that several modules make
// the same way.
#include "analysis/frame_view.h"

namespace zo {

float frame_view::analysis_percentile(uint32_t exposure,
                                      const float (frame_analysis::*values)[ATBX_PERCENTILES],
                                      float fraction) const {
    const frame_analysis *a = analysis(exposure);
    return a ? percentile_f(percentile_slot_frame, a->*values, fraction) : 1.0f;
}

}  // namespace zo
