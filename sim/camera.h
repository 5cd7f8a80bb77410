// The synthetic camera: renders every statistics record of a frame from the
// scene, with the exposure, lens position, flash and ISP parameters that the
// caller (the loop runner, or a test) asked for, and knows what was true.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/camera_module.h"
#include "sim/focus_curve.h"
#include "sim/scene.h"
#include "zo_kvo.h"

namespace sim {

enum class shading_mode {
    corrected,    // the ISP corrects the grids with the shading tables in effect
    uncorrected,  // grids carry the lens shading; the library corrects them
    none          // a lens without shading
};

// The phase-detection pixels: what their depth grid reads besides the truth.
struct depth_sensor_options {
    // Every cell reads this many lens positions more defocus than there is:
    // the module's offset that a calibration can learn.
    double bias_positions = 0.0;
    // Defocus noise of a cell at full confidence, lens positions; it grows as
    // the confidence falls.
    double noise_positions = 2.0;
    double low_confidence_noise_positions = 30.0;
    // Texture energy (green level x contrast) at which a cell is fully sure,
    // the defocus over which its confidence halves, and the signal-to-noise
    // ratio of the texture at which low light halves it.
    double confident_energy = 0.02;
    double halving_defocus = 400.0;
    double halving_snr = 3.0;
    // Scales every confidence: 0 gives a grid that is never sure.
    double confidence_scale = 1.0;
    // 0..255: every cell reads this confidence byte wherever the texture,
    // the defocus and the light would put it (its noise follows it); below
    // 0 the confidence is modelled as above.
    int fixed_confidence = -1;
    // A broken sensor: cells alternate the largest and the smallest defocus a
    // grid can carry, each at confidence 200.
    bool extreme_defocus = false;
};

struct statistics_options {
    uint16_t grid_width = 80;
    uint16_t grid_height = 60;
    shading_mode shading = shading_mode::corrected;
    uint16_t af_width = 16;  // 0: no AF grid
    uint16_t af_height = 12;
    // The AF filters as a sensor's: pixel noise summed over each cell and
    // cored, the responses scaled to the library's reference contrast, and a
    // defocus disc's fine detail far from focus (render_focus.cpp). Off: each
    // cell's noise floor moves by about a third from frame to frame and a
    // Gaussian blur takes the fine detail, as the grids of earlier recorded
    // runs had it.
    bool af_sensor_filters = false;
    bool af_second_filter = true;  // false: the AF grid carries filter 1 only
    // On: the AF responses follow this curve of the lens position instead.
    focus_curve_options focus_curve;
    uint16_t depth_width = 16;  // 0: no depth grid
    uint16_t depth_height = 12;
    depth_sensor_options depth;
    // 2..10 render a multi-exposure frame: one RGBS grid per exposure and the
    // stitched HDR grid. Without a multi-exposure plan from AE the exposures
    // step by exposure_ratio around the one asked for, which becomes the
    // middle one (index count / 2).
    uint32_t exposures = 1;
    double exposure_ratio = 4.0;
    // With two exposures, a sensor for auto exposure's alternating mode: a
    // frame that AE's results name as belonging to exposure 1 (bit 3 of
    // their flags) takes exposure 1 alone, and every grid of the frame shows
    // it; the exposure records stay the two AE asked for. Other frames take
    // the pair. A frame of exposure 1 lasts as long as that exposure.
    bool alternating_exposures = false;
    bool histograms = false;  // per-exposure 256-bin histograms of the raw channels
    bool ir_grid = false;
    bool faces = true;
    int subsamples = 3;  // scene samples per grid cell and direction
};

struct camera_options {
    statistics_options statistics;
    uint32_t frame_interval_us = 33333;
    // Frames between the frame whose statistics led to a request and the first
    // frame it applies to, beyond the next one: 0 applies a request to the
    // next frame, 2 to the third.
    int exposure_latency = 1;
    uint32_t initial_exposure_us = 10000;
    float initial_gain = 1.0f;
    int32_t initial_lens_position = -1;  // -1: the infinity position
    // Level, as a fraction of the full scale, at which the truth's target
    // exposure puts an 18 % grey.
    double mid_grey_target = 0.18;
};

// What was true for a frame.
struct frame_truth {
    double cct = 0.0;  // of the light on the scene (flash included)
    double r_g = 0.0;  // sensor chromaticity of a neutral surface: a perfect AWB's white point
    double b_g = 0.0;
    double lux = 0.0;  // scene illuminance without flash (incident)
    // What a reflected-light meter reads: the illuminance under which an 18 %
    // grey would have the frame's mean luminance (incident lux on a grey
    // card, more on a brighter scene).
    double reflected_lux = 0.0;
    // Exposure time x gain (us) that puts an 18 % grey at the target level: a
    // reference, not what auto exposure aims for (its target depends on the
    // whole frame; see the frame record's metering).
    double target_total_exposure = 0.0;
    double focus_position = 0.0;                 // in-focus lens position of the focus region
    std::vector<double> region_focus_positions;  // per region of the view, in order
    bool cut = false;                            // first frame of a new view
    double pan_cells = 0.0;  // the scene's shift since the frame before, in statistics cells
    double flicker_hz = 0.0;
    // The flicker bands as exposure 0's grid shows them: the spread (root
    // mean square) of the light each cell row integrated, relative to its
    // mean; 0 under steady light or an exposure of whole light periods.
    double band_amplitude = 0.0;
    // How bright the picture is: the mean level of exposure 0's grid as
    // rendered, 0..1 of the full scale (before white balance and tone).
    double picture_level = 0.0;
};

// One exposure as the sensor realised it.
struct exposure_setting {
    uint16_t coarse = 0;
    uint16_t fine = 0;
    std::array<uint16_t, 4> codes{};  // per gain stage of the characterization
    double time_us = 0.0;
    double analog_gain = 1.0;
    double digital_gain = 1.0;
    double total() const { return time_us * analog_gain * digital_gain; }
};

struct applied_settings {
    std::array<exposure_setting, 10> exposures{};
    uint32_t exposure_count = 1;
    int32_t lens_position = 0;
    uint64_t lens_move_start_us = 0;
    uint32_t flash_status = 0;  // as in flash_result: 2 pre-flash, 3 main flash
    uint8_t flash_power = 0;
    // A DC iris: the drive level moving it over this frame, and the share of
    // the fully open iris's light it let through.
    int32_t iris_drive = 0;
    double iris_transmission = 1.0;
    bool from_library = false;  // the exposure came from the library's AE results
};

// One rendered frame. The statistics point into the camera and stay valid
// until its next render.
struct frame {
    int index = 0;
    statistics_input statistics{};
    sensor_events events{};
    frame_truth truth;
    applied_settings settings;
};

struct camera_state;

class camera {
public:
    camera(const camera_module &module, const scene &s, uint64_t seed,
           const camera_options &options = {});
    ~camera();
    camera(const camera &) = delete;
    camera &operator=(const camera &) = delete;

    // Renders the next frame.
    const frame &render();

    // Requests, applied after the latency: the exposures (time and gain
    // stages, from the sensor units where AE gave them) and the flash of AE's
    // results, or a manual exposure.
    void apply_ae(const ae_results &results);
    void set_exposure(uint32_t time_us, float gain);

    // Lens moves settle before the next frame.
    void move_lens(int32_t position);

    // ISP parameters for the frames from the next one on: they go back to the
    // library with the statistics, and the shading tables correct the grids.
    // A NULL keeps what is in effect.
    void set_isp(const awb_results *awb, const pa_results_v1 *pa, const sa_results *shading);

    int next_frame() const;
    const camera_module &module() const;
    const scene &scene_description() const;
    const camera_options &options() const;

private:
    std::unique_ptr<camera_state> state_;
};

}  // namespace sim
