// A mode is reported once eight calls in a row decided it, so that a detector
// flickering near its threshold does not switch the camera's processing.
#include <algorithm>

#include "analysis/dsd_detectors.h"

int32_t dsd_decide(dsd_state &dsd, int32_t decision) {
    const uint32_t at = static_cast<uint32_t>(dsd.ring_index) % dsd_decision_ring_length;
    dsd.decision_ring[at] = decision;
    if (std::all_of(dsd.decision_ring.begin(), dsd.decision_ring.end(),
                    [&](int32_t d) { return d == decision; }))
        dsd.stable_mode = decision;
    dsd.ring_index = static_cast<int32_t>((at + 1) % dsd_decision_ring_length);
    return dsd.stable_mode;
}
