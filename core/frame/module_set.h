// The operations records through which the library frame reaches the tuning
// configuration and every module. An instance takes the installed set when it
// is created and calls through that copy until it is destroyed, so a module
// state is only ever handed to the functions that made it.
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

struct tuning_configuration_ops {
    decltype(&::tuningconfiguration_init) init = ::tuningconfiguration_init;
    decltype(&::tuningconfiguration_rebuild) rebuild = ::tuningconfiguration_rebuild;
    decltype(&::tuningconfiguration_deinit) deinit = ::tuningconfiguration_deinit;
    decltype(&::tuningconfiguration_ae_tuning_block) ae_tuning_block =
        ::tuningconfiguration_ae_tuning_block;
    decltype(&::tuningconfiguration_selects_gtm) selects_gtm = ::tuningconfiguration_selects_gtm;
};

inline constexpr tuning_configuration_ops tuning_configuration_default_ops{};

struct module_set {
    const tuning_configuration_ops *tuning = &tuning_configuration_default_ops;
    const atbx_module_ops *atbx = &atbx_default_ops;
    const scd_module_ops *scd = &scd_default_ops;
    const awb_module_ops *awb = &awb_default_ops;
    const ae_module_ops *ae = &ae_default_ops;
    const af_module_ops *af = &af_default_ops;
    const dsd_module_ops *dsd = &dsd_default_ops;
    const gtm_module_ops *gtm = &gtm_default_ops;
    const gbce_module_ops *gbce = &gbce_default_ops;
    const pa_module_ops *pa = &pa_default_ops;
    const sa_module_ops *sa = &sa_default_ops;
};

// Test hook, not exported: the set the next instance is created with. Tests
// replace single records in it; instances already created keep theirs.
module_set &installed_modules();

}  // namespace zo
