/*
 * Camera-module characterization (cmc_data) as the caller's characterization
 * parser fills it. The library only reads these records, except for the few
 * fields that the tuning configuration patches in place (marked "patched").
 *
 * Every sub-record is reached through a pointer of cmc_data that is NULL when
 * the characterization lacks it; every array travels with its count. Fixed
 * point, unless a field says otherwise:
 *   - colour matrices: int32_t with 65536 = 1.0 (Q16), row-major 3 x 3;
 *   - light-source gains, flash chromaticities and white points: uint16_t with
 *     1024 = 1.0 (Q10);
 *   - CIE chromaticities of the light-source list: uint16_t with 65536 = 1.0;
 *   - sensor R/G, B/G of the light-source colour entries and of the canonical
 *     gamuts, CIE x, y of the canonical gamuts and the ND-filter transmittance:
 *     uint16_t with 256 = 1.0;
 *   - per-site values of the 4 x 4 colour-filter tile: row-major, site (x, y)
 *     at index 4y + x.
 *
 * Valid C99 and C++; installed next to zo_kvo.h.
 */
#ifndef ZO_CMC_H
#define ZO_CMC_H

#include "zo_kvo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sensor record. The record is laid out as the exported colour-order helpers
 * take it (sensor_layout, 34 bytes): the colour-order code is the eighth
 * 16-bit word (byte 14) and the per-site exposure flags start at the tenth
 * word (byte 18), so a caller can hand this record to those helpers as it is.
 * Every other reader takes the code by name, so this one position serves all
 * of them; a parser must not reorder the head.
 *
 * The colour-order code is the order of the raw data, the one that the black
 * level, the shading tables, the IR tables and the statistics channels are
 * matched against (cmc_nvm_color_order is only the order of the NVM's channel
 * data). Every code fits in 16 bits; readers that keep the code as a 32-bit
 * value widen it, they never read the following word into it. */
typedef struct cmc_sensor {
    uint16_t bit_depth;     /* bits per raw pixel, at most 16; the HDR saturation point uses it */
    uint16_t active_width;  /* pixels */
    uint16_t active_height; /* pixels */
    uint16_t reserved_words[4]; /* not read by the library */
    uint16_t color_order;       /* colour-order code (0-3 Bayer, 4-11 and 256-263 RGB-IR, ...) */
    uint16_t reserved_word;     /* not read; 0 */
    uint8_t exposure_flags[16]; /* per site of the 4 x 4 tile: which exposure the site belongs to */
} cmc_sensor;

/* General record. */
typedef struct cmc_general {
    char header[8];           /* not read */
    char module_identity[16]; /* characters 8 to 23: identity of the camera module, no terminator */
} cmc_general;

/* One name/value pair of the characterization metadata (both NUL-terminated). */
typedef struct cmc_metadata_entry {
    const char *name;
    const char *value;
} cmc_metadata_entry;

typedef struct cmc_metadata {
    uint16_t num_entries;
    const cmc_metadata_entry *entries;
} cmc_metadata;

/* Flag record; patched: `flag_override` is forced to 1 when `flag` is 0. The
 * meaning of both belongs to the characterization parser. */
typedef struct cmc_flags {
    uint16_t flag;
    uint16_t flag_override;
} cmc_flags;

/* Base-ISO record (sensor sensitivity); patched by a non-zero base-ISO tuning
 * record. 0 is read as 100. */
typedef struct cmc_base_iso {
    uint16_t base_iso;
} cmc_base_iso;

/* Gain-stage types. */
enum { cmc_gain_stage_analog = 0, cmc_gain_stage_digital = 1, cmc_gain_stage_digital_extra = 3 };

/* How the codes of a gain stage map to linear gains. */
enum {
    cmc_gain_linear = 0, /* gain = gain_min + code x gain_step */
    cmc_gain_ratio = 1,  /* gain = code / code_scale */
    cmc_gain_stepped = 2 /* gain = steps[code]; AE refines a stepped second stage */
};

/* One gain-stage descriptor: 40 bytes on 64-bit targets. Only `type` (and,
 * for AE, `conversion` of the second stage) is read outside the sensor-unit
 * conversions. Valid codes are code_min..code_max. */
typedef struct cmc_gain_stage {
    uint32_t type;       /* cmc_gain_stage_analog, _digital or _digital_extra */
    uint32_t conversion; /* cmc_gain_linear, _ratio or _stepped */
    float gain_min;      /* linear: gain of code 0 */
    float gain_step;     /* linear: gain per code, > 0 */
    uint16_t code_min;
    uint16_t code_max;
    uint16_t code_scale; /* ratio: code of gain 1.0, > 0 */
    uint16_t num_steps;  /* stepped: entries of `steps`, more than code_max */
    const float *steps;  /* stepped: strictly rising gains, indexed by code */
    uint32_t reserved[2];
} cmc_gain_stage;

/* Gain-stage table: at most four stages, in sensor order. */
typedef struct cmc_gain_stages {
    uint32_t num_stages;
    const cmc_gain_stage *stages;
} cmc_gain_stages;

/* Sensor-timing record: the sensor's largest frame. 0 means no limit. */
typedef struct cmc_sensor_timing {
    uint32_t max_frame_length_lines;
    uint32_t max_line_length_pixels;
} cmc_sensor_timing;

/* Bounds of one ratio, the longer exposure's value over the shorter one's.
 * A bound of 0 or less is not given. */
typedef struct exposure_ratio_bounds {
    float min;
    float max;
} exposure_ratio_bounds;

/* Multi-exposure ratio limits. The three pairs bound, in order, the exposure
 * time, the analog-stage gain and the digital-stage gain. */
typedef struct exposure_ratio_limits {
    uint32_t reserved[2];
    float min_time_ratio;                 /* <= 0: none */
    float max_time_ratio;                 /* <= 0: none */
    exposure_ratio_bounds first_pair[3];  /* shortest against longest exposure */
    exposure_ratio_bounds other_pairs[3]; /* neighbouring exposures of plans of three or more */
} exposure_ratio_limits;

/* Iris scale, in the order the DC-iris controller takes it. */
typedef struct cmc_iris_positions {
    int16_t min_position;
    int16_t start_position;
    int16_t max_position;
} cmc_iris_positions;

/* Iris kinds. */
enum { cmc_iris_fixed = 0, cmc_iris_dc = 1 };

/* The ND-filter transmittance that lets all light through. Both readers of
 * the transmittance, the total exposure of the statistics and the total
 * target exposure of auto exposure, divide by this one value: with different
 * scales the exposure AE aims at and the exposure it finds in the statistics
 * would disagree whenever the filter is in. */
enum { cmc_nd_transmittance_unity = 256 };

/* Optomechanics record: the lens, its actuator with the focus calibration,
 * the ND filter and the iris. The focus fields come first, in the order the
 * focus-range builders read them. Distance codes are the actuator-independent
 * codes of the reference distances; calibration positions are lens positions
 * (actuator codes) measured at the two calibration codes. */
typedef struct cmc_optomechanics {
    uint8_t actuator_kind;          /* kind 2 subtracts offset_a, kind 0 adds offset_b */
    uint16_t offset_a;              /* lens positions; also the shift per unit tilt pointing up */
    uint16_t offset_b;              /* lens positions; also the shift per unit tilt pointing down */
    uint16_t distance_codes[7];     /* codes of reference distances 7, 6, 5, 4, 3, 2, 1 */
    uint16_t calibration_code_far;  /* c1 */
    uint16_t calibration_code_near; /* c2 */
    uint16_t distance_code_8;       /* code of reference distance 8 (end of travel) */
    int16_t calibration_position_far;  /* p1, lens position at c1 */
    int16_t calibration_position_near; /* p2, lens position at c2 */
    int32_t lens_position_max;
    int32_t lens_position_min;
    uint16_t focal_length; /* units of 10 um */
    uint16_t
        lens_extension_um[7];  /* from infinity to 85, 100, 300, 500, 950, 1200 mm and hyperfocal */
    uint16_t min_distance_cm;  /* nearest focusing distance */
    uint16_t pixel_size;       /* 0.01 um (140 = 1.4 um); two pixels blur the hyperfocal distance */
    uint16_t pixel_size_2;     /* the other pixel dimension; stored only */
    uint32_t movement_time_us; /* time of one lens movement */
    /* Light the ND filter lets through, cmc_nd_transmittance_unity = 1.0; 0:
     * no ND filter, the exposure is then taken as unfiltered. */
    uint16_t nd_transmittance;
    uint16_t iris_kind; /* cmc_iris_fixed or cmc_iris_dc */
    cmc_iris_positions iris;
    /* Non-zero: the lens has the aperture of cmc_data.aperture. The AE
     * aperture result and the lens model need this flag and the record; the
     * exposure totals need only the record, and the exposure's own F-number
     * (-1 without an aperture) keeps them unscaled otherwise. */
    uint8_t has_aperture;
} cmc_optomechanics;

/* Aperture record. */
typedef struct cmc_aperture {
    uint16_t fnumber_x100; /* reference F-number x 100 (240 = F/2.4) */
} cmc_aperture;

/* A red and a blue value, Q10 (1024 = 1.0): a chromaticity R/G, B/G or a
 * pair of R and B gains. */
typedef struct cmc_rb_pair {
    uint16_t r;
    uint16_t b;
} cmc_rb_pair;

/* Flash record: the flashes and the chromaticity of each (Q10). */
typedef struct cmc_flash {
    uint16_t num_flashes;
    const cmc_rb_pair *chromaticity; /* num_flashes entries */
} cmc_flash;

/* Flash white point (Q10) with the size of the flash white map; patched: the
 * first build of an instance scales R and B by the NVM calibration. The map
 * travels in cmc_data.flash_white_map and has no count of its own: without
 * this record the map is unusable and readers treat it as absent. */
typedef struct cmc_flash_white_point {
    uint16_t r;
    uint16_t b;
    uint16_t num_map_points; /* entries of cmc_data.flash_white_map */
} cmc_flash_white_point;

/* Gamut of one flash ratio: its white point and its chromaticity polygon
 * (Q10 R/G, B/G). */
typedef struct cmc_flash_gamut {
    cmc_rb_pair white_point;
    uint16_t num_points;
    const cmc_rb_pair *points;
} cmc_flash_gamut;

/* Flash gamuts, ordered by flash ratio. */
typedef struct cmc_flash_gamut_set {
    uint16_t num_gamuts;
    const cmc_flash_gamut *gamuts;
} cmc_flash_gamut_set;

/* Light-source list entry. Despite their names, r_gain and b_gain hold the
 * sensor chromaticity of a grey surface under the light source, R/G and B/G:
 * the white-balance gains that neutralise it are their inverses (G/R, G/B).
 * The NVM calibration compares them with the module's measured R/G and B/G. */
typedef struct cmc_light_source {
    uint16_t x;      /* CIE x, 65536 = 1.0 */
    uint16_t y;      /* CIE y, 65536 = 1.0 */
    uint16_t r_gain; /* R/G of a grey, Q10 */
    uint16_t b_gain; /* B/G of a grey, Q10 */
} cmc_light_source;

/* Light-source type codes (the light_id of the records below) number the
 * illuminants 1 to 24 as the characterization does; the library names no
 * illuminant by its code. It matches codes between records, and light-source
 * estimation lets codes 1, 12 and 20 share their votes, as do 6 and 9, and 10
 * and 19. */

/* Colour entry of a light source: its sensor chromaticity and its two
 * colour-correction matrices (the colour weighting takes the second when its
 * selector is set). */
typedef struct cmc_light_source_colour {
    uint32_t light_id;     /* light-source type code */
    uint16_t r_g;          /* sensor R/G, 256 = 1.0 */
    uint16_t b_g;          /* sensor B/G, 256 = 1.0 */
    int32_t ccm_q16[2][9]; /* first and second matrix, Q16 */
} cmc_light_source_colour;

/* Characterized light sources: `list` and `colours` are parallel arrays of
 * num_light_sources entries, either may be NULL. They stay two arrays because
 * the list is copied and matched as a block of four u16 per source (the NVM
 * calibration, the locus build, the AWB reference gains), while the colour
 * entries serve the colour weighting, each in the scale its readers take. */
typedef struct cmc_light_sources {
    uint16_t reserved; /* not read */
    uint16_t num_light_sources;
    const cmc_light_source *list;
    const cmc_light_source_colour *colours;
} cmc_light_sources;

/* Advanced colour matrices of one light source: a base matrix and one matrix
 * per hue sector, Q16. */
typedef struct cmc_acm_light {
    uint32_t light_id; /* light-source type code */
    int32_t base_q16[9];
    const int32_t (*sectors_q16)[9]; /* num_sectors matrices */
} cmc_acm_light;

typedef struct cmc_acm {
    uint32_t num_light_sources;
    uint32_t num_sectors;
    const cmc_acm_light *lights;
} cmc_acm;

/* Black level measured at one exposure time and gain, per site of the 4 x 4
 * tile (row = pixel row, column = pixel column), in raw-pixel units. */
typedef struct cmc_black_level_entry {
    uint32_t exposure_time_us;
    float gain;
    float level[16];
} cmc_black_level_entry;

typedef struct cmc_black_level {
    uint32_t num_entries;
    const cmc_black_level_entry *entries;
} cmc_black_level;

/* Colour order of the NVM channel data. */
typedef struct cmc_nvm_color_order {
    uint16_t reserved; /* not read */
    uint16_t color_order;
} cmc_nvm_color_order;

/* Lens-shading tables of one light source: 152 bytes on 64-bit targets.
 * Gains are fixed point with `fraction_bits` (1.0 = 1 << fraction_bits,
 * typically 12; at most 15, so that 1.0 fits the 16-bit gains). */
typedef struct cmc_lsc_light_source {
    uint32_t light_id; /* light-source type code 1..24 */
    float r_g;         /* sensor chromaticity */
    float b_g;
    float x; /* CIE chromaticity */
    float y;
    uint16_t fraction_bits;
    const uint16_t
        *tables[16]; /* width x height gains per site, row-major; NULL: site without table */
} cmc_lsc_light_source;

/* Lens-shading record. */
typedef struct cmc_lsc {
    int8_t site_color_id[16];   /* per site; negative: the site has no table */
    uint16_t num_light_sources; /* the library uses at most 24 */
    uint16_t width;             /* table cells */
    uint16_t height;
    const cmc_lsc_light_source *light_sources;
} cmc_lsc;

/* Chromaticity of a calibrated light source. */
typedef struct cmc_light_chromaticity {
    uint32_t light_id; /* light-source type code */
    float r_g;         /* sensor chromaticity */
    float b_g;
    float x; /* CIE chromaticity */
    float y;
} cmc_light_chromaticity;

/* IR calibration of one light source: three correction planes of
 * grid_width x grid_height values stored one after the other. */
typedef struct cmc_ir_light_source {
    cmc_light_chromaticity light;
    const uint16_t *planes;
} cmc_ir_light_source;

/* IR value of one light source; the table has a 16-byte stride. */
typedef struct cmc_ir_value {
    float ir_value;
    float reserved[3];
} cmc_ir_value;

/* IR record of an RGB-IR sensor. The offsets of the count and the grid size
 * are fixed. */
typedef struct cmc_ir {
    uint8_t header[24];         /* not read */
    uint16_t num_light_sources; /* byte 0x18 */
    uint16_t reserved;
    uint16_t grid_width;                      /* byte 0x1c */
    uint16_t grid_height;                     /* byte 0x1e */
    const cmc_ir_light_source *light_sources; /* num_light_sources entries */
    const cmc_ir_value *ir_values;            /* num_light_sources entries */
} cmc_ir;

/* One entry of the IR light-source remap. */
typedef struct cmc_ir_remap_entry {
    int32_t light_id; /* light-source type code */
    float value;      /* negative: not remappable */
} cmc_ir_remap_entry;

/* IR light-source remap; the library reads at most 30 entries. */
typedef struct cmc_ir_remap {
    uint32_t num_entries;
    const cmc_ir_remap_entry *entries;
} cmc_ir_remap;

/* A run of the valid-pixel map: `length` pixels, valid when `flag` is 1. */
typedef struct cmc_optical_run {
    uint16_t length;
    uint16_t flag;
} cmc_optical_run;

/* Optical record: the image circle, either as a run-length valid-pixel map
 * (kind 200 or less) or as a radius (kind above 200). The run lengths add up
 * to map_width x map_height; a reader stops at the end of the raster and
 * ignores what lies beyond it. */
typedef struct cmc_optical {
    uint8_t kind;
    uint16_t map_width; /* pixels of the map raster */
    uint16_t map_height;
    uint32_t num_runs;
    const cmc_optical_run *runs; /* row by row over the map raster */
    uint16_t radius;             /* sensor pixels; kind above 200 */
} cmc_optical;

/* Canonical gamut of one light source: 32 bytes on 64-bit targets. The
 * vertex list is closed (its last vertex repeats the first). */
typedef struct cmc_canonical_gamut {
    uint32_t light_id; /* light-source type code */
    uint16_t reserved;
    uint16_t x;            /* CIE x, 256 = 1.0; byte 6 */
    uint16_t y;            /* CIE y, 256 = 1.0; byte 8 */
    uint16_t num_vertices; /* byte 10 */
    uint32_t reserved2;
    const uint16_t *r_g; /* byte 16: num_vertices values, 256 = 1.0 */
    const uint16_t *b_g; /* byte 24 */
} cmc_canonical_gamut;

typedef struct cmc_canonical_gamuts {
    uint16_t num_gamuts;
    const cmc_canonical_gamut *gamuts;
} cmc_canonical_gamuts;

/* Sensor noise record; the model starts at byte 8. */
typedef struct cmc_noise {
    uint32_t reserved[2];
    float noise_model[5];
} cmc_noise;

/* CCT locus curve in the sensor plane: y = c[0] + c[3] (x + c[1])^c[2], and
 * the CCT law c[4] + c[5] c[6]^d along its extension, d the distance from the
 * first locus point. */
typedef struct cmc_locus_curve {
    float c[7];
} cmc_locus_curve;

struct cmc_data {
    const cmc_general *general;
    const char *name; /* NUL-terminated, or NULL */
    const cmc_metadata *metadata;
    const cmc_sensor *sensor;
    cmc_flags *flags;       /* patched */
    cmc_base_iso *base_iso; /* patched */
    const cmc_gain_stages *gain_stages;
    const cmc_sensor_timing *sensor_timing;
    const exposure_ratio_limits *ratio_limits;
    const cmc_optomechanics *optomechanics;
    const cmc_aperture *aperture;
    const cmc_flash *flash;
    cmc_flash_white_point *flash_white_point; /* patched */
    cmc_rb_pair *flash_white_map; /* patched; flash_white_point->num_map_points entries */
    const cmc_flash_gamut_set *flash_gamuts;
    const cmc_light_sources *light_sources;
    const cmc_acm *acm;
    const cmc_black_level *black_level;
    const cmc_nvm_color_order *nvm_color_order;
    const cmc_lsc *lsc;
    const cmc_ir *ir;
    const cmc_ir_remap *ir_remap;
    const cmc_optical *optical;
    const cmc_canonical_gamuts *canonical_gamuts;
    const cmc_noise *noise;
    const cmc_locus_curve *locus_curve;
    const void *module_info; /* opaque to the library: stored, not read */
    const void *supplement;  /* opaque: only its presence is reported */
};

#ifdef __cplusplus
}

#include <cstddef>

static_assert(offsetof(cmc_sensor, color_order) == 14, "colour order is the eighth word");
static_assert(offsetof(cmc_sensor, exposure_flags) == 18, "flags start at the tenth word");
static_assert(sizeof(cmc_sensor) == 34, "the sensor record is the colour-order helpers' layout");
static_assert(offsetof(cmc_general, module_identity) == 8, "identity is characters 8 to 23");
static_assert(sizeof(exposure_ratio_limits) == 64, "ratio limits layout");
static_assert(offsetof(exposure_ratio_limits, first_pair) == 16, "ratio limits layout");
static_assert(offsetof(exposure_ratio_limits, other_pairs) == 40, "ratio limits layout");
static_assert(sizeof(exposure_ratio_bounds[3]) == 6 * sizeof(float), "a pair block is six floats");
static_assert(offsetof(cmc_ir, num_light_sources) == 0x18, "IR light-source count offset");
static_assert(offsetof(cmc_ir, grid_width) == 0x1c, "IR grid width offset");
static_assert(offsetof(cmc_ir, grid_height) == 0x1e, "IR grid height offset");
static_assert(sizeof(cmc_ir_value) == 16, "IR values have a 16-byte stride");
static_assert(offsetof(cmc_noise, noise_model) == 8, "noise model starts at byte 8");
static_assert(offsetof(cmc_canonical_gamut, x) == 6, "canonical gamut layout");
static_assert(offsetof(cmc_canonical_gamut, num_vertices) == 10, "canonical gamut layout");
static_assert(sizeof(cmc_iris_positions) == 6, "three i16 iris positions");
static_assert(sizeof(cmc_light_source) == 8, "light-source list entries are four u16");
static_assert(sizeof(cmc_rb_pair) == 4, "flash chromaticities are u16 pairs");
#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 8
static_assert(sizeof(cmc_gain_stage) == 40, "40-byte gain-stage descriptors");
static_assert(sizeof(cmc_lsc_light_source) == 152, "152-byte shading entries");
static_assert(offsetof(cmc_canonical_gamut, r_g) == 16, "canonical gamut layout");
static_assert(offsetof(cmc_canonical_gamut, b_g) == 24, "canonical gamut layout");
static_assert(sizeof(cmc_canonical_gamut) == 32, "32-byte canonical gamuts");
#endif
#endif

#endif /* ZO_CMC_H */
