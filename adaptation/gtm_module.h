// Global tone mapping as the library frame calls it.
#pragma once

#include <stddef.h>

#include "zo_kvo.h"

typedef struct gtm_state gtm_state;
typedef struct alloc_arena alloc_arena;
typedef struct atbx_state atbx_state;
typedef struct atbx_frame atbx_frame;
typedef struct tuning_configuration tuning_configuration;
typedef struct gtm_face gtm_face;

#ifdef __cplusplus
extern "C" {
#endif

ZO_KVO_API size_t get_gtm_memory_size(void);

ZO_KVO_API gtm_state *gtm_init(alloc_arena *arena, tuning_configuration *tuning, atbx_state *atbx,
                               makernote *mkn, const char *mkn_key);

ZO_KVO_API result_code gtm_update_tuning(gtm_state *gtm, atbx_state *atbx,
                                         tuning_configuration *tuning);

// NULL is ignored.
ZO_KVO_API void gtm_deinit(gtm_state *gtm);

// 32 for a NULL state; 8 when the frame lacks statistics or a usable
// default-exposure RGBS grid; 0 otherwise, with the tone map published (all
// ones without a frame, none during the warm-up or while GTM is off).
ZO_KVO_API result_code gtm_run(atbx_frame *frame, gtm_state *gtm);

// Scene levels of the frame: black and white level and the short exposure's
// white level, normalised 0..1, at the given percentile fractions.
ZO_KVO_API void gtm_exposure_ratio_levels(atbx_frame *frame, float *black, float *white,
                                          float *short_white, float white_fraction,
                                          float black_fraction);

// Brightness of a face in bins of its histogram and how much to trust it;
// 32 for a NULL argument or a face without a 256-bin histogram.
ZO_KVO_API result_code get_frame_face_y_mean_conf(const gtm_face *face, float *mean,
                                                  uint32_t *confidence);

// Mean level of the most populated mode of a 256-bin histogram, found with a
// sliding window of `window` bins; 32 for NULL arguments or a window of 0.
ZO_KVO_API result_code get_mean_rectified(const uint32_t *histogram, uint32_t count,
                                          uint32_t window, float *mean);

// The power-moment ratio (sum h x^p2 / sum h x^p1)^(1 / p1) of the bins below
// the highest non-empty one, written to *out and returned; 0 without two
// non-empty levels.
ZO_KVO_API float gamma_restr_from_histo(const uint32_t *bins, uint32_t n, float *out, float p1,
                                        float p2);

// a + (b - a) s with s the smooth step of x over lo..hi.
ZO_KVO_API void smoothstep(float *out, float x, float lo, float hi, float a, float b);
// v_low up to t1, rising smoothly to 1 at t2, 1 up to t3, falling smoothly to
// v_high at t4 and beyond.
ZO_KVO_API void wdr_calculate_step(float *out, float x, float t1, float t2, float t3, float t4,
                                   float v_high, float v_low);
// The next WDR factor from the previous one x and its floor m, for the
// saturation a against the band b..c.
ZO_KVO_API void wdr_calculate_factor(float *out, float x, float m, float a, float b, float c,
                                     float k_down, float k_up);
// min(1, max(0, b - a) k).
ZO_KVO_API float get_closeness_to_target_coeff(float a, float b, float k);
// Mean over the grid of ((G + 2R) / 3 / 2^shift - offset) / scale clamped to
// 0..1 and raised to `power`; 0 for an empty grid.
ZO_KVO_API float get_average_pseudoluma_msb(const rgbs_grid *grid, uint32_t shift, float offset,
                                            float scale, float power);

// Applies the mix w x + (1 - w) y of two gain tables of n entries, indexed by
// output level, to a 2048-entry tone-map gain table with strength s.
ZO_KVO_API void gtm_blend_tone_luts(float *lut, const float *table_x, const float *table_y,
                                    int32_t n, float strength, float weight);

// Test charts on the RGBS grid. A cell is read only inside the grid: the
// functions that take a grid record or a height bound every position, those
// that take cells and a width alone bound columns by the width and rows by
// the limits the caller gives, which must lie in its grid.

// Weight 0..1 of a black-and-white checker in the middle of the grid.
ZO_KVO_API float get_special_chart_weight(const rgbs_grid *grid);
ZO_KVO_API int32_t getIndex(int32_t row, int32_t col, int32_t width);
ZO_KVO_API void getIndices(int32_t index, int32_t width, int32_t *row, int32_t *col);
// A cell's R, B or (Gr + Gb) / 2 as float; 0 outside the grid.
ZO_KVO_API float getR(const rgbs_grid *grid, int32_t row, int32_t col);
ZO_KVO_API float getB(const rgbs_grid *grid, int32_t row, int32_t col);
ZO_KVO_API float getG(const rgbs_grid *grid, int32_t row, int32_t col);
// The middle of the run of blue (or yellow) cells through a cell, along the
// row between two columns or along the column between two rows.
ZO_KVO_API int32_t getMidBlue(const rgbs_cell *cells, int32_t width, int32_t col, int32_t col_min,
                              int32_t col_max, int32_t row, float gR, float gB);
ZO_KVO_API int32_t getMidBlueVert(const rgbs_cell *cells, int32_t width, int32_t row,
                                  int32_t row_min, int32_t row_max, int32_t col, float gR,
                                  float gB);
ZO_KVO_API int32_t getMidYellow(const rgbs_cell *cells, int32_t width, int32_t col, int32_t col_min,
                                int32_t col_max, int32_t row, float gR, float gB);
// The blue and the yellow patch of a colour chart; a column of -1 (row 0)
// when none is found.
ZO_KVO_API void get_blue_and_yellow(const rgbs_cell *cells, int32_t width, int32_t height,
                                    int32_t *blue_row, int32_t *blue_col, int32_t *yellow_row,
                                    float gR, float gB, int32_t *yellow_col);
ZO_KVO_API float getPatchWidthInBlocks(int32_t blue_col, int32_t yellow_col);
ZO_KVO_API float getPatchHeightInBlocks(int32_t ref_width, int32_t ref_height, int32_t width,
                                        int32_t height, float patch_width);
// The cell a patches right and b patch heights below the blue one; a
// position that no integer holds lies far outside every grid.
ZO_KVO_API void getBlockByDistFromBlue(int32_t blue_row, int32_t blue_col, int32_t *row,
                                       int32_t *col, float patch_width, float patch_height, float a,
                                       float b);
// The white-balance correction the chart's grey row asks for; 1, 1 when the
// row has no cell inside the grid or no green.
ZO_KVO_API void getWBFix(const rgbs_cell *cells, int32_t width, int32_t height, int32_t ref_width,
                         int32_t ref_height, int32_t blue_row, float gR, float gB, int32_t blue_col,
                         int32_t yellow_col, float *fix_r, float *fix_b);
// 1 when the patches around the blue one and a face of the frame make a
// colour chart; each of the twelve flags enables one check.
ZO_KVO_API uint8_t vcxTest(atbx_frame *frame, const rgbs_cell *cells, int32_t width, int32_t height,
                           int32_t ref_width, int32_t ref_height, float gR, float gB,
                           int32_t blue_row, int32_t blue_col, int32_t yellow_col,
                           const uint32_t *flags);

// The results record at the start of the state.
tone_results *gtm_get_results(gtm_state *gtm);

// The per-frame caller settings GTM reads during its next run.
void gtm_set_run_input(gtm_state *gtm, uint8_t feature_override, float ev_shift);

#ifdef __cplusplus
}
#endif

// The operations the library frame calls, each starting as the module's own
// function: the default record is the module itself.
struct gtm_module_ops {
    decltype(&::get_gtm_memory_size) memory_size = ::get_gtm_memory_size;
    decltype(&::gtm_init) init = ::gtm_init;
    decltype(&::gtm_update_tuning) update_tuning = ::gtm_update_tuning;
    decltype(&::gtm_deinit) deinit = ::gtm_deinit;
    decltype(&::gtm_run) run = ::gtm_run;
    decltype(&::gtm_get_results) get_results = ::gtm_get_results;
    decltype(&::gtm_set_run_input) set_run_input = ::gtm_set_run_input;
};

inline constexpr gtm_module_ops gtm_default_ops{};
