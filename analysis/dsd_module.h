// Discrete scene detection as the library frame calls it, and its exported
// image tests.
#pragma once

#include "zo_kvo.h"

typedef struct dsd_state dsd_state;
typedef struct dsd_work dsd_work;
typedef struct dsd_segment_results dsd_segment_results;
typedef struct atbx_state atbx_state;
typedef struct atbx_frame atbx_frame;

#ifdef __cplusplus
extern "C" {
#endif

ZO_KVO_API dsd_state *dsd_init(atbx_state *atbx);

// Registers the percentiles the detectors read; 16 when the toolbox refused
// one of them.
ZO_KVO_API result_code dsd_update_tuning(atbx_state *atbx);

ZO_KVO_API result_code dsd_deinit(dsd_state *dsd);

// The stable scene mode: one dsd_scene_modes bit, or 0.
ZO_KVO_API int32_t dsd_run(dsd_state *dsd, atbx_frame *frame, const af_results *af,
                           uint32_t enabled_modes);

// The two-region segmentation of the frame into the work area; NULL when the
// frame lacks the grids it needs.
ZO_KVO_API const dsd_segment_results *dsd_analyze_frame_segments(atbx_frame *frame, dsd_work *work);

// 3 x 3 dilation of a 0/1 mask; the centre byte of se is not used.
ZO_KVO_API void dsd_dilate_mask_3x3(const uint8_t *src, int32_t rows, int32_t cols,
                                    const uint8_t se[9], uint8_t *dst);

// Non-zero when the AF edge map shows a regular edge pattern over an evenly
// bright background.
ZO_KVO_API uint8_t dsd_edge_pattern_test(const uint8_t *edge_map, int32_t rows, int32_t cols,
                                         const rgbs_grid *rgbs, const uint8_t *edge_mask);

// Non-zero when the mask holds one compact, rectangle-like object of neutral
// colour with some contrast. gains: Gr, R, B.
ZO_KVO_API uint8_t dsd_rectangular_object_test(const uint8_t *mask, int32_t rows, int32_t cols,
                                               const rgbs_grid *rgbs, const float gains[3],
                                               const pa_results_v1 *pa, dsd_work *work);

#ifdef __cplusplus
}
#endif

// The operations the library frame calls, each starting as the module's own
// function: the default record is the module itself.
struct dsd_module_ops {
    decltype(&::dsd_init) init = ::dsd_init;
    decltype(&::dsd_update_tuning) update_tuning = ::dsd_update_tuning;
    decltype(&::dsd_deinit) deinit = ::dsd_deinit;
    decltype(&::dsd_run) run = ::dsd_run;
};

inline constexpr dsd_module_ops dsd_default_ops{};
