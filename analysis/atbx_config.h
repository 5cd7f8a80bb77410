// The toolbox's named view of its configuration, bound at creation and at
// every re-tuning from the characterization and the tuning views. Only
// atbx_config.cpp reads the views, so a change there stays there.
#pragma once

#include <cstdint>

#include "platform/zo_cmc.h"

typedef struct tuning_configuration tuning_configuration;
struct t3aplus_tuning;

// Limits that size the toolbox's buffers.
inline constexpr uint32_t atbx_grid_limit = ZO_KVO_MAX_GRID_SIDE;  // cells per row and per column
inline constexpr uint32_t atbx_exposure_limit = 5;
inline constexpr uint32_t atbx_shading_sites = 16;
// The toolbox holds the points of this many light sources.
inline constexpr uint32_t atbx_light_source_limit = 15;
// Every reader of the sector matrices stops here.
inline constexpr uint32_t atbx_acm_sector_limit = 36;

// One light source of the ACM tuning record, its matrices read where the
// decoder keeps them.
struct atbx_acm_light {
    uint32_t id;
    float chromaticity[2];
    const float *base;          // nine values
    const float (*sectors)[9];  // acm_sector_count matrices
};

struct atbx_config {
    // Characterization.
    bool ir_sensor;
    uint32_t gain_stage_count;  // 2 without a gain-stage record
    bool has_shading;
    bool shading_site_present[atbx_shading_sites];
    uint32_t shading_table_count;            // sites marked present
    const cmc_light_sources *light_sources;  // NULL without one
    const cmc_acm *characterization_acm;     // NULL without one
    const cmc_ir_remap *ir_remap;            // NULL without a value list
    const cmc_sensor *sensor;                // NULL without one; its bit depth bounds HDR data
    float base_iso;                          // 100 without a record or for 0
    const cmc_flash *flash;                  // NULL without a flash record
    // Exposure totals: the ND filter's transmittance (cmc_nd_transmittance_unity
    // = 1.0; 0 without a filter) and the reference F-number x 100 (0 without
    // an aperture record); both apply only with an optomechanics record.
    bool has_optomechanics;
    uint16_t nd_transmittance;
    uint16_t reference_fnumber_x100;

    // ACM tuning record; absent when the decoded tuning lacks it.
    bool has_acm;
    uint32_t acm_light_count;         // at most atbx_light_source_limit
    uint32_t acm_sector_count;        // at most atbx_acm_sector_limit
    const uint8_t *acm_sector_table;  // acm_sector_count little-endian u32
    atbx_acm_light acm_lights[atbx_light_source_limit];

    // Light-source estimation: wanted when the tuning is decoded, the
    // characterization has shading tables and the shading adaptor's mode is
    // above 1. Its lux limits are read from the decoded set.
    bool estimation_enabled;
    const cmc_lsc *lsc;
    const t3aplus_tuning *record_set;
    // IR tuning record: the exponent of the colour weighting's exponential law.
    bool has_ir_tuning;
    float weighting_exponent;

    // Feature-flag tuning record: its first word.
    bool has_feature_flags;
    uint32_t feature_flags;
};

// Reads what the toolbox needs; a NULL configuration binds the defaults.
atbx_config atbx_config_bind(const tuning_configuration *tuning);
