/*
 * Gathers the decoded tuning records into one flat sa_config, with null pointers or defaults where
 * a record is absent. shadingadaptor_init binds twice: first without a luma array, to learn the
 * mode and the IR remap before it allocates, then into the array in its block. The count comes
 * before both, since it sizes that array. Record pointers are borrowed, so the tuning must outlive
 * the config.
 */
#include "adaptation/sa_config.h"

#include "core/config/colour_weighting.h"
#include "core/config/t3aplus_tuning.h"
#include "core/config/tuning_configuration.h"

namespace zo {

namespace {

// Without record 262: weights with light-source estimation, a 9-mired limit,
// a weight update every second and a 0.3 s blend.
constexpr uint16_t default_mode = 2;
// 6553 * 100 / 65536 is 9.999, which whole-number division cuts to 9.
constexpr uint16_t default_mired_threshold = 6553;
constexpr uint32_t default_update_interval_ms = 1000;
constexpr uint32_t default_convergence_time_ms = 300;

}  // namespace

uint16_t count_sa_luma_points(const tuning_configuration &tuning) {
    const t3aplus_tuning *set = tuning.record_set;
    return set && set->sa_list ? set->sa_list_count : 0;
}

void bind_sa_config(const tuning_configuration &tuning, sa_luma_point *luma, sa_config &config) {
    const cmc_data *cmc = tuning.cmc;
    const t3aplus_tuning *set = tuning.record_set;
    config.cmc = cmc;
    config.lsc = cmc ? cmc->lsc : nullptr;
    config.sensor = cmc ? cmc->sensor : nullptr;
    config.optical = cmc ? cmc->optical : nullptr;
    config.ir_remap = cmc ? cmc->ir_remap : nullptr;
    config.has_record = set && set->sa;
    config.mode = config.has_record ? set->sa->mode : default_mode;
    config.mired_threshold = config.has_record ? set->sa->mired_threshold : default_mired_threshold;
    config.update_interval_ms =
        config.has_record ? set->sa->update_interval_ms : default_update_interval_ms;
    config.convergence_time_ms =
        config.has_record ? set->sa->convergence_time_ms : default_convergence_time_ms;
    config.chromaticity = tuning.chromaticity;
    config.luma_count = count_sa_luma_points(tuning);
    // With a null array this stays null while luma_count may be non-zero, so the count alone does
    // not make luma readable.
    config.luma = config.luma_count ? luma : nullptr;
    if (luma)
        for (uint16_t i = 0; i < config.luma_count; ++i)
            luma[i] = {set->sa_list[i].lux, set->sa_list[i].strength_pct};
    config.weighting_exponent =
        set && set->ir ? set->ir->weighting_exponent : default_weighting_exponent;
}

}  // namespace zo
