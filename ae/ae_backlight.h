// Backlight analysis: a large, dark, compact subject before a bright
// background, found in exposure 0's luma grid by a valley threshold and dark
// regions grown with a diamond brush, scored by size, position and contrast
// and checked for a subject's shape (a narrower top above a wider lower part,
// a rounded hump with flanks across it).
#pragma once

#include <cstdint>

#include "zo_kvo.h"

typedef struct atbx_frame atbx_frame;
typedef struct ae_state ae_state;

typedef struct backlight_result {
    float backlight_weight;  // 0..1
    float subject_level;     // mean luma 0..255 of the subject's cells
    uint32_t subject_cells;  // cells of the chosen region
} backlight_result;

#ifdef __cplusplus
extern "C" {
#endif

// Without a frame nothing is written. Grids beyond the work buffers (more
// than 10000 cells, or more than 100 rows or columns) and histograms of fewer
// than 6 or more than 256 bins are not analysed: {0, 0, 0}.
ZO_KVO_API void analyze_frame_backlightness(ae_state *ae, atbx_frame *frame, uint32_t orientation,
                                            backlight_result *out);

#ifdef __cplusplus
}

namespace zo {

class frame_view;

// The same over the frame view.
void ae_backlightness(ae_state *ae, const frame_view &frame, uint32_t orientation,
                      backlight_result *out);

inline constexpr uint32_t backlight_max_cells = 10000;
inline constexpr uint32_t backlight_max_side = 100;
inline constexpr uint32_t backlight_seed_capacity = 100;

// up(x; a, b) and trap(x; a, b, c, d) of the scores.
float backlight_up(float x, float a, float b);
float backlight_trap(float x, float a, float b, float c, float d);

// A bin between s and e (s when s >= e) where the smoothed histogram h of B
// bins stops falling from s, against thresholds relative to its peak.
uint32_t ae_backlight_find_valley(const uint32_t *h, uint32_t B, uint32_t peak, uint32_t s,
                                  uint32_t e);

// trap(u; 0, 0.1, 0.9, 1) x up(v; 0.15, 0.25) in the upright picture.
float ae_backlight_position_weight(float x, float y, uint32_t W, uint32_t H, uint32_t orientation);

struct backlight_bounds {
    float score;
    int32_t first, last, width, span;
};
// The profile across the subject: its hump and flanks.
backlight_bounds ae_backlight_profile_bounds(const int16_t *p, int32_t n, int32_t a);

struct backlight_shape {
    float score;
    int32_t start, split, top;
};
// The profile along the subject's height: a narrower top above a wider lower
// part; reverse when the top of the upright picture is the profile's end.
backlight_shape ae_backlight_profile_shape(const int16_t *p, int32_t n, int32_t a, bool reverse);

// Row and column projections of the mask into rows[H] and cols[W], the box
// of the subject (x0, y0, x1, y1) and the shape factor.
float ae_backlight_mask_projections(const uint8_t *mask, uint32_t W, uint32_t H,
                                    uint32_t orientation, int16_t *rows, int16_t *cols,
                                    int32_t box[4]);

}  // namespace zo
#endif
