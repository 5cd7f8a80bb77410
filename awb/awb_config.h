// White balance's reading of its tuning: the 448-byte block in the layout the
// makernote dump (record 79) and an override block share, and the tables and
// values derived from it with the characterization. Built whole at creation
// and at every re-tuning, then only read; a tuning that cannot be built leaves
// the module on the configuration it had.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/config/colour_weighting.h"
#include "core/config/tuning_view_colour.h"
#include "toolkit/polygon.h"
#include "zo_kvo.h"

typedef struct chromaticity_characterization chromaticity_characterization;
typedef struct tuning_configuration tuning_configuration;
struct t3aplus_tuning;
struct awb_gamut_mapping;
struct awb_flash_white_map;

// Preset CCT ranges of the operation modes; the version-101 part tunes the
// first eight.
inline constexpr uint32_t awb_preset_count = 11;
inline constexpr uint32_t awb_tuned_preset_count = 8;

struct awb_tuning_block {
    uint32_t algorithm_version;  // 4 selects the dynamic-optimisation run
    float white_map_blend_weight;
    uint32_t default_cct;
    uint32_t histogram_bins;
    float convergence_distance_low;
    float convergence_distance_high;
    float dark_limit_base;
    float dark_limit_slope;  // per unit of total gain
    uint8_t upper_level_limit;
    uint8_t reserved_21[3];
    uint32_t saturated_count_limit;
    float locus_margin;  // of the chromaticity bounds
    uint32_t min_candidate_count;
    uint32_t roi_margins[4];  // cells: left, top, right, bottom
    float cct_window_scale;
    uint32_t refinement_neighbourhood;  // bins
    float convergence_time_1;           // seconds
    float convergence_time_2;
    float convergence_time_3;
    uint32_t white_point_filter_length;
    float confidence_floor;
    uint32_t min_filter_count;
    uint32_t startup_frame_count;  // frames of the distance ramp
    uint32_t run_rate_hz;
    float band1_extension;
    float band2_extension;
    float reserved_70;
    float reserved_74;
    float reserved_78;
    float reserved_7c;
    float reserved_80;
    uint32_t reserved_84;
    uint32_t reserved_88;
    float reserved_8c;
    float reserved_90;
    float reserved_94;
    uint32_t max_window_width;  // segments
    uint32_t min_window_width;
    float confidence_scale;
    float band_weights[3];
    float brightness_upper;
    float brightness_lower;
    float brightness_floor;
    float white_map_thresholds[3];  // per candidate
    float skin_radius;              // also the polygon-distance high limit
    float polygon_distance_low;
    polygon_vertex *skin_points;  // {x, y, reserved}
    uint32_t skin_point_count;
    uint32_t skin_mode;  // 1 face correction in the run, 2 face path of the combination
    float flash_mixing_limit_a;
    float flash_mixing_limit_b;
    zo::awb_adaptation_row *adaptation_rows;
    uint32_t adaptation_row_count;
    uint32_t reserved_f4;
    int32_t *lux_column;  // the CCT columns follow in the same allocation
    int32_t *cct_low_column;
    int32_t *cct_high_column;
    uint32_t lux_row_count;
    ::awb_cct_range presets[awb_preset_count];
    uint32_t window_centre_cct;
    uint8_t p_norm_exponent;
    uint8_t reserved_171[3];
    uint32_t reserved_174;
    float face_luma_low;
    float face_luma_high;
    float dark_scale;
    float bright_scale;
    float min_skin_cell_fraction;
    float face_confidence_floor;
    float full_confidence_level;
    uint32_t face_filter_length;
    float spread_scale;
    float used_bin_fraction;
    zo::awb_preference_row *preference_rows;
    uint32_t preference_row_count;
    uint32_t face_exit_delay_us;
    float face_blend_floor;
    float face_locus_shift_limit;  // locus points
    uint8_t face_event_frame_count;
    uint8_t reserved_1b9;
    uint16_t lock_value;  // units of 0.0001
    uint16_t unlock_value;
    uint16_t reserved_1be;
};
static_assert(sizeof(awb_tuning_block) == 448);
static_assert(offsetof(awb_tuning_block, upper_level_limit) == 0x20);
static_assert(offsetof(awb_tuning_block, roi_margins) == 0x30);
static_assert(offsetof(awb_tuning_block, white_point_filter_length) == 0x54);
static_assert(offsetof(awb_tuning_block, run_rate_hz) == 0x64);
static_assert(offsetof(awb_tuning_block, max_window_width) == 0x98);
static_assert(offsetof(awb_tuning_block, band_weights) == 0xa4);
static_assert(offsetof(awb_tuning_block, skin_radius) == 0xc8);
static_assert(offsetof(awb_tuning_block, skin_points) == 0xd0);
static_assert(offsetof(awb_tuning_block, skin_mode) == 0xdc);
static_assert(offsetof(awb_tuning_block, adaptation_rows) == 0xe8);
static_assert(offsetof(awb_tuning_block, lux_column) == 0xf8);
static_assert(offsetof(awb_tuning_block, lux_row_count) == 0x110);
static_assert(offsetof(awb_tuning_block, presets) == 0x114);
static_assert(offsetof(awb_tuning_block, window_centre_cct) == 0x16c);
static_assert(offsetof(awb_tuning_block, p_norm_exponent) == 0x170);
static_assert(offsetof(awb_tuning_block, face_luma_low) == 0x178);
static_assert(offsetof(awb_tuning_block, face_filter_length) == 0x194);
static_assert(offsetof(awb_tuning_block, preference_rows) == 0x1a0);
static_assert(offsetof(awb_tuning_block, face_exit_delay_us) == 0x1ac);
static_assert(offsetof(awb_tuning_block, face_event_frame_count) == 0x1b8);
static_assert(offsetof(awb_tuning_block, lock_value) == 0x1ba);

// A caller's block in the same layout. Only its values are taken: its table
// pointers and counts are never the module's to keep or free.
struct awb_tuning_override {
    awb_tuning_block block;
};

// Indices of the chromaticity bounds, in units of 1/1024.
enum awb_bound { awb_bound_rg_max = 0, awb_bound_bg_max, awb_bound_rg_min, awb_bound_bg_min };

// What the colour matrix at a white point is blended from: the ACM record's
// per-light matrices when it has them, else the characterization's colour
// matrices; with the weights' scratch.
struct awb_colour_blend {
    const cmc_light_sources *cmc_lights;  // borrowed
    zo::colour_matrix_light *acm_lights;  // NULL without ACM matrix sets
    uint32_t acm_light_count;
    float *weights;
};

struct awb_config {
    awb_tuning_block block;
    // The block's tables are those of the configuration it was built beside
    // (the new tuning applied no record 260): that one still owns them.
    bool tables_borrowed;
    chromaticity_characterization *chromaticity;  // borrowed; NULL without one
    uint32_t locus_point_count;                   // N, 0 without a characterization
    uint32_t history_length;                      // N_h
    uint32_t chromaticity_bounds[4];
    float reference_gains[3];  // R, G, B; the first is -1 without a reference
    float brightness_slope;
    float brightness_intercept;
    int32_t window_centre_segment;
    // Per locus point; without usable widths every candidate's locus weight
    // is 1.
    float *band_widths;
    float *band_width_reciprocals;
    bool band_widths_valid;
    // The characterization's canonical gamuts per locus segment; NULL without
    // them.
    awb_gamut_mapping *gamut_mapping;
    // The flash white map of the characterization; NULL without one.
    awb_flash_white_map *flash_white_map;
    awb_colour_blend colour_blend;
};

namespace zo {

// The block's defaults, presets as the operation modes give them; the table
// pointers and counts, the skin mode and the two face-blend values stay as
// they are.
void awb_write_default_block(awb_tuning_block &block);

// Record 260 (when it applies: its light-source tables present, algorithm
// version above 1) and an override block over the defaults; true when the
// record applied. The tables the record brings are allocated here.
bool awb_fill_block(const t3aplus_tuning *set, const awb_tuning_override *override,
                    awb_tuning_block &block);
void awb_release_block_tables(awb_tuning_block &block);
// Forgets the tables without freeing them.
void awb_clear_block_tables(awb_tuning_block &block);

// Builds the whole configuration from the tuning into `out` (cleared first).
// `previous` lends its tables when the new tuning applies no record 260; they
// are moved to `out` only by awb_adopt_kept_tables. 0, 4 (memory) or 32
// (equal brightness levels); on failure `out` holds nothing to release.
result_code awb_build_config(const awb_config *previous, tuning_configuration *tuning,
                             const awb_tuning_override *override, awb_config &out);

// Derived tables. The bounds of a grey's chromaticity from band 2 of light
// source table 0 at the locus ends; the band width per locus point (4 when
// memory fails; without a usable width the widths are left invalid); the
// gains that make the light-source list's 5500 K light neutral (-1 each
// without one).
void awb_chromaticity_bounds(const chromaticity_characterization &cc, float margin,
                             uint32_t out[4]);
result_code awb_band_widths(const chromaticity_characterization &cc, awb_config &config);
void awb_reference_gains(const cmc_data *cmc, float out[3]);

// Moves the tables `next` borrowed from `previous`, so that releasing
// `previous` leaves them alone.
void awb_adopt_kept_tables(awb_config &previous, awb_config &next);

// Frees the tables and derived arrays the configuration owns.
void awb_release_config(awb_config &config);

// The colour blend's tables for a tuning; 4 when memory fails.
result_code awb_build_colour_blend(const tuning_configuration &tuning, awb_colour_blend &out);
void awb_release_colour_blend(awb_colour_blend &blend);

// A candidate's brightness, the mean of its three levels, and the weight the
// white map gives that brightness: full above the upper level, the tuned
// slope between the two levels, the floor below.
inline float awb_candidate_brightness(const polygon_vertex &c) {
    return c.value * (c.x + 1.0f + c.y) * 0.333333f;
}
inline float awb_brightness_weight(const awb_config &config, float brightness) {
    const awb_tuning_block &b = config.block;
    return brightness > b.brightness_upper ? 1.0f
           : brightness > b.brightness_lower
               ? brightness * config.brightness_slope + config.brightness_intercept
               : b.brightness_floor;
}

// The block as record 79 shows it: the table pointers zeroed.
awb_tuning_block awb_block_for_dump(const awb_tuning_block &block);

}  // namespace zo
