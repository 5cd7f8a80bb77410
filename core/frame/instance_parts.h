// The parts of an instance (the tuning configuration, the modules and the
// frame's two containers) and the one protocol by which they are created,
// re-tuned and destroyed. Each part is described once, by what it is made
// from and how it follows a new configuration; the orders are lists of parts.
#pragma once

#include <stdint.h>

#include "zo_kvo.h"

typedef struct tuning_configuration tuning_configuration;

namespace zo {

enum instance_part : uint8_t {
    part_tuning,
    part_atbx,
    part_scd,
    part_awb,
    part_ae,
    part_af,
    part_dsd,
    part_gtm,
    part_gbce,
    part_pa,
    part_sa,
    part_kvod_container,
    part_nvm,
    part_count
};

// The limits given at creation; they hold for the instance's life.
struct instance_limits {
    uint32_t max_grid_width;
    uint32_t max_grid_height;
    uint32_t max_statistics_sets;
};

// What creation hands the parts beyond the handle. A module rebuilt at
// re-tuning gets the new tuning file and no saved state.
struct creation_inputs {
    const binary_data *tuning;
    const binary_data *kvod;  // NULL, or saved state with bytes
    cmc_data *cmc;
};

// Creates every part in order; a part that cannot be made stays absent.
void create_parts(zo_kvo_handle *handle, const creation_inputs &in);

// Moves the modules present to `config`, the handle's configuration already;
// stops at the first failure and returns it (4 for a module that could not be
// rebuilt, whatever the cause, which is logged). Then releases every retired
// configuration no module reads.
result_code retune_parts(zo_kvo_handle *handle, const binary_data *tuning,
                         tuning_configuration *config);

// Destroys every part present, in order, with every retired configuration.
void destroy_parts(zo_kvo_handle *handle);

// Whether the handle holds the part.
bool part_present(const zo_kvo_handle *handle, instance_part id);

}  // namespace zo
