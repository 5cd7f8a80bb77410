// The closed loop: a library instance created through the public C API from
// the simulated module's tuning, characterization and NVM; per frame the
// camera's statistics go in, every run entry point runs, and what they return
// goes back to the sensor, the lens, the flash and the ISP.
//
//     sim::run r = sim::run_loop(sim::preset("daylight_office"), 120, 1);
//     EXPECT_LT(r.ae_frames_to_converge(), 20);
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/camera.h"
#include "sim/camera_module.h"
#include "sim/cmc_builder.h"
#include "sim/module_threads.h"
#include "sim/run.h"
#include "sim/scene.h"
#include "sim/toolbox_probe.h"

namespace sim {

// What the entry points of one frame handed out.
struct frame_outputs {
    zo_kvo_handle *handle;
    const ae_results *ae;
    const awb_results *awb;
    const af_results *af;
    const tone_results *tone;
    const pa_results_v1 *pa;
    const sa_results *sa;
    const scd_results *scd;
    // The statistics the frame was handed in with.
    const statistics_input *statistics;
};

struct loop_options {
    module_spec module;
    // The module built from `module` once for many sessions, which then share
    // its characterization, tuning records and NVM instead of making them
    // each (empty: the session builds its own).
    std::shared_ptr<const camera_module> shared_module;
    camera_options camera;
    // Tuning records (zo_test record builders) that replace the module's
    // records of the same id, or join them.
    std::vector<std::vector<uint8_t>> tuning_records;
    bool nvm = true;
    // AE, AWB and AF each run from a thread of their own, as a camera stack
    // calls them; otherwise one after the other on the caller's thread.
    bool module_threads = false;
    // Each recorded frame samples the frame analyses' lux and motion
    // (frame_record::toolbox); a run that reads neither leaves them out.
    bool toolbox = true;
    // Saved state (kvod_data) that an earlier session exported, or empty.
    std::vector<uint8_t> kvod;
    // Changes to the module's characterization before the library takes it:
    // records dropped, thinned or made hostile.
    std::function<void(cmc_data &)> edit_characterization;

    // Run inputs.
    uint32_t frame_use = 0;  // continuous stills (preview)
    uint32_t ae_operation_mode = 0;
    // From this frame on auto exposure runs a still capture: capture use 1
    // without a convergence time, as a camera asks once the shutter is
    // pressed (-1: continuous frames throughout).
    int still_capture_from = -1;
    // Auto exposure's feature switches (0 leaves a feature as tuned, 1 off,
    // 2 on).
    ae_feature_switches ae_switches{};
    uint32_t ae_metering_mode = 0;
    uint32_t ae_priority_mode = 0;
    uint32_t ae_flash_mode = 0;
    // Exposure limits of the caller (0: as tuned), such as a shortest
    // exposure time that leaves bright scenes to a DC iris.
    ae_manual_limits ae_limits{};
    uint32_t flicker_reduction_mode = flicker_mode_auto;
    float ev_shift = 0.0f;
    // A manual exposure for auto exposure's manual road (0: automatic).
    uint32_t manual_exposure_us = 0;
    float manual_gain = 0.0f;
    // The manual exposure time frame by frame (frame f asks for entry f),
    // where the caller moves it; past the end manual_exposure_us holds.
    std::vector<uint32_t> manual_exposure_by_frame;
    uint32_t awb_operation_mode = 0;
    // Before the first frame the ISP gets white balance's starting white
    // point as colour gains and a matrix, as a camera stack programs it
    // before it streams; off, the first frame comes back without them.
    bool start_colour = true;
    // From this frame on the ISP keeps the colour gains and matrix it has,
    // as with white balance locked (-1: they follow every frame).
    int colour_held_from = -1;
    uint32_t focus_mode = 0;  // auto
    uint32_t focus_range = 0;
    uint32_t focus_metering_mode = 0;
    // Added to the lens-movement timestamp AF is handed: a driver whose clock
    // runs ahead of the sensor's (0: the camera's own).
    int64_t lens_timestamp_shift_us = 0;
    int32_t gbce_level = -1;
    int32_t tone_map_level = -1;
    uint32_t scene_mode_mask = dsd_mode_face | dsd_mode_face_dark | dsd_mode_low_light |
                               dsd_mode_motion | dsd_mode_bright_segment |
                               dsd_mode_blue_upper_third | dsd_mode_edge_pattern |
                               dsd_mode_dark_highlights | dsd_mode_face_motion |
                               dsd_mode_face_close | dsd_mode_rectangular_object;

    // Reads the face analysis of the instance's current frame into the
    // frame's record once every module has run. The simulator drives the
    // library through its public header only, so the reader comes from
    // outside (tests/support/face_probe.h).
    std::function<std::optional<face_sample>(zo_kvo_handle *)> face_probe;

    // A hostile caller's adaptor inputs: the parameter adaptor's gain
    // multipliers (none when empty), and changes to the white-balance results
    // that both adaptors are handed.
    std::optional<std::array<float, 4>> pa_gain_multipliers;
    std::function<void(awb_results &)> edit_adaptor_awb;
    // Called once every entry point of a frame has run, with what each handed
    // out (NULL where it handed out nothing).
    std::function<void(const frame_outputs &)> outputs;
    // Called with each rendered frame before its statistics and sensor events
    // are handed over, for a recorder of what a camera hands the library.
    std::function<void(const frame &)> rendered;
};

run run_loop(const scene &s, int frames, uint64_t seed, const loop_options &options = {});

// The options with the camera starting at the exposure auto exposure settles
// on for the scene's first view held still (no pan, cuts, light changes or
// flashes). Tests of the other modules start there, so that an exposure still
// on its way does not stop a focus search or read as motion.
loop_options settled_start(const scene &s, loop_options options, uint64_t seed = 1);

// One library instance on the simulated module and its camera, frame by
// frame: each step renders a frame, hands its statistics over, runs every
// entry point and applies what they returned. A step records the frame into
// `record` when one is given; without it, a step of the library allocates
// nothing once the first frames have sized the makernote.
class loop_session {
public:
    loop_session(const scene &s, uint64_t seed, const loop_options &options = {});
    ~loop_session();
    loop_session(const loop_session &) = delete;
    loop_session &operator=(const loop_session &) = delete;

    bool created() const { return handle_ != nullptr; }
    // The tone module the tuning in use selects: "GTM" or "GBCE".
    std::string tone_module() const;
    // The makernote the library writes its records to.
    makernote *records() const { return makernote_; }
    void step(frame_record *record);
    // The persistent state as the library exports it now; empty on failure.
    std::vector<uint8_t> kvod_data();
    // Hands the instance a new tuning file between frames: the module's
    // records with these replacing or joining them. The library's result.
    result_code retune(const std::vector<std::vector<uint8_t>> &records);

    // Between frames, as a camera does while it runs: re-applies the session's
    // tuning file (zo_kvo_set_tuning), or exports the saved state and creates
    // the instance anew from it, handing out the state's size. After a failed
    // re-creation the session has no instance.
    result_code retune();
    result_code round_trip_saved_state(uint32_t *saved_state_size);

private:
    zo_kvo_handle *create_instance(const binary_data *saved_state);
    void run_ae();
    void run_awb();
    void run_af();
    void program_start_colour();

    loop_options options_;
    std::shared_ptr<const camera_module> module_;
    camera camera_;
    std::unique_ptr<zo_test::cmc_builder> cmc_;
    std::unique_ptr<toolbox_probe> probe_;  // the frame analyses' lux and motion
    std::vector<uint8_t> tuning_;
    std::vector<std::vector<uint8_t>> earlier_tunings_;  // kept while the instance may read them
    std::vector<uint8_t> nvm_;
    makernote *makernote_ = nullptr;
    zo_kvo_handle *handle_ = nullptr;
    sensor_descriptor descriptor_{};
    frame_params crop_{};
    int frames_ = 0;
    uint32_t manual_time_us_ = 0;  // what auto exposure's manual road is handed

    // The frame being run and what the three modules returned for it.
    const frame *frame_ = nullptr;
    frame_record *record_ = nullptr;
    ae_results *ae_ = nullptr;
    awb_results *awb_ = nullptr;
    af_results *af_ = nullptr;
    std::unique_ptr<module_threads> threads_;
};

// Steps the session `frames` times and hands each frame's record to `each`
// as soon as it is made, for it to keep or take. The loop keeps none, so that
// a run of any length holds one frame's record; run_loop keeps them all.
void stream_frames(loop_session &session, int frames,
                   const std::function<void(frame_record &)> &each);

}  // namespace sim
