// The two manual roads: the caller's exposure time with its gain or ISO, and
// the caller's total target exposure held to the exposure's limits. Both
// count as converged.
#include <algorithm>
#include <cmath>

#include "ae/ae_numeric.h"
#include "ae/ae_run_steps.h"

namespace zo {

namespace {

void set_manual_flash(ae_run_context &run) {
    first_flash_status(run.s) = run.in.flash_mode == 1 ? (run.timed ? 1u : 3u) : 0u;
}

void mark_converged(ae_state &s, uint32_t i) {
    s.storage.exposures[i].distance = 0.0f;
    s.storage.exposures[i].converged = 1;
}

// The stage range at `index` as the computations read it; 1.0 for none.
stage_gain_range stage_range(const exposure_limits &l, int32_t index) {
    if (index < 0 || index >= int32_t(max_gain_stages)) return {1.0f, 1.0f};
    return sound_stage_range(l.stages[index]);
}

}  // namespace

void ae_manual_exposure(ae_run_context &run) {
    ae_state &s = run.s;
    const ae_run_inputs &in = run.in;
    const bool shifted = std::fabs(in.ev_shift) > 0.0001f;
    for (uint32_t i = 0; i < in.n; ++i) {
        float g = in.manual_gains ? in.manual_gains[i] : -1.0f;
        if (in.manual_iso && in.manual_iso[i] > 0) g = float(in.manual_iso[i]) / float(s.base_iso);
        // A missing or unusable gain (no array, 0 or less, not a number)
        // gives the manual time at unity gain; a missing time keeps the
        // exposure where it is.
        if (!(g > 0.0f) || !std::isfinite(g)) g = 1.0f;
        const int64_t t = in.manual_times[i];
        float total = t > 0 ? float(t) * g : float(run.target[i][0]);
        if (shifted) {
            total = total * std::exp2(s.config.ev_bias) * std::exp2(in.ev_shift);
            s.requested_limits[i] = s.working_limits[i];
        }
        run.target[i][0] = s.convergence.current_total[i] = saturating_trunc<uint32_t>(total);
        mark_converged(s, i);
    }
    set_manual_flash(run);
}

void ae_manual_totals(ae_run_context &run) {
    ae_state &s = run.s;
    for (uint32_t i = 0; i < run.in.n; ++i) {
        const exposure_limits &l = s.requested_limits[i];
        const stage_gain_range a = stage_range(l, s.analog_stage_index);
        const stage_gain_range d = stage_range(l, s.digital_stage_index);
        const uint32_t lo = trunc_u32(float(l.min_exposure_time) * a.gain_min * d.gain_min);
        const uint32_t hi =
            std::max(lo, trunc_u32(float(l.max_exposure_time) * a.gain_max * d.gain_max));
        run.target[i][0] = s.convergence.current_total[i] =
            std::clamp(run.in.manual_totals[i], lo, hi);
        mark_converged(s, i);
    }
    set_manual_flash(run);
}

}  // namespace zo
