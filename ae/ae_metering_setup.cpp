// What metering sets up at creation: its start values, and the percentile
// fractions AE registers with the toolbox.
#include "ae/ae_metering.h"

namespace zo {

void ae_metering_state_init(ae_metering_state &state) {
    state = ae_metering_state{};
    state.ev_base_target = -1.0f;
}

result_code ae_register_percentiles(atbx_state *atbx, const ae_metering_config &config) {
    if (!atbx) return result_bad_argument;
    percentile_registry *registry = frame_view_registry(atbx);
    const float highlight = config.highlight_fraction;
    auto put = [&](uint32_t slot, float fraction) {
        return frame_view_register_percentile(registry, slot, fraction) == result_ok;
    };
    bool ok = put(0, highlight);
    for (float f : ae_frame_percentile_fractions) ok = ok && put(0, f);
    for (float f : ae_face_percentile_fractions) ok = ok && put(1, f);
    ok = ok && put(2, highlight);
    for (float f : ae_region_percentile_fractions) ok = ok && put(2, f);
    return ok ? result_ok : result_bad_state;
}

}  // namespace zo
