/*
 * example_camera: a camera loop as an integrator's camera HAL drives the
 * library, built on the installed headers alone (zo_kvo.h, zo_cmc.h,
 * zo_kvo_platform.h).
 *
 *   zo_kvo_sim --write-module DIR     writes DIR/tuning.bin and DIR/nvm.bin
 *   example_camera [--check] [--frames N] DIR
 *   example_camera --help
 *
 * The HAL creates an instance from the tuning file, its characterization,
 * the NVM and (at a restart) the saved state. Per frame it hands over the
 * statistics, runs AE, AWB and AF from three threads of its own (AWB after
 * AE, whose facts it reads; AF beside both), then tone, the parameter and
 * shading adaptors and the scene-mode and scene-change detectors on the
 * frame's thread, and applies what they returned to its camera. At the end
 * it exports the saved state, re-creates the instance from it and runs on.
 *
 * The camera is a small simulation: grey surfaces under a 4100 K lamp whose
 * brightness follows exposure time x gain, the sensor's white point for that
 * lamp, and a lens whose AF filter responses peak at the subject's focus
 * position. Each module gets one verdict line against that truth; the exit
 * status is non-zero when a call fails, and with --check also when AWB or AF
 * (or AE, once it gives exposure results) did not converge.
 */
#define _POSIX_C_SOURCE 200809L

#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zo_cmc.h"
#include "zo_kvo.h"
#include "zo_kvo_platform.h"

/* ------------------------------------------------------------------------- */
/* The module's characterization, as the characterization parser fills it     */
/* ------------------------------------------------------------------------- */

enum { light_count = 7, table_width = 17, table_height = 13 };

/* The characterized lights of the module (zo_kvo_sim's golden sample): CIE
 * x, y and the sensor's R/G, B/G of a grey under each, by rising CCT. */
static const struct {
    uint32_t id;
    double x, y, r_g, b_g;
} module_lights[light_count] = {{1, 0.493854, 0.416952, 1.036392, 0.218786},  /* 2300 K */
                                {2, 0.446390, 0.408492, 0.870555, 0.304930},  /* A */
                                {3, 0.404605, 0.391367, 0.757411, 0.396633},  /* 3500 K */
                                {4, 0.375690, 0.374458, 0.690569, 0.471785},  /* 4100 K */
                                {5, 0.345415, 0.358699, 0.615223, 0.542291},  /* D50 */
                                {6, 0.312687, 0.329046, 0.555240, 0.662982},  /* D65 */
                                {7, 0.299088, 0.314850, 0.531291, 0.722795}}; /* D75 */

typedef struct characterization {
    cmc_data data;
    cmc_general general;
    cmc_sensor sensor;
    cmc_flags flags;
    cmc_base_iso base_iso;
    cmc_gain_stage stages[2];
    cmc_gain_stages gain_stages;
    cmc_sensor_timing timing;
    cmc_optomechanics optomechanics;
    cmc_aperture aperture;
    cmc_light_source list[light_count];
    cmc_light_source_colour colours[light_count];
    cmc_light_sources light_sources;
    cmc_black_level_entry black_level_entry;
    cmc_black_level black_level;
    cmc_nvm_color_order nvm_color_order;
    uint16_t flat_table[table_width * table_height]; /* the lens does not shade */
    cmc_lsc_light_source lsc_lights[light_count];
    cmc_lsc lsc;
} characterization;

static uint16_t fixed(double value, double one) {
    return (uint16_t)(value * one + 0.5);
}

/* An instance patches its characterization in place, so each gets a fresh one. */
static void characterization_fill(characterization *c) {
    static const double ccm[9] = {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6};
    static const uint16_t distance_codes[7] = {149, 126, 41, 24, 13, 10, 7};
    static const uint16_t extension_um[7] = {239, 202, 65, 39, 20, 16, 11};
    cmc_optomechanics *o = &c->optomechanics;
    int i, k;

    memset(c, 0, sizeof *c);
    memcpy(c->general.module_identity, "EXAMPLE-MODULE01", 16);
    c->sensor.bit_depth = 10;
    c->sensor.active_width = 4208;
    c->sensor.active_height = 3120;
    c->sensor.color_order = 0; /* Gr R / B Gb */
    c->base_iso.base_iso = 100;
    /* Analog 1x..16x as code / 256, digital 1x..4x in steps of 1/256. */
    c->stages[0].type = cmc_gain_stage_analog;
    c->stages[0].conversion = cmc_gain_ratio;
    c->stages[0].code_scale = 256;
    c->stages[0].code_min = 256;
    c->stages[0].code_max = 4096;
    c->stages[1].type = cmc_gain_stage_digital;
    c->stages[1].conversion = cmc_gain_linear;
    c->stages[1].gain_min = 1.0f;
    c->stages[1].gain_step = 1.0f / 256.0f;
    c->stages[1].code_max = 768;
    c->gain_stages.num_stages = 2;
    c->gain_stages.stages = c->stages;
    c->timing.max_frame_length_lines = 16383;
    c->timing.max_line_length_pixels = 32760;

    /* Focus calibrated at infinity (position 150) and at 100 mm (654). */
    o->actuator_kind = 1;
    o->offset_a = o->offset_b = 80;
    memcpy(o->distance_codes, distance_codes, sizeof distance_codes);
    o->calibration_code_far = 0;
    o->calibration_code_near = 126;
    o->distance_code_8 = 218;
    o->calibration_position_far = 150;
    o->calibration_position_near = 654;
    o->lens_position_min = 0;
    o->lens_position_max = 1023;
    o->focal_length = 439;
    memcpy(o->lens_extension_um, extension_um, sizeof extension_um);
    o->min_distance_cm = 10;
    o->pixel_size = o->pixel_size_2 = 140;
    o->movement_time_us = 24000;
    o->iris_kind = cmc_iris_fixed;
    o->has_aperture = 1;
    c->aperture.fnumber_x100 = 240;

    for (i = 0; i < table_width * table_height; ++i) c->flat_table[i] = 1 << 12;
    for (i = 0; i < 16; ++i) c->lsc.site_color_id[i] = -1;
    c->lsc.site_color_id[0] = 0; /* Gr */
    c->lsc.site_color_id[1] = 1; /* R */
    c->lsc.site_color_id[4] = 2; /* B */
    c->lsc.site_color_id[5] = 3; /* Gb */
    for (i = 0; i < light_count; ++i) {
        cmc_light_source_colour *colour = &c->colours[i];
        cmc_lsc_light_source *shading = &c->lsc_lights[i];
        c->list[i].x = fixed(module_lights[i].x, 65536.0);
        c->list[i].y = fixed(module_lights[i].y, 65536.0);
        c->list[i].r_gain = fixed(module_lights[i].r_g, 1024.0);
        c->list[i].b_gain = fixed(module_lights[i].b_g, 1024.0);
        colour->light_id = module_lights[i].id;
        colour->r_g = fixed(module_lights[i].r_g, 256.0);
        colour->b_g = fixed(module_lights[i].b_g, 256.0);
        for (k = 0; k < 9; ++k) {
            colour->ccm_q16[0][k] = (int32_t)floor(ccm[k] * 65536.0 + 0.5);
            colour->ccm_q16[1][k] = colour->ccm_q16[0][k];
        }
        shading->light_id = module_lights[i].id;
        shading->r_g = (float)module_lights[i].r_g;
        shading->b_g = (float)module_lights[i].b_g;
        shading->x = (float)module_lights[i].x;
        shading->y = (float)module_lights[i].y;
        shading->fraction_bits = 12;
        for (k = 0; k < 16; ++k)
            if (c->lsc.site_color_id[k] >= 0) shading->tables[k] = c->flat_table;
    }
    c->light_sources.num_light_sources = light_count;
    c->light_sources.list = c->list;
    c->light_sources.colours = c->colours;
    c->black_level_entry.exposure_time_us = 33000;
    c->black_level_entry.gain = 1.0f;
    for (i = 0; i < 16; ++i) c->black_level_entry.level[i] = 64.0f;
    c->black_level.num_entries = 1;
    c->black_level.entries = &c->black_level_entry;
    c->lsc.num_light_sources = light_count;
    c->lsc.width = table_width;
    c->lsc.height = table_height;
    c->lsc.light_sources = c->lsc_lights;

    c->data.general = &c->general;
    c->data.name = "example camera module";
    c->data.sensor = &c->sensor;
    c->data.flags = &c->flags;
    c->data.base_iso = &c->base_iso;
    c->data.gain_stages = &c->gain_stages;
    c->data.sensor_timing = &c->timing;
    c->data.optomechanics = &c->optomechanics;
    c->data.aperture = &c->aperture;
    c->data.light_sources = &c->light_sources;
    c->data.black_level = &c->black_level;
    c->data.nvm_color_order = &c->nvm_color_order;
    c->data.lsc = &c->lsc;
}

/* ------------------------------------------------------------------------- */
/* The camera: a grey scene, a sensor and a lens                               */
/* ------------------------------------------------------------------------- */

enum { grid_width = 32, grid_height = 24, af_width = 16, af_height = 12 };

#define FRAME_INTERVAL_US 33333u
#define LINE_TIME_US (5000.0 / 480.0) /* line length over the pixel clock */
#define MAX_EXPOSURE_US 33000u
#define SUBJECT_FOCUS_POSITION 247 /* the subject at 50 cm */
#define SCENE_LUX 1000.0
/* Response of a white surface, as a fraction of the full scale per lux x
 * microsecond x gain (the luma (R + 2G + B) / 4): an 18 % grey at the base
 * ISO reads 18 % at 1 / (lux x this) microseconds. */
#define WHITE_PER_LUX_US (100.0 / (7758375424.0 * 0.18))

typedef struct camera {
    /* The truth: the lamp's white point on this sensor. */
    double white_r_g, white_b_g;
    /* What the sensor and lens do. */
    uint32_t exposure_us;
    float analog_gain, digital_gain;
    int32_t lens_position;
    uint64_t lens_move_start_us;
    uint64_t frame_id, timestamp_us;
    uint32_t noise;

    /* The statistics of the frame and what was applied to it. */
    rgbs_cell cells[grid_width * grid_height];
    rgbs_grid grid;
    const rgbs_grid *grids[1];
    int32_t filter_1[af_width * af_height], filter_2[af_width * af_height];
    af_grid af;
    const af_grid *af_grids[1];
    exposure_parameters parameters[4];
    sensor_units units[4];
    uint32_t plan_ids[4];
    ae_exposure_result exposure;
    flash_result flash[2];
    ae_results applied;
    awb_results isp_awb;
    pa_results_v1 isp_pa;
    const sa_results *isp_shading;
    int has_isp_awb, has_isp_pa;
    statistics_input statistics;
} camera;

/* The exposure the truth asks for: an 18 % grey at 18 % of the full scale. */
static double camera_target_exposure(void) {
    return 1.0 / (SCENE_LUX * WHITE_PER_LUX_US);
}

static void camera_init(camera *cam) {
    memset(cam, 0, sizeof *cam);
    cam->white_r_g = module_lights[3].r_g;
    cam->white_b_g = module_lights[3].b_g;
    cam->exposure_us = 10000;
    cam->analog_gain = cam->digital_gain = 1.0f;
    cam->lens_position = 150; /* infinity */
    cam->noise = 12345u;
}

/* Small deterministic noise, -0.5..0.5. */
static double camera_noise(camera *cam) {
    cam->noise = cam->noise * 1664525u + 1013904223u;
    return (double)(cam->noise >> 8) / (double)(1u << 24) - 0.5;
}

static uint8_t to_u8(double v) {
    return (uint8_t)(v <= 0.0 ? 0.0 : v >= 1.0 ? 255.0 : v * 255.0 + 0.5);
}

/* Grey patches whose reflectances average 18 %. */
static double scene_reflectance(int x, int y) {
    static const double levels[6] = {0.05, 0.09, 0.14, 0.20, 0.26, 0.34};
    return levels[(x / 4 + 3 * (y / 4)) % 6];
}

/* The frame's exposure, as the sensor realised it, for the statistics. */
static void camera_describe_exposure(camera *cam) {
    exposure_parameters p;
    sensor_units u;
    int i;
    memset(&p, 0, sizeof p);
    memset(&u, 0, sizeof u);
    p.exposure_time = cam->exposure_us;
    p.analog_gain = cam->analog_gain;
    p.digital_gain = cam->digital_gain;
    p.aperture_fnumber = 2.4f;
    p.total_target_exposure = (uint32_t)(cam->exposure_us * cam->analog_gain * cam->digital_gain);
    p.iso = (int32_t)(100.0f * cam->analog_gain * cam->digital_gain + 0.5f);
    p.stages[0].type = cmc_gain_stage_analog;
    p.stages[0].gain = cam->analog_gain;
    p.stages[1].type = cmc_gain_stage_digital;
    p.stages[1].gain = cam->digital_gain;
    p.stages[2].type = p.stages[3].type = -1;
    p.stages[2].gain = p.stages[3].gain = 1.0f;
    p.stage_count = 2;
    u.coarse_integration = (uint16_t)(cam->exposure_us / LINE_TIME_US);
    u.analog_code = u.stage_codes[0] = (uint16_t)(cam->analog_gain * 256.0f);
    u.digital_code = u.stage_codes[1] = (uint16_t)((cam->digital_gain - 1.0f) * 256.0f);
    u.line_length = 5000;
    u.frame_length = 3200;
    for (i = 0; i < 4; ++i) {
        cam->parameters[i] = p;
        cam->units[i] = u;
    }
    memset(&cam->exposure, 0, sizeof cam->exposure);
    cam->exposure.parameters = cam->parameters;
    cam->exposure.units = cam->units;
    cam->exposure.plan_count = 1;
    cam->exposure.plan_ids = cam->plan_ids;
    memset(&cam->applied, 0, sizeof cam->applied);
    cam->applied.exposures = &cam->exposure;
    cam->applied.exposure_count = 1;
    cam->applied.flash = cam->flash;
    cam->applied.applied_flicker_mode = flicker_none;
}

/* Renders the next frame. `ae` is the library's AE results when they set this
 * frame's exposure: they go back unchanged with its statistics. */
static const statistics_input *camera_render(camera *cam, const ae_results *ae) {
    const double total = cam->exposure_us * (double)cam->analog_gain * cam->digital_gain;
    const double white_g =
        SCENE_LUX * total * WHITE_PER_LUX_US * 4.0 / (cam->white_r_g + 2.0 + cam->white_b_g);
    const double defocus = (double)(cam->lens_position - SUBJECT_FOCUS_POSITION);
    /* The coarse filter's response falls off over a wide range of positions,
     * the fine one's over a narrow one; both keep a floor of pixel noise. */
    const double sharp_1 = exp(-0.5 * (defocus / 60.0) * (defocus / 60.0));
    const double sharp_2 = exp(-0.5 * (defocus / 25.0) * (defocus / 25.0));
    const double block_scale = 263.0 * 260.0 * 959.0 / 16.0;
    statistics_input *s = &cam->statistics;
    int x, y;

    for (y = 0; y < grid_height; ++y) {
        for (x = 0; x < grid_width; ++x) {
            const double g = scene_reflectance(x, y) * white_g * (1.0 + 0.01 * camera_noise(cam));
            rgbs_cell *cell = &cam->cells[y * grid_width + x];
            cell->gr = cell->gb = to_u8(g);
            cell->r = to_u8(g * cam->white_r_g);
            cell->b = to_u8(g * cam->white_b_g);
            cell->saturation = g * cam->white_r_g >= 1.0 || g >= 1.0 ? 255 : 0;
        }
    }
    for (y = 0; y < af_height; ++y) {
        for (x = 0; x < af_width; ++x) {
            const double g = 0.18 * white_g * block_scale;
            const double floor = 0.004 * (1.0 + 0.5 * camera_noise(cam));
            cam->filter_1[y * af_width + x] = (int32_t)(g * (0.30 * sharp_1 + floor));
            cam->filter_2[y * af_width + x] = (int32_t)(g * (0.15 * sharp_2 + floor));
        }
    }
    cam->grid.cells = cam->cells;
    cam->grid.width = grid_width;
    cam->grid.height = grid_height;
    cam->grid.shading_corrected = 1;
    cam->grids[0] = &cam->grid;
    cam->af.width = af_width;
    cam->af.height = af_height;
    cam->af.block_width = 263;
    cam->af.block_height = 260;
    cam->af.filter_response_1 = cam->filter_1;
    cam->af.filter_response_2 = cam->filter_2;
    cam->af_grids[0] = &cam->af;
    camera_describe_exposure(cam);

    memset(s, 0, sizeof *s);
    s->frame_id = ++cam->frame_id;
    s->frame_timestamp = cam->timestamp_us;
    cam->timestamp_us += FRAME_INTERVAL_US;
    s->ae_results = ae ? ae : &cam->applied;
    s->rgbs_grids = cam->grids;
    s->num_rgbs_grids = 1;
    s->af_grids = cam->af_grids;
    s->num_af_grids = 1;
    s->awb_results = cam->has_isp_awb ? &cam->isp_awb : NULL;
    s->pa_results = cam->has_isp_pa ? &cam->isp_pa : NULL;
    s->shading_tables = cam->isp_shading;
    return s;
}

/* Requests take effect from the next frame on. */
static void camera_set_exposure(camera *cam, const exposure_parameters *p) {
    cam->exposure_us = p->exposure_time < 1                 ? 1
                       : p->exposure_time > MAX_EXPOSURE_US ? MAX_EXPOSURE_US
                                                            : p->exposure_time;
    cam->analog_gain = p->analog_gain < 1.0f    ? 1.0f
                       : p->analog_gain > 16.0f ? 16.0f
                                                : p->analog_gain;
    cam->digital_gain = p->digital_gain < 1.0f   ? 1.0f
                        : p->digital_gain > 4.0f ? 4.0f
                                                 : p->digital_gain;
}

/* The lens starts moving at the frame whose statistics asked for it and has
 * settled by the next frame. */
static void camera_move_lens(camera *cam, int32_t position, uint64_t frame_timestamp) {
    position = position < 0 ? 0 : position > 1023 ? 1023 : position;
    if (position != cam->lens_position) cam->lens_move_start_us = frame_timestamp;
    cam->lens_position = position;
}

/* ------------------------------------------------------------------------- */
/* The HAL                                                                     */
/* ------------------------------------------------------------------------- */

enum { job_ae, job_awb, job_af, job_count };

typedef struct camera_hal camera_hal;

/* Three threads that live as long as the HAL: a frame starts none. AWB waits
 * for AE; AF runs beside both. */
typedef struct module_threads {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    unsigned long generation;
    int finished;
    int ae_finished;
    int stopping;
    struct worker {
        struct module_threads *pool;
        int job;
        pthread_t thread;
    } workers[job_count];
    camera_hal *hal;
} module_threads;

/* How close a module came to the truth, frame by frame. */
typedef struct convergence {
    int frames;
    int last_outside; /* last frame outside the tolerance, -1 for none */
    double error;     /* of the last frame */
} convergence;

struct camera_hal {
    binary_data tuning, nvm;
    characterization cmc;
    makernote *mkn;
    zo_kvo_handle *kvo;
    camera cam;
    module_threads threads;
    const statistics_input *frame;
    int frame_index;
    int opened_at; /* frame index of the instance's first frame */
    int failed;

    /* What the three module threads returned for the frame. */
    result_code ae_rc, awb_rc, af_rc;
    ae_results *ae;
    awb_results *awb;
    af_results *af;
    ae_results *applied_ae; /* the AE results that set the coming frame's exposure */

    convergence ae_verdict, awb_verdict, af_verdict;
    double ae_offset_ev; /* the exposure on the sensor against 18 % grey at 18 % */
    int ae_frames;
    uint32_t gamma_points, pa_frames, sa_updates;
    float pa_gains[4];
    dsd_results scene_mode;
    float scd_score;
};

static void check_call(camera_hal *hal, const char *call, result_code rc) {
    if (rc == result_ok) return;
    fprintf(stderr, "example_camera: %s failed with %d on frame %d\n", call, (int)rc,
            hal->frame_index);
    hal->failed = 1;
}

static void converge(convergence *c, double error, double tolerance) {
    if (!(fabs(error) <= tolerance)) c->last_outside = c->frames;
    c->error = error;
    ++c->frames;
}

static void hal_run_ae(camera_hal *hal) {
    static const sensor_descriptor mode = {480.0f, 5000, 3200, 80, 0, 16, 1, 8, 0};
    ae_run_input_v1 in;
    memset(&in, 0, sizeof in);
    in.num_exposures = 1;
    in.flash_mode = 2; /* off */
    in.flicker_reduction_mode = flicker_mode_auto;
    in.sensor_descriptors = &mode;
    in.num_sensor_descriptors = 1;
    in.manual_convergence_time = -1.0f;
    hal->ae = NULL;
    hal->ae_rc = zo_kvo_ae_run_v1(hal->kvo, &in, &hal->ae);
    if (hal->ae &&
        (hal->ae->exposure_count == 0 || !hal->ae->exposures || !hal->ae->exposures[0].parameters))
        hal->ae = NULL;
}

static void hal_run_awb(camera_hal *hal) {
    awb_run_input_v1 in;
    memset(&in, 0, sizeof in);
    in.manual_convergence_time = -1.0f;
    hal->awb = NULL;
    hal->awb_rc = zo_kvo_awb_run_v1(hal->kvo, &in, &hal->awb);
}

static void hal_run_af(camera_hal *hal) {
    af_run_input in;
    memset(&in, 0, sizeof in);
    in.lens_position = hal->cam.lens_position;
    in.lens_movement_start_timestamp = hal->cam.lens_move_start_us;
    in.flash_mode = 2; /* never the assist light */
    in.trigger_new_search = hal->frame_index == hal->opened_at;
    hal->af = NULL;
    hal->af_rc = zo_kvo_af_run(hal->kvo, &in, &hal->af);
}

static void *module_thread(void *arg) {
    struct worker *w = (struct worker *)arg;
    module_threads *pool = w->pool;
    unsigned long seen = 0;
    for (;;) {
        pthread_mutex_lock(&pool->lock);
        while (!pool->stopping &&
               (pool->generation == seen || (w->job == job_awb && !pool->ae_finished)))
            pthread_cond_wait(&pool->changed, &pool->lock);
        if (pool->stopping) {
            pthread_mutex_unlock(&pool->lock);
            return NULL;
        }
        seen = pool->generation;
        pthread_mutex_unlock(&pool->lock);

        if (w->job == job_ae) hal_run_ae(pool->hal);
        if (w->job == job_awb) hal_run_awb(pool->hal);
        if (w->job == job_af) hal_run_af(pool->hal);

        pthread_mutex_lock(&pool->lock);
        if (w->job == job_ae) pool->ae_finished = 1;
        ++pool->finished;
        pthread_cond_broadcast(&pool->changed);
        pthread_mutex_unlock(&pool->lock);
    }
}

static int module_threads_start(module_threads *pool, camera_hal *hal) {
    int i;
    memset(pool, 0, sizeof *pool);
    pool->hal = hal;
    if (pthread_mutex_init(&pool->lock, NULL) != 0) return 0;
    if (pthread_cond_init(&pool->changed, NULL) != 0) return 0;
    for (i = 0; i < job_count; ++i) {
        pool->workers[i].pool = pool;
        pool->workers[i].job = i;
        if (pthread_create(&pool->workers[i].thread, NULL, module_thread, &pool->workers[i]) != 0)
            return 0;
    }
    return 1;
}

static void module_threads_run_frame(module_threads *pool) {
    pthread_mutex_lock(&pool->lock);
    pool->finished = 0;
    pool->ae_finished = 0;
    ++pool->generation;
    pthread_cond_broadcast(&pool->changed);
    while (pool->finished < job_count) pthread_cond_wait(&pool->changed, &pool->lock);
    pthread_mutex_unlock(&pool->lock);
}

static void module_threads_stop(module_threads *pool) {
    int i;
    pthread_mutex_lock(&pool->lock);
    pool->stopping = 1;
    pthread_cond_broadcast(&pool->changed);
    pthread_mutex_unlock(&pool->lock);
    for (i = 0; i < job_count; ++i) pthread_join(pool->workers[i].thread, NULL);
    pthread_cond_destroy(&pool->changed);
    pthread_mutex_destroy(&pool->lock);
}

/* Creates the instance; `saved_state` is NULL at the first start. */
static int hal_open(camera_hal *hal, const binary_data *saved_state) {
    characterization_fill(&hal->cmc);
    hal->kvo = zo_kvo_init(&hal->tuning, &hal->nvm, saved_state, grid_width, grid_height, 1,
                           &hal->cmc.data, hal->mkn);
    if (!hal->kvo) {
        fprintf(stderr, "example_camera: zo_kvo_init failed\n");
        return 0;
    }
    hal->opened_at = hal->frame_index;
    /* Records of the old instance are gone with it. */
    hal->cam.isp_shading = NULL;
    hal->applied_ae = NULL;
    return 1;
}

static void hal_frame(camera_hal *hal) {
    dsd_run_input dsd_in;
    tone_run_input tone_in = {-1, -1, 0.0f, 0};
    pa_run_input_v1 pa_in;
    sa_run_input_v1 sa_in;
    frame_params crop;
    tone_results *tone = NULL;
    pa_results_v1 *pa = NULL;
    sa_results *sa = NULL;
    scd_results *scd = NULL;
    const statistics_input *stats = camera_render(&hal->cam, hal->applied_ae);
    const double target = camera_target_exposure();
    const double applied =
        hal->cam.exposure_us * (double)hal->cam.analog_gain * hal->cam.digital_gain;
    const int32_t lens_exposed = hal->cam.lens_position;

    /* The frame in the order zo_kvo.h gives. 1: the statistics, with what was
     * applied to the frame (the HAL's own description of its start exposure
     * until AE has given results). */
    check_call(hal, "zo_kvo_statistics_set_v4", zo_kvo_statistics_set_v4(hal->kvo, stats));
    /* 2 to 4: AE, then AWB, with AF beside them, on the module threads. */
    module_threads_run_frame(&hal->threads);
    check_call(hal, "zo_kvo_ae_run_v1", hal->ae_rc);
    check_call(hal, "zo_kvo_awb_run_v1", hal->awb_rc);
    check_call(hal, "zo_kvo_af_run", hal->af_rc);

    /* 5: tone. */
    check_call(hal, "zo_kvo_gbce_run", zo_kvo_gbce_run(hal->kvo, &tone_in, &tone));
    /* 6: colour, for the exposure AE just chose for the next frame. */
    memset(&pa_in, 0, sizeof pa_in);
    pa_in.awb_results = hal->awb;
    pa_in.exposure_parameters =
        hal->ae ? &hal->ae->exposures[0].parameters[0] : &hal->cam.parameters[0];
    check_call(hal, "zo_kvo_pa_run_v1", zo_kvo_pa_run_v1(hal->kvo, &pa_in, &pa));
    /* 7: shading. */
    memset(&crop, 0, sizeof crop);
    crop.crop_width = hal->cmc.sensor.active_width;
    crop.crop_height = hal->cmc.sensor.active_height;
    sa_in.frame_params = &crop;
    sa_in.awb_results = hal->awb;
    sa_in.convergence_time = -1.0f;
    check_call(hal, "zo_kvo_sa_run_v2", zo_kvo_sa_run_v2(hal->kvo, &sa_in, &sa));
    /* 8 and 9: scene mode, from this frame's focus result, and scene change. */
    dsd_in.af_results = hal->af;
    dsd_in.scene_mode_mask = dsd_mode_face | dsd_mode_low_light | dsd_mode_motion |
                             dsd_mode_bright_segment | dsd_mode_edge_pattern;
    check_call(hal, "zo_kvo_dsd_run", zo_kvo_dsd_run(hal->kvo, &dsd_in, &hal->scene_mode));
    check_call(hal, "zo_kvo_scd_run", zo_kvo_scd_run(hal->kvo, &scd));

    /* The verdicts, on the frame that was just exposed. AE is judged on its
     * own report: the distance from the target its tuning sets, and its
     * converged flag; how far that target lies from an 18 % grey at 18 % of
     * the full scale is the tuning's choice, printed beside it. */
    if (hal->applied_ae) {
        const ae_exposure_result *e = &hal->applied_ae->exposures[0];
        converge(&hal->ae_verdict, e->converged ? e->distance : 1.0, 1.0 / 6.0);
        hal->ae_offset_ev = log(applied / target) / log(2.0);
        ++hal->ae_frames;
    }
    if (hal->awb) {
        const double dr = hal->awb->final_r_per_g / hal->cam.white_r_g - 1.0;
        const double db = hal->awb->final_b_per_g / hal->cam.white_b_g - 1.0;
        converge(&hal->awb_verdict, sqrt(dr * dr + db * db), 0.02);
    }
    if (hal->af) converge(&hal->af_verdict, lens_exposed - SUBJECT_FOCUS_POSITION, 8.0);
    if (tone) hal->gamma_points = tone->gamma_lut_size;
    if (pa) {
        ++hal->pa_frames;
        memcpy(hal->pa_gains, pa->color_gains, sizeof hal->pa_gains);
    }
    if (sa && sa->updated) ++hal->sa_updates;
    if (scd) hal->scd_score = scd->smoothed_score;

    /* What the modules asked for reaches the sensor, the lens and the ISP. */
    hal->applied_ae = hal->ae;
    if (hal->ae) camera_set_exposure(&hal->cam, &hal->ae->exposures[0].parameters[0]);
    if (hal->af && hal->af->lens_action == 1)
        camera_move_lens(&hal->cam, hal->af->next_lens_position, stats->frame_timestamp);
    if (hal->awb) {
        hal->cam.isp_awb = *hal->awb;
        hal->cam.has_isp_awb = 1;
    }
    if (pa) {
        hal->cam.isp_pa = *pa;
        hal->cam.has_isp_pa = 1;
    }
    if (sa) hal->cam.isp_shading = sa;
    ++hal->frame_index;
}

/* ------------------------------------------------------------------------- */
/* The program                                                                 */
/* ------------------------------------------------------------------------- */

static int read_file(const char *dir, const char *name, binary_data *out) {
    char path[4096];
    FILE *f;
    long size;
    snprintf(path, sizeof path, "%s/%s", dir, name);
    out->data = NULL;
    out->size = 0;
    f = fopen(path, "rb");
    if (!f) return 0;
    if (fseek(f, 0, SEEK_END) == 0 && (size = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0 &&
        (out->data = malloc((size_t)size)) != NULL &&
        fread(out->data, 1, (size_t)size, f) == (size_t)size) {
        out->size = (uint32_t)size;
    }
    fclose(f);
    return out->size > 0;
}

static int converged(const convergence *c) {
    return c->frames > 0 && c->last_outside < c->frames - 1;
}

static void print_verdict(const char *module, const convergence *c, const char *unit) {
    if (c->frames == 0)
        printf("  %-4s no results\n", module);
    else if (!converged(c))
        printf("  %-4s not converged in %d frames, final error %.3f %s\n", module, c->frames,
               c->error, unit);
    else
        printf("  %-4s converged after %d frames, final error %.3f %s\n", module,
               c->last_outside + 1, c->error, unit);
}

static void verdicts_reset(camera_hal *hal) {
    memset(&hal->ae_verdict, 0, sizeof hal->ae_verdict);
    memset(&hal->awb_verdict, 0, sizeof hal->awb_verdict);
    memset(&hal->af_verdict, 0, sizeof hal->af_verdict);
    hal->ae_verdict.last_outside = hal->awb_verdict.last_outside = -1;
    hal->af_verdict.last_outside = -1;
    hal->ae_frames = 0;
    hal->pa_frames = hal->sa_updates = 0;
}

/* AE counts once it gives exposure results. */
static int all_converged(const camera_hal *hal) {
    return converged(&hal->awb_verdict) && converged(&hal->af_verdict) &&
           (hal->ae_frames == 0 || converged(&hal->ae_verdict));
}

static void report(const camera_hal *hal) {
    if (hal->ae_frames == 0)
        printf("  AE   no exposure results: the exposure stays at %u us x %.2f\n",
               hal->cam.exposure_us, hal->cam.analog_gain * hal->cam.digital_gain);
    else {
        print_verdict("AE", &hal->ae_verdict, "EV from its own target");
        printf("       %+.2f EV from an 18 %% grey at 18 %% of the full scale\n",
               hal->ae_offset_ev);
    }
    print_verdict("AWB", &hal->awb_verdict, "(relative R/G, B/G)");
    print_verdict("AF", &hal->af_verdict, "lens positions");
    printf("  tone %u-point gamma curve\n", hal->gamma_points);
    printf("  PA   results on %u frames, colour gains R %.3f B %.3f\n", hal->pa_frames,
           hal->pa_gains[1], hal->pa_gains[2]);
    printf("  SA   tables updated on %u frames\n", hal->sa_updates);
    printf("  DSD  scene mode 0x%x\n", (unsigned)hal->scene_mode);
    printf("  SCD  smoothed score %.3f\n", hal->scd_score);
}

static void log_sink(void *user, int level, const char *message) {
    (void)user;
    if (level == log_error) fprintf(stderr, "zo_kvo: %s\n", message);
}

enum { max_frames = 1000000 };

static const char synopsis[] = "usage: example_camera [--check] [--frames N] DIR\n";

static int help(void) {
    printf("%s", synopsis);
    printf(
        "  DIR holds tuning.bin and nvm.bin (zo_kvo_sim --write-module DIR)\n"
        "  --frames N  frames before the restart, a whole number 1..%d; default 150\n"
        "  --check     exit 1 also when a module did not converge\n"
        "  --help      print this and exit\n"
        "An option given twice keeps its last value.\n"
        "exit status: 0 done, 1 a call failed or (--check) a module did not converge,\n"
        "2 a bad argument\n",
        (int)max_frames);
    return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
}

/* After the message that names the bad argument. */
static int usage(void) {
    fprintf(stderr, "%sexample_camera --help explains the options\n", synopsis);
    return 2;
}

/* A whole decimal number from 1 to max_frames: digits only, no sign, no
 * blanks, as the simulator reads its numbers. */
static int parse_frames(const char *text, int *frames) {
    long value = 0;
    if (!*text) return 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return 0;
        value = value * 10 + (*text - '0');
        if (value > max_frames) return 0;
    }
    if (value < 1) return 0;
    *frames = (int)value;
    return 1;
}

int main(int argc, char **argv) {
    static camera_hal hal;
    const char *dir = NULL;
    int check = 0, frames = 150, restart_frames = 30, i, status = 0;
    binary_data exported = {NULL, 0}, saved_state = {NULL, 0};
    char version[96];

    /* An option given twice keeps its last value. */
    for (i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) return help();
        if (strcmp(arg, "--check") == 0) {
            check = 1;
        } else if (strcmp(arg, "--frames") == 0) {
            if (i + 1 >= argc) {
                fprintf(stderr, "example_camera: --frames needs a value\n");
                return usage();
            }
            if (!parse_frames(argv[++i], &frames)) {
                fprintf(stderr,
                        "example_camera: --frames %s: expected a whole number of frames from 1 "
                        "to %d\n",
                        argv[i], (int)max_frames);
                return usage();
            }
        } else if (arg[0] != '-' && !dir) {
            dir = arg;
        } else {
            fprintf(stderr, "example_camera: %s %s\n",
                    arg[0] != '-' ? "a second DIR:" : "unknown argument", arg);
            return usage();
        }
    }
    if (!dir) {
        fprintf(stderr, "example_camera: no DIR given\n");
        return usage();
    }
    /* The version string is padded with spaces to its fixed length. */
    snprintf(version, sizeof version, "%s", zo_kvo_get_version());
    for (i = (int)strlen(version); i > 0 && version[i - 1] == ' ';) version[--i] = '\0';
    if (!read_file(dir, "tuning.bin", &hal.tuning) || !read_file(dir, "nvm.bin", &hal.nvm)) {
        fprintf(stderr, "example_camera: cannot read %s/tuning.bin and nvm.bin\n", dir);
        return 1;
    }

    zo_log_set_sink(log_sink, NULL);
    camera_init(&hal.cam);
    verdicts_reset(&hal);
    hal.mkn = zo_mkn_init(0, 1u << 20, 0);
    if (!hal.mkn || !hal_open(&hal, NULL)) return 1;
    if (!module_threads_start(&hal.threads, &hal)) {
        fprintf(stderr, "example_camera: cannot start the module threads\n");
        return 1;
    }
    printf("example_camera: %s, %d frames\n", version, frames);
    for (i = 0; i < frames && !hal.failed; ++i) hal_frame(&hal);

    report(&hal);
    if (check && !all_converged(&hal)) status = 1;

    /* A restart: the saved state goes to storage and the new instance starts
     * from it. */
    if (!hal.failed) {
        check_call(&hal, "zo_kvo_get_kvod_data", zo_kvo_get_kvod_data(hal.kvo, &exported));
        saved_state.size = exported.size;
        saved_state.data = malloc(exported.size ? exported.size : 1);
        if (saved_state.data && exported.data)
            memcpy(saved_state.data, exported.data, exported.size);
    }
    module_threads_stop(&hal.threads);
    zo_kvo_deinit(hal.kvo);
    hal.kvo = NULL;
    if (!hal.failed && saved_state.data && hal_open(&hal, &saved_state) &&
        module_threads_start(&hal.threads, &hal)) {
        verdicts_reset(&hal);
        for (i = 0; i < restart_frames && !hal.failed; ++i) hal_frame(&hal);
        printf("example_camera: re-created from %u bytes of saved state, %d frames\n",
               saved_state.size, restart_frames);
        report(&hal);
        if (check && !all_converged(&hal)) status = 1;
        module_threads_stop(&hal.threads);
        zo_kvo_deinit(hal.kvo);
    } else if (!hal.failed) {
        fprintf(stderr, "example_camera: cannot re-create the instance from its saved state\n");
        hal.failed = 1;
    }

    if (status) fprintf(stderr, "example_camera: a module did not converge\n");
    if (hal.failed) status = 1;
    zo_mkn_uninit(hal.mkn);
    zo_log_set_sink(NULL, NULL);
    free(saved_state.data);
    free(hal.tuning.data);
    free(hal.nvm.data);
    return status;
}
