// Everything the modules are configured from: the characterization, the
// decoded tuning, the focus range and the chromaticity characterization.
// Built at creation and rebuilt at every re-tuning.
#pragma once

#include <stdint.h>

#include "core/chromaticity_characterization.h"
#include "core/focus_range.h"
#include "core/t3aplus_tuning.h"
#include "platform/zo_cmc.h"
#include "platform/zo_nvm.h"
#include "zo_kvo.h"

struct tuning_configuration_copies;

typedef struct tuning_configuration {
    // The instance's own copy of the caller's characterization; the patched
    // sub-records are copies too, so the caller's records stay as they were.
    cmc_data *cmc;
    t3aplus_tuning *record_set;
    ::focus_range *focus_range;
    chromaticity_characterization *chromaticity;
    // Storage of the copies behind cmc and of the previous build.
    struct tuning_configuration_copies *copies;
} tuning_configuration;

extern "C" {

ZO_KVO_API tuning_configuration *tuningconfiguration_init(const binary_data *tuning,
                                                          const nvm_data *nvm, cmc_data *cmc,
                                                          makernote *mkn);
ZO_KVO_API result_code tuningconfiguration_update_tuning(tuning_configuration *config,
                                                         const binary_data *tuning,
                                                         const nvm_data *nvm, makernote *mkn,
                                                         uint8_t first_init);
ZO_KVO_API void tuningconfiguration_deinit(tuning_configuration *config);
}
