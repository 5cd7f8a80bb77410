// What a closed-loop run recorded: per frame the truth, what the sensor and
// lens did, and what every module returned; with the curves and convergence
// measures that closed-loop tests assert on.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "sim/camera.h"
#include "sim/toolbox_probe.h"
#include "zo_kvo.h"

namespace sim {

// What AE returned: the plan's next-frame entry of its first exposure.
struct ae_sample {
    double exposure_time_us = 0.0;
    double analog_gain = 1.0;
    double digital_gain = 1.0;
    double total() const { return exposure_time_us * analog_gain * digital_gain; }
    uint32_t exposure_count = 0;
    bool converged = false;
    float distance_ev = 0.0f;
    float target_average = -1.0f;  // the last metering's target, 0..1 (AE's debug value)
    float lux = 0.0f;
    uint32_t flicker_mode = 0;
    uint32_t flash_status = 0;
    uint8_t flash_power = 0;
    // The DC-iris command and position, when AE gave an aperture result.
    uint32_t iris_command = 0;
    int32_t iris_position = 0;
    // Every exposure of a multi-exposure plan (exposure_count of them): the
    // next-frame entry's total, and its convergence.
    std::array<double, 10> plan_totals{};
    std::array<bool, 10> plan_converged{};
    std::array<float, 10> plan_distance_ev{};
};

struct awb_sample {
    float accurate_r_g = 0.0f;
    float accurate_b_g = 0.0f;
    float final_r_g = 0.0f;
    float final_b_g = 0.0f;
    uint32_t cct = 0;
    float distance = 0.0f;
};

struct af_sample {
    int32_t status = 0;
    uint16_t focus_distance_mm = 0;
    int32_t next_lens_position = 0;
    int32_t lens_action = 0;
    bool final_position_reached = false;
};

struct tone_sample {
    uint32_t gamma_lut_size = 0;
    uint32_t tone_map_lut_size = 0;
    float gamma_mid = 0.0f;       // the gamma curve's value at half its input
    std::vector<float> tone_map;  // output/input gain per level, when one is published
    // The tone map's gain at half its input; NaN without a tone map.
    float tone_map_mid_gain() const;
    // Output (0..1) at half the input: the gamma curve's when there is one,
    // otherwise the tone map's.
    float mid_output() const;
};

struct pa_sample {
    std::array<float, 4> color_gains{};  // Gr, R, B, Gb
    std::array<float, 9> ccm{};
    float saturation_factor = 0.0f;
};

struct sa_sample {
    bool updated = false;
    uint16_t width = 0;
    uint16_t height = 0;
    float luma_shading_strength = 0.0f;
};

// A module's answer on one frame: its result code and, when it gave one, its
// results record's values.
template <typename T>
struct module_output {
    result_code rc = result_ok;
    std::optional<T> value;
};

// What the toolbox's face analysis of exposure 0 made of a frame, as the
// loop's face probe read it after the modules ran.
struct face_sample {
    uint32_t detected = 0;    // faces the detector reported
    uint32_t mapped = 0;      // faces placed on the grid
    uint32_t face_cells = 0;  // cells of the first face's rectangle
    uint32_t skin_cells = 0;  // of them in its skin mask
    float luma_mean = 0.0f;   // of the first face's masked histogram
    // The first face's 85 % percentile of its pooled channels, 0..1: the
    // face level exposure metering brings into its face band.
    float level_85 = std::numeric_limits<float>::quiet_NaN();
    bool contrast = false;
    bool stable = false;
    // The backlight weight when a module asked for it this frame, else NaN.
    float backlight = std::numeric_limits<float>::quiet_NaN();
};

struct frame_record {
    int frame = 0;
    uint64_t timestamp_us = 0;
    frame_truth truth;
    applied_settings applied;  // what the sensor and lens did for this frame
    result_code statistics = result_ok;
    module_output<ae_sample> ae;
    module_output<awb_sample> awb;
    module_output<af_sample> af;
    module_output<tone_sample> tone;
    module_output<pa_sample> pa;
    module_output<sa_sample> sa;
    module_output<scd_results> scd;
    module_output<int32_t> dsd;             // the scene mode
    std::optional<face_sample> faces;       // with a face probe, on frames with a face analysis
    std::optional<toolbox_sample> toolbox;  // the frame analyses' lux and motion
};

// Per-frame curves; NaN where a frame has no value.
enum class series {
    exposure_applied,     // exposure time x gain on the sensor, us
    exposure_target,      // reference: the one that puts an 18 % grey at the target level
    exposure_asked,       // what AE asked for
    exposure_own_target,  // truth: the one that brings the frame to AE's own target average
    ae_current_average,   // truth: the frame's average as AE meters it, 0..1
    ae_target_average,    // truth: the target average AE's metering rule sets, 0..1
    white_r_g,            // AWB's final white point
    white_b_g,
    truth_r_g,
    truth_b_g,
    awb_cct,
    truth_cct,
    lens_position,     // on the lens
    focus_position,    // truth: in focus for the focus region
    lux_estimate,      // AE's
    lux_truth,         // truth: the reflected-light reading of the frame (what AE estimates)
    lux_incident,      // truth: the illuminance on the scene
    lux_toolbox,       // the frame analyses' lux level
    motion_luminance,  // the frame analyses' motion levels, 0..100
    motion_contrast,
    pan_truth,   // truth: the scene's shift per frame, statistics cells
    scd_score,   // smoothed
    scene_mode,  // DSD's bit
    pa_gain_r,   // the parameter adaptor's R and B gains (G at 1)
    pa_gain_b,
    truth_gain_r,  // truth: the gains that make the light's white neutral
    truth_gain_b,
    flicker_mode,  // AE's applied (in auto mode its decided) flicker mode: 0 none, 1 50 Hz, 2 60 Hz
    truth_flicker_mode,
    band_amplitude,     // truth: the flicker bands in exposure 0's grid, relative
    iris_drive,         // the DC iris's drive level in effect
    iris_stops,         // truth: stops the DC iris takes off the open iris
    tone_gamma_mid,     // the gamma curve's output at half its input
    tone_map_mid_gain,  // the tone map's gain at half its input
};

// One frame's value of a curve; NaN where the frame has none.
double value_of(const frame_record &f, series s);

// One frame's errors, as the run's curves of them below hold them frame by
// frame; NaN where the frame has none.
double ae_target_error_ev(const frame_record &f);
double ae_error_ev(const frame_record &f);
double awb_error(const frame_record &f);
double af_error(const frame_record &f);
double lux_error_ev(const frame_record &f);
double scd_score(const frame_record &f);  // smoothed
// A frame's tone output at half the input, when the tone module gave results;
// and its change between two frames (NaN unless both have one).
std::optional<float> tone_mid_output(const frame_record &f);
double tone_change(std::optional<float> before, std::optional<float> now);

// A frame count for "never": assertions like EXPECT_LT(frames, 20) fail on it.
inline constexpr int never_converged = std::numeric_limits<int>::max();

// Frames from `from` until the error stays within the tolerance to the end;
// never_converged when it does not (a NaN error counts as outside).
int frames_to_converge(const std::vector<double> &error, double tolerance, int from = 0);

// frames_to_converge over errors handed in one frame at a time, so that a run
// is judged without keeping its errors.
class convergence_count {
public:
    explicit convergence_count(double tolerance, int from = 0);
    void add(double error);
    int frames_to_converge() const;
    double last() const { return last_; }  // NaN before the first frame

private:
    double tolerance_;
    int from_;
    int frames_ = 0;
    int last_outside_ = -1;
    double last_ = std::numeric_limits<double>::quiet_NaN();
};

struct module_summary {
    std::string module;
    int frames_with_results = 0;
    int frames_to_converge = never_converged;
    double final_error = std::numeric_limits<double>::quiet_NaN();
    std::string line;  // one line for people
};

class run {
public:
    std::string scene_name;
    uint64_t seed = 0;
    bool created = false;  // the library instance was created
    // The tone module the tuning selected, "GBCE" or "GTM": what the summary
    // names, whatever the module's results look like.
    std::string tone_module = "GBCE";
    std::vector<frame_record> frames;

    size_t size() const { return frames.size(); }
    const frame_record &operator[](size_t i) const { return frames[i]; }

    std::vector<double> curve(series s) const;

    // Auto exposure against its own target: the frame's metered average over
    // the target average its tuning's metering rule sets for the frame, EV
    // (sim/ae_target.h). NaN on frames it could not be worked out for.
    std::vector<double> ae_target_error_ev() const;
    int ae_target_frames_to_converge(double tolerance_ev = ae_target_band_ev, int from = 0) const;
    double ae_target_final_error_ev() const;
    // The band within which AE counts as on its target.
    static constexpr double ae_target_band_ev = 0.05;

    // Auto exposure, on what the sensor applied (with the light a DC iris let
    // through) against the 18 %-grey reference, in EV (log2 of applied over
    // the exposure that puts an 18 % grey at the target level).
    std::vector<double> ae_error_ev() const;
    int ae_frames_to_converge(double tolerance_ev = 1.0 / 6.0, int from = 0) const;
    double ae_final_error_ev() const;
    // The farthest the exposure went past the target after first reaching it, EV.
    double ae_overshoot_ev(int from = 0) const;
    // Sign changes of the error beyond the tolerance: hunting.
    int ae_reversals(double tolerance_ev = 1.0 / 6.0, int from = 0) const;

    // White balance: distance of AWB's final white point from the truth,
    // relative (hypot of the R/G and B/G errors over their true values).
    std::vector<double> awb_error() const;
    static constexpr double awb_band = 0.02;
    int awb_frames_to_converge(double tolerance = awb_band, int from = 0) const;
    double awb_final_error() const;

    // Focus: lens positions between the lens and the focus region's focus.
    std::vector<double> af_error() const;
    static constexpr double af_band = 8.0;
    int af_frames_to_converge(double tolerance = af_band, int from = 0) const;
    double af_final_error() const;

    // Lux: log2 of AE's estimate over the reflected-light truth.
    std::vector<double> lux_error_ev() const;
    static constexpr double lux_band_ev = 0.25;
    int lux_frames_to_converge(double tolerance_ev = lux_band_ev, int from = 0) const;
    double lux_final_error_ev() const;

    // Tone: the frame-to-frame change of the output at half the input, and
    // the frames until it stays below the tolerance.
    std::vector<double> tone_change() const;
    int tone_frames_to_settle(double tolerance = 0.002, int from = 0) const;

    // Scenes.
    std::vector<int> cut_frames() const;
    double scd_score(int frame) const;  // smoothed; NaN without a result
    int32_t scene_mode(int frame) const;

    int frames_with_statistics_accepted() const;
    std::vector<module_summary> summary() const;
};

}  // namespace sim
