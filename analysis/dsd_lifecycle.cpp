// Creation, re-tuning and destruction of discrete scene detection.
#include <cstdlib>
#include <new>

#include "analysis/atbx_state.h"
#include "analysis/dsd_config.h"
#include "analysis/dsd_state.h"
#include "analysis/frame_view.h"

namespace {

dsd_grid_size largest_grid(const atbx_state *atbx) {
    return atbx ? dsd_grid_size{atbx->grid_width_max, atbx->grid_height_max} : dsd_grid_size{0, 0};
}

}  // namespace

result_code dsd_register_percentiles(percentile_registry *registry) {
    // Every fraction is tried, so that a refusal costs only the ones refused;
    // a percentile that is not registered reads as 1 and would steer the
    // detectors silently, so the refusal is reported.
    bool refused = false;
    for (const float fraction : dsd_config::registered_fractions)
        refused |= zo::frame_view_register_percentile(registry, percentile_slot_frame, fraction) !=
                   result_ok;
    return refused ? result_bad_state : result_ok;
}

dsd_state *dsd_create(percentile_registry *registry, dsd_grid_size largest) {
    void *block = std::calloc(1, sizeof(dsd_state));
    if (!block) return nullptr;
    auto *dsd = new (block) dsd_state{};
    // Without a work area (none without a toolbox) the image detectors stay
    // silent; the others still run.
    dsd->work = dsd_work_create(largest.width, largest.height);
    if (dsd->work) {
        dsd->work->share_filter =
            filter_create_f(filter_type_mean, dsd_share_filter_length, nullptr, 1);
        if (!dsd->work->share_filter) {
            dsd_deinit(dsd);
            return nullptr;
        }
    }
    if (dsd_register_percentiles(registry) != result_ok) {
        dsd_deinit(dsd);
        return nullptr;
    }
    return dsd;
}

extern "C" dsd_state *dsd_init(atbx_state *atbx) {
    return dsd_create(zo::frame_view_registry(atbx), largest_grid(atbx));
}

extern "C" result_code dsd_update_tuning(atbx_state *atbx) {
    return dsd_register_percentiles(zo::frame_view_registry(atbx));
}

extern "C" result_code dsd_deinit(dsd_state *dsd) {
    if (!dsd) return result_ok;
    dsd_work_destroy(dsd->work);
    std::free(dsd);
    return result_ok;
}
