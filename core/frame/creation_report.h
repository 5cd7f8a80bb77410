// What creation tells the integrator once: the caller's bytes it could not
// read, the limits it could not honour, and each module that stayed absent,
// each with what the instance does instead; and what re-tuning dropped.
// Nothing here changes the instance.
#pragma once

#include "core/frame/instance_parts.h"

namespace zo {

// Before the parts are made: the NVM bytes and saved state that could not be
// read, and grid limits beyond what the modules process.
void report_refused_inputs(const zo_kvo_handle *handle, const binary_data *nvm,
                           const binary_data *kvod);

// After the parts are made: one line for each module that is absent.
void report_absent_parts(const zo_kvo_handle *handle, const cmc_data *cmc);

// A module that re-tuning destroyed and could not make again from the new
// configuration: one line naming it and why, as creation gives.
void report_dropped_part(const zo_kvo_handle *handle, instance_part id);

}  // namespace zo
