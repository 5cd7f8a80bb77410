// Scene analysis: a smoothed dark index of the scene (the level of its
// darkest tenth, 0..1, averaged over the convergence time) and the dark-index
// target made from it on request. Only set-up and tear-down are called
// inside the library; the integrator feeds frames and asks for the target.
#pragma once

#include <cstdint>

#include "analysis/frame_analysis.h"
#include "toolkit/temporal_filter.h"
#include "zo_kvo.h"

typedef struct atbx_frame atbx_frame;
typedef struct ae_tuning_block ae_tuning_block;

// Two float timed trimmed means of one element and the same length.
typedef struct ae_scene_filters {
    temporal_filter *a;
    temporal_filter *b;
} ae_scene_filters;

#ifdef __cplusplus
extern "C" {
#endif

// Re-sizes each filter keeping its newest samples, or creates it; a failed
// creation leaves it NULL.
ZO_KVO_API void ae_init_scene_analysis(ae_scene_filters *pair, uint32_t length);
ZO_KVO_API void ae_deinit_scene_analysis(ae_scene_filters *pair);
// Feeds one frame's dark level; with `update` 0 and both filters past seven
// samples each is fed its own output, so the dark index holds. A histogram of
// fewer than two bins has no level and feeds nothing.
ZO_KVO_API void ae_run_scene_analysis(atbx_frame *frame, frame_analysis *analysis,
                                      ae_scene_filters *pair, ae_tuning_block *tuning,
                                      uint8_t update);
// Filter B's output for value >= upper, filter A's for value <= 0.9, a blend
// between; at least 0.1, and 0.1 before either filter holds eight samples.
ZO_KVO_API float calculate_scene_dark_index_target(const ae_scene_filters *pair, float value,
                                                   float upper);

#ifdef __cplusplus
}
#endif
