// The shading adaptor's named, read-only view of its tuning: the SA record
// (262) with its luma-shading table, the IR tuning's weighting exponent, the
// chromaticity characterization and the characterization records it reads.
// Filled once at creation; only sa_config.cpp reads the decoded records.
#pragma once

#include <cstdint>

#include "core/config/chromaticity_characterization.h"
#include "platform/zo_cmc.h"

typedef struct tuning_configuration tuning_configuration;

namespace zo {

// The luma shading strength at a lux level.
struct sa_luma_point {
    uint16_t lux;
    uint16_t strength_pct;
};

struct sa_config {
    const cmc_data *cmc;
    const cmc_lsc *lsc;
    const cmc_sensor *sensor;
    const cmc_optical *optical;
    const cmc_ir_remap *ir_remap;
    bool has_record;           // record 262; the values below are its or the defaults
    uint16_t mode;             // 0 off, 1 chromaticity weights only, 2 and above with estimation
    uint16_t mired_threshold;  // fraction x 65536 of 100 mired
    uint32_t update_interval_ms;
    uint32_t convergence_time_ms;
    const chromaticity_characterization *chromaticity;
    uint16_t luma_count;
    const sa_luma_point *luma;  // luma_count entries, in any order
    float weighting_exponent;
};

// Entries of the luma-shading table, which binding copies into luma (room
// for count_sa_luma_points; NULL binds everything but the table).
uint16_t count_sa_luma_points(const tuning_configuration &tuning);
void bind_sa_config(const tuning_configuration &tuning, sa_luma_point *luma, sa_config &config);

}  // namespace zo
