// The exposures of a run without statistics: the persisted total of the last
// instance, or the tuned start exposure, at unity gain; a multi-exposure plan
// spreads around it geometrically between the tuned bounds.
#include <algorithm>
#include <cmath>

#include "ae/ae_hdr_plan.h"
#include "ae/ae_numeric.h"
#include "ae/ae_results.h"
#include "ae/ae_run_steps.h"

namespace zo {

namespace {

// Puts the whole total into exposure time at unity gain, then seeds the convergence state. The
// seeds are read from the parameters after the update, not from the argument, so the update must
// come first.
void write_exposure(ae_state &s, uint32_t i, uint32_t total) {
    exposure_parameters &p = s.storage.parameters[i][0];
    set_stage_layout(s, p);
    p.nd_filter = 0;
    p.aperture_fnumber = -1.0f;
    for (gain_stage &g : p.stages) g.gain = 1.0f;
    p.exposure_time = total;
    update_total_target_exposure(s.has_optics_factors ? &s.optics_factors : nullptr, &p);
    s.convergence.stabilized_total[i] = p.total_target_exposure;
    s.previous_target_total[i] = p.total_target_exposure;
    s.convergence.current_total[i] = p.total_target_exposure;
}

}  // namespace

void ae_cold_start(ae_run_context &run) {
    ae_state &s = run.s;
    const ae_config &config = s.config;
    const uint32_t n = run.in.n;
    // Bounds of 0 in the tuning would make the spread's logarithms infinite.
    uint32_t lo = std::max<uint32_t>(config.cold_start_total_min, 1);
    // Keeps hi at or above lo even when the tuned bounds are swapped.
    const uint32_t hi = std::max<uint32_t>(config.cold_start_total_max, lo);
    const uint32_t persisted = s.persistent ? s.persistent->last_total_exposure : 0;
    uint32_t t0 = 0;
    if (persisted == 0) {
        const float f1 = config.cold_start_gain[0];
        const float f2 = config.cold_start_gain[1];
        t0 = saturating_trunc<uint32_t>(f1 * float(config.cold_start_exposure_time_us) * f2 + 0.5f);
    } else if (n == 1) {
        t0 = std::max(lo, std::min(persisted, hi));
    } else {
        // Doubling the lower bound and halving the upper one leaves room for the spread on both
        // sides: bounds 100 and 100000 hold t0 within 200..50000. If the two cross, lo wins.
        lo = add_u32(lo, lo);
        t0 = std::max(lo, std::min(persisted, hi / 2));
    }
    // The logarithms and the division below need a nonzero t0.
    t0 = std::max<uint32_t>(t0, 1);

    // Only an odd count has a middle exposure, which takes t0 itself.
    if (n % 2 == 1) write_exposure(s, n / 2, t0);
    const uint32_t h = n / 2;
    if (h > 0) {
        // Each factor is an h-th root, so h steps from t0 end on the bound: with n = 5, t0 = 1000
        // and hi = 16000 the step is 4, giving 4000 and 16000.
        const double up = std::exp2(std::log2(double(hi) / t0) / h);
        const double down = std::exp2(std::log2(double(t0) / lo) / h);
        uint32_t above = (n - 1) / 2 + 1, written = n % 2;
        for (uint32_t j = 1; written < n; ++j) {
            if (above < n && written < n) {
                write_exposure(s, above,
                               saturating_trunc<uint32_t>(float(t0 * std::pow(up, double(j)))));
                ++above;
                ++written;
            }
            // Testing j first keeps the unsigned index n / 2 - j from wrapping.
            if (n / 2 >= j && written < n) {
                write_exposure(s, n / 2 - j,
                               saturating_trunc<uint32_t>(float(t0 / std::pow(down, double(j)))));
                ++written;
            }
        }
    }
    if (n > 1 && s.ratio_limits) {
        ae_hdr_limit_cold_start(s.config.ratios, s.has_optics_factors ? &s.optics_factors : nullptr,
                                s.ratio_limits, n, s.results);
        // The seeds were written before the ratio limits were applied, so they are copied again
        // from the parameters to agree with them.
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t total = s.storage.parameters[i][0].total_target_exposure;
            s.convergence.stabilized_total[i] = total;
            s.previous_target_total[i] = total;
            s.convergence.current_total[i] = total;
        }
    }
    if (s.storage.aperture) s.storage.aperture->fnumber = -1.0f;
}

}  // namespace zo
