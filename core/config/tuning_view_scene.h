// Typed views of the small scene tuning blocks: scene-change detection
// (record 270), the analysis feature flags (272) and the base-ISO override
// (273).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zo {

inline constexpr unsigned scd_slot_count = 10;

// One piecewise-linear ramp of a scene-change feature.
struct scd_ramp {
    float weight;
    float low;
    float high;
};
static_assert(sizeof(scd_ramp) == 12);

enum scd_feature_index : unsigned {
    scd_global_sad = 0,
    scd_block_sad = 1,
    scd_global_ssim = 2,
    scd_block_ssim = 3,
};

// The 576-byte block. The file numbers its slots from 1; slot s lives at
// index s - 1 of every per-slot array. Scene-change detection reads slot 1.
struct scd_tuning_record {
    uint8_t enable;
    uint8_t reserved_1[3];
    uint32_t run_interval;
    uint32_t grid_cols;
    uint32_t grid_rows;
    float radial_weight[scd_slot_count];
    uint32_t smoothing_length[scd_slot_count];
    scd_ramp ramps[4][scd_slot_count];  // [feature][slot]
};
static_assert(sizeof(scd_tuning_record) == 576);
static_assert(offsetof(scd_tuning_record, radial_weight) == 16);
static_assert(offsetof(scd_tuning_record, smoothing_length) == 56);
static_assert(offsetof(scd_tuning_record, ramps) == 96);

// The 24-byte feature-flag block. The analysis toolbox reads its feature
// bits from the first word.
struct feature_flags_tuning_record {
    uint32_t enable;
    uint32_t flags;
    uint32_t reserved_8[4];
};
static_assert(sizeof(feature_flags_tuning_record) == 24);

// The 12-byte base-ISO block; a zero override keeps the characterization's.
struct base_iso_tuning_record {
    uint8_t reserved_0[10];
    int16_t base_iso_override;
};
static_assert(sizeof(base_iso_tuning_record) == 12);
static_assert(offsetof(base_iso_tuning_record, base_iso_override) == 10);

}  // namespace zo
