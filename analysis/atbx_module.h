// The analysis toolbox as the library frame and the modules see it: creation,
// re-tuning, statistics and sensor-event intake, and the per-frame analyses the
// frame hands out.
#pragma once

#include "analysis/atbx_faces.h"
#include "analysis/atbx_frame.h"
#include "analysis/frame_analysis.h"
#include "analysis/lux_scaling.h"
#include "platform/zo_cmc.h"
#include "platform/zo_coordinate.h"
#include "zo_kvo.h"

typedef struct atbx_state atbx_state;
typedef struct tuning_configuration tuning_configuration;
typedef struct percentile_registry percentile_registry;
typedef struct percentile_registry_slot percentile_registry_slot;

// A byte per grid cell, `width` to a row: a mask or a weight grid laid over
// a grid of at least the rows and columns read.
typedef struct atbx_byte_grid {
    const uint8_t *values;
    uint32_t width;
} atbx_byte_grid;

// The luma analysis of an exposure's shading-removed grid: its 256-bin luma
// histogram, the percentiles of the frame fractions registered, in their
// order, the mean bin and the largest bin index.
typedef struct atbx_uncorrected_luma {
    kvo_histogram *histogram;
    float percentiles[20];
    float mean;
    uint32_t max_bin;
} atbx_uncorrected_luma;

#ifdef __cplusplus
extern "C" {
#endif

ZO_KVO_API atbx_state *atbx_init(atbx_state *existing, tuning_configuration *tuning,
                                 uint32_t max_grid_width, uint32_t max_grid_height,
                                 uint32_t max_exposures, makernote *mkn, const char *mkn_key);

ZO_KVO_API result_code atbx_update_tuning(atbx_state *atbx, tuning_configuration *tuning);

ZO_KVO_API void atbx_deinit(atbx_state *atbx);

// Copies one frame's statistics into the flash or non-flash slot; NULL when
// the set is rejected.
ZO_KVO_API atbx_frame *atbx_frame_init(
    atbx_state *atbx, uint64_t frame_id, uint64_t frame_timestamp, uint8_t no_lux_update,
    const ae_results *ae, const statistics_aux_record *aux, const rgbs_grid *const *rgbs_grids,
    uint32_t num_rgbs_grids, const hdr_rgbs_grid *hdr_grid, const af_grid *const *af_grids,
    uint32_t num_af_grids, const kvo_histogram *const *histograms, uint32_t num_histograms,
    const face_state *faces, uint32_t camera_orientation, const pa_results_v1 *pa,
    const shading_table_set *shading_tables, const awb_results *awb,
    const depth_grid *const *depth_grids, uint32_t num_depth_grids, const ir_grid *ir);

ZO_KVO_API result_code atbx_set_sensor_events(atbx_state *atbx, const sensor_events *events);

// Histograms and frame analysis. Every analysis is computed once per frame
// and cached; NULL when the frame lacks what it reads.
ZO_KVO_API void init_kvo_histogram(kvo_histogram *histogram, uint32_t bins);
// Fractional-bin percentiles of the registry slot's fractions (targets from
// `total`) and the mean bin, in one walk; 32 for NULL bins.
ZO_KVO_API result_code analyze_histogram(const percentile_registry_slot *slot, const uint32_t *bins,
                                         uint32_t total, uint32_t bin_count, float *percentiles,
                                         float *mean);
ZO_KVO_API void atbx_compute_frame_percentiles(const percentile_registry *registry,
                                               frame_analysis *analysis);
ZO_KVO_API frame_analysis *atbx_analyze_frame(atbx_frame *frame, uint32_t exposure_index);
// One byte per cell, (Gr + R + B + Gb) >> 2, row-major at the grid's size.
ZO_KVO_API const uint8_t *atbx_get_luminance_grid(atbx_frame *frame, uint32_t exposure_index);
ZO_KVO_API uint32_t calculate_hdr_saturation_point(atbx_frame *frame, const cmc_sensor *sensor);
ZO_KVO_API frame_analysis *atbx_analyze_hdr_frame(atbx_frame *frame);
ZO_KVO_API atbx_ir_analysis *atbx_analyze_ir_frame(atbx_frame *frame);
// Histograms of the cells of `rect` (grid cells, right and bottom exclusive,
// clamped to the grid) whose mask value is non-zero. gains: G, R, B; matrix:
// row-major, rows R, G, B. mask and weights may be NULL.
ZO_KVO_API void calculate_histograms_roi(const rgbs_grid *grid, const atbx_byte_grid *mask,
                                         const zo_coordinate_rect *rect, const float *gains,
                                         const float *matrix, const atbx_byte_grid *weights,
                                         kvo_histogram *out);
ZO_KVO_API void calculate_hdr_histograms_roi(const hdr_rgbs_grid *grid, uint32_t saturation_point,
                                             const atbx_byte_grid *mask,
                                             const zo_coordinate_rect *rect, const float *gains,
                                             const float *matrix, const atbx_byte_grid *weights,
                                             kvo_histogram *out);
// rect: left, top, right, bottom in the 0..8192 space. At most 20 distinct
// rectangles per frame.
ZO_KVO_API atbx_roi_entry *atbx_analyze_frame_roi(atbx_frame *frame, const int32_t *rect);

// Exposure and light level.
ZO_KVO_API uint32_t atbx_get_default_exposure_index(atbx_frame *frame);
ZO_KVO_API float atbx_calculate_total_gain(const exposure_parameters *parameters);
ZO_KVO_API uint32_t atbx_total_exposure_time(atbx_frame *frame, uint32_t exposure_index);
ZO_KVO_API float atbx_lux_level_estimate(atbx_frame *frame);
ZO_KVO_API float atbx_filtered_lux_level_estimate(atbx_frame *frame);
ZO_KVO_API uint8_t atbx_is_low_light(atbx_frame *frame);
ZO_KVO_API uint8_t is_lux_level_scene_changed(atbx_frame *frame, uint8_t hold, uint8_t second_hold,
                                              float previous_lux, float divisor);

// The frame of the flash slot (1) or the non-flash slot (0) of the toolbox
// the frame belongs to; NULL for NULL.
ZO_KVO_API atbx_frame *atbx_get_flash_frame(atbx_frame *frame);
ZO_KVO_API atbx_frame *atbx_get_nonflash_frame(atbx_frame *frame);

// The percentile registry: modules register the fractions they read when
// they are created or re-tuned, and read them per frame from an analysis's
// percentile array of the same slot (0 frame, 1 face, 2 region).
ZO_KVO_API result_code atbx_register_precentile(atbx_state *atbx, uint32_t slot, float fraction);
ZO_KVO_API float atbx_get_percentile_f(atbx_frame *frame, uint32_t slot, const float *values,
                                       float fraction);
ZO_KVO_API int32_t atbx_get_percentile(atbx_frame *frame, uint32_t slot, const float *values,
                                       float fraction);

// Accelerometer events newest first, within [from, to] (to 0: no upper
// bound), at most max of them; the number written.
ZO_KVO_API uint32_t atbx_get_sensor_events_accelerometer(atbx_frame *frame, uint64_t from,
                                                         uint64_t to, uint32_t max,
                                                         sensor_event_axes *out);

// Writes per light-source id its value in the characterization's IR remap:
// 0, 32 for a NULL pointer, 64 for an empty remap, an id it lacks or a
// negative value (out[] then holds -1.0 or that value where it stopped).
ZO_KVO_API result_code atbx_remap_ir_light_sources(const cmc_ir_remap *remap, const int32_t *ids,
                                                   uint32_t count, float *out);

// Analysis feature flags, each 0 or 1; 0 for a NULL frame or an unbound flag
// word.
ZO_KVO_API uint8_t atbx_is_special_bw_chart_detected(atbx_frame *frame);
ZO_KVO_API uint8_t atbx_is_special_bw_chart_detection_on(atbx_frame *frame);
ZO_KVO_API uint8_t atbx_lsc_face_based_off(atbx_frame *frame);
ZO_KVO_API uint8_t atbx_is_ae_update_skip_on(atbx_frame *frame);
ZO_KVO_API uint8_t atbx_vcx_on(atbx_frame *frame);
ZO_KVO_API uint8_t atbx_is_auto_focus_document_mode(atbx_frame *frame);

// Motion of exposure 0 against the previous computation, 0..100, once per
// frame: the luminance difference (8 levels on average give 100), the same
// through a mean of three frames, and the share of the AF grid's 8 x 6 blocks
// whose contrast changed by more than 15 %, through a trimmed mean of five.
ZO_KVO_API uint8_t atbx_motion_level_estimate_diff_luminance(atbx_frame *frame);
ZO_KVO_API uint8_t atbx_filtered_motion_level_estimate_diff_luminance(atbx_frame *frame);
ZO_KVO_API uint8_t atbx_motion_level_estimate_diff_contrast(atbx_frame *frame);

// The RGBS grid of an exposure (the HDR grid) as the sensor saw it, with the
// frame's lens-shading gains divided out, once per frame; NULL when it cannot
// be had. The luma analysis of that grid, or NULL.
ZO_KVO_API rgbs_grid *atbx_get_uncorrected_grid(atbx_frame *frame, uint32_t exposure_index);
ZO_KVO_API hdr_rgbs_grid *atbx_get_uncorrected_hdr_grid(atbx_frame *frame);
ZO_KVO_API atbx_uncorrected_luma *atbx_analyze_uncorrected_frame_y(atbx_frame *frame,
                                                                   uint32_t exposure_index);

// The share of saturated channel values of a histogram (its last bin); a
// registered percentile raised by that share times factor, at least 1; the
// stitched flag of an exposure's grid; the mean count per bin of the luma
// bins first..last over the first exposures.
ZO_KVO_API float atbx_calculate_saturation(const kvo_histogram *histogram);
ZO_KVO_API int32_t atbx_estimate_percentile_with_saturation(atbx_frame *frame,
                                                            const kvo_histogram *histogram,
                                                            uint32_t slot, const float *percentiles,
                                                            float factor, float fraction);
ZO_KVO_API uint8_t atbx_is_stitched_stats(atbx_frame *frame, uint32_t exposure_index);
ZO_KVO_API float atbx_calculate_segment_size(atbx_frame *frame, uint16_t first_bin,
                                             uint16_t last_bin, uint16_t exposures);

// Accessors for the frame; not part of the exported family.

// A percentile bin raised by the histogram's saturated share times factor,
// at least 1: the toolbox's raise and the view's over plain data alike.
int32_t raise_by_saturation(int32_t bin, const kvo_histogram *histogram, float factor);

// The 256-bin histogram of a frame analysis.
kvo_histogram *frame_analysis_histogram(frame_analysis *analysis);

// 1 when the frame has what its lux estimate is made of (the default
// exposure's analysis and total exposure), so that a lux of 0 is a reading.
uint8_t atbx_frame_has_lux(atbx_frame *frame);

// The configuration the toolbox is bound to, or NULL.
tuning_configuration *atbx_get_tuning(const atbx_state *atbx);

// The frame's own copy of the RGBS grid of an exposure slot, or NULL when the
// frame holds none; the statistics debug record of the grid is written from it.
const rgbs_grid *atbx_frame_rgbs_copy(const atbx_frame *frame, uint32_t exposure_index);

// The frame the runs read: the one statistics intake last gave (NULL before
// any or after a refused set). Under the toolbox's own lock, so that intake
// may name a new frame while runs of the other slot read theirs.
atbx_frame *atbx_current_frame(atbx_state *atbx);
void atbx_set_current_frame(atbx_state *atbx, atbx_frame *frame);

#ifdef __cplusplus
}
#endif

// The operations the library frame calls, each starting as the module's own
// function: the default record is the module itself.
struct atbx_module_ops {
    decltype(&::atbx_init) init = ::atbx_init;
    decltype(&::atbx_update_tuning) update_tuning = ::atbx_update_tuning;
    decltype(&::atbx_deinit) deinit = ::atbx_deinit;
    decltype(&::atbx_frame_init) frame_init = ::atbx_frame_init;
    decltype(&::atbx_set_sensor_events) set_sensor_events = ::atbx_set_sensor_events;
    decltype(&::atbx_analyze_frame) analyze_frame = ::atbx_analyze_frame;
    decltype(&::frame_analysis_histogram) frame_analysis_histogram = ::frame_analysis_histogram;
    decltype(&::atbx_get_tuning) get_tuning = ::atbx_get_tuning;
    decltype(&::atbx_frame_rgbs_copy) frame_rgbs_copy = ::atbx_frame_rgbs_copy;
    decltype(&::atbx_current_frame) current_frame = ::atbx_current_frame;
    decltype(&::atbx_set_current_frame) set_current_frame = ::atbx_set_current_frame;
};

inline constexpr atbx_module_ops atbx_default_ops{};
