/*
 * zo_kvo: per-frame camera control (auto exposure, auto focus, auto white
 * balance, tone mapping, colour and lens-shading adaptation, scene detection).
 *
 * This is the whole public boundary of the library: every entry point and every
 * record that crosses it. The header is self-contained and valid C99 and C++.
 *
 * Ownership, for every entry point below:
 * - Input records are built by the caller and read only during the call; the
 *   library keeps copies of what it needs, never the caller's pointers.
 * - Records handed out through an output pointer belong to the library. They
 *   stay valid until the next call of the same entry point, a re-tuning
 *   (zo_kvo_set_tuning) or the destruction of the instance, and are read-only
 *   for the caller. The caller hands several of them back unchanged with the
 *   statistics of the frame they were applied to.
 * - A NULL argument fails with result_bad_argument before anything happens;
 *   past that check an output pointer is cleared before the work starts.
 *
 * Units: exposure times in microseconds, timestamps in microseconds, image and
 * face coordinates in a 0..8192 space, sensor chromaticities as R/G and B/G,
 * colour-temperatures in kelvin, convergence times in seconds.
 *
 * One frame, in this order (tools/example_camera.c does it step by step):
 *  1. zo_kvo_statistics_set_v4: the frame's statistics, with the records that
 *     were in effect when it was exposed: the ae_results that set its
 *     exposure, and the awb_results, pa_results_v1 and sa_results (as
 *     shading_tables) that the ISP applied to it. The library's ae_results go
 *     back as they were returned. The first frame, exposed before any AE run,
 *     may come without AE results; AE then takes its cold start. The RGBS
 *     grids, AF grids and histograms are taken only with an ae_results record
 *     that names their exposures, so a camera that wants its first frame
 *     analysed describes its start exposure in an ae_results of its own, each
 *     stage_count equal to the characterization's gain-stage count (2 without
 *     a gain-stage table), or the set is refused. A set whose first flash
 *     result has status 2 or 3 goes into the flash frame slot, every other
 *     into the normal one, so the last normal frame stays readable while
 *     flash frames come in.
 *  2. zo_kvo_ae_run_v1: plan entry 0 of each exposure is the exposure of the
 *     next frame.
 *  3. zo_kvo_awb_run_v1, after AE: it reads what AE left in the frame.
 *  4. zo_kvo_af_run: it needs neither AE nor AWB and may run beside them,
 *     except on a pre-flash frame: there AE limits the flash exposure by the
 *     focus distance AF leaves in the frame, so AF goes first.
 *  5. zo_kvo_gbce_run (the tone module), after AE.
 *  6. zo_kvo_pa_run_v1 with this frame's awb_results and the exposure the
 *     colour parameters are for (AE's new plan entry 0).
 *  7. zo_kvo_sa_run_v2 with this frame's awb_results.
 *  8. zo_kvo_dsd_run with this frame's af_results.
 *  9. zo_kvo_scd_run.
 * Then the camera programs sensor, lens, flash and ISP from the results and
 * hands the records back with the statistics of the frame they set. Motion
 * events go in through zo_kvo_sensor_events_set_v1 whenever they arrive. The
 * next AE run rewrites its results in place: a sensor that applies an
 * exposure more than one frame later needs a copy of them, with the arrays
 * they point to, for the frame it sets.
 *
 * Threads: the library starts none and takes no lock at its entry points.
 * The caller serialises creation, destruction and re-tuning against every
 * other call, the calls that reach one module, and the statistics and
 * sensor-event intakes against the runs that read them; the runs of
 * different modules may overlap in the order above (AE, AWB and AF from
 * three threads, AWB after AE). What one run leaves the others in the frame
 * is written and read whole under a lock inside the library, so a run beside
 * its writer reads it as the writer's last step left it, never half written.
 * The thread paragraph of the sources' README.md gives exactly which calls
 * may overlap.
 */
#ifndef ZO_KVO_H
#define ZO_KVO_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ZO_KVO_API
#elif defined(__GNUC__)
#define ZO_KVO_API __attribute__((visibility("default")))
#else
#define ZO_KVO_API
#endif

/*
 * Compile-time check usable from C99 and C++. The name must be unique in the
 * translation unit; in C99 it becomes a typedef of a negative-size array when
 * the condition fails.
 */
#if defined(__cplusplus)
#define ZO_KVO_STATIC_ASSERT(cond, name) static_assert(cond, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZO_KVO_STATIC_ASSERT(cond, name) _Static_assert(cond, #name)
#else
#define ZO_KVO_STATIC_ASSERT(cond, name) typedef char zo_kvo_static_assert_##name[(cond) ? 1 : -1]
#endif

/*
 * Layouts that hold pointers, or 64-bit fields whose alignment differs between
 * 32-bit ABIs, are checked only where pointers are 64-bit.
 */
#if defined(UINTPTR_MAX) && UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
#define ZO_KVO_POINTERS_64 1
#else
#define ZO_KVO_POINTERS_64 0
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------- */
/* Codes and enumerations                                                      */
/* ------------------------------------------------------------------------- */

/* Status of every function; single-bit values, at times OR-combined. */
typedef enum result_code {
    result_ok = 0,
    result_failed = 2,
    result_out_of_memory = 4,
    result_bad_data = 8,
    result_bad_state = 16,
    result_bad_argument = 32,
    result_unsupported = 64
} result_code;

/* First argument of the log function. */
typedef enum log_level { log_error = 0, log_info = 1, log_perf = 2 } log_level;

/* Element type of a makernote record. */
typedef enum mkn_data_type {
    mkn_data_u8 = 2,
    mkn_data_s16 = 3,
    mkn_data_u16 = 4,
    mkn_data_s32 = 5,
    mkn_data_u32 = 6,
    mkn_data_char = 9,
    mkn_data_float = 14
} mkn_data_type;

/*
 * Scene-mode bits of discrete scene detection. The caller enables an OR of them
 * (dsd_run_input.scene_mode_mask) and gets back one of them or dsd_mode_none.
 * 0x2 is not used.
 */
typedef enum dsd_scene_modes {
    dsd_mode_none = 0x0,
    dsd_mode_face = 0x1,
    dsd_mode_face_dark = 0x4,
    dsd_mode_low_light = 0x8,
    dsd_mode_motion = 0x10,
    dsd_mode_bright_segment = 0x20,
    dsd_mode_blue_upper_third = 0x40,
    dsd_mode_edge_pattern = 0x80,
    dsd_mode_dark_highlights = 0x100,
    dsd_mode_face_motion = 0x200,
    dsd_mode_face_close = 0x400,
    dsd_mode_rectangular_object = 0x800
} dsd_scene_modes;

/*
 * flicker_reduction_mode values. As the caller's input 3 asks for automatic
 * detection; as a detection result the same value says no mains flicker was
 * decided.
 */
typedef enum flicker_reduction_mode {
    flicker_mode_50hz = 1,
    flicker_mode_60hz = 2,
    flicker_mode_auto = 3,
    flicker_none = 3
} flicker_reduction_mode;

/* ------------------------------------------------------------------------- */
/* Opaque records                                                              */
/* ------------------------------------------------------------------------- */

/* The library instance; created by zo_kvo_init, destroyed by zo_kvo_deinit. */
typedef struct zo_kvo_handle zo_kvo_handle;

/* Owned by the platform's sibling libraries (makernote container and the
 * caller's characterization parser). */
typedef struct makernote makernote;
typedef struct cmc_data cmc_data;

/* ------------------------------------------------------------------------- */
/* Byte blocks                                                                 */
/* ------------------------------------------------------------------------- */

/*
 * A byte block: the tuning file, the NVM bytes and kvod_data in; kvod_data out
 * (then the bytes belong to the library).
 */
typedef struct binary_data {
    void *data;
    uint32_t size; /* bytes */
} binary_data;

/* ------------------------------------------------------------------------- */
/* Exposure                                                                    */
/* ------------------------------------------------------------------------- */

/* One gain stage of an exposure. */
typedef struct gain_stage {
    int32_t type; /* characterization stage type: 0 analog, 1 digital; -1 unused */
    float gain;
} gain_stage;

/*
 * One exposure in physical units. Produced by auto exposure, handed back with
 * the statistics and to the parameter adaptor. Written whole as a 72-byte
 * debug record.
 */
typedef struct exposure_parameters {
    uint32_t exposure_time; /* microseconds */
    float analog_gain;      /* 1.0 without an analog stage */
    float digital_gain;     /* 1.0 without a digital stage */
    float aperture_fnumber; /* -1.0: fixed aperture */
    /* Microseconds x gain: exposure_time x the product of the stage gains,
     * x (the lens's own F-number / aperture_fnumber)^2 with an aperture,
     * x the ND filter's transmittance with the filter in; rounded. */
    uint32_t total_target_exposure;
    uint8_t nd_filter; /* ND filter in */
    /* ISO equivalent of the gain: the characterization's base ISO (100
     * without one) x the product of the stage gains, rounded. */
    int32_t iso;
    gain_stage stages[4];
    /* The characterization's gain-stage count (2 without a gain-stage
     * table); statistics that hand back another count are refused. */
    uint32_t stage_count;
    uint32_t low_limit_total;  /* minimum total gain x minimum exposure time */
    uint32_t high_limit_total; /* maximum total gain x maximum exposure time */
} exposure_parameters;

/* The same exposure in sensor register units. */
typedef struct sensor_units {
    uint16_t fine_integration;   /* pixels */
    uint16_t coarse_integration; /* lines */
    uint16_t analog_code;        /* gain code of the analog stage */
    uint16_t digital_code;       /* gain code of the digital stage */
    uint16_t line_length;        /* pixels */
    uint16_t frame_length;       /* lines */
    uint16_t stage_codes[4];     /* gain code of each stage */
} sensor_units;

/*
 * Sensor timing for one exposure (caller input). The library never writes
 * into the caller's descriptors.
 */
typedef struct sensor_descriptor {
    float pixel_clock_mhz;
    uint16_t line_length_pixels;
    uint16_t frame_length_lines;
    uint16_t vertical_blanking_lines;
    uint16_t fine_integration_min;
    uint16_t fine_integration_margin;
    uint16_t coarse_integration_min;
    uint16_t coarse_integration_margin; /* lines the frame must exceed the integration by */
    /* 0 an ordinary sensor mode. Any other value is a mode in which AE skips
     * its face hold, its face slow-down and its damping of lux changes; with
     * face metering on and no face in view, 1 and 4 also cap the target at
     * the level where the highlights reach the tuned highlight level (fully
     * below the tuned lux ramp, less across it, not above it) and 2 caps it
     * always. 5 asks for mode-switch advice (ZO_KVO_AE_FLAG_MODE_SWITCH_REQUEST)
     * and otherwise runs as 0. */
    uint32_t mode;
} sensor_descriptor;

/* AE metering weights, one byte per cell, row by row. */
typedef struct weight_grid {
    uint16_t width;
    uint16_t height;
    uint8_t *weights; /* width x height */
} weight_grid;

/* Flash command of one flash. */
typedef struct flash_result {
    uint32_t status; /* 0 none, 1 continuous, 2 pre-flash, 3 main flash, 4 hold */
    uint8_t power;   /* percent */
} flash_result;

/* DC-iris command. */
typedef struct aperture_result {
    float fnumber;         /* -1.0 without an aperture */
    uint32_t iris_command; /* 0 none, 1 go to position, 2 open fully, 3 close fully */
    int32_t iris_position;
} aperture_result;

/* Per-exposure result of auto exposure. */
typedef struct ae_exposure_result {
    uint32_t index;                  /* exposure slot this result fills */
    exposure_parameters *parameters; /* four plan entries; entry 0 is the next frame */
    sensor_units *units;             /* four plan entries, beside parameters */
    float distance;                  /* distance from convergence, EV */
    uint8_t converged;
    uint32_t plan_count; /* plan entries that apply: 1 or 4 */
    uint32_t *plan_ids;  /* four */
} ae_exposure_result;

/* Bits of ae_results.flags. */
#define ZO_KVO_AE_FLAG_LONG_EXPOSURE 0x1u
#define ZO_KVO_AE_FLAG_DYNAMIC_RANGE_HINT 0x2u
#define ZO_KVO_AE_FLAG_MODE_SWITCH_REQUEST 0x4u
#define ZO_KVO_AE_FLAG_NEXT_EXPOSURE_INDEX 0x8u

/*
 * Result of auto exposure (zo_kvo_ae_run, zo_kvo_ae_run_v1). Lives as long as
 * the instance at the same address; contents change with every run.
 */
typedef struct ae_results {
    ae_exposure_result *exposures; /* ten records */
    uint32_t exposure_count;       /* meaningful records, 1..10 */
    struct weight_grid *weight_grid;
    flash_result *flash;           /* two entries */
    uint32_t flash_count;          /* entries that apply */
    float lux;                     /* filtered lux level of the analysed frame */
    uint32_t flags;                /* ZO_KVO_AE_FLAG_* */
    uint32_t applied_flicker_mode; /* flicker_reduction_mode used for the exposure times */
    aperture_result *aperture;
    uint8_t tone_switch_previous;   /* internal to auto exposure */
    uint32_t tone_switch_countdown; /* internal to auto exposure */
} ae_results;

/* Metering point (x, y) in the 0..8192 space. */
typedef struct exposure_coordinate {
    int32_t x;
    int32_t y;
} exposure_coordinate;

/* Metering window in the 0..8192 space. */
typedef struct exposure_window {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} exposure_window;

/*
 * Tri-state feature switches of auto exposure: 0 as tuned, 1 off, 2 on.
 * "As tuned" is the default feature mask of the main AE tuning record (record
 * 261, the u32 at offset 0x0c; bit 1 backlight compensation, bit 2 face
 * metering). The built-in tuning, used when the tuning file has no record
 * 261, has a mask of 0: face metering is off, so faces do not steer the
 * exposure unless the tuning sets bit 2 (value 4) or the run asks for it with
 * face_metering = 2.
 */
typedef struct ae_feature_switches {
    int32_t motion_compensation;
    int32_t backlight_compensation;
    int32_t face_metering;
    int32_t flash_hold;
    int32_t backlight_flash;
    int32_t continuous_flicker_detection;
} ae_feature_switches;

/* Manual exposure limits; a value of 0 or less is not given. */
typedef struct ae_manual_limits {
    int32_t min_exposure_time_us;
    int32_t max_exposure_time_us;
    int32_t min_frame_time_us;
    int32_t max_frame_time_us;
    int32_t min_iso;
    int32_t max_iso;
} ae_manual_limits;

/*
 * Input of zo_kvo_ae_run_v1. Every pointer may be NULL; per-exposure arrays
 * hold num_exposures entries (at most 10).
 */
typedef struct ae_run_input_v1 {
    uint32_t num_exposures;
    /* Capture use. With operation_mode it picks the tuning's exposure-limit
     * set: the first selection entry of the tuning whose capture use and
     * operation mode equal the low bytes of the two; set 1 when none does.
     * 1 is a still capture. */
    uint32_t frame_use;
    /* 0 auto (flash when the exposure needs it or the scene is backlit), 1 on,
     * any other value off. 2 also skips the hold of the exposure at the start
     * of a still capture (flash result status 4). */
    uint32_t flash_mode;
    uint32_t operation_mode; /* with frame_use, picks the exposure-limit set */
    /* Picks the metering weight grid: the tuning's grid for this mode (the
     * built-in tuning has 0, broad and centre-weighted, and 1, narrow and
     * centred); a mode the tuning has no grid for keeps the grid of the
     * previous run. Mode 0 with priority_mode 1 or 2 weighs every cell
     * alike. */
    uint32_t metering_mode;
    /* Scales the tuned target level: 1 by 0.25 (a darker picture that spares
     * the highlights), 2 by 1.3 (a brighter one); other values leave it. */
    uint32_t priority_mode;
    uint32_t flicker_reduction_mode;
    const sensor_descriptor *sensor_descriptors;
    uint32_t num_sensor_descriptors;
    const struct exposure_window *exposure_window;
    const struct exposure_coordinate *exposure_coordinate;
    float ev_shift;                        /* stops */
    const uint32_t *manual_exposure_times; /* microseconds; 0 = none */
    const float *manual_analog_gains;      /* 0 or less = none */
    const int32_t *manual_iso;             /* 0 or less = none */
    const ae_feature_switches *feature_switches;
    const ae_manual_limits *manual_limits;
    const uint32_t *manual_total_target_exposures;
    uint32_t dc_iris_command;
    /* Seconds; negative: as tuned. A time longer than the instance's ceiling,
     * the tuned time or 8 s whichever is longer, is held at the ceiling (and
     * the first such is logged): AE's filters are made with room for it. */
    float manual_convergence_time;
} ae_run_input_v1;

/* Input of the legacy zo_kvo_ae_run: ae_run_input_v1 without manual totals. */
typedef struct ae_run_input {
    uint32_t num_exposures;
    uint32_t frame_use;      /* as in v1; 1 also turns a convergence time of -1.0 into 0.0 */
    uint32_t flash_mode;     /* as in v1 */
    uint32_t operation_mode; /* as in v1 */
    uint32_t metering_mode;  /* as in v1 */
    uint32_t priority_mode;  /* as in v1 */
    uint32_t flicker_reduction_mode;
    const sensor_descriptor *sensor_descriptors;
    uint32_t num_sensor_descriptors;
    const struct exposure_window *exposure_window;
    const struct exposure_coordinate *exposure_coordinate;
    float ev_shift;
    const uint32_t *manual_exposure_times;
    const float *manual_analog_gains;
    const int32_t *manual_iso;
    const ae_feature_switches *feature_switches;
    const ae_manual_limits *manual_limits;
    uint32_t dc_iris_command;
    float manual_convergence_time;
} ae_run_input;

/* ------------------------------------------------------------------------- */
/* White balance                                                               */
/* ------------------------------------------------------------------------- */

/*
 * Result of auto white balance; handed back with the statistics and passed to
 * the parameter and shading adaptors.
 */
typedef struct awb_results {
    float accurate_r_per_g; /* estimated white point */
    float accurate_b_per_g;
    float final_r_per_g; /* white point to apply */
    float final_b_per_g;
    uint32_t cct;                    /* kelvin, of the accurate white point */
    float distance_from_convergence; /* 0 converged .. 1 */
} awb_results;

/* Caller's CCT range for operation mode 8, kelvin. */
typedef struct awb_cct_range {
    uint32_t min_cct;
    uint32_t max_cct;
} awb_cct_range;

/* Caller's white coordinate for operation mode 9, each in 0..8191. */
typedef struct awb_white_coordinate {
    int32_t x;
    int32_t y;
} awb_white_coordinate;

/* Input of zo_kvo_awb_run_v1. */
typedef struct awb_run_input_v1 {
    /* The CCT range that the white point is searched in (defaults in kelvin;
     * presets 0 to 7 can be tuned):
     *   0 none, automatic;
     *   1 to 7 presets 0 to 6: 5000-7000, 5500-9000, 6000-7000, 2700-5500,
     *     2700-3100, 2700-3000, 2700-6000;
     *   8 manual_cct_range;
     *   9 none: the white point of the grid cell at manual_white_coordinate;
     *   10, 11 presets 7, 8: 2700-6500, 1800-2000;
     *   12 flash: the flash white point of the characterization's flash white
     *      map, 5500-6500 when the map holds none;
     *   13, 14 presets 9, 10: 5000-12000, 5000-10000;
     *   above 14 none. */
    uint32_t operation_mode;
    const awb_cct_range *manual_cct_range;
    const awb_white_coordinate *manual_white_coordinate;
    /* Seconds; negative keeps the current one. A time longer than the
     * instance's ceiling, the tuned time or 8 s whichever is longer, is held
     * at the ceiling (and the first such is logged): the white-point filter
     * is made with room for it. */
    float manual_convergence_time;
} awb_run_input_v1;

/* Input of the legacy zo_kvo_awb_run. */
typedef struct awb_run_input {
    uint32_t frame_use;      /* 1 still capture: the convergence time is 0.0 whatever is given */
    uint32_t operation_mode; /* as in awb_run_input_v1 */
    const awb_cct_range *manual_cct_range;
    const awb_white_coordinate *manual_white_coordinate;
    float manual_convergence_time;
} awb_run_input;

/* ------------------------------------------------------------------------- */
/* Focus                                                                       */
/* ------------------------------------------------------------------------- */

/* Result of auto focus. */
typedef struct af_results {
    int32_t status;             /* 0 idle, 1 started, 2 searching, 3 success, 4 failed, 5 depth */
    uint16_t focus_distance_mm; /* of the current lens position; 10000 = infinity */
    int32_t next_lens_position; /* caller's lens-position units */
    /* Image distance of the next lens position, micrometres: the lens's
     * focal length plus its extension (the focal length at infinity). */
    int32_t focal_distance;
    int32_t lens_action; /* 0 leave the lens, 1 move to next_lens_position */
    uint8_t use_assist_light;
    uint8_t final_position_reached;
} af_results;

/* Result of zo_kvo_af_bracket: twelve entries each. */
typedef struct focus_bracketing_results {
    uint16_t *distances; /* millimetres */
    int32_t *positions;  /* lens positions */
} focus_bracketing_results;

/* Caller's focus rectangle in the 0..8192 space. */
typedef struct focus_rectangle {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} focus_rectangle;

/* Manual focus request (focus mode 3). */
typedef struct manual_focus_params {
    uint32_t distance_mm;
    int32_t lens_position;
    uint32_t focal_distance; /* micrometres, as af_results.focal_distance */
    uint32_t action;         /* 0 keep, 1 distance, 3 focal distance, other: lens_position */
} manual_focus_params;

/* Input of zo_kvo_af_run. */
typedef struct af_run_input {
    /* 0 continuous focus for stills; 1 still focus request (one search with
     * an iteration limit); 3 video (continuous focus); any other value none of
     * these rules. */
    uint32_t frame_use;
    int32_t lens_position; /* when the frame was exposed */
    /* When the last lens movement started, in microseconds on the clock of
     * statistics_input.frame_timestamp: the lens counts as moving until a
     * frame's timestamp lies more than the lens's movement time past it. */
    uint64_t lens_movement_start_timestamp;
    /* 0 auto; 1 infinity; 2 hyperfocal distance; 3 manual (by
     * manual_focus_parameters); 4 no lens control, as is every value above 7;
     * 5, 6 and 7 automatic, run like 0 (5 with search start and restart rules
     * of its own, 7 without the depth search). */
    uint32_t focus_mode;
    uint32_t focus_range;         /* 1 changes the search's near-end test and keeps saturated
                                     regions among the candidates */
    uint32_t focus_metering_mode; /* 1: a new focus_rect restarts the search */
    /* 0 auto, 1 on, as in ae_run_input_v1: below a tuned lux level of its
     * own, each asks for the assist light (af_results.use_assist_light); any
     * other value never does. */
    uint32_t flash_mode;
    const focus_rectangle *focus_rect;
    const manual_focus_params *manual_focus_parameters;
    uint8_t trigger_new_search;
} af_run_input;

/* Input of zo_kvo_af_bracket. */
typedef struct focus_bracketing_input {
    uint8_t num_images; /* at most 12 */
    int32_t start_lens_position;
    uint32_t bracketing_mode; /* 0 centred, 1 increasing, 2 decreasing */
} focus_bracketing_input;

/* ------------------------------------------------------------------------- */
/* Tone, colour and shading                                                    */
/* ------------------------------------------------------------------------- */

/* Result of the tone module (GBCE or GTM). */
typedef struct tone_results {
    float *gamma_lut_r; /* values 0..1; NULL from GTM */
    float *gamma_lut_g;
    float *gamma_lut_b;
    uint32_t gamma_lut_size;
    /* Gains by linear input level, or NULL: entry i is the factor by which a
     * pixel at i / (tone_map_lut_size - 1) of the full scale is multiplied
     * (0 black, the last entry white), so its output level is its input
     * level times the entry. */
    float *tone_map_lut;
    uint32_t tone_map_lut_size; /* 2048, or 0 without a table */
} tone_results;

/* Input of zo_kvo_gbce_run. */
typedef struct tone_run_input {
    int32_t gbce_level;     /* -1 tuned, 0 off (GTM: no tone map), 1 stretch, 2+ blend */
    int32_t tone_map_level; /* -1 tuned, 0 or less none, 2 dynamic, other fixed */
    float ev_shift;         /* stops */
    uint8_t gtm_feature_override;
} tone_run_input;

/* Advanced colour matrices: one 3x3 matrix per hue sector. */
typedef struct pa_acm_set {
    uint32_t sector_count;
    uint32_t *sector_table;
    float (*matrices)[9]; /* sector_count row-major 3x3 matrices */
    uint32_t adaptation_type;
} pa_acm_set;

/* IR correction planes of RGB-IR sensors. */
typedef struct pa_ir_params {
    uint32_t width;
    uint32_t height;
    uint16_t *plane0; /* width x height each */
    uint16_t *plane1;
    uint16_t *plane2;
} pa_ir_params;

/* One channel entry of pa_ir_table. */
typedef struct pa_ir_table_entry {
    uint32_t e0;
    uint32_t e1;
    uint16_t e2;
    uint16_t e3;
    uint16_t e4;
    uint16_t e5;
} pa_ir_table_entry;

/* Per-channel IR values of RGB-IR sensors. */
typedef struct pa_ir_table {
    int8_t site_slots[16]; /* 4x4 tile, row-major; negative: no slot */
    uint32_t count;
    pa_ir_table_entry *entries; /* count entries */
    uint8_t tuning_block[32];
    int32_t tuning_value;
} pa_ir_table;

/*
 * Colour parameters of the parameter adaptor (zo_kvo_pa_run_v1); handed back
 * with the statistics.
 */
typedef struct pa_results_v1 {
    float ccm[9];          /* row-major, output rows R, G, B */
    float black_level[16]; /* 4x4 tile, site (x, y) at 4y + x */
    float color_gains[4];  /* Gr, R, B, Gb */
    uint8_t reserved_block[32];
    uint32_t reserved_word;
    float saturation_factor;
    float luma_level; /* mean bin / top bin of the weighted luma histogram */
    pa_acm_set *acm;
    pa_ir_params *ir_params;
    pa_ir_table *ir_table;
} pa_results_v1;

/* Legacy colour parameters (zo_kvo_pa_run). */
typedef struct pa_results {
    float ccm[9];
    float black_level[4]; /* Gr, R, B, Gb */
    float color_gains[4]; /* Gr, R, B, Gb */
    uint8_t reserved_block[32];
    uint32_t reserved_word;
    float saturation_factor;
    float luma_level;
    pa_acm_set *acm;
    pa_ir_params *ir_params;
    pa_ir_table *ir_table;
} pa_results;

/* Weight of one characterization light source in the shading tables. */
typedef struct sa_light_weight {
    float weight;
    uint32_t light_id; /* light-source type code of the characterization (zo_cmc.h) */
} sa_light_weight;

/*
 * Lens-shading tables of the shading adaptor (zo_kvo_sa_run*); handed back
 * with the statistics (as shading_table_set).
 */
typedef struct sa_results {
    uint16_t *tables[16]; /* per 4x4 site x + 4y; NULL for sites without a table */
    uint16_t width;       /* table cells */
    uint16_t height;
    uint32_t fraction_bits; /* 1.0 = 1 << fraction_bits */
    uint32_t color_order;   /* characterization colour-order code */
    uint8_t updated;        /* 1 when the tables were rebuilt */
    sa_light_weight light_weights[24];
    uint8_t reserved[16];
    float luma_shading_strength; /* 0..1; -1.0 before the first update */
} sa_results;

/* The lens-shading tables in use have the sa_results layout. */
typedef struct sa_results shading_table_set;

/* Sensor crop, compared byte for byte by the shading adaptor. */
typedef struct frame_params {
    uint16_t crop_x; /* sensor pixels */
    uint16_t crop_y;
    uint16_t crop_width;
    uint16_t crop_height;
    uint8_t reserved[4];
} frame_params;

/*
 * Input of zo_kvo_pa_run_v1 and zo_kvo_pa_run. The white points of
 * awb_results (R/G, B/G) and the multipliers must each lie in (0, 1e4], and
 * the exposure's total gain be positive and finite: otherwise the run is
 * refused (result_bad_argument) and the parameters of the last sound run
 * stay.
 */
typedef struct pa_run_input_v1 {
    const struct awb_results *awb_results;
    /* The exposure the colour parameters are for (the frame the ISP will
     * apply them to, set by AE's new plan entry 0): its time and gain pick
     * the black level. */
    const struct exposure_parameters *exposure_parameters;
    const float *color_gains; /* four multipliers Gr, R, B, Gb, or NULL */
    uint8_t use_tone_saturation;
} pa_run_input_v1;

/* Input of zo_kvo_sa_run_v1 and zo_kvo_sa_run_v2. White points of awb_results
 * that are not positive and finite keep the tables and weights of the last
 * run (updated 0). */
typedef struct sa_run_input_v1 {
    const struct frame_params *frame_params;
    const struct awb_results *awb_results; /* NULL: a default colour temperature */
    float convergence_time;                /* seconds; negative keeps the current one */
} sa_run_input_v1;

/* Input of the legacy zo_kvo_sa_run. */
typedef struct sa_run_input {
    uint32_t frame_use; /* 1 still capture: convergence time 0.0; otherwise the current one */
    const struct frame_params *frame_params;
    const struct awb_results *awb_results;
} sa_run_input;

/* ------------------------------------------------------------------------- */
/* Scene detection                                                             */
/* ------------------------------------------------------------------------- */

/* Input of zo_kvo_dsd_run. */
typedef struct dsd_run_input {
    const struct af_results *af_results; /* of this frame, or NULL */
    uint32_t scene_mode_mask;            /* OR of dsd_scene_modes */
} dsd_run_input;

/* Scene mode reported by zo_kvo_dsd_run: one dsd_scene_modes bit or 0. */
typedef int32_t dsd_results;

/* Result of scene-change detection; -1.0 where nothing could be computed. */
typedef struct scd_results {
    float raw_score;      /* 0..1 */
    float smoothed_score; /* mean of the last raw scores */
    float ssim;           /* global SSIM against the previous grid */
    float mean_abs_diff;  /* luminance levels 0..255 */
} scd_results;

/* ------------------------------------------------------------------------- */
/* Statistics                                                                  */
/* ------------------------------------------------------------------------- */

/* One RGBS cell: 8-bit channel averages and a saturated-pixel count. */
typedef struct rgbs_cell {
    uint8_t gr;
    uint8_t r;
    uint8_t b;
    uint8_t gb;
    uint8_t saturation;
} rgbs_cell;

/* RGBS grid of one exposure. */
typedef struct rgbs_grid {
    rgbs_cell *cells; /* width x height, row-major */
    uint16_t width;
    uint16_t height;
    /* Non-zero: the ISP corrected the cells with the shading tables handed
     * back beside them. 0: raw cells, which intake corrects with those
     * tables (where it knows the sensor's colour order) and keeps aside for
     * the analyses that want them raw. */
    uint8_t shading_corrected;
    /* Non-zero: the ISP stitched this grid from the frame's two exposures;
     * with two exposures the light level and AE's stabilisation then read
     * it as such. */
    uint8_t stitched;
} rgbs_grid;

/* One HDR cell: 32-bit channel sums and a saturation count. */
typedef struct hdr_rgbs_cell {
    uint32_t gr;
    uint32_t r;
    uint32_t b;
    uint32_t gb;
    uint32_t saturation;
} hdr_rgbs_cell;

/*
 * Stitched HDR grid. Its histograms count the levels below the saturation
 * point of the frame's longest exposure, at most 4096. With one statistics
 * set that point is the full scale of the characterization's sensor record
 * (2^b - 1, b its bit depth), whatever the grid's own depth: an instance
 * created for one set holds min(2^b, 4096) levels, and a grid deeper than b
 * counts its cells above that scale in the top level. With more sets the
 * ratio of the exposures raises the point, and such an instance holds 4096
 * levels. Should the sensor record grow deeper after creation, the levels
 * beyond those the instance holds are counted in its top level.
 */
typedef struct hdr_rgbs_grid {
    hdr_rgbs_cell *cells; /* width x height, row-major */
    uint16_t width;
    uint16_t height;
    uint8_t bit_depth; /* channel values below 1 << bit_depth */
    uint8_t shading_corrected;
} hdr_rgbs_grid;

/*
 * AF filter responses of one exposure. Intake resamples a grid (of at least
 * two cells a side) whose size differs from its exposure's RGBS grid to that
 * size: auto focus reads both with one cell index.
 */
typedef struct af_grid {
    uint16_t width; /* cells */
    uint16_t height;
    /* Image pixels that one cell sums, across and down: the ISP's own;
     * carried into the debug records only (scaled when intake resamples). */
    uint16_t block_width;
    uint16_t block_height;
    /* Per cell, width x height, row-major, or NULL: the sum of an AF
     * filter's response over the cell's block, not negative, larger when
     * sharper, in the ISP's own scale. The focus search compares a focus
     * region's sums with levels that are multiples of the AF tuning's
     * minimum contrast magnitude (131072 by default, learned per grid size),
     * so the scale must suit that tuning. Over textured detail near focus
     * filter 1 / filter 2 should lie above 1.2464 and fall as the picture
     * blurs: that ratio tells the search it is near focus. */
    int32_t *filter_response_1;
    int32_t *filter_response_2;
} af_grid;

/* Phase-detection grid. */
typedef struct depth_grid {
    uint64_t type;         /* copied with the frame; no part of the library reads it */
    const uint8_t *header; /* 16 bytes, copied with the frame; no part of the library reads them */
    int32_t *defocus;      /* width x height, lens-position units */
    uint32_t *confidence;  /* width x height, each 0..255 */
    uint16_t width;
    uint16_t height;
} depth_grid;

/* IR statistics of RGB-IR sensors. */
typedef struct ir_grid {
    uint16_t *data; /* width x height */
    uint16_t width;
    uint16_t height;
    float ir_level;
    float gain_factor; /* applied to all four white-balance gains */
} ir_grid;

/*
 * Histograms: six bin arrays and the totals counted into them. Also the
 * record the histogram queries return.
 */
typedef struct kvo_histogram {
    uint32_t bins;
    uint32_t *r;
    uint32_t *g;
    uint32_t *b;
    uint32_t *sum;      /* channel sum or mean */
    uint32_t *channels; /* every channel value counted once */
    uint32_t *luma;
    uint32_t r_count;
    uint32_t g_count;
    uint32_t b_count;
    uint32_t sum_count;
    uint32_t channels_count;
    uint32_t luma_count;
} kvo_histogram;

/* A point in the 0..8192 space. */
typedef struct face_point {
    int32_t x;
    int32_t y;
} face_point;

/* One detected face; 100 bytes. */
typedef struct face_record {
    int32_t left; /* 0..8192 */
    int32_t top;
    int32_t right;
    int32_t bottom;
    /* Roll in the grid, degrees: 0 upright, 90 with the top of the head to
     * the right, -90 to the left, beyond +-134 upside down. White balance
     * splits the face by it; a change of more than 20 counts as the face
     * moving. */
    int32_t angle_1;
    int32_t angle_2;    /* head turn, degrees; a change of more than 20 counts as moving */
    int32_t id;         /* the detector's identifier, kept for one face from frame to frame */
    uint32_t attribute; /* the detector's own; only copied into the faces debug record */
    face_point mouth;
    face_point eye_1;
    face_point eye_2;
    face_point other_landmarks[4];
    uint32_t landmarks_valid;
    int32_t confidence; /* percent */
    /* The detector's flag word. Non-zero: AE's face metering takes this
     * face's target limits from the tuning's flagged-face targets, by its
     * confidence. Also copied into the faces debug record. */
    uint32_t flags;
} face_record;

/* The faces of a frame; at most ten are used. */
typedef struct face_state {
    int32_t num_faces;
    face_record *faces;
    /* From the face detector. Low byte non-zero: this frame brings a fresh
     * detection. The high byte is the detector's own; white balance and the
     * exposure's face metering test it only together with the low one (with
     * both non-zero white balance skips its run-rate limit). */
    uint16_t status;
    /* 7: where the library's own test finds no stable face, exposure
     * metering takes the faces' low status byte in its place; 8: the faces
     * are written to the makernote (record 257); other kinds mean nothing to
     * the library. */
    uint32_t face_data_kind;
} face_state;

/* Opaque 24-byte record that travels with the statistics: intake copies it
 * into the frame and no part of the library reads it. */
typedef struct statistics_aux_record {
    uint8_t bytes[24];
} statistics_aux_record;

/*
 * One frame's statistics and the results that were in effect when it was
 * exposed. Grids, histograms and AF grids pair with the exposure indices of
 * ae_results in array order.
 */
typedef struct statistics_input {
    uint64_t frame_id;
    uint64_t frame_timestamp; /* microseconds; with frame_id it names the frame */
    /* The AE results that set this frame's exposure, or NULL; without them
     * the RGBS grids, AF grids and histograms are not taken. */
    const struct ae_results *ae_results;
    const statistics_aux_record *aux_record; /* or NULL; copied, never read */
    const rgbs_grid *const *rgbs_grids;
    uint32_t num_rgbs_grids;
    const struct hdr_rgbs_grid *hdr_rgbs_grid;
    const af_grid *const *af_grids;
    uint32_t num_af_grids;
    const kvo_histogram *const *histograms;
    uint32_t num_histograms;
    const pa_results_v1 *pa_results; /* applied to this frame, or NULL */
    const face_state *faces;
    /* Where the top of the scene lies in the grids, for the face and
     * backlight analyses: 0 and 1 (alike) the top row, 2 the left column,
     * 3 the bottom row, 4 the right column. Other values have no skin
     * sample geometry, and from 8 on the face analysis maps no face. */
    uint32_t camera_orientation;
    const struct awb_results *awb_results;   /* applied to this frame, or NULL */
    const shading_table_set *shading_tables; /* applied to this frame, or NULL */
    const depth_grid *const *depth_grids;
    uint32_t num_depth_grids;
    const struct ir_grid *ir_grid;
    uint8_t no_lux_update; /* this frame does not feed the lux filter */
} statistics_input;

/* ------------------------------------------------------------------------- */
/* Sensor events                                                               */
/* ------------------------------------------------------------------------- */

/* A three-axis event (accelerometer and lists 1 and 2); 32 bytes. */
typedef struct sensor_event_axes {
    uint64_t timestamp; /* microseconds */
    uint64_t extra;
    float x;
    float y;
    float z;
    uint32_t reserved;
} sensor_event_axes;

/* An event of list 3. */
typedef struct sensor_event_scalar {
    uint64_t timestamp;
    uint64_t extra;
    float value;
    float values[8];
} sensor_event_scalar;

/* An event of list 3 for the legacy entry point. */
typedef struct sensor_event_scalar_legacy {
    uint64_t timestamp;
    float value;
    uint64_t extra;
} sensor_event_scalar_legacy;

/* An event of list 4. */
typedef struct sensor_event_timing {
    uint64_t timestamp;
    uint64_t value_1;
    uint64_t value_2;
} sensor_event_timing;

/* Motion-sensor events; only the newest twenty of each list are kept. */
typedef struct sensor_events {
    const sensor_event_axes *accelerometer;
    uint32_t num_accelerometer;
    const sensor_event_axes *axes_1;
    uint32_t num_axes_1;
    const sensor_event_axes *axes_2;
    uint32_t num_axes_2;
    const sensor_event_scalar *scalar;
    uint32_t num_scalar;
    const sensor_event_timing *timing;
    uint32_t num_timing;
} sensor_events;

/* sensor_events for the legacy entry point: list 3 holds short events. */
typedef struct sensor_events_legacy {
    const sensor_event_axes *accelerometer;
    uint32_t num_accelerometer;
    const sensor_event_axes *axes_1;
    uint32_t num_axes_1;
    const sensor_event_axes *axes_2;
    uint32_t num_axes_2;
    const sensor_event_scalar_legacy *scalar;
    uint32_t num_scalar;
    const sensor_event_timing *timing;
    uint32_t num_timing;
} sensor_events_legacy;

/* ------------------------------------------------------------------------- */
/* Lifecycle                                                                   */
/* ------------------------------------------------------------------------- */

/* The modules process at most this many grid cells a side. */
#define ZO_KVO_MAX_GRID_SIDE 200u

/*
 * Creates an instance. tuning, nvm, kvod, cmc and mkn may be NULL; cmc and mkn
 * must outlive the instance (cmc is patched in place). The limits are the
 * largest RGBS grid and the largest number of statistics sets per frame that
 * will be handed in; each must be non-zero. A grid limit above
 * ZO_KVO_MAX_GRID_SIDE holds as ZO_KVO_MAX_GRID_SIDE. NULL on failure.
 * The memory an instance holds is sized from these limits, the bit depth of
 * the characterization's sensor record (see hdr_rgbs_grid) and the ceiling
 * on AE's convergence time (see ae_run_input_v1): statistics beyond the
 * limits are refused (zo_kvo_statistics_set_v4).
 */
ZO_KVO_API zo_kvo_handle *zo_kvo_init(const binary_data *tuning, const binary_data *nvm,
                                      const binary_data *kvod, uint32_t max_grid_width,
                                      uint32_t max_grid_height, uint32_t max_statistics_sets,
                                      cmc_data *cmc, makernote *mkn);

/* Destroys an instance and every record it handed out; NULL is ignored. */
ZO_KVO_API void zo_kvo_deinit(zo_kvo_handle *handle);

/*
 * Re-tunes from a new tuning file; learned state survives. A tuning file that
 * cannot be read returns its refusal and the tuning in use stays. The
 * parameter and shading adaptors are made again from the new tuning: one
 * that cannot be (the new tuning switches it off, as a tuning without a
 * shading record does for the shading adaptor; its tables are refused; memory
 * runs out) is dropped for the instance's life, its runs then return
 * result_bad_data (8), the log names it and why, and re-tuning returns
 * result_out_of_memory (4) whatever the cause.
 */
ZO_KVO_API result_code zo_kvo_set_tuning(zo_kvo_handle *handle, const binary_data *tuning);

/*
 * The build-version string; static, never NULL: "zo_kvo " and the build's
 * version, padded with spaces to exactly 54 characters (the size of the
 * version makernote record, 118), then the terminating NUL.
 */
ZO_KVO_API const char *zo_kvo_get_version(void);

/*
 * Serialises the persistent state into *out. The bytes belong to the instance
 * and stay valid until the next export or destruction.
 */
ZO_KVO_API result_code zo_kvo_get_kvod_data(zo_kvo_handle *handle, binary_data *out);

/* ------------------------------------------------------------------------- */
/* Per-frame input                                                             */
/* ------------------------------------------------------------------------- */

/*
 * Hands over one frame's statistics; result_bad_argument (32) when they are
 * rejected, and then the runs that follow find no frame. Among others, an
 * RGBS or HDR grid with cells that is wider or taller than the instance's
 * grid limits, or has a side of 0, is rejected.
 */
ZO_KVO_API result_code zo_kvo_statistics_set_v4(zo_kvo_handle *handle,
                                                const statistics_input *stats);

/* Hands over motion-sensor events. */
ZO_KVO_API result_code zo_kvo_sensor_events_set_v1(zo_kvo_handle *handle,
                                                   const sensor_events *events);

/* Legacy form of zo_kvo_sensor_events_set_v1. */
ZO_KVO_API result_code zo_kvo_sensor_events_set(zo_kvo_handle *handle,
                                                const sensor_events_legacy *events);

/* ------------------------------------------------------------------------- */
/* Algorithms                                                                  */
/* ------------------------------------------------------------------------- */

/* Auto exposure. *out is set before the run, so it is set even when it fails.
 * result_bad_data (8) with *out NULL without an AE module. */
ZO_KVO_API result_code zo_kvo_ae_run_v1(zo_kvo_handle *handle, const ae_run_input_v1 *input,
                                        ae_results **out);

/* Legacy auto exposure; result_bad_data (8) without an AE module. */
ZO_KVO_API result_code zo_kvo_ae_run(zo_kvo_handle *handle, const ae_run_input *input,
                                     ae_results **out);

/* Auto focus; result_bad_data (8) without an AF module. */
ZO_KVO_API result_code zo_kvo_af_run(zo_kvo_handle *handle, const af_run_input *input,
                                     af_results **out);

/* Auto white balance; result_bad_data (8) with *out NULL without an AWB module.
 * Also result_bad_data when the white point the run reached is not positive
 * and finite (a tuning whose locus does not fit the sensor): *out then holds
 * the results of the last run that was sound. */
ZO_KVO_API result_code zo_kvo_awb_run_v1(zo_kvo_handle *handle, const awb_run_input_v1 *input,
                                         awb_results **out);

/* Legacy auto white balance; result_bad_data (8) without an AWB module, or as
 * zo_kvo_awb_run_v1 for a white point that is not sound. */
ZO_KVO_API result_code zo_kvo_awb_run(zo_kvo_handle *handle, const awb_run_input *input,
                                      awb_results **out);

/* Tone module (GBCE or GTM); *out is set only on success. result_bad_argument
 * (32) without a tone module. */
ZO_KVO_API result_code zo_kvo_gbce_run(zo_kvo_handle *handle, const tone_run_input *input,
                                       tone_results **out);

/* Discrete scene detection; writes the stable scene mode into *out.
 * result_bad_data (8) with *out dsd_mode_none without the module. */
ZO_KVO_API result_code zo_kvo_dsd_run(zo_kvo_handle *handle, const dsd_run_input *input,
                                      dsd_results *out);

/* Parameter adaptor; result_bad_argument (32) for inputs out of range
 * (pa_run_input_v1), result_bad_data (8) when there is no result, also
 * without the module. */
ZO_KVO_API result_code zo_kvo_pa_run_v1(zo_kvo_handle *handle, const pa_run_input_v1 *input,
                                        pa_results_v1 **out);

/* Legacy parameter adaptor; every failure is result_bad_data (8), and after
 * one the record handed out is unchanged. */
ZO_KVO_API result_code zo_kvo_pa_run(zo_kvo_handle *handle, const pa_run_input_v1 *input,
                                     pa_results **out);

/* Shading adaptor; result_bad_data (8) with *out NULL without the module. */
ZO_KVO_API result_code zo_kvo_sa_run_v2(zo_kvo_handle *handle, const sa_run_input_v1 *input,
                                        sa_results **out);

/* Shading adaptor; forwards to zo_kvo_sa_run_v2 (8 without the module). */
ZO_KVO_API result_code zo_kvo_sa_run_v1(zo_kvo_handle *handle, const sa_run_input_v1 *input,
                                        sa_results **out);

/* Legacy shading adaptor; result_bad_data (8) without the module. */
ZO_KVO_API result_code zo_kvo_sa_run(zo_kvo_handle *handle, const sa_run_input *input,
                                     sa_results **out);

/* Scene-change detection; result_bad_argument (32) without the module or
 * while there is no current frame (no statistics yet, or the last set was
 * rejected). */
ZO_KVO_API result_code zo_kvo_scd_run(zo_kvo_handle *handle, scd_results **out);

/* ------------------------------------------------------------------------- */
/* Queries                                                                     */
/* ------------------------------------------------------------------------- */

/* Histogram of one exposure of the current frame, or NULL. */
ZO_KVO_API kvo_histogram *zo_kvo_get_histograms_v1(zo_kvo_handle *handle, uint32_t exposure_index);

/* Histogram of exposure 0 of the current frame, or NULL. */
ZO_KVO_API kvo_histogram *zo_kvo_get_histograms(zo_kvo_handle *handle);

/* Focus distance in millimetres of a lens position, into *out;
 * result_bad_data (8) without an AF module. */
ZO_KVO_API result_code zo_kvo_calculate_focus_distance(zo_kvo_handle *handle, int32_t lens_position,
                                                       int32_t *out);

/* Lens positions and focus distances of a focus bracket; result_bad_data (8)
 * without an AF module. */
ZO_KVO_API result_code zo_kvo_af_bracket(zo_kvo_handle *handle, const focus_bracketing_input *input,
                                         focus_bracketing_results **out);

/* Address of the AE debug value (valid as long as the instance), or NULL. */
ZO_KVO_API float *zo_kvo_ae_get_debug_info(zo_kvo_handle *handle);

#ifdef __cplusplus
}
#endif

/* ------------------------------------------------------------------------- */
/* Fixed layouts                                                               */
/* ------------------------------------------------------------------------- */

ZO_KVO_STATIC_ASSERT(sizeof(rgbs_cell) == 5, rgbs_cell_size);
ZO_KVO_STATIC_ASSERT(sizeof(hdr_rgbs_cell) == 20, hdr_rgbs_cell_size);
ZO_KVO_STATIC_ASSERT(sizeof(face_record) == 100, face_record_size);
ZO_KVO_STATIC_ASSERT(offsetof(face_record, mouth) == 32, face_record_mouth);
ZO_KVO_STATIC_ASSERT(offsetof(face_record, landmarks_valid) == 88, face_record_valid);
ZO_KVO_STATIC_ASSERT(offsetof(face_record, flags) == 96, face_record_flags);
ZO_KVO_STATIC_ASSERT(sizeof(exposure_parameters) == 72, exposure_parameters_size);
ZO_KVO_STATIC_ASSERT(offsetof(exposure_parameters, iso) == 24, exposure_parameters_iso);
ZO_KVO_STATIC_ASSERT(offsetof(exposure_parameters, stages) == 28, exposure_parameters_stages);
ZO_KVO_STATIC_ASSERT(offsetof(exposure_parameters, stage_count) == 60, exposure_parameters_count);
ZO_KVO_STATIC_ASSERT(offsetof(exposure_parameters, high_limit_total) == 68,
                     exposure_parameters_high);
ZO_KVO_STATIC_ASSERT(sizeof(sensor_units) == 20, sensor_units_size);
ZO_KVO_STATIC_ASSERT(sizeof(sensor_descriptor) == 24, sensor_descriptor_size);
ZO_KVO_STATIC_ASSERT(sizeof(awb_results) == 24, awb_results_size);
ZO_KVO_STATIC_ASSERT(sizeof(scd_results) == 16, scd_results_size);
ZO_KVO_STATIC_ASSERT(sizeof(frame_params) == 12, frame_params_size);
ZO_KVO_STATIC_ASSERT(sizeof(statistics_aux_record) == 24, statistics_aux_record_size);
ZO_KVO_STATIC_ASSERT(sizeof(sensor_event_axes) == 32, sensor_event_axes_size);
ZO_KVO_STATIC_ASSERT(offsetof(sensor_event_axes, x) == 16, sensor_event_axes_x);
ZO_KVO_STATIC_ASSERT(offsetof(sensor_event_axes, y) == 20, sensor_event_axes_y);
ZO_KVO_STATIC_ASSERT(offsetof(sensor_event_axes, z) == 24, sensor_event_axes_z);
ZO_KVO_STATIC_ASSERT(sizeof(sensor_event_timing) == 24, sensor_event_timing_size);
ZO_KVO_STATIC_ASSERT(sizeof(ae_feature_switches) == 6 * sizeof(int32_t), ae_feature_switches_size);
ZO_KVO_STATIC_ASSERT(sizeof(ae_manual_limits) == 6 * sizeof(int32_t), ae_manual_limits_size);
ZO_KVO_STATIC_ASSERT(sizeof(exposure_window) == 16, exposure_window_size);
ZO_KVO_STATIC_ASSERT(sizeof(focus_rectangle) == 16, focus_rectangle_size);
ZO_KVO_STATIC_ASSERT(offsetof(pa_results_v1, color_gains) == 100, pa_results_v1_gains);
ZO_KVO_STATIC_ASSERT(offsetof(pa_results_v1, saturation_factor) == 152, pa_results_v1_saturation);
ZO_KVO_STATIC_ASSERT(offsetof(pa_results_v1, acm) == 160, pa_results_v1_acm);
ZO_KVO_STATIC_ASSERT(offsetof(pa_results, color_gains) == 52, pa_results_gains);
ZO_KVO_STATIC_ASSERT(offsetof(pa_results, acm) == 112, pa_results_acm);
ZO_KVO_STATIC_ASSERT(offsetof(sa_results, width) == 16 * sizeof(uint16_t *), sa_results_width);
ZO_KVO_STATIC_ASSERT(sizeof(sa_light_weight) == 8, sa_light_weight_size);
ZO_KVO_STATIC_ASSERT(sizeof(pa_ir_table_entry) == 16, pa_ir_table_entry_size);
#if ZO_KVO_POINTERS_64
ZO_KVO_STATIC_ASSERT(sizeof(kvo_histogram) == 80, kvo_histogram_size);
ZO_KVO_STATIC_ASSERT(sizeof(sensor_event_scalar) == 56, sensor_event_scalar_size);
#endif

#endif /* ZO_KVO_H */
