// The parameter adaptor's named, read-only view of its tuning: the ACM record
// (264), the saturation table (263/267), the IR record (266), the chromatic-
// adaptation rows of the AWB record (260), the locus of the chromaticity
// characterization and the light-source points its colour blends weight by.
// Filled once at creation from the decoded tuning; only pa_config.cpp reads the
// decoded records, so that their layout stays its concern.
#pragma once

#include <cstdint>

#include "core/config/chromaticity_characterization.h"
#include "core/config/colour_weighting.h"
#include "platform/zo_cmc.h"
#include "zo_kvo.h"

typedef struct tuning_configuration tuning_configuration;

namespace zo {

// A row of the chromatic-adaptation table, which ascends in CCT.
struct bradford_entry {
    uint32_t lux_low;             // at and below it reduction_low_lux holds
    uint32_t lux_high;            // at and above it reduction_high_lux holds
    uint16_t cct;                 // kelvin
    uint16_t white_x_ratio;       // Q10: first ratio of the adapted white
    uint16_t white_z_ratio;       // Q10: third ratio
    uint16_t reduction_low_lux;   // percent by which the degree falls at low light
    uint16_t reduction_high_lux;  // the same at high light
};

struct saturation_entry {
    float lux;
    float factor;
};

// The saturation table by lux level, in any order.
struct saturation_table {
    uint32_t enabled;
    uint32_t count;
    const saturation_entry *entries;
};

// A light source of the IR tuning with one item {i0..i5} per channel slot.
struct ir_tuned_light {
    uint32_t id;
    float values[3];
    const uint16_t (*items)[6];
};

struct ir_tuning {
    int8_t site_slots[16];   // 4x4 tile, row-major; negative: no slot
    uint16_t light_count;    // v
    uint16_t channel_count;  // n
    float ir_level_low;      // the IR fade is 0 at and below it
    float ir_level_high;
    float ir_level_offset;
    float weighting_exponent;
    uint8_t table_block[32];  // handed on in pa_ir_table
    int32_t table_value;
    const ir_tuned_light *lights;  // light_count
};

struct acm_tuning {
    uint16_t mode;  // 0 identity, 3 interpolated by CCT, others blended by chromaticity
    uint16_t light_count;
    uint16_t sector_count;
    uint16_t adaptation_type;           // matrix pair of the Bradford adaptation
    uint32_t *sector_table;             // sector_count entries in the record
    const colour_matrix_light *lights;  // light_count; NULL without matrix sets
};

struct pa_config {
    const cmc_data *cmc;
    bool has_tuning;  // the decoded tuning record set exists
    bool has_acm;     // record 264
    acm_tuning acm;
    bool has_saturation;
    saturation_table saturation;
    const ir_tuning *ir;  // NULL without record 266
    const bradford_entry *bradford;
    uint32_t bradford_count;
    const locus_point *locus;  // table 0 of the chromaticity characterization
    int32_t locus_count;
    colour_weighting_lights weighting;
    float weighting_exponent;
    // Light sources of record 114: those of the ACM record when it exists,
    // else the characterization's.
    uint32_t ccm_weight_count;
};

// Sizes of what binding copies and the adaptor sizes its arrays by.
struct pa_config_counts {
    uint32_t ccm_weights;  // Lw
    uint32_t sectors;      // S of the ACM record; 0 without sectors
    uint32_t ir_grid_width;
    uint32_t ir_grid_height;
    bool has_ir_tuning;
    uint32_t ir_channels;  // n of the IR tuning
    uint32_t ir_lights;    // v of the IR tuning
    uint32_t ir_sources;   // IR light sources of the characterization
    uint32_t bradford_rows;
    uint32_t saturation_points;
    uint32_t acm_lights;  // with matrix sets
};

// Where binding copies the tables to, carved from the adaptor's block.
struct pa_config_storage {
    bradford_entry *bradford;
    saturation_entry *saturation;
    colour_matrix_light *acm_lights;
    ir_tuning *ir;
    ir_tuned_light *ir_lights;
};

pa_config_counts count_pa_config(const tuning_configuration &tuning);
void bind_pa_config(const tuning_configuration &tuning, const pa_config_counts &counts,
                    const pa_config_storage &storage, pa_config &config);

}  // namespace zo
