/*
 * Keeps the table of function pointers in use and lets it be swapped. A constant table binds each
 * entry to the global function of the same name, and one pointer, which starts at that table,
 * decides what modules() returns. Installing another table moves the pointer, so the next
 * modules() call sees the change, while a reference taken earlier still names the old table.
 */
#include "core/frame/module_table.h"

namespace zo {

namespace {

// Designated initializers have to follow the member order of module_table, and an entry left out
// becomes a null pointer, so a new member in the header needs its line here at the same place.
// Being constexpr, the table is ready before any dynamic initialization runs.
constexpr module_table k_default_modules = {
    .tuningconfiguration_init = tuningconfiguration_init,
    .tuningconfiguration_rebuild = tuningconfiguration_rebuild,
    .tuningconfiguration_deinit = tuningconfiguration_deinit,
    .tuningconfiguration_ae_tuning_block = tuningconfiguration_ae_tuning_block,
    .tuningconfiguration_selects_gtm = tuningconfiguration_selects_gtm,
    .atbx_init = atbx_init,
    .atbx_update_tuning = atbx_update_tuning,
    .atbx_deinit = atbx_deinit,
    .atbx_frame_init = atbx_frame_init,
    .atbx_set_sensor_events = atbx_set_sensor_events,
    .atbx_analyze_frame = atbx_analyze_frame,
    .frame_analysis_histogram = frame_analysis_histogram,
    .atbx_get_tuning = atbx_get_tuning,
    .atbx_frame_rgbs_copy = atbx_frame_rgbs_copy,
    .scd_init = scd_init,
    .scd_update_tuning = scd_update_tuning,
    .scd_deinit = scd_deinit,
    .run_scd = run_scd,
    .scd_get_results = scd_get_results,
    .dsd_init = dsd_init,
    .dsd_update_tuning = dsd_update_tuning,
    .dsd_deinit = dsd_deinit,
    .dsd_run = dsd_run,
    .awb_init = awb_init,
    .awb_update_tuning = awb_update_tuning,
    .awb_deinit = awb_deinit,
    .awb_run = awb_run,
    .awb_get_results = awb_get_results,
    .get_ae_memory_size = get_ae_memory_size,
    .ae_init = ae_init,
    .ae_update_tuning = ae_update_tuning,
    .ae_deinit = ae_deinit,
    .ae_calculate_exposure_limits = ae_calculate_exposure_limits,
    .ae_run = ae_run,
    .ae_get_kvod = ae_get_kvod,
    .ae_get_results = ae_get_results,
    .ae_get_tuning_block = ae_get_tuning_block,
    .ae_get_requested_limits = ae_get_requested_limits,
    .ae_get_debug_value = ae_get_debug_value,
    .af_init = af_init,
    .af_update_tuning = af_update_tuning,
    .af_deinit = af_deinit,
    .af_run = af_run,
    .calculate_focus_distance = calculate_focus_distance,
    .calculate_focus_bracketing = calculate_focus_bracketing,
    .af_get_kvod = af_get_kvod,
    .af_get_results = af_get_results,
    .af_get_bracketing_results = af_get_bracketing_results,
    .af_get_lens_model = af_get_lens_model,
    .af_get_tuned_focus_range = af_get_tuned_focus_range,
    .af_get_adjusted_focus_range = af_get_adjusted_focus_range,
    .get_gbce_memory_size = get_gbce_memory_size,
    .gbce_init = gbce_init,
    .gbce_update_tuning = gbce_update_tuning,
    .gbce_deinit = gbce_deinit,
    .gbce_run = gbce_run,
    .gbce_get_results = gbce_get_results,
    .get_gtm_memory_size = get_gtm_memory_size,
    .gtm_init = gtm_init,
    .gtm_update_tuning = gtm_update_tuning,
    .gtm_deinit = gtm_deinit,
    .gtm_run = gtm_run,
    .gtm_get_results = gtm_get_results,
    .gtm_set_run_input = gtm_set_run_input,
    .parameteradaptor_init = parameteradaptor_init,
    .parameteradaptor_deinit = parameteradaptor_deinit,
    .parameteradaptor_run = parameteradaptor_run,
    .parameteradaptor_get_results = parameteradaptor_get_results,
    .parameteradaptor_get_legacy_results = parameteradaptor_get_legacy_results,
    .shadingadaptor_init = shadingadaptor_init,
    .shadingadaptor_deinit = shadingadaptor_deinit,
    .shadingadaptor_run = shadingadaptor_run,
    .shadingadaptor_get_results = shadingadaptor_get_results,
};

// Shared by the whole process and read without a lock, so it must not change while another thread
// calls modules(). It is never null.
const module_table *g_modules = &k_default_modules;

}  // namespace

const module_table &modules() {
    return *g_modules;
}

// Unaffected by an installed table, so a copy of it is a complete base in which a test can replace
// single entries.
const module_table &default_modules() {
    return k_default_modules;
}

// Keeps the address, not a copy, so the table must outlive its use here. A swap under a live
// instance could hand a state made by one table's init to another table's run or deinit.
void install_module_table(const module_table *table) {
    g_modules = table ? table : &k_default_modules;
}

}  // namespace zo
