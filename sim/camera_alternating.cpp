// A sensor for auto exposure's alternating two-exposure mode. AE's results
// say which exposure the next frame belongs to: on frames of exposure 0 the
// sensor takes the short-long pair as asked; on frames of exposure 1 it takes
// the long exposure alone across the frame and hands its statistics in as the
// frame's grids, while the exposure records stay the two AE asked for, so
// that AE reads the frame against the exposure the index names.
#include "sim/camera_state.h"

namespace sim {

bool take_alternate_exposure(camera_state &st) {
    if (!st.options.statistics.alternating_exposures || st.exposure_count != 2 ||
        !st.current_has_results)
        return false;
    const ae_results *asked = st.current_results.get();
    if (asked->exposure_count != 2 || !(asked->flags & ZO_KVO_AE_FLAG_NEXT_EXPOSURE_INDEX))
        return false;
    st.plans[0] = st.plans[1];
    return true;
}

}  // namespace sim
