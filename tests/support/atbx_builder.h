// A toolbox on a test characterization: the characterization (editable until
// create), the tuning configuration built from it and the given tuning
// records, and a makernote for the toolbox's records. Everything is released
// with the fixture.
#pragma once

#include <vector>

#include "tests/support/cmc_builder.h"
#include "tests/support/tuning_writer.h"

typedef struct atbx_state atbx_state;
typedef struct tuning_configuration tuning_configuration;
typedef struct makernote makernote;

namespace zo_test {

class toolbox {
public:
    toolbox();
    ~toolbox();
    toolbox(const toolbox &) = delete;
    toolbox &operator=(const toolbox &) = delete;

    cmc_builder &cmc() { return cmc_; }

    // The toolbox on a configuration of the characterization and the tuning
    // records; NULL when either cannot be made. Without_characterization the
    // configuration has none.
    atbx_state *create(uint32_t width, uint32_t height, uint32_t exposures,
                       const std::vector<bytes> &records = {}, bool with_characterization = true);
    // A new configuration of the same characterization, the toolbox moved to
    // it; the result of the toolbox's update.
    result_code retune(const std::vector<bytes> &records);

    atbx_state *get() const { return atbx_; }
    makernote *mkn() const { return mkn_; }
    tuning_configuration *config() const { return configs_.empty() ? nullptr : configs_.back(); }

private:
    tuning_configuration *configure(const std::vector<bytes> &records, bool with_characterization);

    cmc_builder cmc_;
    makernote *mkn_ = nullptr;
    std::vector<tuning_configuration *> configs_;
    atbx_state *atbx_ = nullptr;
};

}  // namespace zo_test
