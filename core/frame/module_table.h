// The one way the library frame reaches its modules. Every entry defaults to
// the module's own function; tests install a table of fakes to watch the order
// and the arguments of the calls.
#pragma once

#include "adaptation/gbce_module.h"
#include "adaptation/gtm_module.h"
#include "adaptation/pa_module.h"
#include "adaptation/sa_module.h"
#include "ae/ae_module.h"
#include "af/af_module.h"
#include "analysis/atbx_module.h"
#include "analysis/dsd_module.h"
#include "analysis/scd_module.h"
#include "awb/awb_module.h"
#include "core/config/tuning_configuration.h"

namespace zo {

// Makes a member named like the module's function and typed as a pointer to it:
// ZO_MODULE_ENTRY(ae_run) becomes decltype(&::ae_run) ae_run. The type follows the function's
// declaration, so after a signature change a fake that no longer matches fails to compile. The
// leading :: picks the global function rather than the member.
#define ZO_MODULE_ENTRY(fn) decltype(&::fn) fn

// No member has a default initializer, so a table built from {} holds null pointers; starting from
// a copy of default_modules() fills every entry. The member order also fixes the order of the
// initializers in the default table.
struct module_table {
    // A rebuild delivers a fresh configuration through its last argument; the previous one stays
    // valid for modules still reading it and needs its own deinit.
    ZO_MODULE_ENTRY(tuningconfiguration_init);
    ZO_MODULE_ENTRY(tuningconfiguration_rebuild);
    ZO_MODULE_ENTRY(tuningconfiguration_deinit);
    ZO_MODULE_ENTRY(tuningconfiguration_ae_tuning_block);
    ZO_MODULE_ENTRY(tuningconfiguration_selects_gtm);

    ZO_MODULE_ENTRY(atbx_init);
    ZO_MODULE_ENTRY(atbx_update_tuning);
    ZO_MODULE_ENTRY(atbx_deinit);
    ZO_MODULE_ENTRY(atbx_frame_init);
    ZO_MODULE_ENTRY(atbx_set_sensor_events);
    ZO_MODULE_ENTRY(atbx_analyze_frame);
    ZO_MODULE_ENTRY(frame_analysis_histogram);
    ZO_MODULE_ENTRY(atbx_get_tuning);
    ZO_MODULE_ENTRY(atbx_frame_rgbs_copy);

    ZO_MODULE_ENTRY(scd_init);
    ZO_MODULE_ENTRY(scd_update_tuning);
    ZO_MODULE_ENTRY(scd_deinit);
    ZO_MODULE_ENTRY(run_scd);
    ZO_MODULE_ENTRY(scd_get_results);

    ZO_MODULE_ENTRY(dsd_init);
    ZO_MODULE_ENTRY(dsd_update_tuning);
    ZO_MODULE_ENTRY(dsd_deinit);
    ZO_MODULE_ENTRY(dsd_run);

    ZO_MODULE_ENTRY(awb_init);
    ZO_MODULE_ENTRY(awb_update_tuning);
    ZO_MODULE_ENTRY(awb_deinit);
    ZO_MODULE_ENTRY(awb_run);
    ZO_MODULE_ENTRY(awb_get_results);

    // The AE state lives in the instance's arena, so its size has to be known before the arena is
    // created and the state initialized.
    ZO_MODULE_ENTRY(get_ae_memory_size);
    ZO_MODULE_ENTRY(ae_init);
    ZO_MODULE_ENTRY(ae_update_tuning);
    ZO_MODULE_ENTRY(ae_deinit);
    ZO_MODULE_ENTRY(ae_calculate_exposure_limits);
    ZO_MODULE_ENTRY(ae_run);
    ZO_MODULE_ENTRY(ae_get_kvod);
    ZO_MODULE_ENTRY(ae_get_results);
    ZO_MODULE_ENTRY(ae_get_tuning_block);
    ZO_MODULE_ENTRY(ae_get_requested_limits);
    ZO_MODULE_ENTRY(ae_get_debug_value);

    ZO_MODULE_ENTRY(af_init);
    ZO_MODULE_ENTRY(af_update_tuning);
    ZO_MODULE_ENTRY(af_deinit);
    ZO_MODULE_ENTRY(af_run);
    ZO_MODULE_ENTRY(calculate_focus_distance);
    ZO_MODULE_ENTRY(calculate_focus_bracketing);
    ZO_MODULE_ENTRY(af_get_kvod);
    ZO_MODULE_ENTRY(af_get_results);
    ZO_MODULE_ENTRY(af_get_bracketing_results);
    ZO_MODULE_ENTRY(af_get_lens_model);
    ZO_MODULE_ENTRY(af_get_tuned_focus_range);
    ZO_MODULE_ENTRY(af_get_adjusted_focus_range);

    // An instance holds either a GBCE or a GTM state in its arena, so the two share one
    // reservation of the larger size: 600 and 1000 bytes need 1000, not 1600.
    ZO_MODULE_ENTRY(get_gbce_memory_size);
    ZO_MODULE_ENTRY(gbce_init);
    ZO_MODULE_ENTRY(gbce_update_tuning);
    ZO_MODULE_ENTRY(gbce_deinit);
    ZO_MODULE_ENTRY(gbce_run);
    ZO_MODULE_ENTRY(gbce_get_results);

    ZO_MODULE_ENTRY(get_gtm_memory_size);
    ZO_MODULE_ENTRY(gtm_init);
    ZO_MODULE_ENTRY(gtm_update_tuning);
    ZO_MODULE_ENTRY(gtm_deinit);
    ZO_MODULE_ENTRY(gtm_run);
    ZO_MODULE_ENTRY(gtm_get_results);
    ZO_MODULE_ENTRY(gtm_set_run_input);

    // Unlike the analysis, AWB, AE, AF, GBCE and GTM groups, the two adaptor groups have no
    // update_tuning entry; their states are replaced through deinit and init.
    ZO_MODULE_ENTRY(parameteradaptor_init);
    ZO_MODULE_ENTRY(parameteradaptor_deinit);
    ZO_MODULE_ENTRY(parameteradaptor_run);
    ZO_MODULE_ENTRY(parameteradaptor_get_results);
    ZO_MODULE_ENTRY(parameteradaptor_get_legacy_results);

    ZO_MODULE_ENTRY(shadingadaptor_init);
    ZO_MODULE_ENTRY(shadingadaptor_deinit);
    ZO_MODULE_ENTRY(shadingadaptor_run);
    ZO_MODULE_ENTRY(shadingadaptor_get_results);
};

#undef ZO_MODULE_ENTRY

// The table in use.
const module_table &modules();

// The table of the modules' own functions.
const module_table &default_modules();

// Test hook, not exported: replaces the table in use (NULL restores the
// defaults). Install it only while no instance exists.
void install_module_table(const module_table *table);

}  // namespace zo
