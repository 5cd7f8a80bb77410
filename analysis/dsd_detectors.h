// The detectors of discrete scene detection and the pieces they share. Each
// detector reads the frame through dsd_frame_facts at the point it needs an
// input, and works on plain records below that; dsd_run tries them in a fixed
// order and the first that fires decides.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "analysis/dsd_frame_facts.h"
#include "analysis/dsd_state.h"
#include "toolkit/kernel_dispatch.h"

// dsd_run over the frame view.
int32_t dsd_run_frame(dsd_state &dsd, const zo::frame_view &frame, const af_results *af,
                      uint32_t enabled_modes);

// Enters the decision into the ring; returns the stable mode.
int32_t dsd_decide(dsd_state &dsd, int32_t decision);

// Faces (0x400, 0x4, 0x1, 0x200): the mode fired, or nothing to go on.
std::optional<int32_t> dsd_detect_faces(const dsd_frame_facts &frame, const af_results *af,
                                        uint32_t enabled_modes);
// Whether a face is close to the camera at focus distance d (mm, non-zero).
bool dsd_face_is_close(const face_record &face, uint32_t d);

// Dark frames with highlights (0x100).
bool dsd_detect_dark_highlights(dsd_state &dsd, const dsd_frame_facts &frame, const af_results *af);
// This call's class: 0 not dark, 1 dark, 2 dark with highlights.
int32_t dsd_dark_class(const std::optional<dsd_histogram_percentiles> &percentiles, float lux,
                       uint32_t d);
// Enters the class into the history; true when the history fires.
bool dsd_enter_dark_class(dsd_state &dsd, int32_t dark_class);

// Blue upper third (0x40).
bool dsd_detect_blue_upper_third(const dsd_frame_facts &frame, const af_results *af);
bool dsd_blue_upper_third(const rgbs_grid &grid);

// Bright segment (0x20).
bool dsd_detect_bright_segment(const dsd_frame_facts &frame, dsd_work &work);
bool dsd_bright_segment(const dsd_segment_results &results);

// The segmentation over the frame's facts; NULL without its inputs.
const dsd_segment_results *dsd_segment_frame(const dsd_frame_facts &frame, dsd_work &work);
// Q0, the AF response a flat cell stays below, from the luminance motion.
int32_t dsd_base_af_threshold(uint8_t luma_motion);
// Score of the remaining region's share, 0..1.
float dsd_share_score(uint8_t rest_share);

// The grow walk over a rows x cols grid of at most 24 columns.
struct dsd_walk_input {
    uint32_t rows;
    uint32_t cols;
    const uint8_t *luma;
    int32_t base_threshold;  // Q0, from the motion
    bool bright_top;         // more than one bright cell in the top row
    const int32_t *af;       // this segmentation's AF plane
    const int32_t *previous_af;
    const int32_t *previous_labels;
};
struct dsd_walk_result {
    uint32_t visits;
    uint32_t deepest_stack;
    bool finished;  // false: stopped at the visit cap
};
// More visits than any walk can make: each jump left enters a cell not
// visited before, and between two jumps the walk only goes down columns,
// resumes stacked columns or moves right.
uint32_t dsd_walk_visit_cap(uint32_t rows, uint32_t cols);
dsd_walk_result dsd_segment_walk(const dsd_walk_input &in, int32_t *labels);

// Close objects (0x800, 0x80) in the AF edge map.
std::optional<int32_t> dsd_detect_close_objects(dsd_state &dsd, const dsd_frame_facts &frame,
                                                const af_results *af, uint32_t enabled_modes);
// Normalised edge map of the first filter response, border cells 0.
// An exposure's RGBS grid with the lens shading corrected and as the sensor
// saw it; both NULL without the frame's shading tables.
struct dsd_shading_grids {
    const rgbs_grid *corrected = nullptr;
    const rgbs_grid *uncorrected = nullptr;
};
void dsd_fill_edge_map(const af_grid &af, uint8_t *edge_map, const dsd_shading_grids &shading = {});
void dsd_threshold_edges(const uint8_t *edge_map, uint32_t cells, uint8_t above, uint8_t *mask);

// Steps of the rectangular-object test.
// The dilation's forms for dsd_dilate_mask_3x3 (dsd_module.h), which checks
// the arguments: the plain cell-by-cell one and a fast one without branches.
void dsd_dilate_mask_3x3_plain(const uint8_t *src, int32_t rows, int32_t cols, const uint8_t se[9],
                               uint8_t *dst);
void dsd_dilate_mask_3x3_fast(const uint8_t *src, int32_t rows, int32_t cols, const uint8_t se[9],
                              uint8_t *dst);

// The form the kernels run.
extern zo::kernel::family<decltype(&dsd_dilate_mask_3x3_plain)> dsd_dilate_3x3;
// A cell of dst is 1 when the 5 x 5 cells around it are all set, the two
// outer rings 0; the plain cell-by-cell form and a fast one in two passes.
void dsd_erode_mask_5x5(const uint8_t *src, int32_t rows, int32_t cols, uint8_t *dst);
void dsd_erode_mask_5x5_plain(const uint8_t *src, int32_t rows, int32_t cols, uint8_t *dst);
void dsd_erode_mask_5x5_fast(const uint8_t *src, int32_t rows, int32_t cols, uint8_t *dst);

// The form the kernels run.
extern zo::kernel::family<decltype(&dsd_erode_mask_5x5_plain)> dsd_erode_5x5;
// Keeps the largest component of object_mask; its cell count, or nothing
// without components.
std::optional<uint32_t> dsd_largest_object(uint8_t *object_mask, uint8_t *labels, int32_t rows,
                                           int32_t cols);
bool dsd_object_is_rectangular(const uint8_t *object, const uint8_t *ring, int32_t rows,
                               int32_t cols, uint32_t object_cells);
// `levels`, when present, are the frame analysis's corrected bins of every
// cell of `rgbs` under the same gains and matrix: they are read instead of
// correcting the cells again.
bool dsd_object_is_neutral(const uint8_t *object, int32_t rows, int32_t cols, const rgbs_grid &rgbs,
                           const float gains[3], const float ccm[9],
                           const zo::frame_view_corrected_levels &levels = {});
// The rectangular-object test, the object's colour read from `levels` when
// they are present (as dsd_object_is_neutral reads them).
bool dsd_rectangular_object(const uint8_t *mask, int32_t rows, int32_t cols, const rgbs_grid *rgbs,
                            const float gains[3], const pa_results_v1 *pa, dsd_work *work,
                            const zo::frame_view_corrected_levels &levels);

// Motion (0x10): a pan of the view, or the contrast motion of the AF
// responses while the camera itself changes neither focus nor exposure.
int32_t dsd_detect_motion(dsd_state &dsd, const dsd_frame_facts &frame, const af_results *af);

// The pan: the frame's luminance projections are taken at the start of a run
// and kept as the next run's reference at its end; the pan between the two,
// in shares of the frame's width, is absent without both, on a view too dark
// or without texture.
void dsd_take_pan_grid(dsd_work &work, const dsd_frame_facts &frame);
void dsd_keep_pan_grid(dsd_work &work);
std::optional<float> dsd_pan_per_frame(const dsd_work &work);

// The RGBS cell under cell (row, col) of a rows x cols grid (the AF grid or
// the downscaled grid): the grids may differ in size.
const rgbs_cell &dsd_rgbs_under(const rgbs_grid &rgbs, uint32_t rows, uint32_t cols, uint32_t row,
                                uint32_t col);
// Inline: the segmentation takes it for every downscaled cell.
inline uint8_t dsd_cell_luma(const rgbs_cell &cell) {
    return static_cast<uint8_t>((uint32_t{cell.gr} + cell.r + cell.b + cell.gb) >> 2);
}
// The cell after white balance (gains Gr, R, B) and colour correction, each
// channel 0..255.
std::array<int32_t, 3> dsd_corrected_rgb(const rgbs_cell &cell, const float gains[3],
                                         const float ccm[9]);
