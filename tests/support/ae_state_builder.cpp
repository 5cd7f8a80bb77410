/*
 * Runs a complete AE module on a configuration that a test can alter. Construction goes from
 * characterization to toolbox to arena to module, each step needing the one before. Edits to the
 * tuning block reach the module through retune(), and run() selects the limits before it
 * calculates the exposure. use_two_exposures() follows the same path with a replaced block.
 */
#include "tests/support/ae_state_builder.h"

#include "core/config/tuning_configuration.h"
#include "toolkit/owned_array.h"

namespace zo_test {

ae_instance::ae_instance(const std::function<void(cmc_builder &)> &edit,
                         const std::vector<bytes> &records) {
    // Has to come before create(), which builds the configuration from the characterization.
    if (edit) edit(toolbox_.cmc());
    // On failure the module stays null, so a test checks get() before it runs.
    if (!toolbox_.create(32, 24, 1, records)) return;
    arena_ = zo_alloc_init(get_ae_memory_size());
    ae_ = ae_init(arena_, block(), cmc(), nullptr, toolbox_.get(), toolbox_.mkn(), nullptr);
}

result_code ae_instance::retune() {
    return ae_update_tuning(nullptr, ae_, nullptr, block(), cmc());
}

ae_instance::~ae_instance() {
    // The module goes before the arena that holds it.
    ae_deinit(ae_);
    zo_alloc_deinit(arena_);
}

ae_tuning_block *ae_instance::block() const {
    return toolbox_.config() ? tuningconfiguration_ae_tuning_block(toolbox_.config()) : nullptr;
}

cmc_data *ae_instance::cmc() const {
    return toolbox_.config() ? toolbox_.config()->cmc : nullptr;
}

result_code ae_instance::run(const ae_run_args &a) {
    // Writes the limits for this frame use into the module's state, so it has to precede the run.
    ae_calculate_exposure_limits(ae_get_tuning_block(ae_), a.frame_use, 0, a.n,
                                 ae_get_requested_limits(ae_));
    // A copy, because the arguments are const while the run takes a pointer to mutable
    // descriptors.
    std::vector<sensor_descriptor> descriptors = a.descriptors;
    // An empty vector becomes null, which marks the argument as not given.
    const auto ptr = [](auto &v) { return v.empty() ? nullptr : v.data(); };
    return ae_run(a.frame, ae_, a.metering_mode, nullptr, nullptr, a.priority_mode, a.ev_shift,
                  0.0f, a.convergence_time, a.flicker_mode, a.flash_mode, a.switches,
                  ptr(descriptors), uint32_t(descriptors.size()), ptr(a.manual_times),
                  ptr(a.manual_gains), ptr(a.manual_iso), a.manual_limits, ptr(a.manual_totals),
                  a.n, 0, 0);
}

bool use_two_exposures(ae_instance &ae, bool alternating) {
    // Allocated before the old block is released, so a failed allocation leaves the configuration
    // as it was.
    auto *flags = zo::allocate_array<zo::ae_two_exposure_flags>(1);
    if (!flags) return false;
    flags->two_exposure = 1;
    flags->alternating = alternating ? 1 : 0;
    zo::release_block(ae.block()->two_exposure);
    ae.block()->two_exposure = flags;
    // Success also requires that both flags have arrived in the module's state.
    return ae_update_tuning(nullptr, ae.get(), nullptr, ae.block(), ae.cmc()) == result_ok &&
           ae.get()->two_exposure == 1 && ae.get()->alternating == flags->alternating;
}

}  // namespace zo_test
