/*
 * Unpacks the AE state for convergence functions that take only its parts. The exported calls test
 * the state pointer, then pass on the convergence part, the config or the metering history.
 * Stabilisation takes one step more: the frame is wrapped in a view, and one run's flags, limits
 * and records are gathered into a single input struct before the totals are changed in place.
 */
#include "ae/ae_convergence_calls.h"

#include <algorithm>

#include "analysis/frame_view.h"

extern "C" void ae_update_convergence_time(ae_state *ae, float seconds) {
    if (!ae) return;
    zo::ae_update_convergence_time(ae->convergence, ae->config, seconds);
}

extern "C" uint32_t calculate_total_target_exposure(ae_state *ae, const convergence_record *record,
                                                    uint32_t total) {
    // 1 is also the lower bound of the computed total, so neither path yields zero. This early
    // return leaves the history's ring unwritten.
    if (!ae || !record) return 1;
    return zo::calculate_total_target_exposure(ae->metering.history, *record, total);
}

extern "C" void ae_stabilize_exposures(atbx_frame *frame, ae_state *ae, ae_results *results,
                                       uint32_t n, uint8_t region_changed, uint8_t frozen,
                                       uint8_t ev_changed, uint8_t searching, uint8_t stabilise,
                                       uint32_t (*totals)[4]) {
    const zo::frame_view view(frame);
    // The state is bound to a reference next, so NULL has to stop here; results and totals are
    // tested by the callee.
    if (!ae) return;
    zo::ae_stabilize_run_exposures(view, *ae, results, n, region_changed, frozen, ev_changed,
                                   searching, stabilise, totals);
}

void zo::ae_stabilize_run_exposures(const frame_view &frame, ae_state &s, ae_results *results,
                                    uint32_t n, uint8_t region_changed, uint8_t frozen,
                                    uint8_t ev_changed, uint8_t searching, uint8_t stabilise,
                                    uint32_t (*totals)[4]) {
    if (!results || !totals) return;
    zo::ae_stabilize_inputs in{};
    // A count of 0 runs as 1, so totals needs at least one row even then.
    in.exposure_count = std::clamp<uint32_t>(n, 1, zo::ae_exposures);
    // Has to be read before the caller stores this run's count in results.
    in.previous_exposure_count = results->exposure_count;
    in.region_changed = region_changed;
    in.frozen = frozen;
    in.ev_changed = ev_changed;
    in.searching = searching;
    in.stabilise = stabilise;
    in.switch_pending = s.switch_pending;
    // The state's own records, whatever the caller's copy points at.
    in.exposures = s.storage.exposures;
    in.limits = &s.requested_limits[0];
    in.config = &s.config;
    in.history = &s.metering.history;
    in.face_hold = s.face_hold;
    in.face_hold_flag = s.face_hold_flag;
    in.lux_changed = s.lux_changed;
    in.region_metered = s.metering.region_metered;
    in.converged_lux = s.converged_lux;
    zo::ae_stabilize_exposures(frame, s.convergence, in, totals);
}
