// The counts of AE results a fuzz target got back, each within its record;
// aborts otherwise, so that the fuzzer keeps the input.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "zo_kvo.h"

namespace zo_fuzz {

inline void check_ae_results(const ae_results *r) {
    if (!r) return;
    bool ok = r->exposure_count <= 10 && r->flash_count <= 2;
    for (uint32_t i = 0; ok && i < r->exposure_count; ++i) {
        const ae_exposure_result &e = r->exposures[i];
        ok = e.index == i && e.plan_count <= 4 && e.parameters && e.units && e.plan_ids;
        for (uint32_t k = 0; ok && k < e.plan_count; ++k) ok = e.parameters[k].stage_count <= 4;
    }
    if (!ok) std::abort();
}

}  // namespace zo_fuzz
