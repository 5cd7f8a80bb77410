// What a run takes from the frame before it decides anything: the frame it
// analyses, the frame's face and two-exposure bytes, the caller's sensor
// descriptor request, and whether this frame is computed at all.
#include "ae/ae_run_steps.h"
#include "ae/ae_sensor_units.h"
#include "analysis/frame_exchange.h"

namespace zo {

namespace {

// Prepares a run from its input frame and sensor descriptors, before any exposure is decided.
// ae_choose_frame selects the frame that the later steps read through run.frame, ae_take_frame
// updates timing, face and two-exposure state from it, and ae_skips_update can then end the run
// early. The two helpers at the end read exposure parameters out of a frame.
constexpr uint32_t descriptor_request_mode = 5;
// On update-skip frames the run computes every fourth frame.
constexpr uint32_t skip_period = 4;

}  // namespace

// The freeze flag comes from the frame passed in, before a timed run may switch to its non-flash
// frame. If there is no such frame, the run falls back to the one passed in.
void ae_choose_frame(ae_run_context &run, const frame_view &frame) {
    ae_state &s = run.s;
    run.fixed_iris = !s.optics || s.optics->iris_kind == cmc_iris_fixed;
    run.timed = run.in.convergence_time != 0.0f;  // NaN too
    if (!frame) return;
    run.frozen = frame.no_lux_update() != 0;
    if (run.timed) run.frame = frame.nonflash();
    if (!run.frame) run.frame = frame;
    s.frame_timestamp = run.frame.timestamp_us();
    run.motion = run.frame.filtered_motion_or_zero();
}

void ae_take_frame(ae_run_context &run) {
    ae_state &s = run.s;
    const frame_view &f = run.frame;
    if (!f) {
        if (run.in.n > 1) s.search_countdown = int32_t(run.in.n);
        return;
    }
    s.convergence.time_budget += uint32_t(f.timestamp_us() - s.last_timestamp);
    const uint64_t since_face = f.timestamp_us() - s.face_timestamp[0];
    // A zero face timestamp means no face time is stored; without that test, the age would be
    // counted from time zero.
    s.face_hold = (s.feature_mask & (1u << 2)) && s.face_timestamp[0] != 0 &&
                  since_face <= s.config.face_exit_delay_us;
    if (run.in.n > 1) s.search_countdown = -1;
    if (!s.two_exposure) return;
    // The state's own index applies unless exposures alternate and gains, times and ISO all come
    // from the caller without descriptors. The flag in the results, left by an earlier run, then
    // selects the index.
    uint8_t index = s.alternate_index;
    if (s.alternating && run.in.manual_gains && run.in.manual_times && run.in.manual_iso &&
        !run.in.descriptors)
        index = (s.results->flags & ZO_KVO_AE_FLAG_NEXT_EXPOSURE_INDEX) ? 1 : 0;
    change_exchange<ae_frame_exchange>(f.toolbox_frame(), [index](ae_frame_exchange &own) {
        own.two_exposure_mode = 1;
        own.two_exposure_index = index;
    });
}

// The request is consumed: the mode in the caller's array is set to 0, and the state's flag is
// cleared at the start of every run, so one request lasts one run. The descriptor is looked up
// after that change.
void ae_take_descriptor_request(ae_run_context &run) {
    ae_state &s = run.s;
    sensor_descriptor *d = run.in.descriptors;
    s.descriptor_request = 0;
    if (d && d[0].mode == descriptor_request_mode) {
        d[0].mode = 0;
        s.descriptor_request = 1;
    }
    run.descriptor = descriptor_for(run.in.descriptors, run.in.descriptor_count, 0);
}

// Starting from 0, the counter computes a frame and becomes 1, then skips three frames as it goes
// 2, 3, 0, so the next one is computed. It stands still while update skipping is off.
bool ae_skips_update(ae_run_context &run) {
    ae_state &s = run.s;
    if (!run.frame || !run.frame.ae_update_skip_on()) return false;
    if (s.skip_counter % skip_period != 0) {
        s.skip_counter = (s.skip_counter + 1) % skip_period;
        return true;
    }
    s.skip_counter = 1;
    return false;
}

// Returns 0 when the frame has no parameters for exposure i, so callers cannot tell that from a
// stored total of 0.
uint32_t frame_total_of(const frame_view &frame, uint32_t i) {
    const exposure_parameters *p = frame_parameters_of(frame, i);
    return p ? p->total_target_exposure : 0;
}

const exposure_parameters *frame_parameters_of(const frame_view &frame, uint32_t i) {
    return frame.parameters(i);
}

}  // namespace zo
