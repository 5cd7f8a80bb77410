// The face hold of a multi-exposure run: while the faces that drove the
// exposure are out of sight, the plan keeps the hold unless the scene moved
// on; without a hold, it ends once the detector's exit delay has passed.
#include "ae/ae_hdr_face_hold.h"

#include "analysis/face_analysis.h"
#include "analysis/frame_exchange.h"
#include "analysis/frame_view.h"

namespace zo {

void ae_publish_face_hold(const frame_view &f, uint8_t hold) {
    change_exchange<ae_frame_exchange>(f.toolbox_frame(),
                                       [hold](ae_frame_exchange &own) { own.face_hold = hold; });
}

bool ae_hdr_face_hold(ae_run_context &run) {
    ae_state &s = run.s;
    const frame_view &f = run.frame;
    if (!f) return false;
    const uint64_t delay = f.face_exit_delay_us(s.config.face_exit_delay_us);
    if (!s.face_hold || s.metering.region_metered)
        return s.face_timestamp[0] != 0 && f.timestamp_us() - s.face_timestamp[0] > delay;
    const face_analysis *faces = f.analysed_faces(0);
    if (faces && faces->face_count >= 1) {
        ae_publish_face_hold(f, 0);
        return false;
    }
    const bool preflash = f.flash() && f.flash()->status == 2 && s.preflash_count == 1;
    if (f.from_ae().lux_scene_changed || preflash) {
        s.lux_changed = 1;
        return true;
    }
    const ae_run_inputs &in = run.in;
    if (s.lux_changed || in.manual_gains || in.manual_iso || in.manual_times) return true;
    ae_publish_face_hold(f, 1);
    return false;
}

}  // namespace zo
