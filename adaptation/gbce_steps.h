// The concerns of a GBCE frame, each over plain records so that it can be
// reached without a frame: the measured values, the curve choice and the
// tables they build.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "adaptation/gbce_config.h"
#include "analysis/frame_view.h"
#include "toolkit/kernel_dispatch.h"
#include "zo_kvo.h"

struct gbce_state;

// The toolbox uses at most this many faces of a frame.
inline constexpr uint32_t gbce_max_faces = 10;

// One face of the face analysis of exposure 0.
struct gbce_face {
    float area_fraction;  // of the frame, 0..1
    float mean_luma;      // in bins of the face histogram
};

// Copies up to `capacity` faces of the tone face analysis; returns how many.
uint32_t gbce_frame_faces(const zo::frame_view &frame, gbce_face *out, uint32_t capacity);

namespace zo {

struct gbce_knees;

// Largest bin count of a toolbox histogram.
inline constexpr uint32_t gbce_max_histogram_bins = 4096;

// The per-frame results that the filters smooth.
struct gbce_frame_values {
    int32_t black_point = 0;    // c, levels
    int32_t white_point = 256;  // d, levels
    int32_t curve_weight = 0;   // e, -1024 (dark curve) .. 1024 (bright curve)
    float exponent = 1.0f;      // X of the dynamic tone map
    float gain = 1.0f;          // v of the dynamic tone map
    float face_weight = 0.0f;   // S
};

// The contrast measures behind the points, for the debug record.
struct gbce_measures {
    std::array<uint32_t, gbce_fraction_count> percentiles{};  // in gbce_config::fractions order
    int64_t r50 = 0, r90 = 0, r999 = 0;
    int64_t contrast_index = 0;
};

// The measured luma percentile as the toolbox's integer lookup gives it:
// truncated, 0 read as 1. A value the walk left undefined (NaN, from a target
// of 0 before the first pixel) is the bottom of the range; values are bounded
// by the histogram's bins.
uint32_t gbce_percentile_bin(float value, uint32_t bins);

// A histogram whose luma bins can be read: 2 to 4096 bins with an array.
bool gbce_histogram_usable(const kvo_histogram *histogram);

// The face with the largest area fraction (the first of equal ones), or NULL;
// faces with an area outside 0..1 or an undefined mean take no part.
const gbce_face *gbce_largest_face(std::span<const gbce_face> faces);

// Face weight S of the face curve; stores the largest face's area fraction
// in *face_area when there is a face.
float gbce_face_weight(uint32_t curve_count, const gbce_face *largest, bool face_hold,
                       float *face_area);

// Target mean of the dynamic tone map.
float gbce_target_mean(float bias);

// Tone-map gain of a single exposure from its RGBS grid; false without cells.
bool gbce_grid_gain(const rgbs_grid *grid, float target_mean, float *gain);

// One exposure of a two-exposure frame as the dynamic tone map reads it.
struct gbce_hdr_exposure {
    const kvo_histogram *histogram;  // usable
    uint32_t total_exposure;         // non-zero
    uint32_t low_percentile;         // at 0.01, integer lookup
    uint32_t high_percentile;        // at 0.99
};

// Exponent X and gain v of a two-exposure frame (exposure 0 the shorter).
void gbce_hdr_drive(const gbce_hdr_exposure &short_exposure, const gbce_hdr_exposure &long_exposure,
                    const gbce_face *face, float target_mean, gbce_frame_values *values);

// Moves percentiles into the domain compressed by exponent X and gain v.
// `ratio` is the default exposure's total over exposure 0's; `short_percentiles`
// are exposure 0's at the same fractions, read where a value is 255.
void gbce_compress_percentiles(std::array<uint32_t, gbce_fraction_count> &percentiles,
                               const std::array<uint32_t, gbce_fraction_count> &short_percentiles,
                               double ratio, float exponent, float gain);

// The contrast analysis: black point, white point and curve weight from the
// percentiles (switching the knees to the Michelson ones in that mode).
void gbce_measure_points(const gbce_config &config, gbce_knees &knees,
                         const std::array<uint32_t, gbce_fraction_count> &percentiles, int32_t lux,
                         float ev_shift, gbce_frame_values *values, gbce_measures *measures);

// The curve the gamma table blends towards curve 0, and where it is stretched.
struct gbce_curve_choice {
    uint32_t black_index = 0;     // B, 0..256
    uint32_t white_index = 2048;  // E, 512..2048
    uint32_t curve = 0;           // 0, 1 or 2
    int32_t weight = 0;           // of that curve, 0..1024
    int32_t curve_weight = 0;     // e clamped, for the record
};

gbce_curve_choice gbce_choose_curve(const gbce_config &config, int32_t level,
                                    const gbce_frame_values &values);

// Steps of the gamma table. The stretch has a plain form and a fast one with
// the same entries; gbce_stretch_curves, the dispatch table's entry, runs the
// chosen one.
void gbce_stretch_curves_plain(const gbce_config &config, const gbce_curve_choice &choice,
                               std::span<float, gbce_table_size> gamma);
void gbce_stretch_curves_fast(const gbce_config &config, const gbce_curve_choice &choice,
                              std::span<float, gbce_table_size> gamma);

// The form the kernels run.
extern kernel::family<decltype(&gbce_stretch_curves_plain)> gbce_stretch_curves;
void gbce_straighten_shadows(uint32_t black_index, std::span<float, gbce_table_size> gamma);
void gbce_straighten_highlights(uint32_t white_index, std::span<float, gbce_table_size> gamma);
void gbce_apply_face_curve(const uint16_t *face_curve, uint32_t curve_length, float face_weight,
                           std::span<float, gbce_table_size> gamma);

// The dynamic tone map (level 2): a gain table bringing the frame to
// `target_mean` with exponent X and gain v.
void gbce_dynamic_tone_map(float exponent, float gain, float target_mean,
                           std::span<float, gbce_table_size> tone_map);

// The split (other positive levels): the gamma table becomes the base gamma
// and the tone map the gain that keeps the output.
void gbce_split_tone_map(std::span<const float, gbce_table_size> base_gamma,
                         std::span<float, gbce_table_size> gamma,
                         std::span<float, gbce_table_size> tone_map);

// Puts the frame's values into the filters and replaces them with the
// filtered ones (unless the window is 0: no smoothing).
void gbce_smooth(gbce_state *g, uint64_t timestamp_us, gbce_frame_values *values);

// Debug records.
void gbce_write_frame_records(gbce_state *g, const gbce_frame_values &unfiltered,
                              const gbce_measures &measures, int32_t lux);
// The frame's values into the next slot of the debug rings.
void gbce_record_history(gbce_state *g, const gbce_frame_values &unfiltered);
void gbce_write_choice_records(gbce_state *g, const gbce_curve_choice &choice);
// Removes the records of a frame (frame_only: those written only with one).
void gbce_delete_records(gbce_state *g, bool frame_only);

}  // namespace zo
