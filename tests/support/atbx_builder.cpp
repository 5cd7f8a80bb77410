/*
 * Builds tuning configurations from records, makes a toolbox on one and moves it to others. Each
 * configuration made stays in a list until the destructor, so retuning does not free the one the
 * toolbox was using.
 */
#include "tests/support/atbx_builder.h"

#include "analysis/atbx_module.h"
#include "core/config/tuning_configuration.h"
#include "platform/zo_mkn.h"

namespace zo_test {

toolbox::toolbox() : mkn_(zo_mkn_init(0, 1u << 22, 0)) {}

toolbox::~toolbox() {
    // The toolbox goes first, since it was made on a configuration and the makernote, which are
    // released after it.
    atbx_deinit(atbx_);
    for (tuning_configuration *c : configs_) tuningconfiguration_deinit(c);
    zo_mkn_uninit(mkn_);
}

tuning_configuration *toolbox::configure(const std::vector<bytes> &records,
                                         bool with_characterization) {
    bytes file = kvob_container(records);
    const binary_data blob = as_blob(file);
    tuning_configuration *config = tuningconfiguration_init(
        &blob, nullptr, with_characterization ? cmc_.data() : nullptr, nullptr);
    if (config) configs_.push_back(config);
    return config;
}

atbx_state *toolbox::create(uint32_t width, uint32_t height, uint32_t exposures,
                            const std::vector<bytes> &records, bool with_characterization) {
    tuning_configuration *config = configure(records, with_characterization);
    if (!config) return nullptr;
    atbx_ = atbx_init(nullptr, config, width, height, exposures, mkn_, nullptr);
    return atbx_;
}

result_code toolbox::retune(const std::vector<bytes> &records) {
    tuning_configuration *config = configure(records, true);
    // A configuration that could not be made is reported as out of memory, whatever the cause, and
    // the toolbox keeps its present one.
    if (!config) return result_out_of_memory;
    return atbx_update_tuning(atbx_, config);
}

}  // namespace zo_test
