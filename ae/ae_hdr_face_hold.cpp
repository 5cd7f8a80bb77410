// The face hold of a multi-exposure run: while the faces that drove the
// exposure are out of sight, the plan keeps the hold unless the scene moved
// on; without a hold, it ends once the detector's exit delay has passed.
#include "ae/ae_hdr_face_hold.h"

#include "analysis/face_analysis.h"
#include "analysis/frame_view.h"

namespace zo {

bool ae_hdr_face_hold(ae_run_context &run) {
    ae_state &s = run.s;
    const frame_view &f = run.frame;
    if (!f) return false;
    const uint64_t delay = f.face_exit_delay_us(main_of(s).face_exit_delay_us);
    if (!s.face_hold || s.metering.region_metered)
        return s.face_timestamp[0] != 0 && f.timestamp_us() - s.face_timestamp[0] > delay;
    const face_analysis *faces = f.analysed_faces(0);
    ae_frame_exchange *own = ae_frame_exchange_of(f.toolbox_frame());
    if (faces && faces->face_count >= 1) {
        if (own) own->face_hold = 0;
        return false;
    }
    const bool preflash = f.flash() && f.flash()->status == 2 && s.preflash_count == 1;
    if (f.from_ae().lux_scene_changed || preflash) {
        s.lux_changed = 1;
        return true;
    }
    const ae_run_inputs &in = run.in;
    if (s.lux_changed || in.manual_gains || in.manual_iso || in.manual_times) return true;
    if (own) own->face_hold = 1;
    return false;
}

}  // namespace zo
