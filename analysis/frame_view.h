// The frame as a module's run reads it, read-only: the timestamps, each
// exposure's grids, the flash entry, the caller's previous results, what the
// modules left each other, and the toolbox's analyses (lux, frame analyses,
// percentiles, motion, faces), with the toolbox's own locking and caching. A
// view stands either over a toolbox frame or over plain data (a test's
// scene); every accessor answers "absent" (NULL, an empty optional, 0) as the
// toolbox does.
//
// What a value depends on. A frame goes through, in this order (zo_kvo.h's):
//   1. the intake: the statistics, and the sensor events given before the
//      read, over the tuning the toolbox was bound to ("the statistics"
//      below);
//   2. AE's take of the frame, the step after it chooses the frame it reads:
//      AE's two-exposure mode and index (analysis/ae_exchange.h);
//   3. the rest of AE's run, which publishes its other facts as it decides
//      them, then the runs after it (white balance, focus, the tone module,
//      the adaptors, scene and scene-change detection), each publishing its
//      own record (analysis/frame_exchange.h).
// Every accessor hands out a function of the statistics and of the records
// written before it in that order, whichever accessors were asked before it
// in the frame. An analysis of the statistics alone is made at its first
// read and cached for the frame, the same whoever reads first (the frame
// analyses, the HDR and IR analyses, the face analyses, the luminance and
// uncorrected grids, the total exposures). A few analyses ("on demand"
// below) also advance a filter or a watch of the toolbox at their first read
// on a frame, so a frame on which no run asks for them leaves it where it
// was: a run asks for each where it needs the value, not up front.
//
// Accessor by accessor, over a toolbox frame:
//   frame_id, timestamp_us, exposure_count, rgbs, af, parameters, units,
//   convergence_distance, converged, stitched, total_gain, depth, ir, flash,
//   faces, awb, pa, hdr_grid, ae_weights, weight_grid_changed,
//   applied_flicker_mode, orientation, no_lux_update, newest_accelerometer,
//   ae_update_skip_on, bw_chart_detection_on, colour_chart_detection_on,
//   document_mode, face_exit_delay_us, face_recognition_status:
//       the statistics (and the arguments).
//   nonflash: the toolbox's last frame without flash, itself a frame of this
//       order.
//   uncorrected, total_exposure, analysis, luminance_grid, hdr_analysis,
//   ir_analysis, analysed_faces, tone_faces, face_coverage_in_segment,
//   corrected_levels, percentile, percentile_f, analysis_percentile,
//   percentile_with_saturation:
//       the statistics, with the percentile registry's fractions (registered
//       at creation and re-tuning).
//   region: the statistics and the rectangle; NULL for a new rectangle once
//       the frame holds the toolbox's 20 (AE's region metering, the one
//       reader, asks for one).
//   from_awb, from_af, from_ae, from_gtm, from_ae_lasting: the producer's
//       record as its last publication left it.
//   tone_saturation, bw_chart_detected: the tone module's lasting record.
//   ir_level, ir_with_level: the IR grid and AE's frame record (its smoothed
//       level once AE has run on the frame).
//   lse_results: the light-source estimate as its last run (the shading
//       adaptor's, this frame's or an earlier one's) left it.
//   reference_grid: the frame's slot, and the buffer scene-change detection
//       keeps there.
//   lux: the statistics and, on a frame of two exposures, AE's two-exposure
//       mode and index (step 2); on demand: the lux filter takes the frame's
//       first lux (none where the frame asks not to move it). A lux read
//       before step 2 (a run beside AE's) is made again once the mode is
//       on, and then stays.
//   filtered_lux: the lux filter over the frames whose lux was read, this
//       one's included.
//   low_light: the lux.
//   nonflash_lux: the lux of the last frame without flash (of this one
//       without one).
//   lux_scene_changed: the lux and the arguments.
//   motion_level, filtered_motion_level, filtered_motion_or_zero: on demand,
//       exposure 0's luminance grid against the one last compared (of an
//       earlier frame on which a run asked), and the filter over those.
//   contrast_motion_level: on demand, as above over exposure 0's AF grid.
//   stable_face: on demand, the face analysis against the watch's state
//       from earlier frames, and AE's lux scene change as it stands at the
//       frame's first read (in AE's run the metering asks before the road
//       decides this frame's change).
//   weighted_ccm, weighted_acm: the light sources bound at tuning, the
//       arguments and ir_with_level.
//   estimate_light_sources: the statistics, the lux, white balance's
//       face-corrected marker and the arguments; it advances the
//       light-source estimate.
// Over data every accessor hands out what the data holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "analysis/frame_analysis.h"
#include "analysis/frame_exchange.h"
#include "analysis/percentile_registry.h"
#include "core/config/colour_weighting.h"
#include "zo_kvo.h"

typedef struct atbx_frame atbx_frame;
typedef struct atbx_state atbx_state;
typedef struct face_analysis face_analysis;
typedef struct face_entry face_entry;

namespace zo {

// One exposure of a frame given as data.
struct frame_view_exposure {
    const rgbs_grid *rgbs = nullptr;  // shading-corrected, as the frame holds it
    const af_grid *af = nullptr;
    const exposure_parameters *parameters = nullptr;
    uint32_t total_exposure = 0;               // 0: the exposure has no exposure record
    const frame_analysis *analysis = nullptr;  // NULL: no frame analysis
    float convergence_distance = 0.0f;
    uint8_t converged = 0;                   // the statistics' converged byte
    const face_analysis *faces = nullptr;    // NULL: no face analysis
    const rgbs_grid *uncorrected = nullptr;  // with the lens shading, or NULL
    const sensor_units *units = nullptr;     // the sensor's codes, or NULL
};

// Faces a face analysis holds.
inline constexpr uint32_t frame_view_max_faces = 10;

// One face of exposure 0's face analysis as the tone modules read it.
struct frame_view_face {
    float area_fraction = 0.0f;      // of the frame, 0..1
    const uint32_t *luma = nullptr;  // masked luma histogram of `bins` entries, or NULL
    uint32_t bins = 0;
    uint32_t pixel_count = 0;   // pixels counted into it
    float mean_luma = 0.0f;     // in bins of the face histogram
    int32_t rectangle[4] = {};  // left, top, right, bottom in RGBS-grid cells
};

// The toolbox's AE weight grid of a frame and whether it changed with it.
struct frame_view_weights {
    const uint8_t *values = nullptr;  // width x height, or NULL
    uint16_t width = 0;
    uint16_t height = 0;
    bool changed = false;
};

// The frame slots of the toolbox: flash frames and every other frame.
inline constexpr uint32_t frame_view_slot_count = 2;

// Per RGBS cell of an exposure, the R, G and B bins (0..255) after a
// white-balance and colour-correction step; all NULL when there are none.
struct frame_view_corrected_levels {
    const uint8_t *r = nullptr;
    const uint8_t *g = nullptr;
    const uint8_t *b = nullptr;
    bool present() const { return r && g && b; }
};

// Where scene-change detection keeps the luminance grid it compares the next
// frame of the same slot with: the one buffer a view hands out to write into,
// since the reference must stay beside the slot's frame.
struct frame_view_reference_grid {
    uint8_t *cells = nullptr;               // NULL: nowhere to keep it
    uint32_t capacity = 0;                  // cells the buffer holds
    uint32_t slot = frame_view_slot_count;  // the frame's slot; the count for none
};

// A frame given as data, for a view with no toolbox behind it. The pointers
// must outlive the view.
struct frame_view_data {
    uint64_t frame_id = 0;
    uint64_t timestamp_us = 0;
    std::span<const frame_view_exposure> exposures;
    const depth_grid *depth_grids = nullptr;
    uint32_t depth_grid_count = 0;
    const ir_grid *ir = nullptr;
    const flash_result *flash = nullptr;
    uint32_t flash_count = 0;
    const face_state *faces = nullptr;
    const awb_results *awb = nullptr;
    const pa_results_v1 *pa = nullptr;
    std::optional<float> lux;  // absent: the frame has no lux estimate
    float filtered_lux = 0.0f;
    // The order of the analyses' percentile arrays; NULL reads every
    // percentile as 1, as an unregistered fraction.
    const percentile_registry *registry = nullptr;
    uint8_t stable_face = 0;
    std::span<const frame_view_face> tone_faces;
    uint8_t bw_chart_detection_on = 0;
    uint8_t colour_chart_detection_on = 0;
    const sa_light_weight *lse_results = nullptr;
    uint8_t no_lux_update = 0;
    const uint8_t *luminance_grid = nullptr;  // exposure 0's
    std::optional<sensor_event_axes> accelerometer;
    std::optional<float> nonflash_lux;  // absent: the frame's own lux
    uint64_t face_exit_delay_us = 0;
    uint8_t document_mode = 0;
    uint8_t motion_level = 0;
    const frame_view_data *nonflash = nullptr;  // the last frame without flash, or NULL
    std::optional<bool> low_light;
    std::optional<uint8_t> filtered_motion_level;
    std::optional<uint8_t> contrast_motion_level;
    frame_view_weights weights;
    const frame_analysis *hdr_analysis = nullptr;
    const atbx_ir_analysis *ir_analysis = nullptr;
    frame_view_reference_grid reference_grid;
    awb_exchange from_awb{};
    af_exchange from_af{};
    ae_frame_exchange from_ae{};
    const gtm_exchange *from_gtm = nullptr;
    const ae_lasting_exchange *from_ae_lasting = nullptr;
    // What auto exposure reads besides.
    const hdr_rgbs_grid *hdr_grid = nullptr;
    uint32_t flicker_mode = 0;
    uint32_t orientation = 0;
    uint8_t ae_update_skip = 0;
};

class frame_view {
public:
    // No frame: every accessor answers absent.
    frame_view() = default;
    // The toolbox's frame; NULL is no frame.
    explicit frame_view(atbx_frame *frame) : frame_(frame) {}
    // A frame given as data; it must outlive the view.
    explicit frame_view(const frame_view_data *data) : data_(data) {}

    bool present() const { return frame_ || data_; }
    explicit operator bool() const { return present(); }
    // The toolbox's frame behind the view, for the toolbox's own estimations
    // a module runs over it (light sources); NULL over data.
    atbx_frame *toolbox_frame() const { return frame_; }

    uint64_t frame_id() const;
    uint64_t timestamp_us() const;
    // 1 + the highest exposure index the frame took in; the default exposure
    // (the middle one) is count / 2.
    uint32_t exposure_count() const;
    // The frame's own copies of an exposure's statistics; NULL beyond its
    // exposures or where it brought none.
    const rgbs_grid *rgbs(uint32_t exposure) const;
    const af_grid *af(uint32_t exposure) const;
    const exposure_parameters *parameters(uint32_t exposure) const;
    float convergence_distance(uint32_t exposure) const;
    // The frame's first depth grid when it has cells and both arrays; else
    // NULL.
    const depth_grid *depth() const;
    const ir_grid *ir() const;
    // Flash entry 0, or NULL.
    const flash_result *flash() const;
    // The frame's clamped copy of the caller's faces, or NULL.
    const face_state *faces() const;
    // The caller's previous results as the frame holds them, or NULL.
    const awb_results *awb() const;
    const pa_results_v1 *pa() const;
    // The statistics' converged byte of an exposure; 0 beyond its exposures.
    uint8_t converged(uint32_t exposure) const;
    // The toolbox's last frame without flash; no frame without one.
    frame_view nonflash() const;
    // An exposure's grid as the sensor saw it, the frame's lens-shading
    // gains divided out (or as the caller gave it, uncorrected); NULL
    // without the frame's shading tables.
    const rgbs_grid *uncorrected(uint32_t exposure) const;

    // The toolbox's analyses.
    // The frame's lux estimate; absent when the frame lacks what it is made
    // of, so that a lux of 0 is a reading.
    std::optional<float> lux() const;
    float filtered_lux() const;
    // Total exposure of an exposure's statistics; 0 without its record.
    uint32_t total_exposure(uint32_t exposure) const;
    // The exposure's analysis as the runs read it. Over a toolbox frame its
    // frame histogram's r, g, b and sum and the sum percentiles are no part
    // of it: the toolbox's whole analysis (atbx_analyze_frame) counts them
    // when a caller of its own asks, so what they hold depends on whether one
    // did, and no run reads them.
    const frame_analysis *analysis(uint32_t exposure) const;
    // values[k] at the index of the fraction in the registry slot; 1.0 for
    // a fraction not registered there. Truncated toward zero, 0 read as 1.
    float percentile_f(uint32_t slot, const float *values, float fraction) const;
    int32_t percentile(uint32_t slot, const float *values, float fraction) const;
    // 1 when a face has been stable over the recent frames.
    uint8_t stable_face() const;
    // The faces of exposure 0's face analysis as the tone modules read them,
    // copied into `out` (at most `capacity`, in the analysis's order); the
    // count copied. Over a toolbox frame the entries point into the frame's
    // analysis and stay valid while the frame does.
    uint32_t tone_faces(frame_view_face *out, uint32_t capacity) const;
    uint8_t bw_chart_detection_on() const;
    uint8_t colour_chart_detection_on() const;
    // 1 when the caller asked that the frame not move the lux estimate.
    uint8_t no_lux_update() const;
    // One byte per RGBS cell of the exposure, (Gr + R + B + Gb) >> 2, or NULL.
    const uint8_t *luminance_grid(uint32_t exposure) const;
    // The newest accelerometer event, when there is one.
    std::optional<sensor_event_axes> newest_accelerometer() const;
    // The lux estimate of the non-flash frame, which a flash frame's light
    // says nothing about; the frame's own without one.
    float nonflash_lux() const;
    // The tuned face exit delay scaled for the faces' position.
    uint64_t face_exit_delay_us(uint32_t tuned_delay_us) const;
    uint8_t document_mode() const;
    uint8_t bw_chart_detected() const;
    // The luminance-difference motion estimate, 0..100.
    uint8_t motion_level() const;
    // The saturation value the tone module published last; 0 without one.
    float tone_saturation() const;
    // The light-source estimation's last weights (24 entries), or NULL.
    const sa_light_weight *lse_results() const;
    // The product of an exposure's gain stages; 1.0 without its parameters.
    float total_gain(uint32_t exposure) const;
    // The exposure's face analysis when it holds faces, or NULL.
    const face_analysis *analysed_faces(uint32_t exposure) const;
    // The toolbox's low-light flag; absent without a lux estimate, where the
    // toolbox's own rule counts the frame as low light (value_or(true)).
    std::optional<bool> low_light() const;
    // The filtered luminance-difference motion, 0..100; absent without
    // exposure 0's luminance grid.
    std::optional<uint8_t> filtered_motion_level() const;
    // The motion of exposure 0's AF responses, 0..100; absent without them.
    std::optional<uint8_t> contrast_motion_level() const;
    // The AE weight grid at the RGBS grid's size; no values before any were
    // given.
    frame_view_weights ae_weights() const;
    // The analysis of the HDR grid, and of the IR grid; NULL without it.
    const frame_analysis *hdr_analysis() const;
    const atbx_ir_analysis *ir_analysis() const;
    // The frame's slot and its buffer for the previous luminance grid.
    frame_view_reference_grid reference_grid() const;
    // What the other modules left in the frame: each producer's record,
    // copied whole as its last publication left it (frame_exchange.h), all
    // zero without a frame.
    awb_exchange from_awb() const;
    af_exchange from_af() const;
    ae_frame_exchange from_ae() const;
    // The tone module's lasting record, copied whole; absent without a
    // toolbox or one given.
    std::optional<gtm_exchange> from_gtm() const;
    // Auto exposure's lasting record, copied whole; absent without a toolbox
    // or one given.
    std::optional<ae_lasting_exchange> from_ae_lasting() const;

    // The IR level the modules after AE read: AE's smoothed level once AE
    // has run on the frame, the IR grid's own before; 0 without an IR grid.
    float ir_level() const;
    // The frame's IR grid with that level in place of its own, copied (the
    // cells stay the frame's); absent without an IR grid.
    std::optional<ir_grid> ir_with_level() const;

    // What auto exposure reads besides, each as the toolbox answers it.
    // The sensor's codes of an exposure's settings; NULL without them.
    const sensor_units *units(uint32_t exposure) const;
    const hdr_rgbs_grid *hdr_grid() const;
    // The flicker mode of the AE results in effect when the frame came in.
    uint32_t applied_flicker_mode() const;
    uint32_t orientation() const;
    // 1 when the frame brought another AE weight grid than the last.
    uint8_t weight_grid_changed() const;
    uint8_t ae_update_skip_on() const;
    // The stitched flag of an exposure's grid; 0 without it.
    uint8_t stitched(uint32_t exposure) const;
    // The filtered luminance-difference motion, 0..100, 0 before any.
    uint8_t filtered_motion_or_zero() const;
    // A registered percentile raised by the histogram's saturated share
    // times factor, at least 1.
    int32_t percentile_with_saturation(const kvo_histogram *histogram, uint32_t slot,
                                       const float *percentiles, float factor,
                                       float fraction) const;
    // The histograms of exposure 0 inside rect (left, top, right, bottom in
    // the 0..8192 space), cached for the frame; NULL without them.
    const atbx_roi_entry *region(const int32_t *rect) const;
    // The share of a face's skin cells whose luma lies in low..high.
    float face_coverage_in_segment(uint8_t low, uint8_t high, const face_entry *face) const;
    // The caller's face status in place of status when its own detector
    // found the faces and status is 0.
    uint8_t face_recognition_status(uint8_t status) const;
    // 1 when the lux level left the band around previous_lux.
    uint8_t lux_scene_changed(uint8_t hold, uint8_t second_hold, float previous_lux,
                              float divisor) const;

    // One percentile array of an exposure's analysis, read at a fraction
    // registered in the whole-frame slot (analysis/frame_view_analysis.cpp):
    // `values` names the array (&frame_analysis::luma_percentiles...). In
    // bins as the analysis holds it; 1.0 without the analysis, as for a
    // fraction not registered.
    float analysis_percentile(uint32_t exposure,
                              const float (frame_analysis::*values)[ATBX_PERCENTILES],
                              float fraction) const;

    // The toolbox's colour estimations over the frame (analysis/frame_view_colour.cpp).
    // The colour-matrix blends at the white point (x, y) over the light
    // sources the toolbox bound at tuning, its IR exponent and the frame's IR
    // grid; without a toolbox frame the identity, as the toolbox gives for no
    // frame.
    void weighted_ccm(const cmc_light_sources *lights, float m[9], float *weights, uint8_t selector,
                      float x, float y) const;
    void weighted_acm(const colour_matrix_light *entries, uint32_t n, uint32_t s, pa_acm_set *acm,
                      float m[9], float x, float y, float *weights) const;
    // The light-source estimation of the frame: checks the shading weights
    // against the image and rewrites them in place; its results, or NULL
    // without a toolbox frame or an estimate.
    const sa_light_weight *estimate_light_sources(uint16_t *weights, const uint16_t *held_weights,
                                                  const uint16_t *bias, const cmc_data *cmc,
                                                  const chromaticity_characterization *chroma,
                                                  const uint16_t *crop, uint32_t cct,
                                                  const uint32_t *light_source_ccts) const;

    // The levels the frame analysis corrected for its weighted histogram,
    // when it did so under exactly these gains (G, R, B) and matrix, bit for
    // bit; none otherwise (a caller's histogram stood in, a merge brought
    // other colour parameters, a view over data), and the caller corrects
    // the cells itself.
    frame_view_corrected_levels corrected_levels(uint32_t exposure, const float gains[3],
                                                 const float matrix[9]) const;

private:
    atbx_frame *frame_ = nullptr;
    const frame_view_data *data_ = nullptr;
};

// The registry modules register their fractions in at creation and
// re-tuning; NULL for NULL.
percentile_registry *frame_view_registry(atbx_state *atbx);

// The share of saturated channel values of a histogram (its last bin).
float histogram_saturation(const kvo_histogram *histogram);

// Registers a fraction in the slot of the registry; without a registry there
// is no analysis to read it from, so nothing to refuse.
result_code frame_view_register_percentile(percentile_registry *registry, uint32_t slot,
                                           float fraction);

}  // namespace zo
