// The steps of a GTM run, one concern per file, and the records they share:
// what the run reads of its frame and the values it works out on the way.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "adaptation/gtm_state.h"

namespace zo {

// Values of the per-frame debug record, by index.
enum gtm_debug_value : uint32_t {
    gtm_debug_black = 0,
    gtm_debug_white = 1,
    gtm_debug_target = 2,
    gtm_debug_lux = 3,
    gtm_debug_shadow_log_slope = 4,
    gtm_debug_bright_fraction = 5,
    gtm_debug_dark_fraction = 6,
    gtm_debug_table_lux_low_start = 7,
    gtm_debug_table_lux_low_end = 8,
    gtm_debug_table_lux_high_start = 9,
    gtm_debug_table_lux_high_end = 10,
    gtm_debug_local_contrast_strength = 11,
    gtm_debug_linear_mean = 12,
    gtm_debug_face_mean = 13,
    gtm_debug_face_rectangle = 14,  // four values
    gtm_debug_gamma = 18,
    gtm_debug_knee_level = 19,
    gtm_debug_face_target_level = 20,
    gtm_debug_face_gamma = 21,
    gtm_debug_hold = 22,
    gtm_debug_local_contrast_on = 23,
    gtm_debug_histogram_gamma_on = 24,
    gtm_debug_face_weight = 25,
    gtm_debug_target_power = 26,
    gtm_debug_face_target_power = 27,
    gtm_debug_range_gamma = 28,
    gtm_debug_flat_span = 29,
    gtm_debug_raw_span = 30,
    gtm_debug_low_lux_blend = 31,
    gtm_debug_high_lux_blend = 32,
    gtm_debug_wdr_mode = 33,
    gtm_debug_wdr_factor = 34,
    gtm_debug_power_mean = 35,
    gtm_debug_count = 36
};
inline constexpr uint32_t gtm_sample_stride = 64;  // of the tone-map samples record

// A cell grid whose every cell may be read: cells, width and height agree.
struct gtm_grid {
    const rgbs_cell *cells = nullptr;
    int32_t width = 0;
    int32_t height = 0;

    bool empty() const { return cells == nullptr; }
    int32_t size() const { return width * height; }
    bool contains(int32_t row, int32_t col) const {
        return row >= 0 && col >= 0 && row < height && col < width;
    }
    const rgbs_cell &at(int32_t row, int32_t col) const { return cells[row * width + col]; }
};

// The grid of `cells`, or an empty one when the three do not describe cells.
gtm_grid gtm_cell_grid(const rgbs_cell *cells, int32_t width, int32_t height);
// The grid's cells when it has some, no more than the work areas hold; an
// empty grid otherwise.
gtm_grid gtm_usable_grid(const rgbs_grid *grid);

// A histogram whose luma bins may be read: at least two, at most a toolbox
// histogram's 4096; NULL otherwise.
const kvo_histogram *gtm_usable_histogram(const kvo_histogram *histogram);

}  // namespace zo

// The toolbox analyses at most this many faces of a frame.
inline constexpr uint32_t gtm_max_faces = 10;

// One face of the face analysis of an exposure.
struct gtm_face {
    float area_fraction;   // of the frame, 0..1
    const uint32_t *luma;  // masked luma histogram of `bins` entries, or NULL
    uint32_t bins;         // 256 for the toolbox's face histograms
    uint32_t pixel_count;  // pixels counted into it
    int32_t rectangle[4];  // left, top, right, bottom in RGBS-grid cells
};

// What AE and AWB left in the frame for the modules after them, and its flash.
struct gtm_frame_facts {
    uint8_t face_hold;
    uint8_t lux_scene_changed;
    uint8_t two_exposure_mode;
    uint8_t two_exposure_index;   // the exposure the two-exposure mode runs at
    float exposure_change_ratio;  // 0.6 + 0.4 x new total / frame total
    uint32_t flash_status;        // of flash entry 0: 2 and 3 are flash frames
    float awb_r_per_g;            // the caller's final AWB white point
    float awb_b_per_g;
};

namespace zo {

// The frame's facts; a frame without them reads as all zero with a white
// point of 1, 1.
gtm_frame_facts gtm_read_frame_facts(const frame_view &frame);

// Copies up to `capacity` faces of the tone face analysis; returns how many.
uint32_t gtm_frame_faces(const frame_view &frame, gtm_face *out, uint32_t capacity);

// What the run reads of its frame, gathered once.
struct gtm_frame_view {
    const frame_view *frame;
    uint64_t timestamp;
    uint32_t exposures;
    uint32_t default_exposure;
    gtm_frame_facts facts;
    gtm_grid grid;                  // of the default exposure
    gtm_grid grid0;                 // of exposure 0; empty when it has none
    bool has_analysis;              // of the default exposure
    const kvo_histogram *weighted;  // its weighted histogram, when usable
    uint32_t face_count;            // of exposure 0's face analysis
    gtm_face face;                  // the largest of them
    bool stable_face;
};

// Fills the view around the facts it already holds. False when the frame
// lacks statistics or a usable default-exposure grid, or its two exposures do
// not describe one grid.
bool gtm_view_frame(const frame_view &frame, gtm_frame_view *view);

bool gtm_two_exposure_mode(const gtm_frame_view &view);

// The values a run works out, from the levels to the curve.
struct gtm_frame_values {
    float lux = 0.0f;  // at least 0.001; filtered from step 8 on
    float target = 0.0f;
    float black = 0.0f;  // B
    float white = 1.0f;  // W
    float short_white = 1.0f;
    float span = 1.0f;      // D, or D' after the two-exposure white search
    float raw_span = 1.0f;  // D0
    float flat_weight = 0.0f;
    float knee = 0.0f;
    float gamma = 1.0f;
    float face_level = 0.0f;
    float chart_weight = 0.0f;
    float change_factor = 1.0f;   // s
    float exposure_ratio = 1.0f;  // R, long over short exposure
    bool gamma_from_histogram = false;
    bool local_contrast = false;
    bool face_measured = false;
    float face_mean = 0.0f;
    uint32_t face_confidence = 0;
    float linear_mean = 0.0f;  // m1
    float power_mean = 0.0f;   // m2
    bool white_search_ran = false;
    float white_search = 1.0f;    // W'
    float white_blend = 0.0f;     // u
    float filtered_white = 1.0f;  // E
    std::array<float, gtm_debug_count> debug{};
};

// Adds a sample to a one-element float filter and reads the output back.
float gtm_filtered(temporal_filter *filter, float value, uint64_t timestamp, uint32_t max_age,
                   uint32_t min_count);
// Fills every slot of the filter with `value`.
void gtm_fill_filter(temporal_filter *filter, float value);
// Steps 7 and 8: notes a lux jump against the frame's own lux, then smooths
// the target, the lux and (outside flash frames) the levels, and sets the span.
void gtm_filter_levels(gtm_state *g, const gtm_frame_view &view, float frame_lux,
                       gtm_frame_values *v);

// Levels: the lux position 0..1 between the tuned lux points, the lux-table
// target, the frame's black and white levels with their caps, and the face
// level floor blended by lux.
float gtm_lux_position(const gtm_config &config, float lux);
float gtm_face_floor(const gtm_config &config, float lux);
float gtm_lux_target(const gtm_config &config, float lux);
void gtm_scene_levels(const frame_view &frame, const gtm_frame_facts &facts, float *black,
                      float *white, float *short_white, float white_fraction, float black_fraction);
void gtm_apply_level_caps(const gtm_config &config, float lux, float *black, float *white);

// Charts and faces of step 13.
void gtm_detect_charts(gtm_state *g, const gtm_frame_view &view,
                       const gtm_cross_module_links &flags, gtm_frame_values *v);
// 1 when the colour chart detection finds a chart on the grid, with the
// face count deciding the face check.
bool gtm_find_colour_chart(const gtm_grid &grid, float gr, float gb, uint32_t face_count);
// The largest face (the first of equal ones); false without a face.
bool gtm_largest_face(std::span<const gtm_face> faces, gtm_face *out);

// Gamma estimation of step 14 and the two-exposure white search.
void gtm_estimate_gamma(gtm_state *g, const gtm_frame_view &view, gtm_frame_values *v);
void gtm_white_search(gtm_state *g, const gtm_frame_view &view, gtm_frame_values *v);
// The per-cell values of the default exposure's grid alone into the work area.
void gtm_single_exposure_cells(gtm_state *g, const gtm_grid &grid, float black, float span);
// Whether local contrast renders a single exposure's cells from the grid by
// their channel sums (the fast forms on a grid of at least as many cells as
// sums) instead of reading their values from the work area.
bool gtm_cells_rendered_by_sum(const gtm_grid &grid);

// Constraints and smoothing of steps 15 to 20.
void gtm_constrain_gamma(gtm_state *g, const gtm_frame_view &view,
                         const gtm_cross_module_links &flags, gtm_frame_values *v);

// The tone curve: built in the working table from the frame's values,
// refined, and published in the tone-map table.
void gtm_build_curve(gtm_state *g, const gtm_frame_view &view, gtm_frame_values *v);
// The plain black-to-white stretch.
void gtm_linear_stretch(float black, float span, std::span<float, gtm_table_size> lut);
// The power or log-lift curve; returns the knee level of the log lift, 0 for
// the power curve.
float gtm_base_curve(const gtm_config &config, const gtm_frame_values &v,
                     std::span<float, gtm_table_size> lut);
void gtm_local_contrast(gtm_state *g, const gtm_frame_view &view, const gtm_frame_values &v);
void gtm_apply_lux_tables(gtm_state *g, gtm_frame_values *v);
void gtm_flatten(gtm_state *g, const gtm_frame_view &view, gtm_frame_values *v);
void gtm_highlight_shoulder(const gtm_config &config, const gtm_frame_values &v,
                            std::span<float, gtm_table_size> lut);
// The gamma the finished curve has at x = W' / 8; `fallback` where it has none.
float gtm_effective_gamma(std::span<const float, gtm_table_size> lut, float white, float fallback);

// The WDR hand-over of step 22.
void gtm_hand_over_wdr(gtm_state *g, const gtm_frame_view &view,
                       const gtm_cross_module_links &flags, gtm_frame_values *v);
// Saturated share of the grid's pixels in percent.
float gtm_saturation_percentage(const gtm_grid &grid);
// The mean pseudo-luma of get_average_pseudoluma_msb.
float gtm_pseudoluma(const gtm_grid &grid, uint32_t shift, float offset, float scale, float power);

// Debug records.
void gtm_write_records(gtm_state *g, const gtm_frame_values &v);
void gtm_delete_records(gtm_state *g);

}  // namespace zo
