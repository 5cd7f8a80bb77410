// Convergence and metering as the AE run and later parts call them on the
// AE state: each hands the state's pieces to the computation of the same name.
#pragma once

#include "ae/ae_state.h"

#ifdef __cplusplus
extern "C" {
#endif

ZO_KVO_API void ae_update_convergence_time(ae_state *ae, float seconds);

// 1 for a NULL state or record.
ZO_KVO_API uint32_t calculate_total_target_exposure(ae_state *ae, const convergence_record *record,
                                                    uint32_t total);

// totals holds n rows of four plan entries; entry 0 of each is read and
// written. Nothing happens for a NULL state, results or totals.
ZO_KVO_API void ae_stabilize_exposures(atbx_frame *frame, ae_state *ae, ae_results *results,
                                       uint32_t n, uint8_t region_changed, uint8_t frozen,
                                       uint8_t ev_changed, uint8_t searching, uint8_t stabilise,
                                       uint32_t (*totals)[4]);

#ifdef __cplusplus
}

namespace zo {

class frame_view;

// The same over the frame view.
void ae_stabilize_run_exposures(const frame_view &frame, ae_state &ae, ae_results *results,
                                uint32_t n, uint8_t region_changed, uint8_t frozen,
                                uint8_t ev_changed, uint8_t searching, uint8_t stabilise,
                                uint32_t (*totals)[4]);

}  // namespace zo
#endif
