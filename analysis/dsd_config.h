// Discrete scene detection has no tuning block: its thresholds are fixed and
// named here, one group per detector, so that the detectors read names.
#pragma once

#include <array>
#include <cstdint>

namespace dsd_config {

// The statistics grid is at most this many cells each way.
inline constexpr uint32_t grid_side_max = 200;

// Registered in the toolbox's whole-frame percentile slot at creation and
// re-tuning, in this order (the registry keeps each once).
inline constexpr std::array<float, 10> registered_fractions = {0.5f,  0.993f, 0.99f, 0.5f,  0.2f,
                                                               0.05f, 0.95f,  0.05f, 0.95f, 0.5f};
// The fractions the detectors read back.
inline constexpr float p05_fraction = 0.05f;
inline constexpr float p50_fraction = 0.5f;
inline constexpr float p95_fraction = 0.95f;
inline constexpr float p99_fraction = 0.99f;

// Faces (0x1, 0x4, 0x200, 0x400). Sizes in the 0..8192 face space.
inline constexpr int64_t large_face_size = 2048;
inline constexpr uint8_t close_face_motion_max = 10;
inline constexpr uint32_t close_face_distance_max_mm = 1500;
inline constexpr double close_face_area_per_mm2 = 6000.0;
inline constexpr double close_face_eye_distance_per_mm = 1.5;
inline constexpr double close_face_triangle_per_mm2 = 600.0;
inline constexpr float dark_face_lux_below = 100.0f;
inline constexpr float face_motion_lux_above = 50.0f;
inline constexpr float face_motion_lux_below = 200.0f;
inline constexpr uint8_t face_motion_above = 15;

// Dark frames with bright highlights (0x100), percentiles in bins.
inline constexpr int32_t dark_bin_max = 19;
inline constexpr int32_t highlight_bin_above = 240;
inline constexpr float highlight_lux_below = 700.0f;
inline constexpr uint32_t highlight_distance_above_mm = 700;
inline constexpr float dark_lux_below = 100.0f;
inline constexpr uint32_t highlight_entries_above = 7;

// Blue upper third (0x40): a fixed white balance and colour correction.
inline constexpr float blue_lux_above = 20000.0f;
inline constexpr uint32_t blue_distance_above_mm = 700;
inline constexpr float blue_gain_r = 1.473755f;
inline constexpr float blue_gain_b = 1.45059204f;
inline constexpr std::array<float, 9> blue_ccm = {
    2.05709791f,    -0.772033989f, -0.285048991f,  // R
    -0.401870996f,  1.55966198f,   -0.157837003f,  // G
    -0.0709080026f, -0.522765994f, 1.59365797f};   // B
inline constexpr float blue_over_red_min = 1.5f;
inline constexpr float blue_over_green_min = 1.25f;

// Bright segment (0x20).
inline constexpr uint8_t bright_share_min = 15;
inline constexpr uint8_t bright_share_max = 90;
inline constexpr float bright_ratio_min = 5.0f;
inline constexpr int32_t bright_difference_above = 49;

// Close objects (0x800, 0x80) in the AF edge map.
inline constexpr uint8_t close_contrast_motion_max = 20;
inline constexpr uint32_t close_distance_max_mm = 500;
inline constexpr uint32_t rectangle_distance_max_mm = 199;
inline constexpr uint32_t close_af_side_min = 20;
inline constexpr uint8_t rectangle_edge_above = 100;
inline constexpr uint8_t pattern_edge_above = 77;
inline constexpr uint32_t pattern_upper_spread_max = 49;  // p95 - p50
inline constexpr uint32_t pattern_spread_above = 24;      // p95 - p05

// Motion (0x10): contrast motion levels.
inline constexpr uint8_t motion_hold_above = 17;  // while 0x10 is the stable mode
inline constexpr uint8_t motion_above = 25;
// The pan, in shares of the frame's width per frame: a camera turning at a
// quarter of a frame a second at 30 frames a second pans 0.8 % a frame.
inline constexpr float pan_above = 0.005f;
inline constexpr float pan_hold_above = 0.003f;  // while 0x10 is the stable mode
// The best match of a projection must beat its neighbours by this much (in
// shares of the mean, and as a share of the best match's own difference)
// for the view to hold structure a pan can be read from.
inline constexpr float pan_structure_floor = 0.0005f;
inline constexpr float pan_structure_share = 0.05f;
// An exposure-change ratio (0.6 + 0.4 x new / frame total) this far from 1:
// AE is stepping the exposure.
inline constexpr float exposure_step_ratio = 0.01f;

}  // namespace dsd_config
