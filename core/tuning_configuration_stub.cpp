// Until the tuning configuration is built, creation yields none and every
// module runs as if no tuning had been given.
#include "core/tuning_configuration.h"

// Looks at none of its arguments and allocates nothing, so there is nothing for deinit to give
// back.
extern "C" tuning_configuration *tuningconfiguration_init(const binary_data *, const nvm_data *,
                                                          cmc_data *, makernote *) {
    return nullptr;
}

// Decides on the pointer alone: a null config, which is what init here yields, gives
// result_bad_argument.
extern "C" result_code tuningconfiguration_update_tuning(tuning_configuration *config,
                                                         const binary_data *, const nvm_data *,
                                                         makernote *, uint8_t) {
    return config ? result_ok : result_bad_argument;
}

extern "C" void tuningconfiguration_deinit(tuning_configuration *) {}

extern "C" result_code tuningconfiguration_rebuild(const tuning_configuration *previous,
                                                   const binary_data *, const nvm_data *,
                                                   makernote *, tuning_configuration **out) {
    // Cleared before previous is tested, so the caller finds null on both error results and not a
    // stale pointer.
    if (out) *out = nullptr;
    return previous ? result_out_of_memory : result_bad_argument;
}

extern "C" ae_tuning_block *tuningconfiguration_ae_tuning_block(const tuning_configuration *) {
    return nullptr;
}

// The answer is the same for a null configuration, as the pointer is not read.
extern "C" bool tuningconfiguration_selects_gtm(const tuning_configuration *) {
    return false;
}
