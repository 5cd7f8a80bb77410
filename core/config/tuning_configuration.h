// The tuning configuration every module is configured from: the caller's
// characterization, the decoded tuning record set, the focus range and the
// chromaticity model, rebuilt whenever the library is re-tuned.
#pragma once

#include "zo_kvo.h"

typedef struct t3aplus_tuning t3aplus_tuning;
typedef struct focus_range focus_range;
typedef struct chromaticity_characterization chromaticity_characterization;
typedef struct nvm_data nvm_data;
typedef struct ae_tuning_block ae_tuning_block;
struct tuning_configuration_copies;

typedef struct tuning_configuration {
    cmc_data *cmc;
    t3aplus_tuning *record_set;
    struct focus_range *focus_range;
    chromaticity_characterization *chromaticity;
    // The instance's own copies behind `cmc`: the records the build patches
    // are copied, so the caller's characterization stays as it was.
    struct tuning_configuration_copies *copies;
} tuning_configuration;

#ifdef __cplusplus
extern "C" {
#endif

ZO_KVO_API tuning_configuration *tuningconfiguration_init(const binary_data *tuning,
                                                          const nvm_data *nvm, cmc_data *cmc,
                                                          makernote *mkn);

ZO_KVO_API result_code tuningconfiguration_update_tuning(tuning_configuration *config,
                                                         const binary_data *tuning,
                                                         const nvm_data *nvm, makernote *mkn,
                                                         uint8_t first_init);

ZO_KVO_API void tuningconfiguration_deinit(tuning_configuration *config);

// Re-tuning builds a second configuration beside the one the modules use, so
// that a module left on the old one (its update failed, or it is never
// re-created) never reads a freed record set. The new configuration has the
// characterization of `previous`, is built as a re-tuning (first_init 0) and
// shares nothing with `previous` but, without a tuning file, the chromaticity
// model that it keeps (released with the last configuration that holds it).
// *out is NULL when the record cannot be had;
// the result is that of the update (its configuration is handed out also on
// failure, for the caller to release).
result_code tuningconfiguration_rebuild(const tuning_configuration *previous,
                                        const binary_data *tuning, const nvm_data *nvm,
                                        makernote *mkn, tuning_configuration **out);

// The AE record group of the decoded tuning, NULL without a record set.
ae_tuning_block *tuningconfiguration_ae_tuning_block(const tuning_configuration *config);

// True when the decoded GTM record asks for global tone mapping instead of
// GBCE (bit 0x40 of its first byte); false without a record set.
bool tuningconfiguration_selects_gtm(const tuning_configuration *config);

#ifdef __cplusplus
}
#endif
