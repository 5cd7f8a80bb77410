// The steps of the face analyses: a face's rectangle on a grid, its skin
// mask, the colour range of a rectangle of the HSV image, a cell's luma after
// the colour parameters, and the upper/lower contrast decision.
#pragma once

#include "analysis/atbx_analysis.h"

// The face space of the caller's rectangles and landmarks.
inline constexpr int32_t atbx_face_space = 8192;

// Maps the face onto a grid of width x height cells with the sample rectangle
// of the frame's orientation; 0 (entry untouched) when the rectangle covers
// no cell or the orientation has no sample geometry.
uint8_t atbx_map_face_rect(uint16_t width, uint16_t height, const face_record &face,
                           const atbx_frame &frame, const mask &skin_mask, face_entry &out);

// Marks the face rectangle's cells in the mask: 1 skin connected to its
// centre, 255 enclosed by skin, 0 connected to the border.
void atbx_build_face_skin_mask(atbx_frame_cache &cache, const fill_rect &face,
                               const fill_rect &sample, mask &skin_mask);

// Per channel the lowest and highest value of columns x0..x1-1 and rows
// y0..y1-1 of an HSV image of width x height pixels, the rectangle limited to
// it; zeros when nothing of it lies inside.
void atbx_hsv_bounds_in_rect(const float *hsv, uint16_t width, uint16_t height, int32_t x0,
                             int32_t y0, int32_t x1, int32_t y1, float low[3], float high[3]);

// Luma 0..255 of a cell after the gains (G, R, B) and the colour matrix.
uint32_t atbx_cell_luma_ccm(uint8_t gr, uint8_t r, uint8_t b, uint8_t gb, const float *matrix,
                            float gain_g, float gain_r, float gain_b);

// The contrast flag of an entry of exposure `exposure_index`.
uint8_t atbx_face_contrast_flag(atbx_frame &frame, uint32_t exposure_index,
                                const face_entry &entry);

// The brightness factor k of the contrast threshold: 1 at a ratio of the
// frame's to the face's mean of 2 or less, 5 at 5 or more.
float atbx_face_brightness_factor(float frame_mean, float face_mean);
// The contrast decision from the thirds' mean colours (0..255 scale).
uint8_t atbx_face_contrast_decision(const float upper[3], const float lower[3], float k);
