// The run's hand-over between exposure and iris: the iris takes the
// brightness once the scene is too bright for the shortest exposure and gives
// it back when it has opened fully again.
#include "ae/ae_dc_iris.h"
#include "ae/ae_exposure_ratio_limits.h"
#include "ae/ae_run_steps.h"
#include "ae/ae_state.h"

namespace zo {

void ae_dc_iris_step(ae_run_context &run, float target_average, float mean_luminance) {
    ae_state &s = run.s;
    dc_iris_state *iris = s.dc_iris;
    aperture_result *aperture = s.storage.aperture;
    if (run.searching || !iris || run.fixed_iris || !aperture || !run.frame) return;
    const frame_view &f = run.frame;
    ae_convergence_state &c = s.convergence;
    const uint32_t tmin = smallest_total(s.requested_limits[0]);
    const uint32_t stabilized =
        dc_iris_stabilized_total(iris, f, c.time_budget, c.convergence_time_q8, c.last_delta[0], 0,
                                 run.target[0][0], c.current_total[0]);
    if (stabilized >= tmin && !s.iris_active) return;

    dc_iris_aperture(iris, f, run.in.dc_iris_command, aperture, target_average * 255.0f,
                     mean_luminance * 255.0f);
    if (is_dc_aperture_max(iris, aperture, f.timestamp_us())) {
        dc_iris_set_command(iris, f, aperture, 2);
        s.iris_active = 0;
        return;
    }
    if (run.target[0][0] > tmin) {
        run.target[0][0] = tmin;
        c.current_total[0] = tmin;
    }
    if (run.in.n == 2)
        run.target[1][0] = uint32_t(limit_long_te_by_exposure_ratio(
            int32_t(run.target[1][0]), int32_t(run.target[0][0]), s.ratio_limits));
    s.iris_active = 1;
}

}  // namespace zo
