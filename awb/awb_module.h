// Auto white balance as the library frame calls it, with the steps of its
// run that are exported under their own names.
#pragma once

#include <cmath>
#include <initializer_list>

#include "toolkit/numeric.h"
#include "toolkit/polygon.h"
#include "zo_kvo.h"

typedef struct awb_state awb_state;
typedef struct atbx_frame atbx_frame;
typedef struct tuning_configuration tuning_configuration;
typedef struct chromaticity_characterization chromaticity_characterization;
// A 448-byte block copied over the AWB tuning; the library passes none.
typedef struct awb_tuning_override awb_tuning_override;
// The flash white map of the characterization.
typedef struct awb_flash_white_map awb_flash_white_map;
// The canonical gamuts gathered per locus segment.
typedef struct awb_gamut_mapping awb_gamut_mapping;

// One illuminant estimate: its white point, the CCT edge line through it
// (parallel to the isotemperature line of its locus point), its fractional
// locus index (-1 without a point) and its weight.
typedef struct awb_estimate {
    polygon_vertex point;
    directed_edge cct_edge;
    float locus_index;
    float weight;
} awb_estimate;

// The combined estimate the white map starts from.
typedef struct awb_combined_estimate {
    float r_per_g;
    float b_per_g;
    uint32_t cct;
} awb_combined_estimate;

// The two light-source tables the white map blends, with their weights.
typedef interpolation_weights awb_table_blend;

#ifdef __cplusplus
extern "C" {
#endif

ZO_KVO_API awb_state *awb_init(tuning_configuration *tuning, const awb_tuning_override *override,
                               uint32_t max_grid_width, uint32_t max_grid_height, makernote *mkn,
                               const char *mkn_key);

// As awb_init, for a caller whose frames never hold a grid beyond the limits
// (the library's instance, whose toolbox refuses larger grids): the per-cell
// buffers hold that grid rather than the 10000 cells a caller of unknown
// grids is given. The same allocations in the same order.
awb_state *awb_init_within_grid_limits(tuning_configuration *tuning,
                                       const awb_tuning_override *override, uint32_t max_grid_width,
                                       uint32_t max_grid_height, makernote *mkn,
                                       const char *mkn_key);

ZO_KVO_API result_code awb_update_tuning(awb_state *awb, tuning_configuration *tuning,
                                         const awb_tuning_override *override);

ZO_KVO_API void awb_deinit(awb_state *awb);

ZO_KVO_API result_code awb_run(atbx_frame *frame, awb_state *awb, uint32_t operation_mode,
                               const awb_cct_range *manual_cct_range,
                               const awb_white_coordinate *manual_white_coordinate,
                               float convergence_time);

// The results record at the start of the state.
awb_results *awb_get_results(awb_state *awb);

// The two run variants.
ZO_KVO_API result_code awb_run_wo_dynamic_optimization(atbx_frame *frame, awb_state *awb,
                                                       uint32_t operation_mode,
                                                       const awb_cct_range *range,
                                                       const awb_white_coordinate *coordinate,
                                                       float convergence_time);
ZO_KVO_API result_code awb_run_dynamic_optimization(atbx_frame *frame, awb_state *awb,
                                                    uint32_t operation_mode,
                                                    const awb_cct_range *range,
                                                    const awb_white_coordinate *coordinate,
                                                    float convergence_time);

// Convergence, lock and history.
ZO_KVO_API result_code awb_converge_status_judgement(atbx_frame *frame, awb_state *awb,
                                                     uint32_t operation_mode,
                                                     const awb_cct_range *range,
                                                     const awb_white_coordinate *coordinate,
                                                     float convergence_time);
ZO_KVO_API uint8_t awb_dynamic_estimate_due(atbx_frame *frame, awb_state *awb,
                                            const float quick_grey_world[2]);
ZO_KVO_API float awb_update_convergence(awb_state *awb, int32_t status, awb_results *working,
                                        float convergence_time);
ZO_KVO_API float awb_histogram_spread_confidence(const awb_state *awb);
ZO_KVO_API void awb_mode_cct_range(const awb_state *awb, uint32_t operation_mode,
                                   const awb_cct_range *caller_range, awb_cct_range *out);
ZO_KVO_API void awb_write_result_records(atbx_frame *frame, awb_state *awb,
                                         const awb_results *working);
ZO_KVO_API float awb_hold_filter_and_store(atbx_frame *frame, awb_state *awb,
                                           uint32_t operation_mode, float white_point[2],
                                           float *confidence);

// Grey candidates.
ZO_KVO_API const rgbs_cell *awb_cell_is_grey_candidate(atbx_frame *frame, awb_state *awb,
                                                       uint32_t cell_index, uint8_t dark_limit,
                                                       uint8_t upper_limit,
                                                       int32_t *exposure_index);
ZO_KVO_API result_code awb_collect_grey_candidates(atbx_frame *frame, awb_state *awb);
ZO_KVO_API result_code awb_white_point_from_coordinate(atbx_frame *frame, awb_state *awb,
                                                       const awb_white_coordinate *coordinate,
                                                       float out[4]);
ZO_KVO_API result_code awb_quick_grey_world(atbx_frame *frame, awb_state *awb);

// White map and CCT search range.
ZO_KVO_API result_code awb_cct_search_range(atbx_frame *frame, awb_state *awb, float *low_index,
                                            float *high_index);
ZO_KVO_API void awb_fit_segment_window(float *low, float *high, float limit_low, float limit_high,
                                       float found_low, float found_high, float min_width,
                                       float max_width, float centre);
ZO_KVO_API void awb_locus_boundary_points(chromaticity_characterization *cc, uint32_t band,
                                          const awb_table_blend *tables, float extension_low,
                                          float extension_high, float low_index, float high_index);
// The counts come back in the order band 0, band 2, band 1, as documented.
ZO_KVO_API void awb_build_white_map(float sum[2], float *total, int32_t *band0_count,
                                    int32_t *band2_count, int32_t *band1_count, awb_state *awb,
                                    float low_index, float high_index,
                                    const awb_table_blend *tables, uint8_t all_bright);
ZO_KVO_API void awb_white_point_in_white_map(atbx_frame *frame, awb_state *awb,
                                             const awb_cct_range *range,
                                             const awb_combined_estimate *combined,
                                             float output_candidate[2], float *confidence,
                                             float white_point[2]);
ZO_KVO_API void awb_pull_to_cct_edge(awb_state *awb, directed_edge *edge_a, float *index_a,
                                     directed_edge *edge_b, float *index_b, awb_estimate estimate);

// Combination of estimates.
ZO_KVO_API result_code awb_combine_estimates(atbx_frame *frame, awb_state *awb, float out[2]);

// Colour matrix and preference shift.
ZO_KVO_API void awb_colour_matrix_at_white_point(awb_state *awb, atbx_frame *frame, float m[9],
                                                 float r_per_g, float b_per_g);
ZO_KVO_API void awb_preference_shift(atbx_frame *frame, awb_state *awb, awb_results *results);

// Face-assisted white point. The face analysis is the toolbox's of
// exposure 0; sums, weight sums and counts accumulate.
typedef struct face_analysis face_analysis;
ZO_KVO_API void awb_transform_reference_points(awb_state *awb, const float matrix[9], float r_per_g,
                                               float b_per_g);
ZO_KVO_API void awb_face_region_statistics(float radius_squared, atbx_frame *frame,
                                           const face_analysis *faces, const float reference[2],
                                           awb_state *awb, float sums[4][3], float weight_sums[2],
                                           int32_t counts[2], uint32_t face_index,
                                           uint8_t with_complement);
ZO_KVO_API void awb_face_white_point(atbx_frame *frame, awb_state *awb, float out[3],
                                     float *confidence);
ZO_KVO_API result_code awb_face_status(atbx_frame *frame, awb_state *awb, uint8_t *face_ok);
ZO_KVO_API void awb_face_corrected_white_point(atbx_frame *frame, awb_state *awb,
                                               const uint32_t range[2], float white_point[2]);

// Flash white point.
ZO_KVO_API void awb_update_flash_white_map(awb_flash_white_map *map, atbx_frame *frame);
ZO_KVO_API void awb_flash_frame_white_point(awb_state *awb, atbx_frame *frame,
                                            const awb_cct_range *range, float out[2]);

// Gamut mapping. The record keeps its own segment count and working polygons,
// so the count and the working buffer the callers pass are not read. The
// weights of the reduction hold 3N values, N the locus point count.
ZO_KVO_API result_code awb_init_gamut_mapping(tuning_configuration *tuning, awb_state *awb);
ZO_KVO_API uint32_t awb_merge_canonical_gamuts(awb_state *awb, awb_gamut_mapping *mapping,
                                               int32_t gamut_count);
ZO_KVO_API void awb_deinit_gamut_mapping(awb_gamut_mapping *mapping,
                                         const int32_t *locus_point_count);
ZO_KVO_API float awb_calculate_gw_correction(awb_gamut_mapping *mapping, polygon *working,
                                             float reference_confidence, awb_estimate reference,
                                             awb_estimate estimate);
ZO_KVO_API result_code awb_reduce_cct_gamut_mapping(awb_state *awb, float *weights);
ZO_KVO_API void awb_extend_weights_outside_white_map(float *weights, int32_t locus_point_count);

#ifdef __cplusplus
}
#endif

// The operations the library frame calls, each starting as the module's own
// function: the default record is the module itself.
struct awb_module_ops {
    decltype(&::awb_init) init = ::awb_init_within_grid_limits;
    decltype(&::awb_update_tuning) update_tuning = ::awb_update_tuning;
    decltype(&::awb_deinit) deinit = ::awb_deinit;
    decltype(&::awb_run) run = ::awb_run;
    decltype(&::awb_get_results) get_results = ::awb_get_results;
};

inline constexpr awb_module_ops awb_default_ops{};

// Results whose white points a gain can be made of: every ratio positive and
// finite. White balance hands out no others, and the shading adaptor takes
// no others.
inline bool awb_white_points_sound(const awb_results &r) {
    for (float v : {r.accurate_r_per_g, r.accurate_b_per_g, r.final_r_per_g, r.final_b_per_g})
        if (!(v > 0.0f) || !std::isfinite(v)) return false;
    return true;
}
